// Host state save and load through "clap.state": the container with every
// domain, loads that change nothing unless the whole input is good, and the
// reasons a host is told.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/host/saved_state.hpp"
#include "tests/host/test_host.hpp"
#include "tests/support/parameter_rows.hpp"

using namespace test_host;
using saved_state::Container;
using saved_state::fields_of;
using saved_state::records_of;
using test_support::kParameterRows;

namespace {

// ---- container bytes, built and taken apart independently of the plug-in --------------

std::string preset_meta_payload(std::string_view json) {
    // The PresetMeta payload is itself length-prefixed: a u64 byte count and then the JSON text.
    Container c;
    c.u64(json.size()).raw(json);
    return {c.bytes.begin(), c.bytes.end()};
}

constexpr const char* kEditedMeta =
    R"({"pathInPresetDir":"Pads/Glass.bwk","displayName":"Glass","dirty":true})";

struct StateTest : ::testing::Test {
    PluginLibrary lib;
    TestHost host;

    // Sets bases the way a host does: value events in a process call; the
    // main thread takes them at its next callback.
    static void set_values(Instance& instance, TestHost& host,
                           const std::vector<std::pair<clap_id, double>>& values) {
        // An ASSERT failure here ends only this helper, not the calling test. Deactivating and
        // then pumping lets the main thread take the values before the caller saves.
        ASSERT_TRUE(instance.activate());
        AudioBlock block(16);
        InputEvents in;
        for (auto [id, v] : values)
            in.add_value(0, id, v);
        OutputEvents out;
        ASSERT_NE(instance.process(block, in, out), CLAP_PROCESS_ERROR);
        instance.deactivate();
        host.pump(instance.plugin());
    }

    // A failed save still counts as a failure, but it returns an empty vector so the test's
    // comparisons can go on.
    std::vector<uint8_t> save(Instance& instance) {
        auto bytes = instance.save_state();
        EXPECT_TRUE(bytes.has_value());
        return bytes.value_or(std::vector<uint8_t>{});
    }

    std::vector<std::string> error_logs() {
        std::vector<std::string> out;
        for (const auto& e : host.logs())
            if (e.severity == CLAP_LOG_ERROR) out.push_back(e.message);
        return out;
    }
};

} // namespace

TEST_F(StateTest, SavedStateRestoresIntoANewInstanceThroughOneByteStreams) {
    Instance a(lib, host);
    // Comparing 0.3 exactly after the JSON round trip requires the saved text to parse back to the
    // same double; 13294 checks that a large id is kept too.
    set_values(a, host, {{0, 0.25}, {13294, -6.5}, {3, 42.125}, {4, -0.75}, {5, 0.3}, {9, 0.0}});
    ASSERT_TRUE(
        a.load_state(Container().start().record("PresetMeta", preset_meta_payload(kEditedMeta)).end().bytes));

    const auto saved = a.save_state(1);
    ASSERT_TRUE(saved.has_value());
    const auto records = records_of(*saved);
    // Records come in the fixed order Fields, PresetMeta, Undo, and the loaded meta payload is
    // saved back unchanged.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].first, "Fields");
    EXPECT_EQ(records[1].first, "PresetMeta");
    EXPECT_EQ(records[2].first, "Undo");
    EXPECT_EQ(records[1].second, preset_meta_payload(kEditedMeta));
    const auto fields = fields_of(*saved);
    EXPECT_EQ(fields.size(), kParameterRows.size());
    EXPECT_EQ(fields.at(0), 0.25);
    EXPECT_EQ(fields.at(13294), -6.5);
    EXPECT_EQ(fields.at(3), 42.125);
    EXPECT_EQ(fields.at(4), -0.75);
    EXPECT_EQ(fields.at(5), 0.3);
    EXPECT_EQ(fields.at(9), 0.0);

    Instance b(lib, host);
    // A fresh instance must save something different, so the equality after loading shows the load
    // took effect.
    EXPECT_NE(save(b), *saved);
    ASSERT_TRUE(b.load_state(*saved, 1));
    EXPECT_EQ(save(b), *saved);
    EXPECT_TRUE(error_logs().empty());
    // Every parameter as the host reads it.
    const auto* params = a.params();
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(a.plugin()), kParameterRows.size());
    for (uint32_t i = 0; i < kParameterRows.size(); ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(a.plugin(), i, &info));
        ASSERT_TRUE(b.param_value(info.id).has_value());
        EXPECT_EQ(b.param_value(info.id), a.param_value(info.id)) << info.id;
    }
    EXPECT_EQ(b.param_value(3), 42.125);

    // And the restored values reach the audio thread.
    Instance c(lib, host);
    // Loads while active, so this checks the values through the active instance too.
    ASSERT_TRUE(c.activate());
    ASSERT_TRUE(c.load_state(*saved));
    c.deactivate();
    EXPECT_EQ(save(c), *saved);
}

TEST_F(StateTest, AFailedLoadChangesNothingAndTellsTheHostWhy) {
    const std::string good_fields = R"({"parameters":{"0":0.75,"7":0.125},"properties":{}})";
    const auto with_good = [&] { return Container().start().record("Fields", good_fields); };
    auto bad_utf8 = Container().start();
    bad_utf8.u64(2).raw("\xC3\x28").u64(0).end();
    // Head 0 of one entry with no domains and no fields: as a project saved
    // before a parameter existed lacks that parameter.
    const auto no_fields = Container().u64(0).u64(1).u64(0).u64(0).bytes;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // Lengths of 2^62 and 2^64-1 must be reported as short reads. Twelve zero bytes of Undo leave
    // the entry count unfinished, while sixteen give head 0 and no entries.
    const Case cases[] = {
        {"empty", {}, "failed to fill whole buffer"},
        {"version only", Container().start().bytes, "failed to fill whole buffer"},
        {"version 1", Container().u64(1).end().bytes, "Unsupported state version: must be 0"},
        {"no end marker", with_good().bytes, "failed to fill whole buffer"},
        {"payload cut short", Container().start().u64(6).raw("Fields").u64(100).raw(good_fields).bytes,
         "failed to fill whole buffer"},
        {"huge id length", with_good().u64(uint64_t{1} << 62).raw("Undo").bytes,
         "failed to fill whole buffer"},
        {"huge payload length", with_good().u64(4).raw("Undo").u64(~uint64_t{0}).raw("xyz").bytes,
         "failed to fill whole buffer"},
        {"id not UTF-8", bad_utf8.bytes, "stream did not contain valid UTF-8"},
        {"trailing byte in a payload",
         with_good().record("PresetMeta", preset_meta_payload(kEditedMeta) + " ").end().bytes,
         "Domain payload not fully consumed by loader"},
        {"bad preset meta",
         with_good().record("PresetMeta", preset_meta_payload(R"({"displayName":"x"})")).end().bytes,
         "missing field `dirty` at line 1 column 19"},
        {"bad fields after good ones",
         with_good().record("Fields", R"({"parameters":{},"properties":{}} {})").end().bytes,
         "syntax error while parsing value - unexpected '{'; expected end of input at line 1 column 35"},
        {"undo history cut short", with_good().record("Undo", std::string(12, '\0')).end().bytes,
         "failed to fill whole buffer"},
        {"undo history without entries", with_good().record("Undo", std::string(16, '\0')).end().bytes,
         "Deserialized states are empty"},
        {"undo history whose first entry lacks a field",
         with_good().record("Undo", std::string(no_fields.begin(), no_fields.end())).end().bytes,
         "Invalid undo history: its first entry lacks field 0"},
        {"fields value null",
         with_good().record("Fields", R"({"parameters":{"1":null},"properties":{}})").end().bytes,
         "invalid type: null, expected f64 at line 1 column 23"},
    };

    // Values and meta that differ from a fresh instance make it visible if a failed load resets
    // anything.
    Instance instance(lib, host);
    set_values(instance, host, {{0, 0.5}, {2, 0.1}});
    ASSERT_TRUE(instance.load_state(
        Container().start().record("PresetMeta", preset_meta_payload(kEditedMeta)).end().bytes));
    const auto before = save(instance);
    for (const auto& c : cases) {
        host.clear_logs();
        // A chunk of -1 and a chunk of 1 load each case in one go and one byte at a time; both
        // must fail, leave the saved bytes unchanged and log the same message, so there are two
        // identical lines.
        for (int64_t chunk : {int64_t{-1}, int64_t{1}}) {
            EXPECT_FALSE(instance.load_state(c.bytes, chunk)) << c.name;
            EXPECT_EQ(save(instance), before) << c.name;
        }
        EXPECT_EQ(error_logs(), std::vector<std::string>(2, "clap_plugin_state.load: " + c.message))
            << c.name;
    }
}

TEST_F(StateTest, AcceptedContainers) {
    const std::string mix_half = R"({"parameters":{"0":0.5},"properties":{}})";
    // The same fields in array form: the parameters object followed by the properties object.
    const std::string mix_quarter = R"([{"0":0.25},{}])";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        double mix;
        bool meta_kept;
    };
    // set_values puts the mix at 0.125 first, so a case that sends no Fields keeps 0.125. A
    // PresetMeta record replaces the edited meta, which is why meta_kept is false only where one
    // is present.
    const Case cases[] = {
        {"version and end marker only", Container().start().end().bytes, 0.125, true},
        {"fields only keep the preset meta", Container().start().record("Fields", mix_half).end().bytes, 0.5,
         true},
        {"unknown domains are skipped",
         Container()
             .start()
             .record("Mystery\n\x1b[31m", "anything")
             .record("Redo", std::string("\0\0\xff", 3))
             .record("PresetMeta", preset_meta_payload(R"({"displayName":"","dirty":false})"))
             .record("Fields", mix_half)
             .end()
             .bytes,
         0.5, false},
        {"later records apply over earlier ones",
         Container().start().record("Fields", mix_half).record("Fields", mix_quarter).end().bytes, 0.25,
         true},
        {"bytes after the end marker are not read",
         Container().start().record("Fields", mix_half).end().raw("garbage").bytes, 0.5, true},
    };
    for (const auto& c : cases) {
        // A fresh instance per case keeps one case's load from affecting the next.
        Instance instance(lib, host);
        set_values(instance, host, {{0, 0.125}, {8, 0.5}});
        ASSERT_TRUE(instance.load_state(
            Container().start().record("PresetMeta", preset_meta_payload(kEditedMeta)).end().bytes));
        host.clear_logs();
        // Loaded in chunks of 3 bytes, so reads split records at odd places.
        ASSERT_TRUE(instance.load_state(c.bytes, 3)) << c.name;
        EXPECT_TRUE(error_logs().empty()) << c.name;
        const auto saved = save(instance);
        EXPECT_EQ(fields_of(saved).at(0), c.mix) << c.name;
        EXPECT_EQ(fields_of(saved).at(8), 0.5) << c.name << ": fields left out keep their values";
        const auto records = records_of(saved);
        ASSERT_EQ(records.size(), 3u);
        // Records[1] is the PresetMeta record in the order checked above.
        EXPECT_EQ(records[1].second == preset_meta_payload(kEditedMeta), c.meta_kept) << c.name;
    }
}

TEST_F(StateTest, SaveAndLoadReportBrokenStreams) {
    Instance instance(lib, host);
    const auto* ext = instance.state();
    ASSERT_NE(ext, nullptr);

    MemoryOStream failing;
    failing.fail = true;
    EXPECT_FALSE(ext->save(instance.plugin(), &failing.stream));
    // A write that accepts 0 bytes and a read that returns -1 give different messages; a null
    // stream is refused too.
    clap_ostream_t full{nullptr, [](const clap_ostream_t*, const void*, uint64_t) -> int64_t { return 0; }};
    EXPECT_FALSE(ext->save(instance.plugin(), &full));
    clap_istream_t broken{nullptr, [](const clap_istream_t*, void*, uint64_t) -> int64_t { return -1; }};
    EXPECT_FALSE(ext->load(instance.plugin(), &broken));
    EXPECT_FALSE(ext->load(instance.plugin(), nullptr));
    // The four messages must appear in the order of the calls, the two save failures first.
    EXPECT_EQ(error_logs(), (std::vector<std::string>{
                                "clap_plugin_state.save: writing the host's output stream failed",
                                "clap_plugin_state.save: failed to write whole buffer",
                                "clap_plugin_state.load: reading the host's input stream failed",
                                "clap_plugin_state.load: null pointer: clap_istream",
                            }));
}
