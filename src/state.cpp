/*
 * Implements the parameter category and the two state halves built on it. create_parameters_pair
 * makes the fields as main/audio pairs from the parameter table, in table order, and
 * create_state_pair wraps the two halves. The main half answers the host's queries about info,
 * text and values by delegating to the category, which uses the parameter table. Unknown ids
 * either return nothing or stop the program through fatal, depending on the call. Saving writes
 * each field's base value by id, and loading sets only the ids present in the map.
 */
#include "src/state.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/fatal.hpp"

namespace brindlewick::state {

namespace {

using parameters::kParameters;
using tarvo::property_change::FieldChange;
using tarvo::property_change::ParameterChange;

// Every parameter gets the same CLAP flags: automatable, modulatable, and requiring a process call
// for a change.
constexpr uint32_t kParameterFlags =
    CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE | CLAP_PARAM_REQUIRES_PROCESS;

} // namespace

// ---- category ---------------------------------------------------------------------------

std::pair<BrindlewickParametersMain, BrindlewickParametersAudio> create_parameters_pair() {
    Fields main, audio;
    for (size_t i = 0; i < kParameters.size(); ++i) {
        const auto& row = kParameters[i];
        // The main and audio fields for each row are assigned to the same index of both arrays, so
        // both halves stay in table order. The default is narrowed to float to match the field.
        std::tie(main[i], audio[i]) =
            Field::create_pair(row.id, static_cast<float>(row.default_value), row.min, row.max);
    }
    return {BrindlewickParametersMain(std::move(main)), BrindlewickParametersAudio(std::move(audio))};
}

std::vector<FieldChange> BrindlewickParametersMain::poll_audio_thread() {
    std::vector<FieldChange> changes;
    // Only fields whose poll_other reports a change are listed, each with its current base and
    // modulation.
    for (auto& f : fields_)
        if (f.poll_other()) changes.push_back(ParameterChange{f.id(), f.base(), f.modulation()});
    return changes;
}

std::optional<nlohmann::json> BrindlewickParametersMain::get_property_value(uint32_t id) const {
    const Field* f = field(id);
    if (!f) return std::nullopt;
    const double v = static_cast<double>(f->value());
    // JSON has no number for NaN or infinity, so such a value is reported as null.
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
}

bool BrindlewickParametersMain::set_parameter_value(uint32_t id, const nlohmann::json& value) {
    Field* f = field(id);
    // An unknown id returns false so the caller can try other categories. A known id with a
    // non-number value is fatal instead.
    if (!f) return false;
    if (!value.is_number())
        vremo_plugin::fatal(
            fmt::format("[json.exception.type_error.302] type must be number, but is {}", value.type_name()));
    f->set_base(value.get<double>());
    return true;
}

tarvo::category::ParameterInfo BrindlewickParametersMain::get_parameter_info(uint32_t index) const {
    // The argument is the field-order position, not the field id: index 1 is Wet Gain, whose id is
    // 13294.
    if (index >= kParameters.size()) vremo_plugin::fatal(fmt::format("Invalid parameter index: {}", index));
    const auto& row = kParameters[index];
    // The default as the field holds it (f32), so Tone's reads 0.800000011920929.
    return {row.id,
            kParameterFlags,
            std::string(row.name),
            "",
            row.min,
            row.max,
            static_cast<double>(static_cast<float>(row.default_value))};
}

std::string BrindlewickParametersMain::value_to_text(uint32_t id, double value) const {
    auto index = parameters::index_of(id);
    // An id outside the table is fatal.
    if (!index) vremo_plugin::fatal(fmt::format("Invalid parameter id: {}", id));
    return parameters::value_to_text(kParameters[*index], value);
}

std::optional<double> BrindlewickParametersMain::text_to_value(uint32_t id, std::string text) const {
    auto index = parameters::index_of(id);
    if (!index) vremo_plugin::fatal(fmt::format("Invalid parameter id: {}", id));
    return parameters::text_to_value(kParameters[*index], std::move(text));
}

tarvo::category::ParameterMap BrindlewickParametersMain::save_parameters() const {
    tarvo::category::ParameterMap map;
    for (const auto& f : fields_)
        map.emplace(f.id(), f.base());
    return map;
}

std::vector<uint32_t>
BrindlewickParametersMain::load_parameters(const tarvo::category::ParameterMap& values) {
    std::vector<uint32_t> changed;
    for (auto& f : fields_) {
        auto it = values.find(f.id());
        // Ids missing from the map leave their field as it is. An id is reported only when
        // set_base returns true for it.
        if (it != values.end() && f.set_base(it->second)) changed.push_back(f.id());
    }
    return changed;
}

tarvo::category::PropertyMap BrindlewickParametersMain::save_properties(bool) const {
    // The category has no properties, so saving gives an empty map and loading reports no changed
    // ids.
    return {};
}

vremo_plugin::Result<std::vector<uint32_t>>
BrindlewickParametersMain::load_properties(const tarvo::category::PropertyMap&) {
    return std::vector<uint32_t>{};
}

// ---- state halves ------------------------------------------------------------------------

tarvo::category::ParameterInfo BrindlewickStateMain::get_parameter_info(uint32_t index) const {
    // Checks the index against the table size with its own fatal message before delegating.
    if (index >= parameter_count())
        vremo_plugin::fatal(fmt::format("get_parameter_info called with invalid param_index. {}", index));
    return parameters_.get_parameter_info(index);
}

std::string BrindlewickStateMain::value_to_text(uint32_t id, double value) const {
    if (!parameters::index_of(id)) vremo_plugin::fatal(fmt::format("Invalid parameter id: {}", id));
    return parameters_.value_to_text(id, value);
}

std::optional<double> BrindlewickStateMain::text_to_value(uint32_t id, std::string text) const {
    // Unlike value_to_text, an unknown id gives no value here instead of stopping.
    if (!parameters::index_of(id)) return std::nullopt;
    return parameters_.text_to_value(id, std::move(text));
}

std::vector<FieldChange> BrindlewickStateMain::poll_audio_thread() {
    return parameters_.poll_audio_thread();
}

nlohmann::json BrindlewickStateMain::get_property_value(uint32_t id) const {
    auto value = parameters_.get_property_value(id);
    // Any id outside the table is fatal here.
    if (!value) vremo_plugin::fatal(fmt::format("Unknown property id: {}", id));
    return *value;
}

void BrindlewickStateMain::set_parameter_value_raw(uint32_t id, double base) {
    Field* f = parameters_.field(id);
    if (!f) vremo_plugin::fatal(fmt::format("Unknown parameter id: {}", id));
    // Sets the base directly from a double, with no JSON type check.
    f->set_base(base);
}

void BrindlewickStateMain::set_property_value(uint32_t id, const nlohmann::json&) {
    // The product has no properties, so every call ends in fatal.
    vremo_plugin::fatal(fmt::format("Unknown property id: {}", id));
}

void BrindlewickStateMain::set_parameter_value(uint32_t id, const nlohmann::json& value) {
    if (!parameters_.set_parameter_value(id, value))
        vremo_plugin::fatal(fmt::format("Unknown parameter id: {}", id));
}

tarvo::state::StatePair create_state_pair() {
    // Both halves are moved into heap objects of the two state classes.
    auto [main, audio] = create_parameters_pair();
    return {std::make_unique<BrindlewickStateMain>(std::move(main)),
            std::make_unique<BrindlewickStateAudio>(std::move(audio))};
}

} // namespace brindlewick::state
