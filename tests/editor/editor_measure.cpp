// Measures the editor as a host sees it, on the X display in $DISPLAY:
//   brindlewick_editor_measure [opens] [seconds]
// - the time from set_parent to the page's first message, for the first open
//   in the process and for later ones, and how long set_parent and destroy
//   hold the host's main thread (with the product's library);
// - with the plug-in processing noise in real time at 48 kHz on an audio
//   thread and the page's spectrum view fetching and drawing the
//   newest frame: the helper's memory and CPU (its own process and
//   WebKit's), and the plug-in's time per main-thread tick, against the same
//   run with the editor closed.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/editor/x11_support.hpp"
#include "tests/host/test_hooks.h"
#include "tests/host/test_host.hpp"

using namespace std::chrono_literals;
using namespace test_host;
using Clock = std::chrono::steady_clock;

namespace {

// Counts the page's fetches from the spectrum scheme: its spectrum view
// fetches once per animation frame at most.
constexpr const char* kCountFetches = R"(
(() => {
  const fetchOriginal = window.fetch;
  window.spectrumFrames = 0;
  window.fetch = (...args) => {
    if (String(args[0]).startsWith('spectrum:')) window.spectrumFrames++;
    return fetchOriginal(...args);
  };
})())";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Stats {
    std::vector<double> values;
    double at(double q) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
    }
};

// CPU seconds (user + system) and memory of one process.
struct Usage {
    double cpu = 0;
    double rss_mb = 0;
    double pss_mb = 0;
};

Usage usage_of(pid_t pid) {
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return u;
    std::istringstream fields(line.substr(close + 2));
    std::string skip;
    unsigned long utime = 0, stime = 0;
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    fields >> utime >> stime;
    u.cpu = double(utime + stime) / sysconf(_SC_CLK_TCK);
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    while (std::getline(rollup, line)) {
        double kb = 0;
        if (std::sscanf(line.c_str(), "Rss: %lf kB", &kb) == 1) u.rss_mb = kb / 1024;
        if (std::sscanf(line.c_str(), "Pss: %lf kB", &kb) == 1) u.pss_mb = kb / 1024;
    }
    return u;
}

// The helper and the processes it started.
std::vector<pid_t> helper_tree() {
    std::vector<pid_t> tree;
    for (pid_t pid : editor_test::child_processes()) {
        if (editor_test::process_name(pid) != "Brindlewick-edi") continue;
        tree.push_back(pid);
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        pid_t child;
        while (children >> child)
            tree.push_back(child);
    }
    return tree;
}

class Measure {
  public:
    Measure() : window(1100, 520, 0x303840), instance(library, host) {
        gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        hooks.use_platform(instance, BRINDLEWICK_TEST_TAPPED_PLATFORM);
    }

    // Runs the main thread (timing each tick) until `done` holds.
    template <class F> bool run_until(F&& done, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            tick();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // The ticks the plug-in asked for; with `forced`, one every call
    // whether it asked or not (the reference with the editor closed).
    void tick() {
        while (forced || host.callback_pending()) {
            const auto start = Clock::now();
            if (forced) {
                instance.plugin()->on_main_thread(instance.plugin());
            } else if (instance.pump(1) == 0) {
                break;
            }
            ticks.values.push_back(ms(Clock::now() - start) * 1000.0);
            if (forced) break;
        }
    }
    bool forced = false;
    bool first_message() {
        return run_until([&] { return !hooks.posted_texts(instance).empty(); }, 60s);
    }
    // set_parent to the first message, in ms.
    double open() {
        hooks.clear_scripts(instance);
        const auto w = [&] {
            clap_window_t x{};
            x.api = CLAP_WINDOW_API_X11;
            x.x11 = window.id();
            return x;
        }();
        const auto start = Clock::now();
        gui->create(instance.plugin(), CLAP_WINDOW_API_X11, false);
        if (!gui->set_parent(instance.plugin(), &w)) throw std::runtime_error("set_parent failed");
        if (!first_message()) throw std::runtime_error("no page message");
        return ms(Clock::now() - start);
    }
    void close() { gui->destroy(instance.plugin()); }
    bool spectrum_drawn(int frames) {
        hooks.clear_scripts(instance);
        hooks.evaluate_script(instance,
                              "window.ipc.postMessage(JSON.stringify({frames: window.spectrumFrames}))");
        int seen = -1;
        run_until(
            [&] {
                for (const auto& t : hooks.posted_texts(instance))
                    if (std::sscanf(t.c_str(), "{\"frames\":%d}", &seen) == 1) return true;
                return false;
            },
            10s);
        return seen >= frames;
    }

    editor_test::HostWindow window;
    PluginLibrary library{test_plugin_path()};
    TestHost host;
    TestHooks hooks{library};
    Instance instance;
    const clap_plugin_gui_t* gui;
    Stats ticks;
};

// Plays noise into the plug-in in real time, 256 frames per block at 48 kHz.
class AudioThread {
  public:
    explicit AudioThread(Instance& instance) : thread_([this, &instance] { run(instance); }) {}
    ~AudioThread() {
        stop_ = true;
        thread_.join();
    }

  private:
    void run(Instance& instance) {
        AudioBlock block(256);
        std::minstd_rand random(1);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        auto next = Clock::now();
        while (!stop_) {
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < 256; ++i)
                    block.input(0, c)[i] = noise(random);
            OutputEvents out;
            instance.process(block, InputEvents{}, out);
            next += std::chrono::microseconds(5333);
            std::this_thread::sleep_until(next);
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// How long set_parent and destroy hold the host's main thread, with the
// product's own library (the test build's tap would add its recording).
void product_calls(int opens, unsigned long window) {
    PluginLibrary library(plugin_path());
    TestHost host;
    Instance instance(library, host);
    const auto* gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = window;
    Stats set_parent, destroy;
    for (int i = 0; i < opens; ++i) {
        gui->create(instance.plugin(), CLAP_WINDOW_API_X11, false);
        auto start = Clock::now();
        if (!gui->set_parent(instance.plugin(), &w)) throw std::runtime_error("set_parent failed");
        set_parent.values.push_back(ms(Clock::now() - start) * 1000.0);
        for (auto until = Clock::now() + 700ms; Clock::now() < until; std::this_thread::sleep_for(2ms))
            instance.pump();
        start = Clock::now();
        gui->destroy(instance.plugin());
        destroy.values.push_back(ms(Clock::now() - start) * 1000.0);
        for (auto until = Clock::now() + 200ms; Clock::now() < until; std::this_thread::sleep_for(2ms))
            instance.pump();
    }
    std::printf("set_parent holds the main thread: median %.0f us, slowest %.0f us; destroy: median %.0f us, "
                "slowest %.0f us\n",
                set_parent.at(0.5), set_parent.at(1.0), destroy.at(0.5), destroy.at(1.0));
}

int main(int argc, char** argv) {
    if (!editor_test::display_available()) {
        std::fprintf(stderr, "no X display in $DISPLAY\n");
        return 2;
    }
    const int opens = argc > 1 ? std::atoi(argv[1]) : 10;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    Measure m;

    std::vector<double> times;
    for (int i = 0; i < opens; ++i) {
        times.push_back(m.open());
        m.close();
        m.run_until([] { return editor_test::child_processes().empty(); }, 20s);
    }
    std::printf("set_parent to the first page message: first open %.0f ms", times[0]);
    if (times.size() > 1) {
        std::vector<double> later(times.begin() + 1, times.end());
        Stats s{later};
        std::printf(", later opens median %.0f ms (fastest %.0f, slowest %.0f, n=%zu)", s.at(0.5), s.at(0),
                    s.at(1.0), later.size());
    }
    std::printf("\n");
    product_calls(opens, m.window.id());

    if (!m.instance.activate(48000.0, 1, 256)) return 1;
    // The same audio, editor closed, a tick every millisecond: the reference.
    {
        AudioThread audio(m.instance);
        m.ticks.values.clear();
        m.forced = true;
        m.run_until([] { return false; }, std::chrono::seconds(seconds));
        m.forced = false;
    }
    Stats closed = m.ticks;
    m.ticks.values.clear();

    m.open();
    // The reference: the open editor with the plug-in active but silent
    // input, no frames to draw.
    double idle_cpu = 0;
    {
        m.run_until([] { return false; }, 3s);
        const auto tree = helper_tree();
        double before = 0, after = 0;
        for (pid_t pid : tree)
            before += usage_of(pid).cpu;
        const auto start = Clock::now();
        m.run_until([] { return false; }, std::chrono::seconds(seconds));
        for (pid_t pid : tree)
            after += usage_of(pid).cpu;
        idle_cpu = 100.0 * (after - before) / std::chrono::duration<double>(Clock::now() - start).count();
    }
    AudioThread audio(m.instance);
    m.hooks.evaluate_script(m.instance, kCountFetches);
    if (!m.run_until([&] { return m.spectrum_drawn(10); }, 30s))
        std::printf("the spectrum view fetches nothing\n");
    m.run_until([] { return false; }, 2s);
    m.ticks.values.clear();
    m.spectrum_drawn(0);

    const auto tree = helper_tree();
    std::vector<double> cpu_each;
    double cpu_before = 0;
    for (pid_t pid : tree) {
        cpu_each.push_back(usage_of(pid).cpu);
        cpu_before += cpu_each.back();
    }
    const auto start = Clock::now();
    int frames_before = -1;
    {
        m.hooks.clear_scripts(m.instance);
        m.hooks.evaluate_script(m.instance,
                                "window.ipc.postMessage(JSON.stringify({frames: window.spectrumFrames}))");
    }
    m.run_until([] { return false; }, std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& t : m.hooks.posted_texts(m.instance))
        std::sscanf(t.c_str(), "{\"frames\":%d}", &frames_before);
    double cpu_after = 0, rss = 0, pss = 0;
    for (size_t i = 0; i < tree.size(); ++i) {
        const Usage u = usage_of(tree[i]);
        cpu_after += u.cpu;
        rss += u.rss_mb;
        pss += u.pss_mb;
        std::printf("  %-16s rss %6.1f MB  pss %6.1f MB  cpu %5.1f %%\n",
                    editor_test::process_name(tree[i]).value_or("?").c_str(), u.rss_mb, u.pss_mb,
                    100.0 * (u.cpu - cpu_each[i]) / wall);
    }
    m.hooks.clear_scripts(m.instance);
    m.hooks.evaluate_script(m.instance,
                            "window.ipc.postMessage(JSON.stringify({frames: window.spectrumFrames}))");
    int frames_after = -1;
    m.run_until(
        [&] {
            for (const auto& t : m.hooks.posted_texts(m.instance))
                if (std::sscanf(t.c_str(), "{\"frames\":%d}", &frames_after) == 1) return true;
            return false;
        },
        10s);
    Stats open_ticks = m.ticks;
    std::printf("helper memory (helper, page and network processes): rss %.0f MB, pss %.0f MB\n", rss, pss);
    std::printf("helper CPU with the editor open and no audio: %.0f %% of one core\n", idle_cpu);
    std::printf("helper CPU while the spectrum animates (%.0f spectrum fetches/s): %.0f %% of one core\n",
                frames_before >= 0 && frames_after >= 0 ? (frames_after - frames_before) / wall : -1.0,
                100.0 * (cpu_after - cpu_before) / wall);
    std::printf("main-thread tick, editor open: n=%zu median %.1f us, p99 %.1f us, slowest %.1f us\n",
                open_ticks.values.size(), open_ticks.at(0.5), open_ticks.at(0.99), open_ticks.at(1.0));
    std::printf("main-thread tick, editor closed (ticks forced every ms): n=%zu median %.1f us, p99 %.1f us, "
                "slowest %.1f us\n",
                closed.values.size(), closed.at(0.5), closed.at(0.99), closed.at(1.0));
    m.close();
    m.instance.deactivate();
    return 0;
}
