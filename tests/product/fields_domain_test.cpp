// The "Fields" state domain over the product's state: change reporting,
// payload and editor emission.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/src/shell/fields.hpp"
#include "src/parameters.hpp"
#include "src/state.hpp"
#include "tests/support/parameter_rows.hpp"

namespace {

using vremo_plugin::framework::io::util::SliceReader;
using vremo_plugin::framework::state::DirtyFlags;
using vremo_plugin::shell::fields::FieldsDomain;
namespace id = brindlewick::parameters::id;

// Test double for the editor event sink: each emit_event or emit_event_empty call is appended in
// call order, the empty kind with a JSON null, so a test can read back every name and payload.
struct Recorder final : vremo_plugin::framework::event::JsEventDispatcher {
    std::vector<std::pair<std::string, nlohmann::json>> events;
    void emit_event(std::string_view name, nlohmann::json value) override {
        events.emplace_back(std::string(name), std::move(value));
    }
    void emit_event_empty(std::string_view name) override { events.emplace_back(std::string(name), nullptr); }
};

// Members initialise in declaration order, and the fixture relies on it: pair is built first, then
// domain takes ownership of pair.main, leaving it empty, and cell subscribes to the already built
// domain.
struct FieldsDomainTest : ::testing::Test {
    tarvo::state::StatePair pair = brindlewick::state::create_state_pair();
    FieldsDomain domain{std::move(pair.main)};
    vremo_plugin::framework::state::DirtyFlagsReceiver cell = domain.subscribe();

    // Drains the changes and dirty bits that creation leaves, so every test starts with nothing
    // pending.
    void SetUp() override {
        domain.poll(); // creation marks every field changed
        (void)domain.take_pending_changes();
        (void)cell->consume(DirtyFlags::ALL);
    }
};

} // namespace

TEST_F(FieldsDomainTest, PollReportsChangedFieldsOnceAndOnlyThen) {
    // With no edit since SetUp, a poll reports no field and raises no flag.
    domain.poll();
    EXPECT_TRUE(domain.take_pending_changes().is_empty());
    EXPECT_TRUE(cell->peek().empty());

    domain.state().set_parameter_value_raw(id::Rate, 7.0);
    domain.state().set_parameter_value_raw(id::Mix, 0.75);
    // Two polls after the edits still give one set of changes, because the second poll finds
    // nothing new to add.
    domain.poll();
    domain.poll();
    EXPECT_EQ(cell->consume(DirtyFlags::ALL).bits, DirtyFlags::ALL);
    const auto taken = domain.take_pending_changes();
    EXPECT_EQ(taken.to_vector(), (std::vector<uint32_t>{id::Mix, id::Rate}));
    // The change set is sized for the whole parameter table, not for the two fields it holds.
    EXPECT_EQ(taken.capacity(), brindlewick::parameters::kParameters.size());
    EXPECT_TRUE(domain.take_pending_changes().is_empty());
}

TEST_F(FieldsDomainTest, ReadFromLoadsAndTheNextPollReportsTheChangedFields) {
    // Field 9 goes from its default 1.0 to 0.25 and field 4 from 0.0 to -0.5, while field 0 is
    // given its current 0.5, so the next poll reports only HighCut and Decay.
    SliceReader in(std::string_view(R"({"parameters":{"9":0.25,"4":-0.5,"0":0.5},"properties":{}})"));
    auto result = domain.read_from(in);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_FALSE(result->has_value());
    domain.poll();
    EXPECT_EQ(domain.take_pending_changes().to_vector(), (std::vector<uint32_t>{id::HighCut, id::Decay}));

    // The trailing x fails the parse, and HighCut still reads the 0.25 of the first load, so a
    // refused payload writes nothing.
    SliceReader bad(std::string_view(R"({"parameters":{"9":1.0},"properties":{}}x)"));
    EXPECT_FALSE(domain.read_from(bad).ok());
    EXPECT_EQ(domain.state().get_parameter_value_raw(id::HighCut)->base, 0.25);
}

TEST_F(FieldsDomainTest, EmitsEveryParameterInSerializedOrder) {
    // A mod event moves only the modulation: the Tone event checked below shows the default base,
    // the widened 0.8f, beside mod -0.25.
    clap_event_param_mod_t mod{};
    mod.param_id = id::Tone;
    mod.amount = -0.25;
    ASSERT_TRUE(domain.state().handle_parameter_mod_event(mod));
    Recorder recorder;
    domain.emit_to_editor(recorder);
    ASSERT_EQ(recorder.events.size(), test_support::kParameterRows.size());
    std::vector<uint32_t> ids;
    for (const auto& [name, detail] : recorder.events) {
        EXPECT_EQ(name, "VremoPlugin__ParameterValue");
        ids.push_back(detail["id"].get<uint32_t>());
    }
    EXPECT_EQ(ids, test_support::parameter_ids());
    EXPECT_EQ(recorder.events[6].second,
              (nlohmann::json{{"base", static_cast<double>(0.8f)}, {"id", id::Tone}, {"mod", -0.25}}));
}
