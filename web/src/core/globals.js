/* global VremoPlugin__Info__Name, VremoPlugin__Info__Version, VremoPlugin__Info__BuildDate,
   VremoPlugin__Info__BuildProfile, VremoPlugin__Info__BuildTarget, VremoPlugin__Info__PluginFormat,
   VremoPlugin__MinimalMode, VremoPlugin__Preset__HasPresetModule, VremoPlugin__HasInternalUndo,
   VremoPlugin__HasHostUndoExtension, VremoPlugin__KeyPressForwardingEnabled,
   VremoPlugin__requestState, VremoPlugin__customProtocolUrl */

// The plug-in defines the page's globals in scripts that run before the page.
// Its constants are script-level `const`s, not members of window, so every
// global is read by its bare name; the fallbacks below go on window only when
// a global is missing, which lets the page run in a plain browser too.

export const SENDER_NAMES = [
  'VremoPlugin__beginParameterGesture',
  'VremoPlugin__endParameterGesture',
  'VremoPlugin__setParameterValue',
  'VremoPlugin__beginPropertyGesture',
  'VremoPlugin__endPropertyGesture',
  'VremoPlugin__setPropertyValue',
  'VremoPlugin__setDisplayScale',
  'VremoPlugin__setCursorLock',
  'VremoPlugin__setKeyboardCapture',
  'VremoPlugin__forwardKeyPress',
  'VremoPlugin__errorAcknowledged',
  'VremoPlugin__undo',
  'VremoPlugin__redo',
  'VremoPlugin__Preset__loadNextPreset',
  'VremoPlugin__Preset__openPresetFolder',
  'VremoPlugin__Preset__openPresetSelection',
  'VremoPlugin__Preset__savePreset',
]

// A bare name that was never declared throws; a declared one may still hold
// undefined or null.
const present = (read) => {
  try {
    return read() != null
  } catch {
    return false
  }
}

// Each constant global with how to read it and its fallback.
const CONSTANTS = [
  ['VremoPlugin__HasHostUndoExtension', () => VremoPlugin__HasHostUndoExtension, false],
  ['VremoPlugin__KeyPressForwardingEnabled', () => VremoPlugin__KeyPressForwardingEnabled, false],
  ['VremoPlugin__Info__Version', () => VremoPlugin__Info__Version, '0.0.0'],
  ['VremoPlugin__Info__BuildDate', () => VremoPlugin__Info__BuildDate, 'Wed, 28 Jan 2026 00:57:50 +0000'],
  ['VremoPlugin__Info__BuildProfile', () => VremoPlugin__Info__BuildProfile, 'debug'],
  ['VremoPlugin__Info__BuildTarget', () => VremoPlugin__Info__BuildTarget, 'aarch64-apple-darwin'],
  ['VremoPlugin__Info__PluginFormat', () => VremoPlugin__Info__PluginFormat, 'CLAP'],
  ['VremoPlugin__Info__Name', () => VremoPlugin__Info__Name, 'VremoPlugin'],
  ['VremoPlugin__MinimalMode', () => VremoPlugin__MinimalMode, false],
  ['VremoPlugin__Preset__HasPresetModule', () => VremoPlugin__Preset__HasPresetModule, true],
  ['VremoPlugin__HasInternalUndo', () => VremoPlugin__HasInternalUndo, true],
]

export function installFallbacks() {
  for (const [name, read, fallback] of CONSTANTS) {
    if (!present(read)) window[name] = fallback
  }
  for (const name of SENDER_NAMES) {
    if (typeof window[name] !== 'function') {
      window[name] = name === 'VremoPlugin__setCursorLock'
        ? () => {}
        : (...args) => console.debug(name, ...args)
    }
  }
  if (typeof window.VremoPlugin__requestState !== 'function') {
    window.VremoPlugin__requestState = () => {
      window.dispatchEvent(new CustomEvent('VremoPlugin__StatePushed'))
      console.debug('requestState')
    }
  }
  if (typeof window.VremoPlugin__customProtocolUrl !== 'function') {
    window.VremoPlugin__customProtocolUrl = (scheme) => scheme
  }
}

export const flags = {
  minimalMode: () => VremoPlugin__MinimalMode,
  hasPresetModule: () => VremoPlugin__Preset__HasPresetModule,
  hasInternalUndo: () => VremoPlugin__HasInternalUndo,
  hasHostUndoExtension: () => VremoPlugin__HasHostUndoExtension,
  keyPressForwardingEnabled: () => VremoPlugin__KeyPressForwardingEnabled,
}

export function appInfo() {
  return {
    name: VremoPlugin__Info__Name,
    version: VremoPlugin__Info__Version,
    buildDate: VremoPlugin__Info__BuildDate,
    buildProfile: VremoPlugin__Info__BuildProfile,
    buildTarget: VremoPlugin__Info__BuildTarget,
    pluginFormat: VremoPlugin__Info__PluginFormat,
  }
}

export const requestState = () => VremoPlugin__requestState()
export const customProtocolUrl = (scheme) => VremoPlugin__customProtocolUrl(scheme)

// The senders are functions on the global object (declared by the plug-in's
// script or put there as fallbacks), looked up at call time.
const sender = (name) => (...args) => window[name](...args)

export const plugin = {
  beginParameterGesture: sender('VremoPlugin__beginParameterGesture'),
  endParameterGesture: sender('VremoPlugin__endParameterGesture'),
  setParameterValue: sender('VremoPlugin__setParameterValue'),
  beginPropertyGesture: sender('VremoPlugin__beginPropertyGesture'),
  endPropertyGesture: sender('VremoPlugin__endPropertyGesture'),
  setPropertyValue: sender('VremoPlugin__setPropertyValue'),
  setDisplayScale: sender('VremoPlugin__setDisplayScale'),
  setCursorLock: sender('VremoPlugin__setCursorLock'),
  setKeyboardCapture: sender('VremoPlugin__setKeyboardCapture'),
  forwardKeyPress: sender('VremoPlugin__forwardKeyPress'),
  errorAcknowledged: sender('VremoPlugin__errorAcknowledged'),
  undo: sender('VremoPlugin__undo'),
  redo: sender('VremoPlugin__redo'),
  loadNextPreset: sender('VremoPlugin__Preset__loadNextPreset'),
  openPresetFolder: sender('VremoPlugin__Preset__openPresetFolder'),
  openPresetSelection: sender('VremoPlugin__Preset__openPresetSelection'),
  savePreset: sender('VremoPlugin__Preset__savePreset'),
}
