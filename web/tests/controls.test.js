import { describe, expect, test } from 'vitest'
import { WheelRun, dragValue, wheelSteps } from '../src/controls/knobMath.js'
import { commitText, formatNumber, sanitizeTyped } from '../src/controls/numberText.js'
import { positionToValue, valueToPosition } from '../src/core/values.js'
import { formatLength, parseLength } from '../src/product/time.js'

describe('Length as a time', () => {
  test.each([
    [0, '5 ms'],
    [0.25, '503 ms'],
    [0.5, '1.00 s'],
    [0.999, '49.61 s'],
    [1, 'Infinite'],
    [-3, '5 ms'],
    [7, 'Infinite'],
    // Whole milliseconds below a second, however close to it.
    [0.4998, '1000 ms'],
    [0.49975, '1000 ms'],
    [0.4997, '999 ms'],
  ])('%f reads %s', (n, text) => {
    expect(formatLength(n)).toBe(text)
  })

  test.each([
    ['250 ms', (250 - 5) / 995 * 0.5],
    ['250', (250 - 5) / 995 * 0.5],
    ['2.5 s', 0.5 + 0.5 * Math.log(2.5) / Math.log(50)],
    ['1s', 0.5],
    [' 1.00 S ', 0.5],
    ['inf', 1],
    ['Infinite', 1],
    ['60 s', 1],
    ['3 ms', 0],
    ['-4', 0],
    ['abc', null],
    ['ms', null],
    ['', null],
    ['1e999', null],
  ])('%j parses to %f', (text, n) => {
    const parsed = parseLength(text)
    if (n === null) expect(parsed).toBeNull()
    else expect(parsed).toBeCloseTo(n, 12)
  })

  test('a shown text reads back to the value it shows, within its rounding', () => {
    for (let n = 0; n <= 1; n += 1 / 128) expect(Math.abs(parseLength(formatLength(n)) - n)).toBeLessThan(0.001)
  })
})

describe('knob arithmetic', () => {
  test('a 200 px drag spans the travel; Shift makes it ten times finer; the ends hold', () => {
    expect(dragValue(0, -200, 200, false)).toBe(1)
    expect(dragValue(0, -200, 200, true)).toBeCloseTo(0.1, 12)
    expect(dragValue(0.5, 100, 200, false)).toBe(0)
    expect(dragValue(0.9, -500, 200, false)).toBe(1)
    // Measured from the start: back below the point where 1 was reached.
    expect(dragValue(0.9, -20, 200, false)).toBe(1)
    expect(dragValue(0.9, 0, 200, false)).toBeCloseTo(0.9, 12)
  })

  test('no drag length or movement gives a non-finite value', () => {
    for (const [length, movement] of [[0, 5], [-1, 5], [NaN, 5], [Infinity, 5], [200, NaN], [200, Infinity]]) {
      expect(Number.isFinite(dragValue(0.3, movement, length, false))).toBe(true)
    }
  })

  test.each([
    ['a notch in pixel mode', { deltaY: 100, deltaMode: 0 }, 1],
    ['a small pixel scroll', { deltaY: -4, deltaMode: 0 }, -0.2],
    ['lines', { deltaY: 3, deltaMode: 1 }, 1],
    ['horizontal without Shift', { deltaY: 0, deltaX: 100, deltaMode: 0 }, 0],
    ['horizontal with Shift', { deltaY: 0, deltaX: -100, deltaMode: 0, shiftKey: true }, -1],
    ['inverted from the device', { deltaY: 40, deltaMode: 0, webkitDirectionInvertedFromDevice: true }, -1],
    ['not a number', { deltaY: NaN, deltaMode: 0 }, 0],
  ])('wheel steps: %s', (_, event, steps) => {
    expect(wheelSteps({ deltaX: 0, shiftKey: false, ...event })).toBeCloseTo(steps, 12)
  })

  test('a wheel notch moves 0.05 (0.005 with Shift) and a run restarts at a bound', () => {
    const run = new WheelRun(0.5, false)
    expect(run.step(-1, 200)).toBeCloseTo(0.55, 12)
    expect(run.step(-1, 200)).toBeCloseTo(0.6, 12)
    expect(new WheelRun(0.5, true).step(-1, 200)).toBeCloseTo(0.505, 12)
    const atTop = new WheelRun(0.98, false)
    expect(atTop.step(-1, 200)).toBe(1)
    expect(atTop.step(-1, 200)).toBe(1)
    // Turning back moves at once, not after undoing the overshoot.
    expect(atTop.step(1, 200)).toBeCloseTo(0.95, 12)
  })

  test('the skew puts the middle at half travel and stays finite for any middle', () => {
    expect(valueToPosition(10, 0.1, 100, 10)).toBeCloseTo(0.5, 12)
    for (const middle of [0.1, 100, -5, 500, NaN]) {
      for (const p of [0, 0.5, 1, -1, 2]) {
        const v = positionToValue(p, 0.1, 100, middle)
        expect(Number.isFinite(v)).toBe(true)
        expect(Number.isFinite(valueToPosition(v, 0.1, 100, middle))).toBe(true)
      }
    }
  })
})

describe('number texts', () => {
  test.each([
    [50, { precision: 2 }, '50.00'],
    [-0.001, { precision: 2 }, '0.00'],
    [3, { precision: 1, displayLeadingPlus: true }, '+3.0'],
    [-3, { precision: 1, displayLeadingPlus: true }, '-3.0'],
    [0.4, { valueMap: { 0: 'Off', 1: 'On' } }, 'Off'],
    [0.5, { valueFormatter: formatLength }, '1.00 s'],
  ])('%f with %j reads %s', (value, options, text) => {
    expect(formatNumber(value, options)).toBe(text)
  })

  test('typing keeps a minus, digits and the first point', () => {
    expect(sanitizeTyped('-1a2.3.4 %')).toBe('-12.34')
  })

  const mix = { min: 0, max: 100, editPrecision: 2 }
  const length = { min: 0, max: 1, editPrecision: 2, valueParser: parseLength }
  test.each([
    ['75', mix, 75],
    ['250', mix, 100],
    ['-3', mix, 0],
    ['12.3456', mix, 12.35],
    ['40 %', mix, 40],
    ['abc', mix, 0],
    ['inf', length, 1],
    ['250 ms', length, (250 - 5) / 995 * 0.5],
    ['x', length, 0],
    ['on', { valueMap: { 0: 'Off', 1: 'On' } }, 1],
    ['0', { valueMap: { 0: 'Off', 1: 'On' } }, 0],
  ])('typing %j commits %f', (text, options, value) => {
    expect(commitText(text, options)).toBeCloseTo(value, 12)
  })
})
