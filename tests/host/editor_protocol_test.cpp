// The editor protocol through the host: page messages posted into an open
// (in-process) editor, the events the page gets back, and the parameter
// events the host sees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/util/utf8.hpp"
#include "tests/host/test_host.hpp"
#include "tests/support/parameter_rows.hpp"

using namespace test_host;
using test_support::kParameterRows;
namespace fs = std::filesystem;

namespace {

using P = OutputEvents::ParamEvent;
// Posts page messages into an in-process editor through the test hooks and reads back two outputs.
// The first is the dispatch scripts sent to the page, which event_of turns into PageEvent values;
// the second is the parameter events that a 16-frame process call hands the host. Tests post, pump
// so the plug-in's ticks handle the messages, then process to see what reached the host. The
// EditorProtocol fixture clears the data folder that holds the shared display scale, builds a
// fresh instance per test, and checks at teardown that the host saw no registration faults.
// kBegin, kEnd and kValue shorten the CLAP event types that P entries carry.
constexpr uint16_t kBegin = CLAP_EVENT_PARAM_GESTURE_BEGIN;
constexpr uint16_t kEnd = CLAP_EVENT_PARAM_GESTURE_END;
constexpr uint16_t kValue = CLAP_EVENT_PARAM_VALUE;

// One page event: its name and the JSON text of its detail ("" for none).
struct PageEvent {
    std::string name;
    std::string detail;
    bool operator==(const PageEvent&) const = default;
};

// Lets gtest print a mismatched event as its name and detail.
std::ostream& operator<<(std::ostream& os, const PageEvent& e) {
    return os << e.name << " " << e.detail;
}

// Reads back the event of one dispatch script.
PageEvent event_of(const std::string& script) {
    // Event scripts have the form window.dispatchEvent(new CustomEvent('NAME',
    // {"detail":DETAIL})), or end after the name when there is no detail.
    const std::string head = "window.dispatchEvent(new CustomEvent('";
    // rfind at position 0 is a starts-with test. Any other script comes back whole under a name no
    // event has, so a mismatch shows the script.
    if (script.rfind(head, 0) != 0) return {"<not an event script>", script};
    const size_t name_end = script.find('\'', head.size());
    PageEvent e{script.substr(head.size(), name_end - head.size()), ""};
    const std::string with_detail = "', {\"detail\":";
    // Example: CustomEvent('X', {"detail":{"a":1}})) gives the detail {"a":1}. Without the detail
    // part, detail stays "".
    if (script.compare(name_end, with_detail.size(), with_detail) == 0) {
        const size_t start = name_end + with_detail.size();
        // The three dropped characters are the closing brace of the options object and the two
        // closing parentheses.
        e.detail = script.substr(start, script.size() - start - 3); // drop "}))"
    }
    return e;
}

// A fresh instance's initial state: every parameter at its default, in index
// order.
std::string fresh_initial_state() {
    // The plug-in's text is compared byte for byte, so the order and spacing here must match
    // exactly.
    std::string text = "window.VremoPlugin__InitialState = ["
                       R"({"name":"VremoPlugin__Transport","detail":{"tempo":120.0}},)"
                       R"({"name":"VremoPlugin__DisplayScale","detail":{"value":11.0}},)";
    // nlohmann::json keeps object keys sorted, which gives base, id, mod, the order the plug-in
    // writes. A fresh instance has no modulation, so mod is 0.0.
    for (const auto& row : kParameterRows)
        text += R"({"name":"VremoPlugin__ParameterValue","detail":)" +
                nlohmann::json{{"base", row.def}, {"id", row.id}, {"mod", 0.0}}.dump() + "},";
    return text +
           R"({"name":"StateDomain_Undo","detail":{"canRedo":false,"canUndo":false}},)"
           R"({"name":"StateDomain_PresetMeta","detail":{"dirty":false,"displayName":"","pathInPresetDir":null}},)"
           R"({"name":"VremoPlugin__AudioState","detail":{"activated":false}},)"
           R"({"name":"VremoPlugin__StatePushed"}];)";
}

// What the page hears after its first undoable edit: no preset was loaded,
// so the state is now dirty, and undo is available.
const PageEvent kNowDirty{"StateDomain_PresetMeta",
                          R"({"dirty":true,"displayName":"","pathInPresetDir":null})"};
const PageEvent kNowUndoable{"StateDomain_Undo", R"({"canRedo":false,"canUndo":true})"};
// In the order they are dispatched: dirty first, then undo.
const std::vector<PageEvent> kFirstEdit{kNowDirty, kNowUndoable};

// Every kind of host that runs the ticks the plug-in asks for.
class EditorProtocol : public ::testing::TestWithParam<HostKind> {
  protected:
    EditorProtocol() {
        // A fresh shared display scale for every test.
        std::error_code ec;
        // The error_code overload ignores a folder that is not there.
        fs::remove_all(data_home() / "Vremo Audio", ec);
        // Built after host has taken GetParam(). MessageEffects replaces this instance once per
        // case.
        instance.emplace(library, host);
    }
    ~EditorProtocol() override { hooks.capture_log(nullptr); }
    void TearDown() override {
        // The instance is destroyed first so that faults raised while it is torn down are included
        // in the check.
        instance.reset();
        EXPECT_EQ(host.registration_faults(), std::vector<std::string>{});
    }

    Instance& plugin() { return *instance; }

    void post(std::initializer_list<std::string_view> texts) {
        // post fails when no editor is open, so every text must be accepted.
        for (auto text : texts)
            ASSERT_TRUE(hooks.post(plugin(), text)) << text;
    }
    // Posts the texts, runs the ticks the plug-in asks for, and answers the
    // page events sent meanwhile.
    std::vector<PageEvent> exchange(std::initializer_list<std::string_view> texts) {
        // Drops earlier scripts so the result holds only this exchange's events.
        hooks.clear_scripts(plugin());
        post(texts);
        plugin().pump();
        return page_events();
    }
    std::vector<PageEvent> page_events() {
        std::vector<PageEvent> out;
        for (const auto& s : hooks.scripts(plugin()))
            out.push_back(event_of(s));
        return out;
    }
    // One audio block: the parameter events the plug-in hands the host.
    std::vector<P> process(const InputEvents& in = {}, const clap_event_transport_t* transport = nullptr) {
        // 16 frames. Any status other than CLAP_PROCESS_ERROR is accepted.
        AudioBlock block(16);
        OutputEvents out;
        EXPECT_NE(plugin().process(block, in, out, transport), CLAP_PROCESS_ERROR);
        return out.param_events();
    }

    PluginLibrary library{test_plugin_path()};
    TestHost host{GetParam()};
    TestHooks hooks{library};
    std::optional<Instance> instance;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(HostKinds, EditorProtocol, ::testing::ValuesIn(kTickingHosts), HostKindName());

TEST_P(EditorProtocol, FreshInstanceInitialState) {
    // init_ok is asserted because a failed init would also change the state.
    ASSERT_TRUE(plugin().init_ok());
    ASSERT_TRUE(hooks.open_editor(plugin()));
    EXPECT_EQ(hooks.initialization_scripts(plugin()).at(0), fresh_initial_state());
    // The initial state travels in the initialization script, so the open dispatches no event
    // script.
    EXPECT_TRUE(hooks.scripts(plugin()).empty());
}

TEST_P(EditorProtocol, ActiveInstanceWithPendingErrorsInitialState) {
    hooks.display_error(plugin(), "first");
    // Contains quotes that must be escaped, and the byte 0xFF, which is not UTF-8.
    hooks.display_error(plugin(), "second \"file\" \xFF");
    // Activating before opening puts activated true and the sample rate into AudioState.
    ASSERT_TRUE(plugin().activate(44100.0));
    ASSERT_TRUE(hooks.open_editor(plugin()));
    const std::string script = hooks.initialization_scripts(plugin()).at(0);
    // Errors sit between DisplayScale and the parameter values, with ids numbered from 0 in the
    // order shown. The 0xFF arrives as U+FFFD, the bytes EF BF BD.
    const std::string expected_head =
        "window.VremoPlugin__InitialState = ["
        R"({"name":"VremoPlugin__Transport","detail":{"tempo":120.0}},)"
        R"({"name":"VremoPlugin__DisplayScale","detail":{"value":11.0}},)"
        R"({"name":"VremoPlugin__Error","detail":{"id":0,"message":"first"}},)"
        R"({"name":"VremoPlugin__Error","detail":{"id":1,"message":"second \"file\" )"
        "\xEF\xBF\xBD"
        R"("}},{"name":"VremoPlugin__ParameterValue")";
    EXPECT_EQ(script.substr(0, expected_head.size()), expected_head);
    const std::string expected_tail =
        R"({"name":"VremoPlugin__AudioState","detail":{"activated":true,"sampleRate":44100.0}},)"
        R"({"name":"VremoPlugin__StatePushed"}];)";
    // Guards the substr call against a script shorter than the tail.
    ASSERT_GE(script.size(), expected_tail.size());
    EXPECT_EQ(script.substr(script.size() - expected_tail.size()), expected_tail);
}

TEST_P(EditorProtocol, ErrorsAreResentUntilAcknowledged) {
    ASSERT_TRUE(hooks.open_editor(plugin()));
    // With the editor open, each error is dispatched at once, with no pump needed.
    hooks.display_error(plugin(), "a");
    hooks.display_error(plugin(), "b");
    EXPECT_EQ(page_events(), (std::vector<PageEvent>{{"VremoPlugin__Error", R"({"id":0,"message":"a"})"},
                                                     {"VremoPlugin__Error", R"({"id":1,"message":"b"})"}}));

    auto errors_in = [](const std::vector<PageEvent>& events) {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.name == "VremoPlugin__Error") out.push_back(e.detail);
        return out;
    };
    // RequestState resends every error not yet acknowledged, and the reply ends with StatePushed.
    auto state = exchange({R"({"type":"RequestState"})"});
    EXPECT_EQ(errors_in(state),
              (std::vector<std::string>{R"({"id":0,"message":"a"})", R"({"id":1,"message":"b"})"}));
    EXPECT_EQ(state.back(), (PageEvent{"VremoPlugin__StatePushed", ""}));

    // Acknowledging id 0 drops a, so the RequestState in the same exchange carries only b.
    state = exchange({R"({"type":"ErrorAcknowledged","id":0})", R"({"type":"RequestState"})"});
    EXPECT_EQ(errors_in(state), std::vector<std::string>{R"({"id":1,"message":"b"})"});

    // Reopened, the page gets what is still pending.
    hooks.close_editor(plugin());
    ASSERT_TRUE(hooks.open_editor(plugin()));
    // The unacknowledged b goes into the reopened page's initial state, and a does not.
    EXPECT_NE(hooks.initialization_scripts(plugin()).at(0).find(R"({"id":1,"message":"b"})"),
              std::string::npos);
    EXPECT_EQ(hooks.initialization_scripts(plugin()).at(0).find(R"("message":"a")"), std::string::npos);
}

TEST_P(EditorProtocol, FullStateOnRequestInItsOrder) {
    ASSERT_TRUE(hooks.open_editor(plugin()));
    const auto events = exchange({R"({"type":"RequestState"})"});
    std::vector<std::string> names;
    for (const auto& e : events)
        names.push_back(e.name);
    // No error is pending, so no Error events sit between DisplayScale and the parameters. There
    // is one ParameterValue per row of kParameterRows.
    std::vector<std::string> expected{"VremoPlugin__Transport", "VremoPlugin__DisplayScale"};
    expected.insert(expected.end(), kParameterRows.size(), "VremoPlugin__ParameterValue");
    expected.insert(expected.end(), {"StateDomain_Undo", "StateDomain_PresetMeta", "VremoPlugin__AudioState",
                                     "VremoPlugin__StatePushed"});
    EXPECT_EQ(names, expected);
}

TEST_P(EditorProtocol, MessageEffectsIncludingMalformedOnes) {
    struct Case {
        std::vector<std::string_view> texts;
        std::vector<P> host; // parameter events of the next block
        std::vector<const char*> logged;
    };
    // No page sends a text this large: it is refused unread, and the tick goes on.
    const std::string nested = std::string(512 * 1024, '[') + std::string(512 * 1024 + 1, ']');
    // At the bound, a message is still read.
    std::string padded = R"({"type":"SetParameterValue","id":0,"base":0.75})";
    // Spaces after the opening brace are valid JSON and bring padded to exactly 64 × 1024 = 65536
    // bytes, the largest size accepted. nested is 524288 + 524289 = 1048577 bytes, the size the
    // refusal names.
    padded.insert(1, 64 * 1024 - padded.size(), ' ');
    // Traces: parameter 0 is 0.5 on a fresh instance, so setting it to 0.5 sends nothing. The
    // array form's 1000 reaches the host as 100.0 for parameter 3. A begin without an end leaves
    // only the begin in the block. 4294967295, the largest uint32, is still an unknown id. An
    // unknown type and a message without base produce no events and no ERROR line.
    const Case cases[] = {
        {{R"({"type":"SetParameterValue","id":0,"base":0.25})"},
         {{kBegin, 0, 0}, {kValue, 0, 0.25}, {kEnd, 0, 0}},
         {}},
        {{nested, padded},
         {{kBegin, 0, 0}, {kValue, 0, 0.75}, {kEnd, 0, 0}},
         {"Refusing a message from web view of 1048577 bytes: the largest accepted is 65536 bytes"}},
        {{R"(["SetParameterValue",3,1000])"}, {{kBegin, 3, 0}, {kValue, 3, 100.0}, {kEnd, 3, 0}}, {}},
        {{R"({"type":"SetParameterValue","id":0,"base":0.5})"}, {}, {}}, // the value it has: no change
        {{R"({"type":"BeginParameterGesture","id":7})"}, {{kBegin, 7, 0}}, {}},
        {{R"({"type":"SetParameterValue","id":42,"base":0.5})"}, {}, {"no parameter has the id 42"}},
        {{R"({"type":"SetParameterValue","id":0,"base":"0.3"})"},
         {},
         {"the base is not a finite number (string)"}},
        {{R"({"type":"SetParameterValue","id":0,"base":null})"},
         {},
         {"the base is not a finite number (null)"}},
        {{R"({"type":"SetPropertyValue","id":0,"value":1})"}, {}, {"no property has the id 0"}},
        {{R"({"type":"BeginParameterGesture","id":4294967295})"}, {}, {"no parameter has the id 4294967295"}},
        {{R"({"type":"EndPropertyGesture","id":3})"}, {}, {"no property has the id 3"}},
        {{"{\"type\":"},
         {},
         {"Error deserializing message from web view: ", ". Message content: {\"type\":"}},
        {{R"({"type":"Nope","id":0,"base":0.3})", R"({"type":"SetParameterValue","id":0})"}, {}, {}},
        {{R"({"type":"Undo"})", R"({"type":"Redo"})", R"({"type":"SavePreset"})",
          R"({"type":"LoadNextPreset","forward":true})", R"({"type":"OpenPresetSelection","x":1,"y":2})",
          R"({"type":"SetKeyboardCapture","active":true})", R"({"type":"SetCursorLock","locked":false})",
          R"({"type":"ForwardKeyPress","down":true,"virtual_key":1,"code":"a","location":0,"repeat":false,"alt_key":false})"},
         {},
         {}},
        // Bad messages are skipped one by one: the rest of the tick still happens.
        {{"not json", R"({"type":"SetParameterValue","id":99,"base":1})",
          R"({"type":"SetPropertyValue","id":5,"value":1})",
          R"({"type":"SetParameterValue","id":0,"base":[]})",
          R"({"type":"SetParameterValue","id":13294,"base":-6})"},
         {{kBegin, 13294, 0}, {kValue, 13294, -6.0}, {kEnd, 13294, 0}},
         {"Message content: not json", "no parameter has the id 99", "no property has the id 5", "(array)"}},
        // Bytes that are not UTF-8 and a line break reach the log escaped: one line of valid UTF-8 each.
        {{"{\"type\":\"\xC3\n[ERROR] forged"}, {}, {"\\x{c3}\\n[ERROR] forged"}},
    };
    // Debug level, so the log holds everything this module writes during a tick.
    hooks.capture_log("vremo_plugin::shell::main_thread=debug");
    for (const auto& c : cases) {
        std::string label;
        for (auto t : c.texts)
            label.append(t).append(" ");
        SCOPED_TRACE(label);
        // A fresh instance per case, so no value or open gesture from an earlier case carries
        // over.
        instance.reset();
        instance.emplace(library, host);
        ASSERT_TRUE(plugin().activate());
        ASSERT_TRUE(hooks.open_editor(plugin()));
        // This pump and process consume the open's own work, and take_log and clear_scripts
        // discard its output, so only the case's effects are measured.
        plugin().pump();
        (void)process();
        (void)hooks.take_log();
        hooks.clear_scripts(plugin());

        for (auto t : c.texts)
            ASSERT_TRUE(hooks.post(plugin(), t));
        plugin().pump();
        // The posted messages reach the host only in the process call after the pump.
        EXPECT_EQ(process(), c.host);
        const std::string log = hooks.take_log();
        for (const char* needle : c.logged)
            EXPECT_NE(log.find(needle), std::string::npos) << needle << "\n" << log;
        // On the last line find returns npos and min cuts it to the log's size. The length bound
        // keeps the megabyte text from being echoed into the log.
        for (size_t start = 0, end; start < log.size(); start = end + 1) {
            end = std::min(log.find('\n', start), log.size());
            EXPECT_LE(end - start, 5000u) << "no log line is longer than a few KB";
        }
        // Together with the escaping case, this shows that raw message bytes never reach the log
        // unescaped.
        EXPECT_TRUE(vremo_plugin::framework::util::is_valid_utf8(log)) << log;
        if (c.logged.empty()) {
            // A case that expects no log text must log nothing at error level.
            EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        }
        const auto events = page_events();
        // Cases that change no value send the page nothing. Any other case sends only the
        // first-edit notices.
        if (!events.empty()) {
            EXPECT_EQ(events, kFirstEdit)
                << "the page's own messages are not echoed; it learns only that the state is dirty and undo "
                   "is available";
        }
    }
}

TEST_P(EditorProtocol, HostValuesReachThePageItsOwnDoNot) {
    ASSERT_TRUE(plugin().activate());
    ASSERT_TRUE(hooks.open_editor(plugin()));
    // The page hears only the first-edit notices, never its own value back.
    EXPECT_EQ(exchange({R"({"type":"SetParameterValue","id":0,"base":0.25})"}), kFirstEdit);
    hooks.clear_scripts(plugin());
    (void)process();
    plugin().pump();
    EXPECT_TRUE(page_events().empty());

    InputEvents in;
    // A host value and a modulation for parameter 7 in one block reach the page as one event
    // carrying both base and mod.
    in.add_value(0, 7, 0.3);
    in.add_mod(0, 7, 0.1);
    (void)process(in);
    plugin().pump();
    EXPECT_EQ(page_events(),
              (std::vector<PageEvent>{{"VremoPlugin__ParameterValue", R"({"base":0.3,"id":7,"mod":0.1})"}}));
}

TEST_P(EditorProtocol, APageValueWithoutAGestureIsWrappedAndFlushed) {
    ASSERT_TRUE(plugin().activate());
    ASSERT_TRUE(hooks.open_editor(plugin()));
    plugin().pump();
    (void)process();
    host.reset_counters();
    post({R"({"type":"SetParameterValue","id":0,"base":0.25})",
          R"({"type":"SetParameterValue","id":0,"base":0.75})"});
    plugin().pump();
    // One flush request for the tick, asking the host for a process call to collect the events.
    EXPECT_EQ(host.flush_requests(), 1);
    // Both values, sent without a gesture, are wrapped in a single begin and end.
    EXPECT_EQ(process(),
              (std::vector<P>{{kBegin, 0, 0}, {kValue, 0, 0.25}, {kValue, 0, 0.75}, {kEnd, 0, 0}}));
}

TEST_P(EditorProtocol, ADragOverSeveralTicks) {
    ASSERT_TRUE(plugin().activate());
    ASSERT_TRUE(hooks.open_editor(plugin()));
    plugin().pump();
    (void)process();
    host.reset_counters();

    post({R"({"type":"BeginParameterGesture","id":0})", R"({"type":"SetParameterValue","id":0,"base":0.6})"});
    plugin().pump();
    // The gesture stays open across blocks, and no end is sent until EndParameterGesture arrives.
    EXPECT_EQ(process(), (std::vector<P>{{kBegin, 0, 0}, {kValue, 0, 0.6}}));
    post({R"({"type":"SetParameterValue","id":0,"base":0.8})"});
    plugin().pump();
    EXPECT_EQ(process(), (std::vector<P>{{kValue, 0, 0.8}}));
    post({R"({"type":"EndParameterGesture","id":0})"});
    plugin().pump();
    EXPECT_EQ(process(), (std::vector<P>{{kEnd, 0, 0}}));
    // Each tick with page messages asked for one flush, three over the drag.
    EXPECT_EQ(host.flush_requests(), 3);

    // An end and a new begin in one tick: the old gesture closes first.
    post({R"({"type":"BeginParameterGesture","id":0})"});
    plugin().pump();
    (void)process();
    post({R"({"type":"EndParameterGesture","id":0})", R"({"type":"BeginParameterGesture","id":0})",
          R"({"type":"SetParameterValue","id":0,"base":0.1})"});
    plugin().pump();
    // Messages are handled in posting order, so the old gesture's end precedes the new begin.
    EXPECT_EQ(process(), (std::vector<P>{{kEnd, 0, 0}, {kBegin, 0, 0}, {kValue, 0, 0.1}}));
}

TEST_P(EditorProtocol, ClosingTheEditorEndsAnOpenGestureAtTheNextTick) {
    ASSERT_TRUE(plugin().activate());
    ASSERT_TRUE(hooks.open_editor(plugin()));
    post({R"({"type":"BeginParameterGesture","id":5})", R"({"type":"SetParameterValue","id":5,"base":0.5})"});
    plugin().pump();
    EXPECT_EQ(process(), (std::vector<P>{{kBegin, 5, 0}, {kValue, 5, 0.5}}));
    // Closing leaves gesture 5 open until a tick runs.
    hooks.close_editor(plugin());
    clap_event_transport_t transport{};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
    transport.tempo = 100.0; // a new tempo asks for a tick
    (void)process({}, &transport);
    plugin().pump();
    // The pump ran the tick that the tempo change asked for, which ended the gesture. This block
    // carries that end.
    EXPECT_EQ(process(), (std::vector<P>{{kEnd, 5, 0}}));
}

TEST_P(EditorProtocol, MoreEventsThanTheQueueHoldsKeepTheirOrder) {
    ASSERT_TRUE(plugin().activate());
    ASSERT_TRUE(hooks.open_editor(plugin()));
    plugin().pump();
    (void)process();

    std::vector<P> begins, values, ends;
    for (int k = 1; k <= 3; ++k) {
        for (const auto& row : kParameterRows) {
            // Three rounds over every parameter, at 1/4, 2/4 and 3/4 of its range. For example, a
            // range from 0 to 100 gives 25, 50 and 75.
            const double v = row.min + (row.max - row.min) * k / 4.0;
            char text[128];
            // %.17g prints a double that reads back unchanged, so the host events compare exactly
            // equal to v.
            std::snprintf(text, sizeof text, R"({"type":"SetParameterValue","id":%u,"base":%.17g})", row.id,
                          v);
            ASSERT_TRUE(hooks.post(plugin(), text));
            values.push_back({kValue, row.id, v});
        }
    }
    for (const auto& row : kParameterRows) {
        begins.push_back({kBegin, row.id, 0});
        ends.push_back({kEnd, row.id, 0});
    }
    // Expected order: a begin for each parameter in row order, then all values in posting order,
    // then an end for each parameter.
    std::vector<P> expected = begins;
    expected.insert(expected.end(), values.begin(), values.end());
    expected.insert(expected.end(), ends.begin(), ends.end());
    ASSERT_GT(expected.size(), 44u);
    plugin().pump();
    EXPECT_EQ(process(), expected);
}

TEST_P(EditorProtocol, TransportAndAudioStateEvents) {
    ASSERT_TRUE(hooks.open_editor(plugin()));
    // Activating with the editor already open sends AudioState without any RequestState.
    ASSERT_TRUE(plugin().activate(96000.0));
    plugin().pump();
    EXPECT_EQ(page_events(), (std::vector<PageEvent>{
                                 {"VremoPlugin__AudioState", R"({"activated":true,"sampleRate":96000.0})"}}));
    hooks.clear_scripts(plugin());

    clap_event_transport_t transport{};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
    transport.tempo = 120.0; // the tempo last sent: nothing to send
    (void)process({}, &transport);
    plugin().pump();
    // The tempo is unchanged, so no Transport event is sent.
    EXPECT_TRUE(page_events().empty());
    transport.tempo = 93.5;
    (void)process({}, &transport);
    plugin().pump();
    EXPECT_EQ(page_events(), (std::vector<PageEvent>{{"VremoPlugin__Transport", R"({"tempo":93.5})"}}));

    // A NaN differs from itself: sent with every tick, as null.
    transport.tempo = std::numeric_limits<double>::quiet_NaN();
    (void)process({}, &transport);
    plugin().pump();
    // "{}" has no type. Posting it only yields a tick, which resends the NaN tempo as null;
    // exchange cleared the earlier scripts, so this event comes from the new tick.
    EXPECT_EQ(exchange({"{}"}), (std::vector<PageEvent>{{"VremoPlugin__Transport", R"({"tempo":null})"}}));

    hooks.clear_scripts(plugin());
    plugin().deactivate();
    // Deactivation's event arrives without a pump.
    EXPECT_EQ(page_events(), (std::vector<PageEvent>{{"VremoPlugin__AudioState", R"({"activated":false})"}}));
}

TEST_P(EditorProtocol, PageZoomAsksTheHostForTheNewSize) {
    ASSERT_TRUE(hooks.open_editor(plugin()));
    // 12 against a fresh instance's display scale of 11 gives 979 × 12 / 11 = 1068 pixels wide.
    // The zoom itself sends the page no event.
    EXPECT_TRUE(exchange({R"({"type":"SetDisplayScale","value":12})"}).empty());
    EXPECT_EQ(host.resize_requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{1068, 462}}));
}

TEST_P(EditorProtocol, NothingIsPostedOrSentWithoutAnOpenEditor) {
    // Without an open editor, post refuses the message.
    EXPECT_FALSE(hooks.post(plugin(), R"({"type":"RequestState"})"));
    ASSERT_TRUE(hooks.open_editor(plugin()));
    hooks.close_editor(plugin());
    // The same holds once the editor has been closed again.
    EXPECT_FALSE(hooks.post(plugin(), R"({"type":"RequestState"})"));
    hooks.display_error(plugin(), "kept for later");
    // With no page open, no script is dispatched.
    EXPECT_TRUE(page_events().empty());
}

TEST(EditorModule, InstanceCreationFailsWithoutTheSharedDisplayScale) {
    const fs::path maker = data_home() / "Vremo Audio";
    std::error_code ec;
    fs::remove_all(maker, ec);
    // A regular file at the folder's path keeps the folder from being created.
    std::ofstream(maker) << "a file where the folder should be";
    PluginLibrary library(test_plugin_path());
    TestHost host;
    {
        // The inner scope destroys the instance before the file is removed.
        Instance instance(library, host);
        EXPECT_FALSE(instance.init_ok());
    }
    // Removes the file so later tests can create the folder.
    fs::remove(maker);
}

TEST(EditorModule, TheProductModuleExportsNoTestHooks) {
    PluginLibrary product;
    // The lookup is made in the module built by the default PluginLibrary, not the one at
    // test_plugin_path().
    EXPECT_EQ(product.symbol("brindlewick_test_hooks"), nullptr);
    // clap_entry is found, so lookups work and the missing hooks symbol is a real absence.
    EXPECT_NE(product.symbol("clap_entry"), nullptr);
}

TEST_P(EditorProtocol, WhileInactiveAPageEditReachesNoHostEvent) {
    ASSERT_TRUE(hooks.open_editor(plugin()));
    // The pump consumes the open's work before the counters are reset.
    plugin().pump();
    host.reset_counters();
    EXPECT_EQ(exchange({R"({"type":"SetParameterValue","id":0,"base":0.25})"}), kFirstEdit);
    // While inactive, no flush is asked for.
    EXPECT_EQ(host.flush_requests(), 0);
    ASSERT_TRUE(plugin().activate());
    // The first block after activation holds no events for the earlier edit.
    EXPECT_TRUE(process().empty());
    // The value itself was taken: the page's full state shows it.
    const auto state = exchange({R"({"type":"RequestState"})"});
    ASSERT_GT(state.size(), 2u);
    // Index 2 is the first parameter, after Transport and DisplayScale. Its base of 0.25 shows
    // that the edit made while inactive took effect.
    EXPECT_EQ(state[2], (PageEvent{"VremoPlugin__ParameterValue", R"({"base":0.25,"id":0,"mod":0.0})"}));
}
