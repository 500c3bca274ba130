// @vitest-environment node
// The built page in headless Chromium, behind a fake plug-in bridge: what
// the page sends for each thing a user does.
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { bandCentres, syntheticFrame } from '../support/spectrum.js'
import {
  BASES, KNOB_COUNT, builtPage, fullState, holdFonts, knobsDrawn, launchBrowser, pageWithBridge, serveSpectrum,
  viewportFor,
} from './bridge.js'

let browser
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

// A page of the view with the given state; the spectrum scheme answers with
// `answer` (no frame waiting, by default).
async function openView({ state = fullState(), answer = () => ({ body: null }), displayScale = 11 } = {}) {
  const page = await browser.context.newPage()
  await page.setViewportSize(viewportFor(displayScale))
  const errors = []
  page.on('pageerror', (error) => errors.push(error))
  const spectrum = await serveSpectrum(page, answer)
  await page.setContent(pageWithBridge(state))
  await page.waitForFunction(() => window.__stateResent)
  await knobsDrawn(page)
  await settle(page)
  return {
    page,
    errors,
    spectrum,
    sent: async () => (await page.evaluate(() => window.__sent)).map((text) => JSON.parse(text)),
    takeSent: async () => (await page.evaluate(() => window.__sent.splice(0))).map((text) => JSON.parse(text)),
  }
}

// Lets the page finish what the last events started (batched sends run after rendering).
const settle = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))))

const knob = (page, name) => page.getByRole('group', { name, exact: true })
// The value text with its unit.
const valueText = (page, name) => knob(page, name).locator('[data-role="value"]').evaluate((el) => el.parentElement.textContent)

// Command or Ctrl + click on a knob's value: its text field, focused.
async function openField(page, name) {
  await page.keyboard.down('Control')
  await knob(page, name).locator('[data-role="value"]').click()
  await page.keyboard.up('Control')
  const field = knob(page, name).locator('input')
  await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true)
  return field
}

const selectedText = (field) => field.evaluate((el) => el.value.slice(el.selectionStart, el.selectionEnd))

async function knobCentre(page, name) {
  const box = await knob(page, name).locator('canvas').boundingBox()
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 }
}

const gesture = (type, id) => ({ type: `${type}ParameterGesture`, id })
const lock = (locked, hide = false) => ({ type: 'SetCursorLock', locked, hide })

// The messages between the first and the last of a drag must all be values
// of one parameter; answers their bases.
function valuesOf(messages, id) {
  for (const m of messages) expect(m).toMatchObject({ type: 'SetParameterValue', id })
  return messages.map((m) => m.base)
}

describe('the product view behind a fake plug-in', { timeout: 30_000 }, () => {
  let view
  beforeAll(async () => {
    view = await openView()
  })
  afterAll(async () => {
    expect(view.errors).toEqual([])
    await view.page.close()
  })

  test('start-up sends only the keyboard capture and the state request, and writes nothing back', async () => {
    // The full state came twice (injected, then answered) and the spectrum
    // has been polled for a while.
    await view.page.waitForTimeout(200)
    expect(await view.takeSent()).toEqual([
      { type: 'SetKeyboardCapture', active: false },
      { type: 'RequestState' },
    ])
    await expect.poll(() => view.spectrum.requests, { timeout: 10_000 }).toBeGreaterThan(1)
    expect(await valueText(view.page, 'Mix')).toBe('25.00\u00a0%')
    expect(await valueText(view.page, 'Rate')).toBe('10.00\u00a0Hz')
    expect(await valueText(view.page, 'Decay')).toBe('-50.00\u00a0%')
    expect(await valueText(view.page, 'Length')).toBe('1.00 s')
    expect(await view.page.getByTestId('preset-name').textContent()).toContain('Glass Hall')
  })

  test('a knob drag is one gesture around a locked, hidden cursor and its values', async () => {
    const { page } = view
    const c = await knobCentre(page, 'Mix')
    await page.mouse.move(c.x, c.y)
    await page.mouse.down()
    await page.mouse.move(c.x, c.y - 100, { steps: 5 })
    await page.mouse.up()
    await settle(page)
    const messages = await view.takeSent()
    expect(messages.slice(0, 2)).toEqual([gesture('Begin', 0), lock(true, true)])
    expect(messages.slice(-2)).toEqual([lock(false), gesture('End', 0)])
    const bases = valuesOf(messages.slice(2, -2), 0)
    expect(bases.length).toBeGreaterThan(1)
    // 100 px of the 200 px travel, upwards, from 0.25.
    expect(bases.at(-1)).toBeCloseTo(0.75, 12)
    expect(bases).toEqual([...bases].sort((a, b) => a - b))
    expect(await valueText(page, 'Mix')).toBe('75.00\u00a0%')
  })

  test('Shift makes a drag ten times finer, and pressing or releasing it does not make the value jump', async () => {
    const { page } = view
    const c = await knobCentre(page, 'Shimmer')
    await page.mouse.move(c.x, c.y)
    await page.keyboard.down('Shift')
    await page.mouse.down()
    await page.mouse.move(c.x, c.y - 100, { steps: 4 })
    await settle(page)
    await page.keyboard.up('Shift')
    // The first move after the change only restarts the drag there.
    await page.mouse.move(c.x, c.y - 101)
    await page.mouse.move(c.x, c.y - 121, { steps: 2 })
    await page.mouse.up()
    await settle(page)
    const messages = (await view.takeSent()).filter((m) => m.type !== 'SetKeyboardCapture')
    expect(messages.slice(0, 2)).toEqual([gesture('Begin', 5), lock(true, true)])
    expect(messages.slice(-2)).toEqual([lock(false), gesture('End', 5)])
    const bases = valuesOf(messages.slice(2, -2), 5)
    expect(bases).toContainEqual(expect.closeTo(0.3, 12))
    expect(bases.at(-1)).toBeCloseTo(0.4, 12)
    expect(bases).toEqual([...bases].sort((a, b) => a - b))
  })

  test("with the plug-in's cursor lock the drag follows the lock's moves and ends once, at the lock's end", async () => {
    const { page } = view
    const c = await knobCentre(page, 'Width')
    await page.mouse.move(c.x, c.y)
    await page.mouse.down()
    await page.evaluate(() => {
      const move = (movementY, shiftKey = false) => window.dispatchEvent(new CustomEvent('VremoPlugin__CursorLockMove',
        { detail: { altKey: false, movementX: 0, movementY, shiftKey } }))
      for (let i = 0; i < 4; i++) move(25)
    })
    await settle(page)
    // Pointer moves that still reach the page do not count while the lock reports.
    await page.mouse.move(c.x, c.y - 150)
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('VremoPlugin__CursorLockEnd',
      { detail: { altKey: false, shiftKey: false } })))
    await settle(page)
    await page.mouse.up()
    await settle(page)
    const messages = await view.takeSent()
    expect(messages.slice(0, 2)).toEqual([gesture('Begin', 7), lock(true, true)])
    // The plug-in ended the lock itself: no unlock is sent, and the release ends nothing more.
    expect(messages.at(-1)).toEqual(gesture('End', 7))
    const bases = valuesOf(messages.slice(2, -1), 7)
    expect(bases.at(-1)).toBeCloseTo(0.5, 12)
  })

  test('a wheel run is one gesture that ends 500 ms after the last notch; at a bound nothing is sent', async () => {
    const { page } = view
    const c = await knobCentre(page, 'Tone')
    await page.mouse.move(c.x, c.y)
    await page.mouse.wheel(0, -100)
    await settle(page)
    // Taken before the page sees the notch, so a slow machine only lengthens what is measured.
    const lastNotch = Date.now()
    await page.mouse.wheel(0, -100)
    await settle(page)
    await expect.poll(async () => (await view.sent()).at(-1)?.type, { timeout: 20_000, interval: 25 })
      .toBe('EndParameterGesture')
    expect(Date.now() - lastNotch).toBeGreaterThanOrEqual(400)
    const messages = await view.takeSent()
    expect(messages[0]).toEqual(gesture('Begin', 2))
    expect(messages.at(-1)).toEqual(gesture('End', 2))
    const bases = valuesOf(messages.slice(1, -1), 2)
    expect(bases).toHaveLength(2)
    expect(bases[0]).toBeCloseTo(0.85, 12)
    expect(bases[1]).toBeCloseTo(0.9, 12)

    // Density stands at its top.
    const d = await knobCentre(page, 'Density')
    await page.mouse.move(d.x, d.y)
    await page.mouse.wheel(0, -100)
    await page.waitForTimeout(650)
    expect(await view.takeSent()).toEqual([])
  })

  test('a double click restores the default after the two presses', async () => {
    const { page } = view
    const c = await knobCentre(page, 'Decay')
    await page.mouse.dblclick(c.x, c.y)
    await settle(page)
    const press = [gesture('Begin', 4), lock(true, true), lock(false), gesture('End', 4)]
    expect(await view.takeSent()).toEqual([...press, ...press, { type: 'SetParameterValue', id: 4, base: 0 }])
    expect(await valueText(page, 'Decay')).toBe('0.00\u00a0%')
  })

  test('Command or Ctrl + click types a value, in the unit shown; Escape types nothing', async () => {
    const { page } = view
    const typeInto = async (name, text, key = 'Enter') => {
      const field = await openField(page, name)
      const selected = await selectedText(field)
      await field.pressSequentially(text)
      await field.press(key)
      await settle(page)
      return selected
    }
    expect(await typeInto('Mix', '40')).toBe('75.00')
    expect(await view.takeSent()).toEqual([
      { type: 'SetKeyboardCapture', active: true },
      { type: 'SetKeyboardCapture', active: false },
      { type: 'SetParameterValue', id: 0, base: 0.4 },
    ])
    expect(await valueText(page, 'Mix')).toBe('40.00\u00a0%')

    expect(await typeInto('Mix', '250')).toBe('40.00')
    expect((await view.takeSent()).at(-1)).toEqual({ type: 'SetParameterValue', id: 0, base: 1 })

    expect(await typeInto('Length', '250 ms')).toBe('1.00 s')
    expect((await view.takeSent()).at(-1)).toEqual({ type: 'SetParameterValue', id: 1, base: (250 - 5) / 995 * 0.5 })
    expect(await valueText(page, 'Length')).toBe('250 ms')
    await typeInto('Length', 'inf')
    expect((await view.takeSent()).at(-1)).toEqual({ type: 'SetParameterValue', id: 1, base: 1 })
    expect(await valueText(page, 'Length')).toBe('Infinite')

    await typeInto('Rate', '33', 'Escape')
    expect(await view.takeSent()).toEqual([
      { type: 'SetKeyboardCapture', active: true },
      { type: 'SetKeyboardCapture', active: false },
    ])
    expect(await valueText(page, 'Rate')).toBe('10.00\u00a0Hz')
  })

  // Each on a knob that stands away from its default.
  test.each([
    ['Escape', 'Shimmer', []],
    ['Enter', 'Width', [{ type: 'SetParameterValue', id: 7, base: 0.3 }]],
  ])('a double click inside the text field selects text and sends nothing; then %s', async (key, name, values) => {
    const { page } = view
    const before = await valueText(page, name)
    const field = await openField(page, name)
    await field.pressSequentially('30')
    await field.dblclick()
    await settle(page)
    expect(await selectedText(field)).toBe('30')
    await field.press(key)
    await settle(page)
    expect(await view.takeSent()).toEqual([
      { type: 'SetKeyboardCapture', active: true },
      { type: 'SetKeyboardCapture', active: false },
      ...values,
    ])
    expect(await valueText(page, name)).toBe(key === 'Escape' ? before : '30.00\u00a0%')
  })

  test('a cut handle keeps its grip offset, sends one gesture and stops at the other handle', async () => {
    const { page } = view
    const view_ = await page.getByRole('img', { name: 'Reverb target and sparkle band glow' }).boundingBox()
    const handle = page.getByTestId('cut-handle-8')
    const box = await handle.boundingBox()
    const lineX = box.x + box.width / 2
    expect(lineX - view_.x).toBeCloseTo(BASES[8] * view_.width, 0)
    // Pressed 3 px right of the line and moved 50 px: the line moves 50 px.
    await page.mouse.move(lineX + 3, box.y + 20)
    await page.mouse.down()
    await page.mouse.move(lineX + 53, box.y + 20, { steps: 5 })
    await page.mouse.up()
    await settle(page)
    let messages = await view.takeSent()
    expect(messages[0]).toEqual(gesture('Begin', 8))
    expect(messages.at(-1)).toEqual(gesture('End', 8))
    let bases = valuesOf(messages.slice(1, -1), 8)
    expect(bases.at(-1)).toBeCloseTo(BASES[8] + 50 / view_.width, 9)

    // Far beyond High Cut: it stops there.
    const moved = await handle.boundingBox()
    await page.mouse.move(moved.x + moved.width / 2, moved.y + 20)
    await page.mouse.down()
    await page.mouse.move(view_.x + view_.width - 5, moved.y + 20, { steps: 5 })
    await page.mouse.up()
    await settle(page)
    messages = await view.takeSent()
    bases = valuesOf(messages.slice(1, -1), 8)
    expect(bases.at(-1)).toBeCloseTo(BASES[9], 9)
    expect(Math.max(...bases)).toBeLessThanOrEqual(BASES[9] + 1e-12)
  })

  test('the zoom buttons send the new scale and stop at 8 and 14', async () => {
    const { page } = view
    const plus = page.getByRole('button', { name: 'Increase the GUI scale.' })
    const minus = page.getByRole('button', { name: 'Decrease the GUI scale.' })
    await plus.click()
    await expect.poll(() => page.evaluate(() => document.documentElement.style.fontSize)).toBe('12px')
    expect((await view.takeSent()).filter((m) => m.type !== 'SetKeyboardCapture'))
      .toEqual([{ type: 'SetDisplayScale', value: 12 }])
    for (const [scale, button] of [[14, plus], [8, minus]]) {
      await page.evaluate((value) => window.dispatchEvent(new CustomEvent('VremoPlugin__DisplayScale', { detail: { value } })), scale)
      await button.click()
      await settle(page)
      expect((await view.takeSent()).filter((m) => m.type !== 'SetKeyboardCapture')).toEqual([])
    }
  })
})

describe('cut handles that meet', { timeout: 30_000 }, () => {
  // A press at x and a drag to x + dx; answers what was sent.
  async function drag(view, x, dx) {
    const { page } = view
    const box = await page.getByRole('img', { name: 'Reverb target and sparkle band glow' }).boundingBox()
    await page.mouse.move(box.x + x, box.y + 20)
    await page.mouse.down()
    await page.mouse.move(box.x + x + dx, box.y + 20, { steps: 5 })
    await page.mouse.up()
    await settle(page)
    return view.takeSent()
  }
  const lineX = async (page, id) => {
    const view = await page.getByRole('img', { name: 'Reverb target and sparkle band glow' }).boundingBox()
    const box = await page.getByTestId(`cut-handle-${id}`).boundingBox()
    return box.x + box.width / 2 - view.x
  }

  // Bases, the handle dragged onto the other and how far, then the direction
  // of the pull from where they meet and the handle it must move.
  test.each([
    ['at the right edge', { 8: 0.5, 9: 1 }, 8, 2000, -1, 8],
    ['at the left edge', { 8: 0, 9: 0.5 }, 9, -2000, 1, 9],
    ['in the middle, pulled left', { 8: 0.3, 9: 0.6 }, 8, 600, -1, 8],
    ['in the middle, pulled right', { 8: 0.3, 9: 0.6 }, 8, 600, 1, 9],
  ])('%s they can be pulled apart', async (_, bases, first, far, direction, moved) => {
    const view = await openView({ state: fullState({ bases: { ...BASES, ...bases } }) })
    const { page } = view
    await drag(view, await lineX(page, first), far)
    const met = await lineX(page, 8)
    expect(await lineX(page, 9)).toBeCloseTo(met, 6)

    const messages = await drag(view, met, 60 * direction)
    expect(messages[0]).toEqual(gesture('Begin', moved))
    expect(messages.at(-1)).toEqual(gesture('End', moved))
    expect(valuesOf(messages.slice(1, -1), moved).length).toBeGreaterThan(0)
    expect(Math.sign(await lineX(page, moved) - met)).toBe(direction)
    expect(view.errors).toEqual([])
    await page.close()
  })
})

describe('errors', { timeout: 30_000 }, () => {
  test('each error shows as text, one at a time, until acknowledged', async () => {
    const view = await openView({
      state: fullState({
        errors: [
          { id: 3, message: 'Could not load <img src=x onerror="window.__hacked=1">Glass.bwk$nFile is damaged' },
          { id: 4, message: 'Second$pproblem' },
        ],
      }),
    })
    const { page } = view
    const dialog = page.getByRole('dialog')
    const message = dialog.locator('.error-message')
    expect(await message.innerHTML())
      .toBe('<p>Could not load &lt;img src=x onerror="window.__hacked=1"&gt;Glass.bwk<br>File is damaged</p>')
    expect(await page.evaluate(() => window.__hacked)).toBeUndefined()
    await dialog.getByRole('button', { name: 'Ok' }).click()
    await expect.poll(() => message.innerHTML()).toBe('<p>Second</p><p>problem</p>')
    // Paragraphs stand apart, unlike lines.
    expect(await message.evaluate((el) => el.children[1].getBoundingClientRect().top
      - el.children[0].getBoundingClientRect().bottom)).toBeGreaterThan(5)
    await dialog.getByRole('button', { name: 'Ok' }).click()
    await dialog.waitFor({ state: 'detached' })
    expect((await view.takeSent()).filter((m) => m.type === 'ErrorAcknowledged')).toEqual([
      { type: 'ErrorAcknowledged', id: 3 },
      { type: 'ErrorAcknowledged', id: 4 },
    ])
    expect(view.errors).toEqual([])
    await page.close()
  })
})

describe('a long error', { timeout: 30_000 }, () => {
  test.each([
    ['with a path too long for a line', `Error creating preset file "/home/someone/${'LongFolderName'.repeat(20)}/A.bwk": $n Permission denied`, false],
    ['of 40 lines', Array.from({ length: 40 }, (_, i) => `Line ${i + 1} of the report`).join('$n'), true],
  ])('%s stays inside the window at scale 14 with "Ok" in view', async (_, message, scrolls) => {
    const view = await openView({ displayScale: 14, state: fullState({ displayScale: 14, errors: [{ id: 7, message }] }) })
    const { page } = view
    const dialog = page.getByRole('dialog')
    const layout = await dialog.evaluate((d) => {
      const box = (el) => el.getBoundingClientRect().toJSON()
      const text = d.querySelector('.error-message')
      const shown = document.createRange()
      shown.selectNodeContents(text)
      // The text's own extent, cut to the part its box shows.
      const lines = shown.getBoundingClientRect()
      const clip = text.getBoundingClientRect()
      return {
        window: { width: innerWidth, height: innerHeight },
        boxes: [
          box(text.closest('.border')),
          box([...d.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Ok')),
          { left: lines.left, right: lines.right, top: clip.top, bottom: clip.bottom },
        ],
        overflowX: text.scrollWidth - text.clientWidth,
        scrolls: text.scrollHeight > text.clientHeight,
      }
    })
    for (const { left, right, top, bottom } of layout.boxes) {
      expect(left).toBeGreaterThanOrEqual(0)
      expect(top).toBeGreaterThanOrEqual(0)
      expect(right).toBeLessThanOrEqual(layout.window.width)
      expect(bottom).toBeLessThanOrEqual(layout.window.height)
    }
    expect(layout.overflowX).toBe(0)
    expect(layout.scrolls).toBe(scrolls)
    await dialog.getByRole('button', { name: 'Ok' }).click()
    await dialog.waitFor({ state: 'detached' })
    expect((await view.takeSent()).filter((m) => m.type === 'ErrorAcknowledged')).toEqual([{ type: 'ErrorAcknowledged', id: 7 }])
    expect(view.errors).toEqual([])
    await page.close()
  })
})

describe('the spectrum fetch', { timeout: 30_000 }, () => {
  const frameCount = (page, ms) => page.evaluate((duration) => new Promise((done) => {
    let frames = 0
    const end = performance.now() + duration
    const tick = () => {
      frames++
      if (performance.now() < end) requestAnimationFrame(tick)
      else done(frames)
    }
    requestAnimationFrame(tick)
  }), ms)

  test('one request at a time, at most one per animation frame and 12 a second while frames change', async () => {
    // Frames that keep changing (audio playing), answered slowly and at once.
    const hz = bandCentres(48000)
    for (const delay of [40, 0]) {
      const view = await openView({
        answer: async (k) => {
          await new Promise((done) => setTimeout(done, delay))
          return { body: syntheticFrame(hz, k) }
        },
      })
      const before = view.spectrum.requests
      const started = Date.now()
      const frames = await frameCount(view.page, 600)
      const elapsed = Date.now() - started
      const asked = view.spectrum.requests - before
      expect(view.spectrum.maxInFlight).toBe(1)
      expect(asked).toBeGreaterThan(0)
      expect(asked).toBeLessThanOrEqual(frames + 1)
      expect(asked).toBeLessThanOrEqual(Math.ceil(elapsed / 75) + 1)
      await view.page.close()
    }
  })


  test.each([
    ['a failing status', () => ({ status: 500, body: 'broken' })],
    ['a broken connection', () => 'abort'],
    ['a body that is not JSON', () => ({ body: '{"hz": [' })],
  ])('after %s no further request is made', async (_, failure) => {
    const view = await openView({ answer: (n) => (n === 0 ? failure() : { body: null }) })
    // The first request answered, however late it went out; then a while for a second one.
    await expect.poll(() => view.spectrum.requests > 0 && view.spectrum.inFlight === 0, { timeout: 20_000 }).toBe(true)
    await view.page.waitForTimeout(300)
    // The view goes on animating.
    expect(await frameCount(view.page, 100)).toBeGreaterThan(2)
    expect(view.spectrum.requests).toBe(1)
    expect(view.errors).toEqual([])
    await view.page.close()
  })

  test('a band whose level is null is left out of the curve, not drawn at 0 dB', async () => {
    // The target at the top hides everything but the sparkle lines; the left
    // line runs at -24 dB (the middle) with a stretch of null levels.
    const hz = Array.from({ length: 64 }, (_, i) => 20 * 1000 ** (i / 63))
    const gap = (i) => i >= 28 && i < 36
    const frame = {
      hz,
      targetDb: hz.map(() => 12),
      sparkleLeftDb: hz.map((_, i) => (gap(i) ? null : -24)),
      sparkleRightDb: hz.map(() => -60),
      sparkleShimmerDb: hz.map(() => -60),
    }
    const view = await openView({ answer: () => ({ body: frame }), state: fullState({ bases: { ...BASES, 8: 0, 9: 1 } }) })
    const greenAtGap = () => view.page.evaluate(() => {
      const canvas = document.querySelector('[role="img"] canvas')
      const ctx = canvas.getContext('2d')
      const { width, height } = canvas
      // Middle of the gap (band 32 of 63), at -24 dB and at 0 dB.
      const x = Math.round((32 / 63) * width)
      const greenAt = (y) => Math.max(...[-1, 0, 1].map((dy) => ctx.getImageData(x, Math.round(y) + dy, 1, 1).data[1]))
      return { middle: greenAt(height / 2), zeroDb: greenAt(height * (12 / 72)) }
    })
    // Once the frame is drawn, however long it took to come.
    let green
    await expect.poll(async () => (green = await greenAtGap()).middle, { timeout: 20_000 }).toBeGreaterThan(120)
    expect(green.zeroDb).toBeLessThan(60)
    expect(view.errors).toEqual([])
    await view.page.close()
  })
})

describe('the knobs at start-up', { timeout: 30_000 }, () => {
  // A page of the view, loaded as far as its parsing.
  async function startPage(html) {
    const page = await browser.context.newPage()
    await page.setViewportSize(viewportFor(11))
    const errors = []
    page.on('pageerror', (error) => errors.push(error))
    await serveSpectrum(page, () => ({ body: null }))
    const fonts = await holdFonts(page, html)
    await page.setContent(pageWithBridge(fullState(), fonts.html), { waitUntil: 'domcontentloaded' })
    return { page, errors, fonts }
  }

  test('are drawn while the fonts are still loading, however long they take', async () => {
    const { page, errors, fonts } = await startPage(builtPage())
    await knobsDrawn(page)
    await expect.poll(() => fonts.requested).toBeGreaterThan(0)
    expect(await page.evaluate(() => document.fonts.status)).toBe('loading')
    expect(errors).toEqual([])
    await page.close()
  })

  test('a knob that has no size when it is made is drawn once it has one', async () => {
    const hidden = '<style id="hidden">[role="group"] { display: none }</style>'
    const { page, errors, fonts } = await startPage(builtPage().replace('</head>', () => `${hidden}</head>`))
    fonts.release() // they come at once
    await page.waitForFunction((count) => {
      const canvases = [...document.querySelectorAll('[role="group"] canvas')]
      return canvases.length === count && canvases.every((canvas) => canvas.style.width === '0px')
    }, KNOB_COUNT)
    await page.evaluate(() => document.getElementById('hidden').remove())
    await knobsDrawn(page)
    expect(errors).toEqual([])
    await page.close()
  })
})
