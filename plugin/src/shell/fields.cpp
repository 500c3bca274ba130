/*
 * Wraps the main-thread parameter state as a state domain. poll collects field changes into a
 * pending set, which keeps growing until take_pending_changes swaps it out, and marks subscribers
 * dirty. read_from decodes a payload and then applies it. write_to saves every serialization
 * category.
 */
#include "plugin/src/shell/fields.hpp"

#include "plugin/src/framework/event.hpp"

namespace vremo_plugin::shell::fields {

using tarvo::property_change::FieldChangeSet;

// field_count_ reads the parameter before it is moved. This works because state_ is declared last
// and is therefore initialised last.
FieldsDomain::FieldsDomain(std::unique_ptr<tarvo::state::MainThreadPluginState> state)
    : field_count_(state->field_count()), pending_changes_(field_count_), state_(std::move(state)) {}

void FieldsDomain::poll() {
    FieldChangeSet changed(field_count_);
    state_->consume_field_changes(changed);
    if (changed.is_empty()) return;
    // Any change at all raises every dirty flag.
    broadcast_ |= framework::state::DirtyFlags{framework::state::DirtyFlags::ALL};
    // Changes are appended, so several polls pile up until the pending set is taken.
    pending_changes_.append(changed);
}

FieldChangeSet FieldsDomain::take_pending_changes() {
    // The pending set is replaced by an empty one sized for the same field count.
    return std::exchange(pending_changes_, FieldChangeSet(field_count_));
}

Result<tarvo::state::SerializedState> FieldsDomain::decode(framework::io::util::Reader& in) {
    return tarvo::state::decode(in);
}

Status FieldsDomain::apply(const tarvo::state::SerializedState& values) {
    // The changed ids are not needed: the fields' changed flags report them.
    auto changed = tarvo::state::apply(values, state_->serialization_categories());
    if (!changed) return std::move(changed).error();
    return {};
}

Status FieldsDomain::write_to(framework::io::util::Writer& out) {
    return tarvo::state::save(out, state_->serialization_categories(), false);
}

Result<std::optional<std::string>> FieldsDomain::read_from(framework::io::util::Reader& in) {
    auto decoded = decode(in);
    if (!decoded) return std::move(decoded).error();
    if (auto s = apply(*decoded); !s) return std::move(s).error();
    // Success answers an empty optional: reading fields yields no message.
    return std::optional<std::string>();
}

void FieldsDomain::emit_to_editor(framework::event::JsEventDispatcher& dispatcher) {
    // A field with a raw parameter value is sent as a parameter with its base and modulation. Any
    // other field is sent as a property.
    for (uint32_t id : state_->serialized_field_ids()) {
        if (auto raw = state_->get_parameter_value_raw(id))
            framework::event::emit_parameter_value(dispatcher, id, raw->base, raw->modulation);
        else
            framework::event::emit_property_value(dispatcher, id, state_->get_property_value(id));
    }
}

} // namespace vremo_plugin::shell::fields
