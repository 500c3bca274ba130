// The window's background pictures, drawn here as SVG and used as CSS
// background images (covering their box). Sizes in SVG units: header
// 672 x 32, footer 672 x 24, knob panel 672 x 116.

// A fixed sequence of pseudo-random numbers, so the pictures never change.
function sequence(seed) {
  let state = seed >>> 0
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0
    return state / 4294967296
  }
}

const fixed = (v) => Number(v.toFixed(2))

// Small four-pointed sparkles and dots scattered over a band.
function sparkles(random, count, width, height, colours, maxSize) {
  let out = ''
  for (let i = 0; i < count; i++) {
    const x = fixed(random() * width)
    const y = fixed(random() * height)
    const colour = colours[Math.floor(random() * colours.length)]
    const opacity = fixed(0.15 + random() * 0.55)
    const size = fixed(0.4 + random() * random() * maxSize)
    if (size > maxSize * 0.45) {
      const s = size
      const t = fixed(size * 0.18)
      out += `<path d="M${x} ${fixed(y - s)}L${fixed(x + t)} ${fixed(y - t)}L${fixed(x + s)} ${y}L${fixed(x + t)} ${fixed(y + t)}`
        + `L${x} ${fixed(y + s)}L${fixed(x - t)} ${fixed(y + t)}L${fixed(x - s)} ${y}L${fixed(x - t)} ${fixed(y - t)}Z" `
        + `fill="${colour}" opacity="${opacity}"/>`
    } else {
      out += `<circle cx="${x}" cy="${y}" r="${fixed(size * 0.35)}" fill="${colour}" opacity="${opacity}"/>`
    }
  }
  return out
}

// A gentle wave across the band.
function wave(width, baseline, amplitude, periods, phase, stroke, opacity, strokeWidth) {
  let d = ''
  const steps = 96
  for (let i = 0; i <= steps; i++) {
    const x = (i / steps) * width
    const y = baseline + amplitude * Math.sin((i / steps) * periods * 2 * Math.PI + phase)
      * (0.55 + 0.45 * Math.sin((i / steps) * Math.PI))
    d += `${i === 0 ? 'M' : 'L'}${fixed(x)} ${fixed(y)}`
  }
  return `<path d="${d}" fill="none" stroke="${stroke}" stroke-width="${strokeWidth}" opacity="${opacity}"/>`
}

const VIOLET = '#A44FFF'
const TEAL = '#00C8B1'
const ORANGE = '#FF7732'
const STARLIGHT = '#FFE6D2'

function header() {
  const random = sequence(7)
  return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 672 32" preserveAspectRatio="xMidYMid slice">'
    + '<defs>'
    + '<linearGradient id="b" x1="0" y1="0" x2="1" y2="1">'
    + '<stop offset="0" stop-color="#2a1448"/><stop offset="0.45" stop-color="#151a3a"/>'
    + '<stop offset="0.8" stop-color="#0b2b2e"/><stop offset="1" stop-color="#0a1f26"/></linearGradient>'
    + '<radialGradient id="g" cx="0.5" cy="1.3" r="0.75"><stop offset="0" stop-color="#5b2aa0" stop-opacity="0.35"/>'
    + `<stop offset="1" stop-color="#5b2aa0" stop-opacity="0"/></radialGradient>`
    + '<linearGradient id="e" x1="0" y1="0" x2="1" y2="0">'
    + `<stop offset="0" stop-color="${VIOLET}"/><stop offset="0.55" stop-color="${TEAL}"/>`
    + `<stop offset="1" stop-color="${ORANGE}"/></linearGradient>`
    + '</defs>'
    + '<rect width="672" height="32" fill="url(#b)"/>'
    + '<rect width="672" height="32" fill="url(#g)"/>'
    + wave(672, 19, 5, 3.2, 0.4, VIOLET, 0.22, 0.6)
    + wave(672, 15, 6, 2.3, 2.1, TEAL, 0.18, 0.5)
    + wave(672, 22, 3, 5.1, 1.2, STARLIGHT, 0.08, 0.4)
    + sparkles(random, 70, 672, 32, [STARLIGHT, '#d9c2ff', '#9ff5e6'], 2.2)
    + '<rect y="31.4" width="672" height="0.6" fill="url(#e)" opacity="0.55"/>'
    + '</svg>'
}

function footer() {
  const random = sequence(11)
  return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 672 24" preserveAspectRatio="xMidYMid slice">'
    + '<defs><linearGradient id="t" x1="0" y1="0" x2="1" y2="0">'
    + `<stop offset="0" stop-color="${VIOLET}" stop-opacity="0"/><stop offset="0.3" stop-color="${VIOLET}" stop-opacity="0.5"/>`
    + `<stop offset="0.7" stop-color="${TEAL}" stop-opacity="0.5"/><stop offset="1" stop-color="${TEAL}" stop-opacity="0"/>`
    + '</linearGradient></defs>'
    + '<rect width="672" height="24" fill="#18181B"/>'
    + '<rect width="672" height="0.5" fill="url(#t)" opacity="0.6"/>'
    + sparkles(random, 24, 672, 24, [STARLIGHT], 0.9)
    + '</svg>'
}

function panel() {
  const random = sequence(23)
  const glow = (id, colour, opacity) =>
    `<radialGradient id="${id}" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="${colour}" stop-opacity="${opacity}"/>`
    + `<stop offset="1" stop-color="${colour}" stop-opacity="0"/></radialGradient>`
  let dots = ''
  for (let x = 8; x < 672; x += 16) {
    for (let y = 8; y < 116; y += 16) dots += `<circle cx="${x}" cy="${y}" r="0.45" fill="#ffffff" opacity="0.05"/>`
  }
  return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 672 116" preserveAspectRatio="xMidYMid slice">'
    + '<defs>'
    + glow('v', VIOLET, 0.16) + glow('t', TEAL, 0.13) + glow('o', ORANGE, 0.13)
    + '<linearGradient id="s" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#000000" stop-opacity="0.35"/>'
    + '<stop offset="0.25" stop-color="#000000" stop-opacity="0"/></linearGradient>'
    + '</defs>'
    + '<rect width="672" height="116" fill="#18181B"/>'
    + dots
    + '<ellipse cx="118" cy="84" rx="150" ry="58" fill="url(#v)"/>'
    + '<ellipse cx="350" cy="84" rx="150" ry="58" fill="url(#t)"/>'
    + '<ellipse cx="566" cy="84" rx="118" ry="58" fill="url(#o)"/>'
    + sparkles(random, 40, 672, 116, [STARLIGHT], 1.2)
    + '<rect width="672" height="116" fill="url(#s)"/>'
    + '</svg>'
}

const asBackground = (svg) => `url("data:image/svg+xml,${encodeURIComponent(svg)}")`

export const HEADER_BACKGROUND = asBackground(header())
export const FOOTER_BACKGROUND = asBackground(footer())
export const PANEL_BACKGROUND = asBackground(panel())

// The CSS background of a box: a picture covers it, centred, over an
// optional colour; anything else is a colour.
export function backgroundStyle(background, colour = '') {
  if (!background) return colour ? { background: colour } : undefined
  return /^url\(/.test(background)
    ? { background: `${colour} ${background} center / cover no-repeat`.trim() }
    : { background }
}
