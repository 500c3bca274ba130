/*
 * Serializes the preset record to ordered JSON with its keys in a fixed order and parses it back
 * after a per-field type check. to_json writes null for a missing path. from_json_text first runs
 * parse_record against a static field table, then reads the values from the checked document.
 */
#include "plugin/src/shell/preset.hpp"

#include "base/json/json.hpp"

namespace vremo_plugin::shell::preset {

namespace json = framework::json;
using json::ParseCheck;
using json::ParseEvent;
using json::ParseStep;

nlohmann::ordered_json PresetMeta::to_json() const {
    nlohmann::ordered_json j;
    j["pathInPresetDir"] = path_in_preset_dir ? nlohmann::ordered_json(*path_in_preset_dir) : nullptr;
    j["displayName"] = display_name;
    j["dirty"] = dirty;
    return j;
}

Result<PresetMeta> PresetMeta::from_json_text(std::string_view text) {
    // Builds one field's check from a type predicate and the text naming the expected type. A step
    // is kept only when it is a Value event that the predicate accepts; any other step is reported
    // through invalid_type.
    const auto scalar = [](bool (*accepts)(const nlohmann::json&), const char* expected) {
        return [=](const ParseStep& step) {
            if (step.event == ParseEvent::Value && accepts(*step.value)) return ParseCheck::keep();
            return json::invalid_type(step, expected);
        };
    };
    // The table is built once. The boolean marks a field as required, so only "pathInPresetDir"
    // may be absent.
    static const json::RecordField kFields[] = {
        {"pathInPresetDir", false,
         scalar([](const nlohmann::json& v) { return v.is_null() || v.is_string(); }, "a string or null")},
        {"displayName", true, scalar([](const nlohmann::json& v) { return v.is_string(); }, "a string")},
        {"dirty", true, scalar([](const nlohmann::json& v) { return v.is_boolean(); }, "a boolean")},
    };
    auto parsed = json::parse_record(text, "struct PresetMeta", kFields);
    if (!parsed) return std::move(parsed).error();
    const nlohmann::json& j = parsed.value();
    PresetMeta meta;
    // An absent path and a null path both leave path_in_preset_dir empty.
    if (auto it = j.find("pathInPresetDir"); it != j.end() && it->is_string())
        meta.path_in_preset_dir = it->get<std::string>();
    // These reads rely on parse_record having required both fields and checked their types.
    meta.display_name = j.at("displayName").get<std::string>();
    meta.dirty = j.at("dirty").get<bool>();
    return meta;
}

} // namespace vremo_plugin::shell::preset
