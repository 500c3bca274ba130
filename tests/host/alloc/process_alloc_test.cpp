// The audio thread never allocates or frees: counted across many blocks with
// parameter, modulation and transport events and host resets, for the
// framework's test product and for the plug-in itself.
#include <gtest/gtest.h>

#include <random>

#include "tests/host/alloc/counting_malloc.hpp"
#include "tests/host/test_host.hpp"
#include "tests/support/parameter_rows.hpp"

using namespace test_host;

namespace {

// In a host that does not answer callbacks, the first request of each owed
// tick wakes the host's descriptor from the audio thread: the host's loop
// runs between the rounds, so that every round asks anew.
void expect_no_allocation(const std::string& path, std::vector<clap_id> ids,
                          HostKind kind = kAnswersCallbacks) {
    PluginLibrary lib(path);
    TestHost host(kind);
    Instance instance(lib, host);
    ASSERT_TRUE(instance.activate(48000, 1, 512));
    instance.pump();
    OutputEvents out; // nothing is queued for the host here, so the list never grows
    std::mt19937 rng(3);
    std::vector<InputEvents> blocks(64);
    for (auto& in : blocks) {
        for (int k = 0; k < 6; ++k) {
            const uint32_t t = std::uniform_int_distribution<uint32_t>(0, 255)(rng) / 6 * k;
            const clap_id id = ids[rng() % ids.size()];
            if (rng() % 2)
                in.add_value(t, id, std::uniform_real_distribution<double>(0, 1)(rng));
            else
                in.add_mod(t, id, std::uniform_real_distribution<double>(-0.5, 0.5)(rng));
        }
        in.add_transport(200, 100.0 + rng() % 40);
    }
    AudioBlock block(256);
    for (uint32_t i = 0; i < 256; ++i)
        block.input(0, 0)[i] = block.input(0, 1)[i] = 0.1f * std::sin(i * 0.1f);

    // Warm up once (first-touch work is allowed before the counted blocks).
    instance.process(block, blocks[0], out);
    out.clear();
    size_t allocations = 0;
    for (int round = 0; round < 20; ++round) {
        {
            counting_malloc::Scope scope;
            for (const auto& in : blocks)
                instance.process(block, in, out);
            instance.reset(); // the host's reset clears the tail on the audio thread too
            allocations += scope.count();
        }
        if (kind.answers != Answers::AllRequests) {
            EXPECT_GE(instance.pump(), 1);
        }
    }
    EXPECT_EQ(allocations, 0u) << path;

    // The counter does see the module's allocations (activation allocates).
    instance.deactivate();
    counting_malloc::Scope activation;
    ASSERT_TRUE(instance.activate(44100, 1, 512));
    EXPECT_GT(activation.count(), 0u);
}

} // namespace

TEST(ProcessAllocations, FrameworkTestProduct) {
    expect_no_allocation(fake_product_path(), {0, 5});
}

TEST(ProcessAllocations, Plugin) {
    expect_no_allocation(plugin_path(), test_support::parameter_ids());
}

TEST(ProcessAllocations, PluginInAHostWokenThroughItsDescriptor) {
    expect_no_allocation(plugin_path(), test_support::parameter_ids(), kOnlyDescriptors);
}

// A parameter flush while active runs on the audio thread too.
TEST(ProcessAllocations, ParameterFlushWhileActive) {
    PluginLibrary lib;
    TestHost host;
    Instance instance(lib, host);
    ASSERT_TRUE(instance.activate(48000, 1, 512));
    OutputEvents out;
    std::vector<InputEvents> flushes(32);
    std::mt19937 rng(5);
    for (auto& in : flushes) {
        in.add_value(0, 0, std::uniform_real_distribution<double>(0, 1)(rng));
        in.add_mod(0, 13294, std::uniform_real_distribution<double>(-6, 6)(rng));
        in.add_value(0, test_support::kUnknownId, 0.5); // names no parameter
    }
    instance.flush(flushes[0], out);
    size_t allocations;
    {
        counting_malloc::Scope scope;
        for (int round = 0; round < 20; ++round)
            for (const auto& in : flushes)
                instance.flush(in, out);
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
}
