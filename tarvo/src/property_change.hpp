#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/fatal.hpp"

namespace tarvo::property_change {

// A set of field ids in insertion order whose storage is allocated once.
// Growing it is a programming error, so it can be used on the audio thread.
class FieldChangeSet {
  public:
    explicit FieldChangeSet(size_t capacity = 0) : ids_(capacity) {}

    void insert(uint32_t id) {
        if (contains(id)) return;
        if (len_ == ids_.size()) vremo_plugin::fatal("FieldChangeSet capacity too low, would allocate");
        ids_[len_++] = id;
    }
    void append(const FieldChangeSet& other) {
        for (uint32_t id : other)
            insert(id);
    }
    bool contains(uint32_t id) const noexcept {
        for (size_t i = 0; i < len_; ++i)
            if (ids_[i] == id) return true;
        return false;
    }
    void clear() noexcept { len_ = 0; }
    size_t len() const noexcept { return len_; }
    size_t capacity() const noexcept { return ids_.size(); }
    bool is_empty() const noexcept { return len_ == 0; }
    const uint32_t* begin() const noexcept { return ids_.data(); }
    const uint32_t* end() const noexcept { return ids_.data() + len_; }
    std::vector<uint32_t> to_vector() const { return {begin(), end()}; }

  private:
    std::vector<uint32_t> ids_;
    size_t len_ = 0;
};

struct ParameterChange {
    uint32_t id;
    double base;
    double modulation;
    bool operator==(const ParameterChange&) const = default;
};

struct PropertyChange {
    uint32_t id;
    nlohmann::json value;
    bool operator==(const PropertyChange&) const = default;
};

// One value that a parameter-state half took from the other half.
using FieldChange = std::variant<ParameterChange, PropertyChange>;

inline uint32_t field_id(const FieldChange& change) {
    return std::visit([](const auto& c) { return c.id; }, change);
}

} // namespace tarvo::property_change
