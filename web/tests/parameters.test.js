import { afterEach, beforeEach, describe, expect, test } from 'vitest'
import generated from '../generated/parameters.json'
import { PARAMETERS, useBrindlewickParameters } from '../src/product/parameters.js'
import { SECTIONS } from '../src/product/sections.js'
import { cutFrequency, cutValue } from '../src/spectrum/mapping.js'
import { disposeStores, freshPinia, installPlugin, removePageGlobals } from './helpers.js'

beforeEach(() => {
  installPlugin()
  freshPinia()
})
afterEach(() => {
  disposeStores()
  removePageGlobals()
})

describe('the product parameter table', () => {
  test("is the generated one, in the plug-in's field order", () => {
    expect(PARAMETERS.map((p) => p.id)).toEqual(generated.parameters.map((p) => p.id))
    expect(PARAMETERS.find((p) => p.key === 'length').unit).toBeUndefined()
    expect(PARAMETERS.find((p) => p.key === 'lowCut')).toMatchObject({ min: 0, max: 1, unit: 'Hz' })
    expect(PARAMETERS.find((p) => p.key === 'wetGain')).toMatchObject({ name: 'Wet Gain', min: -24, max: 24, unit: 'dB' })
  })

  test("holds the parameter of every knob in the page's sections", () => {
    const keys = PARAMETERS.map((p) => p.key)
    for (const knob of SECTIONS.flatMap((section) => section.knobs)) expect(keys).toContain(knob.key)
  })

  test('the store holds one handle per parameter with its default, range and unit', () => {
    const store = useBrindlewickParameters()
    for (const p of PARAMETERS) {
      expect(store[p.key]).toMatchObject({ id: p.id, name: p.name, base: p.defaultValue, minValue: p.min, maxValue: p.max })
      expect(store[p.key].unit).toBe(p.unit)
    }
  })

  test("a cut handle's frequency reads back onto the plug-in's cut curve, clamped to its range", () => {
    for (const v of [0, 0.25, 0.5, 0.9, 1]) expect(cutValue(cutFrequency(v))).toBeCloseTo(v, 12)
    expect(cutFrequency(0.5)).toBeCloseTo(632.4555320336759, 9)
    expect([cutValue(10), cutValue(30000)]).toEqual([0, 1])
  })
})
