// The engine's kernels: the loops over bands, bins and samples that the
// spectral step, the transform, the meters and the random source spend their
// time in.
//
// One style for all of them. A kernel is a free function over __restrict
// arrays, written once (kernels.inc): a plain loop that the compiler
// vectorises, or, where lanes must be shuffled, tested or scanned together,
// the compiler's vector extension types (float __attribute__((vector_size))).
// The three lane operations those types lack (the 64-bit products of even
// 32-bit lanes, and a comparison's lanes gathered into the bits of a word, of
// 32-bit and of byte lanes) are each build's own, next to the build in
// kernels.cpp. kernels.cpp compiles the kernels once per instruction set the
// engine can run on (the x86-64 baseline and AVX2), and an engine takes the
// build chosen for the processor when the library is first asked for it:
//
//   const Kernels& k = kernels();
//   k.resonate(bands, ...);
//
// Every build of a kernel gives bit-identical results: the arithmetic is
// element by element in IEEE single or double precision, in the same order,
// with no contraction into fused multiply-adds (the engine is compiled with
// -ffp-contract=off); the vector types of the kernels whose results depend on
// the grouping of lanes (scans, lane shuffles) hold the same lanes in every
// build, and reductions keep their order. tests/engine/kernel_variants_test.cpp
// runs every build this processor can choose on the same input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brindlewick_cpp {

struct ComplexF32 {
    float re;
    float im;
};

enum class InstructionSet : uint8_t { Baseline, Avx2 };

// The stretches the smoother cuts its sequence into.
inline constexpr std::size_t kSmoothStretches = 4;

struct Kernels {
    InstructionSet set;
    const char* name; // "baseline", "avx2"

    // ---- transform ----------------------------------------------------------------------

    // dst = a·b, and dst += a·b, element by element.
    void (*multiply_into)(float* dst, const float* a, const float* b, std::size_t n) noexcept;
    void (*multiply_add)(float* dst, const float* a, const float* b, std::size_t n) noexcept;
    // Two real spectra from one complex FFT Z of (x + i·y), N points: the
    // packed half spectra of x and y (N/2 bins, DC and Nyquist in bin 0).
    void (*split_pair_spectrum)(const ComplexF32* z, std::size_t n, ComplexF32* x, ComplexF32* y) noexcept;
    // The inverse: the full complex spectrum whose inverse FFT is (x + i·y),
    // from their packed half spectra (N/2 bins each).
    void (*join_pair_spectrum)(const ComplexF32* x, const ComplexF32* y, std::size_t n,
                               ComplexF32* z) noexcept;
    // The same with both half spectra in one list, bin by bin: bin k of x,
    // then bin k of y (four floats per bin).
    void (*split_stereo_spectrum)(const ComplexF32* z, std::size_t n, ComplexF32* xy) noexcept;
    void (*join_stereo_spectrum)(const ComplexF32* xy, std::size_t n, ComplexF32* z) noexcept;

    // ---- effect frame -------------------------------------------------------------------------

    // The steady frames of two channels (library_effect.hpp): each input
    // sample not finite taken as 0, clamped into [−limit, limit] into the
    // transform's history (two channels interleaved); each output sample
    // (f32)((f64)(f32)(dryGain·x) + wetGain·y) held within the largest float,
    // x the finite input and y the wet signal (interleaved). Outputs do not
    // overlap inputs.
    void (*steady_frames)(std::size_t n, const float* left, const float* right, float* history,
                          const float* wet, float* outLeft, float* outRight, double dryGain, double wetGain,
                          float limit) noexcept;

    // ---- spectral step (arguments as the sparkle reverb names its lists) ----------------------

    // Two cascaded one-pole resonators per band; the prediction rotates on.
    void (*resonate)(std::size_t n, const float* inRe, const float* inIm, float* r1r, float* r1i, float* r2r,
                     float* r2i, float* pr, float* pi, const float* rad, const float* gain, const float* qr,
                     const float* qi) noexcept;
    // The accumulators decay by dec.
    void (*decay_accumulators)(std::size_t n, float* T, float* cr, float* ci, const float* dec) noexcept;
    // Energy of the old prediction and of the new one; correlation of the new
    // value with the prediction made one frame earlier.
    void (*predict)(std::size_t n, float* T, float* cr, float* ci, float* pr, float* pi, const float* r2r,
                    const float* r2i, float G) noexcept;
    // One-pole smoother y[k] = a·y[k−1] + g·x[k] from y[−1] = init (down:
    // from the top, y[n] = init); y may be x; powers[k] = a^(k+1), at least
    // n / kSmoothStretches + 8 of them. Run as interleaved chains, so it differs
    // from the serial recurrence at rounding level; every build runs the same
    // chains.
    void (*smooth_up)(float* y, const float* x, std::size_t n, float init, float g,
                      const float* powers) noexcept;
    void (*smooth_down)(float* y, const float* x, std::size_t n, float init, float g,
                        const float* powers) noexcept;
    // S = 0.99·max(0, (1 + ct)·T − ct·S) + 0.01·T, and share = S / C.
    void (*contrast_shape)(std::size_t n, float* S, const float* T, float ct, float C, float* share) noexcept;
    // Per band: flags bit 0 when the level passes share · threshold (a forced
    // trigger), bit 1 when the oscillator needs a reseed; the level decayed.
    void (*prepare_sparkles)(std::size_t n, const float* share, float* L, const float* Or, const float* Oi,
                             float threshold, float decayFactor, uint8_t* flags) noexcept;
    // Bit b of bits[b / 64] set when flags[b] is not 0, then one zero word.
    void (*nonzero_bits)(const uint8_t* flags, std::size_t n, uint64_t* bits) noexcept;
    // One spectral frame's band pass for two channels: each band's input
    // read from a stereo spectrum (four floats per bin) between bins
    // index[b] and index[b] + 1 at frac[b], both channels' resonators
    // (resonate), then the accumulators' decay by dec and the prediction
    // update of channel 0 and of channel 1 (decay_accumulators, predict).
    // Channel lists hold channel 1 n entries after channel 0.
    void (*band_step_stereo)(std::size_t n, const float* S, const uint32_t* index, const float* frac,
                             float* r1r, float* r1i, float* r2r, float* r2i, float* pr, float* pi,
                             const float* rad, const float* gain, const float* qr, const float* qi,
                             const float* dec, float* T, float* cr, float* ci, float G) noexcept;
    // Both channels' sparkles added into a zeroed stereo spectrum: band b's
    // oscillator times its gain, spread over bins index[b] (weight lower[b])
    // and index[b] + 1 (weight frac[b]), summed band by band in order.
    void (*resynthesise_stereo)(std::size_t n, float* S, const uint32_t* index, const float* frac,
                                const float* lower, const float* g0, const float* g1, const float* or0,
                                const float* oi0, const float* or1, const float* oi1) noexcept;
    // How many of top[0 .. count) (a multiple of 16) are at least t.
    std::size_t (*count_at_least)(const int16_t* top, std::size_t count, int16_t t) noexcept;
    // top[i] = the top 16 bits of keys[i] moved down by 2^15, padded with the
    // lowest value to a multiple of 16.
    void (*top_bits)(const uint32_t* keys, std::size_t n, int16_t* top) noexcept;
    // The positions i < n with top[i] == t, ascending; returns how many.
    std::size_t (*positions_equal)(const int16_t* top, std::size_t n, int16_t t, uint32_t* list) noexcept;
    // mask[b] = 1 where the output frequency of band b lies within [low, high], else 0.
    void (*candidate_mask)(std::size_t n, const float* outputBin, float sampleRate, float fftSize, float low,
                           float high, float* mask) noexcept;
    // Selection keys of one channel's levels: candidates one above their
    // level's bits, every other band 0.
    void (*density_keys)(std::size_t n, uint32_t* keys, const float* L, const float* candidate) noexcept;
    // Gain 1 above the pivot key, 0 elsewhere; returns how many are above.
    std::size_t (*density_above)(std::size_t n, float* g, const uint32_t* keys, uint32_t pivot) noexcept;
    // The sparkle meter of the bands that sound at their own bin; 0 elsewhere.
    void (*sparkle_meter_in_place)(std::size_t n, float* meter, const float* g, const float* L,
                                   const float* bin, const float* out, float scale) noexcept;
    // The bands, ascending, that sound away from their own bin; returns how many.
    std::size_t (*moved_bands)(std::size_t n, const float* g, const float* bin, const float* out,
                               uint32_t* list) noexcept;
    // Each oscillator advanced by its phase step, its magnitude set to √L.
    void (*advance_oscillators)(std::size_t n, float* Or, float* Oi, const float* Pr, const float* Pi,
                                const float* L) noexcept;
    // The phase steps of a batch of triggers: (cosine + i·sine) · rotation ·
    // correlation, normalised; true when a step was too small to square
    // (its square lost bits or flushed to zero).
    bool (*trigger_steps)(std::size_t n, const float* cr, const float* ci, const float* T, const float* qr,
                          const float* qi, const float* u1, const float* u2, float* pr, float* pi) noexcept;
    // The same batch again, the steps too small to square measured from the
    // step scaled up by 2^100 (exact), so that they stay unit steps.
    void (*rescale_small_steps)(std::size_t n, const float* cr, const float* ci, const float* T,
                                const float* qr, const float* qi, const float* u1, const float* u2, float* pr,
                                float* pi) noexcept;

    // ---- meters and random source -----------------------------------------------------------

    // Meter energy to dB: 10·log10(max(e, 1e-12)) clamped to [−60, 24], by a
    // polynomial within 2e-5 dB of the library logarithm.
    void (*energy_to_db)(const float* energy, float* db, std::size_t count) noexcept;
    // 32 interleaved chains of the minimal-standard generator (see
    // min_std_random.hpp), each advanced by `step` between rounds (and before
    // the first when stepFirst): `rounds` rounds of their values to out, x left
    // at the last round's states; with marks, one word per round whose bit j
    // is set when value j lies below `limit`.
    void (*min_std_fill_lanes)(uint32_t* x, uint32_t step, float* out, std::size_t rounds, bool stepFirst,
                               uint32_t* marks, float limit) noexcept;
};

// The build chosen for this processor: the widest instruction set it runs.
const Kernels& kernels() noexcept;
// Every build this processor can run, the baseline first.
std::span<const Kernels* const> kernel_variants() noexcept;

} // namespace brindlewick_cpp
