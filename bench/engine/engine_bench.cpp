// Engine throughput as the product drives it: per run of frames up to each
// spectral step set_params, request_meters, process_stereo_frames and, while
// the editor is open, the non-allocating spectrum fill. Reports frames per
// second and the real-time factor (seconds of audio per second of
// processing, one core).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "src/brindlewick_cpp/brindlewick.hpp"
#include "src/parameters.hpp"

using brindlewick_cpp::Brindlewick;
using brindlewick_cpp::EngineParams;
using brindlewick_cpp::SpectrumFrame;

namespace {

std::vector<float> noise(std::size_t n, uint32_t seed) {
    std::vector<float> out(n);
    uint32_t x = seed;
    for (auto& v : out) {
        x = x * 1664525u + 1013904223u;
        v = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.5f;
    }
    return out;
}

void run(benchmark::State& state, double rate, bool meters, float density) {
#if defined(__SSE__)
    // The framework turns on flush-to-zero for every host call; the engine
    // then finds it on and leaves the control register alone.
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
    auto created = Brindlewick::create(rate, 1024, 1234u);
    if (!created) {
        state.SkipWithError(created.error().message());
        return;
    }
    Brindlewick engine = std::move(created).value();
    // What the plug-in sends its engine at the product's default parameters.
    EngineParams params = brindlewick::parameters::engine_params(brindlewick::parameters::field_defaults());
    params.sparkle_density = density;
    SpectrumFrame frame;
    frame.reserve(engine.band_count());

    const std::size_t second = static_cast<std::size_t>(rate);
    const std::vector<float> left = noise(second, 1), right = noise(second, 2);
    // Runs of frames up to each spectral step, as the product drives the
    // engine; the noise is a whole number of steps long.
    std::vector<float> out_left(second), out_right(second);
    std::size_t pos = 0;
    auto run = [&] {
        (void)engine.set_params(params);
        engine.request_meters(meters);
        const std::size_t n = std::min<std::size_t>(engine.frames_to_step(), second - pos);
        (void)engine.process_stereo_frames(left.data() + pos, right.data() + pos, out_left.data() + pos,
                                           out_right.data() + pos, static_cast<uint32_t>(n));
        if (meters) benchmark::DoNotOptimize(engine.spectrum_frame_into(frame));
        pos += n;
        if (pos == second) pos = 0;
        return n;
    };
    // Run the tail up first so that the measurement sees a steady state.
    for (std::size_t done = 0; done < second;)
        done += run();

    constexpr std::size_t kFramesPerIteration = 4800;
    int64_t frames = 0;
    for (auto _ : state) {
        for (std::size_t done = 0; done < kFramesPerIteration;)
            done += run();
        benchmark::DoNotOptimize(out_left.data());
        frames += kFramesPerIteration;
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}

void BM_Defaults(benchmark::State& s) {
    run(s, static_cast<double>(s.range(0)), false, 1.0f);
}
void BM_MetersOn(benchmark::State& s) {
    run(s, static_cast<double>(s.range(0)), true, 1.0f);
}
void BM_Density05(benchmark::State& s) {
    run(s, static_cast<double>(s.range(0)), false, 0.5f);
}
void BM_MetersOnDensity05(benchmark::State& s) {
    run(s, static_cast<double>(s.range(0)), true, 0.5f);
}

#define RATES Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Defaults)->RATES;
BENCHMARK(BM_MetersOn)->RATES;
BENCHMARK(BM_Density05)->RATES;
BENCHMARK(BM_MetersOnDensity05)->RATES;

} // namespace

BENCHMARK_MAIN();
