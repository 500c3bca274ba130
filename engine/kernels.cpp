// The builds of the engine's kernels and the choice among them. The kernels
// themselves are written once, in kernels.inc; each build compiles them for
// its instruction set inside a namespace of its own. kernels.hpp says how they
// are written and what every build promises.
#include "engine/kernels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/energy_db.hpp"
#include "engine/min_std_random.hpp"

namespace brindlewick_cpp {

namespace {

// The vector extension types of the kernels whose results depend on how
// lanes are grouped (scans, lane shuffles): the same lanes in every build,
// in two registers where one cannot hold them.
using Floats4 = float __attribute__((vector_size(16)));
using Floats8 = float __attribute__((vector_size(32)));
using Ints8 = int32_t __attribute__((vector_size(32)));
using Lanes16 = int16_t __attribute__((vector_size(32)));
using Doubles4 = double __attribute__((vector_size(32)));

// Whether any lane of a comparison result is true.
template <class V> [[gnu::always_inline]] inline bool any_lane(const V& m) noexcept {
    uint64_t w[sizeof(V) / 8];
    std::memcpy(w, &m, sizeof w);
    uint64_t any = 0;
    for (uint64_t x : w)
        any |= x;
    return any != 0;
}

constexpr float kTiny = 1.0e-30f;

} // namespace

// ---- the baseline build -------------------------------------------------------------------------
//
// The lane operations that the vector extensions do not offer are the
// processor's own where it has them (SSE2 on x86-64), else written out lane
// by lane.

namespace kernels_baseline {
namespace {

constexpr InstructionSet kSet = InstructionSet::Baseline;
constexpr const char* kName = "baseline";
constexpr std::size_t kVectorBytes = 16;
#include "engine/kernel_lanes.inc"

inline LaneU64 multiply_even_lanes(const LaneU32& x, const LaneU32& a) noexcept {
#if defined(__SSE2__)
    return (LaneU64)__builtin_ia32_pmuludq128((LaneI32)x, (LaneI32)a);
#else
    return LaneU64{static_cast<uint64_t>(x[0]) * a[0], static_cast<uint64_t>(x[2]) * a[2]};
#endif
}

inline uint32_t sign_bits(const LaneI32& m) noexcept {
#if defined(__SSE2__)
    return static_cast<uint32_t>(__builtin_ia32_movmskps((LaneF32)m));
#else
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= (m[i] < 0 ? 1u : 0u) << i;
    return bits;
#endif
}

inline uint32_t byte_sign_bits(const LaneBytes& m) noexcept {
#if defined(__SSE2__)
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb128((LaneChars)m));
#else
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= (m[i] < 0 ? 1u : 0u) << i;
    return bits;
#endif
}

#include "engine/kernels.inc"

} // namespace
} // namespace kernels_baseline

// ---- the AVX2 build ---------------------------------------------------------------------------

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace kernels_avx2 {
namespace {

constexpr InstructionSet kSet = InstructionSet::Avx2;
constexpr const char* kName = "avx2";
constexpr std::size_t kVectorBytes = 32;
#include "engine/kernel_lanes.inc"

inline LaneU64 multiply_even_lanes(const LaneU32& x, const LaneU32& a) noexcept {
    return (LaneU64)__builtin_ia32_pmuludq256((LaneI32)x, (LaneI32)a);
}

inline uint32_t sign_bits(const LaneI32& m) noexcept {
    return static_cast<uint32_t>(__builtin_ia32_movmskps256((LaneF32)m));
}

inline uint32_t byte_sign_bits(const LaneBytes& m) noexcept {
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb256((LaneChars)m));
}

#include "engine/kernels.inc"

} // namespace
} // namespace kernels_avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

// ---- the choice --------------------------------------------------------------------------------

namespace {

struct Variants {
    const Kernels* list[2];
    std::size_t count = 0;
};

// Asked for on first use, not in a resolver that runs while the library is
// loaded: sanitizers are ready by then.
Variants supported_variants() noexcept {
    Variants v;
    v.list[v.count++] = &kernels_baseline::kTable;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) v.list[v.count++] = &kernels_avx2::kTable;
#endif
    return v;
}

const Variants& variants() noexcept {
    static const Variants v = supported_variants();
    return v;
}

} // namespace

const Kernels& kernels() noexcept {
    return *variants().list[variants().count - 1];
}

std::span<const Kernels* const> kernel_variants() noexcept {
    return {variants().list, variants().count};
}

} // namespace brindlewick_cpp
