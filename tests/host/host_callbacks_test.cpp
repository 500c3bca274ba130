// How the main thread's work gets done in each kind of host: a host that
// answers callbacks sees what it always saw and nothing that wakes; a silent
// host's timer keeps the latency bound; a host that offers nothing is told.
// (The behaviour over the kinds is in the tests that run over kTickingHosts.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/test_host.hpp"

using namespace test_host;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string set(uint32_t id, double base) {
    return R"({"type":"SetParameterValue","id":)" + std::to_string(id) + R"(,"base":)" +
           std::to_string(base) + "}";
}

// Everything a host and its page can see of a session.
struct Record {
    std::vector<std::string> page;
    std::vector<OutputEvents::ParamEvent> host_events;
    std::vector<std::string> undo_calls;
    int flush_requests = 0;
    std::vector<std::string> logs;
    bool operator==(const Record&) const = default;
};

class HostCallbacks : public ::testing::Test {
  protected:
    HostCallbacks() {
        std::error_code ec;
        fs::remove_all(data_home() / "Vremo Audio", ec);
    }
    PluginLibrary library{test_plugin_path()};
    TestHooks hooks{library};
};

// A session of edits, gestures, undo from the page and from the host, a
// value from the audio thread and the editor's close, as `host` runs it.
Record session(TestHost& host, PluginLibrary& library, const TestHooks& hooks) {
    Record r;
    Instance instance(library, host);
    EXPECT_TRUE(instance.init_ok());
    instance.pump();
    EXPECT_TRUE(hooks.open_editor(instance));
    EXPECT_TRUE(instance.activate());
    const auto block = [&](const InputEvents& in = {}) {
        AudioBlock audio(16);
        OutputEvents out;
        EXPECT_NE(instance.process(audio, in, out), CLAP_PROCESS_ERROR);
        for (const auto& e : out.param_events())
            r.host_events.push_back(e);
    };
    const auto page_says = [&](std::vector<std::string> texts) {
        for (const auto& t : texts)
            EXPECT_TRUE(hooks.post(instance, t));
        instance.pump();
        block();
    };
    page_says({set(0, 0.25)});
    page_says({R"({"type":"BeginParameterGesture","id":3})", set(3, 40.0)});
    page_says({set(3, 42.0), R"({"type":"EndParameterGesture","id":3})"});
    page_says({R"({"type":"Undo"})"});
    const auto undo_calls = host.take_undo_calls();
    const auto* undo = instance.extension<clap_plugin_undo_delta_t>(CLAP_EXT_UNDO_DELTA);
    for (const auto& call : undo_calls) {
        r.undo_calls.push_back(call.what);
        if (call.what == "change_made") {
            EXPECT_TRUE(undo->undo(instance.plugin(), 1, call.delta.data(), call.delta.size()));
        }
    }
    instance.pump();
    InputEvents automation;
    automation.add_value(0, 7, 0.3);
    block(automation);
    instance.pump();
    hooks.close_editor(instance);
    page_says({});
    r.page = hooks.scripts(instance);
    r.flush_requests = host.flush_requests();
    for (const auto& entry : host.logs())
        r.logs.push_back(entry.message);
    EXPECT_EQ(instance.param_value(7), 0.3);
    return r;
}

} // namespace

TEST_F(HostCallbacks, AnAnsweringHostSeesWhatItAlwaysSawAndNothingThatWakes) {
    TestHost plain(kAnswersCallbacks);
    const Record expected = session(plain, library, hooks);
    TestHost offering(kAnswersAndServesBoth);
    EXPECT_EQ(session(offering, library, hooks), expected);

    Instance instance(library, offering);
    ASSERT_TRUE(hooks.open_editor(instance));
    instance.pump();
    EXPECT_TRUE(offering.timer_periods().empty());
    EXPECT_EQ(offering.registered_descriptors(), 0u);
    const int before = offering.wakeups();
    EXPECT_EQ(offering.idle(instance.plugin(), 10s), 0) << "nothing wakes the plug-in while nothing happens";
    EXPECT_TRUE(hooks.post(instance, set(0, 0.75)));
    instance.pump();
    EXPECT_EQ(offering.wakeups(), before) << "the host's own callbacks carry every tick";
    EXPECT_EQ(instance.param_value(0), 0.75);
}

TEST_F(HostCallbacks, ASilentHostsTimerRunsTheTickWithinTheBound) {
    TestHost host(kOnlyTimers);
    Instance instance(library, host);
    ASSERT_TRUE(instance.activate());
    instance.pump();
    ASSERT_FALSE(host.timer_latencies_ms().empty());
    // An automated value at any point of the timer's period, with the editor
    // closed and open: the audio thread asks for the tick that takes it in.
    double value = 0.0;
    for (const bool editor : {false, true}) {
        SCOPED_TRACE(editor ? "editor open" : "editor closed");
        if (editor) {
            ASSERT_TRUE(hooks.open_editor(instance));
        }
        for (const auto offset : {1ms, 17ms, 29ms, 113ms, 199ms}) {
            (void)host.idle(instance.plugin(), offset);
            InputEvents in;
            in.add_value(0, 0, value += 0.0625);
            AudioBlock block(16);
            OutputEvents out;
            ASSERT_NE(instance.process(block, in, out), CLAP_PROCESS_ERROR);
            const size_t before = host.timer_latencies_ms().size();
            EXPECT_GE(instance.pump(), 1);
            ASSERT_GT(host.timer_latencies_ms().size(), before);
            EXPECT_LE(host.timer_latencies_ms()[before], editor ? 50 : 250) << offset.count();
            EXPECT_EQ(instance.param_value(0), value);
        }
    }
    hooks.close_editor(instance);
    EXPECT_EQ(host.timer_periods().size(), 1u) << "the editor's faster timer goes with the editor";
}

// A host that does not answer and has nothing to stand in is told once, in
// words that say why: it offers nothing, or refused what it offers (a
// registration that throws is a refusal too, in the module as users get it).
TEST_F(HostCallbacks, AHostThatAnswersNothingWithNothingToStandInIsToldOnceAndWhy) {
    struct Case {
        HostKind kind;
        TestHost::Refusal refusal;
        const char* why;
    };
    using enum TestHost::Refusal;
    for (const Case& c : {
             Case{kNeither, Accepts, "offers no timer or file descriptor support to stand in"},
             Case{kTimersAndDescriptors, AnswersFalse,
                  "refused to register the file descriptor and the timer that would stand in"},
             Case{kOnlyDescriptors, AnswersFalse,
                  "refused to register the file descriptor that would stand in"},
             Case{kOnlyTimers, AnswersFalse, "refused to register the timer that would stand in"},
             Case{kTimersAndDescriptors, Throws,
                  "refused to register the file descriptor and the timer that would stand in"},
             Case{kOnlyTimers, Throws, "refused to register the timer that would stand in"},
         }) {
        SCOPED_TRACE(std::string(c.kind.name) + (c.refusal == Throws ? " throwing" : ""));
        TestHost host(c.kind);
        host.refuse_registrations(c.refusal);
        Instance instance(library, host);
        ASSERT_TRUE(hooks.open_editor(instance));
        ASSERT_TRUE(hooks.post(instance, set(0, 0.25)));
        const auto told = [&] {
            std::vector<LogEntry> out;
            for (const auto& entry : host.logs())
                if (entry.message.find("has not answered") != std::string::npos) out.push_back(entry);
            return out;
        };
        // The host goes on calling the plug-in on its main thread, as hosts
        // do, while its clock moves: the first call that finds the request
        // owed starts the wait.
        (void)instance.param_value(0);
        (void)host.idle(instance.plugin(), 2999ms);
        (void)instance.param_value(0);
        EXPECT_TRUE(told().empty()) << "not before the request has waited 3 s";
        (void)host.idle(instance.plugin(), 1ms);
        (void)instance.param_value(0);
        ASSERT_EQ(told().size(), 1u);
        EXPECT_EQ(told()[0].severity, CLAP_LOG_WARNING);
        EXPECT_EQ(told()[0].message, std::string("This host has not answered Brindlewick's requests for a "
                                                 "main-thread callback, and ") +
                                         c.why + ": changes made in the editor cannot reach the host");
        (void)host.idle(instance.plugin(), 10s);
        (void)instance.param_value(0);
        EXPECT_EQ(told().size(), 1u) << "once";
        EXPECT_EQ(instance.param_value(0), 0.5) << "the edit never reached the host";
        EXPECT_EQ(host.registration_faults(), std::vector<std::string>{});
    }
}

// A host that answered and then leaves requests unanswered is caught on its
// own calls: its stand-in comes back, and an answer drops it again. No value
// from the audio thread is lost, and the host is told once in the log.
TEST_F(HostCallbacks, AHostThatStopsAnsweringGetsItsStandInBackAndLosesNoValue) {
    for (const HostKind& kind : {kAnswersOnceThenStops, kAnswersEveryOther}) {
        SCOPED_TRACE(kind.name);
        hooks.capture_log("vremo_plugin::framework::host=warn");
        TestHost host(kind);
        {
            Instance instance(library, host);
            ASSERT_TRUE(instance.activate());
            instance.pump();
            EXPECT_TRUE(host.timer_periods().empty()) << "the probe's answer drops the stand-in";
            EXPECT_EQ(host.registered_descriptors(), 0u);
            std::vector<size_t> descriptors_seen;
            int64_t slowest = 0;
            for (int i = 1; i <= 36; ++i) {
                const double value = i / 64.0;
                InputEvents in;
                in.add_value(0, 0, value);
                AudioBlock block(16);
                OutputEvents out;
                ASSERT_NE(instance.process(block, in, out), CLAP_PROCESS_ERROR);
                const int64_t asked = host.clock_ms();
                EXPECT_GE(instance.pump(), 1);
                slowest = std::max(slowest, host.clock_ms() - asked);
                ASSERT_EQ(instance.param_value(0), value) << i;
                descriptors_seen.push_back(host.registered_descriptors());
            }
            // Owed for 250 ms at a look, and then the stand-in's first call
            // (the silent host's timer: 200 ms).
            EXPECT_LE(slowest, 250 + TestHost::kHostLoopStepMs + 200);
            if (kind.answers == Answers::EveryOtherRequest) {
                EXPECT_NE(std::count(descriptors_seen.begin(), descriptors_seen.end(), 0u), 0);
                EXPECT_NE(std::count(descriptors_seen.begin(), descriptors_seen.end(), 2u), 0);
            } else {
                EXPECT_EQ(host.timer_periods(), std::vector<uint32_t>{200}) << "a host that stopped keeps it";
            }
        }
        const std::string log = hooks.take_log();
        hooks.capture_log(nullptr);
        const std::string warning = "The host left a callback request unanswered for 250 ms";
        EXPECT_NE(log.find(warning), std::string::npos) << log;
        EXPECT_EQ(log.find(warning), log.rfind(warning)) << "one warning\n" << log;
        EXPECT_EQ(host.registration_faults(), std::vector<std::string>{});
    }
}

// A lost editor closed by a tick inside on_timer: its faster timer is
// dropped at the host's next call, never inside the host's walk of its
// timers, and without waiting for the editor's destroy.
TEST_F(HostCallbacks, ALostEditorsTimerGoesAtTheHostsNextCall) {
    TestHost host(kOnlyTimers);
    {
        Instance instance(library, host);
        instance.pump();
        ASSERT_TRUE(hooks.open_editor(instance));
        EXPECT_EQ(host.timer_periods(), (std::vector<uint32_t>{200, 30}));
        hooks.lose_view(instance);
        EXPECT_GE(instance.pump(), 1);
        EXPECT_EQ(host.gui_closed_calls(), std::vector<bool>{true});
        (void)instance.param_value(0);
        EXPECT_EQ(host.timer_periods(), std::vector<uint32_t>{200});
    }
    EXPECT_EQ(host.registration_faults(), std::vector<std::string>{});
}

// destroy called off the main thread (a host fault): the instance stays
// alive with what the host holds of it, and the host is told once; a later
// destroy on the main thread ends it.
TEST_F(HostCallbacks, ADestroyOffTheMainThreadLeavesTheInstanceAlive) {
    TestHost host(kTimersAndDescriptors);
    Instance instance(library, host);
    ASSERT_TRUE(instance.activate());
    instance.pump();
    ASSERT_EQ(host.registered_descriptors(), 2u);
    for (int i = 0; i < 2; ++i)
        std::thread([&] { instance.plugin()->destroy(instance.plugin()); }).join();
    int told = 0;
    for (const auto& entry : host.logs())
        if (entry.message.find("destroy called outside the main thread") != std::string::npos) {
            EXPECT_EQ(entry.severity, CLAP_LOG_HOST_MISBEHAVING);
            ++told;
        }
    EXPECT_EQ(told, 1);
    EXPECT_EQ(host.registered_descriptors(), 2u);
    // The host still serves what it holds; the instance answers.
    InputEvents in;
    in.add_value(0, 0, 0.25);
    AudioBlock block(16);
    OutputEvents out;
    ASSERT_NE(instance.process(block, in, out), CLAP_PROCESS_ERROR);
    EXPECT_GE(instance.pump(), 1);
    EXPECT_EQ(instance.param_value(0), 0.25);
}
