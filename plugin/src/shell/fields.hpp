// The "Fields" state domain: owns the main-thread half of the parameter
// state, carries every field's value as the serialized state text and
// reports which fields changed since the tick last asked.
#pragma once

#include <memory>

#include "plugin/src/framework/event.hpp"
#include "plugin/src/framework/state/dirty.hpp"
#include "plugin/src/framework/state/domain.hpp"
#include "tarvo/src/property_change.hpp"
#include "tarvo/src/state.hpp"

namespace vremo_plugin::shell::fields {

class FieldsDomain final : public framework::state::StateDomain {
  public:
    static constexpr const char* kId = "Fields";

    explicit FieldsDomain(std::unique_ptr<tarvo::state::MainThreadPluginState> state);

    tarvo::state::MainThreadPluginState& state() noexcept { return *state_; }
    const tarvo::state::MainThreadPluginState& state() const noexcept { return *state_; }
    size_t field_count() const noexcept { return field_count_; }

    // Moves every changed field into the pending set and tells subscribers.
    void poll();
    // Hands over the pending set, leaving an empty one.
    tarvo::property_change::FieldChangeSet take_pending_changes();

    // Reads a payload without touching any field.
    static Result<tarvo::state::SerializedState> decode(framework::io::util::Reader& in);
    // Loads decoded values; the changed fields report themselves at the next
    // poll. Fails only when a category refuses its properties.
    Status apply(const tarvo::state::SerializedState& values);

    std::string_view id() const override { return kId; }
    framework::state::DirtyFlagsReceiver subscribe() override { return broadcast_.subscribe(); }
    Status write_to(framework::io::util::Writer& out) override;
    Result<std::optional<std::string>> read_from(framework::io::util::Reader& in) override;
    // Every field's current value, changed or not, in the serialized order.
    void emit_to_editor(framework::event::JsEventDispatcher& dispatcher) override;

  private:
    framework::state::DirtyBroadcast broadcast_;
    size_t field_count_;
    tarvo::property_change::FieldChangeSet pending_changes_;
    std::unique_ptr<tarvo::state::MainThreadPluginState> state_;
};

} // namespace vremo_plugin::shell::fields
