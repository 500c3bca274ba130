// Showing a folder or a URL with the desktop's opener (xdg-open): started
// with the target as its only argument, no shell, none of the caller's other
// descriptors, and nothing that waits for it to finish.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vremo_plugin::platform::os {

inline constexpr std::string_view kDesktopOpener = "xdg-open";

// The program's path: itself when it holds a "/", else the first executable
// of that name in PATH (or the standard folders when PATH is unset or empty).
std::optional<std::string> find_program(std::string_view name);

struct OpenRequest {
    // The one argument; it must not start with "-".
    std::string target;
    // Looked up with find_program: the plug-in's folders and the editor
    // helper's links both go to the first xdg-open in PATH.
    std::string_view opener = kDesktopOpener;
    // In a session of its own through setsid --fork, an intermediate that is
    // reaped before the call returns; otherwise a child the caller reaps.
    bool detached = true;
    // Standard output and error to /dev/null instead of the caller's.
    bool quiet = false;
};

struct OpenStarted {
    pid_t pid = 0;       // the opener's when not detached, else 0
    std::string error;   // empty when the opener was started
    std::string program; // the opener's path, as found
};

// [any thread]; a detached start waits the moment the intermediate takes.
OpenStarted open_with_desktop(const OpenRequest& request);

} // namespace vremo_plugin::platform::os
