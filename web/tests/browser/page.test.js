// @vitest-environment node
// The built page in headless Chromium, behind a fake plug-in bridge.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { CUSTOM_PROTOCOL_URL_SCRIPT, SENDERS_SCRIPT, WEB_DIR } from '../helpers.js'

const CHROMIUM = '/usr/bin/chromium'
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-quic']

const FULL_STATE = [
  { name: 'VremoPlugin__Transport', detail: { tempo: 98 } },
  { name: 'VremoPlugin__DisplayScale', detail: { value: 12 } },
  { name: 'VremoPlugin__Error', detail: { id: 1, message: 'Could not load <b>Glass</b>.bwk$nFile is damaged' } },
  ...[[0, 0.75], [13294, 0], [7, 1], [8, 0], [9, 1], [1, 0.5], [2, 0.8], [3, 12], [4, -0.5], [6, 1], [5, 0.25]]
    .map(([id, base]) => ({ name: 'VremoPlugin__ParameterValue', detail: { base, id, mod: 0 } })),
  { name: 'StateDomain_Undo', detail: { canRedo: false, canUndo: true } },
  { name: 'StateDomain_PresetMeta', detail: { dirty: false, displayName: 'Glass Hall', pathInPresetDir: 'Glass Hall.bwk' } },
  { name: 'VremoPlugin__AudioState', detail: { activated: true, sampleRate: 48000 } },
  { name: 'VremoPlugin__StatePushed' },
]

// What the web view and the plug-in put into the page before its own scripts:
// an IPC channel that records every message and answers "RequestState" with
// the full state as events, then the plug-in's initialization scripts.
const BRIDGE_SCRIPTS = [
  `window.__sent = []
  window.__stateResent = false
  window.ipc = {
    postMessage(text) {
      window.__sent.push(text)
      if (JSON.parse(text).type !== 'RequestState') return
      setTimeout(() => {
        for (const { name, detail } of ${JSON.stringify(FULL_STATE)}) {
          window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }))
        }
        window.__stateResent = true
      })
    },
  }`,
  `window.VremoPlugin__InitialState = ${JSON.stringify(FULL_STATE)};`,
  SENDERS_SCRIPT,
  CUSTOM_PROTOCOL_URL_SCRIPT,
  'const VremoPlugin__HasHostUndoExtension = false',
  'const VremoPlugin__KeyPressForwardingEnabled = false',
  'const VremoPlugin__Info__Version = "1.0.1"; const VremoPlugin__Info__BuildDate = "Sun, 12 Jul 2026 18:22:27 +0000"; '
    + 'const VremoPlugin__Info__BuildProfile = "release"; const VremoPlugin__Info__BuildTarget = "x86_64-unknown-linux-gnu"; '
    + 'const VremoPlugin__Info__PluginFormat = "VST3";',
]

function pageWithBridge() {
  const built = join(WEB_DIR, 'dist', 'index.html')
  if (!existsSync(built)) throw new Error(`${built} is missing: "npm test" builds it, or run "npm run build"`)
  const html = readFileSync(built, 'utf8')
  const scripts = BRIDGE_SCRIPTS.map((text) => `<script>${text}</script>`).join('')
  // A function replacement, so that "$" in the scripts is not a pattern.
  return html.replace('<head>', () => `<head>${scripts}`)
}

describe('built page behind a fake plug-in', { timeout: 30_000 }, () => {
  let userDataDir
  let context
  let page
  const sent = async () => (await page.evaluate(() => window.__sent)).map((text) => JSON.parse(text))
  const takeSent = async () => (await page.evaluate(() => window.__sent.splice(0))).map((text) => JSON.parse(text))
  // Lets the page finish what the last events started (batched sends run after rendering).
  const settle = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))))

  beforeAll(async () => {
    userDataDir = mkdtempSync(join(tmpdir(), 'brindlewick-page-'))
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: FLAGS,
    })
    page = context.pages()[0] ?? await context.newPage()
    const errors = []
    page.on('pageerror', (error) => errors.push(error))
    await page.setContent(pageWithBridge())
    await page.waitForFunction(() => window.__stateResent)
    await settle()
    expect(errors).toEqual([])
  })

  afterAll(async () => {
    await context?.close()
    if (userDataDir) rmSync(userDataDir, { recursive: true, force: true })
  })

  test('boots with exactly the start-up messages, also after the full state came again', async () => {
    expect(await sent()).toEqual([
      { type: 'SetKeyboardCapture', active: false },
      { type: 'RequestState' },
    ])
    expect(await page.evaluate(() => window.VremoPlugin__InitialState)).toBeUndefined()
  })

  test('renders the values of the initial state', async () => {
    const field = (name) => page.getByLabel(name, { exact: true }).inputValue()
    expect(await field('Mix')).toBe('75.00')
    expect(await field('Rate')).toBe('12.00')
    expect(await field('Decay')).toBe('-50.00')
    expect(await field('Shimmer')).toBe('25.00')
    expect(await page.getByTestId('preset-name').textContent()).toContain('Glass Hall')
    expect(await page.getByTestId('audio-state').textContent()).toContain('48000 Hz')
    expect(await page.evaluate(() => document.documentElement.style.fontSize)).toBe('12px')
  })

  test('draws with the embedded Jost font and the dark colour tokens', async () => {
    expect(await page.evaluate(async () => {
      await document.fonts.load('16px Jost')
      return [...document.fonts].some((face) => face.family.replace(/"/g, '') === 'Jost' && face.status === 'loaded')
    })).toBe(true)
    expect(await page.evaluate(() => getComputedStyle(document.body.firstElementChild.firstElementChild).fontFamily))
      .toMatch(/^Jost,/)
    // positive: #0B838A in dark mode
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('header')).backgroundColor))
      .toBe('rgb(11, 131, 138)')
  })

  test('shows the pending error once, as text, and acknowledges it once', async () => {
    const dialog = page.getByRole('dialog')
    await expect.poll(() => dialog.count()).toBe(1)
    expect(await dialog.locator('.error-message').innerHTML())
      .toBe('<p>Could not load &lt;b&gt;Glass&lt;/b&gt;.bwk<br>File is damaged</p>')
    await dialog.getByRole('button', { name: 'Ok' }).click()
    await dialog.waitFor({ state: 'detached' })
    await settle()
    expect(await takeSent()).toEqual([
      { type: 'SetKeyboardCapture', active: false },
      { type: 'RequestState' },
      { type: 'ErrorAcknowledged', id: 1 },
    ])
  })

  test('a typed value is sent once, in plug-in units', async () => {
    const mix = page.getByLabel('Mix', { exact: true })
    await mix.fill('40')
    await mix.press('Enter')
    await expect.poll(async () => (await sent()).some((m) => m.type === 'SetParameterValue')).toBe(true)
    await settle()
    expect(await takeSent()).toEqual([
      { type: 'SetKeyboardCapture', active: true },
      { type: 'SetKeyboardCapture', active: false },
      { type: 'SetParameterValue', id: 0, base: 0.4 },
    ])
    expect(await mix.inputValue()).toBe('40.00')
  })

  // The controls share one page, so each test starts with the focus where the last one left it.
  test('a slider drag is one gesture around its values', async () => {
    const slider = page.locator('input[type="range"][data-parameter-id="6"]')
    const box = await slider.boundingBox()
    const y = box.y + box.height / 2
    await page.mouse.move(box.x + box.width - 2, y)
    await page.mouse.down()
    await page.mouse.move(box.x + box.width / 2, y, { steps: 4 })
    await page.mouse.up()
    await expect.poll(async () => (await sent()).at(-1)?.type).toBe('EndParameterGesture')
    const all = await takeSent()
    // The slider is an input element and takes the focus.
    expect(all.filter((m) => m.type === 'SetKeyboardCapture')).toEqual([{ type: 'SetKeyboardCapture', active: true }])
    const messages = all.filter((m) => m.type !== 'SetKeyboardCapture')
    expect(messages[0]).toEqual({ type: 'BeginParameterGesture', id: 6 })
    expect(messages.at(-1)).toEqual({ type: 'EndParameterGesture', id: 6 })
    const values = messages.slice(1, -1)
    expect(values.length).toBeGreaterThan(0)
    for (const m of values) {
      expect(m).toMatchObject({ type: 'SetParameterValue', id: 6 })
      expect(m.base).toBeGreaterThanOrEqual(0)
      expect(m.base).toBeLessThan(1)
    }
  })

  test('the zoom buttons send the new display scale', async () => {
    await page.getByRole('button', { name: '+' }).click()
    await expect.poll(() => page.evaluate(() => document.documentElement.style.fontSize)).toBe('13px')
    expect(await takeSent()).toEqual([
      { type: 'SetKeyboardCapture', active: false },
      { type: 'SetDisplayScale', value: 13 },
    ])
  })
})
