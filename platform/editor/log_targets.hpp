// The plug-in's log targets that the editor's helper files its records
// under: the modules its native services work for. One list for both sides,
// so that a record from the helper lands where the plug-in's own do.
#pragma once

#include <string_view>

namespace vremo_plugin::platform::editor::log_targets {

inline constexpr std::string_view kGui = "vremo_plugin::shell::gui";
inline constexpr std::string_view kCursorLock = "vremo_plugin::shell::gui::cursor_lock";
inline constexpr std::string_view kCursorMove = "vremo_plugin::shell::gui::cursor_move";
inline constexpr std::string_view kNativeMenu = "vremo_plugin::shell::native_menu";

} // namespace vremo_plugin::platform::editor::log_targets
