// The editor page's messages to the plug-in. The page posts each one as a
// JSON text; the reader turns a text into one message, trying the families in
// a fixed order and keeping any other JSON as the product's own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace vremo_plugin::shell::gui::message {

// The page's largest message is a key press of under 200 bytes. A text
// beyond this bound is no page's, and is refused unread: reading a deeply
// nested one of megabytes would hold the host's main thread.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;

// ---- built-in -----------------------------------------------------------------------
struct SetDisplayScale {
    double value;
    bool operator==(const SetDisplayScale&) const = default;
};
struct SetCursorLock {
    bool locked;
    bool hide = false;
    bool operator==(const SetCursorLock&) const = default;
};
struct SetKeyboardCapture {
    bool active;
    bool operator==(const SetKeyboardCapture&) const = default;
};
struct ForwardKeyPress {
    bool down;
    uint32_t virtual_key;
    std::string code;
    uint32_t location;
    bool repeat;
    bool alt_key;
    bool operator==(const ForwardKeyPress&) const = default;
};
struct ErrorAcknowledged {
    uint32_t id;
    bool operator==(const ErrorAcknowledged&) const = default;
};
using BuiltinWebViewMessage =
    std::variant<SetDisplayScale, SetCursorLock, SetKeyboardCapture, ForwardKeyPress, ErrorAcknowledged>;

// ---- state --------------------------------------------------------------------------
struct RequestState {
    bool operator==(const RequestState&) const = default;
};
struct BeginParameterGesture {
    uint32_t id;
    bool operator==(const BeginParameterGesture&) const = default;
};
struct EndParameterGesture {
    uint32_t id;
    bool operator==(const EndParameterGesture&) const = default;
};
struct SetParameterValue {
    uint32_t id;
    nlohmann::json base; // any JSON value; the handler decides
    bool operator==(const SetParameterValue&) const = default;
};
struct BeginPropertyGesture {
    uint32_t id;
    bool operator==(const BeginPropertyGesture&) const = default;
};
struct EndPropertyGesture {
    uint32_t id;
    bool operator==(const EndPropertyGesture&) const = default;
};
struct SetPropertyValue {
    uint32_t id;
    nlohmann::json value;
    bool operator==(const SetPropertyValue&) const = default;
};
using StateWebViewMessage =
    std::variant<RequestState, BeginParameterGesture, EndParameterGesture, SetParameterValue,
                 BeginPropertyGesture, EndPropertyGesture, SetPropertyValue>;

// ---- undo ---------------------------------------------------------------------------
struct Undo {
    bool operator==(const Undo&) const = default;
};
struct Redo {
    bool operator==(const Redo&) const = default;
};
using UndoWebViewMessage = std::variant<Undo, Redo>;

// ---- presets ------------------------------------------------------------------------
struct LoadNextPreset {
    bool forward;
    bool operator==(const LoadNextPreset&) const = default;
};
struct OpenPresetFolder {
    bool operator==(const OpenPresetFolder&) const = default;
};
struct OpenPresetSelection {
    double x;
    double y;
    bool operator==(const OpenPresetSelection&) const = default;
};
struct SavePreset {
    bool operator==(const SavePreset&) const = default;
};
using PresetWebViewMessage = std::variant<LoadNextPreset, OpenPresetFolder, OpenPresetSelection, SavePreset>;

// ---- the product's own ------------------------------------------------------------------
// Every JSON value that no family accepts, held whole (a repeated member
// keeps its last value).
struct CustomWebViewMessage {
    nlohmann::json value;
    bool operator==(const CustomWebViewMessage&) const = default;
};

using WebViewToMainThreadMessage =
    std::variant<BuiltinWebViewMessage, StateWebViewMessage, UndoWebViewMessage, PresetWebViewMessage,
                 CustomWebViewMessage>;

// Reads one message text. Fails only when the text is not exactly one JSON
// value, with the JSON reader's error (what and where).
Result<WebViewToMainThreadMessage> read_message(std::string_view text);

} // namespace vremo_plugin::shell::gui::message
