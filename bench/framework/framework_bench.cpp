// The framework's per-frame cost: the test product only copies values into
// its output, so what is measured is the block split, the change gathering
// and the frame copies around the product call.
#include <benchmark/benchmark.h>

#include "tests/host/test_host.hpp"

using namespace test_host;

namespace {

void run(benchmark::State& state, bool with_events) {
    PluginLibrary lib(fake_product_path());
    TestHost host;
    Instance instance(lib, host);
    instance.activate(48000, 1, 256);
    constexpr uint32_t kFrames = 256;
    AudioBlock block(kFrames);
    InputEvents in;
    if (with_events)
        for (uint32_t t = 0; t < kFrames; t += 16) {
            in.add_value(t, 0, (t % 32) / 32.0);
            in.add_mod(t + 8, 5, 0.1);
        }
    OutputEvents out;
    for (auto _ : state) {
        instance.process(block, in, out);
        benchmark::DoNotOptimize(block.output(0, 0)[kFrames - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

static void BM_FrameworkPassThrough(benchmark::State& state) { run(state, false); }
static void BM_FrameworkPassThroughWithEvents(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_FrameworkPassThrough);
BENCHMARK(BM_FrameworkPassThroughWithEvents);
BENCHMARK_MAIN();
