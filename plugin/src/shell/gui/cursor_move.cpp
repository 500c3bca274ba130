/*
 * Forwards pointer moves for a zoom change, and resets of the rounded-away remainder, to the open
 * view's native side; without a view nothing happens.
 */
#include "plugin/src/shell/gui/cursor_move.hpp"

#include "platform/editor/web_view.hpp"

namespace vremo_plugin::shell::gui::cursor_move {

void CursorMove::move_for_display_scale(platform::editor::WebView* web_view, double ratio) {
    if (web_view) web_view->move_pointer_for_zoom(ratio);
}

void CursorMove::forget_remainder(platform::editor::WebView* web_view) {
    if (web_view) web_view->forget_pointer_remainder();
}

} // namespace vremo_plugin::shell::gui::cursor_move
