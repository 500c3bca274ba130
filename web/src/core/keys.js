// Injection keys of the objects that the start-up provides to the components.
export const THEME_KEY = Symbol('theme')
export const CURSOR_LOCK_KEY = Symbol('cursor_lock')
export const UNDO_KEY = Symbol('undo')
export const APP_INFO_KEY = Symbol('app_info')
export const APP_READY_KEY = Symbol('app_ready')
