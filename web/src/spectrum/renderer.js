// Draws the spectrum view: background, sparkle and shimmer glow, the target
// and sparkle curves, the cut shading and the star field.
//
// Drawing costs most where nothing moves, so the picture is kept in layers:
// what depends only on the view's size (background, star positions,
// gradients) is made once per size; what depends only on the frame (band
// geometry, the curves and their areas, the glow columns) once per frame, as
// a layer of its own; while no glow shows, background, frame layer and cut
// shading make one still layer. An animation frame then only composes the
// layers and adds what moves: the glow's wobble and the stars. The
// renderer's constructor lists what it keeps and for which key.
//
// A view whose picture time would move by less than a visible step is not
// drawn again: a star by less than one device pixel (at the view's far
// corner), a glow peak by less than half of one. `needsDraw` says whether a
// draw would change anything, `nextChange` when time next would.
//
// Nothing is clipped by the target curve: a clip by a path of a thousand
// points slows every drawing under it. The glow and the
// sparkle areas are drawn over the whole view instead, and the area under
// the target curve is then filled with what it must show there, the
// background screened with the target colour. The stars are tested against
// the curve one by one. Both glows go into one cell image (additive blending
// adds up either way). The sparkle curves are drawn in strips of the view
// (curveStrips), their areas only down to where the target's area covers
// them.

import { clamp } from '../core/values.js'
import { cutRatios, levelRatio, paletteColor, starHash, xRatioOfFrequency, yOfLevel } from './mapping.js'

const GLOW_CELL_PX = 2
const GLOW_THRESHOLD = 0.01
const GLOW_EXPONENT = 1.25
const SPARKLE_GLOW_CAP = 0.88
const SHIMMER_GLOW_CAP = 1
const EXTENT_WIDENING = 0.55
const PEAK_NEIGHBOURHOOD_PX = 10
const PEAK_WEIGHT = 0.4
const DEFAULT_PEAK = 0.7
const WOBBLES = [
  // amplitude, time factor, space factor (per unit of x ratio)
  [0.0275, 1.35, 5.8 * Math.PI],
  [0.0185, 2.4, 14 * Math.PI],
  [0.0135, -0.55, 3.4 * Math.PI],
]
const SPARKLE_LINE_WIDTH = 1.25

const STAR_DENSITY = 110
const STAR_PERIOD_S = 5000
const STAR_PIVOT_HEIGHTS = 7
const STAR_TURN_PER_S = (2 * Math.PI) / STAR_PERIOD_S
// How far one step of time may move a star (at the view's far corner) or a
// glow peak, in device pixels.
const STAR_STEP_PX = 1
const GLOW_STEP_PX = 0.5
// The fastest a glow peak moves, in view heights per phase unit: the sum of
// the wobbles' amplitude times time factor.
const WOBBLE_SLOPE = WOBBLES.reduce((sum, [amplitude, time]) => sum + amplitude * Math.abs(time), 0)
// A view squeezed to a sliver would ask for millions of stars; far more than
// ever show.
const MAX_STARS = 200000

export const LEFT_PALETTE = [[52, 255, 103], [34, 226, 184], [126, 183, 188]]
export const RIGHT_PALETTE = [[168, 85, 247], [236, 72, 153], [148, 159, 173]]
export const SHIMMER_PALETTE = [[47, 162, 183], [98, 247, 178], [112, 255, 208]]

const BACKGROUND_STOPS = [[0, '#12091f'], [0.35, '#071326'], [0.7, '#061615'], [1, '#06070d']]
const TINT_STOPS = [
  [0, 'rgba(168,85,247,0.1)'],
  [0.45, 'rgba(34,211,238,0.1)'],
  [0.75, 'rgba(54,255,174,0.15)'],
  [1, 'rgba(54,255,174,0.12)'],
]
const OUTSIDE_CUT = 'rgba(0,0,0,0.42)'
const STAR_COLOUR = 'rgba(255,230,210,0.5)'
// The area under the target curve is "screened" with rgb(10,10,10): on the
// opaque background that is white at 10/255 drawn over it (d + s(1 - d)).
const TARGET_AREA = `rgba(255,255,255,${10 / 255})`
const TARGET_LINE = 'rgba(200,200,200,0.1)'

// Number lists by name that grow only when a longer one is needed and are
// reused from frame to frame; a frame arrives up to every display frame.
class Buffers {
  constructor() {
    this.lists = new Map()
  }

  get(name, length, Type = Float32Array) {
    let list = this.lists.get(name)
    if (!list || list.length < length) {
      list = new Type(Math.max(length, 2 * (list?.length ?? 0)))
      this.lists.set(name, list)
    }
    return list.subarray(0, length)
  }
}

function gradient(ctx, x0, y0, x1, y1, stops) {
  const g = ctx.createLinearGradient(x0, y0, x1, y1)
  for (const [at, colour] of stops) g.addColorStop(at, colour)
  return g
}

const rgba = ([r, g, b], a) => `rgba(${r},${g},${b},${a})`

// A linear gradient along x or along y across a picture of the whole view
// (a layer), as a pattern.
function viewGradient(canvas, along, ratio, stops) {
  const ctx = canvas.getContext('2d')
  ctx.fillStyle = gradient(ctx, 0, 0, along === 'x' ? canvas.width : 0, along === 'y' ? canvas.height : 0, stops)
  ctx.fillRect(0, 0, canvas.width, canvas.height)
  return devicePattern(canvas, ratio)
}

// A pattern of a picture of the whole view in device pixels, for drawing
// scaled by the pixel ratio: one picture pixel lands on one device pixel.
// Skia fills from a picture that covers what it fills, unscaled and
// repeated, on its fast path; a picture repeated along one axis only (or not
// at all) is sampled pixel by pixel, which a sparkle curve's many short spans
// make costly.
function devicePattern(canvas, ratio) {
  const pattern = canvas.getContext('2d').createPattern(canvas, 'repeat')
  if (ratio !== 1) pattern.setTransform(new DOMMatrix([1 / ratio, 0, 0, 1 / ratio, 0, 0]))
  return pattern
}

// Appends a curve through the points to a path: quadratic segments through
// each inner point to the midpoint with the next, a straight line to the
// last.
function traceCurve(path, px, py, n) {
  traceSegments(path, px, py, n, 1, n - 1)
}

// Segments first..last of that curve: segment k runs from the midpoint
// before point k (the first point for k = 1) to the midpoint after it (the
// last point for k = n - 1).
function traceSegments(path, px, py, n, first, last) {
  if (first === 1) path.moveTo(px[0], py[0])
  else path.moveTo((px[first - 1] + px[first]) / 2, (py[first - 1] + py[first]) / 2)
  for (let k = first; k <= last; k++) {
    if (k < n - 1) path.quadraticCurveTo(px[k], py[k], (px[k] + px[k + 1]) / 2, (py[k] + py[k + 1]) / 2)
    else path.lineTo(px[n - 1], py[n - 1])
  }
}

// The points of one level list: the bands that have both an x and a level.
function curvePoints(xs, levels, h, px, py) {
  let count = 0
  for (let i = 0; i < xs.length; i++) {
    const y = yOfLevel(levels[i], h)
    if (Number.isNaN(xs[i]) || Number.isNaN(y)) continue
    px[count] = xs[i]
    py[count] = y
    count++
  }
  return { px, py, count }
}

function curvePath(points) {
  const path = new Path2D()
  if (points.count >= 2) traceCurve(path, points.px, points.py, points.count)
  return path
}

// The curve closed down to the bottom edge.
function areaPath(line, points, bottom) {
  const path = new Path2D(line)
  if (points.count >= 2) {
    path.lineTo(points.px[points.count - 1], bottom)
    path.lineTo(points.px[0], bottom)
    path.closePath()
  }
  return path
}

// A sparkle curve is drawn in strips of whole device pixels, each with only
// the part of the curve that reaches into it. Its level can jump between
// bands a fraction of a pixel apart, and a path rasterizer keeps the edges
// that cross a scan line in one sorted list: one path across the view costs
// about the square of its edges per row, strips their share of it. With
// their sides on whole device pixels, each pixel is drawn by one strip.
// Narrower strips hold fewer edges but add clips: the width is the one that
// draws a loud sparse frame fastest (tools/bench-spectrum.mjs).
const STRIP_SEGMENTS = 48
const MIN_STRIP_PX = 16
// How far outside its strip a segment can still mark it: a line's half
// width and a pixel of smoothing.
const STRIP_REACH = SPARKLE_LINE_WIDTH

// The strips of a curve (device pixel columns [left, right) of a layer
// `columns` wide), each with the line and the area of the segments that
// reach into it, traced as curvePath and areaPath would. A curve that goes
// back on the x axis (no real frame does) is one strip.
function curveStrips(points, bottom, ratio, columns, segments = STRIP_SEGMENTS) {
  const { px, py, count: n } = points
  if (n < 2) return []
  const start = (k) => (k === 1 ? px[0] : (px[k - 1] + px[k]) / 2)
  const end = (k) => (k === n - 1 ? px[n - 1] : (px[k] + px[k + 1]) / 2)
  let monotone = true
  for (let i = 1; i < n && monotone; i++) monotone = px[i] >= px[i - 1]
  const sides = [0]
  if (monotone) {
    for (let k = segments; k < n - 1; k += segments) {
      const side = Math.round(start(k) * ratio)
      if (side >= sides.at(-1) + MIN_STRIP_PX && side <= columns - MIN_STRIP_PX) sides.push(side)
    }
  }
  sides.push(columns)
  const strips = []
  // Segment k runs from start(k) to end(k); both grow with k.
  let first = 1
  for (let s = 0; s + 1 < sides.length; s++) {
    const from = sides[s] / ratio - STRIP_REACH
    const to = sides[s + 1] / ratio + STRIP_REACH
    while (first < n - 1 && end(first) < from) first++
    let last = first
    while (last < n - 1 && start(last + 1) <= to) last++
    if (sides.length === 2) last = n - 1
    const line = new Path2D()
    traceSegments(line, px, py, n, first, last)
    const area = new Path2D(line)
    area.lineTo(end(last), bottom)
    area.lineTo(start(first), bottom)
    area.closePath()
    strips.push({ left: sides[s], right: sides[s + 1], line, area })
  }
  return strips
}

// The device row from which the target's area hides all of the columns
// [left, right) of a layer `height` rows high: the area is opaque and drawn
// over the sparkle areas, so what they would draw lower is never seen. A
// curve segment lies within the hull of its points: the lowest point of the
// segments over the columns, and a pixel of smoothing, bound it there.
function hiddenBelow(target, left, right, ratio, height) {
  const { px, py, count: n } = target
  const from = left / ratio
  const to = right / ratio
  if (n < 2 || !(px[0] <= from && px[n - 1] >= to)) return height
  let lowest = -Infinity
  for (let i = 0; i < n; i++) {
    if (i > 0 && px[i] < px[i - 1]) return height
    // The segments over the columns are those of the points whose
    // neighbours reach them; each lies within the hull of the point and its
    // neighbours.
    if ((i + 2 < n && px[i + 2] < from) || (i > 1 && px[i - 2] > to)) continue
    lowest = Math.max(lowest, py[i])
  }
  return Math.min(height, Math.ceil(lowest * ratio) + 1)
}

// How far down a strip is drawn, as the device row it stops at on a layer
// `height` rows high: the bottom, or where the target's area hides it.
const TO_BOTTOM = (strip, height) => height
const ABOVE_TARGET_AREA = (strip) => strip.hiddenBelow

// Draws each strip with `draw`, clipped to its columns and to the rows above
// `bottomOf` it (no clip for a single strip down to the bottom: the whole
// view).
function inStrips(ctx, strips, draw, bottomOf = TO_BOTTOM) {
  const { height } = ctx.canvas
  if (strips.length === 1 && bottomOf(strips[0], height) >= height) {
    draw(strips[0])
    return
  }
  const transform = ctx.getTransform()
  for (const strip of strips) {
    const bottom = bottomOf(strip, height)
    if (bottom <= 0) continue
    ctx.save()
    // The clip in device pixels: its sides fall on whole pixels exactly.
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.beginPath()
    ctx.rect(strip.left, 0, strip.right - strip.left, bottom)
    ctx.clip()
    ctx.setTransform(transform)
    draw(strip)
    ctx.restore()
  }
}

// The y of a curve at each whole CSS pixel column (Infinity where it does
// not reach), sampled along the same quadratic segments that draw it.
function curveTops(points, tops) {
  tops.fill(Infinity)
  const { px, py, count: n } = points
  if (n < 2) return tops
  let x0 = px[0]
  let y0 = py[0]
  const lineTo = (x1, y1) => {
    if (x1 > x0) {
      for (let c = Math.max(0, Math.ceil(x0)); c <= x1 && c < tops.length; c++) {
        tops[c] = Math.min(tops[c], y0 + ((y1 - y0) * (c - x0)) / (x1 - x0))
      }
    }
    x0 = x1
    y0 = y1
  }
  for (let i = 1; i < n - 1; i++) {
    const sx = x0
    const sy = y0
    const ex = (px[i] + px[i + 1]) / 2
    const ey = (py[i] + py[i + 1]) / 2
    const steps = Math.max(2, Math.ceil(ex - sx))
    for (let k = 1; k <= steps; k++) {
      const t = k / steps
      const u = 1 - t
      lineTo(u * u * sx + 2 * u * t * px[i] + t * t * ex, u * u * sy + 2 * u * t * py[i] + t * t * ey)
    }
  }
  lineTo(px[n - 1], py[n - 1])
  return tops
}

// Extent of each band on the x axis and the height its glow peaks at,
// shaped by the target levels nearby. Both depend on the frame only.
function bandGeometry(xs, targetRatios, w, buffers) {
  const n = xs.length
  const centre = buffers.get('centre', n).fill(NaN)
  const from = buffers.get('from', n)
  const to = buffers.get('to', n)
  const half = buffers.get('half', n)
  const peak = buffers.get('peak', n)
  // Bands with an x, in band order (ascending frequency, so ascending x).
  const indices = buffers.get('order', n, Int32Array)
  let bands = 0
  for (let j = 0; j < n; j++) if (!Number.isNaN(xs[j])) indices[bands++] = j
  const order = indices.subarray(0, bands)

  let lo = 0
  for (let j = 0; j < n; j++) {
    const x = xs[j]
    if (Number.isNaN(x)) continue
    const prev = j > 0 ? xs[j - 1] : NaN
    const next = j < n - 1 ? xs[j + 1] : NaN
    let left
    let right
    if (!Number.isNaN(prev)) left = (prev + x) / 2
    else left = Number.isNaN(next) ? x - 4 : x - Math.max(Math.abs(next - x) / 2, 2)
    if (!Number.isNaN(next)) right = (x + next) / 2
    else right = Number.isNaN(prev) ? x + 4 : x + Math.max(Math.abs(x - prev) / 2, 2)
    left = clamp(left, 0, w)
    right = clamp(right, 0, w)
    if (!(right > left)) continue
    const c = (left + right) / 2
    const widen = (right - left) * EXTENT_WIDENING
    from[j] = clamp(left - widen, 0, w)
    to[j] = clamp(right + widen, 0, w)
    half[j] = Math.max(c - from[j], to[j] - c)
    centre[j] = c

    // Weighted mean of the target ratios within the neighbourhood.
    while (lo < order.length && xs[order[lo]] < c - PEAK_NEIGHBOURHOOD_PX) lo++
    let weights = 0
    let sum = 0
    for (let k = lo; k < order.length; k++) {
      const d = xs[order[k]] - c
      if (d > PEAK_NEIGHBOURHOOD_PX) break
      const ratio = targetRatios[order[k]]
      // (Only a frame whose bands are out of order has one below the window.)
      if (Number.isNaN(ratio) || d < -PEAK_NEIGHBOURHOOD_PX) continue
      const weight = 1 - Math.abs(d) / PEAK_NEIGHBOURHOOD_PX
      weights += weight
      sum += weight * ratio
    }
    peak[j] = weights > 0 ? sum / weights : DEFAULT_PEAK
  }
  return { centre, from, to, half, peak }
}

// Per cell column: the summed glow weight of the bands over it and the
// weighted sum of their peak heights.
function glowColumns(levels, geometry, cap, cellWidth, sum, peakSum) {
  const columns = sum.length
  sum.fill(0)
  peakSum.fill(0)
  const { centre, from, to, half, peak } = geometry
  for (let j = 0; j < levels.length; j++) {
    const c = centre[j]
    if (Number.isNaN(c)) continue
    const ratio = levelRatio(levels[j])
    const alpha = Number.isNaN(ratio) ? 0 : cap * ratio ** GLOW_EXPONENT
    if (alpha < GLOW_THRESHOLD || !(half[j] > 0)) continue
    const first = Math.max(0, Math.ceil(from[j] / cellWidth - 0.5))
    const last = Math.min(columns - 1, Math.floor(to[j] / cellWidth - 0.5))
    for (let col = first; col <= last; col++) {
      const s = 1 - Math.min(Math.abs((col + 0.5) * cellWidth - c) / half[j], 1)
      const weight = alpha * s * s * (3 - 2 * s)
      sum[col] += weight
      peakSum[col] += weight * peak[j]
    }
  }
  return { sum, peakSum }
}

// A value kept from draw to draw with the key it was made for. A key that
// `fits` the kept one (by default: alike in every field) gets the kept
// value; any other gets a new one.
class Cached {
  constructor(fits = sameFields) {
    this.fits = fits
    this.clear()
  }

  holds(key) {
    return this.key !== null && this.fits(key, this.key)
  }

  // The value for `key`: the kept one, or else `make(old value)`, which may
  // reuse the old value's canvas (undefined when there is none).
  get(key, make) {
    if (!this.holds(key)) this.set(key, make(this.value))
    return this.value
  }

  set(key, value) {
    this.key = key
    this.value = value
  }

  clear() {
    this.set(null, undefined)
  }
}

// Whether two objects of one shape are alike in every field but those
// `except` names.
function sameFields(a, b, except = []) {
  for (const field in a) if (a[field] !== b[field] && !except.includes(field)) return false
  return true
}

// The fields of a picture (see SpectrumRenderer.picture) that time moves.
const TIME_FIELDS = ['now', 'phase']

// What one view size (w and h in CSS px, the device pixel ratio) needs: the
// background with its shade, what the area under the target curve shows,
// the star positions, the visible steps of time, the gradients and the glow
// image with its working memory.
function sizeValues(w, h, ratio) {
  const layer = () => {
    const canvas = document.createElement('canvas')
    canvas.width = Math.max(1, Math.round(w * ratio))
    canvas.height = Math.max(1, Math.round(h * ratio))
    return canvas
  }
  const background = layer()
  const b = background.getContext('2d')
  b.scale(background.width / w, background.height / h)
  b.fillStyle = gradient(b, 0, 0, w, h, BACKGROUND_STOPS)
  b.fillRect(0, 0, w, h)
  b.globalCompositeOperation = 'lighter'
  b.fillStyle = gradient(b, 0, 0, w, 0.7 * h, TINT_STOPS)
  b.fillRect(0, 0, w, h)
  // The shade is as still as the background: drawn into it.
  b.globalCompositeOperation = 'source-over'
  b.fillStyle = gradient(b, 0, 0, 0, h, [[0, 'rgba(0,0,0,0)'], [1, 'rgba(0,0,0,0.4)']])
  b.fillRect(0, 0, w, h)
  // What the area under the target curve shows.
  const under = layer()
  const u = under.getContext('2d')
  u.drawImage(background, 0, 0)
  u.fillStyle = TARGET_AREA
  u.fillRect(0, 0, under.width, under.height)

  const columns = Math.max(1, Math.ceil(w / GLOW_CELL_PX))
  const rows = Math.max(1, Math.ceil(h / GLOW_CELL_PX))
  const glowCanvas = document.createElement('canvas')
  glowCanvas.width = columns
  glowCanvas.height = rows

  // The area fills and line colours change only along one axis: drawn
  // once as patterns, which fill paths faster than gradients.
  const fill = (rgb, top) => viewGradient(layer(), 'y', ratio, [[0, rgba(rgb, top)], [0.6, rgba(rgb, top * 0.35)], [1, rgba(rgb, 0)]])
  const stroke = (palette) => viewGradient(layer(), 'x', ratio, [
    [0, rgba(palette[0], 0.92 * 0.7)], [0.4, rgba(palette[1], 0.92)], [1, rgba(palette[2], 0.92 * 0.8)],
  ])
  // The star field turns about a point seven view heights below the top:
  // the view's top corners lie farthest from it.
  const reach = Math.hypot(w / 2, STAR_PIVOT_HEIGHTS * h) * ratio
  return {
    w,
    h,
    ratio,
    layer,
    background,
    under: devicePattern(under, ratio),
    stars: starPositions(w, h),
    starAngleStep: STAR_STEP_PX / reach,
    phaseStep: GLOW_STEP_PX / (WOBBLE_SLOPE * h * ratio),
    leftFill: fill([54, 255, 174], 0.2),
    rightFill: fill([236, 72, 153], 0.18),
    leftStroke: stroke(LEFT_PALETTE),
    rightStroke: stroke(RIGHT_PALETTE),
    columns,
    glowCanvas,
    glowImage: glowCanvas.getContext('2d').createImageData(columns, rows),
    glowScratch: new GlowScratch(rows),
    // Each glow column's colour: its palette at the column's place.
    columnColours: new Map([LEFT_PALETTE, SHIMMER_PALETTE].map((palette) => {
      const colours = new Uint8Array(columns * 3)
      for (let col = 0; col < columns; col++) colours.set(paletteColor(palette, (col + 0.5) / columns), col * 3)
      return [palette, colours]
    })),
  }
}

export class SpectrumRenderer {
  constructor() {
    this.buffers = new Buffers()
    // Segments of a sparkle curve per strip (see curveStrips).
    this.stripSegments = STRIP_SEGMENTS
    // What the view's size gives (see sizeValues), made again when its w, h
    // or ratio changes.
    this.size = null
    // What is kept from draw to draw at that size, each for the key named;
    // a new size empties them all.
    this.caches = {
      // What the frame gives (see prepare), for { frame }.
      prepared: new Cached(),
      // The frame's curves and areas on a layer, for { prepared }.
      frameLayer: new Cached(),
      // Everything but the stars while no glow shows, for { prepared, low,
      // high }.
      still: new Cached(),
      // The glow image, for { prepared, phase } until the phase has moved it
      // by a visible step.
      glow: new Cached((key, made) => key.prepared === made.prepared
        && Math.abs(key.phase - made.phase) < this.size.phaseStep),
      // What the view's canvas shows: the picture last drawn, for any
      // picture alike but for less than a visible step of time.
      drawn: new Cached((picture, drawn) => sameFields(picture, drawn, TIME_FIELDS)
        && (picture.empty || !this.timeMoved(picture, drawn))),
    }
  }

  // What the last frame drawn gave (see prepare).
  get prepared() {
    return this.caches.prepared.value
  }

  // The view's canvas no longer shows the last picture drawn (it was
  // resized, which clears it): the next picture is drawn whatever it is.
  invalidate() {
    this.caches.drawn.clear()
  }

  // What a draw of `view` shows. view: width and height in CSS px, the
  // device pixel ratio, now (page clock, seconds), the wobble phase, the
  // held frame (or null) and the Low Cut and High Cut parameter values.
  picture({ width: w, height: h, ratio, now, phase, frame, lowCut, highCut }) {
    const empty = !(w > 0 && h > 0)
    if (!empty) this.fitSize(w, h, ratio)
    const prepared = !empty && frame ? this.caches.prepared.get({ frame }, () => this.prepare(frame)) : null
    // An empty view shows no cuts.
    const [low, high] = empty ? [0, 1] : cutRatios(lowCut, highCut)
    return { w, h, ratio, empty, prepared, low, high, glow: Boolean(prepared?.glowShows), now, phase }
  }

  // Whether time alone moved picture `p` from picture `d` by a visible
  // step: a star by a device pixel, a glow that shows by half of one.
  timeMoved(p, d) {
    const { starAngleStep, phaseStep } = this.size
    return Math.abs(p.now - d.now) * STAR_TURN_PER_S >= starAngleStep
      || (p.glow && Math.abs(p.phase - d.phase) >= phaseStep)
  }

  // Whether drawing `view` would change what the last draw left by a
  // visible amount.
  needsDraw(view) {
    return !this.caches.drawn.holds(this.picture(view))
  }

  // Seconds from `view` until time alone moves its picture by a visible
  // step from the last draw, when the phase moves at `speed` units per second.
  nextChange(view, speed) {
    const p = this.picture(view)
    const d = this.caches.drawn.key
    if (p.empty) return Infinity
    if (!d || d.empty) return 0
    const { starAngleStep, phaseStep } = this.size
    let wait = d.now + starAngleStep / STAR_TURN_PER_S - p.now
    if (p.glow && speed > 0) wait = Math.min(wait, (d.phase + phaseStep - p.phase) / speed)
    return Math.max(0, wait)
  }

  // Draws one animation frame of `view` (as `picture` takes it).
  render(ctx, view) {
    const p = this.picture(view)
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.globalCompositeOperation = 'source-over'
    this.caches.drawn.set(p)
    if (p.empty) {
      ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height)
      return
    }
    this.compose(ctx, p)
    ctx.setTransform(p.ratio, 0, 0, p.ratio, 0, 0)
    this.drawStars(ctx, p.now * STAR_TURN_PER_S, p.prepared?.targetTops)
  }

  // Everything under the stars, from the cached layers: the still layer
  // while no glow shows, else the background, the glow, the frame's layer
  // and the cut shading. Both the still layer and the background are
  // opaque: no clearing needed.
  compose(ctx, { ratio, prepared, glow, phase, low, high }) {
    if (!glow) {
      ctx.drawImage(this.stillLayer(prepared, low, high), 0, 0)
      return
    }
    ctx.drawImage(this.size.background, 0, 0)
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0)
    this.drawGlow(ctx, prepared, phase)
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.drawImage(this.frameLayer(prepared), 0, 0)
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0)
    this.drawCuts(ctx, low, high)
  }

  // A new view size gets its own values and empty caches.
  fitSize(w, h, ratio) {
    const s = this.size
    if (s && s.w === w && s.h === h && s.ratio === ratio) return
    this.size = sizeValues(w, h, ratio)
    for (const cache of Object.values(this.caches)) cache.clear()
  }

  // What one frame gives at this size: its curves, the strips they are
  // drawn in and its glow columns.
  prepare(frame) {
    const { w, h, ratio, columns } = this.size
    const { buffers } = this
    const n = frame.length
    const xs = buffers.get('x', n)
    const targetRatios = buffers.get('targetRatio', n)
    const loudest = buffers.get('loudest', n)
    for (let i = 0; i < n; i++) {
      xs[i] = xRatioOfFrequency(frame.hz[i]) * w
      targetRatios[i] = levelRatio(frame.targetDb[i])
      const l = frame.sparkleLeftDb[i]
      const r = frame.sparkleRightDb[i]
      // A band missing on one side glows with the other.
      loudest[i] = Number.isNaN(l) ? r : Number.isNaN(r) ? l : Math.max(l, r)
    }
    const points = (name, levels) => curvePoints(xs, levels, h, buffers.get(`${name}X`, n), buffers.get(`${name}Y`, n))
    const target = points('target', frame.targetDb)
    const left = points('left', frame.sparkleLeftDb)
    const right = points('right', frame.sparkleRightDb)
    const targetLine = curvePath(target)
    const targetArea = areaPath(targetLine, target, h)
    const layerColumns = Math.max(1, Math.round(w * ratio))
    const layerRows = Math.max(1, Math.round(h * ratio))
    const strips = (points) => curveStrips(points, h, ratio, layerColumns, this.stripSegments).map((strip) => ({
      ...strip,
      hiddenBelow: hiddenBelow(target, strip.left, strip.right, ratio, layerRows),
    }))

    const geometry = bandGeometry(xs, targetRatios, w, buffers)
    const glow = (levels, cap, palette, name) => ({
      ...glowColumns(levels, geometry, cap, w / columns, buffers.get(`${name}Sum`, columns),
        buffers.get(`${name}PeakSum`, columns)),
      cap,
      colours: this.size.columnColours.get(palette),
    })
    const glows = [
      glow(loudest, SPARKLE_GLOW_CAP, LEFT_PALETTE, 'sparkle'),
      glow(frame.sparkleShimmerDb, SHIMMER_GLOW_CAP, SHIMMER_PALETTE, 'shimmer'),
    ]
    return {
      targetTops: curveTops(target, buffers.get('targetTops', Math.ceil(w) + 1)),
      targetArea,
      targetLine,
      left: strips(left),
      right: strips(right),
      glows,
      // Frames of silence show no glow: nothing then moves with the phase.
      glowShows: glows.some(({ sum }) => sum.some((weight) => weight >= GLOW_THRESHOLD)),
    }
  }

  // The frame's curves and areas on a transparent layer of their own (one
  // canvas for every frame in turn: only the newest is ever shown).
  frameLayer(prepared) {
    return this.caches.frameLayer.get({ prepared }, (canvas = this.size.layer()) => {
      const ctx = canvas.getContext('2d')
      ctx.setTransform(1, 0, 0, 1, 0, 0)
      ctx.clearRect(0, 0, canvas.width, canvas.height)
      ctx.setTransform(this.size.ratio, 0, 0, this.size.ratio, 0, 0)
      this.drawFrame(ctx, prepared)
      return canvas
    })
  }

  // Everything but the stars, while no glow shows: it changes only with the
  // frame, the cuts and the size.
  stillLayer(prepared, low, high) {
    return this.caches.still.get({ prepared, low, high }, (canvas = this.size.layer()) => {
      const ctx = canvas.getContext('2d')
      ctx.setTransform(1, 0, 0, 1, 0, 0)
      ctx.globalCompositeOperation = 'source-over'
      ctx.drawImage(this.size.background, 0, 0)
      if (prepared) ctx.drawImage(this.frameLayer(prepared), 0, 0)
      ctx.setTransform(this.size.ratio, 0, 0, this.size.ratio, 0, 0)
      this.drawCuts(ctx, low, high)
      return canvas
    })
  }

  drawCuts(ctx, low, high) {
    const { w, h } = this.size
    ctx.fillStyle = OUTSIDE_CUT
    if (low > 0) ctx.fillRect(0, 0, low * w, h)
    if (high < 1) ctx.fillRect(high * w, 0, w - high * w, h)
  }

  // The glow image is made again only for a new frame or once the phase has
  // moved it by a visible step: a picture drawn for the stars or the cuts
  // shows it as it was.
  drawGlow(ctx, prepared, phase) {
    const { w, h, glowCanvas, glowImage, glowScratch } = this.size
    const image = this.caches.glow.get({ prepared, phase }, () => {
      fillGlowImage(glowImage, prepared.glows, phase, glowScratch)
      glowCanvas.getContext('2d').putImageData(glowImage, 0, 0)
      return glowCanvas
    })
    ctx.globalCompositeOperation = 'lighter'
    ctx.imageSmoothingEnabled = true
    ctx.drawImage(image, 0, 0, w, h)
    ctx.globalCompositeOperation = 'source-over'
  }

  // The sparkle areas, the area under the target curve (which hides glow
  // and areas there), the target line and the sparkle lines.
  drawFrame(ctx, prepared) {
    ctx.fillStyle = this.size.leftFill
    this.drawStrips(ctx, prepared.left, ({ area }) => ctx.fill(area), ABOVE_TARGET_AREA)
    ctx.fillStyle = this.size.rightFill
    this.drawStrips(ctx, prepared.right, ({ area }) => ctx.fill(area), ABOVE_TARGET_AREA)
    ctx.fillStyle = this.size.under
    ctx.fill(prepared.targetArea)
    ctx.strokeStyle = TARGET_LINE
    ctx.lineWidth = 1
    ctx.stroke(prepared.targetLine)

    ctx.lineWidth = SPARKLE_LINE_WIDTH
    ctx.lineJoin = 'round'
    ctx.lineCap = 'round'
    ctx.strokeStyle = this.size.leftStroke
    this.drawStrips(ctx, prepared.left, ({ line }) => ctx.stroke(line))
    ctx.strokeStyle = this.size.rightStroke
    this.drawStrips(ctx, prepared.right, ({ line }) => ctx.stroke(line))
  }

  // (A method, so that a reference renderer can draw each curve whole.)
  drawStrips(ctx, strips, draw, bottomOf = TO_BOTTOM) {
    inStrips(ctx, strips, draw, bottomOf)
  }

  // The star field, turned by `angle`; only the stars inside the view and
  // above the target curve (when there is one) are drawn.
  drawStars(ctx, angle, tops) {
    const { w, h, stars } = this.size
    const cos = Math.cos(angle)
    const sin = Math.sin(angle)
    const cx = w / 2
    const cy = STAR_PIVOT_HEIGHTS * h
    ctx.beginPath()
    for (let k = 0; k < stars.length; k += 2) {
      const dx = stars[k]
      const dy = stars[k + 1]
      const x = cx + dx * cos - dy * sin
      const y = cy + dx * sin + dy * cos
      if (!(x > -1 && x < w + 1 && y > -1 && y < h + 1)) continue
      if (tops && y >= tops[clamp(Math.floor(x), 0, tops.length - 1)]) continue
      ctx.rect(x - 0.5, y - 0.5, 1, 1)
    }
    ctx.fillStyle = STAR_COLOUR
    ctx.fill()
  }
}

// The stars of a square field of side S that covers the view at every turn,
// as offsets of each star's centre from the field's centre (x, y pairs).
function starPositions(w, h) {
  const pivot = STAR_PIVOT_HEIGHTS * h
  const side = 2 * Math.max(Math.hypot(w / 2, pivot), Math.hypot(w / 2, h - pivot))
  const count = Math.min(MAX_STARS, Math.ceil((STAR_DENSITY * side * side) / (w * h)))
  const stars = new Float32Array(count * 2)
  for (let k = 0; k < count; k++) {
    stars[2 * k] = Math.floor(starHash(2 * k) * side) + 0.5 - side / 2
    stars[2 * k + 1] = Math.floor(starHash(2 * k + 1) * side) + 0.5 - side / 2
  }
  return stars
}

// Cells are written four bytes at a time where the platform's byte order
// allows it, as signed words: a word with its top bit set stays an integer.
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1

// The numbers of one piece of a glow's height profile, and of its four
// pieces (see glowPieces).
const PIECE_LENGTH = 4
const PROFILE_LENGTH = 4 * PIECE_LENGTH

// The glow's height profile of a column of intensity a peaking at p, as
// four straight pieces over the height ratio y (0 at the bottom): to 0.16a
// at p - 0.24, to 0.45a at p - 0.1, to a at p, down to 0.3a at the top (the
// knees clamped to [0, 1]). Writes the pieces into `pieces` from `at`, four
// numbers each (PIECE_LENGTH): up to (and with) which height it runs, its
// value at its foot, its slope and its foot. The last runs to any height.
function glowPieces(pieces, at, a, p) {
  const p1 = clamp(p - 0.24, 0, 1)
  const p2 = clamp(p - 0.1, 0, 1)
  pieces[at] = p1
  pieces[at + 1] = p1 > 0 ? 0 : 0.16 * a
  pieces[at + 2] = p1 > 0 ? (0.16 * a) / p1 : 0
  pieces[at + 3] = 0
  pieces[at + 4] = p2
  pieces[at + 5] = 0.16 * a
  pieces[at + 6] = (0.29 * a) / (p2 - p1)
  pieces[at + 7] = p1
  pieces[at + 8] = p
  pieces[at + 9] = 0.45 * a
  pieces[at + 10] = (0.55 * a) / (p - p2)
  pieces[at + 11] = p2
  pieces[at + 12] = Infinity
  pieces[at + 13] = a
  pieces[at + 14] = (-0.7 * a) / (1 - p)
  pieces[at + 15] = p
}

// Working memory of the glow image: per row its height ratio; the profile
// pieces of the (at most two) glows of one column.
class GlowScratch {
  constructor(rows) {
    this.heights = new Float32Array(rows)
    for (let row = 0; row < rows; row++) this.heights[row] = 1 - (row + 0.5) / rows
    this.pieces = new Float64Array(2 * PROFILE_LENGTH)
    this.wordList = null
  }

  words(count) {
    if (!this.wordList || this.wordList.length < count) this.wordList = new Int32Array(count)
    return this.wordList
  }
}

// The first piece from index k on that runs up to height y.
function pieceAt(pieces, k, y) {
  while (!(y <= pieces[k])) k += PIECE_LENGTH
  return k
}

// The value of the piece at index k at height y, clamped to [0, 1].
function pieceValue(pieces, k, y) {
  const v = pieces[k + 1] + pieces[k + 2] * (y - pieces[k + 3])
  return v < 0 ? 0 : v > 1 ? 1 : v
}

// A channel's byte of a premultiplied sum (NaN gives 0).
const channel = (v) => (v > 255 ? 255 : v) | 0

// Fills the cell image with the glows added up, as drawing each with
// "lighter" would: each column rises from the bottom to a wobbling peak.
// Rows go from the bottom up, so each glow's piece only ever moves on to the
// next.
function fillGlowImage(image, glows, phase, scratch) {
  const { width: columns, height: rows, data } = image
  // Cells as words in the platform's byte order, turned into bytes at the
  // end where that is not little-endian.
  const words = LITTLE_ENDIAN ? new Int32Array(data.buffer, data.byteOffset, columns * rows) : scratch.words(columns * rows)
  const { heights, pieces } = scratch
  // The wobbles' time terms are the same for every column.
  const [[a0, t0, s0], [a1, t1, s1], [a2, t2, s2]] = WOBBLES
  const phase0 = t0 * phase
  const phase1 = t1 * phase
  const phase2 = t2 * phase
  for (let col = 0; col < columns; col++) {
    const r = (col + 0.5) / columns
    let shown = 0
    let first = null
    let second = null
    for (let g = 0; g < glows.length && shown < 2; g++) {
      const glow = glows[g]
      const weight = glow.sum[col]
      if (!(weight >= GLOW_THRESHOLD)) continue
      let p = DEFAULT_PEAK + (glow.peakSum[col] / weight - DEFAULT_PEAK) * PEAK_WEIGHT
      p += a0 * Math.sin(phase0 + s0 * r)
      p += a1 * Math.sin(phase1 + s1 * r)
      p += a2 * Math.sin(phase2 + s2 * r)
      glowPieces(pieces, shown * PROFILE_LENGTH, Math.min(weight, glow.cap), clamp(p, 0.2, 0.85))
      if (shown === 0) first = glow
      else second = glow
      shown++
    }
    if (shown === 0) {
      for (let row = 0, cell = col; row < rows; row++, cell += columns) words[cell] = 0
      continue
    }
    const r0 = first.colours[col * 3]
    const g0 = first.colours[col * 3 + 1]
    const b0 = first.colours[col * 3 + 2]
    let k0 = 0
    if (shown === 1) {
      // One glow: its colour wherever it shows, its value as the alpha.
      const rgb = (b0 << 16) | (g0 << 8) | r0
      for (let row = rows - 1, cell = row * columns + col; row >= 0; row--, cell -= columns) {
        const y = heights[row]
        k0 = pieceAt(pieces, k0, y)
        const v = pieceValue(pieces, k0, y)
        words[cell] = v > 0 ? (((v * 255 + 0.5) | 0) << 24) | rgb : 0
      }
      continue
    }
    const r1 = second.colours[col * 3]
    const g1 = second.colours[col * 3 + 1]
    const b1 = second.colours[col * 3 + 2]
    let k1 = PROFILE_LENGTH
    for (let row = rows - 1, cell = row * columns + col; row >= 0; row--, cell -= columns) {
      const y = heights[row]
      k0 = pieceAt(pieces, k0, y)
      k1 = pieceAt(pieces, k1, y)
      const v0 = pieceValue(pieces, k0, y)
      const v1 = pieceValue(pieces, k1, y)
      // Premultiplied sums of the two glows in this cell.
      const alpha = v0 + v1
      const a = alpha > 1 ? 1 : alpha
      const scale = a > 0 ? 1 / a : 0
      const r8 = channel((r0 * v0 + r1 * v1) * scale + 0.5)
      const g8 = channel((g0 * v0 + g1 * v1) * scale + 0.5)
      const b8 = channel((b0 * v0 + b1 * v1) * scale + 0.5)
      const a8 = (a * 255 + 0.5) | 0
      words[cell] = (a8 << 24) | (b8 << 16) | (g8 << 8) | r8
    }
  }
  if (!LITTLE_ENDIAN) {
    for (let cell = 0; cell < columns * rows; cell++) {
      const word = words[cell]
      data.set([word & 255, (word >>> 8) & 255, (word >>> 16) & 255, word >>> 24], cell * 4)
    }
  }
}
