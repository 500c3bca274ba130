import { defineStore } from 'pinia'
import { computed, effectScope, reactive, readonly, shallowReactive, watch } from 'vue'
import { detailOf, listen } from '../core/events.js'
import { plugin } from '../core/globals.js'
import { clamp, sendableJson } from '../core/values.js'

// Mirrors the plug-in's parameters and properties. Each entry remembers the
// JSON text of the last value known to the plug-in (reported by it or sent to
// it), so that values coming from the plug-in are never echoed back and
// repeated writes of one value go out once.
export const usePropertiesStore = defineStore('properties', () => {
  const parameters = shallowReactive(new Map())
  const properties = shallowReactive(new Map())
  // Entries outlive the components that ask for them, so their watchers live
  // in a scope of the store's own rather than in a component's.
  const scope = effectScope(true)

  function watchEntry(source, send) {
    // 'post': all writes of one update cycle collapse into one send of the newest value.
    scope.run(() => watch(source, send, { deep: true, flush: 'post' }))
  }

  function createParameter(id, base, mod, lastJson) {
    const entry = reactive({ base, mod, lastJson })
    watchEntry(() => entry.base, (value) => {
      const json = sendableJson(value)
      // A NaN or an infinity is never sent.
      if (json === null || typeof value !== 'number' || json === entry.lastJson) return
      entry.lastJson = json
      plugin.setParameterValue(id, value)
    })
    parameters.set(id, entry)
    return entry
  }

  function createProperty(id, value, lastJson, reported) {
    const entry = reactive({ value, lastJson, reported })
    watchEntry(() => entry.value, (newValue) => {
      // A property is the plug-in's to create: a default the page made up
      // is not sent before the plug-in has reported the property.
      if (!entry.reported) return
      const json = sendableJson(newValue)
      if (json === null || json === entry.lastJson) return
      entry.lastJson = json
      plugin.setPropertyValue(id, newValue)
    })
    properties.set(id, entry)
    return entry
  }

  // A reported value is known to the plug-in: its JSON text is remembered
  // with it, so that the value's watcher does not send it back.
  listen('VremoPlugin__ParameterValue', (event) => {
    const { id, base, mod } = detailOf(event)
    const lastJson = JSON.stringify(base)
    Object.assign(parameters.get(id) ?? createParameter(id, base, mod, lastJson), { lastJson, base, mod })
  })

  listen('VremoPlugin__PropertyValue', (event) => {
    const { id, value } = detailOf(event)
    const lastJson = JSON.stringify(value)
    Object.assign(properties.get(id) ?? createProperty(id, value, lastJson, true), { lastJson, value, reported: true })
  })

  function syncParameter(id, name, isInteger, defaultValue, minValue, maxValue, precision, unit) {
    const entry = parameters.get(id) ?? createParameter(id, defaultValue, 0, undefined)
    const constrain = (v) => {
      const clamped = clamp(v, minValue, maxValue)
      return isInteger ? Math.round(clamped) : clamped
    }
    return {
      id,
      name,
      isInteger,
      minValue,
      maxValue,
      defaultValue,
      precision,
      unit,
      get base() {
        return entry.base
      },
      set base(value) {
        const v = constrain(value)
        // A computed NaN is dropped, not stored.
        if (typeof v !== 'number' || Number.isNaN(v)) return
        entry.base = v
      },
      get mod() {
        return entry.mod
      },
      get summed() {
        return constrain(entry.base + entry.mod)
      },
    }
  }

  function syncParameterBool(id, name, defaultValue) {
    const parameter = syncParameter(id, name, true, defaultValue ? 1 : 0, 0, 1, 1, '')
    return {
      id,
      name,
      parameter,
      get base() {
        return parameter.base !== 0
      },
      set base(value) {
        parameter.base = value ? 1 : 0
      },
    }
  }

  function propertyEntry(id, defaultValue) {
    return properties.get(id) ?? createProperty(id, defaultValue, undefined, false)
  }

  function syncProperty(id, defaultValue) {
    const entry = propertyEntry(id, defaultValue)
    return {
      id,
      ref: computed({
        get: () => entry.value,
        set: (value) => {
          entry.value = value
        },
      }),
    }
  }

  function syncPropertyReadonly(id, defaultValue) {
    const entry = propertyEntry(id, defaultValue)
    return { id, ref: computed(() => readonly(entry).value) }
  }

  return {
    parameters,
    properties,
    syncParameter,
    syncParameterBool,
    syncProperty,
    syncPropertyReadonly,
  }
})
