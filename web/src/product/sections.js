// The product view's knobs in their sections: a section's title (none for
// the last) and colours, and each knob's parameter key, help text and how it
// shows its value. The page shows these knobs and no others.
export const SECTIONS = [
  {
    title: 'Reverb',
    hover: '#A44FFF',
    active: '#B570FF',
    knobs: [
      { key: 'length', help: 'The time after which the reverb tail reaches -60 dB.', time: true },
      { key: 'tone', help: "The reverb tail's brightness." },
      { key: 'shimmer', help: 'The amount of sparkles that are pitched up.' },
    ],
  },
  {
    title: 'Sparkle',
    hover: '#00C8B1',
    active: '#20EDD4',
    knobs: [
      { key: 'rate', help: 'How often new sparkles are created.', middle: 10 },
      { key: 'decay', help: 'How quickly each sparkle decreases in volume.' },
      { key: 'density', help: 'Play only the loudest sparkles.' },
    ],
  },
  {
    title: '',
    hover: '#FF7732',
    active: '#FF9467',
    knobs: [
      { key: 'width', help: 'Stereo width of the wet signal.' },
      { key: 'mix', help: 'Blend between the original and wet signal.' },
    ],
  },
]
