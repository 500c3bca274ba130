// The spectrum renderer as one script for tests in a browser.
export { SpectrumRenderer } from '../../src/spectrum/renderer.js'
export { frameFromJson } from '../../src/spectrum/mapping.js'
