// DSP properties of the engine behind the facade: silence, mixing and fades,
// decay rate, non-finite input, bounded state, determinism and meters.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/engine/engine_support.hpp"

using brindlewick_cpp::BrindlewickCpp;
using engine_test::Frame;
using engine_test::make_engine;
using engine_test::Noise;
using engine_test::Params;
using engine_test::step;

namespace {

// Non-finite and extreme values used as input and parameters below.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMax = std::numeric_limits<float>::max();

// Three settings, among them decay 0 with full shimmer. Every sample of a second of silence must
// be exactly zero, not merely small.
TEST(Engine, SilenceGivesExactZeros) {
    for (const Params& p :
         {Params{}, Params{.decay = 0.0f, .shimmer = 1.0f}, Params{.mix = 0.5f, .sparkle_density = 0.3f}}) {
        auto e = make_engine(48000.0, p);
        ASSERT_TRUE(e);
        for (int i = 0; i < 48000; ++i) {
            const Frame out = step(*e, 0.0f, 0.0f);
            ASSERT_EQ(out.left, 0.0f) << i;
            ASSERT_EQ(out.right, 0.0f) << i;
        }
    }
}

// At mix 0 the output must be the input, bit for bit.
TEST(Engine, MixZeroPassesTheInputAndMixOneOnlyTheWet) {
    auto dry = make_engine(48000.0, {.mix = 0.0f});
    ASSERT_TRUE(dry);
    Noise noise(5);
    for (int i = 0; i < 24000; ++i) {
        const float l = noise(), r = noise();
        const Frame out = step(*dry, l, r);
        ASSERT_EQ(out.left, l);
        ASSERT_EQ(out.right, r);
    }
    // Out-of-range mix values act as the nearest end.
    auto wet = make_engine(48000.0, {.mix = 1.0f});
    // Mix 1e30 must behave exactly like 1, and mix −3 like 0.
    auto beyond = make_engine(48000.0, {.mix = 1.0e30f});
    auto below = make_engine(48000.0, {.mix = -3.0f});
    ASSERT_TRUE(wet && beyond && below);
    Noise n2(6);
    for (int i = 0; i < 24000; ++i) {
        const float l = n2(), r = n2();
        const Frame w = step(*wet, l, r);
        const Frame b = step(*beyond, l, r);
        const Frame d = step(*below, l, r);
        ASSERT_EQ(w.left, b.left);
        ASSERT_EQ(w.right, b.right);
        ASSERT_EQ(d.left, l);
    }
}

// With the same seed and input the wet signal does not depend on the mix, so
// an engine held at mix 1 shows the wet signal y that the others scale.
TEST(Engine, FirstParameterChangeFadesDryAndWetOver20ms) {
    // The reference engine, held at mix 1, supplies the wet signal y for each input.
    const double rate = 48000.0;
    auto reference = make_engine(rate, {.mix = 1.0f});
    auto fading = brindlewick_cpp::bridge::brindlewick_new_seeded(1234u);
    ASSERT_TRUE(reference && fading);
    // This engine is configured before its parameters are set, unlike in make_engine, so the
    // set_params on the next line starts a fade from the default mix.
    ASSERT_TRUE(fading->configure(rate, 1)); // mix sits at its default 0.5
    ASSERT_TRUE(engine_test::apply(*fading, {.mix = 1.0f}));
    // 960 samples is 20 ms at 48 kHz.
    const int fade = 960;
    Noise noise(9);
    for (int i = 0; i < 3 * fade; ++i) {
        const float x = 0.5f + 0.25f * noise();
        const float y = step(*reference, x, x).left;
        const float out = step(*fading, x, x).left;
        if (i <= fade) {
            const double t = std::min(static_cast<double>(i) / fade, 1.0);
            // The dry weight falls from 1 to 0 and the wet weight rises from 0.25 to 1. At i =
            // 480, t = 0.5, so the weights are 0.5 dry and 0.625 wet.
            const double expected = (1.0 - t) * x + (0.25 + 0.75 * t) * y;
            ASSERT_NEAR(out, expected, 1e-6 + 1e-6 * std::fabs(expected)) << i;
        } else {
            // After the fade, the output must equal the wet signal exactly.
            ASSERT_EQ(out, y) << i;
        }
    }
    // Half mix held: dry 1, wet 0.25.
    auto half = make_engine(rate, {.mix = 0.5f});
    auto full = make_engine(rate, {.mix = 1.0f});
    Noise n2(10);
    for (int i = 0; i < 4800; ++i) {
        const float x = n2();
        const float y = step(*full, x, -x).right;
        // Half mix is checked bit for bit: dry −x plus 0.25·y, computed in double and rounded to
        // float.
        ASSERT_EQ(step(*half, x, -x).right, static_cast<float>(static_cast<double>(-x) + 0.25 * y));
    }
}

// A change that arrives mid-fade must wait until the running fade ends and then start its own.
TEST(Engine, ChangeDuringAFadeWaitsForItsEnd) {
    auto e = make_engine(48000.0, {.mix = 1.0f});
    ASSERT_TRUE(e);
    ASSERT_TRUE(engine_test::apply(*e, {.mix = 0.0f}));
    step(*e, 0.0f, 0.0f);
    EXPECT_GT(e->effect().fadeProgress(), 0.0);
    ASSERT_TRUE(engine_test::apply(*e, {.mix = 0.5f}));
    // Starts at 1 to count the step already taken above.
    int calls = 1;
    while (e->effect().fadeProgress() > 0.0 && calls < 2000)
        step(*e, 0.0f, 0.0f), ++calls;
    // The first fade lasts 960 calls, one either way.
    EXPECT_NEAR(calls, 960, 1); // 20 ms
    EXPECT_EQ(e->effect().mix.to, 0.0);
    // The held change starts from where the finished fade left the mix, 0.
    step(*e, 0.0f, 0.0f); // the next call starts the fade towards 0.5
    EXPECT_EQ(e->effect().mix.from, 0.0);
    EXPECT_EQ(e->effect().mix.to, 0.5);
    EXPECT_GT(e->effect().fadeProgress(), 0.0);
}

// Output power of the tail falls by 10·decay dB per second (energy decay
// e^(−2.3·decay) per second with no damping).
TEST(Engine, TailDecaysAtTheRateTheDecayParameterSets) {
    for (const float decay : {1.5f, 3.0f, 6.0f}) {
        auto e = make_engine(48000.0, {.decay = decay, .sparkle_decay = 40.0f}, 3u);
        ASSERT_TRUE(e);
        Noise noise(5);
        // Windows of 2400 samples, 50 ms each, are turned into mean power in dB.
        const int window = 2400;
        std::vector<double> level;
        double acc = 0.0;
        for (int i = 0; i < 48000 * 8; ++i) {
            const bool on = i < 48000;
            const Frame out = step(*e, on ? noise() : 0.0f, on ? noise() : 0.0f);
            acc += static_cast<double>(out.left) * out.left + static_cast<double>(out.right) * out.right;
            if ((i + 1) % window == 0) {
                // Adding 1e-300 keeps log10 finite when a window is silent.
                level.push_back(10.0 * std::log10(acc / window + 1e-300));
                acc = 0.0;
            }
        }
        // Skips the 20 windows of the noise burst, plus one more.
        const std::size_t first = 48000 / window + 1;
        const double peak = *std::max_element(level.begin() + first, level.end());
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int n = 0;
        for (std::size_t k = first; k < level.size(); ++k) {
            // Only levels 10 to 50 dB below the peak enter the fit, which leaves out the onset and
            // the floor.
            if (level[k] > peak - 10.0 || level[k] < peak - 50.0) continue;
            const double t = static_cast<double>(k * window) / 48000.0;
            sx += t, sy += level[k], sxx += t * t, sxy += t * level[k], ++n;
        }
        ASSERT_GE(n, 5);
        // The least-squares slope of level against time, in dB per second.
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        // 10·2.3/ln 10 ≈ 9.989, so decay 3 should give about −29.97 dB/s, within 5%.
        const double expected = -10.0 * 2.3 / std::log(10.0) * decay;
        EXPECT_NEAR(slope, expected, 0.05 * std::fabs(expected)) << "decay " << decay;
    }
}

// The clean engine gets 0 wherever the dirty one gets a non-finite value. Bit-equal outputs show
// that non-finite input is treated exactly as silence.
TEST(Engine, NonFiniteInputIsSilence) {
    auto clean = make_engine(48000.0, {.shimmer = 0.5f});
    auto dirty = make_engine(48000.0, {.shimmer = 0.5f});
    ASSERT_TRUE(clean && dirty);
    Noise noise(21);
    const float bad[] = {kNaN, kInf, -kInf, -kNaN};
    for (int i = 0; i < 48000; ++i) {
        float l = noise(), r = noise();
        float dl = l, dr = r;
        // Every 97th left sample and every 89th right sample is replaced, cycling through the four
        // bad values.
        if (i % 97 == 0) dl = bad[(i / 97) % 4], l = 0.0f;
        if (i % 89 == 0) dr = bad[(i / 89) % 4], r = 0.0f;
        // A run of 2000 NaN samples on the left.
        if (i >= 20000 && i < 22000) dl = kNaN, l = 0.0f; // a run of garbage
        const Frame a = step(*clean, l, r);
        const Frame b = step(*dirty, dl, dr);
        ASSERT_EQ(a.left, b.left) << i;
        ASSERT_EQ(a.right, b.right) << i;
    }
    EXPECT_TRUE(engine_test::state_finite(*dirty));
}

// Finite but extreme parameters and input: nothing may turn non-finite.
TEST(Engine, ExtremeParametersAndInputStayFinite) {
    // Each case pushes one or more parameters to the edge. The comments name the growth each case
    // provokes.
    const Params cases[] = {
        {.decay = -5.0f},  // growing accumulators
        {.decay = -20.0f}, // prediction gain pole
        {.decay = kMax, .damping = -kMax},
        {.damping = -50.0f}, // upper bands would grow
        {.damping = kMax},
        {.speed = 100.0f, .sparkle_decay = -40.0f, .shimmer = 1.0f}, // loud sparkles, silenced on shimmer
        {.speed = kMax, .sparkle_decay = -kMax},
        {.speed = -kMax, .sparkle_decay = kMax},
        {.shimmer = 1.0e6f}, // many octaves at once
        {.shimmer = -1.0f},
        {.sparkle_density = -kMax, .low_cut_hz = -kMax, .high_cut_hz = kMax},
        {.sparkle_density = 0.5f, .low_cut_hz = 30000.0f, .high_cut_hz = 10.0f},
        {.decay = 0.0f, .damping = -0.95f, .speed = 100.0f, .sparkle_decay = -40.0f, .shimmer = 1.0f},
        {.mix = 0.5f, .decay = 0.0f}, // huge dry samples plus wet
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        auto e = make_engine(48000.0, cases[k]);
        ASSERT_TRUE(e) << k;
        Noise noise(static_cast<uint32_t>(k + 1));
        for (int i = 0; i < 48000; ++i) {
            // A step of 2.6 rad per sample is 2.6/(2π)·48000 ≈ 19862 Hz.
            float l = noise() * 100.0f, r = std::sin(static_cast<float>(i) * 2.6f) * 300.0f; // r near 20 kHz
            // A sample at ±float max arrives every 1000 and 1500 samples.
            if (i % 1000 == 0) l = kMax;
            if (i % 1500 == 0) r = -kMax;
            const Frame out = step(*e, l, r);
            ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right))
                << "case " << k << " sample " << i;
        }
        EXPECT_TRUE(engine_test::state_finite(*e)) << "case " << k;
    }
}

TEST(Engine, InfiniteLengthEnergyStaysAtItsCeiling) {
    // Decay 0 is the infinite length, per the comment below.
    auto e = make_engine(48000.0, {.decay = 0.0f, .shimmer = 0.5f});
    ASSERT_TRUE(e);
    Noise noise(77, 4.0f); // +12 dB, so that the ceiling is reached in seconds
    const double interval = static_cast<double>(e->effect().stft.interval());
    // The energy ceiling scales with the hop squared: at 48 kHz, with a hop of 240, that is
    // kEnergyCeiling·57600.
    const double ceiling = brindlewick_cpp::SparkleLimits::kEnergyCeiling * interval * interval;
    double peak = 0.0;
    for (int i = 0; i < 48000 * 30; ++i) {
        const Frame out = step(*e, noise(), noise());
        ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << i;
        peak = std::max(
            {peak, std::fabs(static_cast<double>(out.left)), std::fabs(static_cast<double>(out.right))});
    }
    const double total = engine_test::sum(e->effect().targetEnergy);
    EXPECT_LE(total, ceiling * 1.0001);
    // The ceiling must have been at least half reached, so the cap was truly tested.
    EXPECT_GE(total, ceiling * 0.5);
    EXPECT_LT(peak, 1.0e3);
    // With the input gone the tail holds, as an infinite length should.
    for (int i = 0; i < 48000; ++i)
        step(*e, 0.0f, 0.0f);
    // After a second of silence the energy must stay within 1% of its level.
    EXPECT_GE(engine_test::sum(e->effect().targetEnergy), total * 0.99);
}

TEST(Engine, FixedSeedIsDeterministicAndSeedsDiffer) {
    // Consumes the engine and returns 24000 interleaved stereo frames of its output for fixed
    // noise.
    auto run = [](std::unique_ptr<BrindlewickCpp> e) {
        std::vector<float> out;
        Noise noise(1);
        for (int i = 0; i < 24000; ++i) {
            const Frame f = step(*e, noise(), noise());
            out.push_back(f.left);
            out.push_back(f.right);
        }
        return out;
    };
    const Params p{.sparkle_density = 0.5f, .shimmer = 0.5f};
    const auto a = run(make_engine(48000.0, p, 42u));
    const auto b = run(make_engine(48000.0, p, 42u));
    const auto c = run(make_engine(48000.0, p, 43u));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Engines seeded by the system start from different states.
    auto s1 = brindlewick_cpp::bridge::brindlewick_new();
    auto s2 = brindlewick_cpp::bridge::brindlewick_new();
    ASSERT_TRUE(s1 && s2 && engine_test::apply(*s1, p) && engine_test::apply(*s2, p));
    ASSERT_TRUE(s1->configure(48000.0, 1) && s2->configure(48000.0, 1));
    EXPECT_NE(run(std::move(s1)), run(std::move(s2)));
}

TEST(Engine, DensityKeepsTheLoudestSparklesWithAFractionalLast) {
    for (const float d : {0.0f, 0.3f, 0.5f, 0.9f}) {
        auto e = make_engine(48000.0, {.sparkle_density = d});
        ASSERT_TRUE(e);
        Noise noise(8);
        for (int i = 0; i < 48000; ++i)
            step(*e, noise(), noise());
        const auto& fx = e->effect();
        const std::size_t B = fx.bands;
        std::size_t candidates = 0;
        for (std::size_t b = 0; b < B; ++b) {
            // Converts a band's output bin to Hz as rate·bin/fft. Bands that land within 20–20000
            // Hz are candidates.
            const float f = fx.sampleRate * (fx.outputBin[b] / static_cast<float>(fx.stft.fftSamples()));
            candidates += (f >= 20.0f && f <= 20000.0f) ? 1 : 0;
        }
        // The kept count grows with the cube of the density. d = 0 keeps exactly one sparkle. With
        // 101 candidates, d = 0.3 gives 0.027·100 + 1 = 3.7: three full gains and one of √0.7 ≈
        // 0.837.
        const float count = d * (d * d) * static_cast<float>(candidates - 1) + 1.0f;
        const std::size_t whole = static_cast<std::size_t>(std::floor(count));
        const float fraction = std::sqrt(count - static_cast<float>(whole));
        for (std::size_t c = 0; c < 2; ++c) {
            // Each channel's B gains and levels lie one after the other, channel c starting at
            // c·B.
            const float* g = fx.densityGain.data() + c * B;
            const float* level = fx.sparkleLevel.data() + c * B;
            std::size_t ones = 0, fractional = 0;
            float weakest_full = std::numeric_limits<float>::max(), strongest_off = 0.0f;
            for (std::size_t b = 0; b < B; ++b) {
                const float f = fx.sampleRate * (fx.outputBin[b] / static_cast<float>(fx.stft.fftSamples()));
                const bool candidate = f >= 20.0f && f <= 20000.0f;
                // A gain of 1 is a full sparkle, a gain between 0 and 1 the fractional last one,
                // and 0 a band left off.
                if (g[b] == 1.0f) {
                    ++ones;
                    weakest_full = std::min(weakest_full, level[b]);
                } else if (g[b] > 0.0f) {
                    ++fractional;
                    EXPECT_FLOAT_EQ(g[b], fraction);
                } else if (candidate) {
                    strongest_off = std::max(strongest_off, level[b]);
                }
            }
            EXPECT_EQ(ones, whole) << "density " << d;
            EXPECT_LE(fractional, 1u);
            // Levels moved on after the step (decay and triggers of the next
            // frame are not applied yet), so the order still holds.
            EXPECT_GE(weakest_full, strongest_off) << "density " << d;
        }
    }
}

TEST(Engine, EmptyCutRangeSilencesTheOutput) {
    // A range strictly between two neighbouring centres contains no band, so the output must be
    // exact zeros.
    auto e = make_engine(48000.0);
    ASSERT_TRUE(e);
    // A cut range that lies between two neighbouring bands.
    const auto& hz = e->effect().spectrum.hz;
    ASSERT_TRUE(engine_test::apply(*e, {.low_cut_hz = hz[300] + 0.01f, .high_cut_hz = hz[301] - 0.01f}));
    Noise noise(4);
    for (int i = 0; i < 24000; ++i) {
        const Frame out = step(*e, noise(), noise());
        ASSERT_EQ(out.left, 0.0f);
    }
}

// Requested meters become ready once per spectral step, every 240 samples at 48 kHz, so 2400
// samples give exactly 10.
TEST(Engine, MetersAreReadyOnceEverySpectralStep) {
    auto e = make_engine(48000.0);
    ASSERT_TRUE(e);
    Noise noise(2);
    int ready = 0, first = -1;
    for (int i = 0; i < 2400; ++i) {
        e->request_meters(true);
        step(*e, noise(), noise());
        if (e->has_meters()) {
            ++ready;
            if (first < 0) first = i;
            EXPECT_EQ((i - first) % 240, 0);
        }
    }
    EXPECT_EQ(ready, 10);
    // Not requested: never ready.
    for (int i = 0; i < 480; ++i) {
        e->request_meters(false);
        step(*e, noise(), noise());
        ASSERT_FALSE(e->has_meters());
    }
}

// Target levels are clamped to −60…24 dB. After a reset, every list must read the −60 dB floor.
TEST(Engine, MeterListsAfterResetReadFloorAndClampInDb) {
    auto e = make_engine(48000.0);
    ASSERT_TRUE(e);
    Noise noise(2);
    for (int i = 0; i < 4800; ++i) {
        e->request_meters(true);
        step(*e, noise(), noise());
    }
    const auto target = e->spectrum_target_db();
    ASSERT_EQ(target.size(), e->band_count());
    EXPECT_GT(*std::max_element(target.begin(), target.end()), -60.0f);
    for (float v : target)
        ASSERT_TRUE(v >= -60.0f && v <= 24.0f);
    EXPECT_EQ(e->spectrum_hz(), e->effect().spectrum.hz);

    e->reset();
    for (auto list : {e->spectrum_target_db(), e->spectrum_sparkle_left_db(), e->spectrum_sparkle_right_db(),
                      e->spectrum_sparkle_shimmer_db()}) {
        ASSERT_EQ(list.size(), e->band_count());
        for (float v : list)
            ASSERT_EQ(v, -60.0f);
    }
}

// Without shimmer, the shimmer meter stays at the floor while the plain sparkle meter still shows
// over 100 bands.
TEST(Engine, ShimmerMetersShowMovedSparklesOnly) {
    auto plain = make_engine(48000.0, {.shimmer = 0.0f});
    auto moved = make_engine(48000.0, {.shimmer = 1.0f});
    ASSERT_TRUE(plain && moved);
    Noise noise(12);
    for (int i = 0; i < 48000; ++i) {
        const float l = noise(), r = noise();
        plain->request_meters(true);
        moved->request_meters(true);
        step(*plain, l, r);
        step(*moved, l, r);
    }
    auto loud = [](const std::vector<float>& db) {
        return std::count_if(db.begin(), db.end(), [](float v) { return v > -60.0f; });
    };
    EXPECT_EQ(loud(plain->spectrum_sparkle_shimmer_db()), 0);
    EXPECT_GT(loud(moved->spectrum_sparkle_shimmer_db()), 10);
    EXPECT_GT(loud(plain->spectrum_sparkle_left_db()), 100);
}

struct RateCase {
    double rate;
    uint32_t block;
    bool accepted;
};

// Accepted rates run from 200 Hz to 10 MHz, and the block must be non-zero. After a refusal the
// engine stays unconfigured, with max_block 0.
TEST(Facade, ConfigureRefusesRatesWithoutAHopAndBadBlocks) {
    const RateCase cases[] = {
        {48000.0, 512, true}, {200.0, 1, true},       {10.0e6, 1, true},   {0.0, 512, false},
        {-0.0, 512, false},   {-48000.0, 512, false}, {kInf, 512, false},  {std::nan(""), 512, false},
        {1e-310, 512, false}, {199.0, 512, false},    {100.0, 512, false}, {10.1e6, 512, false},
        {1e308, 512, false},  {48000.0, 0, false},
    };
    for (const RateCase& c : cases) {
        auto e = brindlewick_cpp::bridge::brindlewick_new_seeded(1u);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->configure(c.rate, c.block), c.accepted) << c.rate << " / " << c.block;
        EXPECT_EQ(e->configured(), c.accepted);
        EXPECT_EQ(e->max_block(), c.accepted ? c.block : 0u);
        // At 200 Hz, a full second of frames must still give finite output.
        if (c.accepted && c.rate == 200.0) {
            // The slowest accepted rate still runs its one-sample hop.
            for (int i = 0; i < 200; ++i)
                ASSERT_TRUE(std::isfinite(step(*e, 0.5f, -0.5f).left));
        }
    }
}

TEST(Facade, ProcessChecksItsArguments) {
    float in[4] = {0.1f, 0.2f, 0.3f, 0.4f}, outL[4] = {}, outR[4] = {};
    auto e = brindlewick_cpp::bridge::brindlewick_new_seeded(1u);
    ASSERT_TRUE(e);
    // process refuses to run before configure succeeds.
    EXPECT_FALSE(e->process(in, in, outL, outR, 1)); // not configured
    ASSERT_TRUE(e->configure(48000.0, 4));
    EXPECT_TRUE(e->process(in, in, outL, outR, 4));
    EXPECT_FALSE(e->process(in, in, outL, outR, 5));                            // above the block
    // Refused when a span is shorter than the frame count.
    EXPECT_FALSE(e->process(std::span<const float>(in, 2), in, outL, outR, 3)); // short slice
    EXPECT_FALSE(e->process(in, in, std::span<float>(outL, 2), outR, 3));
    EXPECT_EQ(e->latency_samples(), 0u);

    // Zero frames: nothing happens, not even fade progress.
    ASSERT_TRUE(engine_test::apply(*e, {.mix = 0.2f}));
    const double before = e->effect().fadeProgress();
    e->request_meters(true);
    // Zero frames with empty spans succeed, but must not advance the fade or make meters ready.
    EXPECT_TRUE(e->process({}, {}, {}, {}, 0));
    EXPECT_EQ(e->effect().fadeProgress(), before);
    EXPECT_FALSE(e->has_meters());
}

TEST(Facade, BlocksAndSingleFramesGiveTheSameOutput) {
    auto blocks = make_engine(44100.0, {.shimmer = 0.3f}, 5u, 512);
    auto frames = make_engine(44100.0, {.shimmer = 0.3f}, 5u, 512);
    ASSERT_TRUE(blocks && frames);
    Noise noise(3);
    std::vector<float> l(512), r(512), ol(512), orr(512);
    for (int round = 0; round < 40; ++round) {
        // Block sizes vary from 1 to 512 (1 + round·37 mod 512), so blocks start at many offsets
        // within a spectral step.
        const uint32_t n = 1 + static_cast<uint32_t>(round * 37 % 512);
        for (uint32_t i = 0; i < n; ++i)
            l[i] = noise(), r[i] = noise();
        ASSERT_TRUE(blocks->process({l.data(), n}, {r.data(), n}, {ol.data(), n}, {orr.data(), n}, n));
        for (uint32_t i = 0; i < n; ++i) {
            const Frame f = step(*frames, l[i], r[i]);
            ASSERT_EQ(f.left, ol[i]) << round << " " << i;
            ASSERT_EQ(f.right, orr[i]);
        }
    }
}

// Runs of frames against single frames: the same bits out, the meters ready
// after the same frame, through fades, the steady state, a reset and input
// that is not finite or out of range.
TEST(Facade, RunsOfFramesGiveTheSameOutputAsSingleFrames) {
    auto runs = make_engine(48000.0, {.shimmer = 0.5f}, 9u);
    auto frames = make_engine(48000.0, {.shimmer = 0.5f}, 9u);
    ASSERT_TRUE(runs && frames);
    Noise noise(8);
    std::vector<float> l(512), r(512), ol(512), orr(512);
    // A fresh engine at 48 kHz has 240 frames until its first spectral step.
    EXPECT_EQ(runs->frames_to_step(), 240u);
    // A run may not cross a spectral step, so 241 frames are refused.
    EXPECT_FALSE(runs->process_frames(l.data(), r.data(), ol.data(), orr.data(), 241))
        << "past the next step";
    int ready = 0;
    for (int round = 0; round < 400; ++round) {
        if (round == 100 || round == 250) {
            for (auto* e : {runs.get(), frames.get()})
                ASSERT_TRUE(engine_test::apply(*e, {.mix = round == 100 ? 0.6f : 1.0f, .decay = 1.0f}));
        }
        if (round == 300) {
            runs->reset();
            frames->reset();
        }
        // n is capped by frames_to_step, so each run ends at or before the next step.
        const uint32_t n =
            std::min<uint32_t>(1 + static_cast<uint32_t>(round * 53 % 240), runs->frames_to_step());
        for (uint32_t i = 0; i < n; ++i) {
            l[i] = noise();
            r[i] = noise();
        }
        // Every seventh round puts NaN, −infinity and float max inside the run.
        if (round % 7 == 3) l[0] = kNaN, r[n - 1] = -kInf, l[n / 2] = kMax;
        const bool meters = round % 2 == 0;
        runs->request_meters(meters);
        ASSERT_TRUE(runs->process_frames(l.data(), r.data(), ol.data(), orr.data(), n));
        for (uint32_t i = 0; i < n; ++i) {
            frames->request_meters(meters);
            const Frame f = step(*frames, l[i], r[i]);
            // Comparing bits makes NaN payloads and the sign of zero count too.
            ASSERT_EQ(std::bit_cast<uint32_t>(f.left), std::bit_cast<uint32_t>(ol[i])) << round << " " << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(f.right), std::bit_cast<uint32_t>(orr[i])) << round << " " << i;
        }
        ASSERT_EQ(runs->has_meters(), frames->has_meters()) << round;
        ready += runs->has_meters() ? 1 : 0;
    }
    EXPECT_GT(ready, 10);
}

// Each of the nine arguments is made non-finite in turn, infinity for odd k and NaN for even k.
// Every refusal must leave the targets as they were.
TEST(Facade, SetParamsRejectsNonFiniteAndKeepsEveryTarget) {
    auto e = make_engine(48000.0);
    ASSERT_TRUE(e);
    const auto& fx = e->effect();
    const double before[] = {fx.mix.target, fx.decay.target, fx.damping.target};
    for (int k = 0; k < 9; ++k) {
        float v[9] = {0.7f, 2.0f, 1.0f, 3.0f, 4.0f, 0.5f, 0.5f, 100.0f, 10000.0f};
        v[k] = (k % 2) ? kInf : kNaN;
        EXPECT_FALSE(e->set_params(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]));
        EXPECT_EQ(fx.mix.target, before[0]);
        EXPECT_EQ(fx.decay.target, before[1]);
        EXPECT_EQ(fx.damping.target, before[2]);
    }
    EXPECT_TRUE(e->set_params(0.7f, 2.0f, 1.0f, 3.0f, 4.0f, 0.5f, 0.5f, 100.0f, 10000.0f));
    EXPECT_EQ(fx.high_cut_hz.target, 10000.0);
    // The threshold keeps its built-in 12 dB, since set_params takes no argument for it.
    EXPECT_EQ(fx.sparkle_threshold_db.target, 12.0); // never set from outside
}

TEST(Random, MinimalStandardSequenceReachesOne) {
    using brindlewick_cpp::MinStdRandom;
    for (const uint32_t seed : {1u, 0u, 2147483647u, 4294967295u, 987654321u}) {
        MinStdRandom random(seed);
        // The reference state is the seed reduced modulo 2^31 − 1, with 0 replaced by 1. Seeds 0
        // and 2147483647 both start at 1, and 4294967295 reduces to 1.
        uint32_t x = seed % 2147483647u;
        if (x == 0) x = 1;
        for (int i = 0; i < 5000; ++i) {
            // Schrage's method, as the reference for the batched generator.
            const int64_t t =
                48271 * static_cast<int64_t>(x % 44488) - 3399 * static_cast<int64_t>(x / 44488);
            x = static_cast<uint32_t>(t < 0 ? t + 2147483647 : t);
            // Maps states 1…m−1 to (x − 1)·2^−31. State 1 gives 0, and the top state rounds to
            // exactly 1.0f.
            const float expected = static_cast<float>(x - 1) * 0x1p-31f;
            ASSERT_EQ(random.next(), expected) << "seed " << seed << " draw " << i;
            // Refilling ahead mid-sequence must not change the values drawn.
            if (i % 333 == 0) random.ensure(100);
        }
    }
    EXPECT_EQ(MinStdRandom::to_unit(2147483646u), 1.0f); // the upper bound is reachable
    EXPECT_EQ(MinStdRandom::to_unit(1u), 0.0f);
}

// The generator's marks say which of the values ahead lie below the limit,
// across refills and a change of limit.
TEST(Random, MarksMatchTheValues) {
    using brindlewick_cpp::MinStdRandom;
    MinStdRandom random(77u);
    const float limits[] = {0.025f, 0.5f, 0.025f, 0.9f};
    for (int round = 0; round < 400; ++round) {
        const float limit = limits[(round / 100) % 4];
        // Marks follow the limit set before the refill, and the limit changes every 100 rounds.
        random.markBelow(limit);
        random.ensure(MinStdRandom::kMaxAhead);
        const float* u = random.peek();
        // Stepping by 29 makes the 64-value windows overlap and start off any 64-value boundary.
        for (std::size_t offset = 0; offset + 64 <= random.available(); offset += 29) {
            const uint64_t marks = random.marksAt(offset);
            for (std::size_t k = 0; k < 64; ++k)
                ASSERT_EQ((marks >> k) & 1u, u[offset + k] < limit ? 1u : 0u) << round << " " << offset + k;
        }
        // Consumes between 1 and 200 values per round, so the refills start at many positions.
        random.consume(static_cast<std::size_t>(round * 37 % 200 + 1));
    }
}

} // namespace
