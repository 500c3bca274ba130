// The plug-in's side of the helper process, against a stand-in helper: what
// travels, what the helper is given, and how a helper that crashes, hangs,
// stops reading or outlives its editor is noticed, killed and reaped without
// the caller ever waiting.
#include "platform/editor/linux/helper_platform.hpp"
#include "platform/editor/protocol.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/processes.hpp"

using namespace std::chrono_literals;
namespace ep = vremo_plugin::platform::editor;
using ep::LogLevel;
using ep::helper::HelperOptions;
using ep::helper::HelperPlatform;

namespace {

using Clock = std::chrono::steady_clock;
using test_support::children_left;
using test_support::open_descriptors;

// Waits for a state; the bound only ends a run that would never get there.
template <class F> bool eventually(F&& condition, std::chrono::milliseconds timeout = 60s) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class Harness {
  public:
    explicit Harness(HelperOptions options = fast_options(), std::string helper = FAKE_EDITOR_HELPER)
        : platform(
              std::move(helper),
              [this](LogLevel level, std::string_view target, std::string_view text) {
                  std::lock_guard lock(mutex_);
                  logs_.emplace_back(level, target.empty() ? std::string(text)
                                                           : std::string(target) + ": " + std::string(text));
              },
              options) {}

    static HelperOptions fast_options() {
        HelperOptions options;
        options.start_timeout = 10s;
        options.answer_timeout = 10s;
        options.ping_interval = 20ms;
        options.exit_timeout = 5s;
        return options;
    }

    ep::WebViewSetup setup(const std::string& mode) {
        ep::WebViewSetup s;
        s.parent.x11 = 7;
        s.initialization_scripts = {mode};
        s.ipc_handler = [this](std::string_view text) {
            std::lock_guard lock(mutex_);
            texts_.emplace_back(text);
        };
        s.request_tick = [this] { ++ticks; };
        return s;
    }

    std::unique_ptr<ep::WebView> open(const std::string& mode) {
        auto view = platform.build(setup(mode));
        if (!view) throw std::runtime_error(view.error().message);
        return std::move(view).value();
    }

    // Waits for a page text equal to (or, with `prefix`, starting with) `text`.
    std::optional<std::string> text(const std::string& text, bool prefix = false) {
        std::optional<std::string> found;
        eventually([&] {
            std::lock_guard lock(mutex_);
            for (const auto& t : texts_)
                if (prefix ? t.starts_with(text) : t == text) found = t;
            return found.has_value();
        });
        return found;
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::string log_text(LogLevel at_most = LogLevel::Debug) {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& [level, line] : logs_)
            if (level <= at_most) out += line + "\n";
        return out;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<std::pair<LogLevel, std::string>> logs_;

  public:
    std::atomic<int> ticks{0};
    // Last: its helpers' threads log until it is gone.
    HelperPlatform platform;
};

} // namespace

TEST(HelperPlatform, ScriptsBoundsAndPageTextsTravelInOrder) {
    Harness h;
    auto view = h.open("echo");
    for (int i = 0; i < 200; ++i)
        view->evaluate_script("script " + std::to_string(i));
    view->set_bounds({0, 0, 1469, 635, 1.5});
    ASSERT_TRUE(h.text("bounds 0 0 1469 635 1.500000"));
    std::vector<std::string> scripts;
    for (const auto& t : h.texts())
        if (t.starts_with("script ")) scripts.push_back(t);
    ASSERT_EQ(scripts.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(scripts[i], "script " + std::to_string(i));
    EXPECT_FALSE(view->lost());
    EXPECT_EQ(h.ticks, 0);
}

TEST(HelperPlatform, TheNativeServicesTravelBothWays) {
    Harness h;
    auto setup = h.setup("echo");
    setup.keyboard_capture = true;
    std::mutex mutex;
    std::vector<ep::CursorLockEvent> locks;
    std::vector<std::string> choices;
    std::vector<std::optional<std::filesystem::path>> answers;
    std::set<std::thread::id> threads;
    setup.cursor_lock_handler = [&](ep::CursorLockEvent e) {
        std::lock_guard lock(mutex);
        locks.push_back(e);
        threads.insert(std::this_thread::get_id());
    };
    setup.menu_handler = [&](std::string id) {
        std::lock_guard lock(mutex);
        choices.push_back(std::move(id));
    };
    setup.save_dialog_handler = [&](ep::SaveDialogAnswer answer) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(answer.path));
    };
    auto view = std::move(h.platform.build(std::move(setup))).value();

    namespace menu = ep::menu;
    menu::Submenu nested{
        "", true, {menu::MenuItem{"a", "A"}, menu::Submenu{"Pads", true, {menu::MenuItem{"b", "B"}}}}};
    EXPECT_TRUE(view->start_cursor_lock(3));
    view->hold_pointer(true);
    view->set_cursor_hidden(true);
    view->stop_cursor_lock();
    view->set_keyboard_capture(false);
    view->move_pointer_for_zoom(1.5);
    view->forget_pointer_remainder();
    EXPECT_TRUE(view->show_context_menu(nested, 10.5, 20.0));
    view->show_save_dialog({"Save Brindlewick Preset", "/p", "Brindlewick Preset", "bwk"});
    ASSERT_TRUE(h.text("native save Save Brindlewick Preset|/p|Brindlewick Preset|bwk"));
    std::vector<std::string> native;
    for (const auto& t : h.texts())
        if (t.starts_with("native ")) native.push_back(t);
    EXPECT_EQ(native,
              (std::vector<std::string>{"native keys 1", "native start 3", "native hold 1", "native hide 1",
                                        "native stop", "native keys 0", "native zoom 1.500000",
                                        "native forget", "native menu 10.500000 20.000000 2",
                                        "native save Save Brindlewick Preset|/p|Brindlewick Preset|bwk"}));

    // A menu deeper than the channel carries is refused here, not sent.
    menu::Submenu deep{"", true, {}};
    for (size_t i = 0; i < ep::protocol::kMaxMenuDepth; ++i)
        deep = menu::Submenu{"", true, {std::move(deep)}};
    EXPECT_FALSE(view->show_context_menu(deep, 0.0, 0.0));

    view->evaluate_script("events");
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return answers.size() == 2;
    }));
    std::lock_guard lock(mutex);
    using Kind = ep::CursorLockEvent::Kind;
    EXPECT_EQ(locks, (std::vector<ep::CursorLockEvent>{{7, Kind::Move, 1.5, -2.0, true, false},
                                                       {7, Kind::Up, 0.0, 0.0, false, true}}));
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    EXPECT_EQ(choices, std::vector<std::string>{"PRESET:Pads/\\Soft.bwk"});
    EXPECT_EQ(answers, (std::vector<std::optional<std::filesystem::path>>{"/p/x.bwk", std::nullopt}));
    EXPECT_TRUE(eventually([&] {
        return h.log_text(LogLevel::Warn) == "vremo_plugin::shell::gui::cursor_move: could not move\n";
    })) << h.log_text(LogLevel::Warn);
}

TEST(HelperPlatform, SchemeRequestsAreAnsweredOnTheIoThread) {
    Harness h;
    auto setup = h.setup("echo");
    std::thread::id handler_thread;
    setup.add_custom_protocol("spectrum", [&](const ep::SchemeRequest& request) {
        handler_thread = std::this_thread::get_id();
        return ep::SchemeResponse{200, {{"x", "y"}}, request.method + " " + request.uri};
    });
    auto view = std::move(h.platform.build(std::move(setup))).value();
    view->evaluate_script("request:spectrum:POST");
    EXPECT_TRUE(h.text("response 200 POST x://localhost/fetch"));
    EXPECT_NE(handler_thread, std::this_thread::get_id());
    view->evaluate_script("request:other:GET");
    EXPECT_TRUE(h.text("response 404 "));
}

TEST(HelperPlatform, TheHelperGetsOnlyItsChannelAndNoLoaderVariables) {
    setenv("LD_PRELOAD", "", 1);
    setenv("LD_LIBRARY_PATH", "/nowhere", 1);
    setenv("BRINDLEWICK_TEST_KEPT", "1", 1);
    // Not close-on-exec: still never reaches the helper.
    const int stray = open("/dev/null", O_RDONLY);
    Harness h;
    auto view = h.open("echo");
    view->evaluate_script("report");
    const auto report = h.text("argv", true);
    close(stray);
    unsetenv("LD_PRELOAD");
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("BRINDLEWICK_TEST_KEPT");
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "argv --channel-fd=3 --parent-pid=" + std::to_string(getpid()) +
                           "\nenv BRINDLEWICK_TEST_KEPT=1\nfds 0 1 2 3\nstdin /dev/null");
}

TEST(HelperPlatform, ACrashLosesTheViewWithItsReason) {
    Harness h;
    auto view = h.open("echo");
    view->evaluate_script("ping");
    ASSERT_TRUE(h.text("ping"));
    view->evaluate_script("crash");
    ASSERT_TRUE(eventually([&] { return view->lost(); }));
    EXPECT_TRUE(eventually([&] { return h.ticks == 1; }));
    EXPECT_NE(h.log_text(LogLevel::Error).find("was ended by signal ABRT; the editor is closed"),
              std::string::npos)
        << h.log_text();
    // A lost view takes scripts and drops them; a cursor lock it cannot start says so.
    view->evaluate_script("after");
    const auto started = view->start_cursor_lock(1);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "the editor's view is gone");
    view.reset();
    EXPECT_TRUE(eventually([&] { return h.platform.closing_views() == 0; }));
    EXPECT_EQ(h.ticks, 1);
}

TEST(HelperPlatform, AHelperThatStopsAnsweringIsKilled) {
    auto options = Harness::fast_options();
    options.answer_timeout = 300ms;
    Harness h(options);
    auto view = h.open("echo");
    view->evaluate_script("ready?");
    ASSERT_TRUE(h.text("ready?"));
    view->evaluate_script("hang");
    ASSERT_TRUE(eventually([&] { return view->lost(); }));
    EXPECT_NE(h.log_text(LogLevel::Error).find("stopped answering; the editor is closed"), std::string::npos);
    view.reset();
    EXPECT_TRUE(eventually([&] { return h.platform.closing_views() == 0; }));
    EXPECT_TRUE(children_left().empty());
}

TEST(HelperPlatform, AHelperThatStopsReadingLosesTheViewOnceTheQueueIsFull) {
    auto options = Harness::fast_options();
    options.answer_timeout = 60s;
    options.ping_interval = 60s;
    options.max_queued_bytes = 1u << 20;
    Harness h(options);
    auto view = h.open("echo");
    view->evaluate_script("ready?");
    ASSERT_TRUE(h.text("ready?"));
    view->evaluate_script("hang");
    const std::string big(64 * 1024, 'x');
    // Each call returns at once; the socket's buffer and then the queue fill.
    // A call that waited for the helper (which reads nothing) would never
    // return, or return once the view was lost for not reading: not for a
    // full queue.
    for (int i = 0; i < 200 && !view->lost(); ++i)
        view->evaluate_script(big);
    EXPECT_TRUE(view->lost());
    EXPECT_NE(h.log_text(LogLevel::Error).find("stopped taking the editor's messages"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return h.ticks == 1; }));
    view.reset();
    EXPECT_TRUE(eventually([&] { return h.platform.closing_views() == 0; }));
}

TEST(HelperPlatform, AHelperThatStopsReadingOrClosesItsChannelAndLivesOnIsKilled) {
    // What the connection waits for never comes: the helper takes none of
    // the queued output (far less than the queue holds), or gives no exit
    // status after its end of the channel closed.
    struct Case {
        std::string script;
        size_t then_bytes;
        std::string reason;
    };
    const Case cases[] = {{"hang", 1u << 20, "stopped reading the editor's messages"},
                          {"close", 0, "closed its channel"}};
    for (const auto& [script, then_bytes, reason] : cases) {
        SCOPED_TRACE(script);
        auto options = Harness::fast_options();
        options.answer_timeout = 300ms;
        options.ping_interval = 60s;
        options.exit_status_wait = 200ms;
        Harness h(options);
        auto view = h.open("echo");
        view->evaluate_script("ready?");
        ASSERT_TRUE(h.text("ready?"));
        view->evaluate_script(script);
        if (then_bytes) view->evaluate_script(std::string(then_bytes, 'x'));
        ASSERT_TRUE(eventually([&] { return view->lost(); }));
        EXPECT_NE(h.log_text(LogLevel::Error).find(reason + "; the editor is closed"), std::string::npos)
            << h.log_text();
        EXPECT_TRUE(eventually([&] { return h.ticks == 1; }));
        view.reset();
        EXPECT_TRUE(eventually([&] { return h.platform.closing_views() == 0; }));
        EXPECT_TRUE(children_left().empty());
    }
}

TEST(HelperPlatform, AViewThatCannotBeBuiltOrNeverOpensIsLost) {
    // A helper that says it failed is lost for that reason however long it
    // takes to say so (the start timeout is long); one that never answers is
    // lost when its (short) time is up.
    auto patient = Harness::fast_options();
    patient.start_timeout = 60s;
    Harness failing(patient);
    auto failed = failing.open("fail");
    auto options = Harness::fast_options();
    options.start_timeout = 300ms;
    Harness waiting(options);
    auto silent = waiting.open("silent");
    ASSERT_TRUE(eventually([&] { return failed->lost() && silent->lost(); }));
    const std::string failed_log = failing.log_text(LogLevel::Error);
    EXPECT_NE(failed_log.find("could not open the editor: cannot; the editor is closed"), std::string::npos)
        << failed_log;
    const std::string silent_log = waiting.log_text(LogLevel::Error);
    EXPECT_NE(silent_log.find("did not open the editor within 300 ms; the editor is closed"),
              std::string::npos)
        << silent_log;
    EXPECT_TRUE(eventually([&] { return failing.ticks == 1 && waiting.ticks == 1; }));
}

TEST(HelperPlatform, AHelperThatCannotBeStartedLosesTheViewWithoutHoldingUpTheCaller) {
    // Executable, but no program: posix_spawn fails on the I/O thread.
    const std::string path = testing::TempDir() + "not-a-program";
    std::ofstream(path) << "garbage";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    Harness h(Harness::fast_options(), path);
    auto view = h.open("echo");
    ASSERT_TRUE(eventually([&] { return view->lost(); }));
    EXPECT_NE(h.log_text(LogLevel::Error)
                  .find("Editor helper could not be started: " + path + ": Exec format error"),
              std::string::npos)
        << h.log_text();
    // The view is lost before its owner is asked for a tick.
    EXPECT_TRUE(eventually([&] { return h.ticks == 1; }));
}

namespace {

// Opens a view whose helper cannot be started, with a log sink that throws
// as it is told so: the I/O thread fails before there is any helper. Exits 0
// when the view is lost with that failure logged and its thread has ended.
[[noreturn]] void fail_before_any_helper_started(const std::string& program) {
    std::atomic<bool> thrown{false};
    std::atomic<bool> logged{false};
    Harness h;
    HelperPlatform platform(
        program,
        [&](LogLevel level, std::string_view, std::string_view text) {
            if (level != LogLevel::Error) return;
            if (!thrown.exchange(true)) throw std::runtime_error("out of memory");
            if (text.ends_with("editor I/O failed: out of memory; the editor is closed")) logged = true;
        },
        Harness::fast_options());
    auto view = std::move(platform.build(h.setup("echo"))).value();
    const bool lost = eventually([&] { return view->lost(); });
    view.reset();
    std::exit(lost && eventually([&] { return platform.closing_views() == 0; }) && logged ? 0 : 1);
}

} // namespace

TEST(HelperPlatformDeathTest, AFailureBeforeAnyHelperStartedKillsAndWaitsForNothing) {
    // The helper's process id is still 0 then, which names the caller's own
    // process group. The child has a session of its own, so a kill of its
    // group ends only the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = testing::TempDir() + "not-a-program";
    std::ofstream(path) << "garbage";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    EXPECT_EXIT((setsid(), fail_before_any_helper_started(path)), testing::ExitedWithCode(0), "");
}

TEST(HelperPlatform, ClosingEndsAndReapsEveryHelperWithItsDescriptors) {
    Harness h;
    const size_t descriptors = open_descriptors();
    for (int i = 0; i < 10; ++i) {
        auto view = h.open("echo");
        view->evaluate_script("open " + std::to_string(i));
        ASSERT_TRUE(h.text("open " + std::to_string(i)));
    }
    ASSERT_TRUE(eventually([&] { return h.platform.closing_views() == 0; }));
    EXPECT_TRUE(children_left().empty());
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(h.log_text(LogLevel::Warn), "");
}

TEST(HelperPlatform, AHelperThatOutlivesItsEditorIsKilled) {
    auto options = Harness::fast_options();
    options.exit_timeout = 200ms;
    Harness h(options);
    auto view = h.open("ignore-eof");
    view->evaluate_script("ready?");
    ASSERT_TRUE(h.text("ready?"));
    view.reset(); // returns at once (see the next test, where the helper has a minute)
    ASSERT_TRUE(eventually([&] { return h.platform.closing_views() == 0; }));
    EXPECT_NE(h.log_text(LogLevel::Warn).find("did not end after its editor closed; killed"),
              std::string::npos);
    EXPECT_TRUE(children_left().empty());
}

TEST(HelperPlatform, ThePlatformGoesAtOnceAndTheHelpersStillClosingEndAfterIt) {
    // A helper that would outlive its closed editor for a minute, given a
    // grace (after its platform went) too long to pass during the test, and
    // one given a short one.
    for (const std::chrono::milliseconds grace : {600000ms, 50ms}) {
        auto options = Harness::fast_options();
        options.exit_timeout = 60s;
        options.orphan_grace = grace;
        Harness h;
        std::atomic<int> logs_after{0};
        std::atomic<bool> gone{false};
        auto platform = std::make_unique<HelperPlatform>(
            FAKE_EDITOR_HELPER,
            [&](LogLevel, std::string_view, std::string_view) {
                if (gone) ++logs_after;
            },
            options);
        const std::set<pid_t> before = children_left();
        auto view = std::move(platform->build(h.setup("ignore-eof"))).value();
        view->evaluate_script("ready?");
        ASSERT_TRUE(h.text("ready?"));
        view.reset();
        EXPECT_EQ(platform->closing_views(), 1u) << "closing never waits for the helper";
        // The instance that owned the platform goes; its helper does not
        // hold it up, and ends after it without a word to its log.
        platform.reset();
        gone = true;
        if (grace == 600000ms) {
            std::set<pid_t> left = children_left();
            for (pid_t pid : before)
                left.erase(pid);
            ASSERT_EQ(left.size(), 1u);
            // Ended by hand, it is reaped all the same.
            kill(*left.begin(), SIGKILL);
            EXPECT_TRUE(eventually([&] { return children_left() == before; }));
        } else {
            EXPECT_TRUE(eventually([&] { return children_left() == before; }));
        }
        EXPECT_EQ(logs_after, 0);
    }
}

TEST(HelperPlatform, AMissingHelperOrATwiceRegisteredSchemeFailsTheBuild) {
    Harness missing(Harness::fast_options(), "/nonexistent/Brindlewick-editor-helper");
    auto view = missing.platform.build(missing.setup("echo"));
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().message,
              "The editor helper /nonexistent/Brindlewick-editor-helper is missing or cannot be "
              "run (No such file or directory); it belongs beside the plug-in file");

    Harness h;
    auto setup = h.setup("echo");
    setup.add_custom_protocol("spectrum", [](const ep::SchemeRequest&) {
        return ep::SchemeResponse{200, {}, "1"};
    });
    setup.add_custom_protocol("spectrum", [](const ep::SchemeRequest&) {
        return ep::SchemeResponse{200, {}, "2"};
    });
    ASSERT_EQ(setup.custom_protocols().size(), 1u);
    auto twice = h.platform.build(std::move(setup));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "the custom URL scheme \"spectrum\" is registered twice");
    EXPECT_TRUE(children_left().empty());
}
