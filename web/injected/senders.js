// The page's protocol client. The plug-in injects this text as a classic
// script before the page's own scripts run, so every function below is a
// global of the page. Messages go out as JSON text through the web view's IPC
// handler; the plug-in answers with CustomEvents on window.

function __send(type, payload = {}) {
  window.ipc.postMessage(JSON.stringify({ type, ...payload }))
}

function VremoPlugin__replayInitialState() {
  const records = window.VremoPlugin__InitialState
  if (records === undefined) return
  // Cleared first so that a listener that asks for the state again cannot
  // replay the same records twice.
  window.VremoPlugin__InitialState = undefined
  if (!Array.isArray(records)) return
  for (const record of records) {
    const event = Object.prototype.hasOwnProperty.call(record, 'detail')
      ? new CustomEvent(record.name, { detail: record.detail })
      : new CustomEvent(record.name)
    window.dispatchEvent(event)
  }
}

function VremoPlugin__requestState() {
  VremoPlugin__replayInitialState()
  __send('RequestState')
}

function VremoPlugin__beginParameterGesture(id) {
  __send('BeginParameterGesture', { id })
}

function VremoPlugin__endParameterGesture(id) {
  __send('EndParameterGesture', { id })
}

function VremoPlugin__setParameterValue(id, base) {
  __send('SetParameterValue', { id, base })
}

function VremoPlugin__beginPropertyGesture(id) {
  __send('BeginPropertyGesture', { id })
}

function VremoPlugin__endPropertyGesture(id) {
  __send('EndPropertyGesture', { id })
}

function VremoPlugin__setPropertyValue(id, value) {
  __send('SetPropertyValue', { id, value })
}

function VremoPlugin__setDisplayScale(value) {
  __send('SetDisplayScale', { value })
}

function VremoPlugin__setCursorLock(locked, hide = false) {
  __send('SetCursorLock', { locked, hide })
}

function VremoPlugin__setKeyboardCapture(active) {
  __send('SetKeyboardCapture', { active })
}

function VremoPlugin__forwardKeyPress(down, virtualKey, code, location, repeat, altKey) {
  __send('ForwardKeyPress', {
    down,
    virtual_key: virtualKey,
    code,
    location,
    repeat,
    alt_key: altKey,
  })
}

function VremoPlugin__errorAcknowledged(id) {
  __send('ErrorAcknowledged', { id })
}

function VremoPlugin__undo() {
  __send('Undo')
}

function VremoPlugin__redo() {
  __send('Redo')
}

function VremoPlugin__Preset__loadNextPreset(forward) {
  __send('LoadNextPreset', { forward })
}

function VremoPlugin__Preset__openPresetFolder() {
  __send('OpenPresetFolder')
}

function VremoPlugin__Preset__openPresetSelection(x, y) {
  __send('OpenPresetSelection', { x, y })
}

function VremoPlugin__Preset__savePreset() {
  __send('SavePreset')
}
