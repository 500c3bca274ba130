import { plugin } from './globals.js'

const CURSOR_VARIABLE = '--vremo-plugin-cursor-lock-cursor'
const LOCK_CLASS = 'vremo-plugin-cursor-lock'

// Locks the pointer for a drag: the plug-in keeps the system cursor in place
// and reports the movements as "VremoPlugin__CursorLockMove" events.
export function createCursorLockClient() {
  let running = null

  function begin({ cursor = null, onMove, onEnd } = {}) {
    running?.end()

    const root = document.documentElement
    let hidden = cursor === null
    let active = true
    root.style.setProperty(CURSOR_VARIABLE, hidden ? 'none' : cursor)
    root.classList.add(LOCK_CLASS)

    const move = (event) => {
      if (active) onMove?.(event.detail)
    }
    const released = (event) => {
      finish()
      onEnd?.(event.detail)
    }

    const lock = {
      setCursor(c) {
        if (!active) return
        root.style.setProperty(CURSOR_VARIABLE, c === null ? 'none' : c)
        if ((c === null) !== hidden) {
          hidden = c === null
          plugin.setCursorLock(true, hidden)
        }
      },
      end() {
        if (!active) return
        finish()
        plugin.setCursorLock(false)
      },
    }

    function finish() {
      if (!active) return
      active = false
      window.removeEventListener('VremoPlugin__CursorLockMove', move)
      window.removeEventListener('VremoPlugin__CursorLockEnd', released)
      root.classList.remove(LOCK_CLASS)
      root.style.removeProperty(CURSOR_VARIABLE)
      if (running === lock) running = null
    }

    window.addEventListener('VremoPlugin__CursorLockMove', move)
    window.addEventListener('VremoPlugin__CursorLockEnd', released)
    plugin.setCursorLock(true, hidden)
    running = lock
    return lock
  }

  return { begin }
}
