// The current preset as the editor's bar shows it, whether the state still
// equals it, and its baseline in the undo history. The "PresetMeta" domain
// holds the record (path, name, dirty flag); the clean hash is the 64-bit
// content hash of every field's value taken when the preset was loaded or
// saved. The baseline (path, name, clean hash) travels in undo steps, so that
// undo and redo bring back the preset's name and clean hash with the values.
// Only the tracker knows where the baseline is kept: on the first entry, in
// the step of a loaded or saved preset, on the entry the history stands on;
// and only it takes the baseline back out of a step or a history the host
// loaded. [main thread]
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "plugin/src/framework/io/file/wheel.hpp"
#include "plugin/src/shell/preset.hpp"
#include "plugin/src/shell/undo.hpp"
#include "tarvo/src/state.hpp"

namespace vremo_plugin::shell::main_thread {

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

// What the end of a tick does about the preset's dirty flag; it only ever
// rises during a tick.
enum class PresetDirtyCheck : uint8_t { None, Recompute, OutsideChange };

class UndoRecorder;

class PresetTracker {
  public:
    explicit PresetTracker(preset::PresetMeta initial = {})
        : meta_(preset::kPresetMetaDomainId, std::move(initial)) {}

    // The record as a state domain: saved, loaded, sent to the editor.
    preset::PresetMetaDomain& meta() noexcept { return meta_; }
    const preset::PresetMetaDomain& meta() const noexcept { return meta_; }
    std::optional<uint64_t> clean_hash() const noexcept { return clean_hash_; }

    // The bar shows the file loaded or saved, not dirty.
    void show_file(const std::filesystem::path& file, const framework::io::file::wheel::FileWheel& wheel);
    // The preset is clean at the state's values as they are now; answers its baseline.
    undo::Payload mark_clean(const tarvo::state::MainThreadPluginState& state);
    // The baseline of the preset as it stands: the record's path and name
    // with the clean hash; nothing while no clean hash is known.
    undo::Payload baseline() const;
    // Puts a baseline taken from an undo step back: the clean hash becomes its
    // hash, and the record its path and name with the current dirty flag kept.
    // A payload that does not decode changes nothing and answers the text to
    // show the user.
    std::optional<std::string> restore_baseline(std::span<const uint8_t> payload);
    // After a host state load: the clean hash is the one of the loaded
    // history's newest baseline (its path and name are not applied, the
    // loaded record carries them), unknown without one. An undecodable
    // baseline leaves it unknown and answers the text to show the user.
    Status adopt_loaded_baseline(const undo::Payload& payload);

    // With a known clean hash: dirty = (content hash != clean hash), logged
    // and set on the record (which tells its subscribers only when the flag
    // changed). Without one: nothing.
    void recompute_dirty(const tarvo::state::MainThreadPluginState& state);
    // The end of a tick: recompute, or after an outside change with nothing
    // to compare with, dirty.
    void settle(PresetDirtyCheck check, const tarvo::state::MainThreadPluginState& state);

    // --- the baseline in the undo history -------------------------------------------
    // The first entry's domain payloads: the baseline of the preset as it
    // stands, when its clean hash is known.
    undo::StateDelta::Domains first_entry_domains() const;
    // A preset file was saved: it is clean at the values as they are now, on
    // the entry the history stands on and in the pending step, if any.
    void mark_saved(const tarvo::state::MainThreadPluginState& state, undo::UndoDomain& history,
                    UndoRecorder& recorder);
    // A preset file was loaded and this tick's step assembled: clean at the
    // values as they are now. The load's step carries the baseline; a load
    // that makes no step (the creation tick's) puts it on the entry the
    // history stands on. `shown_before` is the bar before the load.
    void mark_loaded(const tarvo::state::MainThreadPluginState& state, const preset::PresetMeta& shown_before,
                     undo::UndoDomain& history, UndoRecorder& recorder);
    // Takes the baseline out of an undo step's domain payloads and brings it
    // back (restore_baseline) before the rest of the step applies. An
    // undecodable one changes nothing and answers the text to show the user.
    std::optional<std::string> restore_from(undo::StateDelta::Domains& domains);
    // After a host state load: adopt_loaded_baseline with the loaded
    // history's newest baseline.
    Status adopt_loaded_history(const undo::UndoDomain& history);

  private:
    preset::PresetMetaDomain meta_;
    std::optional<uint64_t> clean_hash_;
};

} // namespace vremo_plugin::shell::main_thread
