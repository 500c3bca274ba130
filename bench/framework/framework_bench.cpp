// The framework's per-frame cost: the test product only copies values into
// its output, so what is measured is the block split, the change gathering
// and the frame copies around the product call.
//
// And what the main thread spends taking in a preset folder tree of 10,000
// files: sorted there, as it once was, against swapping in one the
// discovery thread has prepared.
//
// And one owed tick's request: in a host that answers callbacks, and in one
// that does not, whose descriptor the first request of each owed tick wakes
// (with the host's on_fd that takes it, as the pair repeats).
//
// And the page message reader at the largest message it accepts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "plugin/src/framework/callback_relay.hpp"
#include "plugin/src/framework/io/file/wheel.hpp"
#include "plugin/src/shell/gui/message.hpp"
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

namespace file = vremo_plugin::framework::io::file;

// 100 folders of 100 presets, as a scan delivers them.
file::FileFolder tree_of_10000(const std::string& extra = {}) {
    file::FileFolder root{"Presets", {}, {}};
    for (int folder = 0; folder < 100; ++folder) {
        file::FileFolder bank{"Bank " + std::to_string(folder), {}, {}};
        for (int n = 0; n < 100; ++n)
            bank.files.push_back({"Preset " + std::to_string(folder * 100 + n) + ".bwk"});
        root.folders.push_back(std::move(bank));
    }
    if (!extra.empty()) root.files.push_back({extra});
    return root;
}

const file::TreeViewOptions kViews{"Init Preset", file::MenuTexts{"PRESET:", "No presets found", 64}};

} // namespace

// The tree moved in and sorted on the main thread; the tree and list it
// replaces are freed there too.
static void BM_TreeIntakeSortedOnMainThread(benchmark::State& state) {
    const file::FileFolder scanned = tree_of_10000();
    file::FileFolder tree;
    std::vector<file::PathKey> keys;
    for (auto _ : state) {
        state.PauseTiming();
        file::FileFolder incoming = scanned;
        state.ResumeTiming();
        tree = std::move(incoming);
        keys = tree.sorted_path_keys(kViews.pinned_stem);
        benchmark::DoNotOptimize(keys.data());
    }
}

// A tree prepared (sorted, menu built) on the discovery thread: the wheel
// swaps it in and hands the one it replaces back to be freed there.
static void BM_TreeIntakePrepared(benchmark::State& state) {
    // Its discovery thread wakes every millisecond (freeing what it was
    // handed back) and scans (an empty folder) only at start.
    auto wheel = file::wheel::FileWheel::new_with_extensions_and_pinned_root_file_stem(
        "/nonexistent/Presets", {"bwk"}, {}, kViews.pinned_stem, {std::chrono::milliseconds(1), 1'000'000},
        kViews.menu);
    const file::discovery::SharedTree trees[] = {
        file::PreparedTree::prepare(tree_of_10000(), kViews),
        file::PreparedTree::prepare(tree_of_10000("Extra.bwk"), kViews)};
    size_t i = 0;
    for (auto _ : state) {
        wheel.take_prepared(trees[i++ % 2]);
        benchmark::DoNotOptimize(&wheel.tree());
    }
}

// What the discovery thread now spends on each changed tree.
static void BM_TreePrepareOnDiscoveryThread(benchmark::State& state) {
    const file::FileFolder scanned = tree_of_10000();
    for (auto _ : state) {
        state.PauseTiming();
        file::FileFolder incoming = scanned;
        state.ResumeTiming();
        benchmark::DoNotOptimize(file::PreparedTree::prepare(std::move(incoming), kViews));
    }
}

static void BM_CallbackRequest(benchmark::State& state) {
    const bool silent = state.range(0) != 0;
    static int registered;
    registered = -1;
    clap_host_t host{};
    // A silent host has no request_callback at all: the descriptor serves at once.
    if (!silent) host.request_callback = [](const clap_host_t*) {};
    clap_host_posix_fd_support_t fds{};
    fds.register_fd = [](const clap_host_t*, int fd, clap_posix_fd_flags_t) {
        if (registered < 0) registered = fd; // the wake descriptor comes first
        return true;
    };
    fds.unregister_fd = [](const clap_host_t*, int) { return true; };
    vremo_plugin::framework::host::CallbackRelay relay(&host);
    relay.ready(nullptr, silent ? &fds : nullptr);
    (void)relay.on_host_call(); // the first call after init starts it
    for (auto _ : state) {
        relay.request();
        if (silent)
            relay.on_fd(registered, CLAP_POSIX_FD_READ, [] {});
        else
            relay.on_main_thread([] {});
    }
    relay.stop();
}

// Reading the largest page message accepted: nested arrays (the reader's
// worst case) and a parameter value padded with spaces.
static void BM_ReadPageMessageAtTheBound(benchmark::State& state) {
    namespace msg = vremo_plugin::shell::gui::message;
    std::string text;
    if (state.range(0) == 0) {
        text = std::string(msg::kMaxMessageBytes / 2, '[') + std::string(msg::kMaxMessageBytes / 2, ']');
    } else {
        text = R"({"type":"SetParameterValue","id":0,"base":0.75})";
        text.insert(1, msg::kMaxMessageBytes - text.size(), ' ');
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(msg::read_message(text));
}

static void BM_FrameworkPassThrough(benchmark::State& state) {
    run(state, false);
}
static void BM_FrameworkPassThroughWithEvents(benchmark::State& state) {
    run(state, true);
}
BENCHMARK(BM_CallbackRequest)->Arg(0)->Arg(1)->ArgName("silent");
BENCHMARK(BM_ReadPageMessageAtTheBound)->Arg(0)->Arg(1)->ArgName("padded")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameworkPassThrough);
BENCHMARK(BM_FrameworkPassThroughWithEvents);
BENCHMARK(BM_TreeIntakeSortedOnMainThread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeIntakePrepared)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreePrepareOnDiscoveryThread)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
