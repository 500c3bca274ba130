/*
 * Turns a page event into script text that raises a CustomEvent on the page's window, and runs it
 * in the editor's web view. Both public emitters go through dispatch. It refuses any name that is
 * not a plain identifier before building the script, because the name is pasted into a quoted
 * string literal.
 */
#include "plugin/src/shell/gui/editor.hpp"

#include "base/json/json.hpp"
#include "base/util/utf8.hpp"
#include "plugin/src/shell/log.hpp"

namespace vremo_plugin::shell::gui::editor {

namespace {
constexpr const char* kTarget = "vremo_plugin::shell::gui::editor";
}

std::string event_script(std::string_view name, nlohmann::json* detail) {
    std::string script = "window.dispatchEvent(new CustomEvent('";
    script += name;
    script += '\'';
    if (detail) {
        nlohmann::json wrapped = nlohmann::json::object();
        // The detail is moved out of the JSON it points to; emit_event passes its own by-value
        // copy, so no caller's JSON is emptied.
        wrapped["detail"] = std::move(*detail);
        script += ", ";
        script += framework::json::write(wrapped, {.script_safe = true});
    }
    script += "))";
    return script;
}

void Editor::emit_event(std::string_view name, nlohmann::json value) {
    dispatch(name, &value);
}

void Editor::emit_event_empty(std::string_view name) {
    dispatch(name, nullptr);
}

void Editor::dispatch(std::string_view name, nlohmann::json* detail) {
    // The name stands unescaped inside a string literal of the script.
    if (!framework::event::is_plain_identifier(name)) {
        VLOG_ERROR(kTarget, "Editor event dropped: its name \"{}\" is not a plain identifier",
                   framework::util::lossy_utf8(name));
        return;
    }
    web_view_->evaluate_script(event_script(name, detail));
}

} // namespace vremo_plugin::shell::gui::editor
