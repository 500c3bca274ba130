import { nextTick } from 'vue'
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import App from '../src/App.vue'
import { start } from '../src/core/start.js'
import { disposeStores, installFakeCanvas, installPlugin, removePageGlobals } from './helpers.js'

// What the plug-in collects for the first paint, in its order.
const FULL_STATE = [
  { name: 'VremoPlugin__Transport', detail: { tempo: 98 } },
  { name: 'VremoPlugin__DisplayScale', detail: { value: 12 } },
  { name: 'VremoPlugin__Error', detail: { id: 4, message: 'Preset <b>x</b> failed$pTry again' } },
  { name: 'VremoPlugin__ParameterValue', detail: { base: 0.75, id: 0, mod: 0 } },
  { name: 'VremoPlugin__ParameterValue', detail: { base: 12, id: 3, mod: 0.5 } },
  { name: 'StateDomain_Undo', detail: { canRedo: false, canUndo: true } },
  { name: 'StateDomain_PresetMeta', detail: { dirty: true, displayName: 'Glass <i>Hall</i>', pathInPresetDir: 'Glass.bwk' } },
  { name: 'VremoPlugin__AudioState', detail: { activated: true, sampleRate: 48000 } },
  { name: 'VremoPlugin__StatePushed' },
]

let app
let pinia

// The view's canvases get a context that draws nothing, and the spectrum
// scheme answers that no frame is waiting.
beforeEach(() => {
  installFakeCanvas(vi)
  vi.stubGlobal('fetch', vi.fn(async () => new Response('null')))
})

// Lets the page finish what its start-up left for later (promise callbacks, timers).
const settle = () => new Promise((done) => setTimeout(done))
const valueText = (name) => document.querySelector(`[role="group"][aria-label="${name}"] [data-role="value"]`).textContent

function boot() {
  document.body.innerHTML = '<div id="app"></div>'
  app = start(App, { hook: (_, p) => { pinia = p } })
}

afterEach(() => {
  vi.unstubAllGlobals()
  app?.unmount()
  disposeStores(pinia)
  removePageGlobals()
  document.body.innerHTML = ''
  app = pinia = undefined
})

const replayFullState = () => {
  for (const { name, detail } of FULL_STATE) window.dispatchEvent(new CustomEvent(name, { detail }))
}

describe('start-up', () => {
  test('sends only the keyboard capture and the state request, and shows the injected state', async () => {
    const plugin = installPlugin({ initialState: structuredClone(FULL_STATE) })
    boot()
    await nextTick()
    expect(plugin.texts).toEqual(['{"type":"SetKeyboardCapture","active":false}', '{"type":"RequestState"}'])
    expect(window.VremoPlugin__InitialState).toBeUndefined()

    const stores = pinia.state.value
    expect(stores.AppReady.ready).toBe(true)
    expect(stores.transport.tempo).toBe(98)
    expect(stores.audio_state).toEqual({ activated: true, sampleRate: 48000 })
    expect(stores.StateDomain_Undo).toEqual({ canUndo: true, canRedo: false })
    expect(document.documentElement.style.fontSize).toBe('12px')
    expect(valueText('Mix')).toBe('75.00')
    expect(valueText('Rate')).toBe('12.50')
    expect(valueText('Length')).toBe('1.00 s')
    // Plug-in texts are shown as text.
    const preset = document.querySelector('[data-testid="preset-name"] .dirty')
    expect(preset.textContent).toBe('Glass <i>Hall</i>')
    await settle()
    expect(plugin.texts).toHaveLength(2)
    expect(document.querySelector('.error-message').innerHTML).toBe('<p>Preset &lt;b&gt;x&lt;/b&gt; failed</p><p>Try again</p>')
  })

  test('the full state sent again echoes nothing, and the pending error is shown and acknowledged once', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const plugin = installPlugin({ initialState: structuredClone(FULL_STATE) })
    boot()
    await nextTick()
    await settle()
    plugin.clear()
    replayFullState()
    await nextTick()
    await nextTick()
    expect(plugin.texts).toEqual([])
    expect(warn).toHaveBeenCalledWith('Error with id 4 received multiple times - discarding')

    const ok = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'Ok')
    ok.click()
    await nextTick()
    expect(document.querySelector('[role="dialog"]')).toBeNull()
    expect(plugin.texts).toEqual(['{"type":"ErrorAcknowledged","id":4}'])
  })

  test('a typed value is sent once, in plug-in units', async () => {
    const plugin = installPlugin({ initialState: structuredClone(FULL_STATE) })
    boot()
    await settle()
    plugin.clear()
    document.querySelector('[aria-label="Mix"] [data-role="value"]')
      .dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }))
    await nextTick()
    const field = document.querySelector('input[aria-label="Mix"]')
    expect(field.value).toBe('75.00')
    field.value = '40'
    field.dispatchEvent(new Event('input'))
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
    await nextTick()
    expect(plugin.messages().filter((m) => m.type === 'SetParameterValue')).toEqual([
      { type: 'SetParameterValue', id: 0, base: 0.4 },
    ])
    expect(valueText('Mix')).toBe('40.00')
  })

  test('with the host undo extension the page offers no undo and does not listen for the undo domain', async () => {
    installPlugin({
      initialState: structuredClone(FULL_STATE),
      constants: { VremoPlugin__HasHostUndoExtension: true },
    })
    boot()
    await nextTick()
    expect(pinia.state.value.StateDomain_Undo).toBeUndefined()
    expect(document.body.textContent).not.toContain('Undo')
  })

  test('in a plain browser the page is ready at once and writes its messages to the debug console', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {})
    boot()
    await nextTick()
    expect(pinia.state.value.AppReady.ready).toBe(true)
    expect(valueText('Mix')).toBe('50.00')
    expect(debug.mock.calls).toEqual([['VremoPlugin__setKeyboardCapture', false], ['requestState']])
  })

  test.each([
    ['release', true],
    ['debug', false],
  ])('a %s build cancels the context menu: %s', (profile, cancelled) => {
    installPlugin({ constants: { VremoPlugin__Info__BuildProfile: profile } })
    boot()
    const event = new MouseEvent('contextmenu', { cancelable: true, bubbles: true })
    document.body.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(cancelled)
  })

  test('minimal mode shows no header: no preset bar, no undo', async () => {
    installPlugin({ initialState: structuredClone(FULL_STATE), constants: { VremoPlugin__MinimalMode: true } })
    boot()
    await nextTick()
    expect(document.querySelector('header')).toBeNull()
    expect(document.querySelector('[data-testid="preset-name"]')).toBeNull()
    expect(document.querySelector('footer')).not.toBeNull()
  })

  test('a cut handle dragged in a view without width sends its gesture and no value', async () => {
    // jsdom lays nothing out: every box is 0 x 0.
    const plugin = installPlugin({ initialState: structuredClone(FULL_STATE) })
    boot()
    await settle()
    plugin.clear()
    const handle = document.querySelector('[data-testid="cut-handle-8"]')
    const pointer = (type, clientX) => handle.dispatchEvent(new PointerEvent(type, {
      bubbles: true, cancelable: true, isPrimary: true, pointerId: 1, pointerType: 'mouse', button: 0, clientX,
    }))
    pointer('pointerdown', 0)
    pointer('pointermove', 40)
    pointer('pointerup', 40)
    await nextTick()
    expect(plugin.messages()).toEqual([
      { type: 'BeginParameterGesture', id: 8 },
      { type: 'EndParameterGesture', id: 8 },
    ])
  })
})

