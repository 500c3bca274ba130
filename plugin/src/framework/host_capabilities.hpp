// What the plug-in learned about its host from the CLAP host record.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clap/clap_abi.hpp"

namespace vremo_plugin::host_capabilities {

// Hosts recognised by a substring of their lowercased name; no value means none matched.
enum class KnownHost { Bitwig, Reaper, Logic };

std::string_view debug_name(KnownHost host);

// After from_host_info, each text is valid UTF-8, and it is empty when the host left it null.
struct HostIdentity {
    std::string name;
    std::string vendor;
    std::string url;
    std::string version;

    static HostIdentity from_host_info(const clap_host_t* host);
};

struct HostCapabilities {
    HostIdentity identity;
    std::optional<KnownHost> known_host;

    static HostCapabilities from_host_info(const clap_host_t* host);
};

// Reads only the name; vendor, URL and version play no part.
std::optional<KnownHost> known_host_from_identity(const HostIdentity& identity);

} // namespace vremo_plugin::host_capabilities
