// Blocks through the audio-thread object: events applied at their frames,
// callback requests, activation, buffer errors. Driven through the C ABI
// with the framework's small test product (see fake_product.cpp for what its
// output channels report).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/host/test_host.hpp"

using namespace test_host;

namespace {

constexpr clap_id kA = 0; // range 0..1, default 0
constexpr clap_id kB = 5; // range 0..100, default 50

struct AudioThreadTest : ::testing::Test {
    PluginLibrary lib{fake_product_path()};
    TestHost host;
    std::unique_ptr<Instance> instance = std::make_unique<Instance>(lib, host);
    OutputEvents out;

    // Runs one block and returns (A's value, change bits) per frame.
    std::vector<std::pair<float, int>> run(AudioBlock& block, const InputEvents& in,
                                           const clap_event_transport_t* transport = nullptr) {
        EXPECT_EQ(instance->process(block, in, out, transport), CLAP_PROCESS_CONTINUE);
        std::vector<std::pair<float, int>> frames;
        for (uint32_t i = 0; i < block.frames(); ++i)
            frames.emplace_back(block.output(0, 0)[i], static_cast<int>(block.output(0, 1)[i]));
        return frames;
    }
};

} // namespace

TEST_F(AudioThreadTest, EventsTakeEffectAtTheirFrames) {
    ASSERT_TRUE(instance->activate(48000, 1, 256));
    AudioBlock block(64);
    InputEvents in;
    run(block, in); // the first frame reports every field once

    in.add_value(10, kA, 0.25);
    in.add_value(30, kA, 0.5);
    in.add_mod(30, kA, 0.25);
    in.add_value(63, kB, 7.0);
    auto frames = run(block, in);
    for (uint32_t i = 0; i < 64; ++i) {
        const float expected = i < 10 ? 0.0f : i < 30 ? 0.25f : 0.75f;
        EXPECT_EQ(frames[i].first, expected) << "frame " << i;
        const int bits = i == 10 ? 1 | 4 : i == 30 ? 1 | 4 : i == 63 ? 2 | 4 : 0;
        EXPECT_EQ(frames[i].second, bits) << "frame " << i;
    }
}

TEST_F(AudioThreadTest, RandomEventTimesMatchAFrameByFrameModel) {
    ASSERT_TRUE(instance->activate(48000, 1, 512));
    std::mt19937 rng(1234);
    AudioBlock block(257);
    float value = 0.0f;
    for (int round = 0; round < 50; ++round) {
        InputEvents in;
        std::vector<std::pair<uint32_t, double>> events;
        const int n = std::uniform_int_distribution<int>(0, 8)(rng);
        for (int k = 0; k < n; ++k)
            events.emplace_back(std::uniform_int_distribution<uint32_t>(0, 256)(rng),
                                std::uniform_real_distribution<double>(0, 1)(rng));
        std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.first < b.first; });
        for (auto [t, v] : events)
            in.add_value(t, kA, v);
        auto frames = run(block, in);
        size_t next = 0;
        for (uint32_t i = 0; i < 257; ++i) {
            while (next < events.size() && events[next].first == i)
                value = static_cast<float>(events[next++].second);
            ASSERT_EQ(frames[i].first, value) << "round " << round << " frame " << i;
        }
    }
}

TEST_F(AudioThreadTest, EventsOutOfOrderOrPastTheBlockRunEveryFrameOnce) {
    ASSERT_TRUE(instance->activate(48000, 1, 256));
    AudioBlock block(32);
    InputEvents in;
    in.add_value(20, kA, 0.5);
    in.add_value(5, kA, 0.75);  // earlier than the one before: applied at frame 20
    in.add_value(400, kB, 1.0); // past the block: applied after the last frame
    auto frames = run(block, in);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(frames[i].first, i < 20 ? 0.0f : 0.75f) << i;
    EXPECT_EQ(instance->param_value(kB), 50.0) << "the main half learns it at its next poll";

    // The late event took effect: B is in the change set of the next block's first frame.
    InputEvents none;
    auto next = run(block, none);
    EXPECT_EQ(next[0].second & 2, 2);

    // A block without frames still applies its events.
    AudioBlock empty(0);
    InputEvents at_zero;
    at_zero.add_value(0, kA, 0.125);
    instance->process(empty, at_zero, out);
    EXPECT_EQ(run(block, none)[0].first, 0.125f);
}

TEST_F(AudioThreadTest, CallbacksAreRequestedFromTheAudioThreadOnlyWhenSomethingChanged) {
    ASSERT_TRUE(instance->activate(48000, 1, 256));
    instance->pump();
    host.reset_counters();
    AudioBlock block(16);
    InputEvents none;
    run(block, none);
    EXPECT_EQ(host.callback_requests_from_audio(), 0);

    InputEvents value;
    value.add_value(3, kA, 0.0); // equal to the current value: still counts as a change
    run(block, value);
    EXPECT_EQ(host.callback_requests_from_audio(), 1);

    clap_event_transport_t transport{};
    transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
    transport.tempo = 140.0;
    run(block, none, &transport);
    EXPECT_EQ(host.callback_requests_from_audio(), 2);
    run(block, none, &transport); // same tempo
    EXPECT_EQ(host.callback_requests_from_audio(), 2);

    transport.flags = 0; // no tempo in the transport: the tempo is not taken
    transport.tempo = 90.0;
    run(block, none, &transport);
    EXPECT_EQ(host.callback_requests_from_audio(), 2);

    InputEvents tempo_event;
    tempo_event.add_transport(4, 100.0);
    run(block, tempo_event);
    EXPECT_EQ(host.callback_requests_from_audio(), 3);
    EXPECT_EQ(host.callback_requests_from_main(), 0);
}

TEST_F(AudioThreadTest, FailedActivationLeavesTheInstanceInactive) {
    host.reset_counters();
    EXPECT_FALSE(instance->activate(12345.0, 1, 256));
    ASSERT_FALSE(host.logs().empty());
    EXPECT_EQ(host.logs().back().message, "activate: fake activation failure");
    EXPECT_EQ(host.callback_requests_from_main(), 0);

    // Nothing was left behind: activation works, also at another rate with a new latency.
    ASSERT_TRUE(instance->activate(48000, 1, 256));
    instance->deactivate();
    ASSERT_TRUE(instance->activate(96000, 1, 256));
    const auto* latency = instance->extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    EXPECT_EQ(latency->get(instance->plugin()), 64u);
    EXPECT_EQ(host.latency_changes(), 1);
    instance->deactivate();
    ASSERT_TRUE(instance->activate(96000, 1, 256));
    EXPECT_EQ(host.latency_changes(), 1) << "an equal latency tells the host nothing";

    // Values survive reactivation: the audio half is parked, not rebuilt.
    AudioBlock block(8);
    InputEvents in;
    in.add_value(0, kA, 0.5);
    run(block, in);
    instance->deactivate();
    ASSERT_TRUE(instance->activate(44100, 1, 256));
    InputEvents none;
    EXPECT_EQ(run(block, none)[0].first, 0.5f);
}

TEST_F(AudioThreadTest, BufferErrorsFailTheBlockAndReachTheHostLog) {
    ASSERT_TRUE(instance->activate(48000, 1, 256));
    instance->pump();
    host.clear_logs();
    struct Case {
        const char* name;
        std::function<void(AudioBlock&)> damage;
        const char* message;
    };
    static double* fake64[2] = {nullptr, nullptr};
    const Case cases[] = {
        {"64-bit input",
         [](AudioBlock& b) {
             b.input_ports()[0].data32 = nullptr;
             b.input_ports()[0].data64 = fake64;
         },
         "Unsupported channel type - only f32 channels are supported"},
        {"no input buffers", [](AudioBlock& b) { b.input_ports()[0].data32 = nullptr; },
         "Invalid port channels buffers: both the data32 and data64 pointers were null"},
        {"64-bit output",
         [](AudioBlock& b) {
             b.output_ports()[0].data32 = nullptr;
             b.output_ports()[0].data64 = fake64;
         },
         "Unsupported channel type - only f32 channels are supported"},
    };
    for (const auto& c : cases) {
        AudioBlock block(8);
        c.damage(block);
        InputEvents none;
        EXPECT_EQ(instance->process(block, none, out), CLAP_PROCESS_ERROR) << c.name;
        instance->pump();
        const auto logs = host.logs();
        ASSERT_FALSE(logs.empty()) << c.name;
        EXPECT_EQ(logs.back().message, std::string("process failed: ") + c.message) << c.name;
        host.clear_logs();
    }

    AudioBlock three(8, {3}, {2});
    InputEvents none;
    EXPECT_EQ(instance->process(three, none, out), CLAP_PROCESS_ERROR);

    // A mono input and a block without frames are fine.
    AudioBlock mono(8, {1}, {2});
    EXPECT_EQ(instance->process(mono, none, out), CLAP_PROCESS_CONTINUE);
    AudioBlock empty(0, {2}, {2});
    EXPECT_EQ(instance->process(empty, none, out), CLAP_PROCESS_CONTINUE);
    // The object stays usable after failed blocks.
    AudioBlock fine(8);
    EXPECT_EQ(instance->process(fine, none, out), CLAP_PROCESS_CONTINUE);
}
