import { describe, expect, test } from 'vitest'
import { escapeHtml, markersToHtml } from '../src/core/markup.js'
import {
  clamp, clampUnit, positionToValue, resolveLightDark, roundToMultiple, sendableJson, valueToPosition,
} from '../src/core/values.js'

describe('markers to markup', () => {
  test.each([
    ['plain', 'Plain text', '<p>Plain text</p>'],
    ['line breaks, trimmed', 'A Vremo Audio plugin. $n https://example.com', '<p>A Vremo Audio plugin.<br/>https://example.com</p>'],
    ['paragraphs', 'First. $p Second', '<p>First.</p><p>Second</p>'],
    ['both', 'a$nb$pc', '<p>a<br/>b</p><p>c</p>'],
    ['markup in the text stays text', '<img src=x onerror=alert(1)>$n"a" & \'b\'',
      '<p>&lt;img src=x onerror=alert(1)&gt;<br/>&quot;a&quot; &amp; &#39;b&#39;</p>'],
    ['a preset path', 'Could not load /Presets/<b>Bright</b>.bwk',
      '<p>Could not load /Presets/&lt;b&gt;Bright&lt;/b&gt;.bwk</p>'],
  ])('%s', (_, text, html) => {
    expect(markersToHtml(text)).toBe(html)
  })

  test('escaped text parses back to the original text', () => {
    const text = `<script>alert("x")</script> & 'q'`
    const div = document.createElement('div')
    div.innerHTML = escapeHtml(text)
    expect(div.textContent).toBe(text)
    expect(div.children).toHaveLength(0)
  })
})

describe('value functions', () => {
  test('clamp, unit clamp and rounding to a multiple', () => {
    expect([clamp(5, 0, 1), clamp(-5, 0, 1), clamp(0.5, 0, 1)]).toEqual([1, 0, 0.5])
    expect([clampUnit(1.5), clampUnit(-0.1)]).toEqual([1, 0])
    expect([roundToMultiple(7, 5), roundToMultiple(0.26, 0.25)]).toEqual([5, 0.25])
  })

  test('skew puts the middle value at position 0.5 and round-trips', () => {
    expect(valueToPosition(10, 0.1, 100, 10)).toBeCloseTo(0.5, 12)
    expect(positionToValue(0.5, 0.1, 100, 10)).toBeCloseTo(10, 10)
    expect(valueToPosition(50.05, 0.1, 100)).toBeCloseTo(0.5, 12)
    for (const v of [0.1, 1, 37, 100]) {
      expect(positionToValue(valueToPosition(v, 0.1, 100, 10), 0.1, 100, 10)).toBeCloseTo(v, 9)
    }
    expect([valueToPosition(-5, 0, 1, 0.2), valueToPosition(5, 0, 1, 0.2)]).toEqual([0, 1])
  })

  test('light-dark tokens resolve to one colour, every occurrence', () => {
    const text = 'light-dark(#000000, #E0DCF3) 1px light-dark(rgba(0, 0, 0, 0.5), #FFF)'
    expect(resolveLightDark(text, true)).toBe('#E0DCF3 1px #FFF')
    expect(resolveLightDark(text, false)).toBe('#000000 1px rgba(0, 0, 0, 0.5)')
  })

  test.each([
    [0.25, '0.25'],
    [{ a: [1, 'x'] }, '{"a":[1,"x"]}'],
    [Number.NaN, null],
    [Infinity, null],
    [{ a: [1, -Infinity] }, null],
    [undefined, null],
  ])('sendable JSON of %j is %j', (value, text) => {
    expect(sendableJson(value)).toBe(text)
  })
})
