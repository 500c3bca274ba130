// The STFT layer: analysis followed by synthesis of an unchanged spectrum
// reproduces the input, delayed by one block.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/dynamic_stft.hpp"
#include "tests/engine/engine_support.hpp"

using brindlewick_cpp::DynamicSTFT;

namespace {

// One analysis layout: block length and hop interval in samples.
struct StftCase {
    std::size_t block;
    std::size_t interval;
};

// Runs `input` (two channels) through analysis and synthesis, sample by
// sample as the engine does, and returns both output channels.
std::vector<std::vector<float>> round_trip(DynamicSTFT& stft, const std::vector<std::vector<float>>& input,
                                           bool clear_spectrum = false) {
    // The length is taken from channel 0, so `input` must hold two channels of at least that
    // length.
    const std::size_t n = input[0].size();
    std::vector<std::vector<float>> out(2, std::vector<float>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < 2; ++c)
            *stft.inputPosition(c) = input[c][i];
        stft.moveInput(1);
        // Output is read after the input advances but before any step, so a step's synthesis only
        // reaches later samples.
        for (std::size_t c = 0; c < 2; ++c)
            out[c][i] = *stft.outputPosition(c);
        stft.moveOutput(1);
        // A step runs every `interval` samples, counted by samplesSinceStep.
        if (stft.samplesSinceStep() == stft.interval()) {
            stft.analyse();
            // Zeroing every bin means synthesis adds nothing, so the output must stay silent.
            if (clear_spectrum)
                for (std::size_t c = 0; c < 2; ++c)
                    for (std::size_t k = 0; k < stft.bins(); ++k)
                        stft.spectrum(c)[k] = {0.0f, 0.0f};
            stft.synthesise();
        }
    }
    return out;
}

class StftRoundTrip : public testing::TestWithParam<StftCase> {};

TEST_P(StftRoundTrip, ReproducesTheInputDelayedByOneBlock) {
    const auto [block, interval] = GetParam();
    DynamicSTFT stft;
    // Two channels, with `block` samples per analysis and a new step every `interval` samples.
    stft.configure(2, block, interval);
    ASSERT_EQ(stft.latency(), block);
    // The FFT may be longer than the block but never shorter.
    ASSERT_GE(stft.fftSamples(), block);

    const std::size_t n = 12 * block;
    std::vector<std::vector<float>> input(2, std::vector<float>(n));
    engine_test::Noise noise(11);
    for (std::size_t i = 0; i < n; ++i) {
        input[0][i] = noise();
        // Channel 1 mixes a slow sine with quieter noise, so a swap or mix-up of channels would
        // show.
        input[1][i] = 0.5f * std::sin(0.01f * static_cast<float>(i)) + 0.25f * noise();
    }
    const auto out = round_trip(stft, input);
    for (std::size_t c = 0; c < 2; ++c) {
        // Before the first full block has passed, the output fades in.
        for (std::size_t i = 0; i < interval; ++i)
            ASSERT_EQ(out[c][i], 0.0f);
        // Exact reconstruction is checked only from two blocks on, once overlapping steps fully
        // cover each sample. With a block of 960, checks start at sample 1920 against input 960.
        for (std::size_t i = 2 * block; i < n; ++i)
            ASSERT_NEAR(out[c][i], input[c][i - block], 2e-6f) << "channel " << c << " sample " << i;
    }
}

// The layouts include hops that do not divide the block (882/220, 100/33) and a tiny 4/1 layout.
INSTANTIATE_TEST_SUITE_P(Layouts, StftRoundTrip,
                         testing::Values(StftCase{960, 240}, StftCase{882, 220}, StftCase{1920, 480},
                                         StftCase{1764, 441}, StftCase{4, 1}, StftCase{100, 33}),
                         [](const auto& info) {
                             // Names each case by its numbers, for example "960_240".
                             return std::to_string(info.param.block) + "_" +
                                    std::to_string(info.param.interval);
                         });

TEST(Stft, WindowIsAConfinedGaussianNormalisedAtHopSpacing) {
    DynamicSTFT stft;
    stft.configure(1, 960, 240);
    const auto& w = stft.window();
    ASSERT_EQ(w.size(), 960u);
    double sum_sq = 0.0;
    for (float v : w)
        sum_sq += static_cast<double>(v) * v;
    // With 960/240 = 4 overlapping windows, the squared window summed over the block and divided
    // by the hop gives 1.
    EXPECT_NEAR(sum_sq / 240.0, 1.0, 1e-6); // squares at hop spacing average 1
    EXPECT_LT(w.front(), 1e-3f * w[480]);   // confined: near zero at the edges
    EXPECT_NEAR(w[479], w[480], 1e-6f);     // symmetric about the centre
    // The window never falls from index 0 up to index 480.
    for (std::size_t i = 0; i < 480; ++i)
        ASSERT_LE(w[i], w[i + 1]);
}

TEST(Stft, ClearedSpectraAndResetGiveSilence) {
    DynamicSTFT stft;
    stft.configure(2, 960, 240);
    std::vector<std::vector<float>> input(2, std::vector<float>(4800, 1.0f));
    for (const auto& ch : round_trip(stft, input, true))
        for (float v : ch)
            ASSERT_EQ(v, 0.0f);

    // Fills the internal state with signal first, so the reset must clear real leftovers.
    round_trip(stft, input);
    stft.reset();
    EXPECT_EQ(stft.samplesSinceStep(), 0u);
    // After a reset, silence in must give exact silence out, with no trace of the earlier constant
    // input.
    std::vector<std::vector<float>> silence(2, std::vector<float>(4800, 0.0f));
    for (const auto& ch : round_trip(stft, silence))
        for (float v : ch)
            ASSERT_EQ(v, 0.0f);
}

TEST(Stft, PackedSpectrumCarriesDcAndNyquistInBinZero) {
    DynamicSTFT stft;
    stft.configure(1, 960, 240);
    // 1 + (±1 alternating): DC and Nyquist of equal size, nothing between.
    for (std::size_t i = 0; i < 960; ++i) {
        *stft.inputPosition(0) = 1.0f + ((i % 2) ? -1.0f : 1.0f);
        // Advancing the output keeps both sides in step even though the output is never read.
        stft.moveInput(1);
        stft.moveOutput(1);
        if (stft.samplesSinceStep() == stft.interval()) {
            stft.analyse();
            // Synthesis is skipped on the last step, so the spectrum read below is the analysis of
            // the final block.
            if (i + 1 < 960) stft.synthesise();
        }
    }
    const auto* s = stft.spectrum(0);
    double window_sum = 0.0;
    for (float w : stft.window())
        window_sum += w;
    // The input alternates 2, 0, 2, 0, which is 1 + (−1)^i. Windowed, both its DC and its Nyquist
    // parts sum to the window sum.
    EXPECT_NEAR(s[0].re, window_sum, 1e-3 * window_sum);
    // The Nyquist sign depends on where the alternation falls in the frame, so only its size is
    // checked.
    EXPECT_NEAR(std::fabs(s[0].im), window_sum, 1e-3 * window_sum);
    // Eight bins at each end are skipped, to allow for window leakage around DC and Nyquist.
    for (std::size_t k = 8; k + 8 < stft.bins(); ++k)
        ASSERT_LT(std::hypot(s[k].re, s[k].im), 1e-3 * window_sum) << k;
}

// Two real spectra from one complex transform: split and join agree with
// the direct transforms of each channel, in both layouts.
TEST(Stft, PairSpectraMatchTheDirectTransforms) {
    constexpr std::size_t n = 64;
    engine_test::Noise noise(17);
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = noise(), y[i] = noise();
    // Direct DFT with sign −1 of a complex sequence, in double.
    auto dft = [](const std::vector<double>& re, const std::vector<double>& im, std::size_t k) {
        double sr = 0.0, si = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            // Reducing k·i modulo n keeps the angle within one turn. This gives the same result,
            // because the exponential repeats every turn, and limits rounding.
            const double a =
                -2.0 * std::numbers::pi * static_cast<double>(k * i % n) / static_cast<double>(n);
            sr += re[i] * std::cos(a) - im[i] * std::sin(a);
            si += re[i] * std::sin(a) + im[i] * std::cos(a);
        }
        return brindlewick_cpp::ComplexF32{static_cast<float>(sr), static_cast<float>(si)};
    };
    const std::vector<double> zero(n, 0.0);
    // z is the transform of the complex sequence x + i·y. xs and ys hold n/2 packed bins each.
    std::vector<brindlewick_cpp::ComplexF32> z(n), xs(n / 2), ys(n / 2), joined(n);
    for (std::size_t k = 0; k < n; ++k)
        z[k] = dft(x, y, k);
    // Packed real spectra: bin 0 holds DC and Nyquist.
    auto packed = [&](const std::vector<double>& v, std::size_t k) {
        if (k > 0) return dft(v, zero, k);
        // Bin 0 packs the real DC value and the real Nyquist value, bin n/2, into one complex
        // slot.
        return brindlewick_cpp::ComplexF32{dft(v, zero, 0).re, dft(v, zero, n / 2).re};
    };
    // Splits the one complex transform into the two packed real spectra.
    brindlewick_cpp::kernels().split_pair_spectrum(z.data(), n, xs.data(), ys.data());
    for (std::size_t k = 0; k < n / 2; ++k) {
        const auto ex = packed(x, k), ey = packed(y, k);
        EXPECT_NEAR(xs[k].re, ex.re, 1e-4f) << k;
        EXPECT_NEAR(xs[k].im, ex.im, 1e-4f) << k;
        EXPECT_NEAR(ys[k].re, ey.re, 1e-4f) << k;
        EXPECT_NEAR(ys[k].im, ey.im, 1e-4f) << k;
    }
    std::vector<brindlewick_cpp::ComplexF32> px(n / 2), py(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        px[k] = packed(x, k), py[k] = packed(y, k);
    // The reverse direction: two packed spectra rebuilt into the transform of x + i·y.
    brindlewick_cpp::kernels().join_pair_spectrum(px.data(), py.data(), n, joined.data());
    for (std::size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(joined[k].re, z[k].re, 1e-4f) << k;
        EXPECT_NEAR(joined[k].im, z[k].im, 1e-4f) << k;
    }

    // Side by side: bin k of x, then bin k of y; the same values.
    std::vector<brindlewick_cpp::ComplexF32> xy(n), stereo(n), rejoined(n);
    // The interleaved layout must give exactly the same bits as the pair split, since EXPECT_EQ
    // allows no tolerance.
    brindlewick_cpp::kernels().split_stereo_spectrum(z.data(), n, xy.data());
    for (std::size_t k = 0; k < n / 2; ++k) {
        EXPECT_EQ(xy[2 * k].re, xs[k].re) << k;
        EXPECT_EQ(xy[2 * k].im, xs[k].im) << k;
        EXPECT_EQ(xy[2 * k + 1].re, ys[k].re) << k;
        EXPECT_EQ(xy[2 * k + 1].im, ys[k].im) << k;
        stereo[2 * k] = px[k];
        stereo[2 * k + 1] = py[k];
    }
    // Joining from the interleaved layout must equal the pair join bit for bit.
    brindlewick_cpp::kernels().join_stereo_spectrum(stereo.data(), n, rejoined.data());
    for (std::size_t k = 0; k < n; ++k) {
        EXPECT_EQ(rejoined[k].re, joined[k].re) << k;
        EXPECT_EQ(rejoined[k].im, joined[k].im) << k;
    }
}

} // namespace
