// Length as a time: the normalized value n in [0, 1] runs linearly from 5 ms
// to 1 s over its lower half and exponentially from 1 s to 50 s over its upper
// half; n = 1 is an infinite tail (the plug-in's curve).
import { clampUnit } from '../core/values.js'
import { LENGTH_MS } from './curves.js'

const SHORTEST_MS = LENGTH_MS.min
const SPLIT_MS = LENGTH_MS.middle
const LONGEST_MS = LENGTH_MS.max
const SPLIT = LENGTH_MS.middleAt

// Milliseconds of a normalized Length, Infinity at the top.
export function lengthToMs(n) {
  const v = clampUnit(n)
  if (v >= 1) return Infinity
  if (v <= SPLIT) return SHORTEST_MS + (v / SPLIT) * (SPLIT_MS - SHORTEST_MS)
  return SPLIT_MS * (LONGEST_MS / SPLIT_MS) ** ((v - SPLIT) / SPLIT)
}

// The normalized Length of a time in milliseconds.
export function msToLength(ms) {
  if (!Number.isFinite(ms) || ms >= LONGEST_MS) return 1
  if (ms <= SHORTEST_MS) return 0
  if (ms <= SPLIT_MS) return ((ms - SHORTEST_MS) / (SPLIT_MS - SHORTEST_MS)) * SPLIT
  return SPLIT + (SPLIT * Math.log(ms / SPLIT_MS)) / Math.log(LONGEST_MS / SPLIT_MS)
}

// "Infinite", "503 ms", "1.00 s".
export function formatLength(n) {
  const ms = lengthToMs(n)
  if (ms === Infinity) return 'Infinite'
  // Below a second whole milliseconds, as the plug-in's own text: 999.6 ms
  // reads "1000 ms".
  if (ms < SPLIT_MS) return `${Math.round(ms)} ms`
  return `${(ms / 1000).toFixed(2)} s`
}

// "inf", "250 ms", "2.5 s", "1s", or a bare number of milliseconds; null when
// the text holds no time.
export function parseLength(text) {
  const t = String(text).trim().toLowerCase()
  if (t === 'inf' || t === 'infinite') return 1
  let number = t
  let scale = 1
  if (t.endsWith('ms')) number = t.slice(0, -2)
  else if (t.endsWith('s')) {
    number = t.slice(0, -1)
    scale = 1000
  }
  number = number.trim()
  // Number('') is 0: an empty rest is no time.
  if (number === '') return null
  const value = Number(number)
  return Number.isFinite(value) ? msToLength(value * scale) : null
}
