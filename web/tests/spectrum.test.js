import { describe, expect, test } from 'vitest'
import {
  animationSpeed, cutFrequencies, cutFrequency, cutRatios, frameFromJson, frequencyOfXRatio, paletteColor, starHash,
  xRatioOfFrequency, yOfLevel,
} from '../src/spectrum/mapping.js'
import { HIGH, LOW, handleForDrag, handlesAt } from '../src/spectrum/cutHandles.js'

describe('spectrum mappings', () => {
  test.each([
    [20, 0],
    [20000, 1],
    [632.4555320336759, 0.5],
    [10, 0],
    [96000, 1],
  ])('x ratio of %f Hz is %f', (hz, ratio) => {
    expect(xRatioOfFrequency(hz)).toBeCloseTo(ratio, 12)
  })

  test.each([
    [0, 20],
    [0.5, 632.4555320336759],
    [1, 20000],
  ])('x ratio %f is %f Hz, and back', (ratio, hz) => {
    expect(frequencyOfXRatio(ratio)).toBeCloseTo(hz, 9)
    expect(xRatioOfFrequency(frequencyOfXRatio(ratio))).toBeCloseTo(ratio, 12)
  })

  test('bands without a usable frequency have no x', () => {
    for (const hz of [0, -5, NaN, Infinity]) expect(xRatioOfFrequency(hz)).toBeNaN()
  })

  test.each([
    [12, 0],
    [20, 0],
    [-60, 150],
    [-90, 150],
    [-24, 75],
  ])('%f dB lies at y %f of 150', (db, y) => {
    expect(yOfLevel(db, 150)).toBeCloseTo(y, 12)
  })

  test('a level that is not finite has no y', () => {
    expect(yOfLevel(NaN, 150)).toBeNaN()
  })

  test('the cut parameters span 20 Hz to 20 kHz and High Cut never lies below Low Cut', () => {
    expect(cutFrequency(0)).toBe(20)
    expect(cutFrequency(1)).toBeCloseTo(20000, 9)
    expect(cutFrequency(NaN)).toBe(20)
    expect(cutRatios(0, 1)).toEqual([0, 1])
    expect(cutFrequencies(0.7, 0.3)).toEqual([cutFrequency(0.7), cutFrequency(0.7)])
    const [low, high] = cutRatios(0.7, 0.3)
    expect(low).toBeCloseTo(0.7, 12)
    expect(high).toBeCloseTo(0.7, 12)
  })

  test.each([
    [0.1, 0.02],
    [5, 3],
    [100, 15],
    [0.01, 0.02],
    [1000, 15],
  ])('the wobble runs at Rate %f Hz at %f phase units per second', (rate, speed) => {
    expect(animationSpeed(rate)).toBeCloseTo(speed, 12)
  })

  test('palettes blend through their middle colour', () => {
    const palette = [[0, 0, 0], [100, 200, 50], [200, 0, 250]]
    expect(paletteColor(palette, 0)).toEqual([0, 0, 0])
    expect(paletteColor(palette, 0.25)).toEqual([50, 100, 25])
    expect(paletteColor(palette, 0.5)).toEqual([100, 200, 50])
    expect(paletteColor(palette, 1)).toEqual([200, 0, 250])
  })

  test('star positions always lie inside the field', () => {
    for (let j = 0; j < 20000; j++) {
      const h = starHash(j)
      expect(h >= 0 && h < 1).toBe(true)
    }
  })
})

describe('spectrum frames', () => {
  const frame = (overrides = {}) => ({
    hz: [20, 40.5, 80],
    targetDb: [-60, -30, 0],
    sparkleLeftDb: [-60, -40, -10],
    sparkleRightDb: [-60, -41, -11],
    sparkleShimmerDb: [-60, -60, -50],
    ...overrides,
  })

  test('a reply becomes five float lists; non-numbers become gaps, not 0 dB', () => {
    const f = frameFromJson(frame({ sparkleLeftDb: [-60, null, 'x'] }))
    expect(f.length).toBe(3)
    expect(f.hz).toBeInstanceOf(Float32Array)
    expect([...f.hz]).toEqual([20, 40.5, 80])
    expect(f.sparkleLeftDb[0]).toBe(-60)
    expect(f.sparkleLeftDb[1]).toBeNaN()
    expect(f.sparkleLeftDb[2]).toBeNaN()
  })

  test.each([
    ['null', null],
    ['an array', []],
    ['a number', 3],
    ['a missing list', (({ targetDb, ...rest }) => rest)(frame())],
    ['a list that is not an array', frame({ targetDb: 'x' })],
    ['unequal lists', frame({ sparkleRightDb: [-60, -60] })],
    ['one band', { hz: [20], targetDb: [0], sparkleLeftDb: [0], sparkleRightDb: [0], sparkleShimmerDb: [0] }],
  ])('%s is no frame', (_, json) => {
    expect(frameFromJson(json)).toBeNull()
  })
})

describe('which cut handle a press on both takes', () => {
  // Lines in px, cut ratios, the press, the drag's direction, the handle
  // dragged last; the handle moved (null: none can move that way).
  test.each([
    ['met at the right edge, pulled left', [998, 998], [1, 1], 998, -1, null, LOW],
    ['met at the right edge, pulled right', [998, 998], [1, 1], 998, 1, null, null],
    ['met at the left edge, pulled right', [2, 2], [0, 0], 2, 1, LOW, HIGH],
    ['met in the middle, pulled left', [500, 500], [0.5, 0.5], 505, -1, HIGH, LOW],
    ['met in the middle, pulled right', [500, 500], [0.5, 0.5], 495, 1, LOW, HIGH],
    ['close, both free: the nearer line', [500, 510], [0.5, 0.51], 508, -1, null, HIGH],
    ['one pixel, as near: not the one dragged last', [998, 998], [0.999, 1], 998, -1, LOW, HIGH],
  ])('%s', (_, lines, ratios, x, direction, lastDragged, moved) => {
    const under = handlesAt(x, lines, 14)
    expect(under).toEqual([LOW, HIGH])
    expect(handleForDrag(under, { x, lines, ratios, direction, lastDragged })).toBe(moved)
  })

  test('a press reaches only the handles whose hit areas hold it', () => {
    expect(handlesAt(100, [90, 300], 14)).toEqual([LOW])
    expect(handlesAt(290, [90, 300], 14)).toEqual([HIGH])
    expect(handlesAt(200, [90, 300], 14)).toEqual([])
  })
})
