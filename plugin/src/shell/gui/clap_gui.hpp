// The host's GUI extension ("clap.gui"): the editor in the host's X11 window.
// The operations work on the instance's editor module; set_parent and
// destroy open and close the editor (main_thread/editor.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vremo_plugin::shell::gui {

// The website-data store that every instance of the plug-in shares: the
// FNV-1a 64-bit hash of the plug-in id from the standard offset basis, then
// from that basis with its 32-bit halves swapped, each written big-endian.
std::array<uint8_t, 16> webview_data_store_identifier(std::string_view plugin_id);

} // namespace vremo_plugin::shell::gui

namespace vremo_plugin::shell::gui::clap_gui {

inline constexpr std::string_view kLogTarget = "vremo_plugin::shell::gui::clap_gui";

// Exactly the API "x11", embedded (not floating).
bool is_api_supported(const char* api, bool is_floating) noexcept;

} // namespace vremo_plugin::shell::gui::clap_gui
