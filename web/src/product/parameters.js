import { defineStore } from 'pinia'
import { shallowRef } from 'vue'
import { usePropertiesStore } from '../stores/properties.js'

// The product's parameters as the page sees them (key, field id, name,
// default, range, unit); all continuous, shown with two decimals.
export const PARAMETERS = [
  { key: 'mix', id: 0, name: 'Mix', defaultValue: 0.5, min: 0, max: 1, unit: '%' },
  { key: 'wetGain', id: 13294, name: 'Wet Gain', defaultValue: 0, min: -24, max: 24, unit: 'dB' },
  { key: 'width', id: 7, name: 'Width', defaultValue: 1, min: 0, max: 1, unit: '%' },
  { key: 'lowCut', id: 8, name: 'Low Cut', defaultValue: 0, min: 0, max: 1, unit: 'Hz' },
  { key: 'highCut', id: 9, name: 'High Cut', defaultValue: 1, min: 0, max: 1, unit: 'Hz' },
  { key: 'length', id: 1, name: 'Length', defaultValue: 0.5, min: 0, max: 1, unit: undefined },
  { key: 'tone', id: 2, name: 'Tone', defaultValue: 0.8, min: 0, max: 1, unit: '%' },
  { key: 'rate', id: 3, name: 'Rate', defaultValue: 5, min: 0.1, max: 100, unit: 'Hz' },
  { key: 'decay', id: 4, name: 'Decay', defaultValue: 0, min: -1, max: 1, unit: '%' },
  { key: 'density', id: 6, name: 'Density', defaultValue: 1, min: 0, max: 1, unit: '%' },
  { key: 'shimmer', id: 5, name: 'Shimmer', defaultValue: 0, min: 0, max: 1, unit: '%' },
]

export const useBrindlewickParameters = defineStore('BrindlewickParameters', () => {
  const properties = usePropertiesStore()
  return Object.fromEntries(PARAMETERS.map((p) => [
    p.key,
    shallowRef(properties.syncParameter(p.id, p.name, false, p.defaultValue, p.min, p.max, 2, p.unit)),
  ]))
})
