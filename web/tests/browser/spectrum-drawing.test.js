// @vitest-environment node
// How much the spectrum view draws: a frame that did not change is composed
// from its cached layers, not drawn again, and its glow image is made again
// only once the phase has moved it; a view where nothing changes sleeps
// until the stars have moved a pixel; the layered picture is the picture a
// full redraw of the same instant makes; sparkle curves drawn in strips
// look as drawn whole; and the cached colours are the view's gradients.
import { join } from 'node:path'
import { build } from 'vite'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { WEB_DIR } from '../helpers.js'
import { bandCentres, sparseFrame, syntheticFrame } from '../support/spectrum.js'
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
    }, sparseFrame(hz), sparseFrame(hz, { shimmer: false })]
    const differences = await page.evaluate(([replies]) => {
      const { SpectrumRenderer, FullRedrawRenderer, frameFromJson, deviceCanvas: canvas, largestDifference } = window.SpectrumTest
      const frames = replies.map(frameFromJson)
      const out = []
      for (const ratio of [1, 2]) {
        const w = 979
        const h = 165
        const layered = new SpectrumRenderer()
        const shown = canvas(w, h, ratio)
        // Each step as the view would draw it: live frames, held ones at a
        // later phase, moved cuts, sparse sparkles with the shimmer up and
        // at 0, a silent frame (no glow), no frame.
        const steps = [
          ['live frame', frames[0], 10, 1.0, 0.1, 0.9],
          ['held frame', frames[0], 10.4, 2.5, 0.1, 0.9],
          ['held frame, cuts moved', frames[0], 10.6, 2.6, 0.3, 0.7],
          ['next live frame', frames[1], 10.7, 2.7, 0.3, 0.7],
          ['sparse frame, shimmer up', frames[3], 10.8, 2.8, 0, 1],
          ['sparse frame, shimmer up, held', frames[3], 10.9, 3.3, 0, 1],
          ['sparse frame, shimmer at 0', frames[4], 11, 3.4, 0.1, 0.9],
          ['sparse frame, shimmer at 0, held', frames[4], 11.1, 3.9, 0.1, 0.9],
          ['silent frame', frames[2], 11.2, 4, 0.3, 0.7],
          ['silent frame held', frames[2], 15, 5, 0, 1],
          ['no frame', null, 16, 6, 0.2, 0.8],
        ]
        for (const [name, frame, now, phase, lowCut, highCut] of steps) {
          const view = { width: w, height: h, ratio, now, phase, frame, lowCut, highCut }
          layered.render(shown, view)
          const reference = canvas(w, h, ratio)
          new FullRedrawRenderer().render(reference, view)
          out.push([`${name} at pixel ratio ${ratio}`, largestDifference(shown, reference)])
        }
      }
      return out
    }, [frames])
    for (const [name, most] of differences) expect({ name, most }).toEqual({ name, most: expect.toBeOneOf([0, 1, 2, 3]) })
    await page.close()
  })
})

describe('the sparkle curves in strips', { timeout: 60_000 }, () => {
  // Each strip cuts the segments that cross its sides, which a rasterizer
  // then smooths a little differently: a few pixels along the sides may
  // differ by that, but no part of a curve or area may be missing or
  // doubled. Off by more than 16 is a visible difference, by more than 3 a
  // faint one.
  test('look as the curves drawn whole, at every pixel ratio', async () => {
    const page = await browser.context.newPage()
    await page.setContent(`<script>${await rendererScript()}</script>`)
    const hz = bandCentres(48000)
    // The last with loud sparkles over a target high in the view, where
    // the sparkle areas show strongly.
    const frames = [syntheticFrame(hz), sparseFrame(hz), sparseFrame(hz, { variant: 1 }), sparseFrame(bandCentres(96000)),
      sparseFrame(hz, { level: 22, target: -14 })]
    const results = await page.evaluate(([replies]) => {
      const { SpectrumRenderer, WholeCurveRenderer, frameFromJson, deviceCanvas } = window.SpectrumTest
      const out = []
      for (const ratio of [1, 1.5, 2]) {
        for (const [k, reply] of replies.entries()) {
          const view = { width: 979, height: 165, ratio, now: 10, phase: 1, frame: frameFromJson(reply), lowCut: 0, highCut: 1 }
          const pixels = (renderer) => {
            const ctx = deviceCanvas(979, 165, ratio)
            renderer.render(ctx, view)
            return ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data
          }
          const strips = new SpectrumRenderer()
          const a = pixels(strips)
          const b = pixels(new WholeCurveRenderer())
          let most = 0
          let off = 0
          let faint = 0
          for (let i = 0; i < a.length; i += 4) {
            let d = 0
            for (let c = 0; c < 3; c++) d = Math.max(d, Math.abs(a[i + c] - b[i + c]))
            most = Math.max(most, d)
            off += d > 16
            faint += d > 3
          }
          const count = a.length / 4
          out.push({ frame: k, ratio, strips: strips.prepared.left.length, most, offShare: off / count, faintShare: faint / count })
        }
      }
      return out
    }, [frames])
    for (const { frame, ratio, strips, most, offShare, faintShare } of results) {
      const name = `frame ${frame} at pixel ratio ${ratio}`
      expect(strips, name).toBeGreaterThan(1)
      expect(most, name).toBeLessThan(48)
      // (The strips give at most 0.002 % and 0.17 % of their pixels.)
      expect(offShare, name).toBeLessThan(0.0001)
      expect(faintShare, name).toBeLessThan(0.002)
    }
    await page.close()
  })
})

describe('the area and line colours', { timeout: 60_000 }, () => {
  // They are drawn from pictures of the view made once per size: each must
  // put on every device pixel the colour its gradient gives there.
  test('are the gradients across the view, at every pixel ratio', async () => {
    const page = await browser.context.newPage()
    await page.setContent(`<script>${await rendererScript()}</script>`)
    const results = await page.evaluate(() => {
      const { SpectrumRenderer, deviceCanvas, largestDifference } = window.SpectrumTest
      const w = 979
      const h = 165
      const rgba = ([r, g, b], a) => `rgba(${r},${g},${b},${a})`
      const line = ([first, second, third]) => [[0, rgba(first, 0.92 * 0.7)], [0.4, rgba(second, 0.92)], [1, rgba(third, 0.92 * 0.8)]]
      const area = (rgb, top) => [[0, rgba(rgb, top)], [0.6, rgba(rgb, top * 0.35)], [1, rgba(rgb, 0)]]
      const cases = [
        ['left line', 'leftStroke', w, 0, line([[52, 255, 103], [34, 226, 184], [126, 183, 188]])],
        ['right line', 'rightStroke', w, 0, line([[168, 85, 247], [236, 72, 153], [148, 159, 173]])],
        ['left area', 'leftFill', 0, h, area([54, 255, 174], 0.2)],
        ['right area', 'rightFill', 0, h, area([236, 72, 153], 0.18)],
      ]
      const out = []
      for (const ratio of [1, 1.5, 2]) {
        // On black, the colours read back are the premultiplied ones drawn.
        const canvas = () => {
          const ctx = deviceCanvas(w, h, ratio)
          ctx.fillStyle = '#000'
          ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height)
          ctx.setTransform(ratio, 0, 0, ratio, 0, 0)
          return ctx
        }
        const renderer = new SpectrumRenderer()
        renderer.render(canvas(), { width: w, height: h, ratio, now: 0, phase: 0, frame: null, lowCut: 0, highCut: 1 })
        for (const [name, key, x1, y1, stops] of cases) {
          const drawn = canvas()
          drawn.fillStyle = renderer.size[key]
          drawn.fillRect(0, 0, w, h)
          const expected = canvas()
          const gradient = expected.createLinearGradient(0, 0, x1, y1)
          for (const [at, colour] of stops) gradient.addColorStop(at, colour)
          expected.fillStyle = gradient
          expected.fillRect(0, 0, w, h)
          out.push({ name: `${name} at pixel ratio ${ratio}`, most: largestDifference(drawn, expected) })
        }
      }
      return out
    })
    for (const { name, most } of results) expect({ name, most }).toEqual({ name, most: expect.toBeOneOf([0, 1, 2]) })
    await page.close()
  })
})

describe('the glow image', { timeout: 60_000 }, () => {
  test('is made again only for a new frame or a visible step of the phase, not for every picture', async () => {
    const page = await browser.context.newPage()
    await page.setContent(`<script>${await rendererScript()}</script>`)
    const hz = bandCentres(48000)
    const made = await page.evaluate(([replies]) => {
      const { SpectrumRenderer, frameFromJson } = window.SpectrumTest
      // Only the glow image is written with putImageData.
      let count = 0
      const { putImageData } = CanvasRenderingContext2D.prototype
      CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        count++
        return putImageData.apply(this, args)
      }
      const [first, second] = replies.map(frameFromJson)
      const canvas = document.createElement('canvas')
      canvas.width = 979
      canvas.height = 165
      const ctx = canvas.getContext('2d')
      const renderer = new SpectrumRenderer()
      const view = (frame, now, phase, lowCut = 0) => ({ width: 979, height: 165, ratio: 1, now, phase, frame, lowCut, highCut: 1 })
      renderer.render(ctx, view(first, 10, 1))
      const { phaseStep } = renderer.size
      const out = []
      // [what changed, the view drawn]: every one is a picture of its own.
      const steps = [
        ['the stars', view(first, 11, 1 + 0.3 * phaseStep)],
        ['the cuts', view(first, 11, 1 + 0.6 * phaseStep, 0.2)],
        ['the cuts again', view(first, 11, 1 + 0.9 * phaseStep, 0.3)],
        ['a step of the phase', view(first, 11, 1 + 1.1 * phaseStep, 0.3)],
        ['the stars after it', view(first, 12, 1 + 1.5 * phaseStep, 0.3)],
        ['a new frame', view(second, 12, 1 + 1.5 * phaseStep, 0.3)],
        ['the phase going back a step', view(second, 12, 0.5 * phaseStep, 0.3)],
      ]
      for (const [what, shown] of steps) {
        const before = count
        renderer.render(ctx, shown)
        out.push([what, count - before])
      }
      return out
    }, [[syntheticFrame(hz, 0), syntheticFrame(hz, 1)]])
    expect(made).toEqual([
      ['the stars', 0],
      ['the cuts', 0],
      ['the cuts again', 0],
      ['a step of the phase', 1],
      ['the stars after it', 0],
      ['a new frame', 1],
      ['the phase going back a step', 1],
    ])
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
