import defaultTheme from 'tailwindcss/defaultTheme'
import { colors } from './src/theme/colors.js'

/** @type {import('tailwindcss').Config} */
export default {
  // Relative to this file: the build also runs from CMake.
  content: { relative: true, files: ['./index.html', './src/**/*.{vue,js}'] },
  darkMode: 'class',
  theme: {
    extend: {
      colors,
      fontFamily: {
        sans: ['Jost', ...defaultTheme.fontFamily.sans],
      },
    },
  },
}
