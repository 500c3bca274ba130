#include "engine/energy_db.hpp"
#include "engine/vector_clones.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace brindlewick_cpp {

namespace {

// Thousands of meter values per spectral frame, so the logarithm is written
// to vectorise without selects or division: x = m·2^e with m in [1, 2), and
// log2 m = t·p(t) with t = m − 1, p a degree-7 Chebyshev fit of
// log2(1 + t)/t on [0, 1] (within 2e-7 of log2 m, about 1e-6 dB).
//
// Written once for eight lanes held as one vector value (the compiler's
// vector extension) and once per value; both run the same operations.
using Lanes = float __attribute__((vector_size(32)));
using Bits = uint32_t __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(32)));

constexpr float kDbPerLog2 = 3.0102999566398120f; // 10·log10(2)

// Below this energy the result is certainly at or under −60 dB (10·log10 of
// 9.9e-7 is −60.04 dB, far beyond the approximation's error): it reads
// exactly the floor.
constexpr float kSurelyFloor = 9.9e-7f;

// Reinterprets the bits of a value (vectors by reference, see db_of).
template <class To, class From>
[[gnu::always_inline]] inline void bits_into(const From& from, To& to) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    std::memcpy(&to, &from, sizeof to);
}

// out := dB of in, for one value (F = float) or eight lanes (F = Lanes).
// Vector values are passed by reference: their way of passing by value
// differs between the builds.
template <class F, class U, class I>
[[gnu::always_inline]] inline void db_of(const F& in, F& out) noexcept {
    F x = in > kMeterFloorEnergy ? in : kMeterFloorEnergy; // also maps NaN to the floor
    x = x < 1.0e30f ? x : 1.0e30f;
    U bits;
    bits_into(x, bits);
    F e, m;
    if constexpr (std::is_same_v<F, float>) {
        e = static_cast<float>(static_cast<int32_t>(bits >> 23) - 127);
    } else {
        I exponent;
        bits_into(bits >> 23, exponent);
        e = __builtin_convertvector(exponent - 127, F);
    }
    bits_into(U((bits & 0x007fffffu) | 0x3f800000u), m);
    const F t = m - 1.0f;
    F p = t * -0.0123706424f + 0.0637875943f;
    p = p * t - 0.155599966f;
    p = p * t + 0.256179703f;
    p = p * t - 0.353454683f;
    p = p * t + 0.480073749f;
    p = p * t - 0.721310723f;
    p = p * t + 1.44269477f;
    F d = (e + t * p) * kDbPerLog2;
    d = d < kMeterMaxDb ? d : kMeterMaxDb;
    d = d > kMeterMinDb ? d : kMeterMinDb;
    out = d;
}

} // namespace

// Meters are mostly silent in places (bands that do not sound): eight values
// that all read the floor are written without the logarithm.
BRINDLEWICK_VECTOR_CLONES void energy_to_db(const float* __restrict energy, float* __restrict db,
                                            std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        Lanes x;
        std::memcpy(&x, energy + i, sizeof x);
        const Ints low = x < kSurelyFloor;
        uint64_t halves[4];
        std::memcpy(halves, &low, sizeof halves);
        Lanes d = Lanes{} + kMeterMinDb;
        if ((halves[0] & halves[1] & halves[2] & halves[3]) != ~uint64_t{0}) db_of<Lanes, Bits, Ints>(x, d);
        std::memcpy(db + i, &d, sizeof d);
    }
    for (; i < count; ++i) db_of<float, uint32_t, int32_t>(energy[i], db[i]);
}

} // namespace brindlewick_cpp
