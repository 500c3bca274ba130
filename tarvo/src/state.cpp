/*
 * Turns the categories' values into one JSON record, with a "parameters" map and a "properties"
 * map keyed by decimal field ids, and reads such a record back. serialize gathers every category's
 * values into two maps and then writes them. decode checks each key and value during parsing
 * through the check callbacks, so the later conversion never tests them again. apply hands the
 * decoded maps to each category in turn. save and load wrap these around a writer or a reader.
 */
#include "tarvo/src/state.hpp"

#include <charconv>

#include <fmt/format.h>

#include "base/json/json.hpp"

namespace tarvo::state {

namespace json = vremo_plugin::framework::json;
using vremo_plugin::Error;
using vremo_plugin::Result;
using vremo_plugin::Status;

namespace {

// Field ids are written as decimal u32 texts without sign or leading zeros;
// only those are read, so two names never mean one id.
std::optional<uint32_t> parse_field_id(std::string_view text) {
    // A u32 has at most ten digits, so longer text fails early. "0" passes but "007" does not; an
    // overflow such as "4294967296" fails through from_chars' error code.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    uint32_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // A sign or a trailing character fails here: for "12a", from_chars stops at 'a' and end falls
    // short of the text's end.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

json::ParseCheck check_field_id(const json::ParseStep& step) {
    // Called only on Key events, whose value holds the key text.
    if (parse_field_id(step.value->get_ref<const std::string&>())) return json::ParseCheck::keep();
    return json::ParseCheck::fail(
        fmt::format("invalid value: {}, expected a u32 field id", json::describe(step)));
}

json::ParseCheck check_parameters(const json::ParseStep& step) {
    using E = json::ParseEvent;
    // Depth 0 is the outer value itself, which must be an object; an array or number there fails
    // as "a map".
    if (step.depth == 0) {
        if (step.event == E::ObjectStart || step.event == E::ObjectEnd) return json::ParseCheck::keep();
        return json::invalid_type(step, "a map");
    }
    if (step.event == E::Key) return check_field_id(step);
    // Inside the map, each key must be a field id and each value a number; a string or nested
    // object fails as not f64.
    if (step.event == E::Value && step.value->is_number()) return json::ParseCheck::keep();
    return json::invalid_type(step, "f64");
}

json::ParseCheck check_properties(const json::ParseStep& step) {
    using E = json::ParseEvent;
    if (step.depth == 0) {
        if (step.event == E::ObjectStart || step.event == E::ObjectEnd) return json::ParseCheck::keep();
        return json::invalid_type(step, "a map");
    }
    // Only the top-level keys are checked; property values may be any JSON, so everything nested
    // passes.
    if (step.depth == 1 && step.event == E::Key) return check_field_id(step);
    return json::ParseCheck::keep();
}

} // namespace

// emplace returns false when an earlier category already gave this id, which makes the whole
// serialization fail.
Result<std::string> serialize(SerializationCategories categories, bool flag) {
    category::ParameterMap parameters;
    for (auto* c : categories)
        for (const auto& [id, value] : c->save_parameters())
            if (!parameters.emplace(id, value).second)
                return Error{"Duplicate parameter key found during serialization"};
    category::PropertyMap properties;
    for (auto* c : categories)
        for (auto& [id, value] : c->save_properties(flag))
            if (!properties.emplace(id, value).second)
                return Error{"Duplicate property key found during serialization"};

    // ordered_json writes "parameters" before "properties", and the ids are written as text that
    // parse_field_id accepts.
    nlohmann::ordered_json record;
    auto& p = record["parameters"] = nlohmann::ordered_json::object();
    for (const auto& [id, value] : parameters)
        p[std::to_string(id)] = value;
    auto& q = record["properties"] = nlohmann::ordered_json::object();
    for (const auto& [id, value] : properties)
        q[std::to_string(id)] = nlohmann::ordered_json(value);
    return json::write(record);
}

Status save(vremo_plugin::framework::io::util::Writer& out, SerializationCategories categories, bool flag) {
    auto text = serialize(categories, flag);
    // The error returns before any write, so out receives nothing partial.
    if (!text) return std::move(text).error();
    return vremo_plugin::framework::io::util::WriteExt(out).write_all(*text);
}

Result<SerializedState> decode(std::string_view text) {
    static const json::RecordField kFields[] = {
        {"parameters", true, check_parameters},
        {"properties", true, check_properties},
    };
    auto parsed = json::parse_record(text, "struct SerializedState", kFields, true);
    if (!parsed) return std::move(parsed).error();

    // Every name and value was checked while parsing.
    SerializedState state;
    // The dereference and get<double> rely on the parse checks having rejected every bad key and
    // every non-number value.
    for (const auto& [name, value] : parsed.value()["parameters"].items())
        state.parameters[*parse_field_id(name)] = value.get<double>();
    for (auto& [name, value] : parsed.value()["properties"].items())
        state.properties[*parse_field_id(name)] = std::move(value);
    return state;
}

Result<SerializedState> decode(vremo_plugin::framework::io::util::Reader& in) {
    auto bytes = vremo_plugin::framework::io::util::ReadExt(in).read_to_end();
    if (!bytes) return std::move(bytes).error();
    return decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Result<std::vector<uint32_t>> apply(const SerializedState& state, SerializationCategories categories) {
    std::vector<uint32_t> changed;
    // Each category loads its parameters, then its properties. A property error returns at once,
    // yet the loads already done stay applied.
    for (auto* c : categories) {
        const auto parameters = c->load_parameters(state.parameters);
        changed.insert(changed.end(), parameters.begin(), parameters.end());
        auto properties = c->load_properties(state.properties);
        if (!properties) return std::move(properties).error();
        changed.insert(changed.end(), properties->begin(), properties->end());
    }
    return changed;
}

Result<std::vector<uint32_t>> load(vremo_plugin::framework::io::util::Reader& in,
                                   SerializationCategories categories) {
    auto state = decode(in);
    if (!state) return std::move(state).error();
    return tarvo::state::apply(*state, categories);
}

} // namespace tarvo::state
