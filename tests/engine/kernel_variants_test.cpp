// Every build of the kernels that this processor can run gives the same
// output, bit for bit: the engine through its facade (stereo, meters on, a
// table of settings) and the effect frame with one and with three channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "engine/kernels.hpp"
#include "tests/engine/engine_support.hpp"

using brindlewick_cpp::InstructionSet;
using brindlewick_cpp::Kernels;
using engine_test::Noise;
using engine_test::Params;

namespace {

void append_bits(std::vector<uint32_t>& out, float x) {
    out.push_back(std::bit_cast<uint32_t>(x));
}
// Appends every element in order, so lists of different lengths or orders give different streams.
void append_bits(std::vector<uint32_t>& out, const std::vector<float>& list) {
    for (float x : list)
        append_bits(out, x);
}

// A second of noise and a second of its tail through the facade in runs of
// frames up to each spectral step, as the product drives it: every output
// sample and every meter list.
std::vector<uint32_t> facade_run(const Kernels& kernels, double rate, const Params& p) {
    // The same seed for every build, so any difference between runs can only come from the kernels
    // passed in.
    brindlewick_cpp::BrindlewickCpp engine(77u, kernels);
    std::vector<uint32_t> out;
    // An empty result on failure can never pass the size check on the reference run or match it.
    if (!engine_test::apply(engine, p) || !engine.configure(rate, 1)) return out;
    Noise noise(3);
    // Whole frames per second, truncated: 44100.0 gives 44100, so the run covers 88200 frames.
    const auto second = static_cast<uint32_t>(rate);
    // The buffers are sized once, from the frames left to the first spectral step.
    std::vector<float> left(engine.frames_to_step()), right(left.size()), outLeft(left.size()),
        outRight(left.size());
    for (uint32_t i = 0, run = 0; i < 2 * second; i += run) {
        // The run length cycles through 1 to 97 and is cut at the next spectral step and at the
        // end. Starting at i = 0 the runs are 1, 2, 4, 8 frames, so the block edges fall at
        // ever-shifting points relative to the steps.
        run = std::min({1 + i % 97, engine.frames_to_step(), 2 * second - i});
        for (uint32_t k = 0; k < run; ++k) {
            // The first second is noise, drawn left then right for each frame. The second is
            // silence, so the tail is compared too.
            left[k] = i + k < second ? noise() : 0.0f;
            right[k] = i + k < second ? noise() : 0.0f;
        }
        // Meters are requested before every call, so each step that can produce them is recorded.
        engine.request_meters(true);
        if (!engine.process_frames(left.data(), right.data(), outLeft.data(), outRight.data(), run))
            return {};
        for (uint32_t k = 0; k < run; ++k) {
            append_bits(out, outLeft[k]);
            append_bits(out, outRight[k]);
        }
        // Only the lists that came out are appended, so both when meters appear and their values
        // are compared.
        if (engine.has_meters()) {
            append_bits(out, engine.spectrum_sparkle_left_db());
            append_bits(out, engine.spectrum_sparkle_right_db());
            append_bits(out, engine.spectrum_target_db());
            append_bits(out, engine.spectrum_sparkle_shimmer_db());
        }
    }
    return out;
}

// The effect frame with `channels` channels in blocks of 64 frames, with a
// parameter change and its fade half way.
std::vector<uint32_t> frame_run(const Kernels& kernels, std::size_t channels) {
    // The config and targets are set, and targetsChanged is called, before configure.
    brindlewick_cpp::SparkleEffect effect(77u, kernels);
    effect.config.sampleRate = 48000.0;
    effect.config.inputChannels = effect.config.outputChannels = channels;
    effect.config.maxBlockSize = 64;
    effect.mix.target = 1.0;
    effect.sparkle_density.target = 0.4;
    effect.shimmer.target = 0.6;
    effect.targetsChanged();
    std::vector<uint32_t> out;
    if (!effect.configure()) return out;
    Noise noise(4);
    std::vector<std::vector<float>> in(channels, std::vector<float>(64)),
        result(channels, std::vector<float>(64));
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    for (std::size_t c = 0; c < channels; ++c) {
        inputs.push_back(in[c].data());
        outputs.push_back(result[c].data());
    }
    // 1500 blocks of 64 frames is 96000 frames, two seconds at 48 kHz. Block 750 is the one-second
    // mark.
    for (int block = 0; block < 1500; ++block) {
        // The parameter change comes at the same block where the noise stops, so its fade runs
        // during the tail.
        if (block == 750) {
            effect.decay.target = 0.5;
            effect.damping.target = 2.0;
            effect.targetsChanged();
        }
        // Each channel draws its own noise in channel order, so the channels differ.
        for (auto& channel : in)
            for (float& x : channel)
                x = block < 750 ? noise() : 0.0f;
        effect.metersRequested.store(true);
        effect.process(inputs.data(), outputs.data(), 64);
        for (const auto& channel : result)
            append_bits(out, channel);
        // Energy lists are appended only for blocks where meters are ready.
        if (effect.metersReady.load())
            for (const auto& list : effect.spectrum.energy)
                append_bits(out, list);
    }
    return out;
}

// Where two runs part, for the failure message.
std::size_t first_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // Returns the index of the first mismatch. If one stream is a prefix of the other, it returns
    // the shorter length.
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

} // namespace

TEST(KernelVariants, EveryBuildRunsTheSameEngine) {
    // The asserts below require the baseline build first and the default build last.
    const auto variants = brindlewick_cpp::kernel_variants();
    ASSERT_FALSE(variants.empty());
    EXPECT_EQ(variants.front()->set, InstructionSet::Baseline);
    EXPECT_EQ(&brindlewick_cpp::kernels(), variants.back()) << "the widest build is chosen";
    // With a single build there is nothing to compare against.
    if (variants.size() < 2)
        GTEST_SKIP() << "this processor runs only the " << variants.front()->name << " build";
    // Distinct function pointers for resonate show that the first two entries are separate code,
    // not the same build listed twice.
    EXPECT_NE(variants[0]->resonate, variants[1]->resonate) << "the builds are different code";

    // Three settings: the defaults, one set of extremes, and the opposite extremes with both cut
    // filters engaged.
    const Params settings[] = {
        {},
        {.decay = 0.06f,
         .damping = -0.9f,
         .speed = 90.0f,
         .sparkle_decay = -40.0f,
         .sparkle_density = 0.1f,
         .shimmer = 1.0f},
        {.decay = 0.0f,
         .damping = 6.0f,
         .speed = 0.1f,
         .sparkle_decay = 40.0f,
         .sparkle_density = 0.5f,
         .shimmer = 0.3f,
         .low_cut_hz = 300.0f,
         .high_cut_hz = 5000.0f},
    };
    for (double rate : {44100.0, 96000.0}) {
        for (const Params& p : settings) {
            const auto reference = facade_run(*variants[0], rate, p);
            // Two seconds of stereo is exactly 4 × rate values, so a strictly larger stream shows
            // that at least one meter list was recorded.
            ASSERT_GT(reference.size(), 4 * static_cast<std::size_t>(rate));
            for (const Kernels* k : variants.subspan(1)) {
                const auto run = facade_run(*k, rate, p);
                // Compares the whole stream. The message names the build, the rate and the first
                // differing index.
                EXPECT_TRUE(run == reference)
                    << k->name << " at " << rate << " Hz parts from " << variants[0]->name << " at value "
                    << first_difference(run, reference);
            }
        }
    }
    // One and three channels exercise channel counts other than the facade's stereo.
    for (std::size_t channels : {1u, 3u}) {
        const auto reference = frame_run(*variants[0], channels);
        ASSERT_FALSE(reference.empty());
        for (const Kernels* k : variants.subspan(1)) {
            const auto run = frame_run(*k, channels);
            EXPECT_TRUE(run == reference)
                << k->name << " with " << channels << " channels parts from " << variants[0]->name
                << " at value " << first_difference(run, reference);
        }
    }
}
