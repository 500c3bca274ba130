import { nextTick } from 'vue'
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { useErrorsStore } from '../src/stores/errors.js'
import { usePropertiesStore } from '../src/stores/properties.js'
import { useAudioStateStore, useTransportStore } from '../src/stores/simple.js'
import { usePresetMetaStore, useStateDomainStore } from '../src/stores/stateDomain.js'
import { useThemeStore } from '../src/stores/theme.js'
import { disposeStores, emit, freshPinia, installPlugin, removePageGlobals } from './helpers.js'

let plugin
beforeEach(() => {
  plugin = installPlugin()
  freshPinia()
})
afterEach(() => {
  disposeStores()
  removePageGlobals()
})

describe('theme', () => {
  test.each([
    ['clamps above the range', [20], 14, ['{"type":"SetDisplayScale","value":14}']],
    ['clamps below the range', [3], 8, ['{"type":"SetDisplayScale","value":8}']],
    ['sends an unchanged value once', [14, 14], 14, ['{"type":"SetDisplayScale","value":14}']],
    ['drops NaN', [Number.NaN], 11, []],
  ])('setting displayScale %s', (_, writes, held, texts) => {
    const theme = useThemeStore()
    for (const value of writes) theme.displayScale = value
    expect(theme.displayScale).toBe(held)
    expect(plugin.texts).toEqual(texts)
  })

  test("takes the plug-in's zoom as it is, without a message", () => {
    const theme = useThemeStore()
    emit('VremoPlugin__DisplayScale', { value: 16 })
    expect(theme.displayScale).toBe(16)
    emit('VremoPlugin__DisplayScale', { value: null })
    expect(theme.displayScale).toBe(16)
    expect(plugin.texts).toEqual([])
  })
})

describe('parameters', () => {
  const handle = (store, id = 3, isInteger = false) =>
    store.syncParameter(id, 'Rate', isInteger, 5, 0.1, 100, 2, 'Hz')

  test('a value from the plug-in is never sent back; equal writes send nothing, new ones once', async () => {
    const store = usePropertiesStore()
    const rate = handle(store)
    emit('VremoPlugin__ParameterValue', { id: 3, base: 0.25, mod: 0 })
    await nextTick()
    rate.base = 0.25
    await nextTick()
    expect(plugin.texts).toEqual([])
    rate.base = 0.3
    await nextTick()
    rate.base = 0.3
    await nextTick()
    expect(plugin.texts).toEqual(['{"type":"SetParameterValue","id":3,"base":0.3}'])
  })

  test('writes within one update cycle send one message with the last value', async () => {
    const rate = handle(usePropertiesStore())
    for (let i = 1; i <= 10; i++) rate.base = i
    await nextTick()
    expect(plugin.texts).toEqual(['{"type":"SetParameterValue","id":3,"base":10}'])
  })

  test('a report from the plug-in in the same cycle as a page write wins and is not echoed', async () => {
    const rate = handle(usePropertiesStore())
    rate.base = 40
    emit('VremoPlugin__ParameterValue', { id: 3, base: 7, mod: 0 })
    await nextTick()
    expect(rate.base).toBe(7)
    expect(plugin.texts).toEqual([])
  })

  test.each([
    ['clamps to the range', false, 250, 100],
    ['clamps infinity to the range', false, -Infinity, 0.1],
    ['rounds an integer parameter', true, 2.6, 3],
  ])('writing base %s', async (_, isInteger, written, sent) => {
    const rate = handle(usePropertiesStore(), 3, isInteger)
    rate.base = written
    await nextTick()
    expect(rate.base).toBe(sent)
    expect(plugin.messages()).toEqual([{ type: 'SetParameterValue', id: 3, base: sent }])
  })

  test('a computed NaN is dropped, whether written through the handle or into the entry', async () => {
    const store = usePropertiesStore()
    const rate = handle(store)
    rate.base = 0 / 0
    await nextTick()
    expect(rate.base).toBe(5)
    store.parameters.get(3).base = Number.NaN
    await nextTick()
    store.parameters.get(3).base = Infinity
    await nextTick()
    expect(plugin.texts).toEqual([])
  })

  test('the handle creates the entry with the default; a later report updates the same handle', () => {
    const rate = handle(usePropertiesStore())
    expect([rate.base, rate.mod, rate.summed]).toEqual([5, 0, 5])
    emit('VremoPlugin__ParameterValue', { id: 3, base: 90, mod: 30 })
    expect([rate.base, rate.mod, rate.summed]).toEqual([90, 30, 100])
  })

  test('the boolean view reads non-zero as true and writes 1 or 0', async () => {
    const flag = usePropertiesStore().syncParameterBool(12, 'Bypass', false)
    expect(flag.base).toBe(false)
    flag.base = true
    await nextTick()
    expect(flag.base).toBe(true)
    expect(plugin.texts).toEqual(['{"type":"SetParameterValue","id":12,"base":1}'])
  })
})

describe('properties', () => {
  test('a property is not sent before the plug-in reported it, then only when its JSON changes', async () => {
    const store = usePropertiesStore()
    const { ref } = store.syncProperty(20, { mode: 'a' })
    ref.value = { mode: 'b' }
    await nextTick()
    expect(plugin.texts).toEqual([])

    emit('VremoPlugin__PropertyValue', { id: 20, value: { mode: 'c', list: [1] } })
    await nextTick()
    expect(ref.value).toEqual({ mode: 'c', list: [1] })
    ref.value.list.push(2)
    await nextTick()
    ref.value = { mode: 'c', list: [1, 2] }
    await nextTick()
    expect(plugin.texts).toEqual(['{"type":"SetPropertyValue","id":20,"value":{"mode":"c","list":[1,2]}}'])
  })

  test('a value holding a non-finite number is not sent', async () => {
    const store = usePropertiesStore()
    emit('VremoPlugin__PropertyValue', { id: 21, value: { gain: 1 } })
    store.syncProperty(21, null).ref.value = { gain: Number.NaN }
    await nextTick()
    expect(plugin.texts).toEqual([])
  })

  test('the read-only view follows the plug-in and cannot be written', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { ref } = usePropertiesStore().syncPropertyReadonly(22, 'x')
    emit('VremoPlugin__PropertyValue', { id: 22, value: 'y' })
    expect(ref.value).toBe('y')
    expect(() => {
      ref.value = 'z'
    }).not.toThrow()
    expect(ref.value).toBe('y')
    expect(warn).toHaveBeenCalledOnce()
  })
})

describe('state domains', () => {
  test('a partial detail changes only its members; nested objects merge; other details are ignored', () => {
    const store = useStateDomainStore('Probe', { a: 1, nested: { x: 1, y: 2 }, list: [1, 2] })
    emit('StateDomain_Probe', { nested: { y: 3 }, list: [9] })
    for (const detail of [null, [1], 'text', 5]) emit('StateDomain_Probe', detail)
    expect(store.$state).toEqual({ a: 1, nested: { x: 1, y: 3 }, list: [9] })
  })

  test('preset meta starts at its default and keeps its name when only dirty changes', () => {
    const meta = usePresetMetaStore()
    expect(meta.$state).toEqual({ pathInPresetDir: null, displayName: 'Init Preset', dirty: false })
    emit('StateDomain_PresetMeta', { dirty: true })
    expect([meta.displayName, meta.dirty]).toEqual(['Init Preset', true])
  })

  test('the listener is registered once however often the store is used', () => {
    const meta = usePresetMetaStore()
    usePresetMetaStore()
    const apply = vi.spyOn(meta, 'apply')
    emit('StateDomain_PresetMeta', { dirty: true })
    expect(apply).toHaveBeenCalledTimes(1)
  })
})

describe('errors', () => {
  test('an id is accepted once, even after it left the pending list', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const errors = useErrorsStore()
    emit('VremoPlugin__Error', { id: 1, message: 'first' })
    emit('VremoPlugin__Error', { id: 2, message: 'second' })
    expect(errors.takeNext()).toEqual({ id: 1, message: 'first' })
    emit('VremoPlugin__Error', { id: 1, message: 'first' })
    emit('VremoPlugin__Error', { id: 2, message: 'second' })
    expect(errors.pendingErrors).toEqual([{ id: 2, message: 'second' }])
    expect(warn.mock.calls).toEqual([
      ['Error with id 1 received multiple times - discarding'],
      ['Error with id 2 received multiple times - discarding'],
    ])
  })
})

describe('audio state and transport', () => {
  test('the sample rate is kept only while activated', () => {
    const audio = useAudioStateStore()
    emit('VremoPlugin__AudioState', { activated: true, sampleRate: 48000 })
    expect([audio.activated, audio.sampleRate]).toEqual([true, 48000])
    emit('VremoPlugin__AudioState', { activated: false })
    expect([audio.activated, audio.sampleRate]).toEqual([false, null])
  })

  test('the tempo follows the plug-in', () => {
    const transport = useTransportStore()
    expect(transport.tempo).toBe(120)
    emit('VremoPlugin__Transport', { tempo: 93.5 })
    expect(transport.tempo).toBe(93.5)
  })
})
