import { createPinia } from 'pinia'
import { computed, createApp } from 'vue'
import { useAppReadyStore, useAudioStateStore, useTransportStore } from '../stores/simple.js'
import { useErrorsStore } from '../stores/errors.js'
import { usePropertiesStore } from '../stores/properties.js'
import { usePresetMetaStore, useUndoStore } from '../stores/stateDomain.js'
import { useThemeStore } from '../stores/theme.js'
import { TOOLTIP_KINDS, tooltipDirective } from '../stores/tooltip.js'
import { createCursorLockClient } from './cursorLock.js'
import { appInfo, flags, installFallbacks, plugin } from './globals.js'
import { startKeyboardCapture } from './keyboardCapture.js'
import { APP_INFO_KEY, APP_READY_KEY, CURSOR_LOCK_KEY, THEME_KEY, UNDO_KEY } from './keys.js'

// Boots the page. The order matters: every store listens before the state is
// requested, because the request replays the injected initial state at once.
export function start(rootComponent, { hook, target = '#app' } = {}) {
  installFallbacks()

  const app = createApp(rootComponent)
  const pinia = createPinia()
  app.use(pinia)
  hook?.(app, pinia)

  app.provide(THEME_KEY, useThemeStore())
  app.provide(CURSOR_LOCK_KEY, createCursorLockClient())

  // With the host's undo extension the host drives undo; the page shows none.
  if (flags.hasInternalUndo() && !flags.hasHostUndoExtension()) {
    const undoStore = useUndoStore()
    app.provide(UNDO_KEY, {
      canUndo: computed(() => undoStore.canUndo),
      canRedo: computed(() => undoStore.canRedo),
      undo: plugin.undo,
      redo: plugin.redo,
    })
  }

  app.provide(APP_INFO_KEY, appInfo())

  usePropertiesStore()
  if (flags.hasPresetModule()) usePresetMetaStore()
  useAudioStateStore()
  useTransportStore()
  useErrorsStore()

  app.onUnmount(startKeyboardCapture())

  app.provide(APP_READY_KEY, useAppReadyStore())

  // No browser context menu in a release build.
  if (appInfo().buildProfile === 'release') {
    const cancel = (event) => event.preventDefault()
    document.addEventListener('contextmenu', cancel)
    app.onUnmount(() => document.removeEventListener('contextmenu', cancel))
  }

  for (const kind of TOOLTIP_KINDS) app.directive(kind, tooltipDirective(kind))
  app.mount(target)
  return app
}
