// Draws the spectrum view: background, sparkle and shimmer glow, the target
// and sparkle curves, the cut shading and the star field. Everything that
// depends only on the view's size (background, star positions, gradients) or
// only on the frame (band geometry, curves, glow columns) is computed once
// and kept until that changes; a new animation frame only moves the glow's
// wobble and the stars.

import { cutRatios, levelRatio, paletteColor, starHash, xRatioOfFrequency } from './mapping.js'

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
const TARGET_AREA = 'rgb(10,10,10)'
const TARGET_LINE = 'rgba(200,200,200,0.1)'

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi)

function gradient(ctx, x0, y0, x1, y1, stops) {
  const g = ctx.createLinearGradient(x0, y0, x1, y1)
  for (const [at, colour] of stops) g.addColorStop(at, colour)
  return g
}

const rgba = ([r, g, b], a) => `rgba(${r},${g},${b},${a})`

// Appends a curve through the points to a path: quadratic segments through
// each inner point to the midpoint with the next, a straight line to the
// last; optionally closed down to the bottom edge.
function traceCurve(path, px, py, n, bottom) {
  path.moveTo(px[0], py[0])
  for (let i = 1; i < n - 1; i++) {
    path.quadraticCurveTo(px[i], py[i], (px[i] + px[i + 1]) / 2, (py[i] + py[i + 1]) / 2)
  }
  path.lineTo(px[n - 1], py[n - 1])
  if (bottom !== undefined) {
    path.lineTo(px[n - 1], bottom)
    path.lineTo(px[0], bottom)
    path.closePath()
  }
}

// The points of one level list: the bands that have both an x and a level.
function curvePoints(xs, levels, h) {
  const n = xs.length
  const px = new Float32Array(n)
  const py = new Float32Array(n)
  let count = 0
  for (let i = 0; i < n; i++) {
    const ratio = levelRatio(levels[i])
    if (Number.isNaN(xs[i]) || Number.isNaN(ratio)) continue
    px[count] = xs[i]
    py[count] = h * (1 - ratio)
    count++
  }
  return { px, py, count }
}

function curvePath(points, bottom) {
  const path = new Path2D()
  if (points.count >= 2) traceCurve(path, points.px, points.py, points.count, bottom)
  return path
}

// Extent of each band on the x axis and the height its glow peaks at,
// shaped by the target levels nearby. Both depend on the frame only.
function bandGeometry(xs, targetRatios, w) {
  const n = xs.length
  const centre = new Float32Array(n).fill(NaN)
  const from = new Float32Array(n)
  const to = new Float32Array(n)
  const half = new Float32Array(n)
  const peak = new Float32Array(n)
  // Bands with an x, in band order (ascending frequency, so ascending x).
  const order = []
  for (let j = 0; j < n; j++) if (!Number.isNaN(xs[j])) order.push(j)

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
      if (Number.isNaN(ratio)) continue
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
function glowColumns(levels, geometry, cap, columns, cellWidth) {
  const sum = new Float32Array(columns)
  const peakSum = new Float32Array(columns)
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

export class SpectrumRenderer {
  constructor() {
    this.size = null
    this.prepared = null
    this.glowCanvases = [document.createElement('canvas'), document.createElement('canvas')]
  }

  // Draws one animation frame. view: width and height in CSS px, the device
  // pixel ratio, now (page clock, seconds), the wobble phase, the held frame
  // (or null) and the Low Cut and High Cut parameter values.
  render(ctx, { width: w, height: h, ratio, now, phase, frame, lowCut, highCut }) {
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.globalCompositeOperation = 'source-over'
    ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height)
    if (!(w > 0 && h > 0)) return
    this.fitSize(ctx, w, h, ratio)
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0)
    ctx.drawImage(this.size.background, 0, 0, w, h)

    const prepared = frame ? this.prepare(frame) : null
    if (prepared) this.drawSparkle(ctx, prepared, phase)

    const [low, high] = cutRatios(lowCut, highCut)
    ctx.fillStyle = OUTSIDE_CUT
    if (low > 0) ctx.fillRect(0, 0, low * w, h)
    if (high < 1) ctx.fillRect(high * w, 0, w - high * w, h)

    ctx.save()
    if (prepared) ctx.clip(prepared.aboveTarget, 'evenodd')
    this.drawStars(ctx, now)
    ctx.restore()
  }

  // Caches of one view size: the background with its shade, the star
  // positions and the gradients.
  fitSize(ctx, w, h, ratio) {
    const s = this.size
    if (s && s.w === w && s.h === h && s.ratio === ratio) return
    const background = document.createElement('canvas')
    background.width = Math.max(1, Math.round(w * ratio))
    background.height = Math.max(1, Math.round(h * ratio))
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

    const columns = Math.max(1, Math.ceil(w / GLOW_CELL_PX))
    const rows = Math.max(1, Math.ceil(h / GLOW_CELL_PX))
    const glowImages = this.glowCanvases.map((canvas) => {
      canvas.width = columns
      canvas.height = rows
      return canvas.getContext('2d').createImageData(columns, rows)
    })

    const fill = (rgb, top) => gradient(ctx, 0, 0, 0, h, [[0, rgba(rgb, top)], [0.6, rgba(rgb, top * 0.35)], [1, rgba(rgb, 0)]])
    const stroke = (palette) => gradient(ctx, 0, 0, w, 0, [
      [0, rgba(palette[0], 0.92 * 0.7)], [0.4, rgba(palette[1], 0.92)], [1, rgba(palette[2], 0.92 * 0.8)],
    ])
    this.size = {
      w,
      h,
      ratio,
      background,
      stars: starPositions(w, h),
      columns,
      rows,
      glowImages,
      leftFill: fill([54, 255, 174], 0.2),
      rightFill: fill([236, 72, 153], 0.18),
      leftStroke: stroke(LEFT_PALETTE),
      rightStroke: stroke(RIGHT_PALETTE),
    }
    this.prepared = null
  }

  // What one frame gives at this size, computed when the frame arrives.
  prepare(frame) {
    const { w, h, columns } = this.size
    if (this.prepared?.frame === frame) return this.prepared
    const n = frame.length
    const xs = new Float32Array(n)
    const targetRatios = new Float32Array(n)
    const loudest = new Float32Array(n)
    for (let i = 0; i < n; i++) {
      xs[i] = xRatioOfFrequency(frame.hz[i]) * w
      targetRatios[i] = levelRatio(frame.targetDb[i])
      const l = frame.sparkleLeftDb[i]
      const r = frame.sparkleRightDb[i]
      // A band missing on one side glows with the other.
      loudest[i] = Number.isNaN(l) ? r : Number.isNaN(r) ? l : Math.max(l, r)
    }
    const target = curvePoints(xs, frame.targetDb, h)
    const left = curvePoints(xs, frame.sparkleLeftDb, h)
    const right = curvePoints(xs, frame.sparkleRightDb, h)
    const aboveTarget = new Path2D()
    aboveTarget.rect(0, 0, w, h)
    if (target.count >= 2) traceCurve(aboveTarget, target.px, target.py, target.count, h)

    const geometry = bandGeometry(xs, targetRatios, w)
    const cellWidth = w / columns
    this.prepared = {
      frame,
      aboveTarget,
      targetArea: curvePath(target, h),
      targetLine: curvePath(target),
      leftArea: curvePath(left, h),
      rightArea: curvePath(right, h),
      leftLine: curvePath(left),
      rightLine: curvePath(right),
      glows: [
        [glowColumns(loudest, geometry, SPARKLE_GLOW_CAP, columns, cellWidth), LEFT_PALETTE, SPARKLE_GLOW_CAP],
        [glowColumns(frame.sparkleShimmerDb, geometry, SHIMMER_GLOW_CAP, columns, cellWidth), SHIMMER_PALETTE,
          SHIMMER_GLOW_CAP],
      ],
    }
    return this.prepared
  }

  drawSparkle(ctx, prepared, phase) {
    const { w, h } = this.size
    ctx.save()
    ctx.clip(prepared.aboveTarget, 'evenodd')
    ctx.globalCompositeOperation = 'lighter'
    ctx.imageSmoothingEnabled = true
    prepared.glows.forEach(([columns, palette, cap], k) => {
      const image = this.size.glowImages[k]
      fillGlowImage(image, columns, palette, cap, phase)
      const canvas = this.glowCanvases[k]
      canvas.getContext('2d').putImageData(image, 0, 0)
      ctx.drawImage(canvas, 0, 0, w, h)
    })
    ctx.globalCompositeOperation = 'source-over'
    ctx.fillStyle = this.size.leftFill
    ctx.fill(prepared.leftArea)
    ctx.fillStyle = this.size.rightFill
    ctx.fill(prepared.rightArea)
    ctx.restore()

    ctx.globalCompositeOperation = 'screen'
    ctx.fillStyle = TARGET_AREA
    ctx.fill(prepared.targetArea)
    ctx.globalCompositeOperation = 'source-over'
    ctx.strokeStyle = TARGET_LINE
    ctx.lineWidth = 1
    ctx.stroke(prepared.targetLine)

    ctx.lineWidth = SPARKLE_LINE_WIDTH
    ctx.lineJoin = 'round'
    ctx.lineCap = 'round'
    ctx.strokeStyle = this.size.leftStroke
    ctx.stroke(prepared.leftLine)
    ctx.strokeStyle = this.size.rightStroke
    ctx.stroke(prepared.rightLine)
  }

  // The star field turns once in 5000 s around a point seven view heights
  // below the top; only the stars inside the view are drawn.
  drawStars(ctx, now) {
    const { w, h, stars } = this.size
    const angle = (now / STAR_PERIOD_S) * 2 * Math.PI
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
      if (x > -1 && x < w + 1 && y > -1 && y < h + 1) ctx.rect(x - 0.5, y - 0.5, 1, 1)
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

// Fills the glow's cell image: each column rises from the bottom to a
// wobbling peak and fades towards the top.
function fillGlowImage(image, { sum, peakSum }, palette, cap, phase) {
  const { width: columns, height: rows, data } = image
  for (let col = 0; col < columns; col++) {
    const weight = sum[col]
    if (weight < GLOW_THRESHOLD) {
      for (let row = 0, i = col * 4; row < rows; row++, i += columns * 4) data[i + 3] = 0
      continue
    }
    const a = Math.min(weight, cap)
    const r = (col + 0.5) / columns
    let p = DEFAULT_PEAK + (peakSum[col] / weight - DEFAULT_PEAK) * PEAK_WEIGHT
    for (const [amplitude, time, space] of WOBBLES) p += amplitude * Math.sin(time * phase + space * r)
    p = clamp(p, 0.2, 0.85)
    const p1 = clamp(p - 0.24, 0, 1)
    const p2 = clamp(p - 0.1, 0, 1)
    const [red, green, blue] = paletteColor(palette, r)
    for (let row = 0, i = col * 4; row < rows; row++, i += columns * 4) {
      const y = 1 - (row + 0.5) / rows
      let v
      if (y <= p1) v = p1 > 0 ? (0.16 * a * y) / p1 : 0.16 * a
      else if (y <= p2) v = a * (0.16 + (0.29 * (y - p1)) / (p2 - p1))
      else if (y <= p) v = a * (0.45 + (0.55 * (y - p2)) / (p - p2))
      else v = a * (1 - (0.7 * (y - p)) / (1 - p))
      data[i] = red
      data[i + 1] = green
      data[i + 2] = blue
      data[i + 3] = Math.round(clamp(v, 0, 1) * 255)
    }
  }
}
