// The display scale, shared with the plug-in (and through it with every
// instance), and dark mode.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { listen } from '../core/events.js'
import { plugin } from '../core/globals.js'
import { clamp } from '../core/values.js'

export const MIN_DISPLAY_SCALE = 8
export const MAX_DISPLAY_SCALE = 14

export const useThemeStore = defineStore('theme', () => {
  const scale = ref(11)
  const darkMode = ref(true)

  // The page's own changes are clamped and sent; the plug-in's are taken as
  // they come (another instance already chose them).
  const displayScale = computed({
    get: () => scale.value,
    set(value) {
      const clamped = clamp(value, MIN_DISPLAY_SCALE, MAX_DISPLAY_SCALE)
      if (Number.isNaN(clamped) || clamped === scale.value) return
      scale.value = clamped
      plugin.setDisplayScale(clamped)
    },
  })

  listen('VremoPlugin__DisplayScale', (event) => {
    const value = event.detail?.value
    if (Number.isFinite(value)) scale.value = value
  })

  return { displayScale, darkMode }
})
