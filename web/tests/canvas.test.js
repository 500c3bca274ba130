import { createApp, h, nextTick, ref } from 'vue'
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import Canvas from '../src/controls/Canvas.vue'

// How the canvas host makes, draws and ends its widget, with widgets that
// record what was done to them and page fonts that arrive when a test says
// (document.fonts.ready never settles, as in WebKit with a face that never
// loads).

let log
let faces
let app

beforeEach(() => {
  log = []
  faces = [0, 1, 2].map(() => {
    const face = {}
    face.loaded = new Promise((resolve, reject) => Object.assign(face, { resolve: () => resolve(face), reject }))
    return face
  })
  Object.defineProperty(document, 'fonts', { configurable: true, value: Object.assign(faces, { ready: new Promise(() => {}) }) })
  document.body.innerHTML = '<div id="app"></div>'
})

afterEach(() => {
  app?.unmount()
  app = undefined
  delete document.fonts
  document.body.innerHTML = ''
})

// A widget factory: the widget named `name` logs every call, and throws at
// the step `failAt` of its making ('make', 'observe', 'resize' or 'start').
const widgets = (failAt = {}) => (name) => (canvas) => {
  const step = (what) => (...args) => {
    log.push(`${name} ${what}${args.length ? ` ${args.join(' ')}` : ''}`)
    if (failAt[name] === what) throw new Error(`${name} fails at ${what}`)
  }
  step('make')()
  expect(canvas).toBeInstanceOf(HTMLCanvasElement)
  return {
    observeResize: step('observe'),
    resize: step('resize'),
    start: step('start'),
    requestDraw: step('draw'),
    destroy: step('destroy'),
  }
}

function mount(render) {
  app = createApp({ render })
  app.mount('#app')
}

// Lets the promise callbacks of arrived faces run.
const settle = () => new Promise((done) => setTimeout(done))

describe('the canvas host', () => {
  test('makes, sizes and starts its widget when mounted, fonts or not; each face that arrives draws it again', async () => {
    const make = widgets()
    mount(() => h(Canvas, { create: make('a') }))
    expect(log).toEqual(['a make', 'a observe [object HTMLDivElement]', 'a resize 0 0', 'a start'])
    log.length = 0
    faces[0].resolve()
    faces[2].reject(new Error('a face that fails to load'))
    await settle()
    expect(log).toEqual(['a draw'])
    faces[1].resolve()
    await settle()
    expect(log).toEqual(['a draw', 'a draw'])
  })

  test('mounted again before the fonts came: the first widget is ended, the second drawn when they come', async () => {
    const make = widgets()
    const shown = ref('first')
    mount(() => h(Canvas, { key: shown.value, create: make(shown.value) }))
    shown.value = 'second'
    await nextTick()
    app.unmount()
    app = undefined
    faces[0].resolve()
    await settle()
    expect(log.filter((line) => !/observe|resize/.test(line))).toEqual([
      'first make', 'first start', 'first destroy', 'second make', 'second start', 'second destroy',
    ])
  })

  test.each(['make', 'observe', 'resize', 'start'])(
    'a widget that throws at "%s" is logged and left ended; the one beside it is made and drawn',
    async (failAt) => {
      const error = vi.spyOn(console, 'error').mockImplementation(() => {})
      const make = widgets({ bad: failAt })
      mount(() => h('div', [h(Canvas, { create: make('bad') }), h(Canvas, { create: make('good') })]))
      faces[0].resolve()
      await settle()
      app.unmount()
      app = undefined
      expect(error).toHaveBeenCalledWith(new Error(`bad fails at ${failAt}`))
      const bad = log.filter((line) => line.startsWith('bad'))
      expect(bad.at(-1)).toBe(failAt === 'make' ? 'bad make' : 'bad destroy')
      expect(bad.filter((line) => line === 'bad destroy').length).toBeLessThanOrEqual(1)
      expect(log.filter((line) => line.startsWith('good'))).toEqual([
        'good make', 'good observe [object HTMLDivElement]', 'good resize 0 0', 'good start', 'good draw', 'good destroy',
      ])
    },
  )
})
