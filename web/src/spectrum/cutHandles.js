// Which cut handle a press takes. Close handles' hit areas overlap, and once
// the lines meet (High Cut never lies below Low Cut) each direction has only
// one handle that can move: a press on both waits for the drag's direction,
// so the handles can always be pulled apart.

export const LOW = 0
export const HIGH = 1

// The handles whose hit areas (halfWidth either side of their lines) hold x;
// x and lines in px from the view's left edge.
export const handlesAt = (x, lines, halfWidth) => [LOW, HIGH].filter((i) => Math.abs(x - lines[i]) <= halfWidth)

// Whether a handle can move left (direction < 0) or right, with the cuts at
// the x ratios [low, high].
export function canMove(handle, direction, [low, high]) {
  if (handle === LOW) return direction < 0 ? low > 0 : low < high
  return direction > 0 ? high < 1 : high > low
}

// Of the handles under a press at x, the one that a drag in `direction`
// moves: one that can move that way, the nearer line first, then the one not
// dragged last; null while none can.
export function handleForDrag(under, { x, lines, ratios, direction, lastDragged }) {
  const movable = under.filter((i) => canMove(i, direction, ratios))
  const distance = (i) => Math.abs(x - lines[i])
  movable.sort((a, b) => distance(a) - distance(b) || Number(a === lastDragged) - Number(b === lastDragged))
  return movable.length ? movable[0] : null
}
