// The whole plug-in through the C ABI against the bare engine, in the same
// run: 256-frame blocks at 48 kHz with default parameters. The difference is
// what the framework and the product's mapping and mix cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "engine/brindlewick.hpp"
#include "tests/host/test_host.hpp"

using namespace test_host;

namespace {

constexpr uint32_t kFrames = 256;
constexpr double kRate = 48000.0;

std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

void set_rate_counters(benchmark::State& state) {
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["realtime_x"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

} // namespace

static void BM_BareEngine(benchmark::State& state) {
    auto engine = brindlewick_cpp::Brindlewick::create(kRate, kFrames, 1).value();
    // What the plug-in sends the engine at its default parameters.
    brindlewick_cpp::EngineParams params;
    params.mix = 1.0f;
    params.decay = 3.0f;
    params.damping = static_cast<float>(6.0 - 6.95 * static_cast<double>(0.8f));
    params.speed = 5.0f;
    params.sparkle_decay = 0.0f;
    params.sparkle_density = 1.0f;
    params.shimmer = 0.0f;
    params.low_cut_hz = 20.0f;
    params.high_cut_hz = 20000.0f;
    const auto left = noise(kFrames, 1), right = noise(kFrames, 2);
    std::vector<float> out_l(kFrames), out_r(kFrames);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFrames; ++i) {
            (void)engine.set_params(params);
            engine.request_meters(false);
            auto wet = engine.process_stereo_frame(left[i], right[i]);
            out_l[i] = wet.value().first;
            out_r[i] = wet.value().second;
        }
        benchmark::DoNotOptimize(out_l.data());
        benchmark::DoNotOptimize(out_r.data());
    }
    set_rate_counters(state);
}

static void BM_Plugin(benchmark::State& state) {
    PluginLibrary lib;
    TestHost host;
    Instance instance(lib, host);
    instance.activate(kRate, 1, kFrames);
    AudioBlock block(kFrames);
    const auto left = noise(kFrames, 1), right = noise(kFrames, 2);
    std::copy(left.begin(), left.end(), block.input(0, 0));
    std::copy(right.begin(), right.end(), block.input(0, 1));
    InputEvents none;
    OutputEvents out;
    for (auto _ : state) {
        instance.process(block, none, out);
        benchmark::DoNotOptimize(block.output(0, 0)[kFrames - 1]);
    }
    set_rate_counters(state);
}

// Block times over a long run (two minutes of audio): the worst block
// against the median shows whether anything stalls the audio thread.
static void BM_PluginWorstBlock(benchmark::State& state) {
    PluginLibrary lib;
    TestHost host;
    Instance instance(lib, host);
    instance.activate(kRate, 1, kFrames);
    AudioBlock block(kFrames);
    InputEvents none;
    OutputEvents out;
    const auto input = noise(kFrames * 64, 3);
    const size_t blocks = static_cast<size_t>(120.0 * kRate / kFrames);
    std::vector<double> times(blocks);
    for (auto _ : state) {
        for (size_t b = 0; b < blocks; ++b) {
            const float* src = input.data() + (b % 64) * kFrames;
            std::copy(src, src + kFrames, block.input(0, 0));
            std::copy(src, src + kFrames, block.input(0, 1));
            const auto t0 = std::chrono::steady_clock::now();
            instance.process(block, none, out);
            times[b] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_us"] = sorted[sorted.size() / 2];
    state.counters["p999_us"] = sorted[sorted.size() * 999 / 1000];
    state.counters["worst_us"] = sorted.back();
    state.counters["worst_block"] = static_cast<double>(std::max_element(times.begin(), times.end()) - times.begin());
    state.counters["budget_us"] = kFrames / kRate * 1e6;
}

// The same block timing for the bare engine, to tell its stalls from the plug-in's.
static void BM_BareEngineWorstBlock(benchmark::State& state) {
    auto engine = brindlewick_cpp::Brindlewick::create(kRate, kFrames).value();
    const auto input = noise(kFrames * 64, 3);
    const size_t blocks = static_cast<size_t>(120.0 * kRate / kFrames);
    std::vector<double> times(blocks);
    float sink = 0.0f;
    for (auto _ : state) {
        for (size_t b = 0; b < blocks; ++b) {
            const float* src = input.data() + (b % 64) * kFrames;
            const auto t0 = std::chrono::steady_clock::now();
            for (uint32_t i = 0; i < kFrames; ++i) sink += engine.process_stereo_frame(src[i], src[i]).value().first;
            times[b] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        }
    }
    benchmark::DoNotOptimize(sink);
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_us"] = sorted[sorted.size() / 2];
    state.counters["p999_us"] = sorted[sorted.size() * 999 / 1000];
    state.counters["worst_us"] = sorted.back();
}

BENCHMARK(BM_BareEngine);
BENCHMARK(BM_BareEngineWorstBlock)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plugin);
BENCHMARK(BM_PluginWorstBlock)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
