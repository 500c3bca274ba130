// The levels of the editor platform's diagnostics, which the plug-in's logger
// writes (the helper process sends its own over the channel).
#pragma once

#include <cstdint>

namespace vremo_plugin::platform::editor {

enum class LogLevel : uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4 };

} // namespace vremo_plugin::platform::editor
