// Value arithmetic of the knob: drags and wheel runs move a position in
// [0, 1] by a distance in pixels.

import { clamp, clampUnit } from '../core/values.js'

// Shift makes drags and wheel runs ten times finer.
export const FINE_FACTOR = 10

export const effectiveDragLength = (dragLength, fine) => (fine ? dragLength * FINE_FACTOR : dragLength)

// The position after a vertical movement (pixels, downwards positive) from a
// start position; upwards raises it. A drag length that is not a positive
// number moves nothing, so no non-finite value can come out.
export function dragValue(start, movement, dragLength, fine) {
  const length = effectiveDragLength(dragLength, fine)
  if (!(length > 0) || !Number.isFinite(length) || !Number.isFinite(movement)) return clampUnit(start)
  return clampUnit(start - movement / length)
}

export const WHEEL_PIXELS_PER_STEP = 20
export const WHEEL_DRAG_PIXELS_PER_STEP = 10

// Wheel steps of one event, in [-1, 1]: one notch is one step whatever the
// device reports. Horizontal wheels count only with Shift (which some
// systems turn vertical wheels into).
export function wheelSteps(event) {
  let steps = event.deltaY
  if (steps === 0 && event.shiftKey) steps = event.deltaX
  if (event.webkitDirectionInvertedFromDevice) steps = -steps
  if (event.deltaMode === 0) steps /= WHEEL_PIXELS_PER_STEP
  return Number.isFinite(steps) ? clamp(steps, -1, 1) : 0
}

// One wheel run: a start position and the pixels moved since, restarted when
// Shift changes or a bound cut the value (so that turning back moves at once).
export class WheelRun {
  constructor(start, fine) {
    this.start = start
    this.sum = 0
    this.fine = fine
  }

  // The position after one more event of the given steps.
  step(steps, dragLength) {
    const length = effectiveDragLength(dragLength, this.fine)
    if (!(length > 0) || !Number.isFinite(length)) return clampUnit(this.start)
    this.sum += steps * WHEEL_DRAG_PIXELS_PER_STEP
    const raw = this.start - this.sum / length
    const value = clampUnit(raw)
    if (value !== raw) {
      this.start = value
      this.sum = 0
    }
    return value
  }
}
