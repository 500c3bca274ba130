/*
 * Runs the 32 interleaved Lehmer chains for one batch. Each round writes one value per chain into
 * out, and, when marks is given, one word of bits telling which values fall below limit; then
 * every chain is multiplied by step. The AVX2, SSE2 and scalar bodies keep the same order of
 * steps. In builds with the AVX2 versions, the body is picked once at load time. On return, x
 * holds the states behind the last round written, so a continuing call passes stepFirst to move
 * past them.
 */
#include "engine/min_std_random.hpp"
#include "engine/vector_clones.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace brindlewick_cpp {

// The same integer arithmetic on 4 (SSE2) or 8 (AVX2) lanes at once, so
// every build gives the same values. a·x is reduced as in min_std_mul_mod:
// even and odd 32-bit lanes multiply separately into 64 bits, the first fold
// leaves less than 2^32, so both halves are put back into 32-bit lanes for
// the second fold and the final subtraction (the fold leaves at most m + 1,
// and g ≥ m exactly when bit 31 of g + 1 is set). x − 1 < 2^31 converts the
// same as a signed value.
namespace {

// Must be a multiple of 8 for the vector loops, and at most 32, so that a round's marks fit one
// uint32_t word with bit j for lane j.
constexpr std::size_t kLanes = kMinStdLanes;
// Same factor as MinStdRandom::to_unit, so vector and scalar builds give identical floats.
constexpr float kUnit = 4.656612873077392578125e-10f; // 2^-31

#if defined(__SSE2__)

__m128i mul_mod4(__m128i x, __m128i a) noexcept {
    const __m128i m64 = _mm_set1_epi64x(MinStdRandom::kModulus);
    const __m128i m32 = _mm_set1_epi32(static_cast<int>(MinStdRandom::kModulus));
    const __m128i one = _mm_set1_epi32(1);
    // Keeps the low 31 bits and adds the rest, because 2^31 ≡ 1 mod m; it works on whole 64-bit
    // lanes.
    auto fold64 = [&](__m128i t) { return _mm_add_epi64(_mm_and_si128(t, m64), _mm_srli_epi64(t, 31)); };
    const __m128i even = fold64(_mm_mul_epu32(x, a));
    // Shifting right by 32 moves each odd lane into the even slot that _mm_mul_epu32 reads; a is a
    // broadcast, so its even slots already hold step.
    const __m128i odd = fold64(_mm_mul_epu32(_mm_srli_epi64(x, 32), a));
    // Each folded product is below 2^32, so the even result fills the low half and the odd one the
    // high half, which restores the lane order.
    const __m128i f = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    // Since f < 2^32, f >> 31 is 0 or 1 per lane.
    const __m128i g = _mm_add_epi32(_mm_and_si128(f, m32), _mm_srli_epi32(f, 31));
    const __m128i ge = _mm_srli_epi32(_mm_add_epi32(g, one), 31);
    // Subtracting 2^31 and adding ge is subtracting m when ge = 1. Example: g = m gives g + 1 =
    // 2^31, so ge = 1 and the lane becomes 0.
    return _mm_add_epi32(_mm_sub_epi32(g, _mm_slli_epi32(ge, 31)), ge);
}

#if defined(BRINDLEWICK_HAVE_AVX2_VERSIONS)
__attribute__((target("avx2"))) __m256i mul_mod8(__m256i x, __m256i a) noexcept {
    const __m256i m64 = _mm256_set1_epi64x(MinStdRandom::kModulus);
    const __m256i m32 = _mm256_set1_epi32(static_cast<int>(MinStdRandom::kModulus));
    const __m256i one = _mm256_set1_epi32(1);
    auto fold64 = [&](__m256i t) __attribute__((target("avx2"))) {
        return _mm256_add_epi64(_mm256_and_si256(t, m64), _mm256_srli_epi64(t, 31));
    };
    const __m256i even = fold64(_mm256_mul_epu32(x, a));
    const __m256i odd = fold64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), a));
    const __m256i f = _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
    const __m256i g = _mm256_add_epi32(_mm256_and_si256(f, m32), _mm256_srli_epi32(f, 31));
    const __m256i ge = _mm256_srli_epi32(_mm256_add_epi32(g, one), 31);
    return _mm256_add_epi32(_mm256_sub_epi32(g, _mm256_slli_epi32(ge, 31)), ge);
}
#endif

#endif

} // namespace

#if defined(__SSE2__)

namespace {

// Requires rounds ≥ 1, because the loop leaves only when r + 1 == rounds. out takes rounds·kLanes
// floats; marks, when not null, takes rounds words. Each x[j] must lie in [1, m − 1].
void fill_lanes_sse2(uint32_t* x, uint32_t step, float* out, std::size_t rounds, bool stepFirst, uint32_t* marks,
                     float limit) noexcept {
    __m128i v[kLanes / 4];
    for (std::size_t q = 0; q < kLanes / 4; ++q) v[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 4 * q));
    const __m128i a = _mm_set1_epi32(static_cast<int>(step));
    // When set, x holds states whose values were already written by the previous call, so they are
    // advanced before anything is output.
    if (stepFirst)
        for (std::size_t q = 0; q < kLanes / 4; ++q) v[q] = mul_mod4(v[q], a);
    const __m128i one = _mm_set1_epi32(1);
    const __m128 scale = _mm_set1_ps(kUnit);
    const __m128 l = _mm_set1_ps(limit);
    for (std::size_t r = 0;; ++r) {
        uint32_t word = 0;
        for (std::size_t q = 0; q < kLanes / 4; ++q) {
            const __m128 u = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(v[q], one)), scale);
            _mm_storeu_ps(out + r * kLanes + 4 * q, u);
            // movemask sets bit i for lane i of this vector, and the shift by 4q puts lane 4q + i
            // at bit 4q + i. For example, q = 2, i = 1 lands at bit 9.
            word |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmplt_ps(u, l))) << (4 * q);
        }
        if (marks) marks[r] = word;
        // Leaving before the multiply is what leaves x at the last output states.
        if (r + 1 == rounds) break;
        for (std::size_t q = 0; q < kLanes / 4; ++q) v[q] = mul_mod4(v[q], a);
    }
    for (std::size_t q = 0; q < kLanes / 4; ++q) _mm_storeu_si128(reinterpret_cast<__m128i*>(x + 4 * q), v[q]);
}

#if defined(BRINDLEWICK_HAVE_AVX2_VERSIONS)
__attribute__((target("avx2"))) void fill_lanes_avx2(uint32_t* x, uint32_t step, float* out,
                                                     std::size_t rounds, bool stepFirst, uint32_t* marks,
                                                     float limit) noexcept {
    __m256i v[kLanes / 8];
    for (std::size_t q = 0; q < kLanes / 8; ++q) v[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 8 * q));
    const __m256i a = _mm256_set1_epi32(static_cast<int>(step));
    if (stepFirst)
        for (std::size_t q = 0; q < kLanes / 8; ++q) v[q] = mul_mod8(v[q], a);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 scale = _mm256_set1_ps(kUnit);
    const __m256 l = _mm256_set1_ps(limit);
    for (std::size_t r = 0;; ++r) {
        uint32_t word = 0;
        for (std::size_t q = 0; q < kLanes / 8; ++q) {
            const __m256 u = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(v[q], one)), scale);
            _mm256_storeu_ps(out + r * kLanes + 8 * q, u);
            // Bits 8q … 8q + 7 come from the lanes 8q … 8q + 7.
            word |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(u, l, _CMP_LT_OQ))) << (8 * q);
        }
        if (marks) marks[r] = word;
        if (r + 1 == rounds) break;
        for (std::size_t q = 0; q < kLanes / 8; ++q) v[q] = mul_mod8(v[q], a);
    }
    for (std::size_t q = 0; q < kLanes / 8; ++q) _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + 8 * q), v[q]);
}

// Chosen when the library is loaded, as for the compiler-made clones. The
// chooser runs before any sanitizer is ready, so it is left uninstrumented.
using FillLanes = void (*)(uint32_t*, uint32_t, float*, std::size_t, bool, uint32_t*, float) noexcept;
// Calls __builtin_cpu_init first, because a resolver can run before the CPU feature data is set
// up.
extern "C" __attribute__((no_sanitize("address", "undefined"))) FillLanes brindlewick_choose_fill_lanes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? fill_lanes_avx2 : fill_lanes_sse2;
}
#endif

} // namespace

#if defined(BRINDLEWICK_HAVE_AVX2_VERSIONS)
// Every call jumps through the pointer that brindlewick_choose_fill_lanes returned when the
// library was loaded.
void min_std_fill_lanes(uint32_t* x, uint32_t step, float* out, std::size_t rounds, bool stepFirst,
                        uint32_t* marks, float limit) noexcept __attribute__((ifunc("brindlewick_choose_fill_lanes")));
#else
void min_std_fill_lanes(uint32_t* x, uint32_t step, float* out, std::size_t rounds, bool stepFirst,
                        uint32_t* marks, float limit) noexcept {
    fill_lanes_sse2(x, step, out, rounds, stepFirst, marks, limit);
}
#endif

#else

// Without SSE2, the same steps run lane by lane, through min_std_mul_mod and to_unit.
void min_std_fill_lanes(uint32_t* x, uint32_t step, float* out, std::size_t rounds, bool stepFirst,
                        uint32_t* marks, float limit) noexcept {
    if (stepFirst)
        for (std::size_t j = 0; j < kLanes; ++j) x[j] = min_std_mul_mod(step, x[j]);
    for (std::size_t r = 0;; ++r) {
        uint32_t word = 0;
        for (std::size_t j = 0; j < kLanes; ++j) {
            const float u = MinStdRandom::to_unit(x[j]);
            out[r * kLanes + j] = u;
            // Bit j is lane j, matching the word the vector movemasks build.
            word |= static_cast<uint32_t>(u < limit ? 1 : 0) << j;
        }
        if (marks) marks[r] = word;
        if (r + 1 == rounds) break;
        for (std::size_t j = 0; j < kLanes; ++j) x[j] = min_std_mul_mod(step, x[j]);
    }
}

#endif

} // namespace brindlewick_cpp
