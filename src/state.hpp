// The product's parameter state: one category of its parameters, split into
// the main-thread and audio-thread halves.
#pragma once

#include <array>
#include <memory>

#include "src/parameters.hpp"
#include "tarvo/src/category.hpp"
#include "tarvo/src/property.hpp"
#include "tarvo/src/state.hpp"

namespace brindlewick::state {

using Field = tarvo::property::ParameterField<float>;
using Fields = std::array<Field, parameters::kParameters.size()>;

// One half of the parameters, in field order, found by field id.
class ParameterFields {
  public:
    // Takes ownership of the fields. They must be in table order, because lookup by id goes
    // through index_of.
    explicit ParameterFields(Fields fields) : fields_(std::move(fields)) {}

    Field* field(uint32_t id) noexcept {
        // A linear search of the parameter table by id; an id not in the table gives null.
        const auto index = parameters::index_of(id);
        return index ? &fields_[*index] : nullptr;
    }
    // The const overload reuses the non-const search, which only reads.
    const Field* field(uint32_t id) const noexcept { return const_cast<ParameterFields*>(this)->field(id); }
    // The field in row `index` of the parameter table.
    const Field& at(size_t index) const noexcept { return fields_[index]; }

    // Consumes each field's changed flag in table order.
    void consume_all(tarvo::property_change::FieldChangeSet& set) {
        for (auto& f : fields_)
            f.consume(set);
    }

  protected:
    // One field per table row, indexed the same way as kParameters.
    Fields fields_;
};

// The main-thread category: field storage plus the state, parameter-info and serialization
// interfaces, so one object answers all three.
class BrindlewickParametersMain final : public ParameterFields,
                                        public tarvo::category::MainThreadStateCategory,
                                        public tarvo::category::MainThreadStateCategoryParameters,
                                        public tarvo::category::MainThreadStateCategorySerialization {
  public:
    using ParameterFields::ParameterFields;

    void consume_field_changes(tarvo::property_change::FieldChangeSet& set) override { consume_all(set); }
    std::vector<tarvo::property_change::FieldChange> poll_audio_thread() override;
    std::optional<nlohmann::json> get_property_value(uint32_t id) const override;
    bool set_parameter_value(uint32_t id, const nlohmann::json& value) override;

    tarvo::category::ParameterInfo get_parameter_info(uint32_t index) const override;
    std::string value_to_text(uint32_t id, double value) const override;
    std::optional<double> text_to_value(uint32_t id, std::string text) const override;

    tarvo::category::ParameterMap save_parameters() const override;
    std::vector<uint32_t> load_parameters(const tarvo::category::ParameterMap& values) override;
    tarvo::category::PropertyMap save_properties(bool flag) const override;
    vremo_plugin::Result<std::vector<uint32_t>>
    load_properties(const tarvo::category::PropertyMap& values) override;
};

// The audio-thread category: field storage and polling only.
class BrindlewickParametersAudio final : public ParameterFields,
                                         public tarvo::category::AudioThreadStateCategory {
  public:
    using ParameterFields::ParameterFields;

    void consume_field_changes(tarvo::property_change::FieldChangeSet& set) override { consume_all(set); }
    // The flags that poll_other returns are not used here. The main half, by contrast, turns them
    // into change records.
    void poll_main_thread() noexcept override {
        for (auto& f : fields_)
            f.poll_other();
    }
};

// The category's create_pair: every field made in table order.
std::pair<BrindlewickParametersMain, BrindlewickParametersAudio> create_parameters_pair();

// What both state halves do alike: host events and raw values by field id.
template <class Interface, class Parameters> class StateHalf : public Interface {
  public:
    // Each half owns its category by value.
    explicit StateHalf(Parameters parameters) : parameters_(std::move(parameters)) {}

    const Parameters& parameters() const noexcept { return parameters_; }

    std::optional<tarvo::state::BaseAndModulation>
    get_parameter_value_raw(uint32_t id) const noexcept override {
        // An unknown id gives no value, which callers can tell apart from a stored zero.
        const Field* f = parameters_.field(id);
        if (!f) return std::nullopt;
        return tarvo::state::BaseAndModulation{f->base(), f->modulation()};
    }
    bool handle_parameter_value_event(const clap_event_param_value_t& event) noexcept override {
        // A host value event sets the base. An unknown id returns false and changes nothing.
        Field* f = parameters_.field(event.param_id);
        if (!f) return false;
        f->set_base(event.value);
        return true;
    }
    bool handle_parameter_mod_event(const clap_event_param_mod_t& event) noexcept override {
        // A modulation event sets only the modulation, which is kept apart from the base.
        Field* f = parameters_.field(event.param_id);
        if (!f) return false;
        f->set_modulation(event.amount);
        return true;
    }
    void consume_field_changes(tarvo::property_change::FieldChangeSet& set) override {
        parameters_.consume_field_changes(set);
    }

  protected:
    Parameters parameters_;
};

// Adds the host-facing queries that only the main half answers: the count, info, text and saving.
class BrindlewickStateMain final
    : public StateHalf<tarvo::state::MainThreadPluginState, BrindlewickParametersMain> {
  public:
    using StateHalf::StateHalf;

    // The count is the table size, which is 11 rows.
    uint32_t parameter_count() const override { return parameters::kParameters.size(); }
    tarvo::category::ParameterInfo get_parameter_info(uint32_t index) const override;
    std::string value_to_text(uint32_t id, double value) const override;
    std::optional<double> text_to_value(uint32_t id, std::string text) const override;

    std::vector<tarvo::property_change::FieldChange> poll_audio_thread() override;
    nlohmann::json get_property_value(uint32_t id) const override;
    void set_parameter_value_raw(uint32_t id, double base) override;
    void set_property_value(uint32_t id, const nlohmann::json& value) override;
    void set_parameter_value(uint32_t id, const nlohmann::json& value) override;

    // The serialized ids come from the table, in field order.
    std::span<const uint32_t> serialized_field_ids() const override {
        return parameters::kSerializedFieldIds;
    }
    std::vector<tarvo::category::MainThreadStateCategorySerialization*> serialization_categories() override {
        // The parameter category is the only serialization category.
        return {&parameters_};
    }
};

// Adds only main-thread polling to the shared event handling.
class BrindlewickStateAudio final
    : public StateHalf<tarvo::state::AudioThreadPluginState, BrindlewickParametersAudio> {
  public:
    using StateHalf::StateHalf;

    void poll_main_thread() noexcept override { parameters_.poll_main_thread(); }
};

// Builds both halves from a single create_parameters_pair call.
tarvo::state::StatePair create_state_pair();

} // namespace brindlewick::state
