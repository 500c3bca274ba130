// The facts of this build that the editor page shows, and the script that
// hands them to the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vremo_plugin::shell::gui::build_info {

struct BuildInfo {
    // The commit's date, so a rebuild of one commit gives the same text.
    std::string date;
    std::string profile; // "release" or "debug"
    std::string target;  // the target triple
    std::string format;  // the plug-in format this library is
};

const BuildInfo& this_build();

// "Sun, 12 Jul 2026 18:22:27 +0000" for the UTC time `seconds` after 1970.
std::string rfc2822_utc(int64_t seconds);

// "const VremoPlugin__Info__Version = ...; ...PluginFormat = ...;" with every
// value written as a JSON string.
std::string information_script(std::string_view version, const BuildInfo& build);

} // namespace vremo_plugin::shell::gui::build_info
