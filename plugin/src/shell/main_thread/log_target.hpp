// The log target that the main-thread object and its parts write under.
#pragma once

#include <string_view>

namespace vremo_plugin::shell::main_thread {

inline constexpr std::string_view kLogTarget = "vremo_plugin::shell::main_thread";

} // namespace vremo_plugin::shell::main_thread
