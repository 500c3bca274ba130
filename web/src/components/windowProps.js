// The inputs of the window frame, shared by the frame and the plug-in's frame.
export const WINDOW_PROPS = {
  title: { type: String, default: undefined },
  subtitle: { type: String, default: undefined },
  error: { type: Boolean, default: false },
  hasSettingsButton: { type: Boolean, default: false },
  hideHeader: { type: Boolean, default: false },
  headerBackground: { type: String, default: undefined },
  footerBackground: { type: String, default: undefined },
}
