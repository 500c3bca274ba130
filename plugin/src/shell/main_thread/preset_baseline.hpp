// The preset baseline in the undo history: the bar's record (path, name,
// clean hash) as it stood at each step, so that undo and redo bring back the
// preset's name and clean hash with the values. This part alone knows where
// the baseline is kept: on the first entry, in the step of a loaded or saved
// preset, on the entry the history stands on; and it alone takes it back out
// of a step or a history the host loaded. The PresetTracker keeps the record
// and the clean hash, the UndoRecorder the pending step. [main thread]
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "plugin/src/shell/main_thread/preset_tracker.hpp"
#include "plugin/src/shell/main_thread/undo_recorder.hpp"
#include "plugin/src/shell/preset.hpp"
#include "plugin/src/shell/undo.hpp"
#include "tarvo/src/state.hpp"

namespace vremo_plugin::shell::main_thread {

class PresetBaseline {
  public:
    // All three outlive this part (the main-thread object owns them).
    PresetBaseline(PresetTracker& presets, undo::UndoDomain& history, UndoRecorder& recorder)
        : presets_(presets), history_(history), recorder_(recorder) {}

    // The first entry's domain payloads: the baseline of the preset as it
    // stands, when its clean hash is known.
    undo::StateDelta::Domains first_entry_domains() const;

    // A preset file was saved: it is clean at the values as they are now, on
    // the entry the history stands on and in the pending step, if any.
    void mark_saved(const tarvo::state::MainThreadPluginState& state);
    // A preset file was loaded and this tick's step assembled: clean at the
    // values as they are now. The load's step carries the baseline; a load
    // that makes no step (the creation tick's) puts it on the entry the
    // history stands on. `shown_before` is the bar before the load.
    void mark_loaded(const tarvo::state::MainThreadPluginState& state,
                     const std::optional<preset::PresetMeta>& shown_before);

    // Takes the baseline out of an undo step's domain payloads and brings it
    // back before the rest of the step applies. An undecodable one changes
    // nothing and answers the text to show the user.
    std::optional<std::string> restore_from(undo::StateDelta::Domains& domains);
    // After a host state load: the clean hash is the loaded history's newest
    // baseline's, unknown without one; an undecodable one is the error to show.
    Status adopt_loaded_history();

  private:
    // The baseline that brings back the bar as it showed `before` with the
    // values at the history's head.
    undo::Payload shown_at_head(const tarvo::state::MainThreadPluginState& state,
                                const preset::PresetMeta& before) const;

    PresetTracker& presets_;
    undo::UndoDomain& history_;
    UndoRecorder& recorder_;
};

} // namespace vremo_plugin::shell::main_thread
