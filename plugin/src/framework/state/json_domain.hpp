// A state domain that holds one record stored as JSON. Its payload is a u64
// little-endian byte count followed by the record's compact JSON text.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json/json.hpp"
#include "plugin/src/framework/log.hpp"
#include "plugin/src/framework/state/domain.hpp"

namespace vremo_plugin::framework::state {

// A record with a JSON form written in field order and a reader of that form.
template <class T>
concept JsonRecord = std::equality_comparable<T> && requires(const T& record, std::string_view text) {
    { record.to_json() } -> std::same_as<nlohmann::ordered_json>;
    { T::from_json_text(text) } -> std::same_as<Result<T>>;
};

template <JsonRecord T> class JsonStateDomain final : public StateDomain {
  public:
    // `id` must outlive the domain (a static text).
    JsonStateDomain(std::string_view id, T initial) : value_(std::move(initial)), id_(id) {}

    const T& value() const noexcept { return value_; }

    // Replaces an unequal value and tells the subscribers; an equal one is dropped.
    void set(T value) {
        if (!replace(std::move(value))) return;
        VLOG_DEBUG("vremo_plugin::framework::state", "marked JsonStateDomain {} as dirty", id_);
    }

    // Reads a payload without touching the held value.
    Result<T> decode(io::util::Reader& in) const {
        io::util::ReadExt read(in);
        auto length = read.read_u64_le();
        if (!length) return std::move(length).error();
        auto bytes = read.read_bytes(*length);
        if (!bytes) return std::move(bytes).error();
        return T::from_json_text(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }

    // Takes a decoded value: as set, without the log line.
    void apply(T value) { replace(std::move(value)); }

    std::string_view id() const override { return id_; }
    DirtyFlagsReceiver subscribe() override { return broadcast_.subscribe(); }

    Status write_to(io::util::Writer& out) override {
        return io::util::WriteExt(out).write_payload(json::write(value_.to_json()));
    }

    Result<std::optional<std::string>> read_from(io::util::Reader& in) override {
        auto decoded = decode(in);
        if (!decoded) return std::move(decoded).error();
        apply(std::move(decoded).value());
        return std::optional<std::string>();
    }

    void emit_to_editor(event::JsEventDispatcher& dispatcher) override {
        // A free JSON value: its members go out in key order.
        dispatcher.emit_event("StateDomain_" + std::string(id_), nlohmann::json(value_.to_json()));
    }

  private:
    bool replace(T value) {
        if (value == value_) return false;
        value_ = std::move(value);
        broadcast_ |= DirtyFlags{DirtyFlags::ALL};
        return true;
    }

    T value_;
    DirtyBroadcast broadcast_;
    std::string_view id_;
};

} // namespace vremo_plugin::framework::state
