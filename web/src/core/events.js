// Listening for the plug-in's events on the page, and reading their details.
import { getCurrentScope, onScopeDispose } from 'vue'

// Listens for a page event for as long as the current store lives.
export function listen(name, handler, target = window) {
  target.addEventListener(name, handler)
  if (getCurrentScope()) onScopeDispose(() => target.removeEventListener(name, handler))
}

export const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v)

// The detail of a plug-in event, or an empty object for a malformed one.
export const detailOf = (event) => (isPlainObject(event.detail) ? event.detail : {})
