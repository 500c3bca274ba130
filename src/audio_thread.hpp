#pragma once

#include "plugin/src/framework/api/audio_thread/shell_handle.hpp"
#include "plugin/src/framework/plugin/audio_thread.hpp"

namespace brindlewick::audio_thread {

class BrindlewickAudioThread final : public vremo_plugin::plugin::audio_thread::AudioThread {
  public:
    using ProcessResult = vremo_plugin::plugin::audio_thread::ProcessResult;

    explicit BrindlewickAudioThread(vremo_plugin::framework::api::audio_thread::shell_handle::ShellHandleAudio handle)
        : shell_(std::move(handle)) {}

    uint32_t latency() const noexcept override { return 0; }

    ProcessResult process(vremo_plugin::plugin::audio_thread::FrameRecord& frame,
                          const clap_event_transport_t* transport, const tarvo::state::AudioThreadPluginState& state,
                          const tarvo::property_change::FieldChangeSet& changes) noexcept override;

  private:
    vremo_plugin::framework::api::audio_thread::shell_handle::ShellHandleAudio shell_;
};

} // namespace brindlewick::audio_thread
