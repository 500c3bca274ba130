// Turns the editor's changes into undo steps: the step being assembled (one
// per edit, or one per gesture over many ticks), its commit to the history and
// to the host's undo extension, the host change begun for it, and the host's
// own undo and redo requests, which wait here for the next tick. It is also
// the instance's side of the host's undo-delta table. [main thread]
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "plugin/src/framework/host.hpp"
#include "plugin/src/shell/undo.hpp"
#include "tarvo/src/state.hpp"
#include "undo-extension/src/undo/plugin.hpp"

namespace vremo_plugin::shell::main_thread {

// An undo or redo the host asked for, applied by the next tick: the half of
// the change's delta blob to restore, decoded when the host handed it over.
struct ClapUndoAction {
    enum class Kind : uint8_t { Undo, Redo };
    Kind kind;
    undo::StateDelta delta;
};

// Every field's value as the state holds it now, in the serialized order:
// what the first entry and a loaded preset's step hold.
std::map<uint32_t, undo::UndoFieldChange>
current_field_values(const tarvo::state::MainThreadPluginState& state);

class UndoRecorder final : public ::undo::plugin::PluginUndoDeltaImpl {
  public:
    // `host` and `history` outlive the recorder.
    UndoRecorder(const framework::host::HostProxy& host, undo::UndoDomain& history)
        : host_(host), history_(history) {}

    bool has_undo_history() const override { return true; }
    clap_id delta_format_version() const override { return undo::kClapDeltaFormat; }
    // The host's undo and redo: the blob is decoded now and applied by the
    // next tick; an undecodable one is refused.
    bool undo(std::span<const uint8_t> delta) override { return queue(ClapUndoAction::Kind::Undo, delta); }
    bool redo(std::span<const uint8_t> delta) override { return queue(ClapUndoAction::Kind::Redo, delta); }

    bool has_host_actions() const noexcept { return !host_actions_.empty(); }
    // The host's requests in the order they came.
    std::deque<ClapUndoAction> take_host_actions() { return std::exchange(host_actions_, {}); }

    bool has_pending() const noexcept { return pending_.has_value(); }
    // Adds a tick's changes to the pending step, or starts one with them;
    // a change begins with the host when a gesture opens the step or the
    // step outlived one.
    void assemble(std::map<uint32_t, undo::UndoFieldChange> changes, bool gesture_open);
    // Stores a domain payload under `key` in the pending step; without one, nothing.
    void set_pending_domain(std::string_view key, undo::Payload payload);
    // Records the pending step and reports it to the host, unless a gesture
    // is still open; a step that changes nothing is dropped and the begun
    // host change cancelled. Answers whether a step was recorded.
    bool commit(bool gesture_open);
    // A host state load: the step being assembled belongs to the state it replaced.
    void drop_pending();
    // Withdraws a change begun with the host, if any.
    void cancel_host_change();

  private:
    bool queue(ClapUndoAction::Kind kind, std::span<const uint8_t> blob);
    void begin_host_change();

    const framework::host::HostProxy& host_;
    undo::UndoDomain& history_;
    // The step being assembled; it lasts across ticks while a gesture is open.
    std::optional<undo::StateDelta> pending_;
    std::deque<ClapUndoAction> host_actions_;
    // The host was told a change began and not yet that it was made or cancelled.
    bool host_change_begun_ = false;
};

} // namespace vremo_plugin::shell::main_thread
