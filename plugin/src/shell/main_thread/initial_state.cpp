/*
 * Turns the events collected during a full-state emission into one line of script that assigns
 * them, in call order, to a page global as an array of {"name", "detail"} objects.
 */
#include "plugin/src/shell/main_thread/initial_state.hpp"

#include "base/json/json.hpp"

namespace vremo_plugin::shell::main_thread::initial_state {

std::string initial_state_script(std::span<const InitialStateEvent> events) {
    // Written as script text: the separators U+2028/U+2029 are escaped too.
    constexpr framework::json::WriteOptions kScript{.script_safe = true};
    std::string script = "window.VremoPlugin__InitialState = [";
    bool first = true;
    // A comma goes before every object except the first, so an empty span gives
    // "window.VremoPlugin__InitialState = [];".
    for (const auto& event : events) {
        if (!first) script += ',';
        first = false;
        script += "{\"name\":";
        framework::json::append_string(script, event.name, kScript);
        if (event.detail) {
            script += ",\"detail\":";
            script += framework::json::write(*event.detail, kScript);
        }
        script += '}';
    }
    script += "];";
    return script;
}

} // namespace vremo_plugin::shell::main_thread::initial_state
