// The levels of the editor platform's diagnostics, which the plug-in's logger
// writes (the helper process sends its own over the channel).
#pragma once

#include <cstdint>

namespace vremo_plugin::platform::editor {

// First and Last bound the range the helper channel carries: a new level moves Last.
enum class LogLevel : uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, First = Error, Last = Debug };

} // namespace vremo_plugin::platform::editor
