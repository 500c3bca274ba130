// @vitest-environment node
// The whole view at the smallest, default and largest display scale,
// compared with reviewed reference images, so that a change in the look is
// a visible diff. UPDATE_REFERENCE_IMAGES=1 writes new references.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { bandCentres, syntheticFrame } from '../support/spectrum.js'
import {
  builtPage, fullState, holdFonts, knobsDrawn, launchBrowser, pageWithBridge, serveSpectrum, standingClockScript,
  viewportFor,
} from './bridge.js'

const REFERENCE_DIR = join(import.meta.dirname, 'reference')
const UPDATE = process.env.UPDATE_REFERENCE_IMAGES === '1'
// The pictures are the same from run to run on one machine; the tolerance
// leaves room for a few pixels of anti-aliasing (a renderer update), not
// for a moved glyph: the dirty mark alone is 0.01 % of the view.
const CHANNEL_TOLERANCE = 16
const DIFFERING_PIXELS_ALLOWED = 0.00005

let browser
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

// The page's clock stands at this time: the stars and the glow's wobble are
// drawn for it and no other.
const CLOCK_MS = 1500

// The view with a fixed state and spectrum frame, on a clock that stands
// still, once it has drawn that frame. `fontsLate`: its fonts come only once
// the knobs have been drawn without them.
async function screenshot(displayScale, { fontsLate = false } = {}) {
  const page = await browser.context.newPage()
  await page.setViewportSize(viewportFor(displayScale))
  const errors = []
  page.on('pageerror', (error) => errors.push(error))
  const frame = syntheticFrame(bandCentres(48000))
  const spectrum = await serveSpectrum(page, () => ({ body: frame }))
  const html = builtPage().replace('<head>', () => `<head><script>${standingClockScript(CLOCK_MS)}</script>`)
  const state = fullState({ displayScale, presetName: 'Glass Hall', dirty: true })
  if (fontsLate) {
    const fonts = await holdFonts(page, html)
    await page.setContent(pageWithBridge(state, fonts.html), { waitUntil: 'domcontentloaded' })
    await knobsDrawn(page)
    await expect.poll(() => fonts.requested).toBeGreaterThan(0)
    fonts.release()
  } else {
    await page.setContent(pageWithBridge(state, html))
  }
  await page.evaluate(() => document.fonts.ready)
  // The state pushed, the knobs drawn, and the spectrum frame taken in (the
  // second request goes out only once the first answer was).
  await page.waitForFunction(() => window.__stateResent)
  await knobsDrawn(page)
  await expect.poll(() => spectrum.requests, { timeout: 20_000 }).toBeGreaterThanOrEqual(2)
  // Two more animation frames: everything drawn with the frame.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))
  const png = await page.screenshot()
  expect(errors).toEqual([])
  await page.close()
  return png
}

// Compares two PNG images in the browser; answers the share of differing
// pixels and a picture of where they are.
async function difference(actual, expected) {
  const page = await browser.context.newPage()
  const result = await page.evaluate(async ([a, b, tolerance]) => {
    const pixels = async (base64) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob())
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height)
      const ctx = canvas.getContext('2d')
      ctx.drawImage(bitmap, 0, 0)
      return ctx.getImageData(0, 0, bitmap.width, bitmap.height)
    }
    const [x, y] = await Promise.all([pixels(a), pixels(b)])
    if (x.width !== y.width || x.height !== y.height) return { share: 1, size: [x.width, x.height, y.width, y.height] }
    const marks = new ImageData(x.width, x.height)
    let differing = 0
    for (let i = 0; i < x.data.length; i += 4) {
      let d = 0
      for (let c = 0; c < 4; c++) d = Math.max(d, Math.abs(x.data[i + c] - y.data[i + c]))
      const off = d > tolerance
      differing += off
      marks.data.set(off ? [255, 0, 0, 255] : [y.data[i] / 3, y.data[i + 1] / 3, y.data[i + 2] / 3, 255], i)
    }
    const canvas = new OffscreenCanvas(x.width, x.height)
    canvas.getContext('2d').putImageData(marks, 0, 0)
    const blob = await canvas.convertToBlob({ type: 'image/png' })
    const bytes = new Uint8Array(await blob.arrayBuffer())
    let binary = ''
    for (const byte of bytes) binary += String.fromCharCode(byte)
    return { share: differing / (x.width * x.height), marks: btoa(binary) }
  }, [actual.toString('base64'), expected.toString('base64'), CHANNEL_TOLERANCE])
  await page.close()
  return result
}

// Fails, leaving the picture and a map of its differing pixels in a
// temporary folder, when `png` differs from the reference image `name`.
async function expectAsReviewed(png, name) {
  const reference = join(REFERENCE_DIR, `${name}.png`)
  const { share, marks, size } = await difference(png, readFileSync(reference))
  if (share > DIFFERING_PIXELS_ALLOWED) {
    const dir = mkdtempSync(join(tmpdir(), 'brindlewick-view-'))
    writeFileSync(join(dir, `${name}.png`), png)
    if (marks) writeFileSync(join(dir, `${name}-difference.png`), Buffer.from(marks, 'base64'))
    throw new Error(`${name} differs from ${reference} in ${(share * 100).toFixed(2)} % of its pixels`
      + `${size ? ` (sizes ${size})` : ''}; see ${dir}`)
  }
}

describe('the whole view', { timeout: 60_000 }, () => {
  test.each([8, 11, 14])('at display scale %i looks as reviewed', async (scale) => {
    const png = await screenshot(scale)
    const reference = join(REFERENCE_DIR, `view-${scale}.png`)
    if (UPDATE || !existsSync(reference)) {
      mkdirSync(REFERENCE_DIR, { recursive: true })
      writeFileSync(reference, png)
      if (!UPDATE) throw new Error(`${reference} was missing and has been written; review it and commit it`)
      return
    }
    await expectAsReviewed(png, `view-${scale}`)
  })

  test('drawn before its fonts came, it looks as reviewed once they are there', async () => {
    await expectAsReviewed(await screenshot(11, { fontsLate: true }), 'view-11')
  })
})
