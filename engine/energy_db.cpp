#include "engine/energy_db.hpp"
#include "engine/vector_clones.hpp"

#include <bit>
#include <cstdint>

namespace brindlewick_cpp {

// Thousands of meter values per spectral frame, so the logarithm is written
// to vectorise without selects or division: x = m·2^e with m in [1, 2), and
// log2 m = t·p(t) with t = m − 1, p a degree-7 Chebyshev fit of
// log2(1 + t)/t on [0, 1] (within 2e-7 of log2 m, about 1e-6 dB).
BRINDLEWICK_VECTOR_CLONES void energy_to_db(const float* __restrict energy, float* __restrict db,
                                            std::size_t count) noexcept {
    constexpr float kDbPerLog2 = 3.0102999566398120f; // 10·log10(2)
    for (std::size_t i = 0; i < count; ++i) {
        float x = energy[i];
        x = x > kMeterFloorEnergy ? x : kMeterFloorEnergy; // also maps NaN to the floor
        x = x < 1.0e30f ? x : 1.0e30f;
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        const float e = static_cast<float>(static_cast<int32_t>(bits >> 23) - 127);
        const float t = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u) - 1.0f;
        float p = -0.0123706424f;
        p = p * t + 0.0637875943f;
        p = p * t - 0.155599966f;
        p = p * t + 0.256179703f;
        p = p * t - 0.353454683f;
        p = p * t + 0.480073749f;
        p = p * t - 0.721310723f;
        p = p * t + 1.44269477f;
        float d = (e + t * p) * kDbPerLog2;
        d = d < kMeterMaxDb ? d : kMeterMaxDb;
        d = d > kMeterMinDb ? d : kMeterMinDb;
        db[i] = d;
    }
}

} // namespace brindlewick_cpp
