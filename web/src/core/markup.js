// Texts with the markers "$n" (line break) and "$p" (paragraph break) become
// markup. Many of them come from the plug-in (error messages, preset names,
// paths), so the text is escaped first: it is shown, never parsed as HTML.

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }

export const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => ESCAPES[c])

export function markersToHtml(text) {
  const lines = escapeHtml(text).split('$n').map((s) => s.trim()).join('<br/>')
  return lines.split('$p').map((s) => `<p>${s.trim()}</p>`).join('')
}
