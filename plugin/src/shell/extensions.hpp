// The plug-in extensions an instance offers, and their C tables.
#pragma once

#include "platform/clap/clap_abi.hpp"

namespace vremo_plugin::shell::extensions {

// The table for an extension id, or null for any id not offered.
const void* find(const char* id) noexcept;

extern const clap_plugin_params_t params;           // params.cpp
extern const clap_plugin_audio_ports_t audio_ports; // ports.cpp
extern const clap_plugin_note_ports_t note_ports;
extern const clap_plugin_latency_t latency;
extern const clap_plugin_state_t state;                 // extensions.cpp
extern const clap_plugin_gui_t gui;                     // gui/clap_gui.cpp
extern const clap_plugin_undo_delta_t undo_delta;       // extensions.cpp
extern const clap_plugin_timer_support_t timer_support; // plugin.cpp
extern const clap_plugin_posix_fd_support_t posix_fd_support;

} // namespace vremo_plugin::shell::extensions
