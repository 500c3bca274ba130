// The editor's zoom, shared by all instances through GlobalData: CSS pixels
// per rem of the page.
#pragma once

#include <cmath>

namespace vremo_plugin::framework::ipc::display_scale {

inline constexpr double kDefault = 11.0;
inline constexpr double kMin = 8.0;
inline constexpr double kMax = 14.0;

// The page keeps its zoom within [kMin, kMax]; anything else (a damaged
// shared file, a stray message) is not a zoom.
inline bool is_valid(double value) {
    return std::isfinite(value) && value >= kMin && value <= kMax;
}

} // namespace vremo_plugin::framework::ipc::display_scale
