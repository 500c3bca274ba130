#include "plugin/src/shell/main_thread/preset_baseline.hpp"

#include <string_view>
#include <utility>

namespace vremo_plugin::shell::main_thread {

namespace {

// The baseline's key among an undo step's domain payloads.
constexpr std::string_view kPresetBaselineKey = "__vremo_plugin_preset_baseline";

} // namespace

undo::StateDelta::Domains PresetBaseline::first_entry_domains() const {
    undo::StateDelta::Domains domains;
    if (auto baseline = presets_.baseline()) domains.emplace(kPresetBaselineKey, std::move(baseline));
    return domains;
}

void PresetBaseline::mark_saved(const tarvo::state::MainThreadPluginState& state) {
    const undo::Payload baseline = presets_.mark_clean(state);
    history_.set_domain_payload_at_head(kPresetBaselineKey, baseline);
    recorder_.set_pending_domain(kPresetBaselineKey, baseline);
}

void PresetBaseline::mark_loaded(const tarvo::state::MainThreadPluginState& state,
                                 const std::optional<preset::PresetMeta>& shown_before) {
    // Undoing the load finds the baseline from before it in the history. A
    // history without one (no preset loaded since it began) gets the bar as
    // it was on the entry the load follows, so that the undo brings that back
    // instead of leaving the undone preset's name.
    if (recorder_.has_pending() && shown_before && !history_.latest_domain_payload(kPresetBaselineKey))
        history_.set_domain_payload_at_head(kPresetBaselineKey, shown_at_head(state, *shown_before));
    const undo::Payload baseline = presets_.mark_clean(state);
    if (recorder_.has_pending())
        recorder_.set_pending_domain(kPresetBaselineKey, baseline);
    else
        history_.set_domain_payload_at_head(kPresetBaselineKey, baseline);
}

undo::Payload PresetBaseline::shown_at_head(const tarvo::state::MainThreadPluginState& state,
                                            const preset::PresetMeta& before) const {
    // Every field's value at the head: what an undo of the load restores.
    const auto at_head = history_.compute_undo_delta(undo::StateDelta{{}, current_field_values(state)});
    const uint64_t hash = compute_content_hash(state.serialized_field_ids(), at_head.fields);
    // A bar that showed the state as changed keeps showing it so: its clean
    // hash is one that the head's values do not have.
    const uint64_t clean = before.dirty ? ~hash : hash;
    return undo::make_payload(
        PresetBaselineSnapshot{before.path_in_preset_dir, before.display_name, clean}.encode());
}

std::optional<std::string> PresetBaseline::restore_from(undo::StateDelta::Domains& domains) {
    const auto it = domains.find(kPresetBaselineKey);
    if (it == domains.end()) return std::nullopt;
    const undo::Payload baseline = std::move(it->second);
    domains.erase(it);
    if (!baseline) return std::nullopt;
    return presets_.restore_baseline(*baseline);
}

Status PresetBaseline::adopt_loaded_history() {
    return presets_.adopt_loaded_baseline(history_.latest_domain_payload(kPresetBaselineKey));
}

} // namespace vremo_plugin::shell::main_thread
