// The page's first paint: the events of a full-state emission, collected
// while the editor is made and handed to the page as one script global.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/src/framework/event.hpp"

namespace vremo_plugin::shell::main_thread::initial_state {

struct InitialStateEvent {
    std::string name;
    std::optional<nlohmann::json> detail; // absent for events without detail
};

// Records every event in call order.
class InitialStateEventCollector final : public framework::event::JsEventDispatcher {
  public:
    void emit_event(std::string_view name, nlohmann::json value) override {
        events_.push_back({std::string(name), std::move(value)});
    }
    void emit_event_empty(std::string_view name) override {
        events_.push_back({std::string(name), std::nullopt});
    }

    const std::vector<InitialStateEvent>& events() const noexcept { return events_; }

  private:
    std::vector<InitialStateEvent> events_;
};

// "window.VremoPlugin__InitialState = [...];" with one {"name", "detail"}
// object per record ("detail" left out when the record has none).
std::string initial_state_script(std::span<const InitialStateEvent> events);

} // namespace vremo_plugin::shell::main_thread::initial_state
