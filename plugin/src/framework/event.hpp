// How the plug-in sends events to the editor page. [main thread]
#pragma once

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

} // namespace vremo_plugin::framework::event
