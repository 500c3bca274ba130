// Stores of single plug-in events: the audio state, the host's tempo, and
// whether the plug-in has pushed its state.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { detailOf, listen } from '../core/events.js'
import { requestState } from '../core/globals.js'

export const useAudioStateStore = defineStore('audio_state', () => {
  const activated = ref(false)
  const sampleRate = ref(null)
  listen('VremoPlugin__AudioState', (event) => {
    const detail = detailOf(event)
    activated.value = detail.activated === true
    sampleRate.value = activated.value ? detail.sampleRate ?? null : null
  })
  return { activated, sampleRate }
})

export const useTransportStore = defineStore('transport', () => {
  const tempo = ref(120)
  listen('VremoPlugin__Transport', (event) => {
    tempo.value = detailOf(event).tempo
  })
  return { tempo }
})

export const useAppReadyStore = defineStore('AppReady', () => {
  const ready = ref(false)
  listen('VremoPlugin__StatePushed', () => {
    ready.value = true
  })
  // The listeners of every store already exist: the replay fills them at once.
  requestState()
  return { ready }
})
