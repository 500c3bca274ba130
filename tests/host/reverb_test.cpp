// The plug-in's audio through the C ABI: mix and width at their endpoints,
// automation within a block, spectrum frames only while the editor is open.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "tests/host/test_host.hpp"

using namespace test_host;

namespace {

// Parameter ids for the value events these tests send; the state tests also use id 0 as the mix.
constexpr clap_id kMix = 0, kWidth = 7;

// Draws left then right for each frame from one generator, so a given seed always produces the
// same stereo block, with samples in [-0.5, 0.5).
void fill_noise(AudioBlock& block, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (uint32_t i = 0; i < block.frames(); ++i) {
        block.input(0, 0)[i] = d(rng);
        block.input(0, 1)[i] = d(rng);
    }
}

// Members are built in declaration order, so lib and host exist before instance takes them; none
// is an empty event list for blocks that carry no automation.
struct ReverbTest : ::testing::Test {
    PluginLibrary lib;
    TestHost host;
    Instance instance{lib, host};
    OutputEvents out;
    InputEvents none;
};

} // namespace

TEST_F(ReverbTest, MixZeroPassesTheInputAndAutomationTakesEffectAtItsFrame) {
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    AudioBlock block(256);
    InputEvents first;
    first.add_value(0, kMix, 0.0);
    // The mix event goes only into the first of 40 blocks. The comparison uses bit_cast, so output
    // must match input bit for bit, down to the sign of a zero, in every block, not only the
    // first.
    for (int b = 0; b < 40; ++b) {
        fill_noise(block, b);
        ASSERT_EQ(instance.process(block, b == 0 ? first : none, out), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
        for (uint32_t i = 0; i < 256; ++i)
            for (uint32_t c = 0; c < 2; ++c)
                ASSERT_EQ(std::bit_cast<uint32_t>(block.output(0, c)[i]),
                          std::bit_cast<uint32_t>(block.input(0, c)[i]));
    }
    // Mix to 1 from frame 100: the frames before it are still the input.
    InputEvents automation;
    // The event sits at frame 100 of a 256-frame block, so the change must happen inside the block
    // rather than at its start.
    automation.add_value(100, kMix, 1.0);
    fill_noise(block, 99);
    instance.process(block, automation, out);
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(block.output(0, 0)[i], block.input(0, 0)[i]) << i;
    int differing = 0;
    // Frames 100 to 255 are 156 frames, and every one of them must differ from its input sample.
    for (uint32_t i = 100; i < 256; ++i)
        differing += block.output(0, 0)[i] != block.input(0, 0)[i];
    EXPECT_EQ(differing, 156) << "from frame 100 on only the wet signal is heard";
}

TEST_F(ReverbTest, WidthZeroWithFullMixIsMono) {
    ASSERT_TRUE(instance.activate(44100, 1, 128));
    InputEvents first;
    first.add_value(0, kMix, 1.0);
    first.add_value(0, kWidth, 0.0);
    AudioBlock block(128);
    float loudest = 0.0f;
    // 100 blocks of 128 frames give the tail time to build up; with width 0 the two channels must
    // be equal at every sample.
    for (int b = 0; b < 100; ++b) {
        fill_noise(block, b);
        instance.process(block, b == 0 ? first : none, out);
        for (uint32_t i = 0; i < 128; ++i) {
            ASSERT_EQ(block.output(0, 0)[i], block.output(0, 1)[i]);
            ASSERT_TRUE(std::isfinite(block.output(0, 0)[i]));
            loudest = std::max(loudest, std::abs(block.output(0, 0)[i]));
        }
    }
    // Requiring a peak above 0.01 keeps the test from passing on plain silence, where both
    // channels would trivially be equal.
    EXPECT_GT(loudest, 0.01f);
}

TEST_F(ReverbTest, ProcessErrorsForBuffersItCannotUse) {
    ASSERT_TRUE(instance.activate(48000, 1, 64));
    // Static storage keeps the pointer array valid across the call; the block offers only 64-bit
    // buffers, with data32 null.
    static double* only64[2] = {nullptr, nullptr};
    AudioBlock wide(32);
    wide.input_ports()[0].data32 = nullptr;
    wide.input_ports()[0].data64 = only64;
    EXPECT_EQ(instance.process(wide, none, out), CLAP_PROCESS_ERROR);
    // The log is read only after pumping the instance.
    instance.pump();
    ASSERT_FALSE(host.logs().empty());
    EXPECT_EQ(host.logs().back().message,
              "process failed: Unsupported channel type - only f32 channels are supported");
    // This block is built with {3} and {2} as its port layout, and process must refuse it as well.
    AudioBlock three(32, {3}, {2});
    EXPECT_EQ(instance.process(three, none, out), CLAP_PROCESS_ERROR);
    // An ordinary block right after two errors still processes, so a refused call leaves the
    // instance usable.
    AudioBlock fine(32);
    EXPECT_EQ(instance.process(fine, none, out), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
}

TEST(ReverbSpectrum, FramesAreAnnouncedOnlyWhileTheEditorIsOpen) {
    PluginLibrary lib(test_plugin_path());
    TestHooks hooks(lib);
    TestHost host;
    Instance instance(lib, host);
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    instance.pump();
    OutputEvents out;
    InputEvents none;
    AudioBlock block(256);
    // Each run clears the host's counters, processes the given number of noise blocks and returns
    // how many callbacks the audio thread requested.
    auto run = [&](int blocks) {
        host.reset_counters();
        for (int b = 0; b < blocks; ++b) {
            fill_noise(block, b);
            instance.process(block, none, out);
        }
        return host.callback_requests_from_audio();
    };
    EXPECT_EQ(run(200), 0) << "no spectrum frames with the editor closed";
    ASSERT_TRUE(hooks.open_editor(instance));
    // The same 200 blocks give 0 before the editor opens, 2 while it is open and 0 again after it
    // closes.
    EXPECT_EQ(run(200), 2) << "two frames fill the ring, then frames are dropped until it is read";
    hooks.close_editor(instance);
    EXPECT_EQ(run(200), 0);
}

TEST_F(ReverbTest, ResetSilencesTheTailFromTheNextBlockAndKeepsTheParameters) {
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    AudioBlock block(256);
    InputEvents wet;
    wet.add_value(0, kMix, 1.0);
    for (int b = 0; b < 40; ++b) {
        fill_noise(block, b);
        instance.process(block, b == 0 ? wet : none, out);
    }
    // Feeds a block of zeros and counts the frames where either output channel is not exactly
    // zero.
    auto silence = [&] {
        for (uint32_t c = 0; c < 2; ++c)
            std::fill_n(block.input(0, c), 256, 0.0f);
        instance.process(block, none, out);
        int sounding = 0;
        for (uint32_t i = 0; i < 256; ++i)
            sounding += block.output(0, 0)[i] != 0.0f || block.output(0, 1)[i] != 0.0f;
        return sounding;
    };
    // After 40 fully wet blocks of noise, more than 200 of 256 frames of silent input still give
    // output.
    EXPECT_GT(silence(), 200) << "the tail rings on into silence";

    instance.reset();
    // Every one of 20 blocks must be fully zero, starting with the first block after the reset.
    for (int b = 0; b < 20; ++b)
        ASSERT_EQ(silence(), 0) << "block " << b << " after the reset";
    // Pumped before reading so the mix value and the log list are current.
    instance.pump();
    EXPECT_EQ(instance.param_value(kMix), 1.0);
    EXPECT_TRUE(host.logs().empty());
}
