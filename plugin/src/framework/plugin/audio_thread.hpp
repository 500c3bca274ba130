#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "platform/clap/clap_abi.hpp"
#include "tarvo/src/property_change.hpp"
#include "tarvo/src/state.hpp"

namespace vremo_plugin::plugin::audio_thread {

struct AudioConfig {
    double sample_rate;
    uint32_t min_frames;
    uint32_t max_frames;
};

// The input events of one piece of a block: indexes [begin, end) of the host list.
struct PieceEvents {
    const clap_input_events_t* list;
    uint32_t begin;
    uint32_t end;
};

// What the product sees of one stereo frame.
struct FrameRecord {
    const clap_output_events_t* output_events;
    std::optional<std::span<const float>> input;     // input port 0: 1 or 2 channels
    std::optional<std::span<const float>> aux_input; // input port 1
    std::optional<std::span<float>> output;          // output port 0
    std::optional<PieceEvents> events;               // only with a piece's first frame
    uint32_t frame_index;
};

// The frames of one piece of a block, handed over at once: the host's
// channels of each port advanced to the run's first frame (empty for a port
// the host did not give or that has no channels; at most two channels), the
// piece's events with its first frame, and that frame's index in the block.
// Only the first frame can see changes: every later frame's change set is
// empty.
struct FrameRun {
    const clap_output_events_t* output_events;
    std::span<const float* const> input;     // input port 0
    std::span<const float* const> aux_input; // input port 1
    std::span<float* const> output;          // output port 0
    bool has_output_port;                    // also true for an output port without channels
    std::optional<PieceEvents> events;       // the piece's events, with its first frame
    uint32_t first_frame;
    uint32_t count;
};

// Why a block failed: static text, so that failing never allocates on the
// audio thread.
struct ProcessError {
    const char* message;
};

// A CLAP status, or the error that fails the host's block.
using ProcessResult = Result<clap_process_status, ProcessError>;

// The product's audio-thread part: exists from activation to deactivation.
class AudioThread {
  public:
    virtual ~AudioThread() = default;

    // Latency in samples, compared with the stored one after activation.
    virtual uint32_t latency() const noexcept = 0;

    // Called once per frame. [audio thread]
    virtual ProcessResult process(FrameRecord& frame, const clap_event_transport_t* transport,
                                  const tarvo::state::AudioThreadPluginState& state,
                                  const tarvo::property_change::FieldChangeSet& changes) noexcept = 0;

    // Called once per run of frames, in place of `process` for each frame;
    // `changes` holds the first frame's changes. A part that works on whole
    // runs gives the same output as frame by frame. This one calls `process`
    // for each frame, with `changes` emptied after the first frame; an error
    // ends the run at that frame, the frames before it written. [audio thread]
    virtual ProcessResult process_run(const FrameRun& run, const clap_event_transport_t* transport,
                                      const tarvo::state::AudioThreadPluginState& state,
                                      tarvo::property_change::FieldChangeSet& changes) noexcept;
};

} // namespace vremo_plugin::plugin::audio_thread
