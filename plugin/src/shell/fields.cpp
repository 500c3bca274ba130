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

} // namespace vremo_plugin::shell::fields
