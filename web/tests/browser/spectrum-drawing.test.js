// @vitest-environment node
// How much the spectrum view draws: a frame that did not change is composed
// from its cached layers, not drawn again; a view where nothing changes
// sleeps until the stars have moved a pixel; and the layered picture is the
// picture a full redraw of the same instant makes.
import { join } from 'node:path'
import { build } from 'vite'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { WEB_DIR } from '../helpers.js'
import { bandCentres, syntheticFrame } from '../support/spectrum.js'
import { fullState, launchBrowser, pageWithBridge, serveSpectrum, viewportFor } from './bridge.js'

let browser
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

// The renderer and what it needs, as one script that sets `SpectrumTest`.
async function rendererScript() {
  const output = await build({
    root: WEB_DIR,
    configFile: false,
    logLevel: 'warn',
    build: {
      write: false,
      minify: false,
      lib: { entry: join(WEB_DIR, 'tests', 'support', 'spectrum-renderer-entry.js'), formats: ['iife'], name: 'SpectrumTest', fileName: 'renderer' },
    },
  })
  return [output].flat()[0].output[0].code
}

describe('the layered picture', { timeout: 60_000 }, () => {
  test('equals a full redraw of the same instant, for new and held frames, within 3/255', async () => {
    const page = await browser.context.newPage()
    await page.setContent(`<script>${await rendererScript()}</script>`)
    const hz = bandCentres(48000)
    const frames = [syntheticFrame(hz, 0), syntheticFrame(hz, 1), {
      hz, targetDb: hz.map(() => -60), sparkleLeftDb: hz.map(() => -60), sparkleRightDb: hz.map(() => -60), sparkleShimmerDb: hz.map(() => -60),
    }]
    const differences = await page.evaluate(([replies]) => {
      const { SpectrumRenderer, FullRedrawRenderer, frameFromJson } = window.SpectrumTest
      const frames = replies.map(frameFromJson)
      const canvas = (w, h, ratio) => {
        const c = document.createElement('canvas')
        c.width = Math.round(w * ratio)
        c.height = Math.round(h * ratio)
        return c.getContext('2d', { willReadFrequently: true })
      }
      const out = []
      for (const ratio of [1, 2]) {
        const w = 979
        const h = 165
        const layered = new SpectrumRenderer()
        const shown = canvas(w, h, ratio)
        // Each step as the view would draw it: live frames, held ones at a
        // later phase, moved cuts, a silent frame (no glow), no frame.
        const steps = [
          ['live frame', frames[0], 10, 1.0, 0.1, 0.9],
          ['held frame', frames[0], 10.4, 2.5, 0.1, 0.9],
          ['held frame, cuts moved', frames[0], 10.6, 2.6, 0.3, 0.7],
          ['next live frame', frames[1], 10.7, 2.7, 0.3, 0.7],
          ['silent frame', frames[2], 11, 3, 0.3, 0.7],
          ['silent frame held', frames[2], 15, 4, 0, 1],
          ['no frame', null, 16, 5, 0.2, 0.8],
        ]
        for (const [name, frame, now, phase, lowCut, highCut] of steps) {
          const view = { width: w, height: h, ratio, now, phase, frame, lowCut, highCut }
          layered.render(shown, view)
          const reference = canvas(w, h, ratio)
          new FullRedrawRenderer().render(reference, view)
          const a = shown.getImageData(0, 0, shown.canvas.width, shown.canvas.height).data
          const b = reference.getImageData(0, 0, shown.canvas.width, shown.canvas.height).data
          let most = 0
          for (let i = 0; i < a.length; i++) most = Math.max(most, Math.abs(a[i] - b[i]))
          out.push([`${name} at pixel ratio ${ratio}`, most])
        }
      }
      return out
    }, [frames])
    for (const [name, most] of differences) expect({ name, most }).toEqual({ name, most: expect.toBeOneOf([0, 1, 2, 3]) })
    await page.close()
  })
})

// The page on a clock that moves only when told; every draw of the view's
// canvas and every stroke anywhere is counted.
async function openCountedView({ answer }) {
  const page = await browser.context.newPage()
  await page.setViewportSize(viewportFor(11))
  const errors = []
  page.on('pageerror', (error) => errors.push(error))
  const spectrum = await serveSpectrum(page, answer)
  const counting = () => {
    window.__drawing = { viewDraws: [], strokes: 0 }
    const proto = CanvasRenderingContext2D.prototype
    const { drawImage, stroke } = proto
    proto.drawImage = function (...args) {
      // The view's canvas: each draw starts with one picture of the layers.
      if (this.canvas.closest?.('[role="img"]')) {
        const at = performance.now()
        if (window.__drawing.viewDraws.at(-1) !== at) window.__drawing.viewDraws.push(at)
      }
      return drawImage.apply(this, args)
    }
    proto.stroke = function (...args) {
      window.__drawing.strokes++
      return stroke.apply(this, args)
    }
  }
  await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') })
  await page.clock.pauseAt(new Date('2026-01-01T00:00:01Z'))
  // Before every other script of the page.
  await page.setContent(pageWithBridge(fullState()).replace('<head>', () => `<head><script>(${counting})()</script>`))
  await page.evaluate(() => document.fonts.ready)
  // Fake time runs in small steps, real time beside it for the replies.
  const run = async (ms) => {
    for (let t = 0; t < ms; t += 20) {
      await page.clock.runFor(20)
      await page.waitForTimeout(2)
    }
  }
  const drawing = () => page.evaluate(() => ({ ...window.__drawing, viewDraws: [...window.__drawing.viewDraws] }))
  return { page, errors, spectrum, run, drawing }
}

describe('the view draws only what changed', { timeout: 60_000 }, () => {
  test('a held frame is composed from its layers: its curves are not drawn again', async () => {
    // One frame with glow, then nothing new: the glow goes on moving.
    const frame = syntheticFrame(bandCentres(48000))
    const view = await openCountedView({ answer: (n) => ({ body: n === 0 ? frame : null }) })
    await expect.poll(async () => { await view.run(100); return (await view.drawing()).strokes }).toBeGreaterThan(0)
    await view.run(200)
    const before = await view.drawing()
    await view.run(1000)
    const after = await view.drawing()
    // The wobble moves the glow at every picture, 30 a second...
    expect(after.viewDraws.length - before.viewDraws.length).toBeGreaterThan(25)
    expect(after.viewDraws.length - before.viewDraws.length).toBeLessThanOrEqual(31)
    // ...over the frame's layer as it was drawn once.
    expect(after.strokes).toBe(before.strokes)
    expect(view.errors).toEqual([])
    await view.page.close()
  })

  test('with nothing changing it draws again only once the stars have moved a pixel', async () => {
    const view = await openCountedView({ answer: () => ({ body: null }) })
    await view.run(2000)
    const start = (await view.drawing()).viewDraws.length
    await view.run(6000)
    const draws = (await view.drawing()).viewDraws.slice(start - 1)
    // The far corners of the 979 x 165 view lie hypot(489.5, 7 * 165) px from
    // the field's pivot; one turn takes 5000 s.
    const pixelTime = 1000 / (Math.hypot(979 / 2, 7 * 165) * ((2 * Math.PI) / 5000))
    const gaps = draws.slice(1).map((at, i) => at - draws[i])
    expect(gaps.length).toBeGreaterThan(3)
    for (const gap of gaps) expect(gap).toBeGreaterThanOrEqual(pixelTime - 20)
    for (const gap of gaps) expect(gap).toBeLessThan(pixelTime + 60)
    expect(view.errors).toEqual([])
    await view.page.close()
  })

  test('while no new frame comes it asks for one only every 400 ms', async () => {
    const view = await openCountedView({ answer: () => ({ body: null }) })
    await view.run(1000)
    const before = view.spectrum.requests
    await view.run(2000)
    const asked = view.spectrum.requests - before
    expect(view.spectrum.maxInFlight).toBe(1)
    expect(asked).toBeLessThanOrEqual(6)
    expect(asked).toBeGreaterThan(0)
    await view.page.close()
  })
})
