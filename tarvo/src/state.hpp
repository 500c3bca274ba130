// Interfaces of a product's two state halves, through which the framework
// reaches the product's fields without knowing them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/io/util.hpp"
#include "base/result.hpp"
#include "platform/clap/clap_abi.hpp"
#include "tarvo/src/category.hpp"
#include "tarvo/src/property.hpp"
#include "tarvo/src/property_change.hpp"

namespace tarvo::state {

using property::BaseAndModulation;

class PluginStateCommon {
  public:
    virtual ~PluginStateCommon() = default;
    // Present for a parameter id, absent for any other id.
    virtual std::optional<BaseAndModulation> get_parameter_value_raw(uint32_t id) const noexcept = 0;
    // False when the event's id names no parameter. [owner's thread]
    virtual bool handle_parameter_value_event(const clap_event_param_value_t& event) noexcept = 0;
    virtual bool handle_parameter_mod_event(const clap_event_param_mod_t& event) noexcept = 0;
};

class MainThreadPluginParameterInfo {
  public:
    virtual ~MainThreadPluginParameterInfo() = default;
    virtual uint32_t parameter_count() const = 0;
    // Fatal for an index past the end.
    virtual category::ParameterInfo get_parameter_info(uint32_t index) const = 0;
    // Fatal for an id that names no parameter.
    virtual std::string value_to_text(uint32_t id, double value) const = 0;
    // Absent for text that does not parse and for ids that name no parameter.
    virtual std::optional<double> text_to_value(uint32_t id, std::string text) const = 0;
};

// [main thread]
class MainThreadPluginState : public PluginStateCommon, public MainThreadPluginParameterInfo {
  public:
    virtual std::vector<property_change::FieldChange> poll_audio_thread() = 0;
    virtual nlohmann::json get_property_value(uint32_t id) const = 0;
    virtual void set_parameter_value_raw(uint32_t id, double base) = 0;
    virtual void set_property_value(uint32_t id, const nlohmann::json& value) = 0;
    virtual void set_parameter_value(uint32_t id, const nlohmann::json& value) = 0;
    virtual void consume_field_changes(property_change::FieldChangeSet& set) = 0;

    // Every field of every category, in the product's order.
    virtual std::span<const uint32_t> serialized_field_ids() const = 0;
    // The serialization interface of each category, in order.
    virtual std::vector<category::MainThreadStateCategorySerialization*> serialization_categories() = 0;
    // Number of fields (capacity of every change set).
    size_t field_count() const { return serialized_field_ids().size(); }
};

// [audio thread while active; parked on the main thread otherwise]
class AudioThreadPluginState : public PluginStateCommon {
  public:
    virtual void poll_main_thread() noexcept = 0;
    virtual void consume_field_changes(property_change::FieldChangeSet& set) = 0;
};

// ---- serialized state: the text form of every field's value ------------------------------

// The decoded payload: base values of parameters and values of properties by
// field id.
struct SerializedState {
    category::ParameterMap parameters;
    category::PropertyMap properties;
    bool operator==(const SerializedState&) const = default;
};

using SerializationCategories = std::span<category::MainThreadStateCategorySerialization* const>;

// The compact JSON text of the categories' values; `flag` goes to every
// category's save_properties. An id given by two categories is an error.
vremo_plugin::Result<std::string> serialize(SerializationCategories categories, bool flag);
// serialize, then the whole text in one write; nothing is written on an error.
vremo_plugin::Status save(vremo_plugin::framework::io::util::Writer& out, SerializationCategories categories,
                          bool flag);

// Reads a payload text without touching any field.
vremo_plugin::Result<SerializedState> decode(std::string_view text);
// Reads the source to its end and decodes it.
vremo_plugin::Result<SerializedState> decode(vremo_plugin::framework::io::util::Reader& in);
// Hands the values to every category in order; answers the ids whose value
// changed. Fields the payload leaves out keep their values; unknown ids are
// ignored. A category's property error stops here (earlier loads stay).
vremo_plugin::Result<std::vector<uint32_t>> apply(const SerializedState& state,
                                                  SerializationCategories categories);
// decode, then apply.
vremo_plugin::Result<std::vector<uint32_t>> load(vremo_plugin::framework::io::util::Reader& in,
                                                 SerializationCategories categories);

struct StatePair {
    std::unique_ptr<MainThreadPluginState> main;
    std::unique_ptr<AudioThreadPluginState> audio;
};

} // namespace tarvo::state
