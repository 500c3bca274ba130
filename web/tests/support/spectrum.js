// Spectrum frames shaped like the engine's: its band layout (a rational
// frequency warping, then 50 Hz steps, then Nyquist) and plausible levels.

const A = 15.338546752929688
const B = 289.61419677734375
const C = 0.5528327822685242
const D = 1176.757080078125
const K = 17889.634765625
const RESOLUTION = 25

// Band centre frequencies for a sample rate (869 at 48 kHz, 1349 at 96 kHz).
export function bandCentres(sampleRate) {
  const f32 = Math.fround
  const hz = []
  const delta = f32(1 / RESOLUTION)
  const nyquist = f32(sampleRate * 0.5)
  const scaleOf = (f) => f32(f32(A * f + B) / f32(C * f + D))
  const s0 = f32(0.2461121380329132)
  const sNyquist = scaleOf(nyquist)
  if (sNyquist <= s0) return [nyquist]
  const binWidth = f32(sampleRate / Math.trunc(sampleRate * 0.02))
  let s = s0
  for (;;) {
    const width = f32(f32(delta * K) / f32((A - C * s) ** 2))
    if (width >= binWidth && hz.length > 0) break
    hz.push(f32((D * s - B) / (A - C * s)))
    s = f32(s + delta)
    if (s >= sNyquist) {
      hz.push(nyquist)
      return hz
    }
  }
  for (let f = f32(binWidth + hz.at(-1)); f < nyquist; f = f32(binWidth + f)) hz.push(f)
  // Always a last band at Nyquist.
  hz.push(nyquist)
  return hz
}

// A deterministic frame: a target that falls with frequency, sparkle levels
// that ripple around it, a shimmer band in the upper mids.
export function syntheticFrame(hz, variant = 0) {
  const round = (v) => Math.round(v * 1000) / 1000
  const frame = { hz: [...hz], sparkleLeftDb: [], sparkleRightDb: [], sparkleShimmerDb: [], targetDb: [] }
  hz.forEach((f, i) => {
    const octave = Math.log2(Math.max(f, 10) / 1000)
    const target = -14 - 5 * octave - 1.2 * octave * octave
    const ripple = (k) => 6 * Math.sin(i * 0.37 + k + variant) * Math.cos(i * 0.051 + 2 * k)
    frame.targetDb.push(round(Math.max(-60, target)))
    frame.sparkleLeftDb.push(round(Math.max(-60, target - 10 + ripple(0))))
    frame.sparkleRightDb.push(round(Math.max(-60, target - 12 + ripple(1.7))))
    frame.sparkleShimmerDb.push(round(Math.max(-60, target - 20 - 9 * (octave - 1.5) ** 2)))
  })
  return frame
}

// A frame as the engine gives with Shimmer up on material with gaps: the
// sparkles light some bands and leave their neighbours at the floor, so the
// sparkle curves jump between bands a fraction of a pixel apart; a loud
// shimmer glows beside the sparkle glow. Shimmer at 0 leaves its glow dark.
// `level` lifts the lit bands, `target` sets a flat target level.
export function sparseFrame(hz, { shimmer = true, variant = 0, level = 0, target = null } = {}) {
  const frame = syntheticFrame(hz, variant)
  if (target !== null) frame.targetDb = frame.targetDb.map(() => target)
  const lit = (i, k) => {
    const x = Math.sin(i * 78.233 + k * 12.9898 + variant) * 43758.5453
    return x - Math.floor(x) < 0.55
  }
  const sparkles = (k) => frame.hz.map((_, i) => (lit(i, k) ? Math.round(level - 26 - 6 * Math.sin(i * 0.05 + k)) : -60))
  frame.sparkleLeftDb = sparkles(0)
  frame.sparkleRightDb = sparkles(1)
  frame.sparkleShimmerDb = shimmer ? sparkles(2) : frame.targetDb.map(() => -60)
  return frame
}
