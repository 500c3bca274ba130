// Whether the state still equals the current preset: a 64-bit content hash of
// every field's value, compared with the hash taken when the preset was loaded
// or saved (the clean hash). The preset baseline (path, name, clean hash)
// travels in undo steps under kPresetBaselineKey, so that undo and redo bring
// back the right preset name and clean hash. [main thread]
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/src/framework/result.hpp"
#include "plugin/src/shell/preset.hpp"
#include "plugin/src/shell/undo.hpp"
#include "tarvo/src/state.hpp"

namespace vremo_plugin::shell::main_thread {

inline constexpr std::string_view kPresetBaselineKey = "__vremo_plugin_preset_baseline";

struct PresetBaselineSnapshot {
    // As PresetMeta's path and name.
    std::optional<std::string> path_in_preset_dir;
    std::string display_name;
    uint64_t clean_content_hash = 0;

    bool operator==(const PresetBaselineSnapshot&) const = default;

    // {"path_in_preset_dir":…,"display_name":…,"clean_content_hash":…}, the
    // hash as an exact JSON integer.
    nlohmann::ordered_json to_json() const;
    // A missing "path_in_preset_dir" is null; the other two are required.
    static Result<PresetBaselineSnapshot> from_json_text(std::string_view text);

    // The compact JSON text as the undo payload's bytes.
    std::vector<uint8_t> encode() const;
    static Result<PresetBaselineSnapshot> decode(std::span<const uint8_t> payload);
};

// SipHash-1-3 with zero keys over, for each field in the serialized order:
// the id (u32 little-endian), then a parameter's base value (the f64's bits,
// little-endian; modulation is left out) or a property's compact JSON text
// followed by one 0xFF byte. An id that is neither is the state's fatal error.
uint64_t compute_content_hash(const tarvo::state::MainThreadPluginState& state);
// The same hash of the values of an undo step that holds every field of `table`.
uint64_t compute_content_hash(std::span<const uint32_t> table,
                              const std::map<uint32_t, undo::UndoFieldChange>& values);

// Lowercase hexadecimal without prefix or leading zeros, as the log shows hashes.
std::string hash_hex(uint64_t hash);

// With a known clean hash: dirty = (content hash ≠ clean hash), logged and
// set on the domain (which tells its subscribers only when the flag changed).
// Without one: nothing.
void recompute_preset_dirty(preset::PresetMetaDomain& meta, std::optional<uint64_t> clean_hash,
                            const tarvo::state::MainThreadPluginState& state);

// The payload of the current baseline: the domain's path and name with the
// clean hash; nothing while no clean hash is known.
std::optional<std::vector<uint8_t>> current_preset_baseline_payload(const preset::PresetMetaDomain& meta,
                                                                    std::optional<uint64_t> clean_hash);

// Puts a baseline taken from an undo step back: the clean hash becomes its
// hash, and the domain its path and name with the current dirty flag kept.
// A payload that does not decode changes nothing and answers the text to
// show the user.
std::optional<std::string> restore_preset_baseline(std::span<const uint8_t> payload,
                                                   preset::PresetMetaDomain& meta,
                                                   std::optional<uint64_t>& clean_hash);

} // namespace vremo_plugin::shell::main_thread
