// How the main thread's work gets done in each kind of host: a host that
// answers callbacks sees what it always saw and nothing that wakes; a silent
// host's timer keeps the latency bound; a host that offers nothing is told.
// (The behaviour over the kinds is in the tests that run over kTickingHosts.)
#include <gtest/gtest.h>

#include <chrono>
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
    return R"({"type":"SetParameterValue","id":)" + std::to_string(id) + R"(,"base":)" + std::to_string(base) + "}";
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
        for (const auto& e : out.param_events()) r.host_events.push_back(e);
    };
    const auto page_says = [&](std::vector<std::string> texts) {
        for (const auto& t : texts) EXPECT_TRUE(hooks.post(instance, t));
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
    for (const auto& entry : host.logs()) r.logs.push_back(entry.message);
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

TEST_F(HostCallbacks, AHostThatAnswersNothingAndOffersNoStandInIsToldOnce) {
    TestHost host(kNeither);
    Instance instance(library, host);
    ASSERT_TRUE(hooks.open_editor(instance));
    ASSERT_TRUE(hooks.post(instance, set(0, 0.25)));
    const auto told = [&] {
        int n = 0;
        for (const auto& entry : host.logs())
            if (entry.message.find("has not answered") != std::string::npos) ++n;
        return n;
    };
    // The host goes on calling the plug-in on its main thread, as hosts do.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (told() == 0 && std::chrono::steady_clock::now() < deadline) {
        (void)instance.param_value(0);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(told(), 1);
    for (const auto& entry : host.logs())
        if (entry.message.find("has not answered") != std::string::npos) {
            EXPECT_EQ(entry.severity, CLAP_LOG_WARNING);
            EXPECT_EQ(entry.message,
                      "This host has not answered Brindlewick's requests for a main-thread callback, and offers "
                      "no timer or file descriptor support to stand in: changes made in the editor cannot reach "
                      "the host");
        }
    (void)instance.param_value(0);
    EXPECT_EQ(told(), 1) << "once";
    EXPECT_EQ(instance.param_value(0), 0.5) << "the edit never reached the host";
}
