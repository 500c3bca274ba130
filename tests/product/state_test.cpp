// The product's two state halves: host events, editor values, polls,
// consumes, saves and the errors for ids that name no field.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/fatal.hpp"
#include "src/parameters.hpp"
#include "src/state.hpp"
#include "tests/support/parameter_rows.hpp"

namespace id = brindlewick::parameters::id;
using brindlewick::parameters::kParameters;
using tarvo::property_change::FieldChangeSet;
using tarvo::property_change::ParameterChange;
using test_support::kParameterRows;
using test_support::kUnknownId;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a CLAP parameter value event at time 0 with no flags; -1 for note id, port, channel and
// key means it is not aimed at any one note or channel.
clap_event_param_value_t value_event(uint32_t param, double value, int32_t note_id = -1) {
    clap_event_param_value_t e{};
    e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = param;
    e.note_id = note_id;
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    return e;
}

// The modulation counterpart of value_event, carrying an amount instead of a value.
clap_event_param_mod_t mod_event(uint32_t param, double amount, int32_t note_id = -1) {
    clap_event_param_mod_t e{};
    e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    e.param_id = param;
    e.note_id = note_id;
    e.port_index = e.channel = e.key = -1;
    e.amount = amount;
    return e;
}

// Returns the FatalError's message, or "(no fatal error)" when the call returns, so a missing
// fatal shows up as a text mismatch; any other exception still propagates.
template <class F> std::string fatal_text(F&& f) {
    try {
        f();
    } catch (const vremo_plugin::FatalError& e) {
        return e.what();
    }
    return "(no fatal error)";
}

class StateHalves : public ::testing::Test {
  protected:
    void SetUp() override {
        // Creation marks everything changed; start from clean flags.
        consumed(*main);
        consumed(*audio);
    }
    // Drains the half's change flags into a set sized for every parameter and returns the ids, in
    // field order as the creation test shows.
    template <class Half> std::vector<uint32_t> consumed(Half& half) {
        FieldChangeSet set(kParameters.size());
        half.consume_field_changes(set);
        return set.to_vector();
    }
    double base(const tarvo::state::PluginStateCommon& half, uint32_t field) {
        return half.get_parameter_value_raw(field)->base;
    }

    // `pair` is declared first so it owns both halves before `main` and `audio` take their raw
    // pointers; they stay valid while the fixture lives.
    tarvo::state::StatePair pair = brindlewick::state::create_state_pair();
    tarvo::state::MainThreadPluginState* main = pair.main.get();
    tarvo::state::AudioThreadPluginState* audio = pair.audio.get();
};

} // namespace

// Creation flags each field once; main reports them in index order, audio the same count, and a
// second drain of main is empty.
TEST(StateCreation, EveryFieldChangedOnceInFieldOrder) {
    auto pair = brindlewick::state::create_state_pair();
    FieldChangeSet set(kParameters.size());
    pair.main->consume_field_changes(set);
    EXPECT_EQ(set.to_vector(), test_support::parameter_ids());
    set.clear();
    pair.audio->consume_field_changes(set);
    EXPECT_EQ(set.len(), kParameterRows.size());
    set.clear();
    pair.main->consume_field_changes(set);
    EXPECT_TRUE(set.is_empty());
    EXPECT_EQ(pair.main->get_parameter_value_raw(id::Tone)->base, 0.800000011920929);
}

TEST_F(StateHalves, HostValueEventsClampAndIgnoreUnknownIds) {
    // 13295 is one past Wet Gain's 13294, the largest id in the table, and kUnknownId is far above
    // it; both are refused and flag nothing.
    for (uint32_t bad : {kUnknownId, 13295u}) {
        EXPECT_FALSE(main->handle_parameter_value_event(value_event(bad, 0.3)));
        EXPECT_FALSE(audio->handle_parameter_mod_event(mod_event(bad, 0.3)));
        EXPECT_FALSE(main->get_parameter_value_raw(bad).has_value());
    }
    EXPECT_TRUE(consumed(*main).empty());

    // 2.0 is above Mix's max of 1, so it stores 1.0; the change is flagged on main and reaches the
    // audio half only when that half polls.
    EXPECT_TRUE(main->handle_parameter_value_event(value_event(id::Mix, 2.0)));
    EXPECT_EQ(base(*main, id::Mix), 1.0);
    EXPECT_EQ(consumed(*main), std::vector<uint32_t>{id::Mix});
    audio->poll_main_thread();
    EXPECT_EQ(base(*audio, id::Mix), 1.0);
    EXPECT_EQ(consumed(*audio), std::vector<uint32_t>{id::Mix});

    // The same value again: accepted, nothing stored or published.
    EXPECT_TRUE(main->handle_parameter_value_event(value_event(id::Mix, 2.0)));
    EXPECT_TRUE(consumed(*main).empty());
    audio->poll_main_thread();
    EXPECT_TRUE(consumed(*audio).empty());
}

TEST_F(StateHalves, NaNNeverBecomesABase) {
    // Host events on either half, undo's raw set and a state load.
    EXPECT_TRUE(audio->handle_parameter_value_event(value_event(id::WetGain, kNaN)));
    EXPECT_TRUE(main->handle_parameter_value_event(value_event(id::Rate, kNaN)));
    main->set_parameter_value_raw(id::Decay, kNaN);
    auto* category = main->serialization_categories().at(0);
    EXPECT_TRUE(category->load_parameters({{id::Mix, kNaN}, {id::Width, 0.25}}) ==
                std::vector<uint32_t>{id::Width});

    EXPECT_EQ(base(*audio, id::WetGain), 0.0);
    EXPECT_EQ(base(*main, id::Rate), 5.0);
    EXPECT_EQ(base(*main, id::Decay), 0.0);
    EXPECT_EQ(base(*main, id::Mix), 0.5);
    EXPECT_EQ(consumed(*main), std::vector<uint32_t>{id::Width});
    EXPECT_TRUE(consumed(*audio).empty());
    for (auto [field, value] : category->save_parameters())
        EXPECT_FALSE(std::isnan(value)) << field;
}

TEST_F(StateHalves, ModulationIsUnclampedAndCoversTheWholeParameter) {
    // 0.8 + 0.3 is 1.1, but the property value reads 1.0: the sum is held to Mix's range while the
    // base stays 0.8 and the modulation stays 0.3 as given.
    main->set_parameter_value_raw(id::Mix, 0.8);
    EXPECT_TRUE(main->handle_parameter_mod_event(mod_event(id::Mix, 0.3)));
    EXPECT_EQ(main->get_property_value(id::Mix), 1.0);
    EXPECT_EQ(base(*main, id::Mix), 0.8);
    EXPECT_EQ(main->get_parameter_value_raw(id::Mix)->modulation, 0.3);
    EXPECT_TRUE(main->handle_parameter_mod_event(mod_event(id::Mix, -0.3)));
    // The new amount replaces the old one rather than adding to it: 0.8 - 0.3 reads back as 0.5f
    // widened.
    EXPECT_EQ(main->get_property_value(id::Mix), static_cast<double>(0.5f));

    consumed(*audio);
    // A modulation aimed at note 60 still lands on the parameter's own modulation and flags it.
    EXPECT_TRUE(audio->handle_parameter_mod_event(mod_event(id::LowCut, 0.25, 60)));
    EXPECT_EQ(audio->get_parameter_value_raw(id::LowCut)->modulation, 0.25);
    EXPECT_EQ(consumed(*audio), std::vector<uint32_t>{id::LowCut});
    // The audio half's values come back to the main half through its poll.
    const auto changes = main->poll_audio_thread();
    ASSERT_EQ(changes.size(), 1u);
    // The audio half's value comes back as one ParameterChange with LowCut's default base 0.0 and
    // the 0.25 modulation.
    EXPECT_EQ(std::get<ParameterChange>(changes[0]), (ParameterChange{id::LowCut, 0.0, 0.25}));
}

TEST_F(StateHalves, EditorValuesAndProperties) {
    // A JSON integer is accepted as a number; a boolean is a fatal error carrying nlohmann's own
    // type_error text.
    main->set_parameter_value(id::Mix, nlohmann::json(1));
    EXPECT_EQ(base(*main, id::Mix), 1.0);
    EXPECT_EQ(fatal_text([&] { main->set_parameter_value(id::Mix, nlohmann::json(true)); }),
              "[json.exception.type_error.302] type must be number, but is boolean");
    EXPECT_EQ(fatal_text([&] { main->set_parameter_value(99, nlohmann::json(0.5)); }),
              "Unknown parameter id: 99");
    EXPECT_EQ(fatal_text([&] { main->set_parameter_value_raw(kUnknownId, 0.5); }),
              "Unknown parameter id: " + std::to_string(kUnknownId));

    // The bare parameter category answers unknown ids with false or nullopt instead of a fatal
    // error, and does not look at the JSON it is given.
    auto [category, unused] = brindlewick::state::create_parameters_pair();
    EXPECT_FALSE(category.set_parameter_value(99, nlohmann::json("not looked at")));
    EXPECT_EQ(category.get_property_value(id::Tone), nlohmann::json(0.800000011920929));
    EXPECT_EQ(category.get_property_value(99), std::nullopt);

    EXPECT_EQ(fatal_text([&] { main->get_property_value(99); }), "Unknown property id: 99");
    // Mix's id 0 is a parameter, not a property: get_property_value reads it in the modulation
    // test, but set_property_value rejects it as an unknown property.
    EXPECT_EQ(fatal_text([&] { main->set_property_value(id::Mix, nlohmann::json(0.5)); }),
              "Unknown property id: 0");
}

TEST_F(StateHalves, MainSetReachesTheAudioHalfOnItsPoll) {
    main->set_parameter_value_raw(id::Mix, 0.3);
    audio->poll_main_thread();
    EXPECT_EQ(base(*audio, id::Mix), 0.3);
    EXPECT_EQ(consumed(*main), std::vector<uint32_t>{id::Mix});
    EXPECT_EQ(consumed(*audio), std::vector<uint32_t>{id::Mix});
    // Taking a value never publishes it back.
    EXPECT_TRUE(main->poll_audio_thread().empty());
}

TEST_F(StateHalves, LoadParametersClampsAndReportsInFieldOrder) {
    auto* category = main->serialization_categories().at(0);
    // Input order does not matter: the ids come back in field order, Mix before Decay; Decay's 5.0
    // clamps to its max of 1.0 and id 99 is skipped.
    EXPECT_EQ(category->load_parameters({{id::Decay, 5.0}, {id::Mix, 0.25}, {99, 1.0}}),
              (std::vector<uint32_t>{id::Mix, id::Decay}));
    EXPECT_EQ(base(*main, id::Mix), 0.25);
    EXPECT_EQ(base(*main, id::Decay), 1.0);
    EXPECT_EQ(base(*main, id::Width), 1.0);
    EXPECT_TRUE(category->load_parameters({}).empty());
    EXPECT_TRUE(category->save_properties(false).empty());
    // The category has no properties: saving gives nothing, and loading an entry gives an empty
    // result.
    EXPECT_TRUE(category->load_properties({{1, nlohmann::json(1)}})->empty());
    EXPECT_EQ(category->save_parameters().size(), kParameterRows.size());
}

TEST(ParameterInfo, TableAndBadIndexes) {
    auto pair = brindlewick::state::create_state_pair();
    auto& main = *pair.main;
    const auto& rows = kParameterRows;
    ASSERT_EQ(main.parameter_count(), rows.size());
    for (uint32_t i = 0; i < rows.size(); ++i) {
        const auto info = main.get_parameter_info(i);
        EXPECT_EQ(info.id, rows[i].id) << i;
        EXPECT_EQ(info.name, rows[i].name) << i;
        EXPECT_EQ(info.module, "") << i;
        EXPECT_EQ(info.flags, 0x8420u) << i;
        EXPECT_EQ(info.min_value, rows[i].min) << i;
        EXPECT_EQ(info.max_value, rows[i].max) << i;
        EXPECT_EQ(info.default_value, rows[i].def) << i;
        EXPECT_EQ(main.get_parameter_value_raw(rows[i].id)->base, rows[i].def) << i;
    }
    // The first index past the table.
    const auto past = static_cast<uint32_t>(rows.size());
    // The main half and the bare category word the same bad index differently.
    EXPECT_EQ(fatal_text([&] { main.get_parameter_info(past); }),
              "get_parameter_info called with invalid param_index. " + std::to_string(past));
    auto [category, unused] = brindlewick::state::create_parameters_pair();
    EXPECT_EQ(fatal_text([&] { category.get_parameter_info(past); }),
              "Invalid parameter index: " + std::to_string(past));
}
