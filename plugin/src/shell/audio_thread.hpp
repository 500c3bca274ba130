// The plug-in's state on the host's audio thread, from activate to deactivate:
// turns host blocks into single stereo frames for the product, applies host
// events at their times and forwards the main thread's parameter events.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "base/result.hpp"
#include "platform/clap/clap_abi.hpp"
#include "plugin/src/framework/host.hpp"
#include "plugin/src/framework/plugin/audio_thread.hpp"
#include "plugin/src/shell/events.hpp"
#include "plugin/src/shell/main_thread.hpp"
#include "plugin/src/shell/util/spill_queue.hpp"
#include "tarvo/src/property_change.hpp"
#include "tarvo/src/state.hpp"

namespace vremo_plugin::shell::audio_thread {

class AudioThreadImpl {
  public:
    using AudioConfig = vremo_plugin::plugin::audio_thread::AudioConfig;
    using ProcessResult = vremo_plugin::plugin::audio_thread::ProcessResult;
    using ProcessError = vremo_plugin::plugin::audio_thread::ProcessError;
    using FrameRun = vremo_plugin::plugin::audio_thread::FrameRun;

    // [main thread] On failure the instance stays inactive.
    static Result<std::unique_ptr<AudioThreadImpl>> activate(main_thread::MainThreadImpl& main,
                                                             const AudioConfig& config);
    // [main thread] Hands everything back to the main-thread object.
    static void deactivate(std::unique_ptr<AudioThreadImpl> self, main_thread::MainThreadImpl& main);

    // [audio thread]
    ProcessResult process(const clap_process_t& process);
    void flush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

    // The host's reset: the product clears its processing state (the engine's
    // tail, transform and meters) at the next frame, exactly as after a preset
    // load; parameter values stay. Never allocates. [audio thread]
    void reset() noexcept { reset_requested_->store(true, std::memory_order_release); }

    // Forwards the main thread's queued events; true when any was taken. [audio thread]
    bool drain_main_thread_param_events(const clap_output_events_t* out) noexcept;

  private:
    AudioThreadImpl() = default;

    // Runs one piece's frames through the product, with the fields changed
    // since the frame before it. [audio thread]
    ProcessResult run_piece(const FrameRun& run, const clap_event_transport_t* transport);
    // Hands the transport's tempo to the main thread; true when it differs. [audio thread]
    bool take_host_tempo(const clap_event_transport_t* transport) noexcept;

    // The receiving end of the main-to-audio parameter queue.
    std::optional<util::SpillQueueRecv<events::MainToAudioParamEvent>> main_to_audio_param_events_;
    tarvo::property_change::FieldChangeSet changes_;
    std::unique_ptr<tarvo::state::AudioThreadPluginState> state_;
    framework::host::CallbackRequester callbacks_;
    // Shared with the main-thread object and the product's audio part.
    std::shared_ptr<std::atomic<bool>> reset_requested_;
    std::unique_ptr<vremo_plugin::plugin::audio_thread::AudioThread> product_;
    std::shared_ptr<main_thread::TempoCell> host_tempo_;
    std::shared_ptr<events::AudioThreadWarnings> audio_thread_warnings_;
};

} // namespace vremo_plugin::shell::audio_thread
