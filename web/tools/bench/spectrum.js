// Measures how long one spectrum frame takes to draw, in the page's own
// renderer, at the view's size. Runs on load and logs one line
// "BENCH <json>" with the medians and 95th percentiles in milliseconds.
import { frameFromJson } from '../../src/spectrum/mapping.js'
import { SpectrumRenderer } from '../../src/spectrum/renderer.js'
import { bandCentres, syntheticFrame } from '../../tests/support/spectrum.js'

const WARMUP = 30
const RUNS = 200
// The spectrum view at the default display scale: 89 x 15 rem of 11 px.
const WIDTH = 979
const HEIGHT = 165

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]

function measure(draw) {
  for (let i = 0; i < WARMUP; i++) draw(i)
  const times = []
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now()
    draw(WARMUP + i)
    times.push(performance.now() - start)
  }
  times.sort((a, b) => a - b)
  return { median: quantile(times, 0.5), p95: quantile(times, 0.95) }
}

function benchmark(ratio) {
  const canvas = document.createElement('canvas')
  canvas.width = Math.round(WIDTH * ratio)
  canvas.height = Math.round(HEIGHT * ratio)
  document.body.append(canvas)
  const ctx = canvas.getContext('2d')
  const renderer = new SpectrumRenderer()
  const view = (i, frame) => ({
    width: WIDTH, height: HEIGHT, ratio, now: i / 60, phase: i * 0.05, frame, lowCut: 0.1, highCut: 0.9,
  })
  // Reading one pixel back waits until the canvas has really drawn.
  const flush = () => ctx.getImageData(0, 0, 1, 1)

  const results = { ratio, reference: measure((i) => {
    // The same view without a frame: background, cut shading and stars.
    renderer.render(ctx, view(i, null))
    flush()
  }) }
  for (const sampleRate of [48000, 96000]) {
    const hz = bandCentres(sampleRate)
    // Eight different replies, as JSON texts, as the scheme sends them.
    const replies = Array.from({ length: 8 }, (_, k) => JSON.stringify(syntheticFrame(hz, k)))
    const held = frameFromJson(JSON.parse(replies[0]))
    results[`${hz.length} bands`] = {
      // A new frame every animation frame: parsed, prepared and drawn.
      newFrame: measure((i) => {
        renderer.render(ctx, view(i, frameFromJson(JSON.parse(replies[i % replies.length]))))
        flush()
      }),
      // The same frame again (no new one arrived): only the animation moves.
      heldFrame: measure((i) => {
        renderer.render(ctx, view(i, held))
        flush()
      }),
    }
  }
  canvas.remove()
  return results
}

window.addEventListener('load', () => {
  const results = [1, 2].map(benchmark)
  console.log(`BENCH ${JSON.stringify({ userAgent: navigator.userAgent, results })}`)
})
