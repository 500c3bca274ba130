// Sizes between the editor's logical points and the host's whole units.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vremo_plugin::shell::gui::dpi {

struct LogicalSize {
    double width;
    double height;
    bool operator==(const LogicalSize&) const = default;
};

struct HostSize {
    uint32_t width;
    uint32_t height;
    bool operator==(const HostSize&) const = default;
};

// Rounded half away from zero, saturating: negative or NaN gives 0, anything
// above the range 4294967295.
inline uint32_t round_to_u32(double value) noexcept {
    if (!(value > 0.0)) return 0;
    const double r = std::round(value);
    if (r >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(r);
}

// The host's window API uses logical sizes (the only one the editor supports),
// so the host GUI scale does not apply to what the host is told.
inline HostSize to_host_size(LogicalSize size) noexcept {
    return {round_to_u32(size.width), round_to_u32(size.height)};
}

} // namespace vremo_plugin::shell::gui::dpi
