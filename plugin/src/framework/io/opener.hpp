// Shows a folder in the desktop's file manager.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "platform/os/desktop_opener.hpp"

namespace vremo_plugin::framework::io::opener {

// Starts `opener` (looked up in PATH unless it holds a "/") with the folder,
// made absolute, as its only argument: an argument list, no shell; standard
// input from /dev/null and no other descriptor of the host inherited. The
// opener runs in a session of its own through an intermediate that exits at
// once and is reaped before this returns, so nothing waits for the opener
// and no thread is left behind. Fails when the opener or the intermediate
// cannot be started; what the opener itself does is not awaited. [main thread]
Status open_folder(const std::filesystem::path& folder,
                   std::string_view opener = platform::os::kDesktopOpener);

} // namespace vremo_plugin::framework::io::opener
