// One parameter split into a main-thread half and an audio-thread half.
//
// Each half keeps its own copy of base and modulation and publishes every
// stored change to the other half through a latest-value buffer; the halves
// share nothing else, so neither thread ever waits for the other.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "tarvo/src/property_change.hpp"
#include "tarvo/src/triple_buffer.hpp"

namespace tarvo::property {

struct BaseAndModulation {
    double base;
    double modulation;
};

// f64 clamp as a range check: NaN passes through unchanged.
inline double clamp_to_range(double v, double min, double max) {
    if (v < min) v = min;
    if (v > max) v = max;
    return v;
}

template <class T> class ParameterField {
  public:
    // Fatal when the range is empty or NaN. Both halves start with their
    // changed flag set, so the first consume on each side reports the field.
    static std::pair<ParameterField, ParameterField> create_pair(uint32_t id, T default_value, double min,
                                                                 double max) {
        if (!(min <= max))
            vremo_plugin::fatal(fmt::format("invalid range for field {}: min {} max {}", id, min, max));
        const double base = clamp_to_range(static_cast<double>(default_value), min, max);
        const BaseAndModulation initial{base, 0.0};
        auto [to_audio_writer, to_audio_reader] = triple_buffer::make(initial);
        auto [to_main_writer, to_main_reader] = triple_buffer::make(initial);
        return {ParameterField(id, min, max, base, std::move(to_audio_writer), std::move(to_main_reader)),
                ParameterField(id, min, max, base, std::move(to_main_writer), std::move(to_audio_reader))};
    }

    ParameterField() = default;

    // Clamps into the range; stores and publishes only a different value.
    // A NaN never becomes the base: it would be saved as null and make the
    // whole saved state unreadable.
    bool set_base(double v) noexcept {
        if (std::isnan(v)) return false;
        v = clamp_to_range(v, min_, max_);
        if (v == base_) return false;
        base_ = v;
        stored();
        return true;
    }

    // Unclamped; stores and publishes only a different value.
    bool set_modulation(double m) noexcept {
        if (m == modulation_) return false;
        modulation_ = m;
        stored();
        return true;
    }

    // Takes the newest pair published by the other half. Never publishes back.
    bool poll_other() noexcept {
        BaseAndModulation pair;
        if (!incoming_.take(pair)) return false;
        if (pair.base == base_ && pair.modulation == modulation_) return false;
        base_ = pair.base;
        modulation_ = pair.modulation;
        recompute();
        changed_ = true;
        return true;
    }

    void consume(property_change::FieldChangeSet& set) {
        if (!changed_) return;
        changed_ = false;
        set.insert(id_);
    }

    uint32_t id() const noexcept { return id_; }
    double min() const noexcept { return min_; }
    double max() const noexcept { return max_; }
    double base() const noexcept { return base_; }
    double modulation() const noexcept { return modulation_; }
    T value() const noexcept { return value_; }
    bool changed() const noexcept { return changed_; }

  private:
    ParameterField(uint32_t id, double min, double max, double base,
                   triple_buffer::Writer<BaseAndModulation> outgoing,
                   triple_buffer::Reader<BaseAndModulation> incoming)
        : outgoing_(std::move(outgoing)), incoming_(std::move(incoming)), min_(min), max_(max), base_(base),
          id_(id), changed_(true) {
        recompute();
    }

    void stored() noexcept {
        recompute();
        changed_ = true;
        outgoing_.publish({base_, modulation_});
    }

    void recompute() noexcept { value_ = static_cast<T>(clamp_to_range(base_ + modulation_, min_, max_)); }

    triple_buffer::Writer<BaseAndModulation> outgoing_;
    triple_buffer::Reader<BaseAndModulation> incoming_;
    double min_ = 0.0;
    double max_ = 0.0;
    double base_ = 0.0;
    double modulation_ = 0.0;
    uint32_t id_ = 0;
    T value_{};
    bool changed_ = false;
};

} // namespace tarvo::property
