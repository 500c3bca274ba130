// The tick's undo steps: assembling the pending step (or filling the empty
// history), committing it, and applying the host's undo and redo requests
// and the editor's (the UndoRecorder keeps and reports the step).
#include <cstdlib>
#include <utility>

#include "base/util/utf8.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"
#include "plugin/src/shell/main_thread/log_target.hpp"
#include "plugin/src/shell/main_thread/preset_tracker.hpp"

namespace vremo_plugin::shell::main_thread {

namespace {

using tarvo::property_change::ParameterChange;
using tarvo::property_change::PropertyChange;

} // namespace

void MainThreadImpl::tick_step_assembly(TickState& tick) {
    if (undo_.is_initialized()) {
        recorder_.assemble(std::exchange(tick.tick_changes, {}), gesture_open());
        return;
    }
    // The first entry holds the whole current state, this tick's changes
    // included, so they make no step of their own; a preset loaded by this
    // tick puts its baseline on it next.
    const auto& state = fields_->state();
    undo_.initialize(presets_.first_entry_domains(), current_field_values(state),
                     state.serialized_field_ids());
    tick.tick_changes.clear();
}

void MainThreadImpl::tick_commit_before_undo(TickState& tick) {
    // An undo or redo applies to the history as the user left it: this
    // tick's edits, and a loaded preset with its baseline, become their own
    // step first. The undo takes them back, the history never holds a value
    // the instance does not, and the baseline a host step restores never
    // goes on record with the loaded preset's values.
    if (recorder_.has_host_actions() || tick.undo_requests != 0) commit_step();
}

void MainThreadImpl::tick_host_undo(TickState& tick) {
    for (auto& action : recorder_.take_host_actions()) {
        const bool redo = action.kind == ClapUndoAction::Kind::Redo;
        undo::StateDelta& delta = action.delta;
        VLOG_INFO(kLogTarget, "CLAP host {} domains={} fields={}", redo ? "redo" : "undo",
                  delta.domains.size(), delta.fields.size());
        restore_step_domains(delta.domains, "host undo");
        for (const auto& [id, value] : delta.fields) {
            // The host restores parameter values itself.
            if (std::holds_alternative<undo::ParameterValue>(value))
                VLOG_INFO(kLogTarget, "encountered parameter {} - but that's a NO-OP", id);
            else
                set_property_from_undo(tick, id, std::get<undo::PropertyValue>(value).value);
        }
        // The host replays more than this history holds (the two went apart):
        // the head stays at the bound.
        if (!undo_.step_head(redo))
            VLOG_WARN(kLogTarget, "Host {0} with nothing left to {0}: the undo history stays at entry {1}",
                      redo ? "redo" : "undo", undo_.head());
        tick.raise_preset_dirty_check(PresetDirtyCheck::Recompute);
    }
}

void MainThreadImpl::tick_editor_undo(TickState& tick) {
    if (tick.undo_requests == 0) return;
    auto& state = fields_->state();
    const bool forward = tick.undo_requests > 0;
    for (int i = 0; i < std::abs(tick.undo_requests); ++i) {
        VLOG_INFO(kLogTarget, "begin {}", forward ? "redo" : "undo");
        auto step = undo_.move_head(forward);
        if (!step) break;
        restore_step_domains(step->domains, "undo");
        for (const auto& [id, value] : step->fields) {
            if (const auto* parameter = std::get_if<undo::ParameterValue>(&value)) {
                if (!is_parameter(id)) {
                    VLOG_ERROR(kLogTarget,
                               "Ignoring parameter {} of an undo step: the plug-in has no such parameter",
                               id);
                    continue;
                }
                VLOG_INFO(kLogTarget, "changing parameter {}", id);
                state.set_parameter_value_raw(id, parameter->base);
                const auto now = state.get_parameter_value_raw(id);
                tick.host_values.emplace_back(id, now->base);
                tick.field_changes.push_back(ParameterChange{id, now->base, now->modulation});
            } else {
                set_property_from_undo(tick, id, std::get<undo::PropertyValue>(value).value);
            }
        }
        VLOG_INFO(kLogTarget, "end undo/redo");
    }
    tick.raise_preset_dirty_check(PresetDirtyCheck::Recompute);
}

void MainThreadImpl::restore_step_domains(undo::StateDelta::Domains& domains, std::string_view source) {
    // The preset baseline comes first: the preset's name and clean hash as
    // they were at that step.
    if (auto error = presets_.restore_from(domains)) gui_->display_error(std::move(*error));
    // Nothing else of the state may be replaced by a step: a step from
    // outside naming "Fields" or "Undo" must not overwrite the values or the
    // history under the tick.
    for (const auto& [key, payload] : domains)
        VLOG_WARN(kLogTarget, "Ignoring domain {} of a {} step", framework::util::escape_for_log(key),
                  source);
    domains.clear();
}

void MainThreadImpl::set_property_from_undo(TickState& tick, uint32_t id, const nlohmann::json& value) {
    if (!is_property(id)) {
        VLOG_ERROR(kLogTarget, "Ignoring property {} of an undo step: the plug-in has no such property", id);
        return;
    }
    VLOG_INFO(kLogTarget, "changing property {}", id);
    fields_->state().set_property_value(id, value);
    tick.field_changes.push_back(PropertyChange{id, fields_->state().get_property_value(id)});
}

void MainThreadImpl::commit_step() {
    if (recorder_.commit(gesture_open())) presets_.recompute_dirty(fields_->state());
}

} // namespace vremo_plugin::shell::main_thread
