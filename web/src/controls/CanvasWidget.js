import { effect, nextTick, reactive, stop } from 'vue'

// A control drawn on a canvas. It redraws when a reactive value that its
// drawing read has changed (at most once per animation frame), and turns a
// press inside its shape into a drag, optionally wrapped in a gesture.
//
// Subclasses implement:
//   containsPoint(point)         the point (canvas CSS px) lies in the shape
//   startDrag(event, point)      a drag description, or null for none:
//     { payload, onStart(context, payload), onMove(context, payload), onEnd(context, payload),
//       gesture: { begin(), end(), endTiming: 'immediate' | 'nextTick' }, cursor }
//   onDoubleClick(event, point)  a double click inside the shape
//   draw(ctx)                    the whole control, in CSS px
export class CanvasWidget {
  constructor(canvas, { defaultCursor = 'default' } = {}) {
    const ctx = canvas.getContext('2d')
    if (!ctx) throw new Error('Could not get 2D context')
    this.canvas = canvas
    this.ctx = ctx
    this.ratio = window.devicePixelRatio || 1
    this.defaultCursor = defaultCursor
    this.cursorOverride = null
    this.width = 20
    this.height = 20
    this.state = reactive({ hovering: false, dragging: false })
    this.drag = null
    this.gesture = { open: null, generation: 0 }
    this.runner = null
    this.frame = null
    this.observer = null
    this.listening = new AbortController()
    canvas.style.touchAction = 'none'

    const on = (name, handler, options = {}) =>
      canvas.addEventListener(name, handler, { ...options, signal: this.listening.signal })
    on('pointerdown', (event) => this.pointerDown(event))
    on('pointermove', (event) => this.pointerMove(event))
    on('pointerup', (event) => this.pointerUp(event))
    on('pointercancel', (event) => this.pointerCancel(event))
    on('pointerleave', () => {
      if (!this.drag) this.setHover(false)
    })
    on('dblclick', (event) => {
      const point = this.canvasPoint(event)
      if (this.containsPoint(point)) this.onDoubleClick?.(event, point)
    })
  }

  containsPoint() {
    return true
  }

  startDrag() {
    return null
  }

  draw() {}

  canvasPoint(event) {
    const rect = this.canvas.getBoundingClientRect()
    return { x: event.clientX - rect.left, y: event.clientY - rect.top }
  }

  // Drawing --------------------------------------------------------------

  start() {
    if (this.runner) return
    this.runner = effect(() => this.drawNow(), { scheduler: () => this.requestDraw() })
  }

  requestDraw() {
    if (this.frame !== null || !this.runner) return
    this.frame = requestAnimationFrame(() => {
      this.frame = null
      this.runner?.()
    })
  }

  drawNow() {
    const { ctx, canvas } = this
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.clearRect(0, 0, canvas.width, canvas.height)
    ctx.save()
    try {
      ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0)
      this.draw(ctx)
    } catch (error) {
      console.error(error)
    } finally {
      ctx.restore()
    }
  }

  resize(width, height) {
    this.ratio = window.devicePixelRatio || 1
    this.width = width
    this.height = height
    this.canvas.width = Math.max(1, Math.floor(width * this.ratio))
    this.canvas.height = Math.max(1, Math.floor(height * this.ratio))
    this.canvas.style.width = `${width}px`
    this.canvas.style.height = `${height}px`
    this.runner?.()
  }

  observeResize(element) {
    this.observer?.disconnect()
    if (typeof ResizeObserver === 'undefined') return
    this.observer = new ResizeObserver(() => {
      const rect = element.getBoundingClientRect()
      this.resize(Math.floor(rect.width), Math.floor(rect.height))
    })
    this.observer.observe(element)
  }

  // Pointer --------------------------------------------------------------

  pointerDown(event) {
    if (this.drag || !event.isPrimary) return
    if (event.pointerType === 'mouse' && event.button !== 0) return
    // Not through an element that lies over the canvas.
    if (event.target !== this.canvas) return
    const point = this.canvasPoint(event)
    if (!this.containsPoint(point)) return
    const drag = this.startDrag(event, point)
    if (!drag) return
    event.preventDefault()

    const position = { client: { x: event.clientX, y: event.clientY }, canvas: point }
    const context = {
      event,
      start: position,
      previous: position,
      current: position,
      delta: { x: 0, y: 0 },
      step: { x: 0, y: 0 },
      resetStart: () => {
        context.start = context.current
        context.delta = { x: 0, y: 0 }
      },
    }
    this.drag = { ...drag, context, pointerId: event.pointerId }
    this.state.dragging = true
    this.canvas.setPointerCapture?.(event.pointerId)
    this.beginGesture(drag.gesture)
    if (drag.cursor) this.cursorOverride = drag.cursor
    this.applyCursor()
    drag.onStart?.(context, drag.payload)
  }

  updateContext(event) {
    const { context } = this.drag
    const position = { client: { x: event.clientX, y: event.clientY }, canvas: this.canvasPoint(event) }
    context.event = event
    context.previous = context.current
    context.current = position
    context.delta = { x: position.client.x - context.start.client.x, y: position.client.y - context.start.client.y }
    context.step = { x: position.client.x - context.previous.client.x, y: position.client.y - context.previous.client.y }
  }

  pointerMove(event) {
    if (this.drag) {
      if (event.pointerId !== this.drag.pointerId) return
      this.updateContext(event)
      this.drag.onMove?.(this.drag.context, this.drag.payload)
      return
    }
    this.setHover(event.target === this.canvas && this.containsPoint(this.canvasPoint(event)))
  }

  pointerUp(event) {
    if (this.drag && event.pointerId === this.drag.pointerId) {
      this.updateContext(event)
      this.finishDrag()
    }
    this.setHover(event.target === this.canvas && this.containsPoint(this.canvasPoint(event)))
  }

  pointerCancel(event) {
    if (this.drag && event.pointerId === this.drag.pointerId) this.finishDrag()
    this.cursorOverride = null
    this.applyCursor()
  }

  // Ends the running drag, once, however it ends (pointer release, cancel,
  // the cursor lock's end, destruction).
  finishDrag() {
    const drag = this.drag
    if (!drag) return
    this.drag = null
    try {
      drag.onEnd?.(drag.context, drag.payload)
    } finally {
      if (this.canvas.hasPointerCapture?.(drag.pointerId)) this.canvas.releasePointerCapture(drag.pointerId)
      this.state.dragging = false
      this.endGesture(drag.gesture)
      this.cursorOverride = null
      this.applyCursor()
    }
  }

  setHover(hovering) {
    if (this.state.hovering !== hovering) this.state.hovering = hovering
    this.applyCursor()
  }

  applyCursor() {
    this.canvas.style.cursor = this.cursorOverride ?? (this.state.hovering || this.drag ? this.defaultCursor : 'default')
  }

  // Gestures -------------------------------------------------------------

  beginGesture(gesture) {
    if (!gesture) return
    this.gesture.generation++
    // A gesture whose end waits for the next tick simply goes on.
    if (this.gesture.open) return
    this.gesture.open = gesture
    gesture.begin?.()
  }

  endGesture(gesture) {
    const open = this.gesture.open
    if (!gesture || !open) return
    const end = () => {
      this.gesture.open = null
      open.end?.()
    }
    if (gesture.endTiming !== 'nextTick') {
      end()
      return
    }
    const generation = this.gesture.generation
    nextTick(() => {
      if (this.gesture.generation === generation && this.gesture.open === open) end()
    })
  }

  // ----------------------------------------------------------------------

  destroy() {
    this.finishDrag()
    // A gesture waiting for the next tick ends now.
    const open = this.gesture.open
    if (open) {
      this.gesture.open = null
      open.end?.()
    }
    if (this.frame !== null) cancelAnimationFrame(this.frame)
    this.frame = null
    if (this.runner) stop(this.runner)
    this.runner = null
    this.observer?.disconnect()
    this.observer = null
    this.listening.abort()
  }
}
