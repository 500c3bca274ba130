#include "engine/energy_db.hpp"
#include "engine/vector_clones.hpp"

#include <bit>
#include <cstdint>

namespace brindlewick_cpp {

// Thousands of meter values per spectral frame, so the logarithm is written
// to vectorise without selects: x = m·2^e with m in [1, 2), and
// ln m = 2·atanh(z) with z = (m − 1)/(m + 1) in [0, 1/3), whose odd series
// through z^9 is within 2e-6 of ln m (under 1e-5 dB).
BRINDLEWICK_VECTOR_CLONES void energy_to_db(const float* __restrict energy, float* __restrict db, std::size_t count) noexcept {
    constexpr float kDbPerLog2 = 3.0102999566398120f;     // 10·log10(2)
    constexpr float kDbPerNeper = 4.3429448190325183f;    // 10 / ln 10
    for (std::size_t i = 0; i < count; ++i) {
        float x = energy[i];
        x = x > kMeterFloorEnergy ? x : kMeterFloorEnergy;
        x = x < 1.0e30f ? x : 1.0e30f;
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        const float e = static_cast<float>(static_cast<int32_t>(bits >> 23) - 127);
        const float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
        const float z = (m - 1.0f) / (m + 1.0f);
        const float z2 = z * z;
        float s = 1.0f / 9.0f;
        s = s * z2 + 1.0f / 7.0f;
        s = s * z2 + 1.0f / 5.0f;
        s = s * z2 + 1.0f / 3.0f;
        s = s * z2 + 1.0f;
        float d = e * kDbPerLog2 + (2.0f * z * s) * kDbPerNeper;
        d = d < kMeterMaxDb ? d : kMeterMaxDb;
        d = d > kMeterMinDb ? d : kMeterMinDb;
        db[i] = d;
    }
}

} // namespace brindlewick_cpp
