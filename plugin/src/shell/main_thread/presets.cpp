// The tick's preset steps: the preset bar's menu choice, what its messages
// (next, menu, save, folder) ask for, loading the chosen file, showing it in
// the bar, its baseline in the undo history and settling the dirty flag (the
// PresetTracker keeps the record, the clean hash and the baseline).
#include <utility>

#include "base/util/ascii.hpp"
#include "base/util/utf8.hpp"
#include "plugin/src/framework/io/opener.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"
#include "plugin/src/shell/main_thread/log_target.hpp"
#include "plugin/src/shell/main_thread/preset_tracker.hpp"
#include "plugin/src/shell/preset/preset_file.hpp"

namespace vremo_plugin::shell::main_thread {

namespace {

using tarvo::property_change::ParameterChange;
using tarvo::property_change::PropertyChange;

} // namespace

void MainThreadImpl::tick_menu_choices(TickState& tick) {
    // The product has no menus of its own: other ids are dropped.
    for (auto& id : gui_->take_menu_choices())
        if (id.starts_with(preset::kPresetMenuIdPrefix))
            tick.preset_menu_choice = id.substr(preset::kPresetMenuIdPrefix.size());
}

void MainThreadImpl::tick_preset_choice(TickState& tick) {
    if (!tick.preset_menu_choice) return;
    auto& wheel = *preset_wheel_;
    if (auto path = framework::io::file::menu_item_id_to_path(*tick.preset_menu_choice, wheel.root()))
        wheel.select(*path);
    else
        VLOG_ERROR(kLogTarget, "Ignoring the preset menu item {}: it names no file under the preset folder",
                   framework::util::escape_for_log(*tick.preset_menu_choice));
}

void MainThreadImpl::open_preset_menu(double x, double y) {
    // Built with the tree, on the discovery thread. The choice comes back
    // with a later tick (tick_menu_choices).
    gui_->open_context_menu(preset_wheel_->menu(), x, y);
}

void MainThreadImpl::open_preset_save_dialog() {
    const auto& info = definition_.info();
    // The answer comes back with a later tick (tick_preset_messages).
    (void)gui_->open_save_dialog({"Save " + std::string(info.name) + " Preset", preset_wheel_->root(),
                                  std::string(info.name) + " Preset",
                                  framework::util::ascii_lowercase(info.preset_extension)});
}

void MainThreadImpl::save_preset(TickState& tick, std::filesystem::path chosen) {
    const auto target = preset::with_preset_extension(std::move(chosen), definition_.info().preset_extension);
    std::vector<uint8_t> container;
    framework::io::util::VecWriter out(container);
    if (auto s = write_to(out, true); !s) {
        gui_->display_error(fmt::format("Error writing preset file {}: $n {}", preset::quoted_path(target),
                                        s.error().message));
        return;
    }
    if (auto s = preset::save_preset_file(target, container); !s) {
        gui_->display_error(s.error().message);
        return;
    }
    // Next and previous continue from the new file.
    preset_wheel_->update_anchor(target);
    tick.preset_outcome = PresetFileOutcome{PresetFileOutcome::Kind::Saved, target, {}};
}

void MainThreadImpl::open_preset_folder() {
    if (auto s = framework::io::opener::open_folder(preset_wheel_->root()); !s)
        VLOG_ERROR(kLogTarget, "Error opening the preset folder {}: {}",
                   preset::quoted_path(preset_wheel_->root()), s.error().message);
}

void MainThreadImpl::tick_preset_load(TickState& tick) {
    // Older choices of this tick are dropped.
    auto path = preset_wheel_->take_selected();
    // A state the host loaded in this tick wins over the choice.
    if (!path || tick.host_loaded) return;
    auto values = preset::load_preset_file(*path);
    if (!values) {
        gui_->display_error(values.error().message);
        return;
    }
    preset::PresetMeta shown_before = presets_.meta().value();
    if (auto s = fields_->apply(*values); !s) {
        gui_->display_error(fmt::format("Error loading preset file {}: $n {}", preset::quoted_path(*path),
                                        s.error().message));
        return;
    }
    // Every field goes to the host and the page, and the whole state is the
    // tick's undo step.
    auto& state = fields_->state();
    tick.host_values.clear();
    for (uint32_t id : state.serialized_field_ids()) {
        if (const auto raw = state.get_parameter_value_raw(id)) {
            tick.host_values.emplace_back(id, raw->base);
            tick.field_changes.push_back(ParameterChange{id, raw->base, raw->modulation});
        } else {
            tick.field_changes.push_back(PropertyChange{id, state.get_property_value(id)});
        }
    }
    tick.tick_changes = current_field_values(state);
    // The creation tick's load needs no reset: the engine has not run yet.
    if (first_tick_done_) reset_requested_->store(true, std::memory_order_release);
    tick.preset_outcome =
        PresetFileOutcome{PresetFileOutcome::Kind::Loaded, std::move(*path), std::move(shown_before)};
}

void MainThreadImpl::tick_preset_shown(TickState& tick) {
    if (!tick.preset_outcome) return;
    presets_.show_file(tick.preset_outcome->path, *preset_wheel_);
    // The saved file is the state as it is now.
    if (tick.preset_outcome->kind == PresetFileOutcome::Kind::Saved)
        presets_.mark_saved(fields_->state(), undo_, recorder_);
}

void MainThreadImpl::tick_preset_baseline(TickState& tick) {
    if (tick.preset_outcome && tick.preset_outcome->kind == PresetFileOutcome::Kind::Loaded)
        presets_.mark_loaded(fields_->state(), tick.preset_outcome->shown_before, undo_, recorder_);
}

void MainThreadImpl::tick_preset_dirty(TickState& tick) {
    // While a control is held the flag is settled when it is let go.
    if (!gesture_open()) presets_.settle(tick.preset_dirty_check, fields_->state());
}

} // namespace vremo_plugin::shell::main_thread
