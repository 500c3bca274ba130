// Change broadcast and the JSON state domain, with the preset metadata record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/src/framework/state/json_domain.hpp"
#include "plugin/src/shell/preset.hpp"
#include "tests/framework/editor_fakes.hpp"

namespace {

using vremo_plugin::framework::io::util::SliceReader;
using vremo_plugin::framework::state::DirtyBroadcast;
using vremo_plugin::framework::state::DirtyFlags;
using vremo_plugin::shell::preset::PresetMeta;
using vremo_plugin::shell::preset::PresetMetaDomain;

// Builds a payload in the form the domain reads: the JSON text's byte count as 8 little-endian
// bytes, then the text. For "{}" that is 2,0,0,0,0,0,0,0 followed by '{' and '}'.
std::vector<uint8_t> payload_of(std::string_view json) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<uint8_t>(uint64_t{json.size()} >> (8 * i)));
    for (char c : json)
        bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

} // namespace

TEST(DirtyBroadcast, SubscribersConsumeIndependentlyAndDroppedOnesAreForgotten) {
    DirtyBroadcast broadcast;
    auto a = broadcast.subscribe();
    auto dropped = broadcast.subscribe();
    auto b = broadcast.subscribe();
    // One of the three subscriptions is dropped before the change, so subscriber_count reports 2.
    dropped.reset();
    broadcast |= DirtyFlags{DirtyFlags::ALL};
    EXPECT_EQ(broadcast.subscriber_count(), 2u);

    // consume returns only the requested bits that were set and clears them, leaving the rest;
    // peek reads without clearing.
    EXPECT_EQ(a->consume(DirtyFlags::CONTENT).bits, DirtyFlags::CONTENT);
    EXPECT_EQ(a->peek().bits, DirtyFlags::EDITOR) << "consuming CONTENT leaves EDITOR";
    EXPECT_EQ(b->consume(DirtyFlags::EDITOR).bits, DirtyFlags::EDITOR);
    EXPECT_EQ(b->peek().bits, DirtyFlags::CONTENT) << "and the reverse";
    // The second consume of ALL returns 0 because both bits are clear by now.
    EXPECT_EQ(a->consume(DirtyFlags::ALL).bits, DirtyFlags::EDITOR);
    EXPECT_EQ(a->consume(DirtyFlags::ALL).bits, 0);
    // Only the two known bits are ever kept.
    broadcast |= DirtyFlags{0xFF};
    // 0xFF is masked down to ALL.
    EXPECT_EQ(a->peek().bits, DirtyFlags::ALL);
}

TEST(PresetMetaDomain, SetAndReadBroadcastOnlyRealChanges) {
    PresetMetaDomain domain{"PresetMeta", PresetMeta{}};
    auto cell = domain.subscribe();
    // Setting a value equal to the current one sets no flags.
    domain.set(PresetMeta{});
    EXPECT_TRUE(cell->peek().empty());

    PresetMeta loaded{"Pads/Glass.bwk", "Glass", false};
    domain.set(loaded);
    // A real change sets both CONTENT and EDITOR in the subscriber's cell.
    EXPECT_EQ(cell->consume(DirtyFlags::ALL).bits, DirtyFlags::ALL);
    EXPECT_EQ(domain.value(), loaded);

    const auto equal =
        payload_of(R"({"displayName":"Glass","pathInPresetDir":"Pads/Glass.bwk","dirty":false})");
    // The members appear in a different order from the written form, yet the value read counts as
    // equal to the current one.
    SliceReader same(equal);
    ASSERT_TRUE(domain.read_from(same).ok());
    EXPECT_TRUE(cell->peek().empty()) << "an equal value sets no flags";

    // with_dirty changes only the dirty member; that still counts as a change, and display_name is
    // kept.
    domain.set(loaded.with_dirty(true));
    EXPECT_EQ(cell->consume(DirtyFlags::ALL).bits, DirtyFlags::ALL);
    EXPECT_TRUE(domain.value().dirty);
    EXPECT_EQ(domain.value().display_name, "Glass");
}

TEST(PresetMetaDomain, WritesLengthPrefixedJsonInFieldOrderAndEmitsSortedDetail) {
    PresetMetaDomain domain{"PresetMeta", PresetMeta{}};
    auto bytes = domain.write_to_vec();
    ASSERT_TRUE(bytes.ok());
    // An empty PresetMeta writes pathInPresetDir as null and displayName as the empty string, in
    // declaration order, behind the 8-byte length.
    EXPECT_EQ(*bytes, payload_of(R"({"pathInPresetDir":null,"displayName":"","dirty":false})"));

    domain.set(PresetMeta{"a\"b/c.bwk", "c", true});
    editor_fakes::EventRecorder recorder;
    // The editor event names the domain with the StateDomain_ prefix, and its detail JSON has its
    // keys sorted, unlike the stored bytes.
    domain.emit_to_editor(recorder);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].first, "StateDomain_PresetMeta");
    EXPECT_EQ(vremo_plugin::framework::json::write(recorder.events[0].second),
              R"({"dirty":true,"displayName":"c","pathInPresetDir":"a\"b/c.bwk"})");

    // What is written reads back.
    auto written = domain.write_to_vec();
    // A fresh domain reading the written bytes ends equal, including the escaped quote in the
    // path.
    PresetMetaDomain other{"PresetMeta", PresetMeta{}};
    SliceReader in(*written);
    ASSERT_TRUE(other.read_from(in).ok());
    EXPECT_EQ(other.value(), domain.value());
}

TEST(PresetMetaDomain, BadPayloadsFailAndLeaveTheValueAndFlagsAlone) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // Dropping the last byte makes the text one byte shorter than its length prefix declares.
    auto truncated = payload_of(R"({"displayName":"x","dirty":true})");
    truncated.pop_back();
    auto huge = payload_of("{}");
    // Setting the top length byte to 0x40 declares far more bytes than the input holds, and this
    // must fail like any other short read.
    huge[7] = 0x40; // declares 2^62 + 2 bytes
    // Column numbers point at the offending spot. In the missing-dirty case, column 19 is the
    // closing brace of the 19-character text; in the duplicate case, column 40 is the end of the
    // second "dirty" key.
    const Case cases[] = {
        {{1, 0, 0}, "failed to fill whole buffer"},
        {truncated, "failed to fill whole buffer"},
        {huge, "failed to fill whole buffer"},
        {payload_of(R"({"displayName":"x"})"), "missing field `dirty` at line 1 column 19"},
        {payload_of(R"({"dirty":false,"displayName":"x","dirty":true})"),
         "duplicate field `dirty` at line 1 column 40"},
        {payload_of(R"({"displayName":7,"dirty":true})"),
         "invalid type: integer `7`, expected a string at line 1 column 16"},
        {payload_of(R"({"pathInPresetDir":["a"],"displayName":"x","dirty":true})"),
         "invalid type: sequence, expected a string or null at line 1 column 20"},
        {payload_of(R"(["a","x",true])"),
         "invalid type: sequence, expected struct PresetMeta at line 1 column 1"},
        {payload_of("{\"displayName\":\"x\",\"dirty\":tru}"),
         "syntax error while parsing value - invalid literal; last read: '\"dirty\":tru}' at line 1 column "
         "31"},
    };
    for (const auto& c : cases) {
        // Each case starts from a known non-default value with one subscriber, so a failed read is
        // shown to change neither the value nor the flags.
        PresetMetaDomain domain{"PresetMeta", PresetMeta{"p.bwk", "p", true}};
        auto cell = domain.subscribe();
        SliceReader in(c.bytes);
        auto result = domain.read_from(in);
        ASSERT_FALSE(result.ok()) << c.error;
        EXPECT_EQ(result.error().message, c.error);
        EXPECT_EQ(domain.value(), (PresetMeta{"p.bwk", "p", true}));
        EXPECT_TRUE(cell->peek().empty());
    }

    // A missing path is none; other members are skipped.
    auto meta =
        PresetMeta::from_json_text(R"({"extra":{"x":[1,2]},"dirty":true,"displayName":"n","extra":0})");
    // The repeated unknown member extra is skipped without a duplicate error, unlike dirty above,
    // and the absent path becomes nullopt.
    ASSERT_TRUE(meta.ok()) << meta.error().message;
    EXPECT_EQ(*meta, (PresetMeta{std::nullopt, "n", true}));
}
