// Texts of the number field: how a value is shown and how typed text becomes
// a value.

import { clamp } from '../core/values.js'

// A value map is a Map or a plain object from numeric keys to texts.
export const mapEntries = (valueMap) =>
  valueMap instanceof Map
    ? [...valueMap.entries()].map(([k, text]) => [Number(k), text])
    : Object.entries(valueMap).map(([k, text]) => [Number(k), text])

function nearestKeyText(valueMap, value) {
  let best = null
  for (const [key, text] of mapEntries(valueMap)) {
    if (best === null || Math.abs(key - value) < Math.abs(best[0] - value)) best = [key, text]
  }
  return best === null ? '' : String(best[1])
}

// The value as text: the formatter's, the map's, or the number with
// `precision` decimals (never "-0.00").
export function formatNumber(value, { precision = 0, displayLeadingPlus = false, valueFormatter, valueMap } = {}) {
  if (valueFormatter) return String(valueFormatter(value))
  if (valueMap) return nearestKeyText(valueMap, value)
  if (!Number.isFinite(value)) return String(value)
  let text = value.toFixed(precision)
  if (/^-0\.?0*$/.test(text)) text = text.slice(1)
  return displayLeadingPlus && !text.startsWith('-') ? `+${text}` : text
}

// Without a parser or map only a minus, digits and the first point can be typed.
export function sanitizeTyped(text) {
  const kept = text.replace(/[^-0-9.]/g, '')
  const point = kept.indexOf('.')
  return point < 0 ? kept : kept.slice(0, point + 1) + kept.slice(point + 1).replace(/\./g, '')
}

const roundTo = (v, decimals) => {
  const f = 10 ** decimals
  return Math.round(v * f) / f
}

function leadingNumber(text) {
  const match = /^[-+]?(\d+(\.\d*)?|\.\d+)/.exec(text.trim())
  return match ? Number(match[0]) : 0
}

// The value that typed text commits: the parser's value, else a map key
// named or given by the text, else the text's leading number (0 without one),
// clamped to [min, max] and rounded to `editPrecision` decimals.
export function commitText(text, { valueParser, valueMap, min = -Infinity, max = Infinity, editPrecision = 0 } = {}) {
  const within = (v) => clamp(v, min, max)
  const parsed = valueParser?.(text)
  if (typeof parsed === 'number' && Number.isFinite(parsed)) return within(parsed)

  if (valueMap) {
    const typed = text.trim().toLowerCase()
    const asNumber = typed === '' ? NaN : Number(typed)
    for (const [key, keyText] of mapEntries(valueMap)) {
      if (String(keyText).trim().toLowerCase() === typed || key === asNumber) {
        return within(roundTo(key, editPrecision))
      }
    }
  }
  return within(roundTo(leadingNumber(text), editPrecision))
}
