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
