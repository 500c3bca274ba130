// Undo through the host: the steps that page edits make, the host's undo
// extension as it sees them ("clap.undo/4" calls and the deltas it hands
// back through "clap.undo_delta/4"), the history saved with the project, and
// that the history always agrees with the values the instance holds.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/host/across_hosts.hpp"
#include "tests/host/saved_state.hpp"
#include "tests/host/test_host.hpp"
#include "tests/support/parameter_rows.hpp"

using namespace test_host;
using saved_state::fields_of;
using saved_state::undo_of;

namespace {

constexpr uint16_t kValue = CLAP_EVENT_PARAM_VALUE;

// Builds the page message that sets a parameter's base value; the JSON is dumped to text because
// hooks.post sends page messages as strings, and begin and end below are built the same way.
std::string set(uint32_t id, double base) {
    return nlohmann::json{{"type", "SetParameterValue"}, {"id", id}, {"base", base}}.dump();
}
std::string begin(uint32_t id) {
    return nlohmann::json{{"type", "BeginParameterGesture"}, {"id", id}}.dump();
}
std::string end(uint32_t id) {
    return nlohmann::json{{"type", "EndParameterGesture"}, {"id", id}}.dump();
}
// The editor's own undo and redo messages; they carry no id, so they act on the whole history
// rather than on one parameter.
const std::string kUndo = R"({"type":"Undo"})";
const std::string kRedo = R"({"type":"Redo"})";

// The blob of a step that changed only parameters: format 1 and two deltas
// with no domains and no fields.
const std::vector<uint8_t> kParameterOnlyBlob = [] {
    // The first four bytes hold the format number, which the refused "format 2" blob shows by
    // changing byte 0 alone; the resize to 36 adds two empty 16-byte deltas, each an eight-byte
    // domain count and an eight-byte field count of zero, as the hand-built blob lays them out (4
    // + 16 + 16 = 36).
    std::vector<uint8_t> b{1, 0, 0, 0};
    b.resize(36, 0);
    return b;
}();

class UndoTest : public ::testing::Test {
  protected:
    // Ends any log capture a test started through capture_log, so that no later test inherits the
    // filter.
    ~UndoTest() override { hooks.capture_log(nullptr); }

    // The editor is open by default because page messages reach the instance only through it; the
    // pump clears work queued by init and by opening, so a test's first tick sees only its own
    // calls. EXPECT rather than ASSERT is used because the helper returns a value.
    std::unique_ptr<Instance> make(bool editor = true) {
        auto instance = std::make_unique<Instance>(library, host);
        EXPECT_TRUE(instance->init_ok());
        if (editor) {
            EXPECT_TRUE(hooks.open_editor(*instance));
        }
        instance->pump();
        return instance;
    }
    // One tick with the page's messages (the host's main loop runs the ticks
    // they ask for; without messages the host calls on_main_thread unasked);
    // answers the host undo calls it made.
    std::vector<std::string> tick(Instance& instance, const std::vector<std::string>& texts) {
        (void)host.take_undo_calls();
        // The drain just before this keeps calls from earlier ticks or from setup out of the list
        // this tick returns.
        for (const auto& t : texts)
            EXPECT_TRUE(hooks.post(instance, t)) << t;
        // A tick with no messages calls on_main_thread directly; the tests that close the editor
        // or load a state mid-gesture rely on this to see the change_made or cancel that follows.
        if (texts.empty())
            instance.plugin()->on_main_thread(instance.plugin());
        else
            EXPECT_GE(instance.pump(), 1);
        // Only the name of each call is returned, while every change_made must be named "Change"
        // and be undoable. Its delta is kept in last_blob so that tests can hand it back through
        // the undo_delta extension; a tick with no change_made leaves last_blob as it was.
        std::vector<std::string> calls;
        for (const auto& call : host.take_undo_calls()) {
            calls.push_back(call.what);
            if (call.what == "change_made") {
                last_blob = call.delta;
                EXPECT_EQ(call.name, "Change");
                EXPECT_TRUE(call.can_undo);
            }
        }
        return calls;
    }
    // A failed save yields an empty vector after the failed expectation, so callers keep running
    // instead of crashing on the optional.
    std::vector<uint8_t> save(const Instance& instance) {
        auto bytes = instance.save_state();
        EXPECT_TRUE(bytes.has_value());
        return bytes.value_or(std::vector<uint8_t>{});
    }
    // The history's state at its head equals the values the instance holds.
    void expect_history_agrees(const Instance& instance) {
        const auto state = save(instance);
        EXPECT_EQ(undo_of(state).state_at_head(), fields_of(state));
    }
    // Splits each script the page was sent into an event name and its detail JSON. The name runs
    // from the end of head to the next single quote. 10 is the length of {"detail":, and the 13
    // subtracted removes those 10 plus the script's last three characters, leaving only the
    // detail. A script without a detail gives an empty string.
    std::vector<std::pair<std::string, std::string>> page_events(const Instance& instance) {
        std::vector<std::pair<std::string, std::string>> out;
        const std::string head = "window.dispatchEvent(new CustomEvent('";
        for (const auto& s : hooks.scripts(instance)) {
            const size_t name_end = s.find('\'', head.size());
            const size_t detail = s.find("{\"detail\":", name_end);
            out.emplace_back(s.substr(head.size(), name_end - head.size()),
                             detail == std::string::npos ? ""
                                                         : s.substr(detail + 10, s.size() - detail - 13));
        }
        return out;
    }
    // Looks up the undo_delta extension, through which tests read delta properties and hand deltas
    // back as the host would.
    const clap_plugin_undo_delta_t& undo_delta(const Instance& instance) {
        const auto* ext = instance.extension<clap_plugin_undo_delta_t>(CLAP_EXT_UNDO_DELTA);
        EXPECT_NE(ext, nullptr);
        return *ext;
    }

    PluginLibrary library{test_plugin_path()};
    TestHost host;
    TestHooks hooks{library};
    // The delta of the latest change_made seen by tick; tests copy it out before the next edit
    // overwrites it.
    std::vector<uint8_t> last_blob;
};

// The same over every kind of host that runs the ticks the plug-in asks for.
using UndoAcrossHosts = AcrossHosts<UndoTest>;
// Each TEST_P below runs once per host kind in kTickingHosts, named by HostKindName.
INSTANTIATE_TEST_SUITE_P(HostKinds, UndoAcrossHosts, ::testing::ValuesIn(kTickingHosts), HostKindName());

} // namespace

// The sizes, the record order and the single creation entry must come out the same whether or not
// the host offers its undo extension. That entry holds every parameter row and no domains, and it
// matches the saved fields exactly.
TEST_F(UndoTest, AFreshInstanceSavesItsWholeStateAsTheFirstEntryIn460Bytes) {
    // The host's offer is set before make, so each pass creates its instance against that offer.
    for (bool host_undo : {true, false}) {
        host.offer_extension(CLAP_EXT_UNDO, host_undo);
        const auto instance = make(false);
        const auto state = save(*instance);
        EXPECT_EQ(state.size(), 460u);
        const auto records = saved_state::records_of(state);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].first, "Fields");
        EXPECT_EQ(records[1].first, "PresetMeta");
        EXPECT_EQ(records[2].first, "Undo");
        const auto history = undo_of(state);
        EXPECT_EQ(history.head, 0u);
        ASSERT_EQ(history.entries.size(), 1u);
        EXPECT_EQ(history.entries[0].size, 159u);
        EXPECT_TRUE(history.entries[0].domains.empty());
        EXPECT_EQ(history.entries[0].parameters.size(), test_support::kParameterRows.size());
        EXPECT_EQ(history.entries[0].parameters, fields_of(state));
        EXPECT_TRUE(host.take_undo_calls().empty()) << "creation makes no step and calls no host undo";
    }
}

// Head indexes the history's entries, with entry 0 being the creation entry, so one recorded step
// gives 2 entries and head 1. Setting parameter 0 to 0.5 makes no step, which shows 0.5 is its
// starting value. A drag that ends where it began cancels the begun change. An edit and an undo in
// one tick record the edit as entry 2 first; the undo then moves the head from 2 back to 1.
TEST_P(UndoAcrossHosts, HostCallSequencesOfPageEdits) {
    using Calls = std::vector<std::string>;
    struct Tick {
        std::vector<std::string> texts;
        Calls calls;
    };
    struct Case {
        const char* name;
        std::vector<Tick> ticks;
        size_t entries; // in the history afterwards
        uint64_t head;
    };
    const Case cases[] = {
        {"edit without a gesture", {{{set(0, 0.25)}, {"begin", "change_made"}}}, 2, 1},
        {"a value the parameter already has", {{{set(0, 0.5)}, {}}}, 1, 0},
        {"drag",
         {{{begin(0), set(0, 0.6)}, {"begin"}}, {{set(0, 0.8)}, {}}, {{end(0)}, {"change_made"}}},
         2,
         1},
        {"drag ending on its start value",
         {{{begin(0), set(0, 0.6)}, {"begin"}}, {{set(0, 0.5)}, {}}, {{end(0)}, {"cancel"}}},
         1,
         0},
        {"a gesture's first tick without a value",
         {{{begin(0)}, {}}, {{set(0, 0.7)}, {"begin"}}, {{end(0)}, {"change_made"}}},
         2,
         1},
        {"two controls held, released one by one",
         {{{begin(0), begin(3), set(0, 0.6)}, {"begin"}},
          {{set(3, 42.0)}, {}},
          {{end(0)}, {}},
          {{end(3)}, {"change_made"}}},
         2,
         1},
        {"editor undo and redo make no host call",
         {{{set(0, 0.25)}, {"begin", "change_made"}}, {{kUndo}, {}}, {{kRedo}, {}}, {{kUndo, kRedo}, {}}},
         2,
         1},
        {"undo while a control is held is dropped",
         {{{begin(0), set(0, 0.6)}, {"begin"}}, {{kUndo}, {}}, {{end(0)}, {"change_made"}}},
         2,
         1},
        // The edit is its own step, which the undo then takes back.
        {"an edit and an undo in one tick",
         {{{set(0, 0.25)}, {"begin", "change_made"}}, {{set(0, 0.75), kUndo}, {"begin", "change_made"}}},
         3,
         1},
        {"a release and an undo in one tick",
         {{{begin(0), set(0, 0.6)}, {"begin"}}, {{end(0), kUndo}, {"change_made"}}},
         2,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto instance = make();
        for (const auto& t : c.ticks) {
            // Cleared before each tick so that only a blob produced by this tick is compared.
            last_blob.clear();
            EXPECT_EQ(tick(*instance, t.texts), t.calls);
            // Every page step reported to the host carries the parameter-only blob. Parameters are
            // left out of the delta because the host restores them itself, as the host-undo test
            // checks.
            if (!last_blob.empty()) {
                EXPECT_EQ(last_blob, kParameterOnlyBlob);
            }
        }
        expect_history_agrees(*instance);
        const auto history = undo_of(save(*instance));
        EXPECT_EQ(history.entries.size(), c.entries);
        EXPECT_EQ(history.head, c.head);
    }
}

TEST_F(UndoTest, ADragIsOneStepLoggedAsItGoes) {
    // Captures info logs of the shell target only; the take_log after make drops what creation and
    // opening logged.
    hooks.capture_log("vremo_plugin::shell=info");
    const auto instance = make();
    (void)hooks.take_log();
    (void)tick(*instance, {begin(0), set(0, 0.6)});
    (void)tick(*instance, {set(0, 0.8)});
    (void)tick(*instance, {end(0)});
    const std::string log = hooks.take_log();
    for (const char* line :
         {"Ongoing gesture started!", "Ongoing gesture ended!",
          "undo: commit domains=[] fields=1 host_gesture=true", "Marking undo as dirty for editor"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // Entry 1 holds only the drag's final value, 0.8, and not the 0.6 it passed through on the
    // way.
    const auto history = undo_of(save(*instance));
    ASSERT_EQ(history.entries.size(), 2u);
    EXPECT_EQ(history.entries[1].parameters, (std::map<uint32_t, double>{{0, 0.8}}));
}

// Closing the editor ends the held gesture. The next tick, which has no messages and so runs
// through on_main_thread directly, reports the step as change_made.
TEST_F(UndoTest, ClosingTheEditorDuringADragRecordsTheStep) {
    const auto instance = make();
    EXPECT_EQ(tick(*instance, {begin(0), set(0, 0.6)}), std::vector<std::string>{"begin"});
    hooks.close_editor(*instance);
    EXPECT_EQ(tick(*instance, {}), std::vector<std::string>{"change_made"});
    expect_history_agrees(*instance);
    EXPECT_EQ(undo_of(save(*instance)).entries.size(), 2u);
}

// Parameter 0 changes through process while the instance is active, and parameter 3 through flush
// after deactivation. Both values take hold, yet the host's undo is never called and the history
// keeps only its creation entry.
TEST_F(UndoTest, HostAutomationMakesNoStep) {
    const auto instance = make();
    ASSERT_TRUE(instance->activate());
    AudioBlock block(16);
    InputEvents in;
    in.add_value(0, 0, 0.9);
    OutputEvents out;
    ASSERT_NE(instance->process(block, in, out), CLAP_PROCESS_ERROR);
    instance->pump();
    instance->deactivate();
    InputEvents flush_in;
    flush_in.add_value(0, 3, 50.0);
    OutputEvents flush_out;
    instance->flush(flush_in, flush_out);
    instance->pump();
    EXPECT_EQ(instance->param_value(0), 0.9);
    EXPECT_EQ(instance->param_value(3), 50.0);
    EXPECT_TRUE(host.take_undo_calls().empty());
    EXPECT_EQ(undo_of(save(*instance)).entries.size(), 1u);
}

TEST_P(UndoAcrossHosts, EditorUndoAndRedoRestoreValuesForTheHostAndThePage) {
    const auto instance = make();
    ASSERT_TRUE(instance->activate());
    // Runs one 16-frame block with no input and returns the parameter events the plug-in sent to
    // the host.
    const auto drain = [&] {
        AudioBlock block(16);
        OutputEvents out;
        EXPECT_NE(instance->process(block, {}, out), CLAP_PROCESS_ERROR);
        return out.param_events();
    };
    (void)tick(*instance, {set(0, 0.25)});
    (void)drain();

    // Scripts and counters are cleared so that only the undo's effects are checked below.
    hooks.clear_scripts(*instance);
    host.reset_counters();
    (void)tick(*instance, {kUndo});
    using Events = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(page_events(*instance),
              (Events{{"VremoPlugin__ParameterValue", R"({"base":0.5,"id":0,"mod":0.0})"},
                      {"StateDomain_Undo", R"({"canRedo":true,"canUndo":false})"}}));
    // After the undo the host is asked to flush once, and the drained block then carries parameter
    // 0's restored value of 0.5.
    EXPECT_EQ(host.flush_requests(), 1);
    EXPECT_EQ(drain(), (std::vector<OutputEvents::ParamEvent>{{kValue, 0, 0.5}}));
    EXPECT_EQ(instance->param_value(0), 0.5);

    hooks.clear_scripts(*instance);
    (void)tick(*instance, {kRedo});
    EXPECT_EQ(page_events(*instance),
              (Events{{"VremoPlugin__ParameterValue", R"({"base":0.25,"id":0,"mod":0.0})"},
                      {"StateDomain_Undo", R"({"canRedo":false,"canUndo":true})"}}));
    EXPECT_EQ(drain(), (std::vector<OutputEvents::ParamEvent>{{kValue, 0, 0.25}}));

    // Nothing to redo: nothing moves, nothing is sent.
    hooks.clear_scripts(*instance);
    (void)tick(*instance, {kRedo});
    EXPECT_TRUE(page_events(*instance).empty());
    EXPECT_TRUE(drain().empty());
}

// Deltas use format 1 only, with 0 and 2 refused, and they are persistent, so the host may keep
// them across saves.
TEST_P(UndoAcrossHosts, TheHostsUndoAndRedoMoveTheHeadAndLeaveParametersToTheHost) {
    const auto instance = make();
    const auto* p = instance->plugin();
    const auto& ext = undo_delta(*instance);
    clap_undo_delta_properties_t properties{};
    ext.get_delta_properties(p, &properties);
    EXPECT_TRUE(properties.has_delta);
    EXPECT_TRUE(properties.are_deltas_persistent);
    EXPECT_EQ(properties.format_version, 1u);
    EXPECT_FALSE(ext.can_use_delta_format_version(p, 0));
    EXPECT_TRUE(ext.can_use_delta_format_version(p, 1));
    EXPECT_FALSE(ext.can_use_delta_format_version(p, 2));

    (void)tick(*instance, {set(0, 0.25)});
    const auto first = last_blob;
    (void)tick(*instance, {set(0, 0.75)});
    const auto second = last_blob;
    ASSERT_EQ(undo_of(save(*instance)).head, 2u);

    // Each host undo or redo call asks for exactly one callback on the main thread and is applied
    // only on the pump. The helper returns the head found afterwards.
    const auto head_after = [&](const std::vector<std::pair<bool, std::vector<uint8_t>>>& calls) {
        host.reset_counters();
        for (const auto& [redo, blob] : calls)
            EXPECT_TRUE((redo ? ext.redo : ext.undo)(p, 1, blob.data(), blob.size()));
        EXPECT_EQ(host.callback_requests_from_main(), static_cast<int>(calls.size()));
        instance->pump();
        return undo_of(save(*instance)).head;
    };
    // Undoing from head 2 gives head 1, while parameter 0 stays at 0.75 because the plug-in leaves
    // parameters to the host.
    EXPECT_EQ(head_after({{false, second}}), 1u);
    EXPECT_EQ(instance->param_value(0), 0.75) << "the host restores parameters itself";
    // Two undos before a tick apply in order; one beyond the first entry stays there.
    EXPECT_EQ(head_after({{false, first}, {false, first}}), 0u);
    EXPECT_EQ(head_after({{true, first}, {true, second}, {true, second}}), 2u);
    EXPECT_TRUE(host.take_undo_calls().empty()) << "applying the host's own undo reports nothing back";
    EXPECT_EQ(instance->param_value(0), 0.75);
}

// As with the editor's undo, a page edit that comes in the tick of a host
// undo is a step of its own first, reported to the host; the host's undo
// then steps back from it instead of taking the place of the step it undoes.
TEST_F(UndoTest, AnEditInTheTickOfAHostUndoIsRecordedFirst) {
    const auto instance = make();
    const auto& ext = undo_delta(*instance);
    (void)tick(*instance, {set(0, 0.25)});
    const auto blob = last_blob;
    ASSERT_TRUE(ext.undo(instance->plugin(), 1, blob.data(), blob.size()));
    // The queued host undo and the page edit are handled in the same tick; the edit becomes entry
    // 2 and the undo then moves the head from 2 to 1.
    EXPECT_EQ(tick(*instance, {set(0, 0.75)}), (std::vector<std::string>{"begin", "change_made"}));
    const auto history = undo_of(save(*instance));
    ASSERT_EQ(history.entries.size(), 3u);
    EXPECT_EQ(history.entries[2].parameters, (std::map<uint32_t, double>{{0, 0.75}}));
    EXPECT_EQ(history.head, 1u);
}

// A host that replays more undos or redos than the history holds: the head
// stays at the bound and the log says so, once per request that found nothing.
TEST_F(UndoTest, AHostUndoOrRedoPastTheHistorysBoundIsLogged) {
    hooks.capture_log("vremo_plugin::shell=info");
    const auto instance = make();
    const auto* p = instance->plugin();
    const auto& ext = undo_delta(*instance);
    (void)tick(*instance, {set(0, 0.25)});
    const auto blob = last_blob;
    struct Case {
        bool redo;
        uint64_t head;
        const char* bound; // the log line, or null when the head moved
    };
    // After one edit the history has 2 entries at head 1. The cases go redo at the top bound
    // (logged), undo to 0, undo at the bottom bound (logged), then redo back to 1.
    const Case cases[] = {
        {true, 1, "Host redo with nothing left to redo: the undo history stays at entry 1"},
        {false, 0, nullptr},
        {false, 0, "Host undo with nothing left to undo: the undo history stays at entry 0"},
        {true, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redo ? "redo" : "undo");
        (void)hooks.take_log();
        ASSERT_TRUE((c.redo ? ext.redo : ext.undo)(p, 1, blob.data(), blob.size()));
        instance->pump();
        const std::string log = hooks.take_log();
        EXPECT_EQ(undo_of(save(*instance)).head, c.head);
        if (c.bound) {
            EXPECT_NE(log.find(c.bound), std::string::npos) << log;
            // find equal to rfind means the text "nothing left to" appears exactly once in the
            // log.
            EXPECT_EQ(log.find("nothing left to"), log.rfind("nothing left to")) << "one line\n" << log;
        } else {
            EXPECT_EQ(log.find("nothing left to"), std::string::npos) << log;
        }
    }
}

TEST_F(UndoTest, HostBlobsAreDecodedBeforeTheyAreAccepted) {
    const auto instance = make();
    const auto* p = instance->plugin();
    const auto& ext = undo_delta(*instance);
    (void)tick(*instance, {set(0, 0.25)});

    // Each refused blob breaks one rule: it is empty, it stops after the format number, it has one
    // byte too many after the redo delta, or it carries an unknown format number.
    auto trailing = kParameterOnlyBlob;
    trailing.push_back(0);
    auto format_2 = kParameterOnlyBlob;
    format_2[0] = 2;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> refused = {
        {"empty", {}},
        {"format number only", {1, 0, 0, 0}},
        {"one byte after the redo delta", trailing},
        {"format 2", format_2},
    };
    host.reset_counters();
    // Each refusal is returned at once as false, from both undo and redo.
    for (const auto& [name, blob] : refused) {
        EXPECT_FALSE(ext.undo(p, 1, blob.data(), blob.size())) << name;
        EXPECT_FALSE(ext.redo(p, 1, blob.data(), blob.size())) << name;
    }
    host.clear_logs();
    // A null delta with a nonzero size is also refused, and it is reported through the host's log
    // with the extension and argument named.
    EXPECT_FALSE(ext.undo(p, 1, nullptr, 36));
    ASSERT_EQ(host.logs().size(), 1u);
    EXPECT_EQ(host.logs()[0].message, "clap_plugin_undo_delta.undo: null pointer: delta");
    // Since nothing was queued, the pump leaves the head at 1, where the single edit put it.
    EXPECT_EQ(host.callback_requests_from_main(), 0) << "nothing refused is queued";
    instance->pump();
    EXPECT_EQ(undo_of(save(*instance)).head, 1u);
}

TEST_F(UndoTest, AHostBlobAppliesNothingButProperties) {
    // Built by hand: undo deltas carrying a parameter, a property id the
    // plug-in does not have, the preset baseline and two domains a step must
    // not replace.
    const auto str = [](std::vector<uint8_t>& b, std::string_view s) {
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<uint8_t>(uint64_t{s.size()} >> (8 * i)));
        b.insert(b.end(), s.begin(), s.end());
    };
    // After the format number comes an eight-byte count of 3 domains, each written as a name
    // string and a content string, and later a count of 2 fields; the log line "domains=3
    // fields=2" checks these counts.
    std::vector<uint8_t> blob{1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    str(blob, "Fields");
    str(blob, R"({"parameters":{"0":0.1},"properties":{}})");
    str(blob, "Undo");
    str(blob, std::string(16, '\0'));
    str(blob, "__vremo_plugin_preset_baseline");
    str(blob, "{}");
    blob.insert(blob.end(), {2, 0, 0, 0, 0, 0, 0, 0});
    blob.insert(blob.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}); // parameter 0 = 0.5
    blob.insert(blob.end(), {99, 0, 0, 0, 1});                              // property 99 = 1
    str(blob, "1");
    blob.resize(blob.size() + 16, 0); // an empty redo delta

    hooks.capture_log("vremo_plugin::shell=info");
    const auto instance = make();
    (void)tick(*instance, {set(0, 0.25)});
    (void)hooks.take_log();
    const auto before = save(*instance);
    ASSERT_TRUE(undo_delta(*instance).undo(instance->plugin(), 1, blob.data(), blob.size()));
    instance->pump();
    const std::string log = hooks.take_log();
    // The parameter, the unknown property 99 and the Fields and Undo domains are all logged as
    // ignored. The only effect is the head stepping back to 0, so the saved fields stay the same
    // and both entries remain.
    for (const char* line :
         {"CLAP host undo domains=3 fields=2", "encountered parameter 0 - but that's a NO-OP",
          "Ignoring property 99 of an undo step", "Ignoring domain Fields of a host undo step",
          "Ignoring domain Undo of a host undo step", "undo: step_head forward=false new_head=0"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const auto after = save(*instance);
    EXPECT_EQ(fields_of(after), fields_of(before));
    EXPECT_EQ(undo_of(after).entries.size(), 2u);
    EXPECT_EQ(undo_of(after).head, 0u);
}

// The history ends at head 2 because the gesture on parameter 3, though spread over two ticks, is
// a single step after the edit of parameter 0.
TEST_F(UndoTest, AReopenedProjectCanUndoWhatWasDoneBeforeItWasSaved) {
    const auto a = make();
    (void)tick(*a, {set(0, 0.25)});
    (void)tick(*a, {begin(3), set(3, 40.0)});
    (void)tick(*a, {set(3, 42.0), end(3)});
    const auto project = save(*a);
    ASSERT_EQ(undo_of(project).head, 2u);

    const auto b = make();
    ASSERT_TRUE(b->load_state(project));
    // Loading and then saving again gives back the project's exact bytes, history included.
    EXPECT_EQ(save(*b), project);
    (void)tick(*b, {kUndo});
    // The first undo returns parameter 3 to its value from before the gesture and leaves parameter
    // 0 alone; the second undo returns parameter 0 to its starting 0.5.
    EXPECT_EQ(b->param_value(3), 5.0);
    EXPECT_EQ(b->param_value(0), 0.25);
    (void)tick(*b, {kUndo});
    EXPECT_EQ(b->param_value(0), 0.5);
    expect_history_agrees(*b);
    (void)tick(*b, {kRedo, kRedo});
    // Two redos bring the head back to 2, so the saved bytes match the project again.
    EXPECT_EQ(save(*b), project);
}

TEST_F(UndoTest, ABegunHostChangeIsNeverLeftOpen) {
    auto instance = make();
    const auto fresh = save(*instance);
    EXPECT_EQ(tick(*instance, {begin(0), set(0, 0.6)}), std::vector<std::string>{"begin"});
    // A state load drops the step being assembled.
    ASSERT_TRUE(instance->load_state(fresh));
    // The step being built when the state was loaded is reported as cancel on the next tick.
    // Releasing the control afterwards calls nothing, and the state stays the fresh one.
    EXPECT_EQ(tick(*instance, {}), std::vector<std::string>{"cancel"});
    EXPECT_EQ(tick(*instance, {end(0)}), std::vector<std::string>{});
    EXPECT_EQ(save(*instance), fresh);

    EXPECT_EQ(tick(*instance, {begin(0), set(0, 0.7)}), std::vector<std::string>{"begin"});
    // Destroying the instance while a change is begun must cancel that change exactly once.
    instance.reset();
    const auto calls = host.take_undo_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "cancel") << "destroyed with a control held";
}

// Random page edits, gestures, undos and redos, some with the editor closed
// in between: after every tick without a held control the history's state at
// its head is the instance's state; while a control is held the history
// waits. The host's changes are begun and ended in strict pairs.
TEST_F(UndoTest, HistoryAndLiveStateNeverDisagree) {
    struct Range {
        uint32_t id;
        double min, max;
    };
    std::vector<Range> ranges;
    {
        // The id and range of every parameter are read once from an instance with no editor, and
        // the random edits are drawn from them.
        const auto probe = make(false);
        const auto* params = probe->params();
        for (uint32_t i = 0; i < params->count(probe->plugin()); ++i) {
            clap_param_info_t info{};
            ASSERT_TRUE(params->get_info(probe->plugin(), i, &info));
            ranges.push_back({info.id, info.min_value, info.max_value});
        }
    }
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // Every third seed runs against a host without the undo extension, and there any host undo
        // call fails the run.
        const bool host_undo = seed % 3 != 0;
        host.offer_extension(CLAP_EXT_UNDO, host_undo);
        std::mt19937 rng(seed);
        const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
        const auto instance = make();
        bool editor = true;
        std::set<uint32_t> held;
        bool change_begun = false;
        std::optional<saved_state::UndoRecord> waiting; // the history when a control was taken

        for (int t = 0; t < 150; ++t) {
            std::vector<std::string> texts;
            if (!editor) {
                ASSERT_TRUE(hooks.open_editor(*instance));
                editor = true;
            } else if (pick(20) == 0) {
                hooks.close_editor(*instance);
                editor = false;
                held.clear();
            }
            for (size_t n = editor ? 1 + pick(3) : 0; n > 0; --n) {
                const Range& r = ranges[pick(ranges.size())];
                // Of the seven picks, three set a value, one begins a gesture, one ends one, one
                // undoes and one redoes.
                switch (pick(7)) {
                case 0:
                case 1:
                case 2: {
                    const double span = r.max - r.min;
                    // One value in five is the exact minimum, which tests setting a value the
                    // parameter may already have. The others are drawn from the range widened by a
                    // tenth of its span on each side; for 0 to 1 that is −0.1 to 1.1, so
                    // out-of-range values are sent too.
                    const double v = pick(5) == 0 ? r.min
                                                  : std::uniform_real_distribution<double>(
                                                        r.min - 0.1 * span, r.max + 0.1 * span)(rng);
                    texts.push_back(set(r.id, v));
                    break;
                }
                case 3:
                    texts.push_back(begin(r.id));
                    held.insert(r.id);
                    break;
                case 4: {
                    // When a control is held, half the time the smallest held id is released.
                    // Otherwise a random id is released, which may not be held, and erasing it
                    // from held then changes nothing.
                    const uint32_t id = !held.empty() && pick(2) ? *held.begin() : r.id;
                    texts.push_back(end(id));
                    held.erase(id);
                    break;
                }
                case 5: texts.push_back(kUndo); break;
                default: texts.push_back(kRedo); break;
                }
            }
            (void)host.take_undo_calls();
            for (const auto& text : texts)
                ASSERT_TRUE(hooks.post(*instance, text));
            // on_main_thread is called directly, so every tick runs even when no messages were
            // posted.
            instance->plugin()->on_main_thread(instance->plugin());
            // Each begin must come while no change is begun, and each other call, change_made or
            // cancel, must close a begun change.
            for (const auto& call : host.take_undo_calls()) {
                ASSERT_TRUE(host_undo);
                if (call.what == "begin") {
                    ASSERT_FALSE(change_begun) << "begin while a change is begun, tick " << t;
                    change_begun = true;
                } else {
                    ASSERT_TRUE(change_begun) << call.what << " without a begin, tick " << t;
                    change_begun = false;
                }
            }

            const auto state = save(*instance);
            const auto history = undo_of(state);
            // With no control held, the history's state at its head must equal the live fields,
            // and no host change may stay begun. While any control is held, the head and the entry
            // count must stay as they were when the first control was taken.
            if (held.empty()) {
                ASSERT_EQ(history.state_at_head(), fields_of(state)) << "tick " << t;
                ASSERT_FALSE(change_begun) << "tick " << t;
                waiting.reset();
            } else {
                if (!waiting) waiting = history;
                ASSERT_EQ(history.head, waiting->head) << "tick " << t;
                ASSERT_EQ(history.entries.size(), waiting->entries.size()) << "tick " << t;
            }
        }
    }
}
