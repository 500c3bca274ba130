// The spectrum view's mappings (frequency and x ratio both ways, level and y,
// cut parameter value and frequency both ways, Rate and wobble speed), its
// frames as the scheme sends them, and the palette and star hash functions.
import { clamp } from '../core/values.js'
import { CUT_HZ } from '../product/curves.js'

export const SPECTRUM_SCHEME = 'spectrum'

export const MIN_HZ = 20
export const MAX_HZ = 20000
export const MIN_DB = -60
export const MAX_DB = 12
const DB_SPAN = MAX_DB - MIN_DB
const LOG_MIN_HZ = Math.log10(MIN_HZ)
const LOG_HZ_SPAN = Math.log10(MAX_HZ) - LOG_MIN_HZ
const HZ_SPAN = MAX_HZ / MIN_HZ

// x as a ratio of the width: logarithmic from 20 Hz to 20 kHz. NaN when the
// frequency is not finite or not positive (such a band has no x).
export function xRatioOfFrequency(hz) {
  if (!(hz > 0) || !Number.isFinite(hz)) return NaN
  return (Math.log10(clamp(hz, MIN_HZ, MAX_HZ)) - LOG_MIN_HZ) / LOG_HZ_SPAN
}

// The frequency at an x ratio in [0, 1].
export const frequencyOfXRatio = (ratio) => MIN_HZ * HZ_SPAN ** ratio

// Level as a ratio of the height from the bottom: linear in dB from -60 to
// +12. NaN for a level that is not finite.
export function levelRatio(db) {
  return Number.isFinite(db) ? (clamp(db, MIN_DB, MAX_DB) - MIN_DB) / DB_SPAN : NaN
}

export const yOfLevel = (db, height) => height * (1 - levelRatio(db))

// The frequency of a cut parameter's value, on the plug-in's curve (20 Hz to
// 20 kHz as 20 * 1000^v), and the value of a frequency.
const CUT_SPAN = CUT_HZ.max / CUT_HZ.min
export const cutFrequency = (v) => CUT_HZ.min * CUT_SPAN ** clamp(Number.isFinite(v) ? v : 0, 0, 1)
export const cutValue = (hz) => Math.log(clamp(hz, CUT_HZ.min, CUT_HZ.max) / CUT_HZ.min) / Math.log(CUT_SPAN)

// The frequencies of the Low Cut and High Cut parameter values, and their x
// ratios; High Cut never lies below Low Cut.
export function cutFrequencies(lowValue, highValue) {
  const low = cutFrequency(lowValue)
  return [low, clamp(cutFrequency(highValue), low, MAX_HZ)]
}

export function cutRatios(lowValue, highValue) {
  const [low, high] = cutFrequencies(lowValue, highValue)
  return [xRatioOfFrequency(low), xRatioOfFrequency(high)]
}

// Phase units per second of the glow's wobble for a Rate in Hz: 0.02 at
// 0.1 Hz, 3 at 5 Hz, 15 at 100 Hz, eased in between on a log scale.
const RATE_MIN = 0.1
const RATE_PIVOT = 5
const RATE_MAX = 100
const SPEEDS = [0.02, 3, 15]
const smoothstep = (u) => u * u * (3 - 2 * u)
const lerp = (a, b, t) => a + (b - a) * t

export function animationSpeed(rate) {
  const r = clamp(Number.isFinite(rate) ? rate : RATE_PIVOT, RATE_MIN, RATE_MAX)
  if (r <= RATE_PIVOT) {
    const u = Math.log(r / RATE_MIN) / Math.log(RATE_PIVOT / RATE_MIN)
    return lerp(SPEEDS[0], SPEEDS[1], smoothstep(u))
  }
  const u = Math.log(r / RATE_PIVOT) / Math.log(RATE_MAX / RATE_PIVOT)
  return lerp(SPEEDS[1], SPEEDS[2], smoothstep(u))
}

// The members of a spectrum reply (the scheme's JSON) in band order.
export const FRAME_MEMBERS = ['hz', 'targetDb', 'sparkleLeftDb', 'sparkleRightDb', 'sparkleShimmerDb']

// A reply as five Float32Arrays, or null when it is no usable frame (the
// body "null", missing or unequal lists, fewer than two bands). Entries that
// are not numbers (the plug-in writes non-finite values as null) become NaN,
// so that they are left out of curves and glows instead of reading as 0.
export function frameFromJson(json) {
  if (json === null || typeof json !== 'object' || Array.isArray(json)) return null
  const lists = FRAME_MEMBERS.map((name) => json[name])
  if (!lists.every(Array.isArray)) return null
  const n = lists[0].length
  if (n < 2 || lists.some((list) => list.length !== n)) return null
  const frame = { length: n }
  FRAME_MEMBERS.forEach((name, m) => {
    const out = new Float32Array(n)
    const list = lists[m]
    for (let i = 0; i < n; i++) out[i] = typeof list[i] === 'number' ? list[i] : NaN
    frame[name] = out
  })
  return frame
}

// A colour of a three-colour palette at ratio r in [0, 1].
export function paletteColor(palette, r) {
  const t = clamp(r, 0, 1) * 2
  const [a, b, u] = t <= 1 ? [palette[0], palette[1], t] : [palette[1], palette[2], t - 1]
  return [0, 1, 2].map((c) => Math.round(lerp(a[c], b[c], u)))
}

// Star positions are a hash of their index: frac(sin((j + 1) * 1031) * 10000),
// always in [0, 1).
export function starHash(j) {
  const x = Math.sin((j + 1) * 1031) * 10000
  return x - Math.floor(x)
}
