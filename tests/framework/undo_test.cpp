// The undo history and its steps: the exact bytes of a step, of the "Undo"
// payload and of the host's delta blob; moving through the history; what a
// payload from outside must hold before it may replace the history.
#include "plugin/src/shell/undo.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "tests/framework/editor_fakes.hpp"

namespace {

using namespace vremo_plugin::shell::undo;
using vremo_plugin::FatalError;
using vremo_plugin::framework::io::util::SliceReader;
using vremo_plugin::framework::io::util::VecWriter;
using vremo_plugin::framework::state::DirtyFlags;

// The entries as the domain writes them out.
std::vector<StateDelta> entries_of(UndoDomain& history) {
    // Serializes the history and decodes it with a fresh UndoDomain, so tests see the entries as
    // they are written out.
    auto bytes = history.write_to_vec();
    SliceReader in(bytes.value());
    return UndoDomain().decode(in).value().entries;
}

// Little-endian bytes, built independently of the code under test.
struct Bytes {
    // Each helper appends low byte first and returns *this, so a whole encoding reads as one
    // chain.
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& u64(uint64_t v) {
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Writes the double's bit pattern as a u64, so NaN and -0.0 keep their exact bits.
    Bytes& f64(double v) { return u64(std::bit_cast<uint64_t>(v)); }
    Bytes& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // A string is its byte length as a u64 followed by the raw bytes with no terminator, so
    // str("a") is 9 bytes.
    Bytes& str(std::string_view s) { return u64(s.size()).raw(s); }
    Bytes& add(const Bytes& other) {
        b.insert(b.end(), other.b.begin(), other.b.end());
        return *this;
    }
    // A step holding one parameter value and no domains.
    static Bytes parameter_step(uint32_t id, double base) {
        // Domain count 0 (8 bytes), field count 1 (8), field id (4), kind byte 0 for a parameter
        // (1) and the value (8): 29 bytes in all.
        return Bytes().u64(0).u64(1).u32(id).u8(0).f64(base);
    }
};

// Builds a step holding only parameter values; emplace does not overwrite, so a repeated id in the
// list keeps its first value.
StateDelta params(std::initializer_list<std::pair<const uint32_t, double>> values) {
    StateDelta d;
    for (const auto& [id, base] : values)
        d.fields.emplace(id, ParameterValue{base});
    return d;
}

// A write failure is recorded as a test failure, but the bytes written so far are still returned.
std::vector<uint8_t> bytes_of(const StateDelta& delta) {
    std::vector<uint8_t> out;
    VecWriter w(out);
    EXPECT_TRUE(write_state_delta_to(w, delta).ok());
    return out;
}

vremo_plugin::Result<StateDelta> read(const std::vector<uint8_t>& bytes) {
    SliceReader in(bytes);
    return read_state_delta_from(in);
}

// std::get throws if a field holds a property value, so this is only for steps that hold
// parameters alone.
std::map<uint32_t, double> values_of(const StateDelta& d) {
    std::map<uint32_t, double> out;
    for (const auto& [id, v] : d.fields)
        out[id] = std::get<ParameterValue>(v).base;
    return out;
}

// A field table listing only id 0; initialize requires the first entry to hold every id in the
// table.
constexpr uint32_t kTable[] = {0};

} // namespace

TEST(StateDelta, OneParameterIs29BytesAndReadsBack) {
    const auto bytes = bytes_of(params({{0, 0.5}}));
    EXPECT_EQ(bytes, Bytes::parameter_step(0, 0.5).b);
    // 29 bytes, laid out as in parameter_step: 8 + 8 + 4 + 1 + 8.
    EXPECT_EQ(bytes.size(), 29u);
    auto back = read(bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(values_of(*back), (std::map<uint32_t, double>{{0, 0.5}}));
}

TEST(StateDelta, DomainsAndPropertiesRoundTripInKeyOrder) {
    StateDelta d;
    d.domains.emplace("b", make_payload({1, 2, 3}));
    d.domains.emplace("a", make_payload({}));
    d.fields.emplace(13294, ParameterValue{-6.5});
    d.fields.emplace(7, PropertyValue{nlohmann::json{{"x", "é"}, {"a", 1.5}}});
    // Domains are written sorted by key, so "a" comes before "b" although it was inserted second.
    // Fields are sorted by id, 7 before 13294. The property is kind 1 with its JSON as a
    // length-prefixed string, keys sorted.
    const auto expected = Bytes()
                              .u64(2)
                              .str("a")
                              .u64(0)
                              .str("b")
                              .u64(3)
                              .raw("\x01\x02\x03")
                              .u64(2)
                              .u32(7)
                              .u8(1)
                              .str(R"({"a":1.5,"x":"é"})")
                              .u32(13294)
                              .u8(0)
                              .f64(-6.5);
    EXPECT_EQ(bytes_of(d), expected.b);
    auto back = read(expected.b);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(back->has_same_content(d));
    // Writing the read-back delta gives the same bytes again, so for this input the encoding is
    // canonical.
    EXPECT_EQ(bytes_of(*back), expected.b);
}

TEST(StateDelta, ARepeatedKeyOrIdKeepsTheLaterValue) {
    // Domain "k" and field 4 each appear twice in the input.
    const auto bytes =
        Bytes().u64(2).str("k").str("old").str("k").str("new").u64(2).u32(4).u8(0).f64(1.0).u32(4).u8(0).f64(
            2.0);
    auto d = read(bytes.b);
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->domains.size(), 1u);
    EXPECT_EQ(*d->domains.at("k"), (std::vector<uint8_t>{'n', 'e', 'w'}));
    // For both, the later value wins: "new" and 2.0.
    EXPECT_EQ(values_of(*d), (std::map<uint32_t, double>{{4, 2.0}}));
}

TEST(StateDelta, ReaderErrors) {
    constexpr uint64_t kHuge = ~uint64_t{0};
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // In each huge case a count or length is all ones while the input ends soon after, so it must
    // fail as a short read, with the same message as a plain truncation.
    const Case cases[] = {
        {"kind 2", Bytes().u64(0).u64(1).u32(0).u8(2).f64(0.5), "Invalid field type encountered"},
        {"key not UTF-8", Bytes().u64(1).str("\xC3\x28").u64(0).u64(0), "stream did not contain valid UTF-8"},
        {"property not JSON", Bytes().u64(0).u64(1).u32(0).u8(1).str("{x"),
         "syntax error while parsing object key - invalid literal; last read: '{x'; expected string literal "
         "at "
         "line 1 column 2"},
        {"huge domain count", Bytes().u64(kHuge).str("k").str("v"), "failed to fill whole buffer"},
        {"huge key length", Bytes().u64(1).u64(kHuge).raw("key"), "failed to fill whole buffer"},
        {"huge payload length", Bytes().u64(1).str("k").u64(kHuge).raw("xyz"), "failed to fill whole buffer"},
        {"huge field count", Bytes().u64(0).u64(kHuge).u32(0).u8(0).f64(1.0), "failed to fill whole buffer"},
        {"huge property length", Bytes().u64(0).u64(1).u32(0).u8(1).u64(kHuge).raw("1"),
         "failed to fill whole buffer"},
    };
    for (const auto& c : cases) {
        auto d = read(c.bytes.b);
        ASSERT_FALSE(d.ok()) << c.name;
        EXPECT_EQ(d.error().message, c.message) << c.name;
    }
    // Every cut of a good step is a short input.
    const auto good = bytes_of(params({{0, 0.5}, {9, 1.0}}));
    // Every prefix, from 0 bytes up to one byte short of the full step, must fail as a short read
    // and never parse as a smaller valid step.
    for (size_t n = 0; n < good.size(); ++n) {
        auto d = read(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(n)));
        ASSERT_FALSE(d.ok()) << n;
        EXPECT_EQ(d.error().message, "failed to fill whole buffer") << n;
    }
}

TEST(StateDelta, SameContentComparesValuesNotRepresentations) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    StateDelta with_domain = params({{0, 0.5}});
    with_domain.domains.emplace("k", make_payload({1}));
    StateDelta other_payload = params({{0, 0.5}});
    other_payload.domains.emplace("k", make_payload({2}));
    StateDelta property;
    property.fields.emplace(0, PropertyValue{nlohmann::json(1)});
    StateDelta property_float;
    property_float.fields.emplace(0, PropertyValue{nlohmann::json(1.0)});
    StateDelta property_text;
    property_text.fields.emplace(0, PropertyValue{nlohmann::json("1")});

    // 0.0 and -0.0 compare equal as values although their bits differ.
    EXPECT_TRUE(params({{0, 0.0}}).has_same_content(params({{0, -0.0}})));
    // NaN never equals itself, so a delta holding NaN does not have the same content even as an
    // identical copy.
    EXPECT_FALSE(params({{0, nan}}).has_same_content(params({{0, nan}})));
    EXPECT_FALSE(params({{0, 0.5}}).has_same_content(params({{0, 0.5}, {1, 0.5}})));
    EXPECT_FALSE(params({{0, 0.5}}).has_same_content(params({{1, 0.5}})));
    EXPECT_FALSE(params({{0, 0.5}}).has_same_content(with_domain));
    EXPECT_FALSE(with_domain.has_same_content(other_payload));
    EXPECT_TRUE(with_domain.has_same_content(with_domain));
    // A JSON integer 1 and a float 1.0 count as equal, but the string "1" does not, and neither
    // does a parameter value of 1.0 under the same id.
    EXPECT_TRUE(property.has_same_content(property_float));
    EXPECT_FALSE(property.has_same_content(property_text));
    EXPECT_FALSE(property.has_same_content(params({{0, 1.0}})));
    EXPECT_TRUE(StateDelta{}.has_same_content(StateDelta{}));
}

TEST(UndoDomain, WorkedExample) {
    UndoDomain history;
    auto cell = history.subscribe();
    // initialize takes the starting domains, the starting field values and the table of ids the
    // first entry must hold. Head 0 means only this initial entry exists.
    history.initialize({}, params({{0, 0.5}}).fields, kTable);
    EXPECT_EQ(history.head(), 0u);
    EXPECT_FALSE(history.can_undo());
    EXPECT_FALSE(history.can_redo());
    EXPECT_TRUE(cell->peek().empty()) << "initialize sets no flags";

    struct Step {
        const char* what;
        std::optional<double> value; // the recorded or restored value
        uint64_t head;
        uint8_t flags;
    };
    // Each row gives the action, the value recorded or expected back, the head afterwards and the
    // flags then consumed. ALL means undo or redo availability changed; CONTENT alone means only
    // the history did.
    const Step steps[] = {
        {"record", 0.7, 1, DirtyFlags::ALL},     // undo became available
        {"record", 0.9, 2, DirtyFlags::CONTENT}, // availability unchanged
        {"undo", 0.7, 1, DirtyFlags::ALL},       // redo became available
        {"undo", 0.5, 0, DirtyFlags::ALL},       // undo became unavailable
        {"undo", std::nullopt, 0, 0},            // at the bound: nothing
        {"redo", 0.7, 1, DirtyFlags::ALL},
        {"record", 1.0, 2, DirtyFlags::ALL}, // drops E2; redo unavailable again
        {"redo", std::nullopt, 2, 0},
    };
    for (const auto& s : steps) {
        const std::string what = s.what;
        if (what == "record") {
            history.record(params({{0, *s.value}}));
        } else {
            // move_head(true) redoes and move_head(false) undoes; each returns the values to
            // restore, or nothing at a bound.
            auto restored = history.move_head(what == "redo");
            ASSERT_EQ(restored.has_value(), s.value.has_value()) << what << " to " << s.head;
            if (restored) {
                EXPECT_EQ(values_of(*restored), (std::map<uint32_t, double>{{0, *s.value}}));
            }
        }
        EXPECT_EQ(history.head(), s.head) << what;
        EXPECT_EQ(cell->consume(DirtyFlags::ALL).bits, s.flags) << what << " to " << s.head;
    }
    // The final history holds entry 0 = 0.5, entry 1 = 0.7 and entry 2 = 1.0; the recording after
    // the undos dropped 0.9.
    ASSERT_EQ(entries_of(history).size(), 3u);
    EXPECT_EQ(values_of(entries_of(history)[1]), (std::map<uint32_t, double>{{0, 0.7}}));
    EXPECT_EQ(values_of(entries_of(history)[2]), (std::map<uint32_t, double>{{0, 1.0}}));
}

TEST(UndoDomain, WorkedExamplePayloadIs74Bytes) {
    UndoDomain history;
    history.initialize({}, params({{0, 0.5}}).fields, kTable);
    history.record(params({{0, 0.7}}));
    auto bytes = history.write_to_vec();
    ASSERT_TRUE(bytes.ok());
    // The head as a u64 (1), the entry count as a u64 (2), then two 29-byte steps: 8 + 8 + 29 + 29
    // = 74.
    EXPECT_EQ(*bytes,
              Bytes().u64(1).u64(2).add(Bytes::parameter_step(0, 0.5)).add(Bytes::parameter_step(0, 0.7)).b);
    EXPECT_EQ(bytes->size(), 74u);

    UndoDomain empty;
    // An uninitialized domain writes head 0 and no entries, 16 bytes.
    EXPECT_EQ(*empty.write_to_vec(), Bytes().u64(0).u64(0).b);
}

TEST(UndoDomain, RecordAfterUndoCutsTheRedoBranch) {
    UndoDomain history;
    history.initialize({}, params({{0, 0.0}}).fields, kTable);
    for (double v : {1.0, 2.0, 3.0})
        history.record(params({{0, v}}));
    ASSERT_EQ(history.head(), 3u);
    // Two undos take the head from 3 to 1. The next record drops entries 2 and 3 and appends 9.0
    // as entry 2.
    ASSERT_TRUE(history.move_head(false));
    ASSERT_TRUE(history.move_head(false));
    history.record(params({{0, 9.0}}));
    EXPECT_EQ(history.head(), 2u);
    ASSERT_EQ(entries_of(history).size(), 3u);
    EXPECT_EQ(values_of(entries_of(history)[1]), (std::map<uint32_t, double>{{0, 1.0}}));
    EXPECT_EQ(values_of(entries_of(history)[2]), (std::map<uint32_t, double>{{0, 9.0}}));
}

TEST(UndoDomain, PreviousValuesComeFromTheNewestEntryUpToTheHead) {
    constexpr uint32_t table[] = {0, 1};
    UndoDomain history;
    // Entry 0 holds 0=0.5, 1=0.25 and domain base; entry 1 holds 0=0.6 and domain later; entry 2
    // holds 0=0.7.
    history.initialize({{"base", make_payload({0})}}, params({{0, 0.5}, {1, 0.25}}).fields, table);
    StateDelta step = params({{0, 0.6}});
    step.domains.emplace("later", make_payload({1}));
    history.record(step);
    history.record(params({{0, 0.7}}));

    // Field 1 only entry 0 holds; "later" is in entry 1; "nowhere" in none.
    StateDelta touching = params({{0, 0.0}, {1, 0.0}});
    touching.domains.emplace("later", make_payload({}));
    touching.domains.emplace("nowhere", make_payload({}));
    // Each field or domain the delta touches takes its value from the newest entry up to the head
    // that holds it. Field 0 comes from entry 2 (0.7), field 1 from entry 0 (0.25) and later from
    // entry 1, while nowhere is held by no entry and is left out.
    const StateDelta undo = history.compute_undo_delta(touching);
    EXPECT_EQ(values_of(undo), (std::map<uint32_t, double>{{0, 0.7}, {1, 0.25}}));
    ASSERT_EQ(undo.domains.size(), 1u);
    EXPECT_EQ(undo.domains.at("later"), step.domains.at("later")) << "payloads are shared, not copied";

    // Undo of the step that set "later" finds no older payload for it.
    ASSERT_TRUE(history.move_head(false));
    auto back = history.move_head(false);
    ASSERT_TRUE(back);
    EXPECT_EQ(values_of(*back), (std::map<uint32_t, double>{{0, 0.5}}));
    EXPECT_TRUE(back->domains.empty());
    // At head 0 the lookup finds base, held by entry 0, but not later.
    EXPECT_EQ(history.latest_domain_payload("later"), nullptr);
    EXPECT_EQ(*history.latest_domain_payload("base"), std::vector<uint8_t>{0});

    // set_domain_payload_at_head replaces the payload stored at the head entry; once it is set to
    // null, the lookup for base returns null.
    history.set_domain_payload_at_head("base", make_payload({7}));
    EXPECT_EQ(*history.latest_domain_payload("base"), std::vector<uint8_t>{7});
    history.set_domain_payload_at_head("base", nullptr);
    EXPECT_EQ(history.latest_domain_payload("base"), nullptr);
    // With an end of 0 nothing is found for touching, even though entry 0 holds both of its
    // fields.
    EXPECT_TRUE(compute_previous_delta_in_range(entries_of(history), touching, 0).empty());
}

TEST(UndoDomain, StepHeadMovesWithoutValuesAndStopsAtTheBounds) {
    UndoDomain history;
    auto cell = history.subscribe();
    history.initialize({}, params({{0, 0.5}}).fields, kTable);
    // With only the initial entry, both directions are at a bound, so step_head returns false and
    // sets no flags.
    EXPECT_FALSE(history.step_head(false));
    EXPECT_FALSE(history.step_head(true));
    EXPECT_TRUE(cell->peek().empty());
    history.record(params({{0, 0.7}}));
    (void)cell->consume(DirtyFlags::ALL);
    // step_head moves the head like move_head but returns only whether it moved.
    EXPECT_TRUE(history.step_head(false));
    EXPECT_EQ(history.head(), 0u);
    EXPECT_EQ(cell->consume(DirtyFlags::ALL).bits, DirtyFlags::ALL);
    EXPECT_TRUE(history.step_head(true));
    EXPECT_FALSE(history.step_head(true));
    EXPECT_EQ(history.head(), 1u);
}

TEST(UndoDomain, UseBeforeInitializationIsFatal) {
    UndoDomain history;
    // Before initialize, these four calls throw FatalError. latest_domain_payload returns null,
    // and set_domain_payload_at_head neither throws nor initializes the domain.
    EXPECT_THROW(history.record({}), FatalError);
    EXPECT_THROW((void)history.move_head(false), FatalError);
    EXPECT_THROW((void)history.step_head(true), FatalError);
    EXPECT_THROW((void)history.compute_undo_delta({}), FatalError);
    EXPECT_EQ(history.latest_domain_payload("k"), nullptr);
    history.set_domain_payload_at_head("k", make_payload({}));
    EXPECT_FALSE(history.is_initialized());

    constexpr uint32_t table[] = {0, 5};
    try {
        // The table requires id 5 but the starting fields hold only 0, so initialize fails with a
        // message naming field 5.
        history.initialize({}, params({{0, 0.5}}).fields, table);
        FAIL() << "a missing field must be fatal";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "assertion failed: the first undo entry lacks field 5");
    }
    history.initialize({}, params({{0, 0.5}, {5, 1.0}}).fields, table);
    try {
        // A second initialize is fatal too, so a history is set up at most once.
        history.initialize({}, params({{0, 0.5}, {5, 1.0}}).fields, table);
        FAIL() << "a second initialize must be fatal";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "assertion failed: !self.is_initialized()");
    }
}

TEST(UndoDomain, PayloadReadsClampTheHeadAndFailuresKeepTheHistory) {
    UndoDomain history;
    auto cell = history.subscribe();
    history.initialize({}, params({{0, 0.5}}).fields, kTable);

    const auto load = [&](const Bytes& bytes) {
        SliceReader in(bytes.b);
        return history.read_from(in);
    };
    // Head 7 with three entries: after loading, the head is clamped to the last index, 2.
    auto three = Bytes().u64(7).u64(3);
    for (double v : {0.1, 0.2, 0.3})
        three.add(Bytes::parameter_step(0, v));
    ASSERT_TRUE(load(three).ok());
    EXPECT_EQ(history.head(), 2u);
    EXPECT_EQ(entries_of(history).size(), 3u);
    EXPECT_EQ(cell->consume(DirtyFlags::ALL).bits, DirtyFlags::ALL) << "a load sets both flags";

    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // Each failure must keep the three loaded entries, head 2 and empty flags, so a bad payload
    // never partly replaces the history.
    const Case failures[] = {
        {"no entries", Bytes().u64(0).u64(0), "Deserialized states are empty"},
        {"count beyond the bytes", Bytes().u64(0).u64(~uint64_t{0}).add(Bytes::parameter_step(0, 0.5)),
         "failed to fill whole buffer"},
        {"bad entry", Bytes().u64(0).u64(1).u64(0).u64(1).u32(0).u8(2), "Invalid field type encountered"},
    };
    for (const auto& c : failures) {
        auto result = load(c.bytes);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
        EXPECT_EQ(entries_of(history).size(), 3u) << c.name;
        EXPECT_EQ(history.head(), 2u) << c.name;
        EXPECT_TRUE(cell->peek().empty()) << c.name;
    }
}

TEST(UndoDomain, LoadedHistoriesMustFitThePluginsFields) {
    constexpr uint32_t table[] = {0, 5};
    // Ids 0 and 5 are parameters, 9 is a property, and any other id is unknown.
    const auto kind_of = [](uint32_t id) {
        return id == 0 || id == 5 ? FieldKind::Parameter : id == 9 ? FieldKind::Property : FieldKind::None;
    };

    // A complete first entry holding both table ids: 0=0.5 and 5=1.0.
    const auto entry0 = Bytes().u64(0).u64(2).u32(0).u8(0).f64(0.5).u32(5).u8(0).f64(1.0);
    // Builds a payload with head 1 and two entries, entry0 followed by the given second entry.
    const auto with = [&](const Bytes& second) { return Bytes().u64(1).u64(2).add(entry0).add(second); };
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message; // empty: accepted
    };
    // Both NaN and -infinity are rejected for a parameter, and a first entry missing id 5 is
    // rejected even though it decodes.
    const Case cases[] = {
        {"good", with(Bytes::parameter_step(5, 2.0)), ""},
        {"unknown field", with(Bytes::parameter_step(42, 2.0)),
         "Invalid undo history: entry 1 holds field 42, which this plug-in does not have"},
        {"property value for a parameter", with(Bytes().u64(0).u64(1).u32(0).u8(1).str("1")),
         "Invalid undo history: entry 1 holds a property value for parameter 0"},
        {"parameter value for a property", with(Bytes::parameter_step(9, 1.0)),
         "Invalid undo history: entry 1 holds a parameter value for property 9"},
        {"NaN", with(Bytes::parameter_step(0, std::numeric_limits<double>::quiet_NaN())),
         "Invalid undo history: entry 1 holds a value for parameter 0 that is not a finite number"},
        {"infinity", with(Bytes::parameter_step(0, -std::numeric_limits<double>::infinity())),
         "Invalid undo history: entry 1 holds a value for parameter 0 that is not a finite number"},
        {"first entry incomplete", Bytes().u64(0).u64(1).add(Bytes::parameter_step(0, 0.5)),
         "Invalid undo history: its first entry lacks field 5"},
    };
    for (const auto& c : cases) {
        SliceReader in(c.bytes.b);
        // decode only parses, so every case must decode; only validate_history, which checks each
        // entry against the table and kind_of, may reject it.
        const auto history = UndoDomain().decode(in);
        ASSERT_TRUE(history.ok()) << c.name;
        const auto result = validate_history(*history, table, kind_of);
        EXPECT_EQ(result.ok(), c.message.empty()) << c.name;
        if (!result.ok()) {
            EXPECT_EQ(result.error().message, c.message) << c.name;
        }
    }
}

TEST(UndoDomain, EditorEventCarriesAvailability) {
    UndoDomain history;
    history.initialize({}, params({{0, 0.5}}).fields, kTable);
    editor_fakes::EventRecorder recorder;
    // Emitted before and after a record: canUndo becomes true once one step exists past the
    // initial entry.
    history.emit_to_editor(recorder);
    history.record(params({{0, 0.7}}));
    history.emit_to_editor(recorder);
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].first, "StateDomain_Undo");
    EXPECT_EQ(recorder.events[0].second.dump(), R"({"canRedo":false,"canUndo":false})");
    EXPECT_EQ(recorder.events[1].second.dump(), R"({"canRedo":false,"canUndo":true})");
}

TEST(ClapDelta, ParameterOnlyStepIs36BytesAndRoundTrips) {
    const auto blob = write_clap_delta({}, {});
    // Format number 1 as a u32, then the undo and redo deltas, each as empty domain and field
    // counts: 4 + 4 × 8 = 36 bytes.
    EXPECT_EQ(blob, Bytes().u32(1).u64(0).u64(0).u64(0).u64(0).b);
    EXPECT_EQ(blob.size(), 36u);

    StateDelta redo;
    redo.domains.emplace("__vremo_plugin_preset_baseline", make_payload({'{', '}'}));
    const StateDelta undo = params({{3, 0.25}});
    // The undo half holds one parameter and the redo half one domain payload, so each half is
    // shown to round trip on its own.
    auto pair = read_clap_delta(write_clap_delta(undo, redo));
    ASSERT_TRUE(pair);
    EXPECT_TRUE(pair->first.has_same_content(undo));
    EXPECT_TRUE(pair->second.has_same_content(redo));
}

TEST(ClapDelta, RejectedBlobs) {
    const auto good = write_clap_delta(params({{0, 0.5}}), {});
    auto with_extra = good;
    with_extra.push_back(0);
    auto format_2 = good;
    format_2[0] = 2;
    // Each blob must be rejected: a short or wrong format number, a missing redo delta, a byte
    // after the redo delta, an invalid field kind, or a count beyond the input.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"shorter than the format number", {1, 0, 0}},
        {"format number only", Bytes().u32(1).b},
        {"format 0", Bytes().u32(0).u64(0).u64(0).u64(0).u64(0).b},
        {"format 2", format_2},
        {"redo delta missing", Bytes().u32(1).u64(0).u64(0).b},
        {"one extra byte", with_extra},
        {"malformed field", Bytes().u32(1).u64(0).u64(1).u32(0).u8(7).f64(0).u64(0).u64(0).b},
        {"huge count", Bytes().u32(1).u64(~uint64_t{0}).b},
    };
    for (const auto& [name, blob] : cases)
        EXPECT_FALSE(read_clap_delta(blob)) << name;
    // The unmodified blob still reads, so each rejection above comes from its one change.
    EXPECT_TRUE(read_clap_delta(good));
}
