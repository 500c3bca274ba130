// Band layout, per-band constants and configuration of the sparkle reverb.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/engine_support.hpp"

using engine_test::make_engine;

namespace {

// One row per sample rate: band count, FFT size, hop, width of the last band, and the centre of
// the second-to-last band.
struct LayoutCase {
    double rate;
    std::size_t bands;
    std::size_t fft;
    std::size_t interval;
    float last_width;
    float second_last_hz;
};

class BandLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(BandLayout, CountsEdgesAndTransformSizes) {
    const LayoutCase& c = GetParam();
    auto engine = make_engine(c.rate);
    ASSERT_TRUE(engine);
    const auto& e = engine->effect();
    const auto& hz = e.spectrum.hz;
    ASSERT_EQ(e.bands, c.bands);
    ASSERT_EQ(hz.size(), c.bands);
    EXPECT_EQ(engine->band_count(), c.bands);
    EXPECT_EQ(e.stft.fftSamples(), c.fft);
    EXPECT_EQ(e.stft.interval(), c.interval);
    // The block is four hops, plus two samples at 44.1 kHz only: 4·220 + 2 = 882, against 4·240 =
    // 960 at 48 kHz.
    EXPECT_EQ(e.stft.blockSamples(), 4 * c.interval + (c.rate == 44100.0 ? 2 : 0));

    // The first band sits just above 0 Hz and the last exactly at Nyquist.
    EXPECT_LT(hz[0], 1e-6f);
    EXPECT_GT(hz[0], 0.0f);
    EXPECT_EQ(hz.back(), static_cast<float>(c.rate * 0.5));
    EXPECT_NEAR(e.spectrum.width.back(), c.last_width, 0.5f);
    // The 50 Hz grid stops short of Nyquist: at 48 kHz it ends at 23955.2 Hz, and the last band is
    // 24000 Hz.
    EXPECT_NEAR(hz[c.bands - 2], c.second_last_hz, 0.05f);
    // Both centres and bins must rise strictly, so every band maps to a distinct position.
    for (std::size_t b = 1; b < c.bands; ++b)
        ASSERT_LT(hz[b - 1], hz[b]) << "band " << b;
    for (std::size_t b = 1; b < c.bands; ++b)
        ASSERT_LT(e.bandBin[b - 1], e.bandBin[b]) << "band " << b;

    // Warped bands up to 6405.2 Hz, then 50 Hz steps from 6455.2 Hz.
    EXPECT_NEAR(hz[516], 6405.2f, 0.05f);
    // Band 517 starts the linear grid at 6405.2 + 50 Hz. At 48 kHz the last grid band, 867, lands
    // at 6455.2 + 50·350 = 23955.2 Hz, which matches the table.
    EXPECT_NEAR(hz[517], 6455.2f, 0.05f);
    for (std::size_t b = 518; b + 1 < c.bands; ++b)
        ASSERT_NEAR(hz[b] - hz[b - 1], 50.0f, 0.01f);
    // The last band's bin is the Nyquist bin, fft/2: 512 for a 1024-point transform.
    EXPECT_EQ(e.bandBin.back(), static_cast<float>(c.fft / 2));
}

// Each instance is named by its integer rate, such as ".../48000".
INSTANTIATE_TEST_SUITE_P(Rates, BandLayout,
                         testing::Values(LayoutCase{44100.0, 830, 1024, 220, 399.5f, 22005.2f},
                                         LayoutCase{48000.0, 869, 1024, 240, 466.5f, 23955.2f},
                                         LayoutCase{88200.0, 1271, 2048, 441, 1460.4f, 44055.2f},
                                         LayoutCase{96000.0, 1349, 2048, 480, 1717.2f, 47955.2f}),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.rate)); });

// The first 517 bands match exactly even though 44.1 kHz and 96 kHz use transform sizes of 1024
// and 2048.
TEST(BandLayout, WarpedBandsDependOnlyOnTheResolution) {
    auto a = make_engine(44100.0);
    auto b = make_engine(96000.0);
    ASSERT_TRUE(a && b);
    for (std::size_t i = 0; i < 517; ++i) {
        ASSERT_EQ(a->effect().spectrum.hz[i], b->effect().spectrum.hz[i]) << i;
        ASSERT_EQ(a->effect().spectrum.width[i], b->effect().spectrum.width[i]) << i;
    }
}

// Each bin is hz·fft/rate. At 48 kHz, 1648.02·1024/48000 ≈ 35.158 for band 300, and
// 3.1007·1024/48000 ≈ 0.0661 for band 1.
TEST(BandLayout, BandConstantsAt48k) {
    auto engine = make_engine(48000.0);
    ASSERT_TRUE(engine);
    const auto& e = engine->effect();
    EXPECT_NEAR(e.spectrum.hz[1], 3.1007f, 1e-3f);
    EXPECT_NEAR(e.spectrum.width[1], 3.1052f, 1e-3f);
    EXPECT_NEAR(e.bandBin[1], 0.0661f, 1e-4f);
    EXPECT_NEAR(e.poleRadius[1], 0.90705f, 1e-5f);
    EXPECT_NEAR(e.spectrum.hz[300], 1648.02f, 0.01f);
    EXPECT_NEAR(e.bandBin[300], 35.158f, 1e-3f);
    EXPECT_NEAR(e.poleRadius[300], 0.73624f, 1e-5f);
    EXPECT_NEAR(e.poleRadius[600], 0.20788f, 1e-5f); // every 50 Hz band
    EXPECT_LT(e.poleRadius.back(), 1e-5f);
    for (std::size_t b = 0; b < e.bands; ++b) {
        // Input gain is one minus the pole radius, the rotations have unit length, and with no
        // shimmer each output bin equals its band bin.
        ASSERT_FLOAT_EQ(e.inputGain[b], 1.0f - e.poleRadius[b]);
        ASSERT_NEAR(std::hypot(e.rotationRe[b], e.rotationIm[b]), 1.0f, 1e-6f);
        ASSERT_EQ(e.outputBin[b], e.bandBin[b]);
    }
}

// After a tenth of a second of noise, configuring the same rate again must rebuild an identical
// layout and zero the accumulated state.
TEST(BandLayout, ConfiguringAgainGivesTheSameLayoutAndAClearState) {
    auto engine = make_engine(48000.0);
    ASSERT_TRUE(engine);
    engine_test::Noise noise(3);
    for (int i = 0; i < 4800; ++i)
        engine_test::step(*engine, noise(), noise());
    const std::vector<float> hz = engine->effect().spectrum.hz;
    ASSERT_GT(engine_test::sum(engine->effect().targetEnergy), 0.0);

    ASSERT_TRUE(engine->configure(48000.0, 1));
    const auto& e = engine->effect();
    EXPECT_EQ(e.spectrum.hz, hz);
    EXPECT_EQ(engine_test::sum(e.targetEnergy), 0.0);
    EXPECT_EQ(engine_test::sum(e.sparkleLevel), 0.0);
    EXPECT_EQ(engine_test::sum(e.resonator1Re), 0.0);
    EXPECT_EQ(engine_test::sum(e.sparkleOscIm), 0.0);
}

} // namespace
