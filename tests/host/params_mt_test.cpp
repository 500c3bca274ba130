// The host's main thread reads parameters while its audio thread processes
// and flushes: the halves meet only through their latest-value buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/test_host.hpp"

using namespace test_host;

// Over every kind of host that runs the ticks the plug-in asks for: the
// values reach get_value through the tick whichever way the host runs it.
class ParamsAcrossThreads : public ::testing::TestWithParam<HostKind> {};
INSTANTIATE_TEST_SUITE_P(HostKinds, ParamsAcrossThreads, ::testing::ValuesIn(kTickingHosts), HostKindName());

TEST_P(ParamsAcrossThreads, MainReadsWhileTheAudioThreadFlushes) {
    // The test build: its relay runs on the host's clock.
    PluginLibrary lib(test_plugin_path());
    TestHost host(GetParam());
    std::optional<Instance> held(std::in_place, lib, host);
    Instance& instance = *held;
    {
        // Start Mix at 0 so that every value the audio thread sends is larger.
        InputEvents in;
        OutputEvents out;
        in.add_value(0, 0, 0.0);
        instance.flush(in, out);
    }
    ASSERT_TRUE(instance.activate(48000, 1, 256));
    const auto* params = instance.params();
    ASSERT_NE(params, nullptr);

    constexpr int kRounds = 2000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        AudioBlock block(32);
        InputEvents none;
        OutputEvents out;
        for (int i = 1; i <= kRounds; ++i) {
            InputEvents in;
            in.add_value(0, 0, static_cast<double>(i) / kRounds);
            in.add_mod(0, 7, -0.25);
            if (i % 2)
                instance.flush(in, out);
            else
                instance.process(block, in, out);
        }
        done = true;
    });

    double last = 0.0;
    bool in_order = true, texts = true;
    char text[32];
    while (!done) {
        instance.pump();
        const double v = instance.param_value(0).value_or(-1.0);
        in_order = in_order && v >= last;
        last = v;
        texts = texts && params->value_to_text(instance.plugin(), 0, v, text, sizeof text);
    }
    audio.join();
    EXPECT_TRUE(in_order) << "the main half only sees newer values";
    EXPECT_TRUE(texts);
    instance.pump();
    EXPECT_EQ(instance.param_value(0), 1.0);
    EXPECT_EQ(instance.param_value(7), 1.0) << "modulation stays out of the base";
    instance.deactivate();
    held.reset();
    EXPECT_EQ(host.registration_faults(), std::vector<std::string>{});
}
