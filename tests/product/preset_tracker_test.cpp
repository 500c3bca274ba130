// The preset's content hash over the product's fields, the baseline record
// that undo steps carry, and the preset tracker's dirty flag computed from them.
#include "plugin/src/shell/main_thread/preset_tracker.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "plugin/src/framework/util/siphash.hpp"
#include "src/parameters.hpp"
#include "src/state.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/parameter_rows.hpp"

using namespace vremo_plugin::shell::main_thread;
using vremo_plugin::shell::preset::PresetMeta;
namespace id = brindlewick::parameters::id;

namespace {

// Content hash of the product's fields with every parameter at its default, as computed by
// compute_content_hash.
constexpr uint64_t kDefaultsHash = 0x8fa503c4c1c0fd63ULL;

// Raw bytes of a text, the form that the snapshot encode and decode functions use.
std::vector<uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

class ContentHash : public ::testing::Test {
  protected:
    tarvo::state::StatePair pair = brindlewick::state::create_state_pair();
    // Reference into pair's main half, which pair owns for the life of the fixture.
    tarvo::state::MainThreadPluginState& state = *pair.main;
};

} // namespace

TEST_F(ContentHash, DefaultsAndMixAtPointSeven) {
    EXPECT_EQ(compute_content_hash(state), kDefaultsHash);

    state.set_parameter_value_raw(id::Mix, 0.7);
    // The stream spelled out: each field's id and base bits, in the table's order.
    vremo_plugin::framework::util::SipHasher13 by_hand;
    // The order of ids matters, because the hash runs over one stream: each field writes its id as
    // 4 little-endian bytes, then the bit pattern of its base double as 8 bytes, in table order.
    for (uint32_t field : test_support::parameter_ids()) {
        by_hand.write_u32_le(field);
        by_hand.write_u64_le(std::bit_cast<uint64_t>(state.get_parameter_value_raw(field)->base));
    }
    const uint64_t mix_hash = compute_content_hash(state);
    EXPECT_EQ(mix_hash, by_hand.finish());
    EXPECT_EQ(mix_hash, 0x97e163aa691df952ULL);

    // Modulation is not part of the preset; the base back where it was is.
    clap_event_param_mod_t mod{};
    // A full header and -1 wildcards for note, port, channel and key give a mod event that applies
    // to the Mix parameter as a whole.
    mod.header = {sizeof(mod), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    mod.param_id = id::Mix;
    mod.note_id = mod.port_index = mod.channel = mod.key = -1;
    mod.amount = 0.2;
    ASSERT_TRUE(state.handle_parameter_mod_event(mod));
    // The hash reads only base values, so a modulation of 0.2 leaves it unchanged.
    EXPECT_EQ(compute_content_hash(state), mix_hash);
    state.set_parameter_value_raw(id::Mix, 0.5);
    // Returning Mix to its 0.5 default gives back the defaults hash exactly, so the hash depends
    // only on the current bases and not on the path taken.
    EXPECT_EQ(compute_content_hash(state), kDefaultsHash);
}

TEST(PresetBaselineSnapshot, JsonKeepsTheHashExact) {
    const PresetBaselineSnapshot snapshot{"Pads/Soft.bwk", "Soft", kDefaultsHash};
    // The hash is written as a plain JSON integer, the decimal form of kDefaultsHash. A double
    // could not hold it exactly, so decode must read it as a 64-bit unsigned value.
    const std::string text = R"({"path_in_preset_dir":"Pads/Soft.bwk","display_name":"Soft",)"
                             R"("clean_content_hash":10350683462180076899})";
    EXPECT_EQ(snapshot.encode(), bytes_of(text));
    EXPECT_EQ(PresetBaselineSnapshot::decode(bytes_of(text)).value(), snapshot);

    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // 2^53 + 1 is the first integer a double cannot hold, and max is the top of the u64 range.
    // Both must survive encode and decode unchanged.
    for (uint64_t hash : {uint64_t{0}, (uint64_t{1} << 53) + 1, max}) {
        const PresetBaselineSnapshot s{std::nullopt, "", hash};
        EXPECT_EQ(PresetBaselineSnapshot::decode(s.encode()).value(), s);
    }
    // A missing path is none, unknown members are skipped.
    EXPECT_EQ(
        PresetBaselineSnapshot::from_json_text(R"({"display_name":"x","clean_content_hash":5,"more":1})")
            .value(),
        (PresetBaselineSnapshot{std::nullopt, "x", 5}));
}

TEST(PresetBaselineSnapshot, RefusesWhatIsNotABaseline) {
    struct Row {
        std::string text, error;
    };
    // Each row holds a text that decode must refuse and a fragment of the expected message. The
    // empty fragment always matches, so for not json only the refusal is checked.
    const Row rows[] = {
        {R"({"clean_content_hash":1})", "missing field `display_name`"},
        {R"({"display_name":"x"})", "missing field `clean_content_hash`"},
        {R"({"display_name":"x","clean_content_hash":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"display_name":"x","clean_content_hash":18446744073709551616})", "expected u64"},
        {R"({"display_name":"x","clean_content_hash":1.5})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"display_name":7,"clean_content_hash":1})", "invalid type: integer `7`, expected a string"},
        {"not json", ""},
    };
    for (const auto& row : rows) {
        auto decoded = PresetBaselineSnapshot::decode(bytes_of(row.text));
        ASSERT_FALSE(decoded) << row.text;
        EXPECT_NE(decoded.error().message.find(row.error), std::string::npos) << decoded.error().message;
    }
}

TEST_F(ContentHash, DirtyFollowsTheCleanHashOnceOneIsKnown) {
    // The tracker starts clean, with no clean hash known, so recompute_dirty has nothing to
    // compare against.
    PresetTracker tracker(PresetMeta{"Init Preset.bwk", "Init Preset", false});
    auto subscriber = tracker.meta().subscribe();
    test_support::LogCapture logs;

    // No clean hash: nothing happens, whatever the state.
    state.set_parameter_value_raw(id::Mix, 0.7);
    tracker.recompute_dirty(state);
    EXPECT_FALSE(tracker.meta().value().dirty);
    EXPECT_TRUE(subscriber->peek().empty());
    EXPECT_EQ(tracker.baseline(), nullptr);

    // Clean at the defaults.
    state.set_parameter_value_raw(id::Mix, 0.5);
    // mark_clean records the current hash, the defaults hash here, and returns the encoded
    // baseline. It leaves dirty false and notifies no subscriber.
    const auto baseline = tracker.mark_clean(state);
    EXPECT_EQ(tracker.clean_hash(), kDefaultsHash);
    EXPECT_TRUE(subscriber->peek().empty());
    state.set_parameter_value_raw(id::Mix, 0.7);

    tracker.recompute_dirty(state);
    EXPECT_TRUE(tracker.meta().value().dirty);
    // The move to dirty sets both of the low flag bits on the subscription. The log line shows
    // both hashes in hex.
    EXPECT_EQ(subscriber->consume(3).bits, 3);
    EXPECT_EQ(logs.count("preset: dirty_recompute clean=8fa503c4c1c0fd63 current=97e163aa691df952 dirty=true",
                         "INFO"),
              1);

    // Dirty already: the same answer tells nobody.
    tracker.recompute_dirty(state);
    EXPECT_TRUE(subscriber->peek().empty());

    state.set_parameter_value_raw(id::Mix, 0.5);
    // Back at the defaults, the current hash equals the clean one again, so dirty returns to false
    // and the meta matches the starting value.
    tracker.recompute_dirty(state);
    EXPECT_EQ(tracker.meta().value(), (PresetMeta{"Init Preset.bwk", "Init Preset", false}));
    EXPECT_EQ(logs.count("dirty=false"), 1);

    // The baseline carries the path, the display name and the clean hash as a decimal integer.
    // Both the value returned by mark_clean and the one the tracker keeps hold exactly this text.
    const auto expected = bytes_of(R"({"path_in_preset_dir":"Init Preset.bwk","display_name":"Init Preset",)"
                                   R"("clean_content_hash":10350683462180076899})");
    ASSERT_TRUE(baseline);
    EXPECT_EQ(*baseline, expected);
    ASSERT_TRUE(tracker.baseline());
    EXPECT_EQ(*tracker.baseline(), expected);
}

TEST(RestorePresetBaseline, TakesPathNameAndHashAndKeepsTheDirtyFlag) {
    PresetTracker tracker(PresetMeta{"A.bwk", "A", true});
    // Loading a baseline sets the clean hash to 42. The meta starts dirty, and restore must keep
    // that flag.
    ASSERT_TRUE(tracker.adopt_loaded_baseline(
        vremo_plugin::shell::undo::make_payload(PresetBaselineSnapshot{"A.bwk", "A", 42}.encode())));
    test_support::LogCapture logs;

    // A truncated text fails to decode. The error comes back as a prefixed message, and neither
    // the hash nor the meta changes.
    const auto error = tracker.restore_baseline(bytes_of("{"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("Error decoding preset baseline from undo history: ", 0), 0u) << *error;
    EXPECT_EQ(tracker.clean_hash(), 42u);
    EXPECT_EQ(tracker.meta().value(), (PresetMeta{"A.bwk", "A", true}));

    const PresetBaselineSnapshot before{std::nullopt, "Elsewhere", 0xabcULL};
    // A successful restore returns no error and takes the path, now none, the name and the hash.
    // The dirty flag is kept, not recomputed. The log prints the hash in hex without leading
    // zeros.
    EXPECT_EQ(tracker.restore_baseline(before.encode()), std::nullopt);
    EXPECT_EQ(tracker.clean_hash(), 0xabcu);
    EXPECT_EQ(tracker.meta().value(), (PresetMeta{std::nullopt, "Elsewhere", true}));
    EXPECT_EQ(logs.count("preset: baseline_restore name=Elsewhere hash=abc", "INFO"), 1);
}
