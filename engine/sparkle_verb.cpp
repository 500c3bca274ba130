#include "engine/sparkle_verb.hpp"
#include "engine/vector_clones.hpp"

#include <algorithm>
#include <bit>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brindlewick_cpp {

uint32_t system_random_seed() noexcept {
    try {
        std::random_device device("/dev/urandom");
        return static_cast<uint32_t>(device());
    } catch (...) {
    }
    // No device: still make engines differ from each other.
    static std::atomic<uint32_t> counter{0};
    uint64_t v = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    v ^= static_cast<uint64_t>(counter.fetch_add(1, std::memory_order_relaxed)) * 0x9E3779B97F4A7C15ull;
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    return static_cast<uint32_t>(v);
}

namespace {

template <class T>
void resize_zero(std::vector<T>& v, std::size_t n) {
    v.resize(n, T{});
}

template <class T>
void zero(std::vector<T>& v) {
    std::fill(v.begin(), v.end(), T{});
}

constexpr float kTiny = 1.0e-30f;

// Two cascaded one-pole resonators per band; the prediction rotates on.
BRINDLEWICK_VECTOR_CLONES void resonate(std::size_t n, const float* __restrict inRe, const float* __restrict inIm, float* __restrict r1r,
              float* __restrict r1i, float* __restrict r2r, float* __restrict r2i, float* __restrict pr,
              float* __restrict pi, const float* __restrict rad, const float* __restrict gain,
              const float* __restrict qr, const float* __restrict qi) noexcept {
    for (std::size_t b = 0; b < n; ++b) {
        const float r = rad[b];
        const float g = gain[b];
        float ar = r1r[b] * r;
        float ai = r1i[b] * r;
        float nr = ar * qr[b] - ai * qi[b];
        float ni = ar * qi[b] + ai * qr[b];
        nr += inRe[b] * g;
        ni += inIm[b] * g;
        r1r[b] = nr;
        r1i[b] = ni;
        ar = r2r[b] * r;
        ai = r2i[b] * r;
        float mr = ar * qr[b] - ai * qi[b];
        float mi = ar * qi[b] + ai * qr[b];
        mr += nr * g;
        mi += ni * g;
        r2r[b] = mr;
        r2i[b] = mi;
        const float xr = pr[b] * qr[b] - pi[b] * qi[b];
        const float xi = pr[b] * qi[b] + pi[b] * qr[b];
        pr[b] = xr;
        pi[b] = xi;
    }
}

BRINDLEWICK_VECTOR_CLONES void decay_accumulators(std::size_t n, float* __restrict T, float* __restrict cr, float* __restrict ci,
                        const float* __restrict dec) noexcept {
    for (std::size_t b = 0; b < n; ++b) {
        cr[b] *= dec[b];
        ci[b] *= dec[b];
        T[b] *= dec[b];
    }
}

// Energy of the old prediction and of the new one; correlation of the new
// value with the prediction made one frame earlier.
BRINDLEWICK_VECTOR_CLONES void predict(std::size_t n, float* __restrict T, float* __restrict cr, float* __restrict ci, float* __restrict pr,
             float* __restrict pi, const float* __restrict r2r, const float* __restrict r2i, float G) noexcept {
    for (std::size_t b = 0; b < n; ++b) {
        const float t = T[b] + (pr[b] * pr[b] + pi[b] * pi[b]);
        const float xr = r2r[b] * pr[b] + r2i[b] * pi[b];
        const float xi = r2i[b] * pr[b] - r2r[b] * pi[b];
        cr[b] += xr * G;
        ci[b] += xi * G;
        const float nr = r2r[b] * G;
        const float ni = r2i[b] * G;
        pr[b] = nr;
        pi[b] = ni;
        T[b] = t + (nr * nr + ni * ni);
    }
}

// The accumulators' decay and both channels' prediction update in one pass:
// per band the same operations in the same order as decay_accumulators
// followed by predict for channel 0, then for channel 1.
BRINDLEWICK_VECTOR_CLONES void decay_and_predict_stereo(
    std::size_t n, float* __restrict T, float* __restrict cr, float* __restrict ci, const float* __restrict dec,
    float* __restrict p0r, float* __restrict p0i, const float* __restrict r0r, const float* __restrict r0i,
    float* __restrict p1r, float* __restrict p1i, const float* __restrict r1r, const float* __restrict r1i,
    float G) noexcept {
    for (std::size_t b = 0; b < n; ++b) {
        float t = T[b] * dec[b];
        float xr = cr[b] * dec[b];
        float xi = ci[b] * dec[b];
        t = t + (p0r[b] * p0r[b] + p0i[b] * p0i[b]);
        xr += (r0r[b] * p0r[b] + r0i[b] * p0i[b]) * G;
        xi += (r0i[b] * p0r[b] - r0r[b] * p0i[b]) * G;
        const float n0r = r0r[b] * G, n0i = r0i[b] * G;
        p0r[b] = n0r;
        p0i[b] = n0i;
        t = t + (n0r * n0r + n0i * n0i);
        t = t + (p1r[b] * p1r[b] + p1i[b] * p1i[b]);
        xr += (r1r[b] * p1r[b] + r1i[b] * p1i[b]) * G;
        xi += (r1i[b] * p1r[b] - r1r[b] * p1i[b]) * G;
        const float n1r = r1r[b] * G, n1i = r1i[b] * G;
        p1r[b] = n1r;
        p1i[b] = n1i;
        T[b] = t + (n1r * n1r + n1i * n1i);
        cr[b] = xr;
        ci[b] = xi;
    }
}

// One-pole smoother over x, forwards (y[k] = a·y[k−1] + g·x[k] from
// y[−1] = init) or, Down, backwards (y[k] = a·y[k+1] + g·x[k] from
// y[n] = init); y may be x; powers[k] = a^(k+1), at least n / 4 + 8 of them.
// A serial recurrence is latency-bound, so the sequence is cut into four
// stretches run as independent chains, interleaved (the first from init, the
// others from zero). Each advances eight values at a time, held as one vector
// value (the compiler's vector extension, the same in every build): within
// the eight the recurrence is a prefix scan of g·x, in three steps of lane
// shifts by 1, 2 and 4 weighted by a, a² and a⁴, to which a^(i+1) times the
// value before the eight is added (i counted in the direction of travel).
// Each stretch then receives its predecessor's end value decayed by a^(k+1).
using Floats8 = float __attribute__((vector_size(32)));

constexpr std::size_t kSmoothStretches = 4;

template <bool Down>
[[gnu::always_inline]] inline void smooth(float* y, const float* x, std::size_t n, float init, float g,
                                          const float* powers) noexcept {
    const float a = powers[0];
    // Position of the k-th value in the direction of travel.
    auto at = [n](std::size_t k) { return Down ? n - 1 - k : k; };
    if (n < 64 * kSmoothStretches) {
        float state = init;
        for (std::size_t k = 0; k < n; ++k) {
            state = a * state + g * x[at(k)];
            y[at(k)] = state;
        }
        return;
    }
    const std::size_t len = ((n + kSmoothStretches - 1) / kSmoothStretches + 7) / 8 * 8;
    const Floats8 zero{};
    const Floats8 a1 = zero + a;
    const Floats8 a2 = zero + powers[1];
    const Floats8 a4 = zero + powers[3];
    Floats8 rise; // a^(i+1) in the direction of travel
    std::memcpy(&rise, powers, sizeof rise);
    if constexpr (Down) rise = __builtin_shufflevector(rise, rise, 7, 6, 5, 4, 3, 2, 1, 0);
    Floats8 before[kSmoothStretches] = {zero + init, zero, zero, zero};
    for (std::size_t q = 0; q < len; q += 8) {
        for (std::size_t j = 0; j < kSmoothStretches; ++j) {
            const std::size_t k = j * len + q; // the eight are k … k + 7 in the direction of travel
            if (k + 8 > n) continue;           // only the last stretch can be short
            const std::size_t first = Down ? n - k - 8 : k;
            Floats8 w;
            std::memcpy(&w, x + first, sizeof w);
            w = w * g;
            if constexpr (Down) {
                w = w + a1 * __builtin_shufflevector(w, zero, 1, 2, 3, 4, 5, 6, 7, 8);
                w = w + a2 * __builtin_shufflevector(w, zero, 2, 3, 4, 5, 6, 7, 8, 9);
                w = w + a4 * __builtin_shufflevector(w, zero, 4, 5, 6, 7, 8, 9, 10, 11);
            } else {
                w = w + a1 * __builtin_shufflevector(w, zero, 8, 0, 1, 2, 3, 4, 5, 6);
                w = w + a2 * __builtin_shufflevector(w, zero, 8, 9, 0, 1, 2, 3, 4, 5);
                w = w + a4 * __builtin_shufflevector(w, zero, 8, 9, 10, 11, 0, 1, 2, 3);
            }
            w = w + rise * before[j];
            std::memcpy(y + first, &w, sizeof w);
            if constexpr (Down) {
                before[j] = __builtin_shufflevector(w, w, 0, 0, 0, 0, 0, 0, 0, 0);
            } else {
                before[j] = __builtin_shufflevector(w, w, 7, 7, 7, 7, 7, 7, 7, 7);
            }
        }
    }
    // The last stretch's values after its last eight.
    const std::size_t last = (kSmoothStretches - 1) * len;
    for (std::size_t k = last + (n - last) / 8 * 8; k < n; ++k) y[at(k)] = a * y[at(k - 1)] + g * x[at(k)];
    for (std::size_t j = 1; j < kSmoothStretches; ++j) {
        const std::size_t begin = j * len;
        const std::size_t end = j + 1 < kSmoothStretches ? begin + len : n;
        const float carry = y[at(begin - 1)];
        if constexpr (Down) {
            float* seg = y + (n - end);
            const std::size_t count = end - begin;
            for (std::size_t q = 0; q < count; ++q) seg[count - 1 - q] += powers[q] * carry;
        } else {
            float* seg = y + begin;
            for (std::size_t q = 0; q < end - begin; ++q) seg[q] += powers[q] * carry;
        }
    }
}

BRINDLEWICK_VECTOR_CLONES void smooth_up(float* y, const float* x, std::size_t n, float init, float g,
                                         const float* powers) noexcept {
    smooth<false>(y, x, n, init, g, powers);
}

BRINDLEWICK_VECTOR_CLONES void smooth_down(float* y, const float* x, std::size_t n, float init, float g,
                                           const float* powers) noexcept {
    smooth<true>(y, x, n, init, g, powers);
}

// The shaped energy S from the smoothed S, and each channel's share of it,
// S / C. Dividing by a power of two is multiplying by its inverse, exactly.
BRINDLEWICK_VECTOR_CLONES void contrast_shape(std::size_t n, float* __restrict S, const float* __restrict T, float ct,
                                              float C, float* __restrict share) noexcept {
    const float negCt = -ct;
    const float ct1 = ct + 1.0f;
    const bool exact = C == 1.0f || C == 2.0f || C == 4.0f || C == 8.0f;
    const float inverse = 1.0f / C;
    for (std::size_t b = 0; b < n; ++b) {
        float s = S[b] * negCt;
        s += ct1 * T[b];
        s = s < 0.0f ? 0.0f : s;
        s = s * 0.99f;
        s += T[b] * 0.01f;
        S[b] = s;
        share[b] = exact ? s * inverse : s / C;
    }
}

// Per band before the sequential sparkle pass: the two conditions that
// decide how many random values the band draws (bit 0 forced trigger, bit 1
// reseed), then the level decayed as if not triggered (a trigger overwrites
// it later).
BRINDLEWICK_VECTOR_CLONES void prepare_sparkles(std::size_t n, const float* __restrict share, float* __restrict L,
                                                const float* __restrict Or, const float* __restrict Oi,
                                                float threshold, float decayFactor,
                                                uint8_t* __restrict flags) noexcept {
    for (std::size_t b = 0; b < n; ++b) {
        const bool forced = L[b] > share[b] * threshold;
        const bool reseed = Or[b] * Or[b] + Oi[b] * Oi[b] < kTiny; // an infinite part counts as large
        flags[b] = static_cast<uint8_t>((forced ? 1 : 0) | (reseed ? 2 : 0));
        L[b] = L[b] * decayFactor;
    }
}

// Stereo spectra hold both channels of a bin side by side: (re, im) of the
// first channel, then (re, im) of the second.

// Both channels of the band input at once: they share positions. Four bands
// are interpolated as (re, im, re, im) vectors and turned into four lists.
BRINDLEWICK_VECTOR_CLONES void band_input_stereo(std::size_t n, const float* __restrict S,
                                                 const uint32_t* __restrict index, const float* __restrict frac,
                                                 float* __restrict re0, float* __restrict im0,
                                                 float* __restrict re1, float* __restrict im1) noexcept {
    std::size_t b = 0;
#if defined(__SSE2__)
    for (; b + 4 <= n; b += 4) {
        __m128 r[4];
        for (std::size_t j = 0; j < 4; ++j) {
            const float* bin = S + 4 * index[b + j];
            const __m128 lo = _mm_loadu_ps(bin);
            const __m128 hi = _mm_loadu_ps(bin + 4);
            r[j] = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), _mm_set1_ps(frac[b + j])));
        }
        _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
        _mm_storeu_ps(re0 + b, r[0]);
        _mm_storeu_ps(im0 + b, r[1]);
        _mm_storeu_ps(re1 + b, r[2]);
        _mm_storeu_ps(im1 + b, r[3]);
    }
#endif
    for (; b < n; ++b) {
        const float* lo = S + 4 * index[b];
        const float* hi = lo + 4;
        const float t = frac[b];
        re0[b] = lo[0] + (hi[0] - lo[0]) * t;
        im0[b] = lo[1] + (hi[1] - lo[1]) * t;
        re1[b] = lo[2] + (hi[2] - lo[2]) * t;
        im1[b] = lo[3] + (hi[3] - lo[3]) * t;
    }
}

// Both channels of the resynthesis at once. Neighbouring bands mostly share
// bins, so the two bins a run of bands writes are summed in registers and
// stored when the run moves on. A band that sounds in neither channel adds
// exact zeros (its gains are 0, its oscillators finite), so no band is
// skipped and four bands are weighted at a time as (re, im, re, im) vectors
// (the compiler's vector extension, so every build adds in the same order).
// lower[b] = 1 − frac[b], the weight of the lower bin.
using Floats4 = float __attribute__((vector_size(16)));

BRINDLEWICK_VECTOR_CLONES void resynthesise_stereo(std::size_t n, float* __restrict S,
                                                   const uint32_t* __restrict index, const float* __restrict frac,
                                                   const float* __restrict lower, const float* __restrict g0,
                                                   const float* __restrict g1, const float* __restrict or0,
                                                   const float* __restrict oi0, const float* __restrict or1,
                                                   const float* __restrict oi1) noexcept {
    if (n == 0) return;
    uint32_t cur = index[0];
    // a: the current bin, z: the bin above it.
    Floats4 a{};
    Floats4 z{};
    auto add_to = [S](uint32_t i, const Floats4& v) {
        Floats4 bin;
        std::memcpy(&bin, S + 4 * i, sizeof bin);
        bin += v;
        std::memcpy(S + 4 * i, &bin, sizeof bin);
    };
    auto load = [](const float* p) {
        Floats4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    auto band = [&](std::size_t b, const Floats4& v) {
        const uint32_t i = index[b];
        if (i != cur) {
            add_to(cur, a);
            if (i == cur + 1) {
                a = z;
            } else {
                add_to(cur + 1, z);
                a = Floats4{};
            }
            z = Floats4{};
            cur = i;
        }
        a += v * lower[b];
        z += v * frac[b];
    };
    std::size_t b = 0;
    for (; b + 4 <= n; b += 4) {
        const Floats4 w0 = load(g0 + b);
        const Floats4 w1 = load(g1 + b);
        const Floats4 r0 = load(or0 + b) * w0, i0 = load(oi0 + b) * w0;
        const Floats4 r1 = load(or1 + b) * w1, i1 = load(oi1 + b) * w1;
        // Four bands' (re, im, re, im).
        const Floats4 lo0 = __builtin_shufflevector(r0, i0, 0, 4, 1, 5), lo1 = __builtin_shufflevector(r1, i1, 0, 4, 1, 5);
        const Floats4 hi0 = __builtin_shufflevector(r0, i0, 2, 6, 3, 7), hi1 = __builtin_shufflevector(r1, i1, 2, 6, 3, 7);
        band(b, __builtin_shufflevector(lo0, lo1, 0, 1, 4, 5));
        band(b + 1, __builtin_shufflevector(lo0, lo1, 2, 3, 6, 7));
        band(b + 2, __builtin_shufflevector(hi0, hi1, 0, 1, 4, 5));
        band(b + 3, __builtin_shufflevector(hi0, hi1, 2, 3, 6, 7));
    }
    for (; b < n; ++b) band(b, Floats4{or0[b] * g0[b], oi0[b] * g0[b], or1[b] * g1[b], oi1[b] * g1[b]});
    add_to(cur, a);
    add_to(cur + 1, z);
}

// The key of descending rank `rank` among keys[0 .. n) (keys below 2^31),
// found by counting rather than ordering. First its top 16 bits: the largest
// value that more than `rank` keys' top bits reach, searched for by counting
// (see select_descending); a count over 16-bit values runs sixteen at a time
// in one vector value (the compiler's vector extension; the same in every
// build). Then the few keys that share those bits are ordered by a
// comparison selection. Levels cluster within a few octaves, and comparison
// selection over them all would be dominated by unpredictable branches.
// `top` holds n rounded up to 16 values, `work` n keys.
using Lanes16 = int16_t __attribute__((vector_size(32)));

// How many of top[0 .. count) (a multiple of 16) are at least t.
BRINDLEWICK_VECTOR_CLONES std::size_t count_at_least(const int16_t* __restrict top, std::size_t count,
                                                     int16_t t) noexcept {
    Lanes16 sum{};
    const Lanes16 limit = Lanes16{} + t;
    for (std::size_t i = 0; i < count; i += 16) {
        Lanes16 v;
        std::memcpy(&v, top + i, sizeof v);
        sum -= v >= limit; // a true lane is −1
    }
    int16_t lanes[16];
    std::memcpy(lanes, &sum, sizeof lanes);
    std::size_t total = 0;
    for (int16_t lane : lanes) total += static_cast<uint16_t>(lane);
    return total;
}

// top[i] = the top 16 bits of keys[i], moved down by 2^15 so that signed
// comparisons order them; padded to a multiple of 16 with the lowest value.
BRINDLEWICK_VECTOR_CLONES void top_bits(const uint32_t* __restrict keys, std::size_t n,
                                        int16_t* __restrict top) noexcept {
    for (std::size_t i = 0; i < n; ++i) top[i] = static_cast<int16_t>(static_cast<int32_t>(keys[i] >> 15) - 32768);
    for (std::size_t i = n; i % 16 != 0; ++i) top[i] = INT16_MIN;
}

// The positions i < n, in ascending order, with top[i] == t; returns how
// many. Few match: sixteen values at a time are passed over when none does.
// `top` is padded to a multiple of 16.
BRINDLEWICK_VECTOR_CLONES std::size_t positions_equal(const int16_t* __restrict top, std::size_t n, int16_t t,
                                                      uint32_t* __restrict list) noexcept {
    const Lanes16 value = Lanes16{} + t;
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; i += 16) {
        Lanes16 v;
        std::memcpy(&v, top + i, sizeof v);
        const Lanes16 eq = v == value;
        uint64_t w[4];
        std::memcpy(w, &eq, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3]) == 0) continue;
        for (std::size_t j = i; j < std::min(i + 16, n); ++j) {
            list[m] = static_cast<uint32_t>(j);
            m += top[j] == t ? 1 : 0;
        }
    }
    return m;
}

// Returns the key; bucket[0 .. *bucketSize) are then the positions, in
// ascending order, of the keys that share its top 16 bits (among them every
// key equal to it). `guess` is a key near the answer, where the search for
// the top bits starts (any value serves). `bucket` and `work` hold n values
// each.
uint32_t select_descending(const uint32_t* __restrict keys, std::size_t n, std::size_t rank, uint32_t guess,
                           int16_t* __restrict top, uint32_t* __restrict bucket, std::size_t* bucketSize,
                           uint32_t* __restrict work) noexcept {
    top_bits(keys, n, top);
    const std::size_t padded = (n + 15) / 16 * 16;
    // p = the largest value with more than `rank` keys whose top bits reach
    // it. Counts are made only for values of at least 1, above the padding;
    // every key reaches 0.
    auto reaching = [&](uint32_t t) {
        return count_at_least(top, padded, static_cast<int16_t>(static_cast<int32_t>(t) - 32768));
    };
    // Levels change little from frame to frame: search outwards from the
    // guess in doubling steps, then halve the bracket. lo is reached by more
    // than `rank` keys, hi (≤ 2^16) by at most `rank`.
    uint32_t lo = 0, hi = 1u << 16;
    std::size_t atHi = 0; // keys reaching hi, when hi < 2^16
    const uint32_t g = std::min(std::max(guess >> 15, 1u), 0xFFFFu);
    if (const std::size_t c = reaching(g); c > rank) {
        lo = g;
        for (uint32_t step = 1; lo + step < hi; step *= 2) {
            const std::size_t k = reaching(lo + step);
            if (k <= rank) {
                hi = lo + step;
                atHi = k;
                break;
            }
            lo += step;
        }
    } else {
        hi = g;
        atHi = c;
        for (uint32_t step = 1; hi > step; step *= 2) {
            const std::size_t k = reaching(hi - step);
            if (k > rank) {
                lo = hi - step;
                break;
            }
            hi -= step;
            atHi = k;
        }
    }
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const std::size_t k = reaching(mid);
        if (k > rank) {
            lo = mid;
        } else {
            hi = mid;
            atHi = k;
        }
    }
    const uint32_t p = lo;
    const std::size_t above = atHi; // keys whose top bits pass p (none when p is the largest value)
    const std::size_t m = positions_equal(top, n, static_cast<int16_t>(static_cast<int32_t>(p) - 32768), bucket);
    *bucketSize = m;
    for (std::size_t k = 0; k < m; ++k) work[k] = keys[bucket[k]];
    const std::size_t r = rank - above;
    std::nth_element(work, work + r, work + m, std::greater<uint32_t>());
    return work[r];
}

// The cut range for single-precision frequencies: a float f lies below
// `low` exactly when it lies below lowCut, and above `high` exactly when it
// lies above highCut.
void float_cut_range(double lowCut, double highCut, float& low, float& high) noexcept {
    low = static_cast<float>(lowCut);
    if (static_cast<double>(low) < lowCut) low = std::nextafter(low, std::numeric_limits<float>::infinity());
    high = static_cast<float>(highCut);
    if (static_cast<double>(high) > highCut) high = std::nextafter(high, -std::numeric_limits<float>::infinity());
}

// 1 where the output frequency lies within [low, high], else 0.
BRINDLEWICK_VECTOR_CLONES void candidate_mask(std::size_t n, const float* __restrict outputBin, float sampleRate,
                                              float fftSize, float low, float high, float* __restrict mask) noexcept {
    // fftSize is a power of two: dividing by it is multiplying by its
    // inverse, exactly.
    const float perBin = 1.0f / fftSize;
    for (std::size_t b = 0; b < n; ++b) {
        const float f = sampleRate * (outputBin[b] * perBin);
        mask[b] = (f < low || f > high) ? 0.0f : 1.0f;
    }
}

// Selection keys of one channel's levels (see updateSparkleDensityGains).
BRINDLEWICK_VECTOR_CLONES void density_keys(std::size_t n, uint32_t* __restrict keys, const float* __restrict L,
                                            const float* __restrict candidate) noexcept {
    for (std::size_t b = 0; b < n; ++b) {
        const uint32_t bits = std::bit_cast<uint32_t>(L[b]) & 0x7fffffffu;
        keys[b] = candidate[b] > 0.0f ? bits + 1u : 0u;
    }
}

// Gain 1 above the pivot key, 0 elsewhere; returns how many are above.
BRINDLEWICK_VECTOR_CLONES std::size_t density_above(std::size_t n, float* __restrict g,
                                                    const uint32_t* __restrict keys, uint32_t pivot) noexcept {
    std::size_t above = 0;
    for (std::size_t b = 0; b < n; ++b) {
        const bool on = keys[b] > pivot;
        g[b] = on ? 1.0f : 0.0f;
        above += on ? 1 : 0;
    }
    return above;
}

// Sparkle meter of the bands that sound at their own bin; 0 elsewhere.
BRINDLEWICK_VECTOR_CLONES void sparkle_meter_in_place(std::size_t n, float* __restrict meter,
                                                      const float* __restrict g, const float* __restrict L,
                                                      const float* __restrict bin, const float* __restrict out,
                                                      float scale) noexcept {
    for (std::size_t b = 0; b < n; ++b) {
        const float level = scale * (g[b] * (g[b] * L[b]));
        meter[b] = (g[b] > 0.0f && out[b] == bin[b]) ? level : 0.0f;
    }
}

// Bit lists: bit j of word j / 64 stands for entry j; every list ends with a
// zero word, so that 64 bits from any position within it can be read.

// Eight lanes held as one vector value (Floats8 above), so that a test over
// eight bands is made at once in every build.
using Ints8 = int32_t __attribute__((vector_size(32)));

inline bool any_lane(const Ints8& m) noexcept {
    uint64_t w[4];
    std::memcpy(w, &m, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) != 0;
}

// The bands, in ascending order, that sound somewhere other than their own
// bin (moved by shimmer, or silenced); returns how many. Rare: eight bands
// at a time are passed over when none of them is.
BRINDLEWICK_VECTOR_CLONES std::size_t moved_bands(std::size_t n, const float* __restrict g,
                                                  const float* __restrict bin, const float* __restrict out,
                                                  uint32_t* __restrict list) noexcept {
    std::size_t count = 0;
    std::size_t b = 0;
    for (; b + 8 <= n; b += 8) {
        Floats8 gv, bv, ov;
        std::memcpy(&gv, g + b, sizeof gv);
        std::memcpy(&bv, bin + b, sizeof bv);
        std::memcpy(&ov, out + b, sizeof ov);
        if (!any_lane((gv > 0.0f) & (ov != bv))) continue;
        for (std::size_t j = b; j < b + 8; ++j) {
            list[count] = static_cast<uint32_t>(j);
            count += g[j] > 0.0f && out[j] != bin[j] ? 1 : 0;
        }
    }
    for (; b < n; ++b) {
        list[count] = static_cast<uint32_t>(b);
        count += g[b] > 0.0f && out[b] != bin[b] ? 1 : 0;
    }
    return count;
}

// Each word is put together in a register and stored once.

// Bit b set when flags[b] is not 0.
void nonzero_bits(const uint8_t* flags, std::size_t n, uint64_t* bits) noexcept {
    for (std::size_t w = 0; w * 64 < n; ++w) {
        const std::size_t begin = w * 64;
        const std::size_t end = std::min(n, begin + 64);
        uint64_t word = 0;
        std::size_t b = begin;
#if defined(__SSE2__)
        for (; b + 16 <= end; b += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + b));
            const unsigned zero = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
            word |= static_cast<uint64_t>(~zero & 0xFFFFu) << (b - begin);
        }
#endif
        for (; b < end; ++b) word |= static_cast<uint64_t>(flags[b] != 0 ? 1 : 0) << (b - begin);
        bits[w] = word;
    }
    bits[(n + 63) / 64] = 0;
}

// Bits offset … offset + 63 of a bit list, the first in bit 0.
inline uint64_t bits_at(const uint64_t* bits, std::size_t offset) noexcept {
    const std::size_t w = offset / 64;
    const unsigned s = static_cast<unsigned>(offset % 64);
    return (bits[w] >> s) | ((bits[w + 1] << 1) << (63 - s));
}



// Advance each oscillator by its phase step, then set its magnitude to √L.
// The quotient is held finite: a silenced loud band has a zero oscillator,
// and 0·∞ would be NaN.
BRINDLEWICK_VECTOR_CLONES void advance_oscillators(std::size_t n, float* __restrict Or, float* __restrict Oi,
                                                   const float* __restrict Pr, const float* __restrict Pi,
                                                   const float* __restrict L) noexcept {
    constexpr float kMaxQuotient = std::numeric_limits<float>::max();
    for (std::size_t b = 0; b < n; ++b) {
        const float r = Or[b] * Pr[b] - Oi[b] * Pi[b];
        const float i = Or[b] * Pi[b] + Oi[b] * Pr[b];
        const float m2 = r * r + i * i;
        const float q = L[b] / (m2 + kTiny);
        const float k = std::sqrt(q < kMaxQuotient ? q : kMaxQuotient);
        Or[b] = r * k;
        Oi[b] = i * k;
    }
}

} // namespace

template <class Base>
SparkleVerbSTFX<Base>::SparkleVerbSTFX(uint32_t seed) : random(seed) {}

// Band layout on a rational warping s(f) = (a·f + b) / (c·f + d): warped bands
// of one scale step each until a step would be as wide as an FFT bin, then
// bins at FFT-bin spacing, and always a last band at Nyquist.
template <class Base>
std::size_t SparkleVerbSTFX<Base>::Spectrum::resize(std::size_t channelCount, float res, float rate,
                                                    std::size_t blockLength) {
    constexpr float a = 15.338546752929688f;
    constexpr float b = 289.61419677734375f;
    constexpr float c = 0.5528327822685242f;
    constexpr float d = 1176.757080078125f;
    constexpr float s0 = 0.2461121380329132f;
    constexpr float k = 17889.634765625f;

    hz.clear();
    width.clear();
    const float delta = 1.0f / res;
    const float ny = rate * 0.5f;
    auto scale = [](float f) { return (a * f + b) / (c * f + d); };
    auto frequency = [](float s) {
        const double sd = s;
        return static_cast<float>((static_cast<double>(d) * sd - static_cast<double>(b)) /
                                  (static_cast<double>(a) - static_cast<double>(c) * sd));
    };
    auto widthAt = [delta](float s) {
        const float t = a - c * s;
        return delta * k / (t * t);
    };
    const float sNy = scale(ny);

    if (sNy > s0) {
        const float binWidth = rate / static_cast<float>(blockLength);
        float s = s0;
        bool linear = false;
        for (;;) {
            const float w = widthAt(s);
            if (w >= binWidth && !hz.empty()) {
                linear = true;
                break;
            }
            hz.push_back(frequency(s));
            width.push_back(w);
            s = s + delta;
            if (s >= sNy) break;
        }
        if (linear) {
            float f = binWidth + hz.back();
            while (f < ny) {
                hz.push_back(f);
                width.push_back(binWidth);
                f = binWidth + f;
            }
        }
    }
    hz.push_back(ny);
    width.push_back(widthAt(sNy));

    energy.resize(2 * channelCount + 2);
    for (auto& list : energy) list.resize(hz.size(), 0.0f);
    return hz.size();
}

template <class Base>
void SparkleVerbSTFX<Base>::configureSTFX(LibraryConfig& config) {
    sampleRate = static_cast<float>(config.sampleRate);
    channels = config.inputChannels;
    config.outputChannels = config.inputChannels;
    config.auxInputs.clear();
    config.auxOutputs.clear();

    const auto block = static_cast<std::size_t>(static_cast<double>(sampleRate) * 0.02);
    const auto interval = static_cast<std::size_t>(static_cast<double>(sampleRate) * 0.005);
    stft.configure(channels, block, interval);
    frameRate = sampleRate / static_cast<float>(interval);

    bands = spectrum.resize(channels, static_cast<float>(resolution.target), sampleRate, block);
    updateBands();
    lastResolution = resolution.target;
}

template <class Base>
void SparkleVerbSTFX<Base>::updateBands() {
    const std::size_t B = bands;
    const std::size_t CB = channels * bands;
    for (auto* v : {&bandInputRe, &bandInputIm, &resonator1Re, &resonator1Im, &resonator2Re, &resonator2Im,
                    &predictionRe, &predictionIm, &sparkleLevel, &sparkleStepRe, &sparkleStepIm, &sparkleOscRe,
                    &sparkleOscIm, &densityGain})
        resize_zero(*v, CB);
    for (auto* v : {&targetEnergy, &energyDecay, &contrastEnergy, &correlationRe, &correlationIm}) resize_zero(*v, B);
    densityKeys_.assign(B, 0);
    densityTop_.assign((B + 15) / 16 * 16, 0);
    densityPivot_.assign(channels, 0);
    densityBucket_.assign((B + 15) / 16 * 16, 0);
    densityWork_.assign((B + 15) / 16 * 16, 0);
    sparkleShare_.assign(B, 0.0f);
    sparkleFlags_.assign(CB, 0);
    triggerBand_.assign(CB, 0);
    triggerDraws_.assign(3 * CB, 0.0f);
    flaggedBits_.assign((CB + 63) / 64 + 1, 0);

    bandBin.clear();
    outputBin.clear();
    rotationRe.clear();
    rotationIm.clear();
    poleRadius.clear();
    bandBin.reserve(B);
    outputBin.reserve(B);
    rotationRe.reserve(B);
    rotationIm.reserve(B);
    poleRadius.reserve(B);
    const float twoPiPerFrame = static_cast<float>(2.0 * std::numbers::pi / static_cast<double>(frameRate));
    const float fftSize = static_cast<float>(stft.fftSamples());
    for (std::size_t b = 0; b < B; ++b) {
        const float f = spectrum.hz[b];
        const float w = spectrum.width[b];
        const float bin = (f / sampleRate) * fftSize;
        bandBin.push_back(bin);
        outputBin.push_back(bin);
        const float omega = f * twoPiPerFrame;
        rotationRe.push_back(std::cos(omega));
        rotationIm.push_back(std::sin(omega));
        poleRadius.push_back(std::exp(-(w * twoPiPerFrame)));
    }
    inputGain.resize(B);
    for (std::size_t b = 0; b < B; ++b) inputGain[b] = 1.0f - poleRadius[b];

    // The analysis position of a band never moves: split it once.
    bandInputIndex_.resize(B);
    bandInputFrac_.resize(B);
    const float lastPos = static_cast<float>(stft.bins()) - 1.001f;
    for (std::size_t b = 0; b < B; ++b) {
        const float pos = std::min(bandBin[b], lastPos);
        const float i = std::floor(pos);
        bandInputIndex_[b] = static_cast<uint32_t>(i);
        bandInputFrac_[b] = pos - i;
    }
    outputIndex_.resize(B);
    outputFrac_.resize(B);
    outputLower_.resize(B);
    for (std::size_t b = 0; b < B; ++b) setOutputBin(b, bandBin[b]);

    smoothingCoefficient_ = 1.0f / (static_cast<float>(resolution.target * 0.5) + 1.0f);
    smoothingPowers_.resize(std::max<std::size_t>(B / kSmoothStretches + 8, 8));
    double power = 1.0;
    for (float& p : smoothingPowers_) {
        power *= 1.0 - static_cast<double>(smoothingCoefficient_);
        p = static_cast<float>(power);
    }

    decayCacheDecay_ = -1.0; // force a recompute
    resetBands();
}

template <class Base>
void SparkleVerbSTFX<Base>::resetBands() noexcept {
    for (auto* v : {&resonator1Re, &resonator1Im, &resonator2Re, &resonator2Im, &predictionRe, &predictionIm,
                    &targetEnergy, &correlationRe, &correlationIm, &sparkleLevel, &sparkleStepRe, &sparkleStepIm,
                    &sparkleOscRe, &sparkleOscIm})
        zero(*v);
}

// Per-band energy decay; higher bands decay faster with positive damping.
// Never above 1: a decaying accumulator must not grow by itself.
template <class Base>
void SparkleVerbSTFX<Base>::updateEnergyDecay(double decayValue, double dampingValue) noexcept {
    if (decayValue == decayCacheDecay_ && dampingValue == decayCacheDamping_ && bands == decayCacheBands_) return;
    decayCacheDecay_ = decayValue;
    decayCacheDamping_ = dampingValue;
    decayCacheBands_ = bands;
    const float k = static_cast<float>(-2.3 * static_cast<double>(static_cast<float>(decayValue * 5.0 / 1000.0)));
    const float dmp = static_cast<float>(dampingValue);
    const float count = static_cast<float>(bands);
    for (std::size_t b = 0; b < bands; ++b) {
        const float x = (static_cast<float>(b) + 0.5f) / count * dmp + 1.0f;
        energyDecay[b] = std::min(std::exp(k * x), 1.0f);
    }
}

// Bound on the energy the bands can hold together. Without it an infinite
// length (energy decay 1) integrates its input for ever.
template <class Base>
void SparkleVerbSTFX<Base>::limitEnergy() noexcept {
    const std::size_t B = bands;
    const float* T = targetEnergy.data();
    float part[8] = {};
    std::size_t b = 0;
    for (; b + 8 <= B; b += 8)
        for (std::size_t j = 0; j < 8; ++j) part[j] += T[b + j];
    float total = 0.0f;
    for (; b < B; ++b) total += T[b];
    for (float p : part) total += p;
    const float interval = static_cast<float>(stft.interval());
    const float ceiling = SparkleLimits::kEnergyCeiling * interval * interval;
    if (!(total > ceiling)) return;
    const float s = ceiling / total;
    float* Tw = targetEnergy.data();
    float* cr = correlationRe.data();
    float* ci = correlationIm.data();
    for (std::size_t i = 0; i < B; ++i) {
        Tw[i] *= s;
        cr[i] *= s;
        ci[i] *= s;
    }
}

// contrastEnergy = 0.99·max(0, (1 + ct)·T − ct·smooth(T)) + 0.01·T, where
// smooth is a one-pole smoother run down and then up the bands.
template <class Base>
void SparkleVerbSTFX<Base>::updateContrast() noexcept {
    const std::size_t B = bands;
    const float* T = targetEnergy.data();
    float* S = contrastEnergy.data();
    const float kk = smoothingCoefficient_;
    smooth_down(S, T, B, T[B - 1], kk, smoothingPowers_.data());
    if (B > 1) smooth_up(S + 1, S + 1, B - 1, S[0], kk, smoothingPowers_.data());
    contrast_shape(B, S, T, static_cast<float>(contrast.target), static_cast<float>(channels), sparkleShare_.data());
}

// Trigger t's phase step (cosine + i·sine) · rotation · correlation, before
// it is normalised.
inline void raw_phase_step(std::size_t t, const float* __restrict cr, const float* __restrict ci,
                           const float* __restrict T, const float* __restrict qr, const float* __restrict qi,
                           const float* __restrict u1, const float* __restrict u2, float& xr,
                           float& xi) noexcept {
    // How well the band's phase was predicted, in [−1, 1].
    const float ratio = (cr[t] + cr[t]) / (T[t] + kTiny);
    const float cosine = ((ratio - 1.0f) * 2.0f) * (u1[t] * (u1[t] * u1[t])) + 1.0f;
    const float sineMagnitude = std::sqrt(std::fabs(1.0f - cosine * cosine));
    // Negative when u2 < 0.5 (then u2 − 0.5 is negative).
    const float sine = std::copysign(sineMagnitude, u2[t] - 0.5f);
    const float ar = cosine * qr[t] - sine * qi[t];
    const float ai = cosine * qi[t] + sine * qr[t];
    xr = ar * cr[t] - ai * ci[t];
    xi = ar * ci[t] + ai * cr[t];
}

// Below this, |x|² has lost bits or flushed to zero as a tail fades.
constexpr float kSmallSquare = 0x1p-80f;

// The arithmetic of a batch of triggers that needs nothing but their own
// inputs: each phase step x / (|x| + kTiny). Lane by lane the same operations
// as one trigger at a time. True when a step was too small to square.
BRINDLEWICK_VECTOR_CLONES bool trigger_steps(std::size_t n, const float* __restrict cr, const float* __restrict ci,
                                             const float* __restrict T, const float* __restrict qr,
                                             const float* __restrict qi, const float* __restrict u1,
                                             const float* __restrict u2, float* __restrict pr,
                                             float* __restrict pi) noexcept {
    unsigned small = 0;
    for (std::size_t t = 0; t < n; ++t) {
        float xr, xi;
        raw_phase_step(t, cr, ci, T, qr, qi, u1, u2, xr, xi);
        // Cannot overflow: the correlation is bounded by the energy ceiling.
        const float square = xr * xr + xi * xi;
        small |= square < kSmallSquare ? 1u : 0u;
        const float inverse = 1.0f / (std::sqrt(square) + kTiny);
        pr[t] = xr * inverse;
        pi[t] = xi * inverse;
    }
    return small != 0;
}

// A batch in which trigger_steps found a step too small to square, again:
// those steps are measured from x scaled up by 2¹⁰⁰ (exact), so that they
// stay unit steps under flush-to-zero; the others come out as before.
BRINDLEWICK_VECTOR_CLONES void rescale_small_steps(std::size_t n, const float* __restrict cr,
                                                   const float* __restrict ci, const float* __restrict T,
                                                   const float* __restrict qr, const float* __restrict qi,
                                                   const float* __restrict u1, const float* __restrict u2,
                                                   float* __restrict pr, float* __restrict pi) noexcept {
    for (std::size_t t = 0; t < n; ++t) {
        float xr, xi;
        raw_phase_step(t, cr, ci, T, qr, qi, u1, u2, xr, xi);
        const float scale = xr * xr + xi * xi < kSmallSquare ? 0x1p100f : 1.0f;
        const float sr = xr * scale;
        const float si = xi * scale;
        const float inverse = scale / (std::sqrt(sr * sr + si * si) + kTiny * scale);
        pr[t] = xr * inverse;
        pi[t] = xi * inverse;
    }
}

// Triggered bands, in draw order: entry[t] = channel · bands + band, with
// draws u1, u2, u3 at draws[3t …]. Level, phase step, shimmer and output
// position. The phase steps of a batch are worked out together (their
// divisions and square roots side by side), the rest trigger by trigger.
template <class Base>
void SparkleVerbSTFX<Base>::sparkleTriggers(const uint32_t* entry, const float* draws, std::size_t count,
                                            const SparkleFrame& f) noexcept {
    constexpr std::size_t kBatch = 64;
    alignas(32) float cr[kBatch], ci[kBatch], T[kBatch], qr[kBatch], qi[kBatch], u1[kBatch], u2[kBatch];
    alignas(32) float pr[kBatch], pi[kBatch];
    const std::size_t B = bands;
    // Entries come in ascending order: their channel's first entry follows
    // them without a division.
    std::size_t gatherBase = 0, finishBase = 0;
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t n = std::min(kBatch, count - first);
        for (std::size_t t = 0; t < n; ++t) {
            while (entry[first + t] >= gatherBase + B) gatherBase += B;
            const std::size_t b = entry[first + t] - gatherBase;
            cr[t] = correlationRe[b];
            ci[t] = correlationIm[b];
            T[t] = targetEnergy[b];
            qr[t] = rotationRe[b];
            qi[t] = rotationIm[b];
            u1[t] = draws[3 * (first + t)];
            u2[t] = draws[3 * (first + t) + 1];
        }
        if (trigger_steps(n, cr, ci, T, qr, qi, u1, u2, pr, pi))
            rescale_small_steps(n, cr, ci, T, qr, qi, u1, u2, pr, pi);
        for (std::size_t t = 0; t < n; ++t) {
            const std::size_t i = entry[first + t];
            while (i >= finishBase + B) finishBase += B;
            const std::size_t b = i - finishBase;
            float level = f.triggerFactor * sparkleShare_[b];
            float stepRe = pr[t];
            float stepIm = pi[t];
            // Shimmer: an octave up squares the phase step.
            float hz = spectrum.hz[b];
            // hz / sampleRate · N, which doubles exactly with hz.
            float bin = bandBin[b];
            float x = draws[3 * (first + t) + 2] + f.shimmer;
            if (hz < 240000.0f && x >= 1.0f) {
                do {
                    const float sr = stepRe * stepRe - stepIm * stepIm;
                    const float si = stepRe * stepIm + stepIm * stepRe;
                    stepRe = sr;
                    stepIm = si;
                    hz = hz + hz;
                    bin = bin + bin;
                    level = level * f.shimmerGain;
                    if (hz >= 240000.0f) break;
                    x -= 1.0f;
                } while (x >= 1.0f);
                level = std::min(level, f.levelCeiling);
            }
            if (bin >= f.lastBin) {
                bin = 0.0f;
                stepRe = 0.0f;
                stepIm = 0.0f;
            }
            setOutputBin(b, bin);
            sparkleLevel[i] = level;
            sparkleStepRe[i] = stepRe;
            sparkleStepIm[i] = stepIm;
        }
    }
}

// Every channel's sparkles. The random values are drawn channel by channel
// and band by band in order: u0 unless forced; u1, u2, u3 when triggered; u4
// when the oscillator needs a reseed. Most bands neither trigger nor reseed:
// they draw one value each and only decay, which prepare_sparkles did. The
// walk jumps from one band that does more to the next, found in two bit
// lists: the flagged bands (of all channels, one after the other), and the
// generator's marks of the values below the retrigger chance (a band that
// draws its u0 there triggers). The triggers' own arithmetic runs afterwards as one
// batch, in the same order.
template <class Base>
void SparkleVerbSTFX<Base>::updateSparkles(const SparkleFrame& f) noexcept {
    const std::size_t B = bands;
    const std::size_t n = channels * B; // entry c·B + b is channel c, band b
    uint8_t* flagList = sparkleFlags_.data();
    for (std::size_t c = 0; c < channels; ++c) {
        const std::size_t off = c * B;
        prepare_sparkles(B, sparkleShare_.data(), sparkleLevel.data() + off, sparkleOscRe.data() + off,
                         sparkleOscIm.data() + off, f.thresholdFactor, f.sparkleDecayFactor, flagList + off);
    }
    uint64_t* flagged = flaggedBits_.data();
    nonzero_bits(flagList, n, flagged);
    float* Or = sparkleOscRe.data();
    float* Oi = sparkleOscIm.data();

    const float chance = f.retriggerChance;
    random.markBelow(chance);
    uint32_t* triggerBand = triggerBand_.data();
    float* triggerDraws = triggerDraws_.data();
    std::size_t triggers = 0;
    // Room for 64 plain bands and one band's five draws.
    constexpr std::size_t kReach = 64 + 5;
    std::size_t i = 0;
    while (i < n) {
        random.ensure(MinStdRandom::kMaxAhead);
        const float* u = random.peek();
        const std::size_t available = random.available();
        std::size_t p = 0; // values drawn from u
        while (i < n && p + kReach <= available) {
            const uint64_t next = bits_at(flagged, i) | random.marksAt(p);
            const std::size_t run = std::min<std::size_t>(next == 0 ? 64 : __builtin_ctzll(next), n - i);
            i += run;
            p += run;
            if (run == 64 || i == n) continue;
            // Entry i does more than draw and decay.
            const uint8_t flags = flagList[i];
            bool trigger = (flags & 1) != 0;
            if (!trigger) trigger = u[p++] < chance;
            if (trigger) {
                triggerBand[triggers] = static_cast<uint32_t>(i);
                for (std::size_t k = 0; k < 3; ++k) triggerDraws[3 * triggers + k] = u[p + k];
                ++triggers;
                p += 3;
            }
            if (flags & 2) {
                Or[i] = 0.01f;
                Oi[i] = u[p++] - 0.5f;
            }
            ++i;
        }
        random.consume(p);
    }

    sparkleTriggers(triggerBand, triggerDraws, triggers, f);

    for (std::size_t c = 0; c < channels; ++c) {
        const std::size_t off = c * B;
        advance_oscillators(B, Or + off, Oi + off, sparkleStepRe.data() + off, sparkleStepIm.data() + off,
                            sparkleLevel.data() + off);
    }
}

template <class Base>
void SparkleVerbSTFX<Base>::spectralFrame() noexcept {
    if (channels == 2) {
        stft.analyseStereo();
        stftStep();
        stft.synthesiseStereo();
    } else {
        stft.analyse();
        stftStep();
        stft.synthesise();
    }
}

template <class Base>
void SparkleVerbSTFX<Base>::stftStep() noexcept {
    if (resolution.target != lastResolution) {
        // Never taken in this product (resolution is constant); would allocate.
        lastResolution = resolution.target;
        try {
            bands = spectrum.resize(channels, static_cast<float>(resolution.target), sampleRate,
                                    stft.blockSamples());
            updateBands();
        } catch (...) {
            bands = 0;
        }
    }
    const std::size_t B = bands;
    const std::size_t C = channels;
    if (B == 0) return;

    // Band input: the analysis spectrum interpolated at each band's bin.
    if (C == 2) {
        band_input_stereo(B, reinterpret_cast<const float*>(stft.stereoSpectrum()), bandInputIndex_.data(),
                          bandInputFrac_.data(), bandInputRe.data(), bandInputIm.data(), bandInputRe.data() + B,
                          bandInputIm.data() + B);
    } else {
        for (std::size_t c = 0; c < C; ++c) {
            const ComplexF32* S = stft.spectrum(c);
            float* inRe = bandInputRe.data() + c * B;
            float* inIm = bandInputIm.data() + c * B;
            for (std::size_t b = 0; b < B; ++b) {
                const uint32_t i = bandInputIndex_[b];
                const float t = bandInputFrac_[b];
                inRe[b] = S[i].re + (S[i + 1].re - S[i].re) * t;
                inIm[b] = S[i].im + (S[i + 1].im - S[i].im) * t;
            }
        }
    }

    for (std::size_t c = 0; c < C; ++c) {
        const std::size_t off = c * B;
        resonate(B, bandInputRe.data() + off, bandInputIm.data() + off, resonator1Re.data() + off,
                 resonator1Im.data() + off, resonator2Re.data() + off, resonator2Im.data() + off,
                 predictionRe.data() + off, predictionIm.data() + off, poleRadius.data(), inputGain.data(),
                 rotationRe.data(), rotationIm.data());
    }

    // A negative decay would make the accumulators grow and the prediction
    // gain blow up; zero is already an infinite length.
    const double decayValue = std::max(decay.target, 0.0);
    updateEnergyDecay(decayValue, damping.target);

    const float sparkleDecayProduct = static_cast<float>(sparkle_decay.target / 20.0 * speed.target);
    const float sparkleDecayExponent = sparkleDecayProduct * 5.0f / 1000.0f;
    const float sparkleDecayFactor = std::min(static_cast<float>(std::exp(-2.3 * static_cast<double>(sparkleDecayExponent))),
                                              SparkleLimits::kMaxSparkleGrowth);

    const float G = static_cast<float>((2.0 * decayValue + 5.0) / (decayValue + 20.0));
    if (C == 2) {
        decay_and_predict_stereo(B, targetEnergy.data(), correlationRe.data(), correlationIm.data(),
                                 energyDecay.data(), predictionRe.data(), predictionIm.data(), resonator2Re.data(),
                                 resonator2Im.data(), predictionRe.data() + B, predictionIm.data() + B,
                                 resonator2Re.data() + B, resonator2Im.data() + B, G);
    } else {
        decay_accumulators(B, targetEnergy.data(), correlationRe.data(), correlationIm.data(), energyDecay.data());
        for (std::size_t c = 0; c < C; ++c) {
            const std::size_t off = c * B;
            predict(B, targetEnergy.data(), correlationRe.data(), correlationIm.data(), predictionRe.data() + off,
                    predictionIm.data() + off, resonator2Re.data() + off, resonator2Im.data() + off, G);
        }
    }
    limitEnergy();
    updateContrast();

    SparkleFrame frame;
    frame.retriggerChance = std::min(static_cast<float>(speed.target * 5.0 * 0.001), 1.0f);
    frame.thresholdFactor = static_cast<float>(std::pow(10.0, sparkle_threshold_db.target / 10.0));
    frame.triggerFactor = 2.0f / (static_cast<float>(std::pow(10.0, -sparkle_decay.target / 5.0)) + 1.0f);
    frame.sparkleDecayFactor = sparkleDecayFactor;
    frame.shimmer = static_cast<float>(shimmer.target);
    frame.shimmerGain = frame.shimmer >= 0.0f ? std::sqrt(frame.shimmer) : 0.0f;
    frame.lastBin = static_cast<float>(stft.bins() - 1);
    const float interval = static_cast<float>(stft.interval());
    frame.levelCeiling = SparkleLimits::kLevelCeiling * SparkleLimits::kEnergyCeiling * interval * interval;
    updateSparkles(frame);

    updateSparkleDensityGains();

    // Resynthesis: each sounding sparkle is spread over its two nearest bins.
    const std::size_t bins = stft.bins();
    if (C == 2) {
        float* S = reinterpret_cast<float*>(stft.stereoSpectrum());
        std::memset(S, 0, sizeof(float) * 4 * (bins + 1));
        resynthesise_stereo(B, S, outputIndex_.data(), outputFrac_.data(), outputLower_.data(), densityGain.data(),
                            densityGain.data() + B, sparkleOscRe.data(), sparkleOscIm.data(),
                            sparkleOscRe.data() + B, sparkleOscIm.data() + B);
    } else {
        for (std::size_t c = 0; c < C; ++c) std::memset(stft.spectrum(c), 0, sizeof(ComplexF32) * (bins + 1));
        for (std::size_t c = 0; c < C; ++c) {
            ComplexF32* S = stft.spectrum(c);
            const std::size_t off = c * B;
            for (std::size_t b = 0; b < B; ++b) {
                const float g = densityGain[off + b];
                if (!(g > 0.0f)) continue;
                const uint32_t i = outputIndex_[b];
                const float t = outputFrac_[b];
                const float vr = sparkleOscRe[off + b] * g;
                const float vi = sparkleOscIm[off + b] * g;
                S[i].re += vr * (1.0f - t);
                S[i].im += vi * (1.0f - t);
                S[i + 1].re += vr * t;
                S[i + 1].im += vi * t;
            }
        }
    }
}

// Which sparkles sound: every band whose output frequency lies within the cut
// range, thinned with density d < 1 to the loudest 1 + d³·(n − 1) per channel
// (the fractional last one at the square root of the fraction).
template <class Base>
void SparkleVerbSTFX<Base>::updateSparkleDensityGains() noexcept {
    const std::size_t B = bands;
    const std::size_t C = channels;
    const float d = std::clamp(static_cast<float>(sparkle_density.target), 0.0f, 1.0f);
    const float fftSize = static_cast<float>(stft.fftSamples());
    // Candidate mask in channel 0's gains: the output frequency (a moved
    // band counts where shimmer put it) within the inclusive cut range.
    float* mask = densityGain.data();
    float lowCut, highCut;
    float_cut_range(low_cut_hz.target, high_cut_hz.target, lowCut, highCut);
    candidate_mask(B, outputBin.data(), sampleRate, fftSize, lowCut, highCut, mask);
    if (d >= 1.0f) {
        for (std::size_t c = 1; c < C; ++c) std::memcpy(densityGain.data() + c * B, mask, sizeof(float) * B);
        return;
    }
    std::size_t n = 0;
    for (std::size_t b = 0; b < B; ++b) n += mask[b] > 0.0f ? 1 : 0;
    if (n == 0) {
        // Channel 0's gains, the mask, are all 0 already.
        std::fill(densityGain.begin() + B, densityGain.end(), 0.0f);
        return;
    }
    const float count = d * (d * d) * static_cast<float>(n - 1) + 1.0f;
    const std::size_t K = std::min(static_cast<std::size_t>(std::floor(count)), n - 1);
    const float fraction = std::sqrt(count - static_cast<float>(K));
    uint32_t* keys = densityKeys_.data();
    for (std::size_t c = C; c-- > 0;) {
        const float* L = sparkleLevel.data() + c * B;
        float* g = densityGain.data() + c * B;
        // Levels are never negative, so their bit patterns order like them;
        // candidates sit one above, every other band at 0 below them all.
        density_keys(B, keys, L, mask);
        // Only the level at descending rank K matters, not the full order.
        std::size_t bucketSize = 0;
        const uint32_t* bucket = densityBucket_.data();
        const uint32_t pivot = select_descending(keys, B, K, densityPivot_[c], densityTop_.data(),
                                                 densityBucket_.data(), &bucketSize, densityWork_.data());
        densityPivot_[c] = pivot;
        const std::size_t above = density_above(B, g, keys, pivot);
        std::size_t equalFull = K - above; // ties at the pivot that still get gain 1
        for (std::size_t k = 0; k < bucketSize; ++k) {
            const std::size_t b = bucket[k];
            if (keys[b] != pivot) continue;
            if (equalFull > 0) {
                g[b] = 1.0f;
                --equalFull;
            } else {
                g[b] = fraction;
                break;
            }
        }
    }
}

template <class Base>
void SparkleVerbSTFX<Base>::fillMeters() noexcept {
    const std::size_t B = bands;
    const std::size_t C = channels;
    if (B == 0) return;
    auto& E = spectrum.energy;
    const float interval = static_cast<float>(stft.interval());
    const float scale = (1.0f / interval) / interval;
    float* shimmerMeter = E[2 * C + 1].data();
    std::fill(shimmerMeter, shimmerMeter + B, 0.0f);
    const float* bin = bandBin.data();
    const float* out = outputBin.data();
    uint32_t* moved = densityWork_.data();
    for (std::size_t c = 0; c < C; ++c) {
        const float* g = densityGain.data() + c * B;
        const float* L = sparkleLevel.data() + c * B;
        // A sparkle at its own band's bin is nearest to that band, and no
        // other unmoved band shares the slot.
        sparkle_meter_in_place(B, E[C + c].data(), g, L, bin, out, scale);
        const std::size_t movedCount = moved_bands(B, g, bin, out, moved);
        for (std::size_t k = 0; k < movedCount; ++k) {
            const std::size_t b = moved[k];
            const float x = out[b];
            // Moved by shimmer or silenced: the band whose centre is nearest;
            // a tie goes up.
            std::size_t j = static_cast<std::size_t>(std::lower_bound(bin, bin + B, x) - bin);
            if (j == B) {
                j = B - 1;
            } else if (j > 0 && x - bin[j - 1] < bin[j] - x) {
                --j;
            }
            const float level = scale * (g[b] * (g[b] * L[b]));
            float* meter = E[C + c].data();
            meter[j] = std::max(meter[j], level);
            if (x > bin[b]) shimmerMeter[j] = std::max(shimmerMeter[j], level);
        }
    }
    float* target = E[2 * C].data();
    const float targetScale = scale / static_cast<float>(C);
    for (std::size_t b = 0; b < B; ++b) target[b] = contrastEnergy[b] * targetScale;
}

template class SparkleVerbSTFX<LibraryEffectBase<float>>;

} // namespace brindlewick_cpp
