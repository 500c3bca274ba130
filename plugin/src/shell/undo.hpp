// The plug-in's own linear undo history, kept as the state domain "Undo" so
// that it is saved with the host's project, and the undo steps it is made of.
//
// Entry 0 holds every field's value (and the domain payloads known then);
// every later entry holds only what its step changed. The current state is
// the newest value of each field and key over entries 0 to the head. [main thread]
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/io/util.hpp"
#include "base/result.hpp"
#include "plugin/src/framework/state/domain.hpp"

namespace vremo_plugin::shell::undo {

inline constexpr std::string_view kLogTarget = "vremo_plugin::shell::undo";
inline constexpr const char* kInvalidFieldType = "Invalid field type encountered";
inline constexpr const char* kEmptyHistory = "Deserialized states are empty";

// A parameter's base value (modulation is never recorded).
struct ParameterValue {
    double base;
};
struct PropertyValue {
    nlohmann::json value;
};
// The value of one field in a step.
using UndoFieldChange = std::variant<ParameterValue, PropertyValue>;

// Parameters compare as numbers (0.0 equals -0.0, a NaN equals nothing),
// properties as JSON values.
bool same_value(const UndoFieldChange& a, const UndoFieldChange& b);

// A domain payload, shared between the history, pending steps and computed
// deltas without copying.
using Payload = std::shared_ptr<const std::vector<uint8_t>>;
Payload make_payload(std::vector<uint8_t> bytes);

// One undo step: domain payloads by key and field values by field id. Both
// maps iterate in key order, so a step always writes the same bytes.
struct StateDelta {
    using Domains = std::map<std::string, Payload, std::less<>>;
    Domains domains;
    std::map<uint32_t, UndoFieldChange> fields;

    bool empty() const noexcept { return domains.empty() && fields.empty(); }
    // The same keys with byte-equal payloads and the same ids with equal values.
    bool has_same_content(const StateDelta& other) const;
};

// ---- bytes ------------------------------------------------------------------------------
//
// A delta: u64 domain count, then per domain a u64-length key (UTF-8) and a
// u64-length payload; u64 field count, then per field a u32 id, a u8 kind
// (0 parameter, 1 property) and the value (8 bytes of f64 bits, or a u64
// length and compact JSON text). Little-endian throughout.

Status write_state_delta_to(framework::io::util::Writer& out, const StateDelta& delta);
// Any order is read; a repeated key or id keeps the later value.
Result<StateDelta> read_state_delta_from(framework::io::util::Reader& in);

// The host's delta blob: a u32 format number 1, the undo delta, the redo
// delta, and nothing after them.
inline constexpr uint32_t kClapDeltaFormat = 1;
std::vector<uint8_t> write_clap_delta(const StateDelta& undo, const StateDelta& redo);
// Nothing for a blob that is short, of another format, malformed or followed
// by more bytes.
std::optional<std::pair<StateDelta, StateDelta>> read_clap_delta(std::span<const uint8_t> bytes);

// ---- the history ------------------------------------------------------------------------

// For every key and id of `delta`, the newest payload or value among
// entries end - 1 down to 0; what none of them holds is left out.
StateDelta compute_previous_delta_in_range(std::span<const StateDelta> entries, const StateDelta& delta,
                                           size_t end);
Payload find_domain_payload_in_range(std::span<const StateDelta> entries, std::string_view key, size_t end);

// A decoded "Undo" payload, not yet applied.
struct UndoHistory {
    std::vector<StateDelta> entries;
    uint64_t head = 0;
};

// What a field id names in the plug-in: a parameter, a property, or nothing.
enum class FieldKind : uint8_t { None, Parameter, Property };

// Checks a history from outside before it replaces the held one: every field
// id names a field of the plug-in with a value of its kind (parameters finite),
// and entry 0 holds every id of `table`.
Status validate_history(const UndoHistory& history, std::span<const uint32_t> table,
                        const std::function<FieldKind(uint32_t)>& kind_of);

class UndoDomain final : public framework::state::StateDomain {
  public:
    static constexpr std::string_view kId = "Undo";

    bool is_initialized() const noexcept { return !entries_.empty(); }
    uint64_t head() const noexcept { return head_; }
    bool can_undo() const noexcept { return head_ != 0; }
    bool can_redo() const noexcept { return head_ + 1 < entries_.size(); }

    // Fills an empty history with one entry; every id of `table` must be among
    // the fields. Sets no flags.
    void initialize(StateDelta::Domains domains, std::map<uint32_t, UndoFieldChange> fields,
                    std::span<const uint32_t> table);
    // Drops every entry after the head and appends the step as the new head.
    void record(StateDelta delta);
    // The editor's undo and redo: the values to restore, or nothing at a bound.
    std::optional<StateDelta> move_head(bool forward);
    // The host's undo and redo, which bring their own values: moves the head
    // one entry; false at a bound.
    bool step_head(bool forward);
    // The values before `delta`, searched in entries 0 to the head.
    StateDelta compute_undo_delta(const StateDelta& delta) const;
    // The newest payload of `key` in entries 0 to the head.
    Payload latest_domain_payload(std::string_view key) const;
    // Stores (or, given nothing, removes) a payload on the head entry.
    void set_domain_payload_at_head(std::string_view key, Payload payload);

    // Reads a payload without touching the held history (any count is only
    // believed as far as the bytes go). What it holds is checked by
    // validate_history.
    Result<UndoHistory> decode(framework::io::util::Reader& in) const;
    // Replaces the history (the head clamped to the last entry) and tells the
    // subscribers.
    void apply(UndoHistory history);

    std::string_view id() const override { return kId; }
    framework::state::DirtyFlagsReceiver subscribe() override { return broadcast_.subscribe(); }
    Status write_to(framework::io::util::Writer& out) override;
    Result<std::optional<std::string>> read_from(framework::io::util::Reader& in) override;
    // "StateDomain_Undo" with {"canRedo", "canUndo"}.
    void emit_to_editor(framework::event::JsEventDispatcher& dispatcher) override;

  private:
    void require_initialized() const;
    // CONTENT always; EDITOR too when undo or redo availability changed.
    void mark_head_change_dirty(bool could_undo, bool could_redo);

    framework::state::DirtyBroadcast broadcast_;
    std::vector<StateDelta> entries_;
    uint64_t head_ = 0;
};

} // namespace vremo_plugin::shell::undo
