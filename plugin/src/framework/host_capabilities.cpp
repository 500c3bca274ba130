/*
 * Reads the host's name, vendor, URL and version from its CLAP record and matches the lowercased
 * name against a few known hosts by substring. HostCapabilities::from_host_info runs both steps in
 * order: identity first, then the match, which reads only the name.
 */
#include "plugin/src/framework/host_capabilities.hpp"

#include <cstring>

#include "base/util/ascii.hpp"
#include "base/util/utf8.hpp"
#include "plugin/src/framework/log.hpp"

namespace vremo_plugin::host_capabilities {

std::string_view debug_name(KnownHost host) {
    switch (host) {
    case KnownHost::Bitwig: return "Bitwig";
    case KnownHost::Reaper: return "Reaper";
    case KnownHost::Logic: return "Logic";
    }
    // Reached only for a value outside the three enumerators, which gets an empty name.
    return "";
}

HostIdentity HostIdentity::from_host_info(const clap_host_t* host) {
    // A null record gives four empty strings and so no known host.
    if (!host) return {};
    // Invalid UTF-8 becomes U+FFFD; a text the host leaves out is empty.
    const auto text = [](const char* c) { return c ? framework::util::lossy_utf8(c) : std::string(); };
    return {text(host->name), text(host->vendor), text(host->url), text(host->version)};
}

std::optional<KnownHost> known_host_from_identity(const HostIdentity& identity) {
    const std::string lower = framework::util::ascii_lowercase(identity.name);
    std::optional<KnownHost> result;
    // The first match wins in this order, so a name holding both "bitwig" and "logic" maps to
    // Bitwig.
    if (lower.find("bitwig") != std::string::npos)
        result = KnownHost::Bitwig;
    else if (lower.find("reaper") != std::string::npos)
        result = KnownHost::Reaper;
    else if (lower.find("logic") != std::string::npos)
        result = KnownHost::Logic;
    // The name in its quoted debug form: a host's quote or line break cannot end the line early.
    VLOG_DEBUG("vremo_plugin::host_capabilities", "host alias match: lowercase_name={}, known_host={}",
               framework::util::quoted_for_log(lower),
               result ? fmt::format("Some({})", debug_name(*result)) : std::string("None"));
    return result;
}

HostCapabilities HostCapabilities::from_host_info(const clap_host_t* host) {
    HostCapabilities caps;
    caps.identity = HostIdentity::from_host_info(host);
    caps.known_host = known_host_from_identity(caps.identity);
    return caps;
}

} // namespace vremo_plugin::host_capabilities
