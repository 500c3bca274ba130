// The "Fields" payload of the product's state: its written form, and what
// loading accepts, changes and refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/parameters.hpp"
#include "src/state.hpp"
#include "tarvo/src/state.hpp"

namespace {

using vremo_plugin::framework::io::util::SliceReader;
using vremo_plugin::framework::io::util::VecWriter;
namespace id = brindlewick::parameters::id;

// Wraps one fresh product state pair and saves or loads it through all of the main half's
// serialization categories, as the host's state calls would.
struct Product {
    tarvo::state::StatePair pair = brindlewick::state::create_state_pair();

    std::vector<tarvo::category::MainThreadStateCategorySerialization*> categories() {
        return pair.main->serialization_categories();
    }
    // Base value of one field, without modulation, read through the main half.
    double base(uint32_t field) const { return pair.main->get_parameter_value_raw(field)->base; }
    // Bases in serialized_field_ids order, so two products compare field by field.
    std::vector<double> bases() const {
        std::vector<double> out;
        for (uint32_t f : pair.main->serialized_field_ids())
            out.push_back(base(f));
        return out;
    }
    std::string save() {
        std::vector<uint8_t> bytes;
        VecWriter out(bytes);
        // The bool passed to save is false in every call in this file.
        EXPECT_TRUE(tarvo::state::save(out, categories(), false).ok());
        return {bytes.begin(), bytes.end()};
    }
    // On success, returns the ids of the fields the load changed. On failure, returns the error
    // message the refused-payload cases check.
    vremo_plugin::Result<std::vector<uint32_t>> load(std::string_view text) {
        SliceReader in(text);
        return tarvo::state::load(in, categories());
    }
};

// Every field at its default, with ids in ascending numeric order and no spaces. Field 2, Tone,
// holds 0.8f widened to double, which prints as 0.800000011920929.
constexpr const char* kDefaults =
    R"({"parameters":{"0":0.5,"1":0.5,"2":0.800000011920929,"3":5.0,"4":0.0,"5":0.0,"6":1.0,"7":1.0,"8":0.0,)"
    R"("9":1.0,"13294":0.0},"properties":{}})";

} // namespace

TEST(SerializedState, DefaultsAreWrittenCompactAndLoadBackUnchanged) {
    Product a;
    EXPECT_EQ(a.save(), kDefaults);

    Product b;
    auto changed = b.load(a.save());
    ASSERT_TRUE(changed.ok()) << changed.error().message;
    // Loading the defaults into a product already at its defaults changes nothing, so the list of
    // changed ids is empty.
    EXPECT_TRUE(changed->empty());
    EXPECT_EQ(b.bases(), a.bases());
}

TEST(SerializedState, EditedValuesRoundTripExactly) {
    Product a;
    a.pair.main->set_parameter_value_raw(id::Mix, 0.1);
    a.pair.main->set_parameter_value_raw(id::WetGain, -23.999999999999996);
    a.pair.main->set_parameter_value_raw(id::Rate, 0.1 + 0.2);
    a.pair.main->set_parameter_value_raw(id::Decay, -1e-7);
    const std::string text = a.save();
    // The written numbers are the shortest texts that read back to the same double, such as 0.1 +
    // 0.2 giving 0.30000000000000004. So a save of the loaded product reproduces the text byte for
    // byte.
    EXPECT_NE(text.find(R"("4":-1e-7)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("3":0.30000000000000004)"), std::string::npos) << text;

    Product b;
    auto changed = b.load(text);
    ASSERT_TRUE(changed.ok());
    // The changed ids come back in serialized_field_ids order, not in payload order.
    EXPECT_EQ(*changed, (std::vector<uint32_t>{id::Mix, id::WetGain, id::Rate, id::Decay}));
    EXPECT_EQ(b.bases(), a.bases());
    EXPECT_EQ(b.save(), text);
}

TEST(SerializedState, AcceptedPayloads) {
    struct Case {
        const char* text;
        std::vector<uint32_t> changed;
        std::vector<std::pair<uint32_t, double>> values;
    };
    // Worked cases: Decay given 5 clamps to 1.0, and WetGain given -100 clamps to -24.0. Length
    // given 1e-400 underflows to 0.0, which differs from its 0.5 default. Tone given -0.0 counts
    // as changed from 0.8f, and its stored value is left unchecked. An array of two maps is read
    // as parameters, then properties.
    const Case cases[] = {
        {R"({"parameters":{"0":0.25},"properties":{}})", {id::Mix}, {{id::Mix, 0.25}}},
        // Any member order; an integer is a number; values are clamped.
        {R"({"properties":{},"parameters":{"4":5}})", {id::Decay}, {{id::Decay, 1.0}}},
        // Inside the maps the last value given wins.
        {R"({"parameters":{"0":0.1,"0":0.9},"properties":{}})", {id::Mix}, {{id::Mix, 0.9}}},
        // Other members are skipped, also when repeated or deeply nested.
        {R"({"parameters":{},"properties":{},"version":2,"version":[[[{}]]]})", {}, {}},
        {R"([{"7":0.5},{}])", {id::Width}, {{id::Width, 0.5}}},
        // Ids that name no field are ignored; properties may hold anything.
        {R"({"parameters":{"12":1.0,"4294967295":2},"properties":{"3":{"a":[1,{"b":null}]}}})", {}, {}},
        {" \n\t{\"parameters\":{\"13294\":-100},\"properties\":{}}\r\n ",
         {id::WetGain},
         {{id::WetGain, -24.0}}},
        {R"({"parameters":{"1":1e-400,"2":-0.0},"properties":{}})",
         {id::Length, id::Tone},
         {{id::Length, 0.0}}},
    };
    for (const auto& c : cases) {
        Product p;
        const auto before = p.bases();
        auto changed = p.load(c.text);
        ASSERT_TRUE(changed.ok()) << c.text << ": " << changed.error().message;
        EXPECT_EQ(*changed, c.changed) << c.text;
        // The payload's values land in the fields, after clamping.
        for (auto [field, value] : c.values)
            EXPECT_EQ(p.base(field), value) << c.text;
        // Every field the payload did not change keeps its value.
        const auto after = p.bases();
        const auto ids = p.pair.main->serialized_field_ids();
        for (size_t i = 0; i < ids.size(); ++i) {
            if (std::find(c.changed.begin(), c.changed.end(), ids[i]) == c.changed.end()) {
                EXPECT_EQ(after[i], before[i]) << c.text << " field " << ids[i];
            }
        }
    }
}

// Width is set to 0.25 first, so a refused load that wrote defaults or partial values would show
// up as a different saved text.
TEST(SerializedState, RefusedPayloadsChangeNothing) {
    struct Case {
        const char* text;
        const char* error;
    };
    // In the second case field 0 is valid and only field 7 is bad, yet Mix must stay unchanged. So
    // the whole payload is decoded before any field is written. Each message ends with the line
    // and column where decoding stopped.
    const Case cases[] = {
        {R"({"parameters":{"0":null},"properties":{}})",
         "invalid type: null, expected f64 at line 1 column 23"},
        {R"({"parameters":{"0":0.25,"7":"1"},"properties":{}})",
         "invalid type: string \"1\", expected f64 at line 1 column 31"},
        {R"({"parameters":{"0":[1]},"properties":{}})",
         "invalid type: sequence, expected f64 at line 1 column 20"},
        {R"({"parameters":{"zero":1},"properties":{}})",
         "invalid value: string \"zero\", expected a u32 field id at line 1 column 21"},
        {R"({"parameters":{"-1":1},"properties":{}})",
         "invalid value: string \"-1\", expected a u32 field id at line 1 column 19"},
        {R"({"parameters":{"4294967296":1},"properties":{}})",
         "invalid value: string \"4294967296\", expected a u32 field id at line 1 column 27"},
        {R"({"parameters":{},"properties":{"x":1}})",
         "invalid value: string \"x\", expected a u32 field id at line 1 column 34"},
        {R"({"parameters":{}})", "missing field `properties` at line 1 column 17"},
        {R"({"parameters":{"0":0.25},"parameters":{},"properties":{}})",
         "duplicate field `parameters` at line 1 column 37"},
        {"{\n  \"parameters\": [1],\n  \"properties\": {}\n}",
         "invalid type: sequence, expected a map at line 2 column 17"},
        {R"({"parameters":{},"properties":null})", "invalid type: null, expected a map at line 1 column 34"},
        {R"([{"0":0.25}])",
         "invalid length 1, expected struct SerializedState with 2 elements at line 1 column 12"},
        {R"([{"0":0.25},{},{}])",
         "invalid length 3, expected struct SerializedState with 2 elements at line 1 column 16"},
        {"42", "invalid type: integer `42`, expected struct SerializedState at line 1 column 2"},
        {R"({"parameters":{"0":0.25},"properties":{}} {})",
         "syntax error while parsing value - unexpected '{'; expected end of input at line 1 column 43"},
        {R"({"parameters":{"0":1e999},"properties":{}})",
         "number overflow parsing '1e999' at line 1 column 24"},
        {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at "
             "line 1 "
             "column 1"},
    };
    for (const auto& c : cases) {
        Product p;
        p.pair.main->set_parameter_value_raw(id::Width, 0.25);
        const std::string before = p.save();
        auto changed = p.load(c.text);
        ASSERT_FALSE(changed.ok()) << c.text;
        EXPECT_EQ(changed.error().message, c.error) << c.text;
        // The saved text equals the one from before the load, so no field moved.
        EXPECT_EQ(p.save(), before) << c.text;
    }
}

namespace {

// A category with properties and a value no product range would keep.
struct OddCategory final : tarvo::category::MainThreadStateCategorySerialization {
    // Ids 100 to 103 are outside the product's own ids, so this category can be combined with the
    // product's without a duplicate key.
    tarvo::category::ParameterMap parameters{{101, std::nan("")}, {102, -INFINITY}, {100, 3.0}};
    tarvo::category::PropertyMap properties{{103, nlohmann::json{{"zeta", 1}, {"alpha", 0.5}}}};
    // When set, load_properties fails with this text instead of applying the properties.
    std::optional<std::string> refuse;

    tarvo::category::ParameterMap save_parameters() const override { return parameters; }
    // Writes only ids this category already holds, and reports the ones whose value differs. Ids
    // it does not hold are ignored.
    std::vector<uint32_t> load_parameters(const tarvo::category::ParameterMap& values) override {
        std::vector<uint32_t> changed;
        for (auto& [id, v] : values)
            if (parameters.contains(id) && !(parameters[id] == v)) {
                parameters[id] = v;
                changed.push_back(id);
            }
        return changed;
    }
    tarvo::category::PropertyMap save_properties(bool) const override { return properties; }
    vremo_plugin::Result<std::vector<uint32_t>>
    load_properties(const tarvo::category::PropertyMap& values) override {
        // The refusal comes before any property is written, so a refused call changes nothing in
        // this category.
        if (refuse) return vremo_plugin::Error{*refuse};
        std::vector<uint32_t> changed;
        for (auto& [id, v] : values)
            if (properties.contains(id) && properties[id] != v) {
                properties[id] = v;
                changed.push_back(id);
            }
        return changed;
    }
};

} // namespace

TEST(SerializedState, PropertiesAndNonFiniteValuesThroughSeveralCategories) {
    OddCategory odd;
    Product p;
    // The product's first category followed by odd; serialize and apply walk the categories in
    // this order.
    std::vector<tarvo::category::MainThreadStateCategorySerialization*> categories{p.categories()[0], &odd};
    auto text = tarvo::state::serialize(categories, false);
    ASSERT_TRUE(text.ok());
    // Not finite: null, which no load accepts; property objects in key order.
    EXPECT_NE(text->find(R"("100":3.0,"101":null,"102":null)"), std::string::npos) << *text;
    EXPECT_NE(text->find(R"("properties":{"103":{"alpha":0.5,"zeta":1}})"), std::string::npos) << *text;
    // Decoding the category's own output fails, because NaN and -infinity were written as null and
    // a parameter value must be a number.
    EXPECT_FALSE(tarvo::state::decode(*text).ok());

    // Per category: changed parameters, then changed properties.
    auto decoded = tarvo::state::decode(R"({"parameters":{"100":4,"0":0.75},"properties":{"103":[true]}})");
    ASSERT_TRUE(decoded.ok());
    auto changed = tarvo::state::apply(*decoded, categories);
    ASSERT_TRUE(changed.ok());
    // The product's Mix comes first because its category comes first in the list. Within odd, the
    // parameter 100 comes before the property 103.
    EXPECT_EQ(*changed, (std::vector<uint32_t>{id::Mix, 100, 103}));
    EXPECT_EQ(odd.properties[103], nlohmann::json::array({true}));

    // A category that refuses its properties stops the load with its text.
    odd.refuse = "bad property";
    auto refused = tarvo::state::apply(*decoded, categories);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "bad property");

    // An id given by two categories is refused before anything is written.
    std::vector<tarvo::category::MainThreadStateCategorySerialization*> twice{&odd, p.categories()[0], &odd};
    std::vector<uint8_t> bytes;
    VecWriter out(bytes);
    // odd appears twice, so its ids 100 to 102 are given twice and save fails before writing.
    auto saved = tarvo::state::save(out, twice, false);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, "Duplicate parameter key found during serialization");
    // The check runs before any output, so the writer receives no bytes at all.
    EXPECT_TRUE(bytes.empty());
    // With both parameter maps cleared, only property 103 is left, and it is held by both
    // categories, so the property check now fails instead.
    odd.parameters.clear();
    OddCategory other;
    other.parameters.clear();
    std::vector<tarvo::category::MainThreadStateCategorySerialization*> shared{&odd, &other};
    auto properties = tarvo::state::serialize(shared, false);
    ASSERT_FALSE(properties.ok());
    EXPECT_EQ(properties.error().message, "Duplicate property key found during serialization");
}
