import { existsSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { viteSingleFile } from 'vite-plugin-singlefile'

// The product's parameter table is generated from the plug-in's parameter
// definitions by the CMake build; without it neither the page nor its tests
// can be built.
const parameterTable = fileURLToPath(new URL('./generated/parameters.json', import.meta.url))
if (!existsSync(parameterTable)) {
  throw new Error(
    `${parameterTable} is missing. It is generated from the plug-in's parameter definitions `
      + '(src/parameters.hpp) by the CMake build: build the plug-in first, or only the table with '
      + '"cmake --build <build folder> --target brindlewick_page_parameter_table".',
  )
}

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
