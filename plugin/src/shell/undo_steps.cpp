// The tick's undo and redo: applying the host's requests and the editor's,
// and committing the pending step (the UndoRecorder keeps and reports it).
#include <cstdlib>

#include "plugin/src/framework/util/utf8.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"
#include "plugin/src/shell/main_thread/log_target.hpp"
#include "plugin/src/shell/main_thread/preset_tracker.hpp"

namespace vremo_plugin::shell::main_thread {

namespace {

using tarvo::property_change::ParameterChange;
using tarvo::property_change::PropertyChange;

} // namespace

void MainThreadImpl::apply_host_undo_actions(TickState& tick) {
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

void MainThreadImpl::apply_editor_undo_requests(TickState& tick, int net) {
    // While a control is held its step is still open: the requests are dropped.
    if (net == 0 || gesture_open()) return;
    // An edit of this tick (or a preset load, with its baseline) becomes its
    // own step first, so that the undo takes it back and the history never
    // holds a value the instance does not.
    tick_preset_baseline(tick);
    commit_step();

    auto& state = fields_->state();
    const bool forward = net > 0;
    for (int i = 0; i < std::abs(net); ++i) {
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
    if (auto error = preset_baseline_.restore_from(domains)) gui_->display_error(std::move(*error));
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
