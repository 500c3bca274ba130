// Presets through the host and the page: "Init Preset" at creation, the
// preset bar's next, menu and save, the preset record and its dirty flag,
// undo across a load, and preset files that are not what they claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "tests/host/across_hosts.hpp"
#include "tests/host/saved_state.hpp"
#include "tests/host/test_host.hpp"
#include "tests/support/parameter_rows.hpp"

using namespace test_host;
using saved_state::Container;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBaselineKey = "__vremo_plugin_preset_baseline";

std::string fields(double mix) {
    return nlohmann::json{{"parameters", {{"0", mix}}}, {"properties", nlohmann::json::object()}}.dump();
}
std::string meta(const char* path, const char* name, bool dirty) {
    return nlohmann::ordered_json{
        {"pathInPresetDir", path ? nlohmann::ordered_json(path) : nlohmann::ordered_json()},
        {"displayName", name},
        {"dirty", dirty}}
        .dump();
}
std::string set(uint32_t id, double base) {
    return nlohmann::json{{"type", "SetParameterValue"}, {"id", id}, {"base", base}}.dump();
}
std::string next(bool forward) {
    return nlohmann::json{{"type", "LoadNextPreset"}, {"forward", forward}}.dump();
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PresetTest : public ::testing::Test {
  protected:
    PresetTest() {
        std::error_code ec;
        fs::remove_all(data_home() / "Vremo Audio", ec);
        fs::create_directories(presets);
    }
    // The files stay out of the tests that run after these in one process.
    ~PresetTest() override {
        hooks.capture_log(nullptr);
        instance.reset();
        std::error_code ec;
        fs::remove_all(data_home() / "Vremo Audio", ec);
    }

    // A preset file holding `records` (id, payload) in order.
    void write_preset(const fs::path& relative, std::vector<std::pair<std::string, std::string>> records) {
        Container c;
        c.start();
        for (const auto& [id, payload] : records)
            c.record(id, payload);
        c.end();
        fs::create_directories((presets / relative).parent_path());
        std::ofstream(presets / relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
    }
    void write_preset(const fs::path& relative, double mix) {
        write_preset(relative, {{"Fields", fields(mix)}});
    }

    Instance& make() {
        instance.emplace(library, host);
        EXPECT_TRUE(instance->init_ok());
        EXPECT_TRUE(hooks.open_editor(*instance));
        instance->pump();
        return *instance;
    }
    void tick(const std::vector<std::string>& texts) {
        for (const auto& t : texts)
            EXPECT_TRUE(hooks.post(*instance, t)) << t;
        instance->pump();
    }
    // A tick without a callback request (a host state load asks for none).
    void on_main_thread() { instance->plugin()->on_main_thread(instance->plugin()); }
    std::vector<uint8_t> save() const { return instance->save_state().value_or(std::vector<uint8_t>{}); }
    // The "PresetMeta" record's JSON text.
    std::string preset_meta() const { return saved_state::record(save(), "PresetMeta").substr(8); }
    double mix() const { return instance->param_value(0).value_or(-1.0); }
    // The texts of the errors the page was shown since the last clear.
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& s : hooks.scripts(*instance))
            if (s.find("'VremoPlugin__Error'") != std::string::npos) out.push_back(s);
        return out;
    }
    // Waits for the preset folder's first scan to reach the instance: the
    // menu then lists files. Answers the menu's JSON (the bound only ends a
    // run whose scan never comes).
    nlohmann::json wait_for_menu() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            hooks.clear_scripts(*instance);
            tick({R"({"type":"OpenPresetSelection","x":12.5,"y":30})"});
            const auto calls = hooks.native_calls(*instance);
            EXPECT_EQ(calls.size(), 1u);
            const std::string head = "menu 12.5 30.0 ";
            if (calls.empty() || calls.back().rfind(head, 0) != 0) return {};
            auto menu = nlohmann::json::parse(calls.back().substr(head.size()));
            if (menu["children"][0]["title"] != "No presets found" ||
                std::chrono::steady_clock::now() > deadline)
                return menu;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void choose(const std::string& menu_id) {
        ASSERT_TRUE(hooks.native_event(*instance, nlohmann::json{{"menu", menu_id}}.dump()));
        instance->pump();
    }
    // The save button opens the dialog, which answers `path`.
    void answer_save_dialog(const fs::path& path) {
        tick({R"({"type":"SavePreset"})"});
        ASSERT_TRUE(hooks.native_event(*instance, nlohmann::json{{"saveDialog", path.string()}}.dump()));
        instance->pump();
    }

    const fs::path presets = data_home() / "Vremo Audio" / "Brindlewick" / "Presets";
    PluginLibrary library{test_plugin_path()};
    TestHost host;
    TestHooks hooks{library};
    std::optional<Instance> instance;
};

// The same over every kind of host that runs the ticks the plug-in asks for.
using PresetAcrossHosts = AcrossHosts<PresetTest>;
INSTANTIATE_TEST_SUITE_P(HostKinds, PresetAcrossHosts, ::testing::ValuesIn(kTickingHosts), HostKindName());

} // namespace

TEST_F(PresetTest, InitPresetIsLoadedAtCreationAsTheFirstEntrysBaseline) {
    write_preset("Init Preset.bwk", 0.7);
    make();
    EXPECT_DOUBLE_EQ(mix(), 0.7);
    EXPECT_TRUE(host.take_undo_calls().empty()) << "creation calls no host undo";
    const auto state = save();
    // The fresh instance's 460 bytes, with the preset's record (24 bytes
    // longer) and the baseline on entry 0 (8 + 30 key bytes, 8 + 111 JSON bytes).
    EXPECT_EQ(state.size(), 641u);
    EXPECT_EQ(saved_state::record(state, "PresetMeta").substr(8),
              meta("Init Preset.bwk", "Init Preset", false));
    const auto history = saved_state::undo_of(state);
    EXPECT_EQ(history.head, 0u);
    ASSERT_EQ(history.entries.size(), 1u);
    EXPECT_EQ(history.entries[0].domains, std::vector<std::string>{kBaselineKey});
    // The clean hash of the defaults with Mix 0.7.
    EXPECT_EQ(history.entries[0].payloads[0],
              R"({"path_in_preset_dir":"Init Preset.bwk","display_name":"Init Preset",)"
              R"("clean_content_hash":10944138153046178130})");
    EXPECT_EQ(history.entries[0].parameters, saved_state::fields_of(state));
}

TEST_F(PresetTest, AChangeAwayMakesThePresetDirtyAndTheChangeBackCleanAgain) {
    write_preset("Init Preset.bwk", 0.7);
    make();
    hooks.clear_scripts(*instance);
    tick({set(0, 0.3)});
    EXPECT_EQ(preset_meta(), meta("Init Preset.bwk", "Init Preset", true));
    tick({set(0, 0.7)});
    EXPECT_EQ(preset_meta(), meta("Init Preset.bwk", "Init Preset", false));
    // Within a drag the flag waits for the release.
    tick({R"({"type":"BeginParameterGesture","id":0})", set(0, 0.2)});
    EXPECT_EQ(preset_meta(), meta("Init Preset.bwk", "Init Preset", false));
    tick({R"({"type":"EndParameterGesture","id":0})"});
    EXPECT_EQ(preset_meta(), meta("Init Preset.bwk", "Init Preset", true));
    int dirty_events = 0;
    for (const auto& s : hooks.scripts(*instance))
        if (s.find("'StateDomain_PresetMeta'") != std::string::npos) ++dirty_events;
    EXPECT_EQ(dirty_events, 3) << "dirty, clean, dirty: one event per change of the flag";
}

TEST_F(PresetTest, UndoAndRedoAcrossAPresetLoadRestoreValuesAndThePresetRecord) {
    write_preset("Init Preset.bwk", 0.7);
    write_preset("Bright.bwk", 0.2);
    make();
    ASSERT_TRUE(instance->activate());
    (void)wait_for_menu();
    hooks.clear_scripts(*instance);
    choose("PRESET:Bright.bwk");
    EXPECT_DOUBLE_EQ(mix(), 0.2);
    EXPECT_EQ(preset_meta(), meta("Bright.bwk", "Bright", false));
    // The host and the page hear every parameter.
    AudioBlock block(16);
    OutputEvents out;
    (void)instance->process(block, InputEvents{}, out);
    size_t values = 0;
    for (const auto& e : out.param_events())
        values += e.type == CLAP_EVENT_PARAM_VALUE;
    EXPECT_EQ(values, test_support::kParameterRows.size());
    size_t page_values = 0;
    for (const auto& s : hooks.scripts(*instance))
        page_values += s.find("'VremoPlugin__ParameterValue'") != std::string::npos;
    EXPECT_EQ(page_values, test_support::kParameterRows.size());

    tick({set(0, 0.4)});
    EXPECT_EQ(preset_meta(), meta("Bright.bwk", "Bright", true));
    tick({R"({"type":"Undo"})"});
    EXPECT_DOUBLE_EQ(mix(), 0.2);
    EXPECT_EQ(preset_meta(), meta("Bright.bwk", "Bright", false));
    tick({R"({"type":"Undo"})"});
    EXPECT_DOUBLE_EQ(mix(), 0.7);
    EXPECT_EQ(preset_meta(), meta("Init Preset.bwk", "Init Preset", false));
    tick({R"({"type":"Redo"})"});
    EXPECT_DOUBLE_EQ(mix(), 0.2);
    EXPECT_EQ(preset_meta(), meta("Bright.bwk", "Bright", false));

    // A project reopened keeps the clean hash: the change back is clean again.
    const auto state = save();
    instance.reset();
    make();
    ASSERT_TRUE(instance->load_state(state));
    on_main_thread();
    tick({set(0, 0.9)});
    EXPECT_EQ(preset_meta(), meta("Bright.bwk", "Bright", true));
    tick({set(0, 0.2)});
    EXPECT_EQ(preset_meta(), meta("Bright.bwk", "Bright", false));
}

TEST_P(PresetAcrossHosts, TheHostsUndoOfALoadBringsBackThePresetRecordAndLeavesValuesToTheHost) {
    write_preset("Init Preset.bwk", 0.7);
    write_preset("Bright.bwk", 0.2);
    make();
    (void)wait_for_menu();
    (void)host.take_undo_calls();
    choose("PRESET:Bright.bwk");
    const auto calls = host.take_undo_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].what, "change_made");
    const auto& blob = calls[1].delta;
    const auto* ext = instance->extension<clap_plugin_undo_delta_t>(CLAP_EXT_UNDO_DELTA);
    ASSERT_NE(ext, nullptr);
    const auto* p = instance->plugin();

    ASSERT_TRUE(ext->undo(p, 1, blob.data(), blob.size()));
    instance->pump();
    EXPECT_DOUBLE_EQ(mix(), 0.2) << "the host restores parameters itself";
    EXPECT_EQ(preset_meta(), meta("Init Preset.bwk", "Init Preset", true));
    ASSERT_TRUE(ext->redo(p, 1, blob.data(), blob.size()));
    instance->pump();
    EXPECT_EQ(preset_meta(), meta("Bright.bwk", "Bright", false));
    EXPECT_TRUE(host.take_undo_calls().empty());
}

// A save names the state the history stands on: undoing the edit it was
// saved from brings back the preset before it, redoing it the saved one.
TEST_F(PresetTest, UndoAndRedoAcrossASaveRestoreThePresetRecord) {
    write_preset("Init Preset.bwk", 0.7);
    make();
    tick({set(0, 0.3)});
    answer_save_dialog(presets / "Mine");
    ASSERT_EQ(preset_meta(), meta("Mine.bwk", "Mine", false));
    struct Step {
        const char* message;
        double mix;
        std::string bar;
    };
    for (const Step& s : {Step{R"({"type":"Undo"})", 0.7, meta("Init Preset.bwk", "Init Preset", false)},
                          Step{R"({"type":"Redo"})", 0.3, meta("Mine.bwk", "Mine", false)}}) {
        tick({s.message});
        EXPECT_DOUBLE_EQ(mix(), s.mix);
        EXPECT_EQ(preset_meta(), s.bar);
    }
}

TEST_F(PresetTest, ABadBaselineInALoadedHistoryIsShownAndLeavesTheCleanHashUnknown) {
    write_preset("Init Preset.bwk", 0.7);
    make();
    auto state = save();
    // The baseline's JSON made invalid in place: "{" becomes "[".
    const std::string head = R"({"path_in_preset_dir")";
    auto at = std::search(state.begin(), state.end(), head.begin(), head.end());
    ASSERT_NE(at, state.end());
    *at = '[';
    hooks.clear_scripts(*instance);
    ASSERT_TRUE(instance->load_state(state));
    on_main_thread();
    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Error decoding preset baseline from loaded undo history: "), std::string::npos);
    tick({set(0, 0.3)});
    tick({set(0, 0.7)});
    EXPECT_EQ(preset_meta(), meta("Init Preset.bwk", "Init Preset", true)) << "no clean hash to come back to";
}

TEST_F(PresetTest, APresetSetsParameterValuesOnly) {
    write_preset("Init Preset.bwk", 0.7);
    // An undo history, a preset record and an unknown record from elsewhere.
    const std::string history(8 + 8, '\0'); // head 0 and no entries: not even a valid history
    write_preset("Foreign.bwk", {{"Undo", history},
                                 {"Fields", fields(0.35)},
                                 {"PresetMeta", std::string(1, '\x05') + std::string(7, '\0') + "{bad}"},
                                 {"Mystery", "?"}});
    make();
    hooks.capture_log("vremo_plugin::shell=warn");
    const auto before = saved_state::undo_of(save());
    (void)wait_for_menu();
    choose("PRESET:Foreign.bwk");
    EXPECT_DOUBLE_EQ(mix(), 0.35);
    EXPECT_EQ(preset_meta(), meta("Foreign.bwk", "Foreign", false));
    const auto after = saved_state::undo_of(save());
    ASSERT_EQ(after.entries.size(), before.entries.size() + 1) << "the load is one step of the held history";
    EXPECT_EQ(after.entries[0].parameters, before.entries[0].parameters);
    const std::string log = hooks.take_log();
    for (const char* id : {"Undo", "PresetMeta", "Mystery"})
        EXPECT_NE(log.find(std::string("Ignoring the record ") + id + " of a preset file"), std::string::npos)
            << log;
}

TEST_P(PresetAcrossHosts, SavingPutsTheExtensionOnAndContinuesFromTheNewFile) {
    write_preset("Init Preset.bwk", 0.7);
    write_preset("Zed.bwk", 0.1);
    make();
    (void)wait_for_menu();
    hooks.clear_scripts(*instance);
    tick({R"({"type":"SavePreset"})"});
    const std::string request = nlohmann::json{
        {"title", "Save Brindlewick Preset"},
        {"folder", presets.string()},
        {"filterName", "Brindlewick Preset"},
        {"extension", "bwk"}}.dump();
    EXPECT_EQ(hooks.native_calls(*instance), std::vector<std::string>{"save " + request});
    struct Case {
        const char* chosen;
        const char* written;
        double mix;
    };
    for (const Case& c : {Case{"Mine", "Mine.bwk", 0.25}, Case{"Other.txt", "Other.bwk", 0.3}}) {
        SCOPED_TRACE(c.chosen);
        tick({set(0, c.mix)});
        answer_save_dialog(presets / c.chosen);
        ASSERT_TRUE(fs::is_regular_file(presets / c.written));
        EXPECT_FALSE(fs::exists(presets / c.chosen));
        const auto records = saved_state::records_of(read_file(presets / c.written));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].first, "Fields");
        EXPECT_EQ(nlohmann::json::parse(records[0].second)["parameters"]["0"], c.mix);
        EXPECT_EQ(preset_meta(), meta(c.written, fs::path(c.written).stem().c_str(), false));
        // Saved is clean: the change back to it is clean again.
        tick({set(0, 0.9)});
        tick({set(0, c.mix)});
        EXPECT_EQ(preset_meta(), meta(c.written, fs::path(c.written).stem().c_str(), false));
    }
    // Before the next scan lists it, next steps on from the new file's name.
    tick({next(true)});
    EXPECT_EQ(preset_meta(), meta("Zed.bwk", "Zed", false));
}

TEST_F(PresetTest, ASaveAnswerWritesOnlyForTheOpenDialogAndAnAbsolutePath) {
    make();
    hooks.capture_log("vremo_plugin::shell::gui=warn");
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(presets))
            names.insert(entry.path().filename().string());
        return names;
    };
    // Whether the save button opened the dialog first, the helper's answer
    // (none: cancelled), and the preset files there are then.
    struct Case {
        const char* what;
        bool dialog;
        std::optional<std::string> answer;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {"no dialog open", false, (presets / "Stray").string(), {}},
        {"a relative path", true, "Relative", {}},
        {"an empty path", true, "", {}},
        {"the dialog's answer", true, (presets / "Chosen").string(), {"Chosen.bwk"}},
        {"a second answer to that dialog", false, (presets / "Second").string(), {"Chosen.bwk"}},
        {"a cancel", true, std::nullopt, {"Chosen.bwk"}},
        {"an answer after the cancel", false, (presets / "Late").string(), {"Chosen.bwk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dialog) tick({R"({"type":"SavePreset"})"});
        const nlohmann::json answer = c.answer ? nlohmann::json(*c.answer) : nlohmann::json();
        ASSERT_TRUE(hooks.native_event(*instance, nlohmann::json{{"saveDialog", answer}}.dump()));
        instance->pump();
        EXPECT_EQ(files(), c.files);
    }
    const bool relative_written = fs::exists("Relative.bwk");
    fs::remove("Relative.bwk");
    EXPECT_FALSE(relative_written) << "nothing is written where the host happens to run";
    const std::string log = hooks.take_log();
    EXPECT_NE(log.find("Ignoring a save dialog answer: no save dialog is open"), std::string::npos) << log;
    EXPECT_NE(log.find("Ignoring the save dialog's answer \"Relative\": it is not an absolute path"),
              std::string::npos)
        << log;
}

TEST_P(PresetAcrossHosts, AFailingSaveKeepsTheOldFileAndSaysWhy) {
    write_preset("Kept.bwk", 0.6);
    const auto old = read_file(presets / "Kept.bwk");
    make();
    tick({set(0, 0.1)});
    hooks.clear_scripts(*instance);
    // A disk that takes only a few bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tiny = saved;
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    answer_save_dialog(presets / "Kept.bwk");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(read_file(presets / "Kept.bwk"), old);
    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(R"(Error writing preset file \")" + (presets / "Kept.bwk").string()),
              std::string::npos)
        << shown[0];
    EXPECT_EQ(preset_meta(), meta(nullptr, "", true)) << "a failed save is no preset";
    size_t left = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(presets))
        ++left;
    EXPECT_EQ(left, 1u) << "no temporary file is left behind";
}

TEST_F(PresetTest, APipeNamedLikeAPresetIsRefusedWithoutWaiting) {
    write_preset("Init Preset.bwk", 0.7);
    ASSERT_EQ(mkfifo((presets / "Pipe.bwk").c_str(), 0600), 0);
    make();
    (void)wait_for_menu();
    hooks.clear_scripts(*instance);
    choose("PRESET:Pipe.bwk");
    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(R"(Error opening preset file \")" + (presets / "Pipe.bwk").string()),
              std::string::npos)
        << shown[0];
    EXPECT_NE(shown[0].find("not a regular file"), std::string::npos) << shown[0];
    EXPECT_DOUBLE_EQ(mix(), 0.7);
    EXPECT_EQ(preset_meta(), meta("Init Preset.bwk", "Init Preset", false));
}

TEST_P(PresetAcrossHosts, NextAndPreviousFollowThePathOrderAndTheMenuTheFolder) {
    write_preset("b.bwk", 0.2);
    write_preset("Init Preset.bwk", 0.7);
    write_preset("A.bwk", 0.1);
    write_preset("Pads/Soft.bwk", 0.4);
    make();
    const auto menu = wait_for_menu();
    auto entry = [](const char* id, const char* title) {
        return nlohmann::json{{"id", id}, {"title", title}, {"enabled", true}};
    };
    EXPECT_EQ(
        menu,
        (nlohmann::json{
            {"title", "Presets"},
            {"enabled", true},
            {"children",
             {entry("PRESET:Init Preset.bwk", "Init Preset"),
              {{"title", "Pads"}, {"enabled", true}, {"children", {entry("PRESET:Pads/\\Soft.bwk", "Soft")}}},
              entry("PRESET:A.bwk", "A"),
              entry("PRESET:b.bwk", "b")}}}));
    // From "Init Preset", loaded at creation.
    struct Step {
        bool forward;
        const char* path;
        double mix;
    };
    const Step steps[] = {{true, "A.bwk", 0.1},          {true, "b.bwk", 0.2},
                          {true, "Pads/Soft.bwk", 0.4},  {true, "Init Preset.bwk", 0.7},
                          {false, "Pads/Soft.bwk", 0.4}, {false, "b.bwk", 0.2}};
    for (const Step& s : steps) {
        tick({next(s.forward)});
        EXPECT_EQ(nlohmann::json::parse(preset_meta())["pathInPresetDir"], s.path);
        EXPECT_DOUBLE_EQ(mix(), s.mix) << s.path;
    }
}

// A host undo or redo that arrives with a preset load in one tick: as with
// the editor's undo, the load is its own step first, on record under the
// loaded preset's name; the host's step then brings back its baseline, and
// the bar shows that preset as changed while the loaded values are live.
TEST_F(PresetTest, AHostStepInTheTickOfALoadLeavesTheLoadUnderItsOwnName) {
    write_preset("Init Preset.bwk", 0.7);
    write_preset("A.bwk", 0.2);
    write_preset("B.bwk", 0.4);
    const auto newest_baseline = [&] {
        const auto history = saved_state::undo_of(save());
        EXPECT_EQ(history.entries.back().domains, std::vector<std::string>{kBaselineKey});
        return nlohmann::json::parse(history.entries.back().payloads.at(0));
    };
    // B's record as a plain load makes it.
    make();
    (void)wait_for_menu();
    choose("PRESET:B.bwk");
    const auto b_record = newest_baseline();
    ASSERT_EQ(b_record["display_name"], "B");

    for (bool redo : {false, true}) {
        SCOPED_TRACE(redo ? "redo" : "undo");
        instance.reset();
        make();
        (void)wait_for_menu();
        (void)host.take_undo_calls();
        choose("PRESET:A.bwk");
        const auto calls = host.take_undo_calls();
        ASSERT_EQ(calls.size(), 2u);
        const auto blob = calls[1].delta;
        const auto* ext = instance->extension<clap_plugin_undo_delta_t>(CLAP_EXT_UNDO_DELTA);
        ASSERT_NE(ext, nullptr);
        const auto* p = instance->plugin();
        if (redo) {
            ASSERT_TRUE(ext->undo(p, 1, blob.data(), blob.size()));
            instance->pump();
        }
        // Before the next tick: B from the menu, then the host's step.
        ASSERT_TRUE(hooks.native_event(*instance, R"({"menu":"PRESET:B.bwk"})"));
        ASSERT_TRUE((redo ? ext->redo : ext->undo)(p, 1, blob.data(), blob.size()));
        on_main_thread();

        EXPECT_DOUBLE_EQ(mix(), 0.4) << "the host restores parameters itself";
        EXPECT_EQ(newest_baseline(), b_record);
        EXPECT_EQ(preset_meta(),
                  redo ? meta("A.bwk", "A", true) : meta("Init Preset.bwk", "Init Preset", true));
        const auto made = host.take_undo_calls();
        ASSERT_EQ(made.size(), 2u) << "the load is a change of its own";
        EXPECT_EQ(made[1].what, "change_made");
        const std::string b_payload = saved_state::undo_of(save()).entries.back().payloads.at(0);
        EXPECT_NE(std::search(made[1].delta.begin(), made[1].delta.end(), b_payload.begin(), b_payload.end()),
                  made[1].delta.end())
            << "the host's change of the load carries its baseline";
    }
}

// Undoing the first load of an instance that had no preset brings back the
// bar as it was, changed or not, by the editor's undo and by the host's.
TEST_F(PresetTest, UndoingTheFirstLoadBringsBackTheBarAsItWas) {
    write_preset("A.bwk", 0.2);
    struct Case {
        const char* name;
        bool edit_first;
        bool host_undo;
    };
    for (const Case& c :
         {Case{"fresh", false, false}, Case{"changed", true, false}, Case{"host", false, true}}) {
        SCOPED_TRACE(c.name);
        instance.reset();
        make();
        const double before = c.edit_first ? 0.3 : 0.5;
        if (c.edit_first) tick({set(0, before)});
        const std::string bar = meta(nullptr, "", c.edit_first);
        ASSERT_EQ(preset_meta(), bar);
        (void)wait_for_menu();
        (void)host.take_undo_calls();
        choose("PRESET:A.bwk");
        ASSERT_EQ(preset_meta(), meta("A.bwk", "A", false));
        if (c.host_undo) {
            const auto calls = host.take_undo_calls();
            ASSERT_EQ(calls.size(), 2u);
            const auto* ext = instance->extension<clap_plugin_undo_delta_t>(CLAP_EXT_UNDO_DELTA);
            ASSERT_TRUE(ext->undo(instance->plugin(), 1, calls[1].delta.data(), calls[1].delta.size()));
            instance->pump();
            EXPECT_EQ(preset_meta(), meta(nullptr, "", true))
                << "A's values are live until the host restores";
            InputEvents in;
            in.add_value(0, 0, before);
            OutputEvents out;
            instance->flush(in, out);
        } else {
            tick({R"({"type":"Undo"})"});
        }
        EXPECT_DOUBLE_EQ(mix(), before);
        EXPECT_EQ(preset_meta(), bar);
        if (!c.host_undo) {
            tick({R"({"type":"Redo"})"});
            EXPECT_EQ(preset_meta(), meta("A.bwk", "A", false));
        }
    }
}

TEST_F(PresetTest, EveryNameTheFolderTakesCanBeSaved) {
    write_preset("Init Preset.bwk", 0.7);
    make();
    hooks.clear_scripts(*instance);
    // With ".bwk", 232 and 255 bytes: the longest name a folder takes.
    for (size_t length : {228u, 251u}) {
        const std::string name(length, 'n');
        answer_save_dialog(presets / name);
        EXPECT_TRUE(fs::is_regular_file(presets / (name + ".bwk"))) << length;
        EXPECT_EQ(preset_meta(), meta((name + ".bwk").c_str(), name.c_str(), false));
    }
    EXPECT_TRUE(errors().empty());
    // One byte more: the folder refuses it, and says why.
    answer_save_dialog(presets / std::string(252, 'n'));
    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("File name too long"), std::string::npos) << shown[0];
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(presets))
        ++files;
    EXPECT_EQ(files, 3u) << "no temporary file is left behind";
}

// The editor shows menus up to 64 levels deep: folders deeper than that are
// left out of the preset menu (logged once), and the menu still opens.
TEST_F(PresetTest, PresetsTooDeepForTheMenuAreLeftOutAndTheRestIsThere) {
    write_preset("Init Preset.bwk", 0.7);
    const auto folder = [](int level) {
        std::string name = std::to_string(level);
        return name.insert(0, 1, 'L');
    };
    fs::path deep;
    for (int level = 1; level <= 70; ++level) {
        deep /= folder(level);
        // The menu's top level and 63 folders make 64 levels.
        if (level == 63) write_preset(deep / "Edge.bwk", 0.1);
        if (level == 64) write_preset(deep / "Beyond.bwk", 0.2);
    }
    write_preset(deep / "Deepest.bwk", 0.3);
    hooks.capture_log("vremo_plugin=warn");
    make();
    std::function<size_t(const nlohmann::json&)> depth = [&](const nlohmann::json& submenu) {
        size_t deepest = 0;
        for (const auto& child : submenu["children"])
            if (child.contains("children")) deepest = std::max(deepest, depth(child));
        return 1 + deepest;
    };
    for (int open = 0; open < 2; ++open) {
        const auto menu = wait_for_menu();
        EXPECT_EQ(depth(menu), 64u);
        const std::string text = menu.dump();
        EXPECT_NE(text.find(R"("PRESET:Init Preset.bwk")"), std::string::npos);
        EXPECT_NE(text.find("L63/\\\\Edge.bwk"), std::string::npos);
        EXPECT_EQ(text.find("Beyond"), std::string::npos);
        EXPECT_EQ(text.find("Deepest"), std::string::npos);
    }
    const std::string log = hooks.take_log();
    size_t lines = 0;
    for (size_t at = log.find("leaves out"); at != std::string::npos; at = log.find("leaves out", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    std::string edge = "PRESET:";
    for (int level = 1; level <= 63; ++level)
        edge.append(folder(level)).append("/\\");
    choose(edge + "Edge.bwk");
    EXPECT_DOUBLE_EQ(mix(), 0.1);
}

namespace {

std::vector<uint8_t> fixture(const char* name) {
    return read_file(fs::path(BRINDLEWICK_HOST_FIXTURES) / name);
}

} // namespace

// A project saved by the build before the bar's baseline (below): "Init
// Preset" (Mix 0.7) loaded at creation, "Bright" (0.2) chosen, Mix set to
// 0.4. It loads as it was saved, and undo and redo walk it as they did.
TEST_F(PresetTest, AProjectOfTheBuildBeforeLoadsAndUndoesAsItDid) {
    write_preset("Init Preset.bwk", 0.7);
    write_preset("Bright.bwk", 0.2);
    const auto project = fixture("state_before_bar_baseline.bin");
    ASSERT_FALSE(project.empty());
    make();
    ASSERT_TRUE(instance->load_state(project));
    on_main_thread();
    EXPECT_EQ(save(), project);
    struct Step {
        const char* message;
        double mix;
        std::string bar;
    };
    for (const Step& s : {Step{nullptr, 0.4, meta("Bright.bwk", "Bright", true)},
                          Step{R"({"type":"Undo"})", 0.2, meta("Bright.bwk", "Bright", false)},
                          Step{R"({"type":"Undo"})", 0.7, meta("Init Preset.bwk", "Init Preset", false)},
                          Step{R"({"type":"Redo"})", 0.2, meta("Bright.bwk", "Bright", false)},
                          Step{R"({"type":"Redo"})", 0.4, meta("Bright.bwk", "Bright", true)}}) {
        if (s.message) tick({s.message});
        EXPECT_DOUBLE_EQ(mix(), s.mix);
        EXPECT_EQ(preset_meta(), s.bar);
    }
    EXPECT_EQ(save(), project);
}

// A project with the bar's baseline: Mix set to 0.3 with no preset (the bar
// shows no name, changed), then "A" (0.2) chosen. The entry the load follows
// holds the bar as it was, in the baseline's own format, so the build before
// reads the same bytes (and shows the same bar on undo); this build writes
// exactly the committed file.
TEST_F(PresetTest, AProjectWithTheBarsBaselineIsInTheFormatTheBuildBeforeReads) {
    write_preset("A.bwk", 0.2);
    make();
    tick({set(0, 0.3)});
    (void)wait_for_menu();
    choose("PRESET:A.bwk");
    const auto project = save();
    EXPECT_EQ(project, fixture("state_with_bar_baseline.bin"));
    const auto history = saved_state::undo_of(project);
    ASSERT_EQ(history.entries.size(), 3u);
    EXPECT_TRUE(history.entries[0].domains.empty());
    ASSERT_EQ(history.entries[1].domains, std::vector<std::string>{kBaselineKey});
    const auto bar = nlohmann::json::parse(history.entries[1].payloads[0]);
    EXPECT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar["path_in_preset_dir"], nullptr);
    EXPECT_EQ(bar["display_name"], "");
    EXPECT_TRUE(bar["clean_content_hash"].is_number_unsigned());

    instance.reset();
    make();
    ASSERT_TRUE(instance->load_state(project));
    on_main_thread();
    tick({R"({"type":"Undo"})"});
    EXPECT_DOUBLE_EQ(mix(), 0.3);
    EXPECT_EQ(preset_meta(), meta(nullptr, "", true));
}
