// Measures how long one spectrum frame takes to draw, in the page's own
// renderer, at the view's size. Runs on load and logs one line
// "BENCH <json>" with the medians and 95th percentiles in milliseconds.
import { frameFromJson } from '../../src/spectrum/mapping.js'
import { SpectrumRenderer } from '../../src/spectrum/renderer.js'
import { bandCentres, sparseFrame, syntheticFrame } from '../../tests/support/spectrum.js'

const ROUNDS = 40
const BATCH = 10
// The spectrum view at the default display scale: 89 x 15 rem of 11 px.
const WIDTH = 979
const HEIGHT = 165

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1]

// Times every case in turn, a batch of draws at a time, so that a busy
// machine slows all cases alike; answers each case's median batch mean.
// Timers in web views are coarse (0.1 to 1 ms): only batches resolve them.
function measure(cases) {
  const times = Object.fromEntries(Object.keys(cases).map((name) => [name, []]))
  let i = 0
  for (let round = -2; round < ROUNDS; round++) {
    for (const [name, draw] of Object.entries(cases)) {
      const start = performance.now()
      for (let k = 0; k < BATCH; k++) draw(i++)
      if (round >= 0) times[name].push((performance.now() - start) / BATCH)
    }
  }
  return Object.fromEntries(Object.entries(times).map(([name, list]) => [name, median(list)]))
}

function benchmark(ratio) {
  const canvas = document.createElement('canvas')
  canvas.width = Math.round(WIDTH * ratio)
  canvas.height = Math.round(HEIGHT * ratio)
  document.body.append(canvas)
  const ctx = canvas.getContext('2d')
  const view = (i, frame) => ({
    width: WIDTH, height: HEIGHT, ratio, now: i / 60, phase: i * 0.05, frame, lowCut: 0.1, highCut: 0.9,
  })
  // Reading one pixel back waits until the canvas has really drawn.
  const flush = () => ctx.getImageData(0, 0, 1, 1)
  const cases = {
    // The same view without a frame: background, cut shading and stars.
    'no frame': (() => {
      const renderer = new SpectrumRenderer()
      return (i) => {
        renderer.render(ctx, view(i, null))
        flush()
      }
    })(),
  }
  for (const sampleRate of [48000, 96000]) {
    const hz = bandCentres(sampleRate)
    // Eight different replies, as JSON texts, as the scheme sends them.
    const replies = Array.from({ length: 8 }, (_, k) => JSON.stringify(syntheticFrame(hz, k)))
    const held = frameFromJson(JSON.parse(replies[0]))
    const fresh = new SpectrumRenderer()
    const still = new SpectrumRenderer()
    // A new frame every animation frame (while audio plays): parsed, prepared and drawn.
    cases[`${hz.length} bands, new frame`] = (i) => {
      fresh.render(ctx, view(i, frameFromJson(JSON.parse(replies[i % replies.length]))))
      flush()
    }
    // A new frame as the bursts with Shimmer up give them: sparkle curves
    // that jump between the floor and their level from band to band, whose
    // strokes cost most.
    const sparse = Array.from({ length: 8 }, (_, k) => JSON.stringify(sparseFrame(hz, { variant: k })))
    const sparseRenderer = new SpectrumRenderer()
    cases[`${hz.length} bands, new sparse frame`] = (i) => {
      sparseRenderer.render(ctx, view(i, frameFromJson(JSON.parse(sparse[i % sparse.length]))))
      flush()
    }
    // The same frame again (no new one arrived): only the animation moves.
    cases[`${hz.length} bands, held frame`] = (i) => {
      still.render(ctx, view(i, held))
      flush()
    }
  }
  const results = measure(cases)
  canvas.remove()
  return { ratio, results }
}

window.addEventListener('load', () => setTimeout(() => {
  const results = [1, 2].map(benchmark)
  console.log(`BENCH ${JSON.stringify({ userAgent: navigator.userAgent, results })}`)
}))
