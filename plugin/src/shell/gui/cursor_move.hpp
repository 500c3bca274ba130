// Keeps the pointer over the same point of the page when the page's zoom
// grows or shrinks the editor around its top-left corner. The open view's
// native side reads and moves the pointer and keeps the fraction rounded
// away (platform/editor/pointer_zoom.hpp); without an open view there is
// nothing to move and no fraction to keep. [main thread]
#pragma once

#include <string_view>

#include "platform/editor/log_targets.hpp"

namespace vremo_plugin::platform::editor {
class WebView;
}

namespace vremo_plugin::shell::gui::cursor_move {

inline constexpr std::string_view kLogTarget = platform::editor::log_targets::kCursorMove;

class CursorMove {
  public:
    // `web_view`: the open editor's view, or null.
    void move_for_display_scale(platform::editor::WebView* web_view, double ratio);
    // The next zoom starts from the pointer's real position.
    void forget_remainder(platform::editor::WebView* web_view);
};

} // namespace vremo_plugin::shell::gui::cursor_move
