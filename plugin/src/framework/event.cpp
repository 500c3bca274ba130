/*
 * Builds the detail objects for the plug-in's common editor events and checks whether an event
 * name can be written into a script's string literal unchanged. Each emit helper hands one JSON
 * object to the dispatcher's emit_event under its fixed name from names.
 */
#include "plugin/src/framework/event.hpp"

namespace vremo_plugin::framework::event {

bool is_plain_identifier(std::string_view name) noexcept {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        // A digit passes only after the first character, so "a1" is accepted and "1a" is not; any
        // byte outside ASCII letters, digits, '_' and '$' fails.
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

void emit_parameter_value(JsEventDispatcher& dispatcher, uint32_t id, double base, double modulation) {
    dispatcher.emit_event(names::kParameterValue, {{"id", id}, {"base", base}, {"mod", modulation}});
}

void emit_property_value(JsEventDispatcher& dispatcher, uint32_t id, const nlohmann::json& value) {
    dispatcher.emit_event(names::kPropertyValue, {{"id", id}, {"value", value}});
}

void emit_transport(JsEventDispatcher& dispatcher, double tempo) {
    dispatcher.emit_event(names::kTransport, {{"tempo", tempo}});
}

void emit_audio_state(JsEventDispatcher& dispatcher, std::optional<double> sample_rate) {
    // Inactive sends only {"activated": false}; active at 48000 sends {"activated": true,
    // "sampleRate": 48000}.
    nlohmann::json detail = {{"activated", sample_rate.has_value()}};
    if (sample_rate) detail["sampleRate"] = *sample_rate;
    dispatcher.emit_event(names::kAudioState, std::move(detail));
}

} // namespace vremo_plugin::framework::event
