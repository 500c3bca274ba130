// Measures the editor as a host and a user see it, on the X display in
// $DISPLAY (scripts/bench-editor.sh runs it under a private Xvfb, old build
// beside new):
//   brindlewick_editor_measure [--build DIR] [--seconds N] [--settle N]
//                              [--opens N] [--states abcde] [--signal noise|bursts]
//                              [--set NAME=VALUE ...] [--draw-bench FILE]
//                              [--inject FILE] [--page-script FILE] [--screenshots DIR]
// --build: a build folder holding BrindlewickTest.clap, Brindlewick.clap and
// the helper (default: this tool's own build). It prints, one "RESULT <key>
// <value>" line each:
// - set_parent to the page's first message and to every knob drawn: the
//   first open and the median of the later (warm) opens;
// - how long each GUI call, and the plug-in's destroy right after its editor
//   was open, hold the host's main thread (with the product's own library);
// - per state, over N seconds after a settle: the CPU of the helper and every
//   WebKit process it started (% of one core), their PSS and the screen
//   updates per second in the host's window (X damage):
//     a  open, the plug-in active but not processing
//     b  processing silence in real time (48 kHz, 256-frame blocks)
//     c  processing the signal of --signal (default noise, see Signal)
//     d  processing it, the host's window unmapped (the host hid the editor)
//     e  processing stopped after it: the last frame held
//   --set NAME=VALUE (repeatable) sets a parameter, by name or id and in the
//   host's units ("Shimmer=0.5", "Rate=100"), before the plug-in is activated.
// - with --draw-bench, the spectrum view's draw time per frame in this
//   WebKitGTK: FILE is web/tools/bench/spectrum.js built into one script
//   (node web/tools/bench-spectrum.mjs --emit FILE), run in the open page.
// For looking closer: --inject evaluates a script in the page before the
// states (one that posts what it counts shows up in the plug-in's log), and
// --page-script runs one that logs "BENCH <text>" and prints the text;
// --screenshots saves the host's window at the end of each state.
#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/editor/page_probes.hpp"
#include "tests/editor/x11_support.hpp"
#include "tests/host/test_hooks.h"
#include "tests/host/test_host.hpp"

using namespace std::chrono_literals;
using namespace test_host;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void result(const std::string& key, double value) {
    std::printf("RESULT %s %.3f\n", key.c_str(), value);
    std::fflush(stdout);
}

// CPU seconds (user + system) and memory of one process.
struct Usage {
    double cpu = 0;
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
        if (std::sscanf(line.c_str(), "Pss: %lf kB", &kb) == 1) u.pss_mb = kb / 1024;
    }
    return u;
}

// The helper and every process under it (WebKit's web and network processes).
std::vector<pid_t> helper_tree() {
    std::vector<pid_t> tree;
    std::function<void(pid_t)> add = [&](pid_t pid) {
        tree.push_back(pid);
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        pid_t child;
        while (children >> child)
            add(child);
    };
    for (pid_t pid : editor_test::children_left())
        if (editor_test::process_name(pid) == editor_test::kHelperName) add(pid);
    return tree;
}

// Counts the screen updates inside one window (its children included), as
// X damage reports them, on a thread of its own so that every update counts.
class DamageCounter {
  public:
    explicit DamageCounter(unsigned long window) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw std::runtime_error("no X display for damage");
        int error_base = 0;
        if (!XDamageQueryExtension(display_, &event_base_, &error_base))
            throw std::runtime_error("no X damage extension");
        damage_ = XDamageCreate(display_, window, XDamageReportNonEmpty);
        XSync(display_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~DamageCounter() {
        stop_ = true;
        thread_.join();
        XDamageDestroy(display_, damage_);
        XCloseDisplay(display_);
    }
    // Updates since the last call.
    int take() { return count_.exchange(0); }

  private:
    void run() {
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        while (!stop_) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != event_base_ + XDamageNotify) continue;
                ++count_;
                // Empty again: the next drawing reports anew.
                XDamageSubtract(display_, damage_, None, None);
                XFlush(display_);
            }
            poll(&p, 1, 20);
        }
    }
    Display* display_ = nullptr;
    Damage damage_ = 0;
    int event_base_ = 0;
    std::atomic<int> count_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What the playing states feed the plug-in, both channels.
//   noise   steady white noise at -12 dBFS
//   bursts  material with gaps, as a user plays it: a 0.3 s burst of white
//           noise at 0.4 of full scale at the start of every second, and a
//           50 ms 440 Hz blip at 0.4 (5 ms fades) 1.5 s into every 2 s
enum class Signal { Silence, Noise, Bursts };

Signal signal_of(const std::string& name) {
    if (name == "noise") return Signal::Noise;
    if (name == "bursts") return Signal::Bursts;
    throw std::runtime_error("unknown signal " + name + " (noise, bursts)");
}

const char* describe(Signal signal) {
    return signal == Signal::Bursts ? "bursts" : signal == Signal::Noise ? "noise at -12 dBFS" : "silence";
}

// Plays blocks into the plug-in in real time, 256 frames at 48 kHz.
class AudioThread {
  public:
    AudioThread(Instance& instance, Signal signal)
        : thread_([this, &instance, signal] { run(instance, signal); }) {}
    ~AudioThread() {
        stop_ = true;
        thread_.join();
    }

  private:
    static constexpr double kRate = 48000;
    static constexpr uint32_t kFrames = 256;

    void run(Instance& instance, Signal signal) {
        AudioBlock block(kFrames);
        std::minstd_rand random(1);
        std::uniform_real_distribution<float> noise(-0.251f, 0.251f);
        std::uniform_real_distribution<float> burst(-0.4f, 0.4f);
        uint64_t frame = 0;
        auto next = Clock::now();
        while (!stop_) {
            for (uint32_t i = 0; i < kFrames; ++i, ++frame) {
                const double t = double(frame) / kRate;
                float left = 0, right = 0;
                if (signal == Signal::Noise) {
                    left = noise(random);
                    right = noise(random);
                } else if (signal == Signal::Bursts) {
                    if (std::fmod(t, 1.0) < 0.3) {
                        left = burst(random);
                        right = burst(random);
                    }
                    const double blip = std::fmod(t, 2.0) - 1.5;
                    if (blip >= 0 && blip < 0.05) {
                        const double fade = std::min({1.0, blip / 0.005, (0.05 - blip) / 0.005});
                        left = right = float(0.4 * fade * std::sin(2 * M_PI * 440 * blip));
                    }
                }
                block.input(0, 0)[i] = left;
                block.input(0, 1)[i] = right;
            }
            OutputEvents out;
            instance.process(block, InputEvents{}, out);
            next += std::chrono::microseconds(5333);
            std::this_thread::sleep_until(next);
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

clap_window_t x11_window(unsigned long id) {
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = id;
    return w;
}

struct Options {
    fs::path build;
    int seconds = 20;
    int settle = 5;
    int opens = 5;
    std::string states = "abcde";
    // What states c and d play.
    Signal signal = Signal::Noise;
    // Parameter values (by name or id, in the host's units) set before the
    // plug-in is activated.
    std::vector<std::pair<std::string, double>> settings;
    std::string draw_bench;
    // Any script that logs one line "BENCH <text>": the text is printed as is.
    std::string page_script;
    // A script evaluated in the page before the states are measured.
    std::string inject;
    // Where each state's picture of the host's window goes (state-<x>.png).
    fs::path screenshots;
};

// The editor of the test build, whose page can be asked things.
class Editor {
  public:
    Editor(const Options& options, editor_test::HostWindow& window)
        : window_(window), library_((options.build / "BrindlewickTest.clap").string()), hooks_(library_),
          instance_(library_, host_) {
        gui_ = instance_.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        hooks_.use_platform(instance_, BRINDLEWICK_TEST_TAPPED_PLATFORM);
    }

    // Runs the host's main thread (the ticks the plug-in asks for) until
    // `done` holds or `timeout` passed.
    template <class F> bool run_until(F&& done, Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            instance_.pump();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void run_for(Clock::duration d) {
        run_until([] { return false; }, d);
    }
    // set_parent to the page's first message, in ms.
    double open() {
        hooks_.clear_scripts(instance_);
        const auto w = x11_window(window_.id());
        const auto start = Clock::now();
        gui_->create(instance_.plugin(), CLAP_WINDOW_API_X11, false);
        if (!gui_->set_parent(instance_.plugin(), &w)) throw std::runtime_error("set_parent failed");
        if (!run_until([&] { return !hooks_.posted_texts(instance_).empty(); }, 60s))
            throw std::runtime_error("no page message");
        return ms(Clock::now() - start);
    }
    void close() { gui_->destroy(instance_.plugin()); }
    // Evaluates `script` in the page and waits for a posted text that
    // starts with `prefix`.
    std::string ask(const std::string& script, const std::string& prefix, Clock::duration timeout) {
        hooks_.clear_scripts(instance_);
        hooks_.evaluate_script(instance_, script.c_str());
        std::string answer;
        run_until(
            [&] {
                for (const auto& t : hooks_.posted_texts(instance_))
                    if (t.starts_with(prefix)) {
                        answer = t.substr(prefix.size());
                        return true;
                    }
                return false;
            },
            timeout);
        return answer;
    }
    Instance& instance() { return instance_; }

  private:
    editor_test::HostWindow& window_;
    PluginLibrary library_;
    TestHost host_;
    TestHooks hooks_;
    Instance instance_;
    const clap_plugin_gui_t* gui_;
};

void measure_opens(const Options& options, editor_test::HostWindow& window) {
    Editor editor(options, window);
    // The page looks at every animation frame, as a person would see them.
    const std::string knobs =
        std::string("(function look() { if (") + editor_test::kKnobsDrawn +
        ") window.ipc.postMessage('KNOBS drawn'); else requestAnimationFrame(look); })()";
    std::vector<double> warm_message, warm_knobs;
    double cold_message = 0, cold_knobs = 0;
    for (int i = 0; i <= options.opens; ++i) {
        const double message = editor.open();
        const auto asked = Clock::now();
        if (editor.ask(knobs, "KNOBS ", 60s) != "drawn") throw std::runtime_error("the knobs were not drawn");
        const double drawn = message + ms(Clock::now() - asked);
        if (i == 0) {
            cold_message = message;
            cold_knobs = drawn;
        } else {
            warm_message.push_back(message);
            warm_knobs.push_back(drawn);
        }
        editor.close();
        editor.run_until([] { return editor_test::children_left().empty(); }, 20s);
    }
    result("open.first_message_ms.cold", cold_message);
    result("open.first_message_ms.warm_median", median(warm_message));
    result("open.knobs_drawn_ms.cold", cold_knobs);
    result("open.knobs_drawn_ms.warm_median", median(warm_knobs));
}

// How long each GUI call and the plug-in's destroy hold the host's main
// thread, with the product's own library.
void measure_calls(const Options& options, editor_test::HostWindow& window) {
    PluginLibrary library((options.build / "Brindlewick.clap").string());
    TestHost host;
    std::map<std::string, std::vector<double>> calls;
    const auto timed = [&](const char* name, auto&& call) {
        const auto start = Clock::now();
        call();
        calls[name].push_back(ms(Clock::now() - start));
    };
    const auto pump_for = [&](Instance& instance, Clock::duration d) {
        for (auto until = Clock::now() + d; Clock::now() < until; std::this_thread::sleep_for(2ms))
            instance.pump();
    };
    for (int i = 0; i < options.opens; ++i) {
        auto instance = std::make_unique<Instance>(library, host);
        const auto* gui = instance->extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        const auto* p = instance->plugin();
        const auto w = x11_window(window.id());
        uint32_t width = 0, height = 0;
        timed("create", [&] { gui->create(p, CLAP_WINDOW_API_X11, false); });
        timed("get_size", [&] { gui->get_size(p, &width, &height); });
        timed("adjust_size", [&] { gui->adjust_size(p, &width, &height); });
        timed("set_size", [&] { gui->set_size(p, width, height); });
        timed("set_parent", [&] { gui->set_parent(p, &w); });
        timed("show", [&] { gui->show(p); });
        pump_for(*instance, 1500ms);
        timed("hide", [&] { gui->hide(p); });
        timed("destroy", [&] { gui->destroy(p); });
        // The plug-in goes right after its editor closed.
        timed("plugin_destroy", [&] { instance.reset(); });
        std::this_thread::sleep_for(300ms);
    }
    for (auto& [name, values] : calls) {
        result("call_ms." + name + ".median", median(values));
        result("call_ms." + name + ".max", *std::max_element(values.begin(), values.end()));
    }
}

struct StateFigures {
    std::string each; // per process: "name cpu%"
    double cpu = 0;
    double pss = 0;
    double updates = 0;
};

StateFigures measure_window(Editor& editor, DamageCounter& damage, int seconds) {
    const auto tree = helper_tree();
    std::vector<double> before;
    for (pid_t pid : tree)
        before.push_back(usage_of(pid).cpu);
    damage.take();
    const auto start = Clock::now();
    int updates = 0;
    while (Clock::now() < start + std::chrono::seconds(seconds)) {
        editor.run_for(200ms);
        updates += damage.take();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    StateFigures f;
    for (size_t i = 0; i < tree.size(); ++i) {
        const Usage u = usage_of(tree[i]);
        const double cpu = 100.0 * (u.cpu - before[i]) / wall;
        f.cpu += cpu;
        char part[64];
        std::snprintf(part, sizeof part, "  %s %.1f",
                      editor_test::process_name(tree[i]).value_or("?").c_str(), cpu);
        f.each += part;
        f.pss += u.pss_mb;
    }
    f.updates = updates / wall;
    return f;
}

// Sets parameters as a host does before it activates the plug-in.
void apply_settings(const Options& options, Instance& instance) {
    InputEvents in;
    for (const auto& [name, value] : options.settings) {
        const clap_id id = instance.param_id(name);
        if (id == CLAP_INVALID_ID) throw std::runtime_error("no parameter " + name);
        in.add_value(0, id, value);
    }
    OutputEvents out;
    instance.flush(in, out);
    // (Values are held as 32-bit floats.)
    for (const auto& [name, value] : options.settings)
        if (std::abs(instance.param_value(instance.param_id(name)).value_or(NAN) - value) >
            1e-6 * std::max(1.0, value))
            throw std::runtime_error("parameter " + name + " did not take its value");
}

void measure_states(const Options& options, editor_test::HostWindow& window) {
    Editor editor(options, window);
    apply_settings(options, editor.instance());
    if (!editor.instance().activate(48000.0, 1, 256)) throw std::runtime_error("activate failed");
    editor.open();
    if (!options.inject.empty()) {
        std::ifstream file(options.inject);
        editor.ask(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()), "-",
                   1ms);
    }
    DamageCounter damage(window.id());
    const auto state = [&](char name, const char* what) {
        if (options.states.find(name) == std::string::npos) return;
        editor.run_for(std::chrono::seconds(options.settle));
        const StateFigures f = measure_window(editor, damage, options.seconds);
        std::fprintf(stderr, "  %c %-44s cpu %6.1f %%  pss %6.1f MB  %5.1f updates/s  (%s)\n", name, what,
                     f.cpu, f.pss, f.updates, f.each.c_str());
        const std::string key = std::string("state.") + name;
        result(key + ".cpu_pct", f.cpu);
        result(key + ".pss_mb", f.pss);
        result(key + ".updates_per_s", f.updates);
        if (!options.screenshots.empty())
            window.capture().save_png(options.screenshots / (std::string("state-") + name + ".png"));
    };
    state('a', "open, not processing");
    {
        AudioThread silence(editor.instance(), Signal::Silence);
        state('b', "processing silence");
    }
    const std::string playing = std::string("processing ") + describe(options.signal);
    {
        AudioThread sound(editor.instance(), options.signal);
        state('c', playing.c_str());
        window.set_mapped(false);
        state('d', (playing + ", the host's window unmapped").c_str());
        window.set_mapped(true);
        editor.run_for(2s);
    }
    state('e', "processing stopped after sound (frame held)");
    editor.close();
    editor.run_until([] { return editor_test::children_left().empty(); }, 20s);
    editor.instance().deactivate();
}

// Runs a script that logs "BENCH <text>" in the open page; answers the text.
std::string run_page_bench(const Options& options, editor_test::HostWindow& window, const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    const std::string bench((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Editor editor(options, window);
    editor.open();
    editor.run_for(2s);
    // The bench reports one console line "BENCH <json>" when the page has
    // loaded; this page loaded long ago.
    const std::string script =
        "(() => { const log = console.log; console.log = (...a) => { const s = String(a[0]);"
        " if (s.startsWith('BENCH ')) window.ipc.postMessage(s); else log(...a) }; })();\n" +
        bench + "\n;window.dispatchEvent(new Event('load'));";
    const std::string text = editor.ask(script, "BENCH ", 600s);
    if (text.empty()) throw std::runtime_error(path + " reported nothing");
    editor.close();
    editor.run_until([] { return editor_test::children_left().empty(); }, 20s);
    return text;
}

// The page's spectrum drawing, timed in the page itself.
void measure_drawing(const Options& options, editor_test::HostWindow& window) {
    const std::string json = run_page_bench(options, window, options.draw_bench);
    // {"results": [{"ratio", "results": {case: ms}}]}
    const auto parsed = nlohmann::json::parse(json);
    for (const auto& at : parsed.at("results")) {
        const std::string ratio = std::to_string(at.at("ratio").get<int>());
        for (const auto& [name, value] : at.at("results").items()) {
            std::string key = name;
            std::replace(key.begin(), key.end(), ' ', '_');
            std::erase(key, ',');
            result("draw_ms.ratio" + ratio + "." + key, value.get<double>());
        }
    }
}

Options parse(int argc, char** argv) {
    Options o;
    o.build = fs::path(test_plugin_path()).parent_path();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--build")
            o.build = value();
        else if (arg == "--seconds")
            o.seconds = std::stoi(value());
        else if (arg == "--settle")
            o.settle = std::stoi(value());
        else if (arg == "--opens")
            o.opens = std::stoi(value());
        else if (arg == "--states")
            o.states = value();
        else if (arg == "--signal")
            o.signal = signal_of(value());
        else if (arg == "--set") {
            const std::string setting = value();
            const size_t equals = setting.find('=');
            if (equals == std::string::npos) throw std::runtime_error("--set takes NAME=VALUE");
            o.settings.emplace_back(setting.substr(0, equals), std::stod(setting.substr(equals + 1)));
        } else if (arg == "--draw-bench")
            o.draw_bench = value();
        else if (arg == "--page-script")
            o.page_script = value();
        else if (arg == "--inject")
            o.inject = value();
        else if (arg == "--screenshots")
            o.screenshots = value();
        else
            throw std::runtime_error("unknown argument " + arg);
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    if (!editor_test::display_available()) {
        std::fprintf(stderr, "no X display in $DISPLAY\n");
        return 2;
    }
    try {
        const Options options = parse(argc, argv);
        editor_test::HostWindow window(1100, 520, 0x303840);
        if (options.opens > 0) {
            measure_opens(options, window);
            measure_calls(options, window);
        }
        if (!options.states.empty()) measure_states(options, window);
        if (!options.draw_bench.empty()) measure_drawing(options, window);
        if (!options.page_script.empty())
            std::printf("BENCH %s\n", run_page_bench(options, window, options.page_script).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
