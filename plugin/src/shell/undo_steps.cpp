// The tick's undo work: the host's and the editor's undo and redo, the
// assembly of the editor's changes into steps, and their commit to the
// history and to the host's undo extension; and the plug-in's "clap.undo_delta/4"
// table.
#include <cstdlib>

#include <fmt/ranges.h>

#include "plugin/src/framework/util/utf8.hpp"
#include "plugin/src/shell/binding.hpp"
#include "plugin/src/shell/extensions.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"
#include "plugin/src/shell/main_thread/preset_baseline.hpp"

namespace vremo_plugin::shell::main_thread {

namespace {

constexpr const char* kTarget = "vremo_plugin::shell::main_thread";

using framework::state::DirtyFlags;
using tarvo::property_change::ParameterChange;
using tarvo::property_change::PropertyChange;

} // namespace

bool MainThreadImpl::queue_host_undo(ClapUndoAction::Kind kind, std::span<const uint8_t> blob) {
    auto deltas = undo::read_clap_delta(blob);
    if (!deltas) {
        VLOG_ERROR(kTarget, "Failed to decode host undo delta blob");
        return false;
    }
    const bool redo = kind == ClapUndoAction::Kind::Redo;
    host_undo_actions_.push_back({kind, std::move(redo ? deltas->second : deltas->first)});
    host_.request_callback();
    return true;
}

void MainThreadImpl::apply_host_undo_actions(TickState& tick) {
    std::deque<ClapUndoAction> actions = std::exchange(host_undo_actions_, {});
    for (auto& action : actions) {
        const bool redo = action.kind == ClapUndoAction::Kind::Redo;
        undo::StateDelta& delta = action.delta;
        VLOG_INFO(kTarget, "CLAP host {} domains={} fields={}", redo ? "redo" : "undo", delta.domains.size(),
                  delta.fields.size());
        restore_step_domains(delta.domains, "host undo");
        for (const auto& [id, value] : delta.fields) {
            // The host restores parameter values itself.
            if (std::holds_alternative<undo::ParameterValue>(value))
                VLOG_INFO(kTarget, "encountered parameter {} - but that's a NO-OP", id);
            else
                set_property_from_undo(tick, id, std::get<undo::PropertyValue>(value).value);
        }
        consume_undo_content_flags();
        (void)undo_.step_head(redo);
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
    commit_pending_step();

    auto& state = fields_->state();
    const bool forward = net > 0;
    for (int i = 0; i < std::abs(net); ++i) {
        VLOG_INFO(kTarget, "begin {}", forward ? "redo" : "undo");
        auto step = undo_.move_head(forward);
        if (!step) break;
        restore_step_domains(step->domains, "undo");
        for (const auto& [id, value] : step->fields) {
            if (const auto* parameter = std::get_if<undo::ParameterValue>(&value)) {
                if (!is_parameter(id)) {
                    VLOG_ERROR(kTarget,
                               "Ignoring parameter {} of an undo step: the plug-in has no such parameter",
                               id);
                    continue;
                }
                VLOG_INFO(kTarget, "changing parameter {}", id);
                state.set_parameter_value_raw(id, parameter->base);
                const auto now = state.get_parameter_value_raw(id);
                tick.host_values.emplace_back(id, now->base);
                tick.field_changes.push_back(ParameterChange{id, now->base, now->modulation});
            } else {
                set_property_from_undo(tick, id, std::get<undo::PropertyValue>(value).value);
            }
        }
        consume_undo_content_flags();
        VLOG_INFO(kTarget, "end undo/redo");
    }
    tick.raise_preset_dirty_check(PresetDirtyCheck::Recompute);
}

void MainThreadImpl::restore_step_domains(std::map<std::string, undo::Payload, std::less<>>& domains,
                                          std::string_view source) {
    // The preset baseline comes first: the preset's name and clean hash as
    // they were at that step.
    if (auto it = domains.find(kPresetBaselineKey); it != domains.end()) {
        const undo::Payload baseline = std::move(it->second);
        domains.erase(it);
        restore_preset_baseline_from(baseline);
    }
    // Nothing else of the state may be replaced by a step: a step from
    // outside naming "Fields" or "Undo" must not overwrite the values or the
    // history under the tick.
    for (const auto& [key, payload] : domains)
        VLOG_WARN(kTarget, "Ignoring domain {} of a {} step", framework::util::escape_for_log(key), source);
    domains.clear();
}

void MainThreadImpl::set_property_from_undo(TickState& tick, uint32_t id, const nlohmann::json& value) {
    if (!is_property(id)) {
        VLOG_ERROR(kTarget, "Ignoring property {} of an undo step: the plug-in has no such property", id);
        return;
    }
    VLOG_INFO(kTarget, "changing property {}", id);
    fields_->state().set_property_value(id, value);
    tick.field_changes.push_back(PropertyChange{id, fields_->state().get_property_value(id)});
}

void MainThreadImpl::consume_undo_content_flags() {
    if (undo_subscriptions_.preset_meta) (void)undo_subscriptions_.preset_meta->consume(DirtyFlags::ALL);
    for (auto& [id, cell] : undo_subscriptions_.domains)
        (void)cell->consume(DirtyFlags::ALL);
}

std::map<uint32_t, undo::UndoFieldChange> MainThreadImpl::current_field_values() const {
    const auto& state = fields_->state();
    std::map<uint32_t, undo::UndoFieldChange> values;
    for (uint32_t id : state.serialized_field_ids()) {
        if (const auto raw = state.get_parameter_value_raw(id))
            values.emplace(id, undo::ParameterValue{raw->base});
        else
            values.emplace(id, undo::PropertyValue{state.get_property_value(id)});
    }
    return values;
}

void MainThreadImpl::assemble_undo_delta(std::map<uint32_t, undo::UndoFieldChange> changes) {
    if (undo_subscriptions_.preset_meta) (void)undo_subscriptions_.preset_meta->consume(DirtyFlags::CONTENT);
    const bool gesture = gesture_open();
    if (pending_step_) {
        for (auto& [id, value] : changes)
            pending_step_->fields.insert_or_assign(id, std::move(value));
        if (!gesture) {
            VLOG_INFO(kTarget, "Ongoing gesture ended!");
            begin_host_change();
        }
        return;
    }
    if (changes.empty()) return;
    pending_step_ = undo::StateDelta{{}, std::move(changes)};
    if (gesture) {
        VLOG_INFO(kTarget, "Ongoing gesture started!");
        begin_host_change();
    }
}

void MainThreadImpl::tick_commit() {
    commit_pending_step();
}

void MainThreadImpl::commit_pending_step() {
    if (gesture_open()) return;
    std::optional<undo::StateDelta> step = std::exchange(pending_step_, std::nullopt);
    if (!step) return;
    if (step->empty() || step->has_same_content(undo_.compute_undo_delta(*step))) {
        cancel_host_change();
        return;
    }
    std::vector<std::string_view> keys;
    for (const auto& [key, payload] : step->domains)
        keys.push_back(key);
    VLOG_INFO(kTarget, "undo: commit domains={} fields={} host_gesture={}", keys, step->fields.size(),
              host_change_begun_);
    if (host_.has_undo()) {
        // The host restores parameters itself: its deltas carry the rest.
        undo::StateDelta redo;
        redo.domains = step->domains;
        for (const auto& [id, value] : step->fields)
            if (!std::holds_alternative<undo::ParameterValue>(value)) redo.fields.emplace(id, value);
        const auto blob = undo::write_clap_delta(undo_.compute_undo_delta(redo), redo);
        if (!host_change_begun_) host_.undo_begin_change();
        // Every change is named "Change"; the host may undo it with the blob.
        host_.undo_change_made("Change", blob, true);
        host_change_begun_ = false;
    }
    undo_.record(std::move(*step));
    recompute_preset_dirty();
}

void MainThreadImpl::begin_host_change() {
    if (!host_.has_undo() || host_change_begun_) return;
    host_.undo_begin_change();
    host_change_begun_ = true;
}

void MainThreadImpl::cancel_host_change() {
    if (!host_change_begun_) return;
    host_change_begun_ = false;
    host_.undo_cancel_change();
}

} // namespace vremo_plugin::shell::main_thread

namespace vremo_plugin::shell::extensions {

namespace {

using plugin::VremoPluginInstance;

// How the undo-delta table reaches an instance's main-thread object.
struct UndoDeltaAccess {
    template <class R, class F>
    static R with(const clap_plugin_t* p, const char* call, R failure, F body) noexcept {
        return binding::guarded(p, call, binding::CallThread::Main, failure,
                                [&](VremoPluginInstance& i) -> R { return body(binding::main_of(i)); });
    }
    static void report(const clap_plugin_t* p, const char* call, const char* problem) noexcept {
        if (const auto* i = VremoPluginInstance::from(p))
            i->report(CLAP_LOG_ERROR, fmt::format("{}: {}", call, problem));
    }
};

} // namespace

const clap_plugin_undo_delta_t undo_delta = ::undo::plugin::UndoDeltaExtension<UndoDeltaAccess>::table;

} // namespace vremo_plugin::shell::extensions
