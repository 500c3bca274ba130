// Sizes between the editor's logical points, the host's units and the web
// view's pixels.
//
// The editor's host window API is X11, which speaks physical pixels: the host
// tells the plug-in its scale (set_scale), sizes exchanged with the host are
// logical sizes times that scale, and the page is zoomed by it so its CSS
// pixels stay logical points.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/fatal.hpp"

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

// The host window API of the editor.
inline constexpr const char* kWindowApi = "x11";

// False: X11 sizes are physical pixels, scaled by the host GUI scale.
constexpr bool host_uses_logical_size() noexcept {
    return false;
}

// Rounded half away from zero, saturating: negative or NaN gives 0, anything
// above the range 4294967295.
inline uint32_t round_to_u32(double value) noexcept {
    if (!(value > 0.0)) return 0;
    const double r = std::round(value);
    if (r >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(r);
}

inline bool valid_scale(double scale) noexcept {
    return std::isfinite(scale) && scale > 0.0;
}

// What the editor's window and page can be. Device pixels per side: never
// zero, and at most 16384. X11 allows 32767, but the page's web process does
// not survive a view of 23170 x 23170 (2 GiB of pixels); 16384 x 16384 draws.
inline constexpr double kMinPixels = 1.0;
inline constexpr double kMaxPixels = 16384.0;
// Logical points (the page's CSS pixels) per side: no more than a window can
// have pixels, so the page never lays out and draws at a size no window shows.
inline constexpr double kMaxLogical = kMaxPixels;
// Host GUI scales (the page's zoom): desktops use 1 to 4. Far outside, the
// page is unreadable, and a zoom of 100000 ends its web process.
inline constexpr double kMinHostScale = 0.25;
inline constexpr double kMaxHostScale = 8.0;

inline bool accepted_host_scale(double scale) noexcept {
    return std::isfinite(scale) && scale >= kMinHostScale && scale <= kMaxHostScale;
}

// `size` with each side clamped so that, at `scale` (finite and positive), it
// spans kMinPixels to kMaxPixels device pixels and at most kMaxLogical
// points; a side that is not a number becomes the smallest.
inline LogicalSize within_window_range(LogicalSize size, double scale) noexcept {
    const double low = kMinPixels / scale;
    const double high = std::fmin(kMaxLogical, kMaxPixels / scale);
    const auto side = [&](double v) { return std::isnan(v) ? low : std::fmin(std::fmax(v, low), high); };
    return {side(size.width), side(size.height)};
}

// A host size in logical points.
inline LogicalSize to_logical(HostSize size, double scale) noexcept {
    if (host_uses_logical_size()) return {double(size.width), double(size.height)};
    return {size.width / scale, size.height / scale};
}

// What the host is told: each side times the scale, rounded.
inline HostSize to_host_size(LogicalSize size, double scale) noexcept {
    if (host_uses_logical_size()) return {round_to_u32(size.width), round_to_u32(size.height)};
    return {round_to_u32(size.width * scale), round_to_u32(size.height * scale)};
}

// The web view's size in device pixels; the scale must be finite and positive.
inline HostSize to_webview_size(LogicalSize size, double scale) {
    if (!valid_scale(scale)) vremo_plugin::fatal("assertion failed: validate_scale_factor(scale_factor)");
    return {round_to_u32(size.width * scale), round_to_u32(size.height * scale)};
}

} // namespace vremo_plugin::shell::gui::dpi
