import { defineStore } from 'pinia'
import { isPlainObject } from '../core/events.js'

// Each of the plug-in's JSON state domains arrives as the event
// "StateDomain_" + domain id; its store mirrors the domain's object.

export const PRESET_META_DEFAULT = { pathInPresetDir: null, displayName: 'Init Preset', dirty: false }
export const UNDO_DEFAULT = { canUndo: false, canRedo: false }

// Members absent from the detail keep their values; nested objects merge.
function mergeInto(target, source) {
  for (const [key, value] of Object.entries(source)) {
    if (isPlainObject(target[key]) && isPlainObject(value)) mergeInto(target[key], value)
    else target[key] = value
  }
}

const definitions = new Map()

export function useStateDomainStore(domainId, defaults) {
  const storeId = 'StateDomain_' + domainId
  let useStore = definitions.get(storeId)
  if (!useStore) {
    useStore = defineStore(storeId, {
      state: () => structuredClone(defaults),
      actions: {
        apply(detail) {
          if (isPlainObject(detail)) mergeInto(this.$state, detail)
        },
      },
    })
    definitions.set(storeId, useStore)
  }
  const store = useStore()
  // Registered once per store instance, on first use, and removed only when
  // the store itself is disposed (not with the component that used it first).
  if (!store.$vremoListener) {
    const listener = (event) => store.apply(event.detail)
    window.addEventListener(storeId, listener)
    store.$vremoListener = listener
    const dispose = store.$dispose
    store.$dispose = () => {
      window.removeEventListener(storeId, listener)
      dispose()
    }
  }
  return store
}

export const usePresetMetaStore = () => useStateDomainStore('PresetMeta', PRESET_META_DEFAULT)
export const useUndoStore = () => useStateDomainStore('Undo', UNDO_DEFAULT)
