/*
 * Runs one piece of a block through the frame-by-frame process, one call per frame. Each frame's
 * samples are copied from the host's channel arrays into two-float buffers that the reused
 * FrameRecord's spans view, and the output buffer is copied back after the call.
 */
#include "plugin/src/framework/plugin/audio_thread.hpp"

namespace vremo_plugin::plugin::audio_thread {

ProcessResult AudioThread::process_run(const FrameRun& run, const clap_event_transport_t* transport,
                                       const tarvo::state::AudioThreadPluginState& state,
                                       tarvo::property_change::FieldChangeSet& changes) noexcept {
    // Any output value that process leaves unwritten carries over from the previous frame, and is
    // zero for the first frame.
    float input[2] = {}, aux_input[2] = {}, output[2] = {};
    FrameRecord record{};
    record.output_events = run.output_events;
    if (!run.input.empty()) record.input.emplace(input, run.input.size());
    if (!run.aux_input.empty()) record.aux_input.emplace(aux_input, run.aux_input.size());
    if (run.has_output_port) record.output.emplace(output, run.output.size());
    ProcessResult status = CLAP_PROCESS_CONTINUE;
    for (uint32_t i = 0; i < run.count; ++i) {
        for (size_t c = 0; c < run.input.size(); ++c)
            input[c] = run.input[c][i];
        for (size_t c = 0; c < run.aux_input.size(); ++c)
            aux_input[c] = run.aux_input[c][i];
        record.events = i == 0 ? run.events : std::nullopt;
        record.frame_index = run.first_frame + i;
        // Cleared once, before the second frame. process cannot refill it, so every later frame
        // sees it empty.
        if (i == 1) changes.clear();
        status = process(record, transport, state, changes);
        // An error returns before this frame's output is copied back. A count of 0 returns
        // CLAP_PROCESS_CONTINUE.
        if (!status) return status;
        for (size_t c = 0; c < run.output.size(); ++c)
            run.output[c][i] = output[c];
    }
    return status;
}

} // namespace vremo_plugin::plugin::audio_thread
