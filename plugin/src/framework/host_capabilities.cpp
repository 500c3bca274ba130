#include "plugin/src/framework/host_capabilities.hpp"

#include <cstring>

#include "plugin/src/framework/log.hpp"
#include "plugin/src/framework/util/utf8.hpp"

namespace vremo_plugin::host_capabilities {

std::string_view debug_name(KnownHost host) {
    switch (host) {
    case KnownHost::Bitwig: return "Bitwig";
    case KnownHost::Reaper: return "Reaper";
    case KnownHost::Logic: return "Logic";
    }
    return "";
}

std::string lossy_utf8(const char* text) { return text ? framework::util::lossy_utf8(std::string_view(text)) : std::string(); }
std::string lossy_utf8(std::string_view bytes) { return framework::util::lossy_utf8(bytes); }

HostIdentity HostIdentity::from_host_info(const clap_host_t* host) {
    if (!host) return {};
    return {lossy_utf8(host->name), lossy_utf8(host->vendor), lossy_utf8(host->url), lossy_utf8(host->version)};
}

std::optional<KnownHost> known_host_from_identity(const HostIdentity& identity) {
    std::string lower = identity.name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::optional<KnownHost> result;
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
