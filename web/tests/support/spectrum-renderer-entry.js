// The spectrum renderer as one script for tests in a browser, with
// reference renderers: one that draws every part straight onto the view at
// each draw instead of composing cached layers, and one that draws each
// sparkle curve as one path across the view instead of in strips.
import { SpectrumRenderer } from '../../src/spectrum/renderer.js'

export { SpectrumRenderer }
export { frameFromJson } from '../../src/spectrum/mapping.js'

export class FullRedrawRenderer extends SpectrumRenderer {
  compose(ctx, { ratio, prepared, glow, phase, low, high }) {
    ctx.drawImage(this.size.background, 0, 0)
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0)
    if (glow) this.drawGlow(ctx, prepared, phase)
    if (prepared) this.drawFrame(ctx, prepared)
    this.drawCuts(ctx, low, high)
  }
}

export class WholeCurveRenderer extends FullRedrawRenderer {
  constructor() {
    super()
    this.stripSegments = Infinity
  }

  drawStrips(ctx, strips, draw) {
    for (const strip of strips) draw(strip)
  }
}

// A 2D context of a view's size in device pixels, read back often.
export function deviceCanvas(width, height, ratio) {
  const canvas = document.createElement('canvas')
  canvas.width = Math.round(width * ratio)
  canvas.height = Math.round(height * ratio)
  return canvas.getContext('2d', { willReadFrequently: true })
}

// The largest difference of any channel of any pixel between two contexts
// of one size.
export function largestDifference(first, second) {
  const { width, height } = first.canvas
  const a = first.getImageData(0, 0, width, height).data
  const b = second.getImageData(0, 0, width, height).data
  let most = 0
  for (let i = 0; i < a.length; i++) most = Math.max(most, Math.abs(a[i] - b[i]))
  return most
}
