// The built page in Debian's headless Chromium behind a fake plug-in: an IPC
// channel that records every message and answers "RequestState" with the
// full state, the plug-in's own initialization scripts, and the spectrum
// scheme answered by a route of the test (Chromium cannot register custom
// schemes, so the fake plug-in's URL function points at a route instead).
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import generated from '../../generated/parameters.json'
import { SECTIONS } from '../../src/product/sections.js'
import { CUSTOM_PROTOCOL_URL_SCRIPT, SENDERS_SCRIPT, WEB_DIR } from '../helpers.js'

export const CHROMIUM = '/usr/bin/chromium'
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-quic', '--font-render-hinting=none']

// Where the fake plug-in serves its custom schemes.
export const SCHEME_ORIGIN = 'https://plugin.test'
export const spectrumUrl = `${SCHEME_ORIGIN}/spectrum/fetch`

// The plug-in's answer headers for its schemes.
export const CORS_HEADERS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, POST, OPTIONS',
  'access-control-allow-headers': 'Content-Type',
}

// Parameter bases by field id: every parameter of the plug-in's table at its
// default, but for these.
const CHOSEN_BASES = { mix: 0.25, lowCut: 0.1, highCut: 0.9, rate: 10, decay: -0.5, shimmer: 0.25 }
export const BASES = Object.fromEntries(
  generated.parameters.map(({ key, id, defaultValue }) => [id, CHOSEN_BASES[key] ?? defaultValue]),
)

export function fullState({ displayScale = 11, bases = BASES, errors = [], presetName = 'Glass Hall', dirty = false } = {}) {
  return [
    { name: 'VremoPlugin__Transport', detail: { tempo: 98 } },
    { name: 'VremoPlugin__DisplayScale', detail: { value: displayScale } },
    ...errors.map((detail) => ({ name: 'VremoPlugin__Error', detail })),
    ...Object.entries(bases).map(([id, base]) => ({ name: 'VremoPlugin__ParameterValue', detail: { base, id: Number(id), mod: 0 } })),
    { name: 'StateDomain_Undo', detail: { canRedo: false, canUndo: true } },
    { name: 'StateDomain_PresetMeta', detail: { dirty, displayName: presetName, pathInPresetDir: `${presetName}.bwk` } },
    { name: 'VremoPlugin__AudioState', detail: { activated: true, sampleRate: 48000 } },
    { name: 'VremoPlugin__StatePushed' },
  ]
}

function bridgeScripts(state) {
  return [
    `window.__sent = []
    window.__stateResent = false
    window.ipc = {
      postMessage(text) {
        window.__sent.push(text)
        if (JSON.parse(text).type !== 'RequestState') return
        setTimeout(() => {
          for (const { name, detail } of ${JSON.stringify(state)}) {
            window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }))
          }
          window.__stateResent = true
        })
      },
    }`,
    `window.VremoPlugin__InitialState = ${JSON.stringify(state)};`,
    SENDERS_SCRIPT,
    CUSTOM_PROTOCOL_URL_SCRIPT,
    `function VremoPlugin__customProtocolUrl(protocol) { return '${SCHEME_ORIGIN}/' + protocol + '/fetch' }`,
    'const VremoPlugin__HasHostUndoExtension = false',
    'const VremoPlugin__KeyPressForwardingEnabled = false',
    'const VremoPlugin__Info__Version = "1.0.1"; const VremoPlugin__Info__BuildDate = "Sun, 12 Jul 2026 18:22:27 +0000"; '
      + 'const VremoPlugin__Info__BuildProfile = "release"; const VremoPlugin__Info__BuildTarget = "x86_64-unknown-linux-gnu"; '
      + 'const VremoPlugin__Info__PluginFormat = "VST3";',
  ]
}

// A page clock that stands still at `ms`: performance.now(), the document
// timeline and the timestamp every animation frame is given. A view that
// animates by that clock draws the same picture whenever it is taken, however
// long the machine took to get there.
export const standingClockScript = (ms) => `(() => {
  const now = ${Number(ms)}
  Object.defineProperty(performance, 'now', { value: () => now })
  Object.defineProperty(document.timeline, 'currentTime', { get: () => now })
  const requestFrame = window.requestAnimationFrame.bind(window)
  window.requestAnimationFrame = (callback) => requestFrame(() => callback(now))
})()`

export const KNOB_COUNT = SECTIONS.flatMap((section) => section.knobs).length

// Every knob is drawn: its canvas has a size and something on it (the track
// is there at any value).
export const knobsDrawn = (page) => page.waitForFunction((count) => {
  const canvases = [...document.querySelectorAll('[role="group"] canvas')]
  return canvases.length === count && canvases.every((canvas) => canvas.width > 1 && canvas.height > 1
    && canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.some((v, i) => i % 4 === 3 && v > 0))
}, KNOB_COUNT)

export function builtPage() {
  const built = join(WEB_DIR, 'dist', 'index.html')
  if (!existsSync(built)) throw new Error(`${built} is missing: "npm test" builds it, or run "npm run build"`)
  return readFileSync(built, 'utf8')
}

// The built page with the bridge's scripts first in <head>.
export function pageWithBridge(state = fullState(), html = builtPage()) {
  const scripts = bridgeScripts(state).map((text) => `<script>${text}</script>`).join('')
  // A function replacement, so that "$" in the scripts is not a pattern.
  return html.replace('<head>', () => `<head>${scripts}`)
}

// The page with its font files served by the fake plug-in instead of
// inlined, every answer held until release(): the page starts with its fonts
// still loading, as on a busy machine (or never loaded, without a release).
// `requested` counts the files asked for. Load it with
// { waitUntil: 'domcontentloaded' }: fonts that load hold the load event back.
export async function holdFonts(page, html) {
  const files = []
  const served = html.replace(/url\(data:font\/woff2;base64,([^)]*)\)/g,
    (_, base64) => `url(${SCHEME_ORIGIN}/font/${files.push(base64) - 1}.woff2)`)
  if (!files.length) throw new Error('the built page inlines no font')
  let release
  const released = new Promise((done) => {
    release = done
  })
  const held = { html: served, requested: 0, release }
  await page.route(`${SCHEME_ORIGIN}/font/*`, async (route) => {
    held.requested++
    await released
    const file = files[Number(/(\d+)\.woff2$/.exec(route.request().url())[1])]
    await route.fulfill({ headers: { ...CORS_HEADERS, 'content-type': 'font/woff2' }, body: Buffer.from(file, 'base64') })
  })
  return held
}

export async function launchBrowser() {
  const userDataDir = mkdtempSync(join(tmpdir(), 'brindlewick-page-'))
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    viewport: { width: 979, height: 424 },
  })
  return {
    context,
    async close() {
      await context.close()
      rmSync(userDataDir, { recursive: true, force: true })
    },
  }
}

// The window is 89 x 38.5 rem.
export const viewportFor = (displayScale) => ({
  width: Math.round(89 * displayScale),
  height: Math.round(38.5 * displayScale),
})

// Answers the spectrum scheme with the frames of a function (called with the
// request's number), recording every request.
export async function serveSpectrum(page, answer) {
  const log = { requests: 0, inFlight: 0, maxInFlight: 0 }
  await page.route(`${SCHEME_ORIGIN}/spectrum/fetch`, async (route) => {
    const n = log.requests++
    log.inFlight++
    log.maxInFlight = Math.max(log.maxInFlight, log.inFlight)
    try {
      const reply = await answer(n, route)
      if (reply === 'abort') await route.abort()
      else {
        const { status = 200, body } = reply
        await route.fulfill({ status, headers: CORS_HEADERS, body: typeof body === 'string' ? body : JSON.stringify(body) })
      }
    } finally {
      log.inFlight--
    }
  })
  return log
}
