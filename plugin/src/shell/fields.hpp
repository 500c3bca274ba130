// The "Fields" state domain: owns the main-thread half of the parameter
// state and reports which fields changed since the tick last asked.
#pragma once

#include <memory>

#include "plugin/src/framework/event.hpp"
#include "plugin/src/framework/state/dirty.hpp"
#include "tarvo/src/property_change.hpp"
#include "tarvo/src/state.hpp"

namespace vremo_plugin::shell::fields {

class FieldsDomain {
  public:
    static constexpr const char* kId = "Fields";

    explicit FieldsDomain(std::unique_ptr<tarvo::state::MainThreadPluginState> state);

    tarvo::state::MainThreadPluginState& state() noexcept { return *state_; }
    const tarvo::state::MainThreadPluginState& state() const noexcept { return *state_; }
    size_t field_count() const noexcept { return field_count_; }

    framework::state::DirtyFlagsReceiver subscribe() { return broadcast_.subscribe(); }

    // Moves every changed field into the pending set and tells subscribers.
    void poll();
    // Hands over the pending set, leaving an empty one.
    tarvo::property_change::FieldChangeSet take_pending_changes();

    // Every field's value, in the serialized field order.
    void emit_to_editor(framework::event::JsEventDispatcher& dispatcher) const;

  private:
    framework::state::DirtyBroadcast broadcast_;
    size_t field_count_;
    tarvo::property_change::FieldChangeSet pending_changes_;
    std::unique_ptr<tarvo::state::MainThreadPluginState> state_;
};

} // namespace vremo_plugin::shell::fields
