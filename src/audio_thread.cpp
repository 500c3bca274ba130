#include "src/audio_thread.hpp"

namespace brindlewick::audio_thread {

// Passes the input through until the reverb is wired in.
BrindlewickAudioThread::ProcessResult BrindlewickAudioThread::process(
    vremo_plugin::plugin::audio_thread::FrameRecord& frame, const clap_event_transport_t*,
    const tarvo::state::AudioThreadPluginState&, const tarvo::property_change::FieldChangeSet&) noexcept {
    if (frame.output) {
        auto& out = *frame.output;
        for (size_t c = 0; c < out.size(); ++c)
            out[c] = frame.input && c < frame.input->size() ? (*frame.input)[c] : 0.0f;
    }
    return ProcessResult::status(CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
}

} // namespace brindlewick::audio_thread
