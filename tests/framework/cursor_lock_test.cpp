// The cursor lock's own rules against a recording view: one generation per
// lock, the drain up to the button's release, the order in which a lock is
// taken down, and a cursor shown once for each hide.
#include "plugin/src/shell/gui/cursor_lock.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/src/shell/log.hpp"
#include "tests/framework/editor_fakes.hpp"

namespace cursor_lock = vremo_plugin::shell::gui::cursor_lock;
namespace vlog = vremo_plugin::shell::log;
using cursor_lock::CursorLock;
using NativeEvent = vremo_plugin::platform::editor::CursorLockEvent;
using Events = std::vector<NativeEvent>;
using Strings = std::vector<std::string>;

namespace {

// moved builds a Move event for a given lock generation, carrying deltas and modifier flags.
// released builds an Up event with zero deltas.
NativeEvent moved(uint64_t generation, double dx, double dy, bool shift = false, bool alt = false) {
    return {generation, NativeEvent::Kind::Move, dx, dy, shift, alt};
}
NativeEvent released(uint64_t generation, bool shift = false, bool alt = false) {
    return {generation, NativeEvent::Kind::Up, 0.0, 0.0, shift, alt};
}

// The fixture sends the cursor_lock module's trace output into log. It builds the lock around a
// callback requester on the fake host's relay, attaches the recording view, and keeps the lock's
// event handler as report so tests can feed native events in.
class CursorLockTest : public ::testing::Test {
  protected:
    CursorLockTest() {
        vlog::install_for_tests(
            std::make_shared<vlog::Logger>(vlog::Filter::parse("vremo_plugin::shell::gui::cursor_lock=trace"),
                                           false, [this](std::string_view line) { log += line; }));
        lock.emplace(vremo_plugin::framework::host::CallbackRequester(&relay));
        lock->set_view(&view);
        report = lock->event_handler();
    }
    // The lock is destroyed while the test logger is still installed.
    ~CursorLockTest() override {
        lock.reset();
        vlog::install_for_tests(nullptr);
    }
    // The native calls since the last look.
    Strings calls() { return std::exchange(page->native, {}); }

    editor_fakes::FakeHost host;
    // Members are built in declaration order, so host exists before relay takes its clap_host, and
    // page exists before view shares it.
    vremo_plugin::framework::host::CallbackRelay relay{host.clap_host()};
    std::shared_ptr<editor_fakes::Page> page = std::make_shared<editor_fakes::Page>();
    editor_fakes::RecordingWebView view{page};
    // Held in an optional so the lock can be built in the constructor and destroyed mid-test while
    // report is still held.
    std::optional<CursorLock> lock;
    std::function<void(NativeEvent)> report;
    std::string log;
};

} // namespace

// Starting a lock calls start with the new generation, then hold, then hide. Ending it calls stop,
// releases the hold, and shows the cursor again.
TEST_F(CursorLockTest, ALockWatchesHoldsAndHidesThenComesDownInReverse) {
    lock->set_lock(true, true);
    EXPECT_TRUE(lock->active());
    EXPECT_TRUE(lock->hidden());
    EXPECT_EQ(calls(), (Strings{"start 1", "hold true", "hide true"}));

    report(moved(1, 1.5, -2.0, true, false));
    report(moved(1, 0.5, 0.0, false, true));
    report(released(1, false, true));
    report(moved(1, 3.0, 3.0)); // after the release: never delivered
    // Four reports ask for four ticks, including the one that arrives after the release.
    EXPECT_EQ(host.callbacks.load(), 4) << "each event asks for a tick";
    EXPECT_EQ(lock->drain_events(), (Events{moved(1, 1.5, -2.0, true, false), moved(1, 0.5, 0.0, false, true),
                                            released(1, false, true)}));
    // The editor module ends the lock on the end it drained.
    lock->set_lock(false, false);
    EXPECT_EQ(calls(), (Strings{"stop", "hold false", "hide false"}));
    EXPECT_FALSE(lock->active());
    EXPECT_FALSE(lock->hidden());
    // The event that came after the release never reaches the queue, and an empty log shows
    // nothing went wrong.
    EXPECT_TRUE(lock->drain_events().empty()) << "what came after the release is dropped";
    EXPECT_EQ(log, "");
}

// Each lock gets the next generation number. Events that arrive while no lock runs, or that carry
// another lock's generation, are dropped.
TEST_F(CursorLockTest, EachLockHasItsGenerationAndOnlyItsEventsArrive) {
    report(moved(0, 1.0, 1.0)); // before any lock
    lock->set_lock(true, false);
    report(moved(1, 1.0, 0.0));
    lock->set_lock(false, false);
    report(moved(1, 2.0, 0.0)); // the ended lock's, late
    EXPECT_TRUE(lock->drain_events().empty()) << "nothing while no lock runs";

    lock->set_lock(true, false);
    // The second lock is generation 2, so late events tagged 1 are ignored.
    EXPECT_EQ(lock->generation(), 2u);
    report(moved(1, 5.0, 0.0)); // still the first lock's
    report(moved(2, 0.0, 7.0));
    EXPECT_EQ(lock->drain_events(), (Events{moved(2, 0.0, 7.0)}));
    EXPECT_EQ(calls(), (Strings{"start 1", "hold true", "stop", "hold false", "start 2", "hold true"}));
}

// While a lock is active, a second set_lock(true, ...) only toggles hiding and never starts again,
// so the generation stays 1. Ending a lock that is not active makes no native calls.
TEST_F(CursorLockTest, ASecondRequestOnlyChangesTheHidingAndEndingTwiceDoesNothing) {
    lock->set_lock(false, false); // not locked: nothing to take down
    EXPECT_TRUE(calls().empty());
    lock->set_lock(true, true);
    lock->set_lock(true, false);
    lock->set_lock(true, false);
    lock->set_lock(true, true);
    EXPECT_EQ(lock->generation(), 1u);
    lock->set_lock(false, false);
    lock->set_lock(false, false);
    // One show for each hide, one start, one stop.
    EXPECT_EQ(calls(), (Strings{"start 1", "hold true", "hide true", "hide false", "hide true", "stop",
                                "hold false", "hide false"}));
}

// The refused start still uses up generation 1, but nothing is held or hidden. The view's error
// text is logged, and events for generation 1 are dropped because no lock is active.
TEST_F(CursorLockTest, AStartThatFailsLeavesNoLockButUsesUpItsGeneration) {
    page->refuse_native = {"start"};
    lock->set_lock(true, true);
    EXPECT_FALSE(lock->active());
    EXPECT_EQ(lock->generation(), 1u);
    EXPECT_TRUE(calls().empty()) << "nothing held, nothing hidden";
    EXPECT_NE(log.find("Error starting cursor lock: start 1 refused"), std::string::npos) << log;
    report(moved(1, 1.0, 1.0));
    EXPECT_TRUE(lock->drain_events().empty());
}

// Detaching the view tears the lock down in the same order as set_lock(false, false). A later lock
// request without a view logs an error instead of starting.
TEST_F(CursorLockTest, ClosingTheEditorEndsTheLockAndAGoneLockAsksForNoTick) {
    lock->set_lock(true, true);
    calls();
    lock->set_view(nullptr);
    EXPECT_FALSE(lock->active());
    EXPECT_FALSE(lock->hidden());
    EXPECT_EQ(calls(), (Strings{"stop", "hold false", "hide false"}));
    // Without an editor there is nothing to lock.
    lock->set_lock(true, true);
    EXPECT_FALSE(lock->active());
    EXPECT_NE(log.find("Error starting cursor lock: no editor is open"), std::string::npos);

    lock.reset();
    report(moved(2, 1.0, 1.0));
    // After the lock is destroyed, calling the handler it gave out requests no host callback.
    EXPECT_EQ(host.callbacks.load(), 0);
}
