// Help texts, tooltips and error tips by target element, which of them the
// pointer or focus is on, and the directives that register them.
import { defineStore } from 'pinia'
import { computed, reactive, ref } from 'vue'
import { markersToHtml } from '../core/markup.js'

export const TOOLTIP_KINDS = ['help', 'tooltip', 'error']
export const TARGET_ATTRIBUTE = 'data-vremo-ui-tooltip-target'

// Which kind a target shows as its floating tooltip, most important first.
const PREFERENCE = ['error', 'tooltip', 'help']

export const useTooltipStore = defineStore('tooltip', () => {
  const byKind = { help: reactive(new Map()), tooltip: reactive(new Map()), error: reactive(new Map()) }
  const activeTargetId = ref(null)
  let listening = false

  const hasAny = (targetId) => TOOLTIP_KINDS.some((kind) => byKind[kind].has(targetId))

  function setTooltip(targetId, kind, description) {
    const html = markersToHtml(description)
    if (byKind[kind].get(targetId)?.description === html) return
    byKind[kind].set(targetId, { kind, targetId, description: html })
  }

  function removeTooltip(targetId, kind) {
    byKind[kind].delete(targetId)
    if (hasAny(targetId)) return
    // A target's id is its element's id.
    document.getElementById(targetId)?.removeAttribute(TARGET_ATTRIBUTE)
    if (activeTargetId.value === targetId) activeTargetId.value = null
  }

  // The nearest element, itself or an ancestor, that names a target with a tooltip.
  function targetOf(node) {
    let el = node instanceof Element ? node : node?.parentElement
    while (el) {
      const id = el.getAttribute(TARGET_ATTRIBUTE)
      if (id !== null && hasAny(id)) return id
      el = el.parentElement
    }
    return null
  }

  function installListeners() {
    if (listening) return
    listening = true
    const fromTarget = (event) => {
      activeTargetId.value = targetOf(event.target)
    }
    const clear = () => {
      activeTargetId.value = null
    }
    const options = { capture: true, passive: true }
    for (const name of ['mousemove', 'mouseover', 'mousedown', 'mouseup']) {
      document.addEventListener(name, fromTarget, options)
    }
    document.addEventListener('mouseout', (event) => {
      activeTargetId.value = event.relatedTarget ? targetOf(event.relatedTarget) : null
    }, options)
    document.addEventListener('focusin', fromTarget, options)
    document.addEventListener('focusout', (event) => {
      if (event.relatedTarget) activeTargetId.value = targetOf(event.relatedTarget)
      else if (activeTargetId.value === targetOf(event.target)) clear()
    }, options)
    // The pointer left the page.
    document.documentElement.addEventListener('mouseleave', clear)
    window.addEventListener('blur', clear)
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') clear()
    })
  }

  // Gives the element a target id (its own id, or a new random one) and
  // marks it as a tooltip target; answers the id.
  function registerTooltipTarget(el) {
    installListeners()
    if (!el.id) el.id = String(Math.floor(Math.random() * Number.MAX_SAFE_INTEGER))
    el.setAttribute(TARGET_ATTRIBUTE, el.id)
    return el.id
  }

  const tooltips = computed(() => {
    const targets = new Set(TOOLTIP_KINDS.flatMap((kind) => [...byKind[kind].keys()]))
    return [...targets].map((id) => byKind[PREFERENCE.find((kind) => byKind[kind].has(id))].get(id))
  })

  const activeHelpTooltip = computed(() =>
    activeTargetId.value === null ? undefined : byKind.help.get(activeTargetId.value))

  return { activeTargetId, tooltips, activeHelpTooltip, setTooltip, removeTooltip, registerTooltipTarget }
})

// The directives v-help, v-tooltip and v-error register their element's text.
export function tooltipDirective(kind) {
  const update = (el, binding) => {
    const store = useTooltipStore()
    if (binding.value === undefined) {
      if (el.id) store.removeTooltip(el.id, kind)
      return
    }
    store.setTooltip(store.registerTooltipTarget(el), kind, binding.value)
  }
  return {
    mounted: update,
    updated(el, binding) {
      if (binding.value !== binding.oldValue) update(el, binding)
    },
    unmounted(el) {
      if (el.id) useTooltipStore().removeTooltip(el.id, kind)
    },
  }
}
