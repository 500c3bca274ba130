// Keeps the pointer over the same point of the page when the page's zoom
// grows or shrinks the editor around its top-left corner.
//
// Moving the pointer needs the platform's pointer library; without one the
// pointer stays where it is and there is no remainder to carry.
#pragma once

namespace vremo_plugin::platform::editor {
class WebView;
}

namespace vremo_plugin::shell::gui::cursor_move {

class CursorMove {
  public:
    // `web_view` is the open editor's view, or null.
    void move_for_display_scale(platform::editor::WebView* web_view, double ratio) {
        (void)web_view;
        (void)ratio;
        forget_remainder();
    }
    // The next zoom starts from the pointer's real position.
    void forget_remainder() {}
};

} // namespace vremo_plugin::shell::gui::cursor_move
