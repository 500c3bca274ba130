import { clampUnit, resolveLightDark } from '../core/values.js'
import { colors } from '../theme/colors.js'
import { CanvasWidget } from './CanvasWidget.js'
import {
  WHEEL_DRAG_PIXELS_PER_STEP, WHEEL_PIXELS_PER_STEP, WheelRun, dragValue, wheelSteps,
} from './knobMath.js'

const TRACK_COLOUR = 'rgba(255, 255, 255, 0.15)'
// Each end of the value arc reaches a little further, so that no seam of
// the track shows next to it.
const ARC_END_EXTENSION = 0.01

// A round knob: a track arc with its gap at the bottom and a value arc over
// it. Dragging and the wheel move the model, a position in [0, 1].
//
// options: model { get, set }; idleValue () (shown while neither hovered nor
// dragged, when defined); dragLength (), sizeRem (), displayScale (),
// darkMode (), hoverColor (), activeColor () (undefined: the theme's);
// onBeginGesture, onEndGesture; cursorLock (the page's client).
export class CanvasKnob extends CanvasWidget {
  static OVERSHOOT = 0.15
  static TRACK_START_ANGLE = Math.PI * (1 - CanvasKnob.OVERSHOOT)
  static TRACK_END_ANGLE = Math.PI * CanvasKnob.OVERSHOOT
  static SWEEP = 2 * Math.PI - Math.abs(CanvasKnob.TRACK_END_ANGLE - CanvasKnob.TRACK_START_ANGLE)
  static WHEEL_PIXELS_PER_STEP = WHEEL_PIXELS_PER_STEP
  static WHEEL_DRAG_PIXELS_PER_STEP = WHEEL_DRAG_PIXELS_PER_STEP
  static WHEEL_GESTURE_IDLE_MS = 500

  constructor(canvas, options) {
    super(canvas, { defaultCursor: 'ns-resize' })
    this.options = options
    this.state.wheelGesture = false
    this.wheelRun = null
    this.wheelTimer = null
    canvas.addEventListener('wheel', (event) => this.wheel(event), { passive: false, signal: this.listening.signal })
  }

  knobSize() {
    return this.options.sizeRem() * this.options.displayScale()
  }

  containsPoint({ x, y }) {
    return Math.hypot(x - this.width / 2, y - this.height / 2) <= this.knobSize() / 2 + 1
  }

  // The model while hovered or dragged, else the idle value when given.
  shownValue() {
    const idle = this.options.idleValue?.()
    const active = this.state.hovering || this.state.dragging
    return !active && idle !== undefined && idle !== null ? idle : this.options.model.get()
  }

  colour() {
    const { darkMode, activeColor, hoverColor } = this.options
    const dark = darkMode()
    if (this.state.dragging || this.state.wheelGesture) return resolveLightDark(activeColor?.() ?? colors.positive.DEFAULT, dark)
    if (this.state.hovering) return resolveLightDark(hoverColor?.() ?? colors.positive.dark, dark)
    return resolveLightDark(colors.foreground, dark)
  }

  draw(ctx) {
    const size = this.knobSize()
    const thickness = 0.22 * size
    const radius = (size - thickness) / 2
    const value = this.shownValue()
    const colour = this.colour()
    if (!(radius > 0)) return
    const cx = this.width / 2
    const cy = this.height / 2
    const start = CanvasKnob.TRACK_START_ANGLE
    ctx.lineWidth = thickness
    ctx.strokeStyle = TRACK_COLOUR
    ctx.beginPath()
    ctx.arc(cx, cy, radius, start, start + CanvasKnob.SWEEP)
    ctx.stroke()

    const v = Number.isFinite(value) ? clampUnit(value) : 0
    if (v <= 0) return
    ctx.strokeStyle = colour
    ctx.beginPath()
    ctx.arc(cx, cy, radius, start - ARC_END_EXTENSION, start + v * CanvasKnob.SWEEP + ARC_END_EXTENSION)
    ctx.stroke()
  }

  // Drag: from the pointer's vertical distance, or from the cursor lock's
  // movements once the plug-in reports them (it then holds the pointer
  // still). Shift makes it finer; a Shift change restarts from the current
  // value, so the value never jumps.
  startDrag(event) {
    this.endWheelGesture()
    const { model, dragLength, cursorLock, onBeginGesture, onEndGesture } = this.options
    const payload = { startValue: model.get(), shift: event.shiftKey, lockSum: 0, locked: false, lock: null }
    const restart = () => {
      payload.startValue = model.get()
      payload.lockSum = 0
    }
    return {
      payload,
      gesture: { begin: () => onBeginGesture?.(), end: () => onEndGesture?.(), endTiming: 'immediate' },
      onStart: () => {
        payload.lock = cursorLock?.begin({
          cursor: null,
          onMove: (detail) => {
            if (this.drag?.payload !== payload) return
            if (!payload.locked) {
              payload.locked = true
              restart()
            }
            if (Boolean(detail?.shiftKey) !== payload.shift) {
              payload.shift = Boolean(detail?.shiftKey)
              restart()
              return
            }
            const movement = Number(detail?.movementY)
            if (!Number.isFinite(movement)) return
            payload.lockSum += movement
            model.set(dragValue(payload.startValue, payload.lockSum, dragLength(), payload.shift))
          },
          onEnd: () => {
            if (this.drag?.payload === payload) this.finishDrag()
          },
        }) ?? null
      },
      onMove: (context) => {
        if (payload.locked) return
        if (context.event.shiftKey !== payload.shift) {
          payload.shift = context.event.shiftKey
          context.resetStart()
          restart()
          return
        }
        model.set(dragValue(payload.startValue, context.delta.y, dragLength(), payload.shift))
      },
      onEnd: () => payload.lock?.end(),
    }
  }

  // Wheel: one notch moves 10 px of drag; a run keeps its start so that the
  // steps add up exactly, and the gesture closes 500 ms after the last notch.
  wheel(event) {
    if (this.drag || event.ctrlKey || event.metaKey) return
    if (!this.containsPoint(this.canvasPoint(event))) return
    const steps = wheelSteps(event)
    if (steps === 0) return
    event.preventDefault()
    const { model, dragLength, onBeginGesture } = this.options
    if (!this.wheelRun || this.wheelRun.fine !== event.shiftKey) this.wheelRun = new WheelRun(model.get(), event.shiftKey)
    const value = this.wheelRun.step(steps, dragLength())
    if (value !== model.get()) {
      if (!this.state.wheelGesture) {
        this.state.wheelGesture = true
        onBeginGesture?.()
      }
      model.set(value)
    }
    clearTimeout(this.wheelTimer)
    this.wheelTimer = setTimeout(() => this.endWheelGesture(), CanvasKnob.WHEEL_GESTURE_IDLE_MS)
  }

  endWheelGesture() {
    clearTimeout(this.wheelTimer)
    this.wheelTimer = null
    this.wheelRun = null
    if (!this.state.wheelGesture) return
    this.state.wheelGesture = false
    this.options.onEndGesture?.()
  }

  setHover(hovering) {
    super.setHover(hovering)
    if (!hovering) this.endWheelGesture()
  }

  destroy() {
    this.endWheelGesture()
    super.destroy()
  }
}
