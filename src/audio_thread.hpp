// The product's audio-thread part: once per stereo frame it maps the
// parameters onto the engine, runs the engine and mixes its wet signal with
// the dry input; while the editor is open it publishes spectrum frames.
#pragma once

#include <optional>

#include "plugin/src/framework/api/audio_thread/shell_handle.hpp"
#include "plugin/src/framework/plugin/audio_thread.hpp"
#include "src/brindlewick_cpp/brindlewick.hpp"
#include "src/main_thread.hpp"
#include "src/state.hpp"

namespace brindlewick::audio_thread {

// The values the engine and the mix take from the audio half: base +
// modulation of every parameter, its fallback when that is not finite,
// clamped into its range. [pure]
parameters::Values audio_values(const state::BrindlewickParametersAudio& parameters);

class BrindlewickAudioThread final : public vremo_plugin::plugin::audio_thread::AudioThread {
  public:
    using ProcessResult = vremo_plugin::plugin::audio_thread::ProcessResult;
    using ProcessError = vremo_plugin::plugin::audio_thread::ProcessError;
    using ShellHandleAudio = vremo_plugin::framework::api::audio_thread::shell_handle::ShellHandleAudio;

    // [main thread] Takes the spectrum sender from the main-thread part.
    // `seed` fixes the engine's random generator (tests).
    static vremo_plugin::Result<std::unique_ptr<BrindlewickAudioThread>>
    activate(ShellHandleAudio handle, const vremo_plugin::plugin::audio_thread::AudioConfig& config,
             main_thread::BrindlewickMainThread& main, std::optional<uint32_t> seed = std::nullopt);
    // [main thread] Gives the sender back.
    static void deactivate(std::unique_ptr<BrindlewickAudioThread> self,
                           main_thread::BrindlewickMainThread& main);

    uint32_t latency() const noexcept override { return latency_; }

    ProcessResult process(vremo_plugin::plugin::audio_thread::FrameRecord& frame,
                          const clap_event_transport_t* transport,
                          const tarvo::state::AudioThreadPluginState& state,
                          const tarvo::property_change::FieldChangeSet& changes) noexcept override;
    // The frames of a run together; the same output as frame by frame.
    ProcessResult process_run(const vremo_plugin::plugin::audio_thread::FrameRun& run,
                              const clap_event_transport_t* transport,
                              const tarvo::state::AudioThreadPluginState& state,
                              tarvo::property_change::FieldChangeSet& changes) noexcept override;

  private:
    // The frames are cut into chunks of at most this many, and at each of
    // the engine's spectral steps.
    static constexpr uint32_t kChunk = 256;
    // The input of a missing channel.
    alignas(32) static constexpr float kSilence[kChunk] = {};

    // The output of a chunk of n frames from the dry input and the wet
    // signal; out_right may be null.
    void mix(const float* in_left, const float* in_right, float* out_left, float* out_right,
             uint32_t n) const noexcept;

    // `count` frames of which only the first may see changes. A missing
    // input channel is silence; out_right is written only with out_left.
    ProcessResult process_frames(const state::BrindlewickStateAudio& state,
                                 const tarvo::property_change::FieldChangeSet& changes, const float* in_left,
                                 const float* in_right, float* out_left, float* out_right,
                                 uint32_t count) noexcept;

    // Kept out of the frame's path: the mapping runs only in frames in which
    // a parameter changed.
    [[gnu::noinline]] void follow_parameters(const state::BrindlewickParametersAudio& p,
                                             bool wet_gain_changed) noexcept;

    BrindlewickAudioThread(ShellHandleAudio handle, main_thread::SpectrumSender sender,
                           brindlewick_cpp::Brindlewick engine, uint32_t latency);

    ShellHandleAudio shell_;
    // The shared cells, held by the handle; plain pointers keep the per-frame reads short.
    std::atomic<bool>* editor_open_;
    std::atomic<bool>* reset_requested_;
    main_thread::SpectrumSender spectrum_sender_;
    brindlewick_cpp::Brindlewick engine_;
    float wet_gain_ = 1.0f;
    uint32_t latency_;
    // The engine parameters and the mix gains follow the parameters; they are
    // computed again only in frames whose change set is not empty.
    brindlewick_cpp::EngineParams params_;
    float dry_ = 0.0f; // 1 - Mix
    float wet_ = 0.0f; // wet gain · Mix
    float width_ = 0.0f;
    bool first_frame_ = true;
    // The wet signal of one chunk.
    alignas(32) float wet_left_[kChunk];
    alignas(32) float wet_right_[kChunk];
};

} // namespace brindlewick::audio_thread
