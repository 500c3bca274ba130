// Page message texts and what the reader makes of them.
#include "plugin/src/shell/gui/message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vremo_plugin::shell::gui::message;
using nlohmann::json;

namespace {

using Message = WebViewToMainThreadMessage;

// Each helper wraps one family's message into the top-level message variant, so it can be compared
// with what the reader returns.
Message builtin(BuiltinWebViewMessage m) {
    return Message(std::move(m));
}
Message state(StateWebViewMessage m) {
    return Message(std::move(m));
}
Message undo(UndoWebViewMessage m) {
    return Message(std::move(m));
}
Message preset(PresetWebViewMessage m) {
    return Message(std::move(m));
}
// The text's own value, kept whole (a repeated member keeps its last value).
Message custom(const char* text) {
    return Message(CustomWebViewMessage{json::parse(text)});
}

// One page text and the message it must read as, where an empty expected value means read_message
// must fail.
struct Case {
    const char* text;
    std::optional<Message> expected; // none: the reader fails
};

} // namespace

// The reader tries the built-in, state, undo and preset families in turn. Valid JSON that fills
// none of them becomes a Custom message holding the parsed value. Extra members in an object are
// ignored, and so is a repeated member the message does not use. A repeated member it does use, a
// wrong field type, or an array with too many elements all fall through to Custom.
TEST(EditorMessage, TextsAndTheirMessages) {
    // Integer fields must be plain non-negative integers: -0, 3.0, 3e0, "3" and -1 are all
    // refused, and 4294967296 does not fit an id. Integers given for doubles are widened, so 12
    // reads as 12.0. base accepts any JSON value, keeping -0 as -0.0. Tags are case-sensitive. In
    // array form, a missing hide defaults to false.
    const Case cases[] = {
        // Built-in family, tag by name, by number and in array form.
        {R"({"type":"SetDisplayScale","value":12})", builtin(SetDisplayScale{12.0})},
        {R"({"type":"SetDisplayScale","value":12.5})", builtin(SetDisplayScale{12.5})},
        {R"(["SetDisplayScale",12])", builtin(SetDisplayScale{12.0})},
        {R"({"type":0,"value":12})", builtin(SetDisplayScale{12.0})},
        {R"({"type":"SetDisplayScale","value":"12"})", custom(R"({"type":"SetDisplayScale","value":"12"})")},
        {R"({"type":"SetCursorLock","locked":true})", builtin(SetCursorLock{true, false})},
        {R"({"type":"SetCursorLock","locked":true,"hide":true})", builtin(SetCursorLock{true, true})},
        {R"(["SetCursorLock",false])", builtin(SetCursorLock{false, false})},
        {R"(["SetCursorLock",true,true])", builtin(SetCursorLock{true, true})},
        {R"(["SetCursorLock",true,true,false])", custom(R"(["SetCursorLock",true,true,false])")},
        {R"({"type":"SetCursorLock","locked":1})", custom(R"({"type":"SetCursorLock","locked":1})")},
        {R"({"type":"SetCursorLock","locked":true,"hide":null})",
         custom(R"({"type":"SetCursorLock","locked":true,"hide":null})")},
        {R"({"type":"SetCursorLock","locked":true,"hide":true,"hide":false})",
         custom(R"({"type":"SetCursorLock","locked":true,"hide":true,"hide":false})")},
        {R"({"type":"SetKeyboardCapture","active":false})", builtin(SetKeyboardCapture{false})},
        {R"({"type":"ForwardKeyPress","down":true,"virtual_key":65,"code":"KeyA","location":0,"repeat":false,"alt_key":true})",
         builtin(ForwardKeyPress{true, 65, "KeyA", 0, false, true})},
        {R"({"type":"ErrorAcknowledged","id":4294967295})", builtin(ErrorAcknowledged{4294967295u})},
        {R"([4,9])", builtin(ErrorAcknowledged{9})},
        {R"({"type":"ErrorAcknowledged","id":4294967296})",
         custom(R"({"type":"ErrorAcknowledged","id":4294967296})")},

        // State family.
        {R"({"type":"RequestState","extra":[1,2]})", state(RequestState{})},
        {R"({"type":0})", state(RequestState{})}, // number 0 of the built-ins needs "value"
        {R"({"type":"SetParameterValue","id":3,"base":0.25})", state(SetParameterValue{3, 0.25})},
        {R"({"id":3,"base":0.25,"type":"SetParameterValue"})", state(SetParameterValue{3, 0.25})},
        {R"({"type":3,"id":3,"base":1})", state(SetParameterValue{3, 1})},
        {R"(["SetParameterValue",13294,-24])", state(SetParameterValue{13294, -24})},
        {R"({"type":"SetParameterValue","id":3,"base":"abc"})", state(SetParameterValue{3, "abc"})},
        {R"({"type":"SetParameterValue","id":3,"base":null})", state(SetParameterValue{3, nullptr})},
        {R"({"type":"SetParameterValue","id":-0,"base":1})",
         custom(R"({"type":"SetParameterValue","id":-0,"base":1})")},
        {R"({"type":"SetParameterValue","id":0,"base":-0})", state(SetParameterValue{0, -0.0})},
        {R"({"type":"SetParameterValue","id":3})", custom(R"({"type":"SetParameterValue","id":3})")},
        {R"({"type":"SetParameterValue","id":3.0,"base":1})",
         custom(R"({"type":"SetParameterValue","id":3.0,"base":1})")},
        {R"({"type":"SetParameterValue","id":3e0,"base":1})",
         custom(R"({"type":"SetParameterValue","id":3e0,"base":1})")},
        {R"({"type":"SetParameterValue","id":-1,"base":1})",
         custom(R"({"type":"SetParameterValue","id":-1,"base":1})")},
        {R"({"type":"SetParameterValue","id":"3","base":1})",
         custom(R"({"type":"SetParameterValue","id":"3","base":1})")},
        {R"({"type":"SetParameterValue","id":3,"base":1,"id":4})",
         custom(R"({"type":"SetParameterValue","id":3,"base":1,"id":4})")},
        {R"({"type":"SetParameterValue","id":3,"base":1,"x":1,"x":2})", state(SetParameterValue{3, 1})},
        {R"({"type":"BeginParameterGesture","id":7})", state(BeginParameterGesture{7})},
        {R"({"type":"EndParameterGesture","id":7})", state(EndParameterGesture{7})},
        {R"({"type":"BeginPropertyGesture","id":1})", state(BeginPropertyGesture{1})},
        {R"({"type":"EndPropertyGesture","id":1})", state(EndPropertyGesture{1})},
        {R"({"type":6,"id":1,"value":{"a":[1]}})", state(SetPropertyValue{1, json::parse(R"({"a":[1]})")})},

        // Undo family; a number the earlier families cannot fill falls through to it.
        {R"({"type":"Undo","more":true})", undo(Undo{})},
        {R"({"type":"Redo"})", undo(Redo{})},
        {R"({"type":1})", undo(Redo{})},
        {R"(["Redo"])", undo(Redo{})},
        {R"(["Redo",1])", custom(R"(["Redo",1])")},
        {R"({"type":"undo"})", custom(R"({"type":"undo"})")},
        {R"({"type":"Undo","type":"Undo"})", custom(R"({"type":"Undo","type":"Undo"})")},

        // Preset family.
        {R"({"type":"LoadNextPreset","forward":false})", preset(LoadNextPreset{false})},
        {R"({"type":"OpenPresetFolder"})", preset(OpenPresetFolder{})},
        {R"({"type":"OpenPresetSelection","x":10,"y":20.5})", preset(OpenPresetSelection{10.0, 20.5})},
        {R"(["SavePreset"])", preset(SavePreset{})},
        {R"({"type":2,"x":1,"y":2})", preset(OpenPresetSelection{1.0, 2.0})},
        {R"([3])", preset(SavePreset{})},

        // Anything else that is JSON is the product's own message.
        {R"({"type":7})", custom(R"({"type":7})")},
        {R"({"type":4294967296})", custom(R"({"type":4294967296})")},
        {R"({"type":true})", custom(R"({"type":true})")},
        {R"({"type":-0})", custom(R"({"type":-0})")}, // negative: no number
        {R"([-0])", custom(R"([-0])")},
        {R"({"value":12})", custom(R"({"value":12})")},
        {R"([])", custom(R"([])")},
        {R"("Undo")", custom(R"("Undo")")},
        {" null ", custom("null")},

        // Not one JSON value.
        {"", std::nullopt},
        {"{} x", std::nullopt},
        {R"({"type":)", std::nullopt},
        {R"({"type":"SetDisplayScale","value":1e400})", std::nullopt},
        {"\"\xff\"", std::nullopt},
    };
    // Only text that is not exactly one JSON value fails: trailing text, truncated input, a number
    // too large for a double, or invalid UTF-8.
    for (const auto& c : cases) {
        auto read = read_message(c.text);
        if (!c.expected) {
            EXPECT_FALSE(read.ok()) << c.text;
            continue;
        }
        ASSERT_TRUE(read.ok()) << c.text << ": " << read.error().message;
        // Compares the whole variant. On a mismatch the variant index that was actually read is
        // printed.
        EXPECT_TRUE(read.value() == *c.expected) << c.text << " gave case " << read.value().index();
    }
}

TEST(EditorMessage, ReaderErrorsSayWhatAndWhere) {
    auto trailing = read_message("{\"type\":\"Undo\"}\n x");
    ASSERT_FALSE(trailing.ok());
    EXPECT_NE(trailing.error().message.find("line 2 column 2"), std::string::npos)
        << trailing.error().message;
    auto empty = read_message("");
    ASSERT_FALSE(empty.ok());
    EXPECT_NE(empty.error().message.find("line 1 column 1"), std::string::npos) << empty.error().message;
}
