// A preset load on the host's main thread, as the page asks for it (a menu
// choice and the tick that loads it), against a page edit and a host state
// load of the same values, in the same run. Each iteration is followed by an
// undo tick, so the history stays two entries long.
//
// And the tick that takes in the preset folder's newest tree when the folder
// holds 10,000 presets, and destroy with 60,000 presets: during the first
// scan (as a host that creates and destroys instances while it looks at its
// plug-ins) and after it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// `folders` folders of `per_folder` presets each in place of the preset
// folder's content; removed with the object.
struct GeneratedPresets {
    fs::path presets = data_home() / "Vremo Audio" / "Brindlewick" / "Presets";
    GeneratedPresets(int folders, int per_folder) {
        std::error_code ec;
        fs::remove_all(presets, ec);
        for (int folder = 0; folder < folders; ++folder) {
            const fs::path dir = presets / ("Bank " + std::to_string(folder));
            fs::create_directories(dir);
            for (int file = 0; file < per_folder; ++file)
                std::ofstream(dir / ("Preset " + std::to_string(folder * per_folder + file) + ".bwk"));
        }
    }
    ~GeneratedPresets() {
        std::error_code ec;
        fs::remove_all(presets, ec);
    }
};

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

// The tick after a folder scan, with 10,000 presets in 100 folders. Each
// iteration changes the folder (one preset more or less), waits for the
// discovery thread's callback (one scan every 5.5 s) and times the one
// on_main_thread that takes the new tree in.
static void BM_TreeIntakeTick10000Presets(benchmark::State& state) {
    const GeneratedPresets generated(100, 100);
    const fs::path& presets = generated.presets;
    PluginLibrary library{test_plugin_path()};
    TestHost host;
    Instance instance(library, host);
    const auto next_tree = [&](int seen) {
        while (host.callback_requests_from_other() == seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    next_tree(0);
    instance.pump();
    bool extra = false;
    for (auto _ : state) {
        const int seen = host.callback_requests_from_other();
        extra = !extra;
        if (extra)
            std::ofstream(presets / "Extra.bwk");
        else
            fs::remove(presets / "Extra.bwk");
        next_tree(seen);
        const auto start = std::chrono::steady_clock::now();
        instance.plugin()->on_main_thread(instance.plugin());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// One instance per repetition: created and initialised untimed, then its
// destroy timed, either at once (the first scan under way) or after the
// first tree was taken in.
template <bool kAfterFirstTree> static void BM_DestroyWith60000Presets(benchmark::State& state) {
    // Made once: each repetition calls this again.
    static const GeneratedPresets folder(2000, 30);
    PluginLibrary library{test_plugin_path()};
    TestHost host;
    for (auto _ : state) {
        const int seen = host.callback_requests_from_other();
        std::optional<Instance> instance;
        instance.emplace(library, host);
        if (kAfterFirstTree) {
            // The discovery thread asks for a callback once its tree is sent.
            while (host.callback_requests_from_other() == seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            instance->pump();
        }
        const auto start = std::chrono::steady_clock::now();
        instance.reset();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

static double worst(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(BM_PresetLoadTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageEditTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostStateLoadAndTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeIntakeTick10000Presets)->UseManualTime()->Iterations(8)->Unit(benchmark::kMicrosecond);

// One destroy a repetition, timed by hand; the worst of them counts.
void one_destroy_each(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->ComputeStatistics("worst", worst)->ReportAggregatesOnly(true);
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DestroyWith60000Presets<false>)
    ->Name("BM_DestroyDuringFirstScan60000Presets")
    ->Repetitions(30)
    ->Apply(one_destroy_each);
BENCHMARK(BM_DestroyWith60000Presets<true>)
    ->Name("BM_DestroyAfterFirstTree60000Presets")
    ->Repetitions(15)
    ->Apply(one_destroy_each);
BENCHMARK_MAIN();
