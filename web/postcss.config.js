import autoprefixer from 'autoprefixer'
import tailwindcss from 'tailwindcss'

// The font package names its family "Jost Variable"; the page's style sheet
// and theme call it Jost.
const jostFamily = {
  postcssPlugin: 'jost-family',
  AtRule: {
    'font-face': (rule) => {
      rule.walkDecls('font-family', (decl) => {
        if (decl.value === "'Jost Variable'") decl.value = 'Jost'
      })
    },
  },
}

export default {
  plugins: [jostFamily, tailwindcss, autoprefixer],
}
