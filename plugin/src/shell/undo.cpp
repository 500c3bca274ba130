/*
 * Keeps the undo history as a list of StateDeltas, each holding domain payloads as shared byte
 * buffers keyed by name and field values keyed by id, with a head index into the list. The file
 * also encodes deltas as bytes, both singly and as the CLAP undo/redo pair. Redo returns the next
 * entry as stored. Undo rebuilds the values to restore by searching the entries before the head
 * for the latest value of each key the head entry changed. Each head move raises dirty flags in
 * broadcast_. record, move_head, step_head and compute_undo_delta are fatal before initialize.
 */
#include "plugin/src/shell/undo.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/json/json.hpp"
#include "plugin/src/shell/log.hpp"

namespace vremo_plugin::shell::undo {

using framework::io::util::Reader;
using framework::io::util::ReadExt;
using framework::io::util::SliceReader;
using framework::io::util::VecWriter;
using framework::io::util::WriteExt;
using framework::io::util::Writer;
using framework::state::DirtyFlags;

namespace {
constexpr uint8_t kParameterKind = 0;
constexpr uint8_t kPropertyKind = 1;
} // namespace

// Parameters compare by `==` on doubles, so a NaN never matches and 0.0 matches -0.0. Values of
// different kinds never match, and properties compare as JSON values.
bool same_value(const UndoFieldChange& a, const UndoFieldChange& b) {
    if (const auto* pa = std::get_if<ParameterValue>(&a)) {
        const auto* pb = std::get_if<ParameterValue>(&b);
        return pb && pa->base == pb->base;
    }
    const auto* pb = std::get_if<PropertyValue>(&b);
    return pb && std::get<PropertyValue>(a).value == pb->value;
}

// Copies of a delta share these immutable bytes rather than duplicating them.
Payload make_payload(std::vector<uint8_t> bytes) {
    return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// With equal sizes, finding every key of this delta in `other` proves the key sets equal. Payloads
// compare by their bytes, not by pointer.
bool StateDelta::has_same_content(const StateDelta& other) const {
    if (domains.size() != other.domains.size() || fields.size() != other.fields.size()) return false;
    for (const auto& [key, payload] : domains) {
        const auto it = other.domains.find(key);
        if (it == other.domains.end() || *it->second != *payload) return false;
    }
    for (const auto& [id, value] : fields) {
        const auto it = other.fields.find(id);
        if (it == other.fields.end() || !same_value(it->second, value)) return false;
    }
    return true;
}

// ---- bytes ------------------------------------------------------------------------------

Status write_state_delta_to(Writer& out, const StateDelta& delta) {
    // Layout: a u64 domain count with a length-prefixed key and payload each, then a u64 field
    // count with a u32 id, one kind byte, and either the double's raw 8 bits (NaN and -0.0 kept
    // exactly) or length-prefixed JSON text.
    WriteExt w(out);
    if (auto s = w.write_u64_le(delta.domains.size()); !s) return s;
    for (const auto& [key, payload] : delta.domains) {
        if (auto s = w.write_payload(key); !s) return s;
        if (auto s = w.write_payload(*payload); !s) return s;
    }
    if (auto s = w.write_u64_le(delta.fields.size()); !s) return s;
    for (const auto& [id, value] : delta.fields) {
        if (auto s = w.write_u32_le(id); !s) return s;
        if (const auto* parameter = std::get_if<ParameterValue>(&value)) {
            const uint8_t kind[] = {kParameterKind};
            if (auto s = w.write_all(kind); !s) return s;
            if (auto s = w.write_u64_le(std::bit_cast<uint64_t>(parameter->base)); !s) return s;
        } else {
            const uint8_t kind[] = {kPropertyKind};
            if (auto s = w.write_all(kind); !s) return s;
            if (auto s = w.write_payload(framework::json::write(std::get<PropertyValue>(value).value)); !s)
                return s;
        }
    }
    return {};
}

// Counts come from outside: entries are read one by one and kept only once
// their bytes have arrived, so a count beyond the input fails as a short input
// having held no more than the input.
Result<StateDelta> read_state_delta_from(Reader& in) {
    ReadExt read(in);
    StateDelta delta;
    auto domain_count = read.read_u64_le();
    if (!domain_count) return std::move(domain_count).error();
    for (uint64_t i = 0; i < *domain_count; ++i) {
        auto key = read.read_str();
        if (!key) return std::move(key).error();
        auto length = read.read_u64_le();
        if (!length) return std::move(length).error();
        auto bytes = read.read_bytes(*length);
        if (!bytes) return std::move(bytes).error();
        // A key repeated in the input keeps its last payload; fields at 746 and 755 behave the
        // same.
        delta.domains.insert_or_assign(std::move(key).value(), make_payload(std::move(bytes).value()));
    }
    auto field_count = read.read_u64_le();
    if (!field_count) return std::move(field_count).error();
    for (uint64_t i = 0; i < *field_count; ++i) {
        auto id = read.read_u32_le();
        if (!id) return std::move(id).error();
        uint8_t kind[1];
        if (auto s = read.read_exact(kind); !s) return std::move(s).error();
        if (kind[0] == kParameterKind) {
            auto bits = read.read_u64_le();
            if (!bits) return std::move(bits).error();
            delta.fields.insert_or_assign(*id, ParameterValue{std::bit_cast<double>(*bits)});
        } else if (kind[0] == kPropertyKind) {
            auto length = read.read_u64_le();
            if (!length) return std::move(length).error();
            auto text = read.read_bytes(*length);
            if (!text) return std::move(text).error();
            auto value = framework::json::parse_lenient(
                std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
            if (!value) return std::move(value).error();
            delta.fields.insert_or_assign(*id, PropertyValue{std::move(value).value()});
        } else {
            // A kind byte other than 0 or 1 fails the whole delta.
            return Error{kInvalidFieldType};
        }
    }
    return delta;
}

// A u32 format tag, then the undo delta, then the redo delta. Any write error ends the process
// through fatal instead of being returned.
std::vector<uint8_t> write_clap_delta(const StateDelta& undo, const StateDelta& redo) {
    std::vector<uint8_t> bytes;
    VecWriter out(bytes);
    if (!WriteExt(out).write_u32_le(kClapDeltaFormat) || !write_state_delta_to(out, undo) ||
        !write_state_delta_to(out, redo))
        vremo_plugin::fatal("delta serialization");
    return bytes;
}

// Any mismatch or decoding error gives nullopt. Trailing bytes are refused too, so the tag and
// both deltas must fill the span exactly.
std::optional<std::pair<StateDelta, StateDelta>> read_clap_delta(std::span<const uint8_t> bytes) {
    SliceReader in(bytes);
    auto format = ReadExt(in).read_u32_le();
    if (!format || *format != kClapDeltaFormat) return std::nullopt;
    auto undo = read_state_delta_from(in);
    if (!undo) return std::nullopt;
    auto redo = read_state_delta_from(in);
    if (!redo || in.remaining() != 0) return std::nullopt;
    return std::pair{std::move(undo).value(), std::move(redo).value()};
}

// ---- the history ------------------------------------------------------------------------

Payload find_domain_payload_in_range(std::span<const StateDelta> entries, std::string_view key, size_t end) {
    // Searches backward from end-1, so the newest entry before `end` wins; `end` is clamped to the
    // size. Example: four entries and end 2 look at entry 1 and then entry 0. The result is null
    // when no entry holds the key.
    for (size_t i = std::min(end, entries.size()); i-- > 0;) {
        if (auto it = entries[i].domains.find(key); it != entries[i].domains.end()) return it->second;
    }
    return nullptr;
}

// For each key and field that `delta` names, takes the latest value found in entries[0, end); keys
// found nowhere are left out. Example: field 7 is set in entries 0, 1 and 2, and head is 2. Undo
// passes end 2 and gets entry 1's value.
StateDelta compute_previous_delta_in_range(std::span<const StateDelta> entries, const StateDelta& delta,
                                           size_t end) {
    StateDelta previous;
    end = std::min(end, entries.size());
    for (const auto& [key, payload] : delta.domains) {
        if (auto found = find_domain_payload_in_range(entries, key, end))
            previous.domains.emplace(key, found);
    }
    for (const auto& [id, value] : delta.fields) {
        for (size_t i = end; i-- > 0;) {
            if (auto it = entries[i].fields.find(id); it != entries[i].fields.end()) {
                previous.fields.emplace(id, it->second);
                break;
            }
        }
    }
    return previous;
}

// Checks every field of every entry against kind_of. An unknown id is refused, a parameter needs a
// finite ParameterValue, and a property must not hold a ParameterValue.
Status validate_history(const UndoHistory& history, std::span<const uint32_t> table,
                        const std::function<FieldKind(uint32_t)>& kind_of) {
    const auto invalid = [](std::string why) { return Error{"Invalid undo history: " + why}; };
    for (size_t i = 0; i < history.entries.size(); ++i) {
        for (const auto& [id, value] : history.entries[i].fields) {
            const auto* parameter = std::get_if<ParameterValue>(&value);
            switch (kind_of(id)) {
            case FieldKind::None:
                return invalid(
                    fmt::format("entry {} holds field {}, which this plug-in does not have", i, id));
            case FieldKind::Parameter:
                if (!parameter)
                    return invalid(fmt::format("entry {} holds a property value for parameter {}", i, id));
                if (!std::isfinite(parameter->base))
                    return invalid(fmt::format(
                        "entry {} holds a value for parameter {} that is not a finite number", i, id));
                break;
            case FieldKind::Property:
                if (parameter)
                    return invalid(fmt::format("entry {} holds a parameter value for property {}", i, id));
                break;
            }
        }
    }
    // The first entry must hold every id of `table`. An empty history therefore fails on the
    // table's first id and passes only when the table is empty.
    for (uint32_t id : table) {
        if (history.entries.empty() || !history.entries.front().fields.contains(id))
            return invalid(fmt::format("its first entry lacks field {}", id));
    }
    return {};
}

void UndoDomain::require_initialized() const {
    if (!is_initialized()) vremo_plugin::fatal("assertion failed: self.is_initialized()");
}

void UndoDomain::initialize(StateDelta::Domains domains, std::map<uint32_t, UndoFieldChange> fields,
                            std::span<const uint32_t> table) {
    // The baseline must cover every field of `table`, because undoing a field's first change looks
    // back to entry 0 for the value to restore.
    if (is_initialized()) vremo_plugin::fatal("assertion failed: !self.is_initialized()");
    for (uint32_t id : table)
        if (!fields.contains(id))
            vremo_plugin::fatal(fmt::format("assertion failed: the first undo entry lacks field {}", id));
    entries_.push_back(StateDelta{std::move(domains), std::move(fields)});
    head_ = 0;
}

void UndoDomain::record(StateDelta delta) {
    require_initialized();
    const bool could_undo = can_undo(), could_redo = can_redo();
    // Erases the redo branch after head, appends the delta and moves head onto it. Example: five
    // entries with head 2 drop entries 3 and 4, and the delta becomes entry 3 with head 3.
    entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(head_ + 1), entries_.end());
    entries_.push_back(std::move(delta));
    head_ = entries_.size() - 1;
    mark_head_change_dirty(could_undo, could_redo);
}

// Forward advances head and returns a copy of the entry now at head. Backward computes the values
// to restore from entries before head, then decrements head. Nullopt means no move was possible,
// and then no flags are raised.
std::optional<StateDelta> UndoDomain::move_head(bool forward) {
    require_initialized();
    const bool could_undo = can_undo(), could_redo = can_redo();
    std::optional<StateDelta> values;
    if (forward) {
        if (!can_redo()) return std::nullopt;
        ++head_;
        values = entries_[head_];
    } else {
        if (!can_undo()) return std::nullopt;
        values = compute_previous_delta_in_range(entries_, entries_[head_], head_);
        --head_;
    }
    VLOG_INFO(kLogTarget, "undo: move_head forward={} new_head={}", forward, head_);
    mark_head_change_dirty(could_undo, could_redo);
    return values;
}

// Moves head like move_head but produces no values to apply.
bool UndoDomain::step_head(bool forward) {
    require_initialized();
    const bool could_undo = can_undo(), could_redo = can_redo();
    if (forward ? !can_redo() : !can_undo()) return false;
    head_ = forward ? head_ + 1 : head_ - 1;
    VLOG_INFO(kLogTarget, "undo: step_head forward={} new_head={}", forward, head_);
    mark_head_change_dirty(could_undo, could_redo);
    return true;
}

// An end of head_+1 includes the head entry, so the result holds the current values of the keys
// that `delta` changes.
StateDelta UndoDomain::compute_undo_delta(const StateDelta& delta) const {
    require_initialized();
    return compute_previous_delta_in_range(entries_, delta, head_ + 1);
}

// Before initialize this returns null instead of being fatal, and set_domain_payload_at_head
// likewise does nothing.
Payload UndoDomain::latest_domain_payload(std::string_view key) const {
    if (!is_initialized()) return nullptr;
    return find_domain_payload_in_range(entries_, key, head_ + 1);
}

// A non-null payload replaces the head entry's payload for `key`, and a null one removes it. No
// dirty flags are raised.
void UndoDomain::set_domain_payload_at_head(std::string_view key, Payload payload) {
    if (!is_initialized()) return;
    auto& domains = entries_[head_].domains;
    if (payload)
        domains.insert_or_assign(std::string(key), std::move(payload));
    else if (auto it = domains.find(key); it != domains.end())
        domains.erase(it);
}

// CONTENT is always raised. EDITOR is added only when can_undo or can_redo changed, the two values
// emit_to_editor sends.
void UndoDomain::mark_head_change_dirty(bool could_undo, bool could_redo) {
    uint8_t bits = DirtyFlags::CONTENT;
    if (could_undo != can_undo() || could_redo != can_redo()) {
        VLOG_INFO(kLogTarget, "Marking undo as dirty for editor");
        bits |= DirtyFlags::EDITOR;
    }
    broadcast_ |= DirtyFlags{bits};
}

// The head comes first, then a count from outside. Entries are appended one by one, so an
// oversized count fails as a short input. An empty history is refused. Head is clamped to the last
// index, so head 9 with three entries gives 2. Fields are not checked here.
Result<UndoHistory> UndoDomain::decode(Reader& in) const {
    ReadExt read(in);
    auto head = read.read_u64_le();
    if (!head) return std::move(head).error();
    auto count = read.read_u64_le();
    if (!count) return std::move(count).error();
    UndoHistory history;
    for (uint64_t i = 0; i < *count; ++i) {
        auto entry = read_state_delta_from(in);
        if (!entry) return std::move(entry).error();
        history.entries.push_back(std::move(entry).value());
    }
    if (history.entries.empty()) return Error{kEmptyHistory};
    history.head = std::min<uint64_t>(*head, history.entries.size() - 1);
    return history;
}

void UndoDomain::apply(UndoHistory history) {
    entries_ = std::move(history.entries);
    // The clamp to 0 covers an empty history, which decode never produces. ALL flags are raised
    // because the whole history was replaced.
    head_ = std::min<uint64_t>(history.head, entries_.empty() ? 0 : entries_.size() - 1);
    broadcast_ |= DirtyFlags{DirtyFlags::ALL};
}

Status UndoDomain::write_to(Writer& out) {
    WriteExt w(out);
    // Head, count, then each entry: the layout decode reads.
    if (auto s = w.write_u64_le(head_); !s) return s;
    if (auto s = w.write_u64_le(entries_.size()); !s) return s;
    for (const auto& entry : entries_)
        if (auto s = write_state_delta_to(out, entry); !s) return s;
    return {};
}

// Applies only after the whole history has decoded, so a failed read leaves the held history
// unchanged. Unlike the container's decode_domain path, this does not run validate_history.
Result<std::optional<std::string>> UndoDomain::read_from(Reader& in) {
    auto history = decode(in);
    if (!history) return std::move(history).error();
    apply(std::move(history).value());
    return std::optional<std::string>();
}

void UndoDomain::emit_to_editor(framework::event::JsEventDispatcher& dispatcher) {
    dispatcher.emit_event("StateDomain_Undo",
                          nlohmann::json{{"canRedo", can_redo()}, {"canUndo", can_undo()}});
}

} // namespace vremo_plugin::shell::undo
