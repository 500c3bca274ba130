/*
 * Gathers each tick's field changes into one pending StateDelta, which can span ticks while a
 * gesture is open. Commit records it in the UndoDomain and, when the host has its own undo,
 * reports it with an encoded delta blob. The host's undo and redo blobs are decoded into a queue,
 * and a callback is requested so that the next tick applies them. host_change_begun_ records
 * whether the host was told a change began, so a begin is not repeated and a later made or cancel
 * closes it.
 */
#include "plugin/src/shell/main_thread/undo_recorder.hpp"

#include <string_view>
#include <vector>

#include <fmt/ranges.h>

#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread/log_target.hpp"

namespace vremo_plugin::shell::main_thread {

std::map<uint32_t, undo::UndoFieldChange>
current_field_values(const tarvo::state::MainThreadPluginState& state) {
    std::map<uint32_t, undo::UndoFieldChange> values;
    // Parameters keep only their base value, so modulation never enters undo; every other id is
    // read as a property.
    for (uint32_t id : state.serialized_field_ids()) {
        if (const auto raw = state.get_parameter_value_raw(id))
            values.emplace(id, undo::ParameterValue{raw->base});
        else
            values.emplace(id, undo::PropertyValue{state.get_property_value(id)});
    }
    return values;
}

bool UndoRecorder::queue(ClapUndoAction::Kind kind, std::span<const uint8_t> blob) {
    auto deltas = undo::read_clap_delta(blob);
    if (!deltas) {
        VLOG_ERROR(kLogTarget, "Failed to decode host undo delta blob");
        return false;
    }
    const bool redo = kind == ClapUndoAction::Kind::Redo;
    // The decoded blob holds both halves: undo keeps the first, redo the second.
    host_actions_.push_back({kind, std::move(redo ? deltas->second : deltas->first)});
    host_.request_callback();
    return true;
}

void UndoRecorder::assemble(std::map<uint32_t, undo::UndoFieldChange> changes, bool gesture_open) {
    // A pending step from an open gesture takes this tick's changes, and a later value for the
    // same id replaces an earlier one. Once the gesture has closed, the host change is begun so
    // that commit's made follows a begin.
    if (pending_) {
        for (auto& [id, value] : changes)
            pending_->fields.insert_or_assign(id, std::move(value));
        if (!gesture_open) {
            VLOG_INFO(kLogTarget, "Ongoing gesture ended!");
            begin_host_change();
        }
        return;
    }
    // With nothing pending and nothing changed, no step is started.
    if (changes.empty()) return;
    pending_ = undo::StateDelta{{}, std::move(changes)};
    if (gesture_open) {
        VLOG_INFO(kLogTarget, "Ongoing gesture started!");
        begin_host_change();
    }
}

void UndoRecorder::set_pending_domain(std::string_view key, undo::Payload payload) {
    if (pending_) pending_->domains.insert_or_assign(std::string(key), std::move(payload));
}

bool UndoRecorder::commit(bool gesture_open) {
    if (gesture_open) return false;
    std::optional<undo::StateDelta> step = std::exchange(pending_, std::nullopt);
    if (!step) return false;
    // A step is also dropped when it has the same content as the undo delta the history computes
    // for it.
    if (step->empty() || step->has_same_content(history_.compute_undo_delta(*step))) {
        cancel_host_change();
        return false;
    }
    std::vector<std::string_view> keys;
    for (const auto& [key, payload] : step->domains)
        keys.push_back(key);
    VLOG_INFO(kLogTarget, "undo: commit domains={} fields={} host_gesture={}", keys, step->fields.size(),
              host_change_begun_);
    if (host_.has_undo()) {
        // The host restores parameters itself: its deltas carry the rest.
        undo::StateDelta redo;
        redo.domains = step->domains;
        for (const auto& [id, value] : step->fields)
            if (!std::holds_alternative<undo::ParameterValue>(value)) redo.fields.emplace(id, value);
        const auto blob = undo::write_clap_delta(history_.compute_undo_delta(redo), redo);
        // A step made without a gesture had no begin sent during assembly, so begin and made go
        // out together here.
        if (!host_change_begun_) host_.undo_begin_change();
        // Every change is named "Change"; the host may undo it with the blob.
        host_.undo_change_made("Change", blob, true);
        host_change_begun_ = false;
    }
    history_.record(std::move(*step));
    return true;
}

void UndoRecorder::drop_pending() {
    pending_.reset();
    cancel_host_change();
}

void UndoRecorder::begin_host_change() {
    if (!host_.has_undo() || host_change_begun_) return;
    host_.undo_begin_change();
    host_change_begun_ = true;
}

void UndoRecorder::cancel_host_change() {
    if (!host_change_begun_) return;
    host_change_begun_ = false;
    host_.undo_cancel_change();
}

} // namespace vremo_plugin::shell::main_thread
