// The editor channel's messages written and read field by field: the preset
// menu of a large library (60,000 presets in 2,000 folders), the spectrum
// scheme's answer that the page fetches every frame, and the cursor lock's
// events, which arrive with every mouse movement of a drag.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/editor/protocol.hpp"

namespace {

namespace ep = vremo_plugin::platform::editor;
namespace protocol = ep::protocol;
namespace menu = ep::menu;

// Builds the root submenu with one Init Preset item followed by 2,000 bank submenus of 30 items
// each, 60,001 items in all. Preset numbers run on across banks (folder 2, n 5 gives "Preset 65"),
// and each item's id joins "PRESET:", the bank name, "/", the preset name and ".bwk".
protocol::ContextMenu large_menu() {
    menu::Submenu root{"", true, {menu::MenuItem{"PRESET:Init Preset.bwk", "Init Preset", true}}};
    for (int folder = 0; folder < 2000; ++folder) {
        const std::string name = "Bank " + std::to_string(folder);
        menu::Submenu bank{name, true, {}};
        for (int n = 0; n < 30; ++n) {
            const std::string preset = "Preset " + std::to_string(folder * 30 + n);
            bank.children.push_back(menu::MenuItem{"PRESET:" + name + "/" + preset + ".bwk", preset, true});
        }
        root.children.push_back(std::move(bank));
    }
    return {120.5, 32.0, std::move(root)};
}

// The body is 6,000 copies of the character '1', so the timing covers one large string field plus
// the two header pairs.
protocol::SchemeResponse spectrum_answer() {
    return {42,
            {200,
             {{"content-type", "application/json"}, {"access-control-allow-origin", "*"}},
             std::string(6000, '1')}};
}

// The menu is built once, outside the loop, so only `protocol::frame` is timed.
void BM_MenuWrite(benchmark::State& state) {
    const auto menu = large_menu();
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::frame(menu));
}

// The payload is encoded once and each iteration decodes the same string. The bytes-processed
// counter is iterations times payload size, so the report also shows read throughput.
void BM_MenuRead(benchmark::State& state) {
    const std::string payload = protocol::encode(large_menu());
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::decode<protocol::ContextMenu>(payload));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

void BM_SchemeAnswerWrite(benchmark::State& state) {
    const auto answer = spectrum_answer();
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::frame(answer));
}

void BM_SchemeAnswerRead(benchmark::State& state) {
    const std::string payload = protocol::encode(spectrum_answer());
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::decode<protocol::SchemeResponse>(payload));
}

// Reading only: the event is encoded once and every iteration decodes that same short payload, as
// each drag movement would.
void BM_CursorLockEventRead(benchmark::State& state) {
    const std::string payload =
        protocol::encode(ep::CursorLockEvent{7, ep::CursorLockEvent::Kind::Move, 1.5, -0.25, true, false});
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::decode<ep::CursorLockEvent>(payload));
}

} // namespace

// The two menu benchmarks report in milliseconds; the smaller messages below keep the library's
// default unit.
BENCHMARK(BM_MenuWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchemeAnswerWrite);
BENCHMARK(BM_SchemeAnswerRead);
BENCHMARK(BM_CursorLockEventRead);
BENCHMARK_MAIN();
