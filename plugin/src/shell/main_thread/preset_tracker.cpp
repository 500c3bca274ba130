/*
 * Keeps the preset bar's record and the hash of field values at which the preset counts as clean,
 * and stores both in the undo history as a JSON baseline payload. compute_content_hash reduces
 * either the live state or a map of undo field values to a SipHash-1-3 value over the serialized
 * field table. recompute_dirty and settle compare the live state with the clean hash to set the
 * dirty flag. mark_saved and mark_loaded put the baseline on the history head or on the pending
 * step, while restore_from and adopt_loaded_history take it back out. While no clean hash is
 * known, only an outside change alters the dirty flag.
 */
#include "plugin/src/shell/main_thread/preset_tracker.hpp"

#include <bit>

#include <fmt/format.h>

#include "base/json/json.hpp"
#include "base/util/utf8.hpp"
#include "plugin/src/framework/util/siphash.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread/log_target.hpp"
#include "plugin/src/shell/main_thread/undo_recorder.hpp"
#include "plugin/src/shell/preset/preset_file.hpp"

namespace vremo_plugin::shell::main_thread {

namespace json = framework::json;
using json::ParseCheck;
using json::ParseEvent;
using json::ParseStep;

namespace {

// The baseline's key among an undo step's domain payloads.
constexpr std::string_view kPresetBaselineKey = "__vremo_plugin_preset_baseline";

// Accepts only a value that is null or a string; anything else fails with a type error.
ParseCheck text_or_null(const ParseStep& step) {
    if (step.event == ParseEvent::Value && (step.value->is_null() || step.value->is_string()))
        return ParseCheck::keep();
    return json::invalid_type(step, "a string or null");
}

ParseCheck text(const ParseStep& step) {
    if (step.event == ParseEvent::Value && step.value->is_string()) return ParseCheck::keep();
    return json::invalid_type(step, "a string");
}

// Kept exact: the reader holds non-negative integers as u64, never as doubles.
ParseCheck unsigned_64(const ParseStep& step) {
    // A negative integer has the right kind but is out of range, so it gets its own message;
    // floats and other types fall through to the type error.
    if (step.event == ParseEvent::Value && step.value->is_number_unsigned()) return ParseCheck::keep();
    if (step.event == ParseEvent::Value && step.value->is_number_integer())
        return ParseCheck::fail(fmt::format("invalid value: {}, expected u64", json::describe(step)));
    return json::invalid_type(step, "u64");
}

} // namespace

// A missing path is written as null rather than omitted, and ordered_json keeps the keys in the
// order written here.
nlohmann::ordered_json PresetBaselineSnapshot::to_json() const {
    nlohmann::ordered_json j;
    j["path_in_preset_dir"] = path_in_preset_dir ? nlohmann::ordered_json(*path_in_preset_dir) : nullptr;
    j["display_name"] = display_name;
    j["clean_content_hash"] = clean_content_hash;
    return j;
}

// path_in_preset_dir may be absent or null, both meaning no path; display_name and
// clean_content_hash are required. Once parse_record has checked each field's type, the reads
// below rely on it.
Result<PresetBaselineSnapshot> PresetBaselineSnapshot::from_json_text(std::string_view text_in) {
    static const json::RecordField kFields[] = {
        {"path_in_preset_dir", false, text_or_null},
        {"display_name", true, text},
        {"clean_content_hash", true, unsigned_64},
    };
    auto parsed = json::parse_record(text_in, "struct PresetBaselineSnapshot", kFields);
    if (!parsed) return std::move(parsed).error();
    const nlohmann::json& j = parsed.value();
    PresetBaselineSnapshot snapshot;
    if (auto it = j.find("path_in_preset_dir"); it != j.end() && it->is_string())
        snapshot.path_in_preset_dir = it->get<std::string>();
    snapshot.display_name = j.at("display_name").get<std::string>();
    snapshot.clean_content_hash = j.at("clean_content_hash").get<uint64_t>();
    return snapshot;
}

// The payload is the JSON text's bytes with no terminator; decode reads them back as a string view
// of the same length.
std::vector<uint8_t> PresetBaselineSnapshot::encode() const {
    const std::string text = json::write(to_json());
    return {text.begin(), text.end()};
}

Result<PresetBaselineSnapshot> PresetBaselineSnapshot::decode(std::span<const uint8_t> payload) {
    return from_json_text(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

namespace {

// Hashes the id and the exact bit pattern of the base value, so 0.0 and -0.0 hash differently and
// a change in the last bit counts as a change.
void hash_parameter(framework::util::SipHasher13& hasher, uint32_t id, double base) {
    hasher.write_u32_le(id);
    hasher.write_u64_le(std::bit_cast<uint64_t>(base));
}

// The JSON text varies in length, so a 0xFF byte ends it. That byte cannot occur in UTF-8, so one
// property's text cannot run into the next field's id.
void hash_property(framework::util::SipHasher13& hasher, uint32_t id, const nlohmann::json& value) {
    hasher.write_u32_le(id);
    hasher.write(json::write(value));
    hasher.write_u8(0xFF);
}

} // namespace

// Walks the serialized field table in its own order, so that order is part of the hash. A field
// with a raw parameter value is hashed as a parameter; every other field is hashed as a property.
uint64_t compute_content_hash(const tarvo::state::MainThreadPluginState& state) {
    framework::util::SipHasher13 hasher;
    for (uint32_t id : state.serialized_field_ids()) {
        if (auto raw = state.get_parameter_value_raw(id))
            hash_parameter(hasher, id, raw->base);
        else
            hash_property(hasher, id, state.get_property_value(id));
    }
    return hasher.finish();
}

// Hashes undo field values the same way compute_content_hash hashes the state, so both agree when
// every table id has an entry with equal values. A table id without an entry contributes only its
// id, which makes the hash differ.
uint64_t compute_content_hash(std::span<const uint32_t> table,
                              const std::map<uint32_t, undo::UndoFieldChange>& values) {
    framework::util::SipHasher13 hasher;
    for (uint32_t id : table) {
        const auto it = values.find(id);
        if (it == values.end()) {
            hasher.write_u32_le(id);
        } else if (const auto* parameter = std::get_if<undo::ParameterValue>(&it->second)) {
            hash_parameter(hasher, id, parameter->base);
        } else {
            hash_property(hasher, id, std::get<undo::PropertyValue>(it->second).value);
        }
    }
    return hasher.finish();
}

// Lower-case hex without padding: 255 gives "ff".
std::string hash_hex(uint64_t hash) {
    return fmt::format("{:x}", hash);
}

// Replaces the shown record from the file and the wheel; the clean hash is left as it was.
void PresetTracker::show_file(const std::filesystem::path& file,
                              const framework::io::file::wheel::FileWheel& wheel) {
    meta_.set(preset::preset_meta_for_file(file, wheel));
}

// The live values become clean. The returned payload names the record as it stands now, so the
// record must already show the new file for the payload to carry its name.
undo::Payload PresetTracker::mark_clean(const tarvo::state::MainThreadPluginState& state) {
    clean_hash_ = compute_content_hash(state);
    return baseline();
}

// Null while no clean hash is known, so callers store nothing instead of a baseline without a
// hash.
undo::Payload PresetTracker::baseline() const {
    if (!clean_hash_) return nullptr;
    const auto& meta = meta_.value();
    return undo::make_payload(
        PresetBaselineSnapshot{meta.path_in_preset_dir, meta.display_name, *clean_hash_}.encode());
}

// Sets the clean hash, path and name from the payload but keeps the current dirty flag. If
// decoding fails, nothing changes and the returned text is meant for the user.
std::optional<std::string> PresetTracker::restore_baseline(std::span<const uint8_t> payload) {
    auto snapshot = PresetBaselineSnapshot::decode(payload);
    if (!snapshot) return "Error decoding preset baseline from undo history: " + snapshot.error().message;
    VLOG_INFO(kLogTarget, "preset: baseline_restore name={} hash={}",
              framework::util::escape_for_log(snapshot->display_name),
              hash_hex(snapshot->clean_content_hash));
    clean_hash_ = snapshot->clean_content_hash;
    meta_.set(preset::PresetMeta{std::move(snapshot->path_in_preset_dir), std::move(snapshot->display_name),
                                 meta_.value().dirty});
    return std::nullopt;
}

// The old hash is dropped first, so a loaded history with no baseline, or an undecodable one,
// leaves the hash unknown. The shown record is not touched.
Status PresetTracker::adopt_loaded_baseline(const undo::Payload& payload) {
    clean_hash_.reset();
    if (!payload) return {};
    auto snapshot = PresetBaselineSnapshot::decode(*payload);
    if (!snapshot)
        return Error{"Error decoding preset baseline from loaded undo history: " + snapshot.error().message};
    clean_hash_ = snapshot->clean_content_hash;
    return {};
}

// Does nothing without a clean hash; otherwise the record becomes dirty exactly when the live hash
// differs from the clean one.
void PresetTracker::recompute_dirty(const tarvo::state::MainThreadPluginState& state) {
    if (!clean_hash_) return;
    const uint64_t hash = compute_content_hash(state);
    const bool dirty = hash != *clean_hash_;
    VLOG_INFO(kLogTarget, "preset: dirty_recompute clean={} current={} dirty={}", hash_hex(*clean_hash_),
              hash_hex(hash), dirty);
    meta_.set(meta_.value().with_dirty(dirty));
}

// Recompute needs a known clean hash to act. OutsideChange falls back to marking the record dirty
// when there is none.
void PresetTracker::settle(PresetDirtyCheck check, const tarvo::state::MainThreadPluginState& state) {
    switch (check) {
    case PresetDirtyCheck::None: return;
    case PresetDirtyCheck::Recompute: recompute_dirty(state); return;
    case PresetDirtyCheck::OutsideChange:
        if (clean_hash_)
            recompute_dirty(state);
        else
            // Nothing to compare with: any change away makes it dirty.
            meta_.set(meta_.value().with_dirty(true));
        return;
    }
}

namespace {

// The baseline that brings back the bar as it showed `before` with the
// values at the history's head.
undo::Payload shown_at_head(const tarvo::state::MainThreadPluginState& state,
                            const preset::PresetMeta& before, const undo::UndoDomain& history) {
    // Every field's value at the head: what an undo of the load restores.
    const auto at_head = history.compute_undo_delta(undo::StateDelta{{}, current_field_values(state)});
    // The head's values are hashed in table order, just as the live state would be. A bar shown
    // clean therefore gets a baseline that a recompute at the head finds equal.
    const uint64_t hash = compute_content_hash(state.serialized_field_ids(), at_head.fields);
    // A bar that showed the state as changed keeps showing it so: its clean
    // hash is one that the head's values do not have.
    const uint64_t clean = before.dirty ? ~hash : hash;
    return undo::make_payload(
        PresetBaselineSnapshot{before.path_in_preset_dir, before.display_name, clean}.encode());
}

} // namespace

// Empty when no clean hash is known; the first entry then carries no baseline.
undo::StateDelta::Domains PresetTracker::first_entry_domains() const {
    undo::StateDelta::Domains domains;
    if (auto payload = baseline()) domains.emplace(kPresetBaselineKey, std::move(payload));
    return domains;
}

// The same payload goes to the entry the history stands on and to the step being assembled, so
// both mark the saved values as clean.
void PresetTracker::mark_saved(const tarvo::state::MainThreadPluginState& state, undo::UndoDomain& history,
                               UndoRecorder& recorder) {
    const undo::Payload payload = mark_clean(state);
    history.set_domain_payload_at_head(kPresetBaselineKey, payload);
    recorder.set_pending_domain(kPresetBaselineKey, payload);
}

// The has_pending branches never both write the head. With a pending step, the head gets the
// before-load bar only when the history has no baseline, and the new baseline goes to the step.
// Without a pending step, the new baseline goes on the head.
void PresetTracker::mark_loaded(const tarvo::state::MainThreadPluginState& state,
                                const preset::PresetMeta& shown_before, undo::UndoDomain& history,
                                UndoRecorder& recorder) {
    // Undoing the load finds the baseline from before it in the history. A
    // history without one (no preset loaded since it began) gets the bar as
    // it was on the entry the load follows, so that the undo brings that back
    // instead of leaving the undone preset's name.
    if (recorder.has_pending() && !history.latest_domain_payload(kPresetBaselineKey))
        history.set_domain_payload_at_head(kPresetBaselineKey, shown_at_head(state, shown_before, history));
    const undo::Payload payload = mark_clean(state);
    if (recorder.has_pending())
        recorder.set_pending_domain(kPresetBaselineKey, payload);
    else
        history.set_domain_payload_at_head(kPresetBaselineKey, payload);
}

// The key is removed from domains even when its payload is null, so the rest of the step never
// sees it; an absent key and a null payload both restore nothing.
std::optional<std::string> PresetTracker::restore_from(undo::StateDelta::Domains& domains) {
    const auto it = domains.find(kPresetBaselineKey);
    if (it == domains.end()) return std::nullopt;
    const undo::Payload payload = std::move(it->second);
    domains.erase(it);
    if (!payload) return std::nullopt;
    return restore_baseline(*payload);
}

// Only the newest baseline in the loaded history decides the clean hash.
Status PresetTracker::adopt_loaded_history(const undo::UndoDomain& history) {
    return adopt_loaded_baseline(history.latest_domain_payload(kPresetBaselineKey));
}

} // namespace vremo_plugin::shell::main_thread
