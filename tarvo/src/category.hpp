// Interfaces of one category (group of fields) of a product's state. The
// product's state halves implement the state interfaces by asking each of
// their categories in turn.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "tarvo/src/property_change.hpp"

namespace tarvo::category {

// What the host is told about one parameter.
struct ParameterInfo {
    uint32_t id;
    uint32_t flags;
    std::string name;
    std::string module;
    double min_value;
    double max_value;
    double default_value;
};

using ParameterMap = std::map<uint32_t, double>;
using PropertyMap = std::map<uint32_t, nlohmann::json>;

class PluginStateCategoryCommon {
  public:
    virtual ~PluginStateCategoryCommon() = default;
    // Consumes every field's changed flag, in the category's field order.
    virtual void consume_field_changes(property_change::FieldChangeSet& set) = 0;
};

class MainThreadStateCategory : public PluginStateCategoryCommon {
  public:
    virtual std::vector<property_change::FieldChange> poll_audio_thread() = 0;
    virtual std::optional<nlohmann::json> get_property_value(uint32_t id) const = 0;
    // False when the id does not belong to this category.
    virtual bool set_parameter_value(uint32_t id, const nlohmann::json& value) = 0;
};

class MainThreadStateCategoryParameters {
  public:
    virtual ~MainThreadStateCategoryParameters() = default;
    virtual ParameterInfo get_parameter_info(uint32_t index) const = 0;
    virtual std::string value_to_text(uint32_t id, double value) const = 0;
    virtual std::optional<double> text_to_value(uint32_t id, std::string text) const = 0;
};

class MainThreadStateCategorySerialization {
  public:
    virtual ~MainThreadStateCategorySerialization() = default;
    virtual ParameterMap save_parameters() const = 0;
    virtual std::vector<uint32_t> load_parameters(const ParameterMap& values) = 0;
    virtual PropertyMap save_properties(bool flag) const = 0;
    // The ids whose value changed, or why the values were refused.
    virtual vremo_plugin::Result<std::vector<uint32_t>> load_properties(const PropertyMap& values) = 0;
};

class AudioThreadStateCategory : public PluginStateCategoryCommon {
  public:
    virtual void poll_main_thread() noexcept = 0;
};

} // namespace tarvo::category
