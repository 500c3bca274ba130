// Value helpers shared by the stores and the controls.

export const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi)

export const clampUnit = (v) => clamp(v, 0, 1)

export const roundToMultiple = (v, step) => Math.round(v / step) * step

// Knob skew for a parameter with a middle value: the middle always sits at
// position 0.5; without a middle the mapping is linear. So is it for a middle
// on or outside a bound, whose exponent would be 0 or infinite and turn the
// ends of the travel into NaN or infinities.
function skewRatio(min, max, middle) {
  if (middle === undefined || middle === null) return 0.5
  const r = (middle - min) / (max - min)
  return r > 0 && r < 1 ? r : 0.5
}

export function valueToPosition(v, min, max, middle) {
  const t = clamp((v - min) / (max - min), 0, 1)
  return t ** (Math.log(0.5) / Math.log(skewRatio(min, max, middle)))
}

export function positionToValue(p, min, max, middle) {
  return min + clampUnit(p) ** (Math.log(skewRatio(min, max, middle)) / Math.log(0.5)) * (max - min)
}

// Colour tokens are written as light-dark(light, dark); canvas drawing needs
// the one colour that shows.
export function resolveLightDark(text, dark) {
  return text.replace(/light-dark\(\s*([^,()]+(?:\([^()]*\))?)\s*,\s*([^,()]+(?:\([^()]*\))?)\s*\)/g,
    (_, light, darkColour) => (dark ? darkColour : light).trim())
}

// JSON text of a value that is about to be sent, or null when it holds a
// number that JSON cannot carry (NaN, an infinity) or is not JSON at all.
export function sendableJson(value) {
  let finite = true
  const text = JSON.stringify(value, (_, v) => {
    if (typeof v === 'number' && !Number.isFinite(v)) finite = false
    return v
  })
  return finite && text !== undefined ? text : null
}
