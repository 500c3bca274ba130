#include "plugin/src/shell/gui/cursor_move.hpp"

#include "platform/editor/web_view.hpp"
#include "plugin/src/shell/log.hpp"

namespace vremo_plugin::shell::gui::cursor_move {

void CursorMove::move_for_display_scale(platform::editor::WebView* web_view, double ratio) {
    if (!web_view) return;
    if (auto moved = web_view->move_pointer_for_zoom(ratio); !moved)
        VLOG_ERROR(kLogTarget, "Error moving mouse cursor: {}", moved.error().message);
}

void CursorMove::forget_remainder(platform::editor::WebView* web_view) {
    if (web_view) (void)web_view->forget_pointer_remainder();
}

} // namespace vremo_plugin::shell::gui::cursor_move
