// How the plug-in sends events to the editor page. [main thread]
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vremo_plugin::framework::event {

class JsEventDispatcher {
  public:
    virtual ~JsEventDispatcher() = default;
    // Sends the event with `value` as its detail (a free JSON value: object
    // members are written in key order).
    virtual void emit_event(std::string_view name, nlohmann::json value) = 0;
    // Sends the event without a detail.
    virtual void emit_event_empty(std::string_view name) = 0;
};

// Every event name the plug-in itself sends.
namespace names {
inline constexpr std::string_view kParameterValue = "VremoPlugin__ParameterValue";
inline constexpr std::string_view kPropertyValue = "VremoPlugin__PropertyValue";
inline constexpr std::string_view kTransport = "VremoPlugin__Transport";
inline constexpr std::string_view kAudioState = "VremoPlugin__AudioState";
inline constexpr std::string_view kDisplayScale = "VremoPlugin__DisplayScale";
inline constexpr std::string_view kError = "VremoPlugin__Error";
inline constexpr std::string_view kCursorLockMove = "VremoPlugin__CursorLockMove";
inline constexpr std::string_view kCursorLockEnd = "VremoPlugin__CursorLockEnd";
inline constexpr std::string_view kStatePushed = "VremoPlugin__StatePushed";
} // namespace names

// An event name that can stand inside a script's string literal as it is:
// an ASCII identifier (letters, digits, '_' and '$', not starting with a digit).
bool is_plain_identifier(std::string_view name) noexcept;

// The common events, for any dispatcher.
void emit_parameter_value(JsEventDispatcher& dispatcher, uint32_t id, double base, double modulation);
void emit_property_value(JsEventDispatcher& dispatcher, uint32_t id, const nlohmann::json& value);
void emit_transport(JsEventDispatcher& dispatcher, double tempo);
// `sample_rate` while activated, nothing while not.
void emit_audio_state(JsEventDispatcher& dispatcher, std::optional<double> sample_rate);

} // namespace vremo_plugin::framework::event
