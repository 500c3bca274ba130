import { flags, plugin } from './globals.js'

const EDITABLE_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT'])

const wantsKeyboard = (el) => !!el && (el.isContentEditable === true || EDITABLE_TAGS.has(el.tagName))

// Tells the plug-in whether key presses belong to the page (a text field has
// the focus) or to the host. Answers a function that stops listening.
export function startKeyboardCapture() {
  const listening = new AbortController()
  const options = { signal: listening.signal }
  let sent = false
  const report = (focused) => {
    const wanted = wantsKeyboard(focused)
    if (wanted !== sent) {
      sent = wanted
      plugin.setKeyboardCapture(wanted)
    }
    return wanted
  }

  // focusout: the element that gets the focus next, if any.
  document.addEventListener('focusin', (event) => report(event.target), options)
  document.addEventListener('focusout', (event) => report(event.relatedTarget), options)
  sent = wantsKeyboard(document.activeElement)
  plugin.setKeyboardCapture(sent)

  if (flags.keyPressForwardingEnabled()) {
    const forward = (event) => {
      if (report(document.activeElement)) return
      event.preventDefault()
      event.stopPropagation()
      plugin.forwardKeyPress(event.type === 'keydown', event.keyCode || event.which, event.code,
        event.location, event.repeat, event.altKey)
    }
    window.addEventListener('keydown', forward, { ...options, capture: true })
    window.addEventListener('keyup', forward, { ...options, capture: true })
  }
  return () => listening.abort()
}
