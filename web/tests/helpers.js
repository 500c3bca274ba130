import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createPinia, setActivePinia } from 'pinia'
import { SENDER_NAMES } from '../src/core/globals.js'

export const WEB_DIR = join(dirname(fileURLToPath(import.meta.url)), '..')
const injected = (name) => readFileSync(join(WEB_DIR, 'injected', name), 'utf8')
export const SENDERS_SCRIPT = injected('senders.js')
export const CUSTOM_PROTOCOL_URL_SCRIPT = injected('custom-protocol-url.js')

const PAGE_GLOBALS = [
  ...SENDER_NAMES,
  '__send',
  'ipc',
  'VremoPlugin__InitialState',
  'VremoPlugin__replayInitialState',
  'VremoPlugin__requestState',
  'VremoPlugin__customProtocolUrl',
  'VremoPlugin__HasHostUndoExtension',
  'VremoPlugin__KeyPressForwardingEnabled',
  'VremoPlugin__Info__Name',
  'VremoPlugin__Info__Version',
  'VremoPlugin__Info__BuildDate',
  'VremoPlugin__Info__BuildProfile',
  'VremoPlugin__Info__BuildTarget',
  'VremoPlugin__Info__PluginFormat',
  'VremoPlugin__MinimalMode',
  'VremoPlugin__Preset__HasPresetModule',
  'VremoPlugin__HasInternalUndo',
]

// A fake plug-in: the real protocol client script over a fake window.ipc
// that records every message text. The page reads the plug-in's constants by
// their bare names, which resolve to these globals just as to the plug-in's
// script-level consts.
export function installPlugin({ initialState, constants = {} } = {}) {
  const texts = []
  window.ipc = { postMessage: (text) => texts.push(text) }
  ;(0, eval)(SENDERS_SCRIPT + CUSTOM_PROTOCOL_URL_SCRIPT)
  if (initialState !== undefined) window.VremoPlugin__InitialState = initialState
  Object.assign(window, {
    VremoPlugin__HasHostUndoExtension: false,
    VremoPlugin__KeyPressForwardingEnabled: false,
    VremoPlugin__Info__Version: '1.0.1',
    VremoPlugin__Info__BuildDate: 'Sun, 12 Jul 2026 18:22:27 +0000',
    VremoPlugin__Info__BuildProfile: 'release',
    VremoPlugin__Info__BuildTarget: 'x86_64-apple-darwin',
    VremoPlugin__Info__PluginFormat: 'VST3',
    ...constants,
  })
  return {
    texts,
    messages: () => texts.map((t) => JSON.parse(t)),
    clear: () => texts.splice(0),
  }
}

export function removePageGlobals() {
  for (const name of PAGE_GLOBALS) delete window[name]
}

let pinia = null

export function freshPinia() {
  pinia = createPinia()
  setActivePinia(pinia)
  return pinia
}

// Stores keep window listeners for their life; dispose them so that one
// test's stores do not hear the next test's events.
export function disposeStores(of = pinia) {
  if (!of) return
  for (const store of [...of._s.values()]) store.$dispose()
  if (of === pinia) pinia = null
}

export const emit = (name, detail) =>
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }))

// jsdom draws nothing: a 2D context that takes every call and answers the
// few that must return something, so canvas controls start up in tests.
function fakeContext2d(canvas) {
  const gradient = { addColorStop() {} }
  const answers = {
    canvas,
    createLinearGradient: () => gradient,
    createRadialGradient: () => gradient,
    createImageData: (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
  }
  return new Proxy(answers, {
    get: (target, name) => (name in target ? target[name] : () => {}),
    set: (target, name, value) => {
      target[name] = value
      return true
    },
  })
}

export function installFakeCanvas(vi) {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function getContext() {
    return fakeContext2d(this)
  })
}
