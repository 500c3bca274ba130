// A preset load on the host's main thread, as the page asks for it (a menu
// choice and the tick that loads it), against a page edit and a host state
// load of the same values, in the same run. Each iteration is followed by an
// undo tick, so the history stays two entries long.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/host/saved_state.hpp"
#include "tests/host/test_host.hpp"

using namespace test_host;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    PluginLibrary library{test_plugin_path()};
    TestHost host;
    TestHooks hooks{library};
    std::optional<Instance> instance;

    Fixture() {
        const fs::path presets = data_home() / "Vremo Audio" / "Brindlewick" / "Presets";
        fs::create_directories(presets);
        const std::string fields = R"({"parameters":{"0":0.3,"1":-3.0,"5":0.8},"properties":{}})";
        saved_state::Container c;
        c.start().record("Fields", fields).end();
        std::ofstream(presets / "Bench.bwk", std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        instance.emplace(library, host);
        hooks.open_editor(*instance);
        instance->pump();
    }
    void tick(const std::string& text) {
        hooks.post(*instance, text);
        instance->pump();
    }
    void undo() { tick(R"({"type":"Undo"})"); }
};

} // namespace

// Times `action`, then takes it back with an untimed undo tick.
template <class F> void timed_then_undone(benchmark::State& state, F action) {
    Fixture f;
    for (auto _ : state) {
        action(f);
        state.PauseTiming();
        f.undo();
        f.hooks.clear_scripts(*f.instance);
        state.ResumeTiming();
    }
}

static void BM_PresetLoadTick(benchmark::State& state) {
    timed_then_undone(state, [](Fixture& f) {
        f.hooks.native_event(*f.instance, R"({"menu":"PRESET:Bench.bwk"})");
        f.instance->pump();
    });
}

static void BM_PageEditTick(benchmark::State& state) {
    timed_then_undone(state, [](Fixture& f) { f.tick(R"({"type":"SetParameterValue","id":0,"base":0.3})"); });
}

static void BM_HostStateLoadAndTick(benchmark::State& state) {
    Fixture f;
    const auto saved = f.instance->save_state().value();
    for (auto _ : state) {
        f.instance->load_state(saved);
        f.instance->plugin()->on_main_thread(f.instance->plugin());
    }
}

BENCHMARK(BM_PresetLoadTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageEditTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostStateLoadAndTick)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
