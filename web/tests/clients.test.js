import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { installFallbacks } from '../src/core/globals.js'
import { createCursorLockClient } from '../src/core/cursorLock.js'
import { fetchCustomProtocol } from '../src/core/customProtocol.js'
import { startKeyboardCapture } from '../src/core/keyboardCapture.js'
import { useTooltipStore } from '../src/stores/tooltip.js'
import { disposeStores, emit, freshPinia, installPlugin, removePageGlobals } from './helpers.js'

let plugin
let stopKeyboardCapture = () => {}
afterEach(() => {
  stopKeyboardCapture()
  disposeStores()
  removePageGlobals()
  document.body.innerHTML = ''
})

describe('cursor lock', () => {
  const root = document.documentElement
  const cursorVariable = () => root.style.getPropertyValue('--vremo-plugin-cursor-lock-cursor')
  beforeEach(() => {
    plugin = installPlugin()
  })

  test('a hidden lock marks the page, passes moves on and ends on the plug-in\'s end without a message', () => {
    const moves = []
    const onEnd = vi.fn()
    createCursorLockClient().begin({ cursor: null, onMove: (d) => moves.push(d.movementY), onEnd })
    expect(root.classList.contains('vremo-plugin-cursor-lock')).toBe(true)
    expect(cursorVariable()).toBe('none')
    emit('VremoPlugin__CursorLockMove', { movementX: 0, movementY: -3, shiftKey: false, altKey: false })
    emit('VremoPlugin__CursorLockEnd', { shiftKey: true, altKey: false })
    emit('VremoPlugin__CursorLockMove', { movementX: 0, movementY: 9, shiftKey: false, altKey: false })
    expect(moves).toEqual([-3])
    expect(onEnd).toHaveBeenCalledWith({ shiftKey: true, altKey: false })
    expect(root.classList.contains('vremo-plugin-cursor-lock')).toBe(false)
    expect(cursorVariable()).toBe('')
    expect(plugin.texts).toEqual(['{"type":"SetCursorLock","locked":true,"hide":true}'])
  })

  test('a new lock ends the running one; setCursor sends only when hidden-ness changes; end sends once', () => {
    const client = createCursorLockClient()
    const first = client.begin({ cursor: 'ns-resize' })
    const second = client.begin({ cursor: 'ns-resize' })
    first.end()
    second.setCursor('ew-resize')
    expect(cursorVariable()).toBe('ew-resize')
    second.setCursor(null)
    second.end()
    second.end()
    expect(plugin.messages()).toEqual([
      { type: 'SetCursorLock', locked: true, hide: false },
      { type: 'SetCursorLock', locked: false, hide: false },
      { type: 'SetCursorLock', locked: true, hide: false },
      { type: 'SetCursorLock', locked: true, hide: true },
      { type: 'SetCursorLock', locked: false, hide: false },
    ])
  })
})

describe('keyboard capture', () => {
  test('reports the start once, then only changes of whether an editable element has the focus', () => {
    plugin = installPlugin()
    document.body.innerHTML = '<input id="a"><textarea id="b"></textarea><button id="c"></button><select id="d"></select>'
    stopKeyboardCapture = startKeyboardCapture()
    for (const id of ['a', 'b', 'c', 'd']) document.getElementById(id).focus()
    document.getElementById('d').blur()
    expect(plugin.messages().map((m) => m.active)).toEqual([false, true, false, true, false])
  })

  test('with forwarding on, keys outside text fields go to the plug-in instead of the page', () => {
    plugin = installPlugin({ constants: { VremoPlugin__KeyPressForwardingEnabled: true } })
    document.body.innerHTML = '<input id="a">'
    stopKeyboardCapture = startKeyboardCapture()
    const pageSaw = vi.fn()
    document.addEventListener('keydown', pageSaw)
    const down = new KeyboardEvent('keydown', { code: 'Space', keyCode: 32, cancelable: true, bubbles: true })
    document.body.dispatchEvent(down)
    document.getElementById('a').focus()
    document.getElementById('a').dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyA', bubbles: true }))
    document.removeEventListener('keydown', pageSaw)
    expect(down.defaultPrevented).toBe(true)
    expect(pageSaw).toHaveBeenCalledTimes(1)
    expect(plugin.messages()).toEqual([
      { type: 'SetKeyboardCapture', active: false },
      { type: 'ForwardKeyPress', down: true, virtual_key: 32, code: 'Space', location: 0, repeat: false, alt_key: false },
      { type: 'SetKeyboardCapture', active: true },
    ])
  })
})

describe('custom-scheme fetch', () => {
  test.each([
    ['from the plug-in', true, 'spectrum://localhost/fetch'],
    ['in a plain browser', false, 'spectrum'],
  ])('fetches the URL %s with CORS and Accept */*', async (_, withPlugin, url) => {
    if (withPlugin) installPlugin()
    installFallbacks()
    const response = { ok: true }
    const fetch = vi.spyOn(globalThis, 'fetch').mockResolvedValue(response)
    await expect(fetchCustomProtocol('spectrum')).resolves.toBe(response)
    expect(fetch).toHaveBeenCalledWith(url, { method: undefined, body: undefined, mode: 'cors', headers: { Accept: '*/*' } })
  })
})

describe('tooltips', () => {
  beforeEach(() => {
    freshPinia()
  })

  test('one tooltip per target, error before tooltip before help, descriptions escaped', () => {
    const store = useTooltipStore()
    store.setTooltip('t1', 'help', 'Help <b>$n</b>')
    store.setTooltip('t1', 'error', 'Broken')
    store.setTooltip('t2', 'help', 'Only help')
    expect(store.tooltips.map((t) => [t.targetId, t.kind])).toEqual([['t1', 'error'], ['t2', 'help']])
    store.activeTargetId = 't1'
    expect(store.activeHelpTooltip.description).toBe('<p>Help &lt;b&gt;<br/>&lt;/b&gt;</p>')
  })

  test('pointer and focus set the nearest target; removing the last kind clears it', () => {
    const store = useTooltipStore()
    document.body.innerHTML = '<div id="outer"><span id="inner">x</span></div><button id="plain"></button>'
    const outer = document.getElementById('outer')
    store.setTooltip(store.registerTooltipTarget(outer), 'help', 'Outer help')
    document.getElementById('inner').dispatchEvent(new MouseEvent('mouseover', { bubbles: true }))
    expect(store.activeTargetId).toBe('outer')
    expect(outer.getAttribute('data-vremo-ui-tooltip-target')).toBe('outer')
    store.removeTooltip('outer', 'help')
    expect(store.activeTargetId).toBe(null)
    expect(outer.hasAttribute('data-vremo-ui-tooltip-target')).toBe(false)
  })

  test('an element without an id gets a random whole number as its target id', () => {
    const el = document.createElement('div')
    const id = useTooltipStore().registerTooltipTarget(el)
    expect(id).toMatch(/^\d+$/)
    expect(Number(id)).toBeLessThan(2 ** 53 - 1)
  })
})
