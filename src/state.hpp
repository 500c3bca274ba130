// The product's parameter state: one category of eleven parameters, split
// into the main-thread and audio-thread halves.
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

class BrindlewickParametersMain final : public tarvo::category::MainThreadStateCategory,
                                        public tarvo::category::MainThreadStateCategoryParameters,
                                        public tarvo::category::MainThreadStateCategorySerialization {
  public:
    explicit BrindlewickParametersMain(Fields fields) : fields_(std::move(fields)) {}

    Field* field(uint32_t id) noexcept;
    const Field* field(uint32_t id) const noexcept;
    const Fields& fields() const noexcept { return fields_; }

    void consume_field_changes(tarvo::property_change::FieldChangeSet& set) override;
    std::vector<tarvo::property_change::FieldChange> poll_audio_thread() override;
    std::optional<nlohmann::json> get_property_value(uint32_t id) const override;
    bool set_parameter_value(uint32_t id, const nlohmann::json& value) override;

    tarvo::category::ParameterInfo get_parameter_info(uint32_t index) const override;
    std::string value_to_text(uint32_t id, double value) const override;
    std::optional<double> text_to_value(uint32_t id, std::string text) const override;

    tarvo::category::ParameterMap save_parameters() const override;
    std::vector<uint32_t> load_parameters(const tarvo::category::ParameterMap& values) override;
    tarvo::category::PropertyMap save_properties(bool flag) const override;
    tarvo::category::LoadPropertiesResult load_properties(const tarvo::category::PropertyMap& values) override;

  private:
    Fields fields_;
};

class BrindlewickParametersAudio final : public tarvo::category::AudioThreadStateCategory {
  public:
    explicit BrindlewickParametersAudio(Fields fields) : fields_(std::move(fields)) {}

    Field* field(uint32_t id) noexcept;
    const Field* field(uint32_t id) const noexcept;
    // The field in row `index` of the parameter table. [audio thread]
    const Field& at(size_t index) const noexcept { return fields_[index]; }

    void consume_field_changes(tarvo::property_change::FieldChangeSet& set) override;
    void poll_main_thread() noexcept override;

  private:
    Fields fields_;
};

// The category's create_pair: every field made in table order.
std::pair<BrindlewickParametersMain, BrindlewickParametersAudio> create_parameters_pair();

class BrindlewickStateMain final : public tarvo::state::MainThreadPluginState {
  public:
    explicit BrindlewickStateMain(BrindlewickParametersMain parameters) : parameters_(std::move(parameters)) {}

    const BrindlewickParametersMain& parameters() const noexcept { return parameters_; }

    std::optional<tarvo::state::BaseAndModulation> get_parameter_value_raw(uint32_t id) const noexcept override;
    bool handle_parameter_value_event(const clap_event_param_value_t& event) noexcept override;
    bool handle_parameter_mod_event(const clap_event_param_mod_t& event) noexcept override;

    uint32_t parameter_count() const override { return parameters::kParameters.size(); }
    tarvo::category::ParameterInfo get_parameter_info(uint32_t index) const override;
    std::string value_to_text(uint32_t id, double value) const override;
    std::optional<double> text_to_value(uint32_t id, std::string text) const override;

    std::vector<tarvo::property_change::FieldChange> poll_audio_thread() override;
    nlohmann::json get_property_value(uint32_t id) const override;
    void set_parameter_value_raw(uint32_t id, double base) override;
    void set_property_value(uint32_t id, const nlohmann::json& value) override;
    void set_parameter_value(uint32_t id, const nlohmann::json& value) override;
    void consume_field_changes(tarvo::property_change::FieldChangeSet& set) override;

    std::span<const uint32_t> serialized_field_ids() const override { return parameters::kSerializedFieldIds; }
    std::vector<tarvo::category::MainThreadStateCategorySerialization*> serialization_categories() override {
        return {&parameters_};
    }

  private:
    BrindlewickParametersMain parameters_;
};

class BrindlewickStateAudio final : public tarvo::state::AudioThreadPluginState {
  public:
    explicit BrindlewickStateAudio(BrindlewickParametersAudio parameters) : parameters_(std::move(parameters)) {}

    const BrindlewickParametersAudio& parameters() const noexcept { return parameters_; }

    std::optional<tarvo::state::BaseAndModulation> get_parameter_value_raw(uint32_t id) const noexcept override;
    bool handle_parameter_value_event(const clap_event_param_value_t& event) noexcept override;
    bool handle_parameter_mod_event(const clap_event_param_mod_t& event) noexcept override;
    void poll_main_thread() noexcept override { parameters_.poll_main_thread(); }
    void consume_field_changes(tarvo::property_change::FieldChangeSet& set) override {
        parameters_.consume_field_changes(set);
    }

  private:
    BrindlewickParametersAudio parameters_;
};

tarvo::state::StatePair create_state_pair();

} // namespace brindlewick::state
