// Meter energy to dB: 10·log10(max(e, 1e-12)) clamped to [-60, 24], by the
// kernel energy_to_db (kernels.hpp).
#pragma once

#include <cstddef>

namespace brindlewick_cpp {

inline constexpr float kMeterFloorEnergy = 1.0e-12f;
inline constexpr float kMeterMinDb = -60.0f;
inline constexpr float kMeterMaxDb = 24.0f;

} // namespace brindlewick_cpp
