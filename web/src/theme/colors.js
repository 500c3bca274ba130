// Colour tokens: light and dark value of each. The page forces dark mode, so
// only the dark values show; the light ones keep the tokens complete.
const token = (light, dark) => `light-dark(${light}, ${dark})`

export const colors = {
  foreground: token('#000000', '#E0DCF3'),
  background: {
    DEFAULT: token('#FFFFFF', '#302E36'),
    dark: token('#FFFFFF', '#18171B'),
  },
  border: token('#000000', '#8C99AA'),
  positive: {
    DEFAULT: token('#89FFEA', '#0B838A'),
    dark: token('#44CFB6', '#0E6A6F'),
    light: token('#A3FFEF', '#0999A4'),
  },
  negative: {
    DEFAULT: token('#FF6B6B', '#B31C1C'),
    dark: token('#D04141', '#921111'),
    light: token('#FF8E8E', '#DB2A2A'),
  },
  special: {
    DEFAULT: token('#FF9900', '#C310C1'),
    dark: token('#DF8600', '#A2009A'),
    light: token('#FFB13D', '#D424D7'),
  },
  blue: {
    DEFAULT: token('#CFCBFF', '#2A265E'),
    dark: token('#B7B3E1', '#211D54'),
    light: token('#DBD8FF', '#322E65'),
  },
  gray: {
    light: token('#D5E2E5', '#9EAEC2'),
    dark: token('#B9C5C8', '#68737F'),
  },
  shadow: token('#000000', '#000000'),
  dirty: token('#cc0000', '#ff6666'),
}
