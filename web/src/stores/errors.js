// The plug-in's errors that wait to be shown and acknowledged.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { detailOf, listen } from '../core/events.js'

export const useErrorsStore = defineStore('errors', () => {
  const pendingErrors = ref([])
  // Every id ever accepted, not only those still listed: the plug-in re-sends
  // its pending errors with the full state, and an error that is already on
  // screen must not be shown and acknowledged a second time.
  const accepted = new Set()

  listen('VremoPlugin__Error', (event) => {
    const { id, message } = detailOf(event)
    if (accepted.has(id)) {
      console.warn('Error with id ' + id + ' received multiple times - discarding')
      return
    }
    accepted.add(id)
    pendingErrors.value.push({ id, message })
  })

  // Takes the oldest pending error out of the list, or undefined.
  function takeNext() {
    return pendingErrors.value.shift()
  }

  return { pendingErrors, takeNext }
})
