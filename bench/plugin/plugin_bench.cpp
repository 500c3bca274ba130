// The whole plug-in through the C ABI against the bare engine, in the same
// run: 256-frame blocks at 48 kHz with default parameters, both fed the same
// stream of noise. The difference is what the framework and the product's
// mapping and mix cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/cpu/denormals.hpp"
#include "src/brindlewick_cpp/brindlewick.hpp"
#include "src/parameters.hpp"
#include "tests/host/test_host.hpp"

using namespace test_host;

namespace {

constexpr uint32_t kFrames = 256;
constexpr double kRate = 48000.0;
constexpr size_t kInputBlocks = 64;

const std::vector<float>& input_noise() {
    static const std::vector<float> v = [] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        std::vector<float> out(kFrames * kInputBlocks * 2);
        for (auto& x : out)
            x = d(rng);
        return out;
    }();
    return v;
}
const float* block_input(size_t block, int channel) {
    return input_noise().data() + ((block % kInputBlocks) * 2 + channel) * kFrames;
}

// The bare engine, called as the plug-in calls it: runs of frames up to each
// spectral step.
struct BareEngine {
    brindlewick_cpp::Brindlewick engine = brindlewick_cpp::Brindlewick::create(kRate, kFrames).value();
    brindlewick_cpp::EngineParams params =
        brindlewick::parameters::engine_params(brindlewick::parameters::field_defaults());
    std::vector<float> out_l = std::vector<float>(kFrames), out_r = std::vector<float>(kFrames);

    void block(size_t b) {
        vremo_plugin::platform::cpu::ScopedFlushDenormals ftz; // as the host call does
        const float* l = block_input(b, 0);
        const float* r = block_input(b, 1);
        for (uint32_t done = 0; done < kFrames;) {
            (void)engine.set_params(params);
            engine.request_meters(false);
            const uint32_t n = std::min(kFrames - done, engine.frames_to_step());
            (void)engine.process_stereo_frames(l + done, r + done, out_l.data() + done, out_r.data() + done,
                                               n);
            done += n;
        }
        benchmark::DoNotOptimize(out_l.data());
    }
};

struct Plugin {
    PluginLibrary lib;
    TestHost host;
    Instance instance{lib, host};
    AudioBlock audio{kFrames};
    InputEvents none;
    OutputEvents out;

    Plugin() { instance.activate(kRate, 1, kFrames); }
    void block(size_t b) {
        std::copy_n(block_input(b, 0), kFrames, audio.input(0, 0));
        std::copy_n(block_input(b, 1), kFrames, audio.input(0, 1));
        instance.process(audio, none, out);
        benchmark::DoNotOptimize(audio.output(0, 0)[kFrames - 1]);
    }
};

template <class Subject> void throughput(benchmark::State& state) {
    Subject subject;
    size_t b = 0;
    for (auto _ : state)
        subject.block(b++);
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["realtime_x"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

// Block times over two minutes of audio: the worst block against the median
// shows whether anything stalls the audio thread.
template <class Subject> void block_times(benchmark::State& state) {
    Subject subject;
    const size_t blocks = static_cast<size_t>(120.0 * kRate / kFrames);
    std::vector<double> times(blocks);
    for (auto _ : state) {
        for (size_t b = 0; b < blocks; ++b) {
            const auto t0 = std::chrono::steady_clock::now();
            subject.block(b);
            times[b] =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p999_us"] = times[times.size() * 999 / 1000];
    state.counters["worst_us"] = times.back();
    state.counters["budget_us"] = kFrames / kRate * 1e6;
}

} // namespace

static void BM_BareEngine(benchmark::State& state) {
    throughput<BareEngine>(state);
}
static void BM_Plugin(benchmark::State& state) {
    throughput<Plugin>(state);
}
static void BM_BareEngineBlockTimes(benchmark::State& state) {
    block_times<BareEngine>(state);
}
static void BM_PluginBlockTimes(benchmark::State& state) {
    block_times<Plugin>(state);
}

BENCHMARK(BM_BareEngine);
BENCHMARK(BM_Plugin);
BENCHMARK(BM_BareEngineBlockTimes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginBlockTimes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
