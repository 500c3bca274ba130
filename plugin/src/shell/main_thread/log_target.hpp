// The log target that the main-thread object and its parts write under.
#pragma once

namespace vremo_plugin::shell::main_thread {

inline constexpr const char* kLogTarget = "vremo_plugin::shell::main_thread";

} // namespace vremo_plugin::shell::main_thread
