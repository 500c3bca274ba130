// The editor with its real helper and WebKit view, embedded in a plain X11
// window the way a DAW hands one over, driven through the test host. Needs an
// X display (scripts/test.sh starts Xvfb); skipped without one. Screenshots
// land in the build folder (editor/screenshots) for a person to look at.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/editor/page_probes.hpp"
#include "tests/editor/x11_support.hpp"
#include "tests/host/saved_state.hpp"
#include "tests/host/test_hooks.h"
#include "tests/host/test_host.hpp"
#include "tests/support/temp_dir.hpp"

using namespace std::chrono_literals;
using namespace test_host;
using editor_test::HostWindow;
using editor_test::Image;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kHostBackground = 0x303840;
const std::filesystem::path kScreenshots = BRINDLEWICK_SCREENSHOT_DIR;

clap_window_t x11_window(unsigned long id) {
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = id;
    return window;
}

// The instances' preset folder.
std::filesystem::path presets() {
    return data_home() / "Vremo Audio" / "Brindlewick" / "Presets";
}

// A preset file that sets Mix to `mix`.
void write_preset(const std::filesystem::path& relative, double mix) {
    saved_state::Container c;
    c.start();
    c.record("Fields",
             nlohmann::json{{"parameters", {{"0", mix}}}, {"properties", nlohmann::json::object()}}.dump());
    c.end();
    std::filesystem::create_directories((presets() / relative).parent_path());
    std::ofstream(presets() / relative, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class EditorX11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Processes orphaned by a helper would become ours, so none can hide.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    void SetUp() override {
        if (!editor_test::display_available()) {
            // scripts/test.sh gives them one and asks for it.
            if (std::getenv("BRINDLEWICK_TEST_REQUIRE_DISPLAY")) FAIL() << "no X display at $DISPLAY";
            GTEST_SKIP() << "no X display (scripts/test.sh runs these under Xvfb)";
        }
        // A helper killed when an earlier test's instance went leaves its
        // WebKit processes to us; they end by themselves.
        ASSERT_TRUE(pump_until_idle([&] { return orphans_ended(); }));
        window.emplace(1100, 520, kHostBackground);
        instance.emplace(library, host);
        gui = instance->extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        hooks.use_platform(*instance, BRINDLEWICK_TEST_TAPPED_PLATFORM);
        hooks.capture_log("vremo_plugin::platform=warn,vremo_plugin::shell::gui=warn");
    }
    void TearDown() override {
        if (instance) gui->destroy(instance->plugin());
        hooks.capture_log(nullptr);
    }

    const clap_plugin_t* plugin() const { return instance->plugin(); }

    bool open(unsigned long parent = 0) {
        const auto w = x11_window(parent ? parent : window->id());
        return gui->create(plugin(), CLAP_WINDOW_API_X11, false) && gui->set_parent(plugin(), &w);
    }

    // Waits, with no instance to run, until `done` holds.
    template <class F> static bool pump_until_idle(F&& done) {
        const auto deadline = Clock::now() + 10s;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Runs the host's main thread until `done` holds.
    template <class F> bool pump_until(F&& done, std::chrono::milliseconds timeout = 60s) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            instance->pump();
            if (done()) return true;
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
    }
    bool posted(const std::string& text) {
        for (const auto& t : hooks.posted_texts(*instance))
            if (t == text) return true;
        return false;
    }
    bool evaluated(const std::string& part) {
        for (const auto& s : hooks.scripts(*instance))
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
    // The page has started: its start-up messages arrived and the full state
    // the plug-in answered with was handed to it.
    bool started() {
        return pump_until([&] {
            return posted(R"({"type":"SetKeyboardCapture","active":false})") &&
                   posted(R"({"type":"RequestState"})") && evaluated("VremoPlugin__StatePushed");
        });
    }
    // Evaluates `expression` in the page and answers its value.
    nlohmann::json probe(const std::string& expression) {
        const int id = ++probes_;
        const std::string head = "{\"probe\":" + std::to_string(id) + ",";
        EXPECT_TRUE(hooks.evaluate_script(*instance,
                                          ("Promise.resolve((async () => (" + expression +
                                           "))()).then(v => window.ipc.postMessage(JSON.stringify({probe: " +
                                           std::to_string(id) + ", value: v})))")
                                              .c_str()));
        std::optional<nlohmann::json> answer;
        pump_until([&] {
            for (const auto& t : hooks.posted_texts(*instance))
                if (t.starts_with(head)) answer = nlohmann::json::parse(t)["value"];
            return answer.has_value();
        });
        return answer.value_or(nlohmann::json("<no answer>"));
    }
    std::optional<HostWindow::Child> view_window() {
        auto children = window->children();
        if (children.size() != 1) return std::nullopt;
        return children[0];
    }
    // The window once the page has painted more than its background. The
    // page animates (its spectrum view), so it never stands still.
    std::optional<Image> painted() {
        std::optional<Image> last;
        const bool ok = pump_until(
            [&] {
                probe("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => "
                      "done(true))))");
                last = window->capture();
                std::set<uint32_t> colours;
                const auto rect = view_window()->rect;
                for (unsigned y = 0; y < std::min(rect.height, last->height); y += 4)
                    for (unsigned x = 0; x < std::min(rect.width, last->width); x += 4)
                        colours.insert(last->pixel(x, y));
                return colours.size() > 50;
            },
            20s);
        if (!ok) return std::nullopt;
        return last;
    }
    // The page's text, white space folded.
    std::string page_text() {
        return probe("document.body.innerText.replace(/\\s+/g, ' ')").get<std::string>();
    }
    // WebKit's processes of a helper that was killed are orphans, ours as
    // the subreaper: true once none is left.
    static bool orphans_ended() {
        return std::ranges::all_of(editor_test::children_left(), [](pid_t pid) {
            return editor_test::process_name(pid) == editor_test::kHelperName;
        });
    }
    // The centre of the first element `selector` finds, in the window's pixels.
    std::pair<int, int> centre_of(const std::string& selector) {
        const auto centre = probe("(() => { const r = document.querySelector(\"" + selector +
                                  "\").getBoundingClientRect(); return [Math.round(r.x + r.width / 2), "
                                  "Math.round(r.y + r.height / 2)]; })()");
        return {centre[0].get<int>(), centre[1].get<int>()};
    }
    // The details of the events named `name` that the page was sent, in order.
    std::vector<nlohmann::json> events_sent(const std::string& name) {
        std::vector<nlohmann::json> details;
        const std::string head = "window.dispatchEvent(new CustomEvent('" + name + "', ";
        for (const auto& s : hooks.scripts(*instance))
            if (s.starts_with(head))
                details.push_back(
                    nlohmann::json::parse(s.substr(head.size(), s.size() - head.size() - 2))["detail"]);
        return details;
    }
    std::optional<pid_t> helper_pid() {
        for (pid_t pid : editor_test::children_left())
            if (editor_test::process_name(pid) == editor_test::kHelperName) return pid;
        return std::nullopt;
    }

    PluginLibrary library{test_plugin_path()};
    TestHost host;
    TestHooks hooks{library};
    std::optional<HostWindow> window;
    std::optional<Instance> instance;
    const clap_plugin_gui_t* gui = nullptr;

  private:
    int probes_ = 0;
};

} // namespace

TEST_F(EditorX11, OpensInTheHostsWindowTalksBothWaysAndShowsValueChanges) {
    const auto start = Clock::now();
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    std::printf("set_parent to the page's start-up messages: %.0f ms\n", ms_since(start));

    // The helper's window sits in the host's, mapped, at the editor's size.
    auto child = view_window();
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->viewable);
    EXPECT_EQ(child->rect, (editor_test::Rect{0, 0, 979, 424}));
    EXPECT_EQ(probe("[innerWidth, innerHeight, VremoPlugin__Info__PluginFormat, VremoPlugin__Info__Version, "
                    "typeof window.ipc.postMessage, location.href]"),
              nlohmann::json::parse(R"([979, 424, "CLAP", "1.0.1", "function", "about:blank"])"));

    const auto before = painted();
    ASSERT_TRUE(before) << "the page is painted, not just its background";
    before->save_png(kScreenshots / "editor-open.png");
    EXPECT_EQ(before->pixel(1050, 300), kHostBackground) << "the host's own window around the editor";
    EXPECT_NE(page_text().find("Mix 50.00 %"), std::string::npos) << page_text();
    EXPECT_TRUE(pump_until([&] { return probe(editor_test::kKnobsDrawn) == true; }, 20s))
        << "every knob is drawn";

    // A value the host sets reaches the page and changes what it shows.
    ASSERT_TRUE(hooks.evaluate_script(*instance,
                                      "window.addEventListener('VremoPlugin__ParameterValue', e => "
                                      "window.ipc.postMessage(JSON.stringify({seen: e.detail})))"));
    probe("true"); // the listener is in place
    InputEvents in;
    in.add_value(0, 0, 0.25); // Mix
    OutputEvents out;
    instance->flush(in, out);
    ASSERT_TRUE(pump_until([&] { return posted(R"({"seen":{"base":0.25,"id":0,"mod":0}})"); }));
    EXPECT_TRUE(pump_until([&] { return page_text().find("Mix 25.00 %") != std::string::npos; }, 10s))
        << page_text();
    const auto after = painted();
    ASSERT_TRUE(after);
    after->save_png(kScreenshots / "editor-mix-25.png");

    // Pointer input from the X server reaches the page.
    ASSERT_TRUE(hooks.evaluate_script(
        *instance,
        "const b = document.createElement('button'); b.textContent = 'probe'; "
        "b.style = 'position:fixed;left:10px;top:10px;width:100px;height:40px;z-index:99'; "
        "b.onclick = () => window.ipc.postMessage('{\"clicked\":true}'); document.body.appendChild(b);"));
    probe("document.querySelectorAll('button').length");
    window->click(60, 30);
    EXPECT_TRUE(pump_until([&] { return posted(R"({"clicked":true})"); }, 10s));

    // The page fetches the newest spectrum frame from the plug-in's scheme.
    EXPECT_EQ(
        probe("fetch(VremoPlugin__customProtocolUrl('spectrum'), {mode: 'cors', headers: {Accept: '*/*'}})"
              ".then(r => r.text())"),
        "null");
    EXPECT_EQ(hooks.take_log(), "") << "no warnings or errors";
}

TEST_F(EditorX11, OpensOnX11WhateverBackendTheHostsEnvironmentNames) {
    // A Wayland desktop's setting, which hosts under XWayland inherit.
    struct Backend {
        Backend() { setenv("GDK_BACKEND", "wayland", 1); }
        ~Backend() { unsetenv("GDK_BACKEND"); }
    } backend;
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    ASSERT_TRUE(painted());
    EXPECT_EQ(hooks.take_log(), "");
}

TEST_F(EditorX11, FollowsTheHostsScaleAndSize) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    ASSERT_TRUE(gui->set_scale(plugin(), 1.5));
    EXPECT_EQ(host.resize_requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{1469, 635}}));
    ASSERT_TRUE(pump_until(
        [&] {
            return view_window() && view_window()->rect == editor_test::Rect{0, 0, 1469, 635};
        },
        10s));
    // Zoomed by the host's scale, the page keeps its size in CSS pixels.
    ASSERT_TRUE(pump_until([&] { return probe("innerWidth") == 979; }, 10s));
    const auto zoomed = painted();
    ASSERT_TRUE(zoomed);
    zoomed->save_png(kScreenshots / "editor-scale-1.5.png");

    ASSERT_TRUE(gui->set_size(plugin(), 900, 450));
    EXPECT_TRUE(pump_until([&] { return view_window()->rect == editor_test::Rect{0, 0, 900, 450}; }, 10s));
    EXPECT_TRUE(pump_until(
        [&] { return probe("[innerWidth, innerHeight]") == nlohmann::json::parse("[600, 300]"); }, 10s));
}

TEST_F(EditorX11, AnEditorLargerThanTheScreenKeepsItsSize) {
    // At scale 2 the editor is wider than the 1280-pixel test screen; a
    // toolkit likes to fit windows to the screen, which a host's window is not.
    ASSERT_TRUE(gui->set_scale(plugin(), 2.0));
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    ASSERT_TRUE(painted());
    std::this_thread::sleep_for(300ms); // the toolkit's own idea of the size would show by now
    EXPECT_EQ(view_window()->rect, (editor_test::Rect{0, 0, 1958, 847}));
    EXPECT_EQ(probe("innerWidth"), 979);
    ASSERT_TRUE(gui->set_scale(plugin(), 1.0));
    EXPECT_TRUE(pump_until([&] { return view_window()->rect == editor_test::Rect{0, 0, 979, 424}; }, 10s));
    ASSERT_TRUE(painted());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(view_window()->rect, (editor_test::Rect{0, 0, 979, 424}));
}

TEST_F(EditorX11, ClosingAndReopeningTwentyTimesLeavesNoProcessOrDescriptorBehind) {
    // Taken before any open: a finished connection holds no descriptor, so
    // none may be left however late the last helpers end.
    const size_t descriptors = editor_test::open_descriptors();
    // The first open pays for the library's own first use.
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    gui->destroy(plugin());
    ASSERT_TRUE(pump_until([] { return editor_test::children_left().empty(); }, 20s));

    std::vector<double> opens;
    for (int i = 0; i < 20; ++i) {
        hooks.clear_scripts(*instance);
        const auto start = Clock::now();
        ASSERT_TRUE(open()) << i;
        ASSERT_TRUE(started()) << i;
        opens.push_back(ms_since(start));
        ASSERT_TRUE(view_window()) << i;
        gui->destroy(plugin());
    }
    std::sort(opens.begin(), opens.end());
    std::printf("20 reopens, set_parent to the start-up messages: median %.0f ms, slowest %.0f ms\n",
                opens[10], opens.back());
    EXPECT_TRUE(pump_until([] { return editor_test::children_left().empty(); }, 20s))
        << editor_test::children_left().size() << " processes left";
    EXPECT_TRUE(pump_until([&] { return editor_test::open_descriptors() == descriptors; }, 10s))
        << editor_test::open_descriptors() << " descriptors open, " << descriptors << " before";
    EXPECT_TRUE(pump_until([&] { return window->children().empty(); }, 10s))
        << "the host's window is left empty";
    EXPECT_EQ(hooks.take_log(), "");
}

TEST_F(EditorX11, AKilledHelperClosesTheEditorAndTheHostCarriesOn) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    const auto pid = helper_pid();
    ASSERT_TRUE(pid);
    ASSERT_EQ(kill(*pid, SIGKILL), 0);
    ASSERT_TRUE(pump_until([&] { return host.gui_closed_calls() == std::vector<bool>{true}; }, 20s));
    EXPECT_NE(hooks.take_log().find("was ended by signal KILL; the editor is closed"), std::string::npos);
    EXPECT_TRUE(pump_until([&] { return orphans_ended(); }, 20s)) << "its page and network processes end too";

    // The host goes on: audio, and a new editor when it asks for one.
    ASSERT_TRUE(instance->activate(48000.0));
    AudioBlock block(256);
    OutputEvents out;
    EXPECT_NE(instance->process(block, InputEvents{}, out), CLAP_PROCESS_ERROR);
    gui->destroy(plugin());
    hooks.clear_scripts(*instance);
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    EXPECT_TRUE(view_window());
    instance->deactivate();
}

TEST_F(EditorX11, AHostThatDestroysItsWindowFirstThenTheEditorIsQuiet) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    window.reset(); // the host closes its window before it calls destroy
    // The editor goes on until the host says; nothing is reported.
    const auto until = Clock::now() + 1s;
    pump_until([&] { return Clock::now() > until; });
    EXPECT_TRUE(host.gui_closed_calls().empty());
    gui->destroy(plugin());
    EXPECT_TRUE(pump_until([] { return editor_test::children_left().empty(); }, 20s));
    EXPECT_EQ(hooks.take_log(), "");
}

TEST_F(EditorX11, AHiddenHostWindowHidesThePageUntilItShowsAgain) {
    // Hosts hand over a window inside their own top-level one; hiding the
    // editor (or minimising the host) unmaps that top-level window.
    window.reset();
    window.emplace(1100, 520, kHostBackground, true);
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    ASSERT_TRUE(painted());
    EXPECT_EQ(probe("document.visibilityState"), "visible");
    for (int round = 0; round < 2; ++round) {
        window->set_mapped(false);
        // The page knows it cannot be seen: it draws nothing.
        EXPECT_TRUE(pump_until([&] { return probe("document.visibilityState") == "hidden"; }, 20s));
        window->set_mapped(true);
        EXPECT_TRUE(pump_until([&] { return probe("document.visibilityState") == "visible"; }, 20s));
        const auto shown = painted();
        ASSERT_TRUE(shown) << "shown again, the page is painted";
        if (round == 0) shown->save_png(kScreenshots / "editor-shown-again.png");
    }
    EXPECT_EQ(hooks.take_log(), "");
}

TEST_F(EditorX11, AParentWindowThatDoesNotExistClosesTheEditor) {
    // The view is made after set_parent answered, so the failure comes back
    // as a lost editor.
    ASSERT_TRUE(open(0x3ffffff));
    ASSERT_TRUE(pump_until([&] { return host.gui_closed_calls() == std::vector<bool>{true}; }, 30s));
    EXPECT_NE(hooks.take_log().find("the host's X11 window 67108863 does not exist"), std::string::npos);
    EXPECT_TRUE(pump_until([] { return editor_test::children_left().empty(); }, 20s));
}

TEST(EditorHostDeath, TheHelperEndsWithItsHost) {
    if (!editor_test::display_available()) GTEST_SKIP() << "no X display";
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // A host process that opens the editor and then dies without a word.
    const pid_t host_pid = fork();
    ASSERT_GE(host_pid, 0);
    if (host_pid == 0) {
        close(report[0]);
        HostWindow window(1100, 520, kHostBackground);
        PluginLibrary library(test_plugin_path());
        TestHost host;
        Instance instance(library, host);
        const auto* gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        const auto w = x11_window(window.id());
        if (!gui->create(instance.plugin(), CLAP_WINDOW_API_X11, false) ||
            !gui->set_parent(instance.plugin(), &w))
            _exit(1);
        const auto deadline = Clock::now() + 60s;
        while (Clock::now() < deadline) {
            instance.pump();
            for (pid_t pid : editor_test::children_left())
                if (editor_test::process_name(pid) == editor_test::kHelperName &&
                    !window.children().empty()) {
                    (void)!write(report[1], &pid, sizeof pid);
                    kill(getpid(), SIGKILL);
                }
            std::this_thread::sleep_for(5ms);
        }
        _exit(2);
    }
    close(report[1]);
    pid_t helper = 0;
    ASSERT_EQ(read(report[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(host_pid, &status, 0), host_pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The helper and WebKit's processes, all ours now as the subreaper, end.
    const auto deadline = Clock::now() + 20s;
    std::set<pid_t> left;
    while (!(left = test_support::children_left()).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(left.empty()) << left.size() << " processes still running; the helper was " << helper;
}

TEST_F(EditorX11, AKnobDragLocksThePointerAndEndsOnTheReleaseWhereItBegan) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    ASSERT_TRUE(painted());
    const auto [kx, ky] = centre_of("[role=group][aria-label=Mix] canvas");
    window->move_pointer(kx, ky);
    // What the page sees of the pointer from the press on.
    ASSERT_TRUE(hooks.evaluate_script(
        *instance, "window.seen = {moves: 0, ups: 0, pressed: false}; "
                   "addEventListener('pointerdown', () => seen.pressed = true, true); "
                   "addEventListener('pointermove', () => { if (seen.pressed && !seen.ups) "
                   "++seen.moves; }, true); "
                   "addEventListener('pointerup', () => ++seen.ups, true);"));
    probe("true");
    hooks.clear_scripts(*instance);

    window->left_button(true);
    ASSERT_TRUE(
        pump_until([&] { return posted(R"({"type":"SetCursorLock","locked":true,"hide":true})"); }, 10s));
    probe("true"); // the lock's frames went to the helper before the probe's
    EXPECT_EQ(hooks.native_calls(*instance), (std::vector<std::string>{"start 1", "hold true", "hide true"}));

    // Each movement arrives as a lock move; the pointer goes back each time.
    const auto move = [&](int dx, int dy) {
        const size_t before = events_sent("VremoPlugin__CursorLockMove").size();
        window->move_pointer_by(dx, dy);
        return pump_until([&] { return events_sent("VremoPlugin__CursorLockMove").size() == before + 1; },
                          10s);
    };
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(move(0, -10)) << i;
    window->key("Shift_L", true);
    ASSERT_TRUE(move(3, -10));
    window->key("Shift_L", false);
    const auto moves = events_sent("VremoPlugin__CursorLockMove");
    const auto plain =
        nlohmann::json::parse(R"({"altKey":false,"movementX":0.0,"movementY":-10.0,"shiftKey":false})");
    EXPECT_EQ(
        moves,
        (std::vector<nlohmann::json>{
            plain, plain, plain, plain,
            nlohmann::json::parse(R"({"altKey":false,"movementX":3.0,"movementY":-10.0,"shiftKey":true})")}));
    EXPECT_TRUE(pump_until(
        [&] {
            return window->pointer() == std::pair<int, int>{kx, ky};
        },
        10s))
        << window->pointer().first << "," << window->pointer().second;
    const auto locked = painted();
    ASSERT_TRUE(locked);
    locked->save_png(kScreenshots / "editor-knob-drag.png");

    window->left_button(false);
    ASSERT_TRUE(pump_until([&] { return !events_sent("VremoPlugin__CursorLockEnd").empty(); }, 10s));
    EXPECT_EQ(events_sent("VremoPlugin__CursorLockEnd"),
              std::vector<nlohmann::json>{nlohmann::json::parse(R"({"altKey":false,"shiftKey":false})")});
    EXPECT_TRUE(pump_until([&] { return hooks.native_calls(*instance).size() == 6; }, 10s));
    EXPECT_EQ(hooks.native_calls(*instance), (std::vector<std::string>{"start 1", "hold true", "hide true",
                                                                       "stop", "hold false", "hide false"}));
    EXPECT_EQ(window->pointer(), (std::pair<int, int>{kx, ky})) << "the pointer is where the drag began";
    EXPECT_EQ(probe("seen"), nlohmann::json::parse(R"({"moves":0,"pressed":true,"ups":1})"))
        << "the page saw no movement, and the release";
    // 40 pixels up of the knob's 200, from 50 %; Shift's first move only restarts the drag.
    EXPECT_TRUE(pump_until([&] { return page_text().find("Mix 70.00 %") != std::string::npos; }, 10s))
        << page_text();
    EXPECT_EQ(hooks.take_log(), "");
}

TEST_F(EditorX11, KeysGoToTheHostUnlessAPageFieldHasTheFocus) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    ASSERT_TRUE(painted());
    window->focus(); // as a window manager gives a clicked window the keys
    ASSERT_TRUE(hooks.evaluate_script(*instance,
                                      "addEventListener('keydown', e => "
                                      "window.ipc.postMessage(JSON.stringify({key: e.key})), true)"));
    probe("true");
    const auto [vx, vy] = centre_of("[role=group][aria-label=Mix] [data-role=value]");
    std::vector<std::string> host_keys;
    const auto host_got = [&](const std::string& key) {
        return pump_until(
            [&] {
                for (auto& k : window->take_keys())
                    host_keys.push_back(std::move(k));
                return std::find(host_keys.begin(), host_keys.end(), key) != host_keys.end();
            },
            10s);
    };

    // With the pointer over the editor, the space bar still reaches the host.
    window->move_pointer(vx, vy);
    window->type_key("space");
    ASSERT_TRUE(host_got("release space"));
    probe("true");
    EXPECT_FALSE(posted(R"({"key":" "})")) << "the page did not get it";

    // Command-click on a value: its text field takes the focus and the keys.
    window->key("Control_L", true);
    window->click(vx, vy);
    window->key("Control_L", false);
    ASSERT_TRUE(pump_until([&] { return posted(R"({"type":"SetKeyboardCapture","active":true})"); }, 10s));
    probe("true"); // the capture reached the helper
    ASSERT_TRUE(host_got("release Control_L"));
    host_keys.clear();
    window->type_text("30");
    window->type_key("Return");
    EXPECT_TRUE(pump_until([&] { return page_text().find("Mix 30.00 %") != std::string::npos; }, 10s))
        << page_text();
    EXPECT_TRUE(posted(R"({"key":"3"})"));
    for (auto& k : window->take_keys())
        host_keys.push_back(std::move(k));
    EXPECT_TRUE(host_keys.empty()) << host_keys.front();

    // Return left the field: the keys are the host's again.
    ASSERT_TRUE(pump_until([&] { return posted(R"({"type":"SetKeyboardCapture","active":false})"); }, 10s));
    probe("true");
    window->type_key("space");
    EXPECT_TRUE(host_got("press space"));
    probe("true");
    EXPECT_FALSE(posted(R"({"key":" "})"));

    // Closed while a field has the keys: the reopened editor starts without
    // capture, and the space bar is the host's.
    hooks.clear_scripts(*instance);
    window->key("Control_L", true);
    window->click(vx, vy);
    window->key("Control_L", false);
    ASSERT_TRUE(pump_until([&] { return posted(R"({"type":"SetKeyboardCapture","active":true})"); }, 10s));
    probe("true");
    gui->destroy(plugin());
    hooks.clear_scripts(*instance);
    window->take_keys();
    host_keys.clear();
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    ASSERT_TRUE(painted());
    ASSERT_TRUE(hooks.evaluate_script(*instance,
                                      "addEventListener('keydown', e => "
                                      "window.ipc.postMessage(JSON.stringify({key: e.key})), true)"));
    probe("true");
    window->move_pointer(vx, vy);
    window->type_key("space");
    EXPECT_TRUE(host_got("press space"));
    probe("true");
    EXPECT_FALSE(posted(R"({"key":" "})"));
    EXPECT_EQ(hooks.take_log(), "");
}

TEST_F(EditorX11, ThePointerStaysOverThePageWhenThePageZooms) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    const auto zoom = [&](double scale) {
        ASSERT_TRUE(hooks.evaluate_script(
            *instance, ("window.ipc.postMessage(JSON.stringify({type: 'SetDisplayScale', value: " +
                        std::to_string(scale) + "}))")
                           .c_str()));
        ASSERT_TRUE(pump_until(
            [&] {
                const auto calls = hooks.native_calls(*instance);
                return std::any_of(calls.begin(), calls.end(),
                                   [](const auto& c) { return c.starts_with("zoom "); });
            },
            10s));
        probe("true"); // the helper has moved the pointer
        hooks.clear_scripts(*instance);
    };
    using Point = std::pair<int, int>;
    // The editor's top-left is the screen's: 400 * 12/11 = 436.36, 200 * 12/11 = 218.18.
    window->move_pointer(400, 200);
    zoom(12.0);
    EXPECT_EQ(window->pointer(), (Point{436, 218}));
    EXPECT_TRUE(pump_until([&] { return view_window()->rect == editor_test::Rect{0, 0, 1068, 462}; }, 10s));
    zoom(11.0);
    EXPECT_EQ(window->pointer(), (Point{400, 200})) << "back exactly, the fraction carried";
    // Once the mouse has moved, its own position counts.
    zoom(12.0);
    window->move_pointer(437, 218);
    zoom(11.0);
    EXPECT_EQ(window->pointer(), (Point{401, 200})); // 437 * 11/12 = 400.58, 218 * 11/12 = 199.83
    EXPECT_EQ(hooks.take_log(), "");
}

// The page at the smallest, default and largest zoom, reached with the
// footer's zoom buttons, as a person sees it.
TEST_F(EditorX11, ThePageAtEachDisplayScale) {
    window.emplace(1280, 560, kHostBackground); // room for the largest zoom
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    ASSERT_TRUE(painted());
    const auto root_font = [&] { return probe("getComputedStyle(document.documentElement).fontSize"); };
    // The centre of the footer's last (plus) or second-to-last (minus) button.
    const auto button = [&](bool plus) {
        const auto centre =
            probe(std::string("(() => { const b = [...document.querySelectorAll('footer button')]; "
                              "const r = b[b.length - ") +
                  (plus ? "1" : "2") +
                  "].getBoundingClientRect(); "
                  "return [Math.round(r.x + r.width / 2), Math.round(r.y + "
                  "r.height / 2)]; })()");
        return std::pair<int, int>{centre[0].get<int>(), centre[1].get<int>()};
    };
    const auto near = [](unsigned got, double want) { return std::abs(got - want) <= 1.5; };
    const auto scale_shown = [&] {
        const auto font = root_font();
        return font.is_string() ? std::atoi(font.get<std::string>().c_str()) : 0;
    };
    for (const int scale : {8, 11, 14}) {
        // One click a step, as a person zooms; a click the page missed (it
        // may still be settling from the last step) is made again.
        for (int clicks = 0; clicks < 20; ++clicks) {
            const int shown = scale_shown();
            if (shown == scale) break;
            const auto [x, y] = button(scale > shown);
            window->move_pointer(x, y);
            probe("true");
            window->click(x, y);
            pump_until([&] { return scale_shown() != shown; }, 3s);
        }
        // The page takes the new size and the window follows it.
        EXPECT_TRUE(pump_until(
            [&] {
                const auto view = view_window();
                return scale_shown() == scale && view && near(view->rect.width, 979.0 * scale / 11) &&
                       near(view->rect.height, 424.0 * scale / 11) && probe("innerWidth") == view->rect.width;
            },
            10s))
            << "scale " << scale << ", the root's font is " << root_font() << ", the page "
            << probe("innerWidth + ' x ' + innerHeight") << " in " << view_window()->rect.width << " x "
            << view_window()->rect.height;
        const auto shown = painted();
        ASSERT_TRUE(shown);
        shown->save_png(kScreenshots / ("editor-display-scale-" + std::to_string(scale) + ".png"));
    }
    EXPECT_EQ(hooks.take_log(), "");
}

TEST_F(EditorX11, AContextMenuOpensAtThePagesPointAndItsChoiceLoadsThatPreset) {
    std::filesystem::remove_all(presets());
    write_preset("Pads/Soft.bwk", 0.2);
    write_preset("A.bwk", 0.7);
    write_preset("b.bwk", 0.9);
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    ASSERT_TRUE(painted());
    const std::string menu = R"({"title": "", "children": [
        {"id": "PRESET:Init Preset.bwk", "title": "Init Preset"},
        {"title": "Pads", "children": [{"id": "PRESET:Pads/\\Soft.bwk", "title": "Soft"}]},
        {"id": "PRESET:A.bwk", "title": "A"},
        {"id": "PRESET:b.bwk", "title": "b", "enabled": false}]})";
    const auto shown_menus = [&] {
        std::vector<editor_test::TopLevel> menus;
        for (const auto& t : editor_test::shown_top_levels(window->id()))
            if (t.override_redirect) menus.push_back(t);
        return menus;
    };
    const auto menu_shown = [&](size_t count) {
        return pump_until([&] { return shown_menus().size() == count; }, 10s);
    };

    // At the page's point (logical points from the editor's top-left, which is the screen's here).
    hooks.open_context_menu(*instance, menu, 300.0, 80.5);
    ASSERT_TRUE(menu_shown(1));
    const auto root_menu = shown_menus()[0];
    EXPECT_EQ(root_menu.rect.x, 300);
    EXPECT_EQ(root_menu.rect.y, 81);
    // Four items of equal height between the menu's paddings.
    const auto item_y = [&](int index) {
        return root_menu.rect.y + static_cast<int>(root_menu.rect.height) * (2 * index + 1) / 8;
    };
    // Over "Pads": its submenu opens beside it.
    window->move_pointer(root_menu.rect.x + 20, item_y(1));
    ASSERT_TRUE(menu_shown(2));
    const auto menus = shown_menus();
    const auto sub = menus[0].window == root_menu.window ? menus[1] : menus[0];
    EXPECT_GE(sub.rect.x, root_menu.rect.x + static_cast<int>(root_menu.rect.width) - 10);
    EXPECT_TRUE(pump_until(
        [&] {
            // Menus are light; the page behind them is dark.
            const auto shown = editor_test::capture_screen(sub.rect);
            size_t light = 0;
            for (uint8_t c : shown.rgb)
                light += c > 0xc0;
            return light > shown.rgb.size() / 2;
        },
        10s))
        << "the submenu is painted";
    editor_test::capture_screen({0, 0, 1100, 520}).save_png(kScreenshots / "editor-preset-menu.png");
    window->move_pointer(sub.rect.x + 20, sub.rect.y + static_cast<int>(sub.rect.height) / 2);
    window->click(sub.rect.x + 20, sub.rect.y + static_cast<int>(sub.rect.height) / 2);
    ASSERT_TRUE(menu_shown(0));
    const auto mix_is = [](const Instance& i, double mix) { return i.param_value(0) == mix; };
    EXPECT_TRUE(pump_until([&] { return mix_is(*instance, 0.2); }, 10s)) << "Pads/Soft.bwk is loaded";

    // A plain item, while another instance has its editor open too: the
    // choice comes back to the instance that opened the menu only.
    HostWindow other_window(300, 200, kHostBackground);
    TestHost other_host;
    Instance other(library, other_host);
    hooks.use_platform(other, BRINDLEWICK_TEST_TAPPED_PLATFORM);
    const auto* other_gui = other.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    const auto w = x11_window(other_window.id());
    ASSERT_TRUE(other_gui->create(other.plugin(), CLAP_WINDOW_API_X11, false) &&
                other_gui->set_parent(other.plugin(), &w));
    ASSERT_TRUE(pump_until([&] {
        other.pump();
        return !other_window.children().empty() && !hooks.posted_texts(other).empty();
    }));
    hooks.open_context_menu(*instance, menu, 300.0, 80.5);
    ASSERT_TRUE(menu_shown(1));
    const auto clicked = Clock::now();
    window->click(root_menu.rect.x + 20, item_y(2));
    const double other_mix = other.param_value(0).value_or(-1.0);
    EXPECT_TRUE(pump_until(
        [&] {
            other.pump();
            return mix_is(*instance, 0.7);
        },
        10s))
        << "A.bwk is loaded";
    const double answer_ms = ms_since(clicked);
    const auto probed = Clock::now();
    probe("true");
    std::printf("a menu click to its preset loaded: %.1f ms; a page round trip: %.1f ms\n", answer_ms,
                ms_since(probed));
    ASSERT_TRUE(menu_shown(0));
    other.pump();
    EXPECT_EQ(other.param_value(0), other_mix) << "the other instance loaded nothing";
    other_gui->destroy(other.plugin());

    // A disabled item cannot be chosen, and a click outside closes the menu
    // without a choice.
    hooks.open_context_menu(*instance, menu, 300.0, 80.5);
    ASSERT_TRUE(menu_shown(1));
    window->click(root_menu.rect.x + 20, item_y(3));
    window->click(1050, 480);
    ASSERT_TRUE(menu_shown(0));
    probe("true");
    EXPECT_TRUE(mix_is(*instance, 0.7)) << "b.bwk was not chosen";
    EXPECT_EQ(hooks.take_log(), "");
    std::filesystem::remove_all(presets());
}

TEST_F(EditorX11, TheSaveDialogWritesThePresetAndConfirmsReplacingIt) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    ASSERT_TRUE(painted());
    window->focus();
    // A folder of this run's own: a run in another checkout writes its files too.
    const test_support::TempDir temp;
    const std::filesystem::path folder = temp.path() / "save-dialog-presets";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "warm.bwk") << "x";
    std::ofstream(folder / "notes.txt") << "x";
    const std::string request = nlohmann::json{
        {"title", "Save Brindlewick Preset"},
        {"folder", folder.string()},
        {"filterName", "Brindlewick Preset"},
        {"extension", "bwk"}}.dump();
    const auto dialogs = [&] {
        std::vector<editor_test::TopLevel> shown;
        for (const auto& t : editor_test::shown_top_levels(window->id()))
            if (!t.override_redirect) shown.push_back(t);
        return shown;
    };
    // The plug-in writes the preset to the file the dialog answers.
    const auto size_of = [&](const char* name) {
        std::error_code error;
        const auto size = std::filesystem::file_size(folder / name, error);
        return error ? 0 : size;
    };
    // Waits until the dialog on top has the keys.
    const auto dialog_ready = [&](size_t count) {
        return pump_until([&] {
            const auto shown = dialogs();
            return shown.size() == count && editor_test::input_focus() == shown.back().window;
        });
    };
    // Presses `key` until `done`. The chooser takes Return only once it has
    // checked the typed name (150 ms after the last key), and a dialog just
    // shown may miss a key on a busy machine: a person who sees nothing
    // happen presses it again. Again only while the same dialog is on top
    // with the keys: a key taken late must not reach the next dialog (a
    // confirmation would take it as its answer) or the page.
    const auto press_until = [&](const char* key, auto&& done) {
        const size_t count = dialogs().size();
        const auto focus = editor_test::input_focus();
        const auto unchanged = [&] {
            return dialogs().size() == count && editor_test::input_focus() == focus;
        };
        for (int i = 0; i < 10 && !done() && unchanged(); ++i) {
            window->type_key(key);
            pump_until([&] { return done() || !unchanged(); }, 5s);
        }
        pump_until(done, 20s); // a key taken is acted on, however slowly
        if (!done())
            editor_test::capture_screen({0, 0, 1280, 1024})
                .save_png(kScreenshots / ("editor-save-dialog-stuck-" + std::string(key) + ".png"));
        return done();
    };
    const auto save_as = [&](const char* name, auto&& done) {
        ASSERT_TRUE(hooks.open_save_dialog(*instance, request));
        ASSERT_TRUE(dialog_ready(1));
        const auto dialog = dialogs()[0];
        EXPECT_EQ(dialog.title, "Save Brindlewick Preset");
        EXPECT_EQ(dialog.transient_for, window->id());
        window->type_text(name);
        ASSERT_TRUE(press_until("Return", done));
    };

    const auto closed = [&] {
        return pump_until([&] { return dialogs().empty() && editor_test::input_focus() == window->id(); },
                          10s);
    };

    // A new name: the file to write gets the extension.
    save_as("cold", [&] { return size_of("cold.bwk") > 0; });
    EXPECT_EQ(size_of("cold"), 0u);
    EXPECT_TRUE(closed()) << "the keys go back to the host";

    // "warm" becomes warm.bwk, which exists: replacing it is confirmed first.
    save_as("warm", [&] { return dialogs().size() == 2; });
    ASSERT_TRUE(dialog_ready(2));
    std::this_thread::sleep_for(300ms); // painted
    editor_test::capture_screen({0, 0, 1280, 1024}).save_png(kScreenshots / "editor-save-replace.png");
    probe("true");
    EXPECT_EQ(size_of("warm.bwk"), 1u) << "not replaced before";
    EXPECT_TRUE(press_until("Return", [&] { return size_of("warm.bwk") > 1; })); // Replace
    // The file is written before the dialogs' windows are gone.
    EXPECT_TRUE(pump_until([&] { return dialogs().empty(); }, 10s)) << "one confirmation only";
    EXPECT_EQ(size_of("warm.bwk"), size_of("cold.bwk"));
    EXPECT_TRUE(closed());

    // Cancelled, after a look at the dialog with the folder's listing.
    ASSERT_TRUE(hooks.open_save_dialog(*instance, request));
    ASSERT_TRUE(dialog_ready(1));
    std::this_thread::sleep_for(500ms); // the listing shows
    ASSERT_EQ(dialogs().size(), 1u);
    editor_test::capture_screen(dialogs()[0].rect).save_png(kScreenshots / "editor-save-dialog.png");
    EXPECT_TRUE(press_until("Escape", [&] { return dialogs().empty(); }));
    EXPECT_TRUE(closed());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 3) << "nothing more written";
    EXPECT_EQ(hooks.take_log(), "");
}

TEST_F(EditorX11, ThePagesPresetMenuAndSaveButtonOpenTheNativeMenuAndDialog) {
    std::filesystem::remove_all(presets());
    write_preset("A.bwk", 0.7);
    ASSERT_TRUE(open());
    ASSERT_TRUE(started());
    ASSERT_TRUE(painted());
    window->focus();
    const auto post = [&](const std::string& message) {
        ASSERT_TRUE(hooks.evaluate_script(*instance, ("window.ipc.postMessage('" + message + "')").c_str()));
    };
    const auto shown = [&](bool menus) {
        std::vector<editor_test::TopLevel> out;
        for (const auto& t : editor_test::shown_top_levels(window->id()))
            if (t.override_redirect == menus) out.push_back(t);
        return out;
    };

    // The preset name's menu, at the page's point: its one preset loads.
    // Until the folder's first scan reaches the instance the menu shows only
    // the disabled "No presets found"; a click outside closes it.
    for (int i = 0; i < 20 && instance->param_value(0) != 0.7; ++i) {
        post(R"({"type":"OpenPresetSelection","x":200,"y":40})");
        ASSERT_TRUE(pump_until([&] { return shown(true).size() == 1; }, 20s));
        const auto menu = shown(true)[0];
        EXPECT_EQ(menu.rect.x, 200);
        EXPECT_EQ(menu.rect.y, 40);
        window->click(menu.rect.x + 20, menu.rect.y + static_cast<int>(menu.rect.height) / 2);
        if (!pump_until([&] { return instance->param_value(0) == 0.7; }, 1s)) window->click(1050, 480);
        ASSERT_TRUE(pump_until([&] { return shown(true).empty(); }, 10s));
    }
    EXPECT_EQ(instance->param_value(0), 0.7);

    // The save button's dialog writes the preset under the typed name.
    post(R"({"type":"SavePreset"})");
    ASSERT_TRUE(pump_until([&] {
        const auto dialogs = shown(false);
        return dialogs.size() == 1 && editor_test::input_focus() == dialogs[0].window;
    }));
    EXPECT_EQ(shown(false)[0].title, "Save Brindlewick Preset");
    window->type_text("cold");
    // The chooser takes Return once it has checked the name; pressed again
    // only while it still has the keys (see above).
    const auto saved = [&] { return std::filesystem::exists(presets() / "cold.bwk"); };
    const auto chooser_has_keys = [&] {
        const auto dialogs = shown(false);
        return dialogs.size() == 1 && editor_test::input_focus() == dialogs[0].window;
    };
    for (int i = 0; i < 10 && !saved() && chooser_has_keys(); ++i) {
        window->type_key("Return");
        pump_until([&] { return saved() || !chooser_has_keys(); }, 5s);
    }
    EXPECT_TRUE(pump_until(saved, 20s));
    EXPECT_TRUE(pump_until([&] { return shown(false).empty(); }, 10s));
    EXPECT_EQ(hooks.take_log(), "");
    std::filesystem::remove_all(presets());
}
