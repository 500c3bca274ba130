/*
 * Formats the build's epoch as an RFC 2822 UTC date, and writes the build facts as JavaScript
 * constants for the editor page.
 */
#include "plugin/src/shell/gui/build_info.hpp"

#include <ctime>

#include "base/json/json.hpp"

#ifndef VREMO_BUILD_EPOCH
#error "VREMO_BUILD_EPOCH, VREMO_BUILD_PROFILE and VREMO_BUILD_TARGET come from the build"
#endif

namespace vremo_plugin::shell::gui::build_info {

const BuildInfo& this_build() {
    // Built once, on the first call.
    static const BuildInfo kBuild{rfc2822_utc(VREMO_BUILD_EPOCH), VREMO_BUILD_PROFILE, VREMO_BUILD_TARGET,
                                  "CLAP"};
    return kBuild;
}

std::string rfc2822_utc(int64_t seconds) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto time = static_cast<std::time_t>(seconds);
    std::tm t{};
    // gmtime_r breaks the seconds down in UTC and writes into a local struct instead of shared
    // static storage.
    gmtime_r(&time, &t);
    // A four-digit year gives 31 characters, such as "Sun, 12 Jul 2026 18:22:27 +0000", which fits
    // with room to spare; snprintf truncates anything longer.
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[t.tm_wday], t.tm_mday,
                  kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string information_script(std::string_view version, const BuildInfo& build) {
    std::string script;
    const auto constant = [&](std::string_view name, std::string_view value) {
        // Constants are separated by one space, with none before the first.
        if (!script.empty()) script += ' ';
        script += "const VremoPlugin__Info__";
        script += name;
        script += " = ";
        // Each value goes through the JSON writer with its script_safe option set.
        framework::json::append_string(script, value, {.script_safe = true});
        script += ';';
    };
    constant("Version", version);
    constant("BuildDate", build.date);
    constant("BuildProfile", build.profile);
    constant("BuildTarget", build.target);
    constant("PluginFormat", build.format);
    return script;
}

} // namespace vremo_plugin::shell::gui::build_info
