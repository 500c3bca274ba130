#include "plugin/src/shell/fields.hpp"

namespace vremo_plugin::shell::fields {

using tarvo::property_change::FieldChangeSet;

FieldsDomain::FieldsDomain(std::unique_ptr<tarvo::state::MainThreadPluginState> state)
    : field_count_(state->field_count()), pending_changes_(field_count_), state_(std::move(state)) {}

void FieldsDomain::poll() {
    FieldChangeSet changed(field_count_);
    state_->consume_field_changes(changed);
    if (changed.is_empty()) return;
    broadcast_ |= framework::state::DirtyFlags{framework::state::DirtyFlags::ALL};
    pending_changes_.append(changed);
}

FieldChangeSet FieldsDomain::take_pending_changes() {
    return std::exchange(pending_changes_, FieldChangeSet(field_count_));
}

void FieldsDomain::emit_to_editor(framework::event::JsEventDispatcher& dispatcher) const {
    for (const uint32_t id : state_->serialized_field_ids()) {
        if (const auto value = state_->get_parameter_value_raw(id))
            framework::event::emit_parameter_value(dispatcher, id, value->base, value->modulation);
        else
            framework::event::emit_property_value(dispatcher, id, state_->get_property_value(id));
    }
}

} // namespace vremo_plugin::shell::fields
