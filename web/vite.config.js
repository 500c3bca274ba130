import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { viteSingleFile } from 'vite-plugin-singlefile'

// The inlined style sheet keeps the attributes of the <link> it replaced,
// which mean nothing on a <style> element.
const plainStyleElement = {
  name: 'brindlewick-plain-style-element',
  enforce: 'post',
  generateBundle: {
    order: 'post',
    handler(_, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type === 'asset' && file.fileName.endsWith('.html')) {
          file.source = String(file.source).replace(/<style rel="stylesheet" crossorigin>/g, '<style>')
        }
      }
    },
  },
}

// The plug-in loads the page from a string without a base address, so every
// script, style and font is inlined into one HTML file.
export default defineConfig({
  plugins: [vue(), viteSingleFile(), plainStyleElement],
  build: {
    // The system web view of older macOS releases; light-dark() colours are
    // lowered to variables there.
    target: 'safari13',
    cssTarget: 'safari13',
    // One chunk: nothing to preload.
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.js'],
    restoreMocks: true,
  },
})
