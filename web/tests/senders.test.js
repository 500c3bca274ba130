import { afterEach, beforeEach, describe, expect, test } from 'vitest'
import { installPlugin, removePageGlobals } from './helpers.js'

describe('protocol client script', () => {
  let plugin
  let listeners
  const on = (name, handler) => window.addEventListener(name, handler, { signal: listeners.signal })
  beforeEach(() => {
    plugin = installPlugin()
    listeners = new AbortController()
  })
  afterEach(() => {
    listeners.abort()
    removePageGlobals()
  })

  test.each([
    ['VremoPlugin__beginParameterGesture', [3], '{"type":"BeginParameterGesture","id":3}'],
    ['VremoPlugin__endParameterGesture', [3], '{"type":"EndParameterGesture","id":3}'],
    ['VremoPlugin__setParameterValue', [3, 0.25], '{"type":"SetParameterValue","id":3,"base":0.25}'],
    ['VremoPlugin__beginPropertyGesture', [20], '{"type":"BeginPropertyGesture","id":20}'],
    ['VremoPlugin__endPropertyGesture', [20], '{"type":"EndPropertyGesture","id":20}'],
    ['VremoPlugin__setPropertyValue', [20, { a: [1, 'x'] }], '{"type":"SetPropertyValue","id":20,"value":{"a":[1,"x"]}}'],
    ['VremoPlugin__setDisplayScale', [12], '{"type":"SetDisplayScale","value":12}'],
    ['VremoPlugin__setCursorLock', [true], '{"type":"SetCursorLock","locked":true,"hide":false}'],
    ['VremoPlugin__setCursorLock', [true, true], '{"type":"SetCursorLock","locked":true,"hide":true}'],
    ['VremoPlugin__setKeyboardCapture', [false], '{"type":"SetKeyboardCapture","active":false}'],
    ['VremoPlugin__forwardKeyPress', [true, 65, 'KeyA', 0, false, true],
      '{"type":"ForwardKeyPress","down":true,"virtual_key":65,"code":"KeyA","location":0,"repeat":false,"alt_key":true}'],
    ['VremoPlugin__errorAcknowledged', [7], '{"type":"ErrorAcknowledged","id":7}'],
    ['VremoPlugin__undo', [], '{"type":"Undo"}'],
    ['VremoPlugin__redo', [], '{"type":"Redo"}'],
    ['VremoPlugin__Preset__loadNextPreset', [false], '{"type":"LoadNextPreset","forward":false}'],
    ['VremoPlugin__Preset__openPresetFolder', [], '{"type":"OpenPresetFolder"}'],
    ['VremoPlugin__Preset__openPresetSelection', [10.5, 48], '{"type":"OpenPresetSelection","x":10.5,"y":48}'],
    ['VremoPlugin__Preset__savePreset', [], '{"type":"SavePreset"}'],
  ])('%s(%j) posts %s', (name, args, text) => {
    window[name](...args)
    expect(plugin.texts).toEqual([text])
  })

  test('replay dispatches every record in order, with a detail only where the record has one', () => {
    window.VremoPlugin__InitialState = [
      { name: 'VremoPlugin__Transport', detail: { tempo: 90 } },
      { name: 'Probe', detail: 0 },
      { name: 'Probe', detail: false },
      { name: 'VremoPlugin__StatePushed' },
    ]
    const seen = []
    const record = (event) => seen.push([event.type, event.detail])
    for (const name of ['VremoPlugin__Transport', 'Probe', 'VremoPlugin__StatePushed']) {
      on(name, record)
    }
    window.VremoPlugin__replayInitialState()
    expect(seen).toEqual([
      ['VremoPlugin__Transport', { tempo: 90 }],
      ['Probe', 0],
      ['Probe', false],
      ['VremoPlugin__StatePushed', null],
    ])
    expect(window.VremoPlugin__InitialState).toBeUndefined()
    expect(plugin.texts).toEqual([])
  })

  test('the state is cleared before the replay, so a listener that asks again cannot replay it twice', () => {
    window.VremoPlugin__InitialState = [{ name: 'Probe', detail: 1 }]
    let count = 0
    on('Probe', () => {
      count += 1
      window.VremoPlugin__requestState()
    })
    window.VremoPlugin__requestState()
    expect(count).toBe(1)
    expect(plugin.texts).toEqual(['{"type":"RequestState"}', '{"type":"RequestState"}'])
  })

  test('requestState replays first, then sends RequestState; without a state it only sends', () => {
    window.VremoPlugin__InitialState = [{ name: 'Probe' }]
    const order = []
    on('Probe', () => order.push(`event after ${plugin.texts.length} messages`))
    window.VremoPlugin__requestState()
    window.VremoPlugin__requestState()
    expect(order).toEqual(['event after 0 messages'])
    expect(plugin.texts).toEqual(['{"type":"RequestState"}', '{"type":"RequestState"}'])
  })

  test('the custom-protocol URL names the scheme, the loopback host and /fetch', () => {
    expect(window.VremoPlugin__customProtocolUrl('spectrum')).toBe('spectrum://localhost/fetch')
  })
})
