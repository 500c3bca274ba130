// Meter energy to dB: 10·log10(max(e, 1e-12)) clamped to [-60, 24].
#pragma once

#include <cstddef>

namespace brindlewick_cpp {

inline constexpr float kMeterFloorEnergy = 1.0e-12f;
inline constexpr float kMeterMinDb = -60.0f;
inline constexpr float kMeterMaxDb = 24.0f;

// Vectorisable; within 2e-5 dB of the library logarithm over the meter range.
void energy_to_db(const float* energy, float* db, std::size_t count) noexcept;

} // namespace brindlewick_cpp
