// The main-thread object of one plug-in instance. It owns every main-thread
// module for the instance's whole life and runs the tick (poll.cpp), handing
// the preset record and its baseline in the undo history to its
// PresetTracker, undo steps to its UndoRecorder and nested tick requests to
// its TickGate.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/io/util.hpp"
#include "base/result.hpp"
#include "platform/clap/clap_abi.hpp"
#include "plugin/src/framework/api/audio_thread/shell_handle.hpp"
#include "plugin/src/framework/api/main_thread/shell_handle.hpp"
#include "plugin/src/framework/host.hpp"
#include "plugin/src/framework/host_capabilities.hpp"
#include "plugin/src/framework/io/file/wheel.hpp"
#include "plugin/src/framework/plugin/definition.hpp"
#include "plugin/src/framework/ports.hpp"
#include "plugin/src/shell/events.hpp"
#include "plugin/src/shell/fields.hpp"
#include "plugin/src/shell/gesture.hpp"
#include "plugin/src/shell/gui/editor.hpp"
#include "plugin/src/shell/gui/gui_module.hpp"
#include "plugin/src/shell/gui/message.hpp"
#include "plugin/src/shell/main_thread/preset_tracker.hpp"
#include "plugin/src/shell/main_thread/tick_gate.hpp"
#include "plugin/src/shell/main_thread/undo_recorder.hpp"
#include "plugin/src/shell/undo.hpp"
#include "plugin/src/shell/util/spill_queue.hpp"
#include "tarvo/src/property_change.hpp"

namespace vremo_plugin::shell::state {
struct DecodedDomain;
}

namespace vremo_plugin::shell::main_thread {

// The f64 host tempo shared with the audio thread, stored as its bits.
class TempoCell {
  public:
    explicit TempoCell(double tempo) { store(tempo); }
    double load() const noexcept { return std::bit_cast<double>(bits_.load(std::memory_order_acquire)); }
    void store(double tempo) noexcept {
        bits_.store(std::bit_cast<uint64_t>(tempo), std::memory_order_release);
    }
    double exchange(double tempo) noexcept {
        return std::bit_cast<double>(
            bits_.exchange(std::bit_cast<uint64_t>(tempo), std::memory_order_acq_rel));
    }

  private:
    std::atomic<uint64_t> bits_;
};

// The two host event lists of a parameter flush.
struct HostEventLists {
    const clap_input_events_t* in;
    const clap_output_events_t* out;
};

// Subscriptions whose EDITOR bit tells the tick to send the undo or preset
// domain to the editor again.
struct DirtyDomains {
    framework::state::DirtyFlagsReceiver undo;
    framework::state::DirtyFlagsReceiver preset_meta;
};

// The preset file a tick loaded or saved (a later one replaces an earlier).
struct PresetFileOutcome {
    enum class Kind : uint8_t { Loaded, Saved };
    Kind kind;
    std::filesystem::path path;
    // A load's: the preset record as the bar showed it before.
    preset::PresetMeta shown_before;
};

// The tick's scratch state.
struct TickState {
    // The host loaded a state since the last tick.
    bool host_loaded = false;
    std::vector<std::pair<uint32_t, double>> host_values;
    std::vector<tarvo::property_change::FieldChange> field_changes;
    // The page's messages that no step has taken yet.
    std::vector<gui::message::WebViewToMainThreadMessage> unhandled_editor_messages;
    bool state_requested = false;
    // The editor's undo requests that apply: redo requests less undo requests,
    // none while a gesture is open.
    int undo_requests = 0;
    std::vector<gesture::GestureRequest> parameter_gesture_requests;
    std::vector<gesture::GestureRequest> property_gesture_requests;
    // Parameter gesture transitions for the host: (id, begin).
    std::vector<gesture::GestureRequest> gesture_transitions;
    // The new value of each field the editor changed in this tick: what the
    // tick's undo step is made of.
    std::map<uint32_t, undo::UndoFieldChange> tick_changes;
    PresetDirtyCheck preset_dirty_check = PresetDirtyCheck::None;
    // The last preset chosen in the preset menu, its id without the prefix.
    std::optional<std::string> preset_menu_choice;
    std::optional<PresetFileOutcome> preset_outcome;

    void raise_preset_dirty_check(PresetDirtyCheck check) noexcept {
        if (check > preset_dirty_check) preset_dirty_check = check;
    }
};

class MainThreadImpl final {
  public:
    using PluginDefinition = vremo_plugin::plugin::PluginDefinition;
    using AudioConfig = vremo_plugin::plugin::audio_thread::AudioConfig;
    // The sending end of the main-to-audio parameter queue.
    using MainToAudioParamEventsSend = util::SpillQueueSend<events::MainToAudioParamEvent>;

    // `host` outlives the object (the instance owns both).
    static Result<std::unique_ptr<MainThreadImpl>> create(const framework::host::HostProxy& host,
                                                          const PluginDefinition& definition);
    ~MainThreadImpl();
    MainThreadImpl(const MainThreadImpl&) = delete;
    MainThreadImpl& operator=(const MainThreadImpl&) = delete;

    // The tick. `lists` is given during a parameter flush while inactive.
    void poll(std::optional<HostEventLists> lists = std::nullopt);

    // The on_main_thread handler: a tick, then a flush request if it queued events.
    void on_main_thread();

    // --- accessors for the host-facing handlers ---------------------------------
    const PluginDefinition& definition() const noexcept { return definition_; }
    // The host, with its extensions looked up once for the instance.
    const framework::host::HostProxy& host() const noexcept { return host_; }
    fields::FieldsDomain& fields() noexcept { return *fields_; }
    const framework::ports::AudioPortsModule& audio_ports() const noexcept { return audio_ports_; }
    const framework::ports::NotePortsModule& note_ports() const noexcept { return note_ports_; }
    uint32_t latency() const noexcept { return latency_; }
    const std::shared_ptr<events::AudioThreadWarnings>& audio_thread_warnings() const noexcept {
        return audio_thread_warnings_;
    }

    // The instance's side of the host's undo-delta table.
    UndoRecorder& undo_recorder() noexcept { return recorder_; }

    // --- the editor -------------------------------------------------------------------------
    gui::GuiModule& gui() noexcept { return *gui_; }
    // Sends the whole editor state, ending with "VremoPlugin__StatePushed".
    void emit_all_state_to(framework::event::JsEventDispatcher& dispatcher, double tempo);
    // The host's set_parent: makes a web view in `window` with the page's
    // initial state and opens the editor in it (an editor already open is
    // released). Each failing step is logged and leaves the open editor as
    // it was (the last tempo sent may have changed).
    Status open_editor(const clap_window_t& window);
    // The host's destroy: ends the cursor lock and keyboard capture and
    // releases the editor.
    void close_editor();
    // An editor whose view was lost is closed, and the host told so.
    void close_lost_editor();

    // --- activation hand-over (audio_thread.cpp) ------------------------------------
    vremo_plugin::plugin::main_thread::MainThread& product() noexcept { return *product_; }
    void set_audio_config(std::optional<AudioConfig> config) noexcept { audio_config_ = config; }
    void set_main_to_audio_param_events(std::optional<MainToAudioParamEventsSend> sender) {
        main_to_audio_param_events_ = std::move(sender);
    }
    std::optional<MainToAudioParamEventsSend> take_main_to_audio_param_events() {
        return std::exchange(main_to_audio_param_events_, std::nullopt);
    }
    std::unique_ptr<tarvo::state::AudioThreadPluginState> take_parked_audio_state() {
        return std::move(parked_audio_state_);
    }
    void park_audio_state(std::unique_ptr<tarvo::state::AudioThreadPluginState> state) {
        parked_audio_state_ = std::move(state);
    }
    framework::api::audio_thread::shell_handle::ShellHandleAudio audio_shell_handle() const;
    const std::shared_ptr<TempoCell>& host_tempo() const noexcept { return host_tempo_; }
    // Stores a new latency and tells the host when it differs.
    void update_latency(uint32_t latency);

    // --- saved state (state.cpp) ------------------------------------------------------
    // Writes the container; `skip_optional` keeps it to the "Fields" record.
    Status write_to(framework::io::util::Writer& out, bool skip_optional);
    // Reads a container. Every record is decoded before any is applied, so a
    // failed read changes nothing.
    Status read_from(framework::io::util::Reader& in);
    // The host's state load: read_from, and on success the next tick treats
    // the state as host-loaded.
    Status load_host_state(framework::io::util::Reader& in);

  private:
    MainThreadImpl(const framework::host::HostProxy& host, const PluginDefinition& definition);

    Result<state::DecodedDomain> decode_domain(std::string id, framework::io::util::Reader& payload);
    Status apply_decoded(state::DecodedDomain& record);

    // One tick, its steps in order (poll.cpp). `waited` are the host events
    // of a flush that came while the previous tick ran.
    void run_tick(const clap_input_events_t* waited, const std::optional<HostEventLists>& lists);
    void tick_host_state_load(TickState& tick); // state.cpp
    void tick_host_events(TickState& tick, const clap_input_events_t* in);
    void tick_audio_thread_values(TickState& tick);
    void tick_read_editor_messages(TickState& tick);
    void tick_menu_choices(TickState& tick); // main_thread/presets.cpp
    void tick_builtin_messages(TickState& tick);
    void tick_state_messages(TickState& tick);
    void tick_gestures(TickState& tick);
    void tick_undo_messages(TickState& tick);
    void tick_preset_choice(TickState& tick);   // main_thread/presets.cpp
    void tick_preset_messages(TickState& tick); // poll.cpp
    void tick_preset_load(TickState& tick);     // main_thread/presets.cpp, with tick_preset_shown
    void tick_preset_shown(TickState& tick);
    void tick_step_assembly(TickState& tick);      // undo_steps.cpp
    void tick_preset_baseline(TickState& tick);    // main_thread/presets.cpp
    void tick_commit_before_undo(TickState& tick); // undo_steps.cpp, with the undo steps
    void tick_host_undo(TickState& tick);
    void tick_editor_undo(TickState& tick);
    void tick_fields(TickState& tick);
    void tick_report_audio_warnings();
    void tick_commands();
    void commit_step();                      // undo_steps.cpp
    void tick_preset_dirty(TickState& tick); // main_thread/presets.cpp
    void tick_transport();
    void tick_field_values_to_editor(TickState& tick);
    void tick_parameter_events_to_host(TickState& tick, const clap_output_events_t* out);
    void tick_domains_to_editor(TickState& tick);
    void tick_end(TickState& tick);

    // Presets (main_thread/presets.cpp).
    void open_preset_menu(double x, double y);
    void open_preset_save_dialog();
    // The save dialog's answer: the file written, or the error shown.
    void save_preset(TickState& tick, std::filesystem::path chosen);
    void open_preset_folder();

    // Editor message handlers (poll.cpp).
    void set_parameter_from_editor(TickState& tick, uint32_t id, const nlohmann::json& base);
    bool is_parameter(uint32_t id) const;
    bool is_property(uint32_t id) const;
    undo::FieldKind field_kind(uint32_t id) const;
    bool gesture_open() const noexcept { return !parameter_gestures_.empty() || !property_gestures_.empty(); }

    // Undo and redo (undo_steps.cpp).
    // What an undo step brings besides field values: only the preset baseline
    // is taken from it.
    void restore_step_domains(undo::StateDelta::Domains& domains, std::string_view source);
    void set_property_from_undo(TickState& tick, uint32_t id, const nlohmann::json& value);

    void send_to_host(const std::vector<events::MainToAudioParamEvent>& ordered, size_t deferred_from,
                      const clap_output_events_t* out);

    // Teardown order is the order of this list (see the destructor).
    const PluginDefinition& definition_;
    std::unique_ptr<vremo_plugin::plugin::main_thread::MainThread> product_;
    std::shared_ptr<framework::api::main_thread::shell_handle::CommandQueue> commands_;
    std::unique_ptr<fields::FieldsDomain> fields_;
    std::unique_ptr<tarvo::state::AudioThreadPluginState> parked_audio_state_;
    std::unique_ptr<gui::GuiModule> gui_;
    framework::ports::AudioPortsModule audio_ports_;
    framework::ports::NotePortsModule note_ports_;
    // The preset folder's wheel: its background scan, the order of the files
    // in it and the file the user stands on.
    std::unique_ptr<framework::io::file::wheel::FileWheel> preset_wheel_;
    PresetTracker presets_;
    undo::UndoDomain undo_;
    UndoRecorder recorder_;
    std::shared_ptr<std::atomic<bool>> editor_open_;
    std::shared_ptr<std::atomic<bool>> reset_requested_;
    std::shared_ptr<const host_capabilities::HostCapabilities> host_capabilities_;
    std::shared_ptr<TempoCell> host_tempo_;
    std::shared_ptr<events::AudioThreadWarnings> audio_thread_warnings_;
    gesture::GestureTracker property_gestures_;
    gesture::GestureTracker parameter_gestures_;
    std::optional<MainToAudioParamEventsSend> main_to_audio_param_events_;
    DirtyDomains editor_subscriptions_;
    std::optional<AudioConfig> audio_config_;
    std::optional<double> last_sent_tempo_;
    const framework::host::HostProxy& host_;
    uint32_t latency_ = 0;
    bool host_state_loaded_ = false;
    bool first_tick_done_ = false;
    bool events_queued_ = false;
    TickGate tick_gate_;
};

} // namespace vremo_plugin::shell::main_thread
