#include "src/audio_thread.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace brindlewick::audio_thread {

namespace {

// A sample that is not finite is silence. Tested on the bits, so that loops
// of it vectorise.
inline float finite_or_zero(float x) {
    return (std::bit_cast<uint32_t>(x) & 0x7f800000u) != 0x7f800000u ? x : 0.0f;
}

} // namespace

parameters::Values audio_values(const state::BrindlewickParametersAudio& p) {
    parameters::Values values;
    for (size_t i = 0; i < values.size(); ++i) {
        const auto& field = p.at(i);
        values[i] = parameters::audio_value(parameters::kParameters[i], field.base() + field.modulation());
    }
    return values;
}

vremo_plugin::Result<std::unique_ptr<BrindlewickAudioThread>>
BrindlewickAudioThread::activate(ShellHandleAudio handle,
                                 const vremo_plugin::plugin::audio_thread::AudioConfig& config,
                                 main_thread::BrindlewickMainThread& main, std::optional<uint32_t> seed) {
    const uint64_t block = std::max<uint32_t>(config.max_frames, 1);
    auto engine = brindlewick_cpp::Brindlewick::create(config.sample_rate, block, seed);
    if (!engine) return vremo_plugin::Error{engine.error().message()};
    const uint64_t latency = engine.value().latency_samples();
    const auto latency32 =
        static_cast<uint32_t>(std::min<uint64_t>(latency, std::numeric_limits<uint32_t>::max()));

    auto sender = main.take_spectrum_sender();
    if (!sender) return vremo_plugin::Error{"Spectrum sender unavailable"};
    // Frames are filled in place on the audio thread: give every slot room now.
    const size_t bands = engine.value().band_count();
    sender->prepare_slots([&](brindlewick_cpp::SpectrumFrame& slot) { slot.reserve(bands); });
    return std::unique_ptr<BrindlewickAudioThread>(new BrindlewickAudioThread(
        std::move(handle), std::move(*sender), std::move(engine).value(), latency32));
}

void BrindlewickAudioThread::deactivate(std::unique_ptr<BrindlewickAudioThread> self,
                                        main_thread::BrindlewickMainThread& main) {
    main.return_spectrum_sender(std::move(self->spectrum_sender_));
}

BrindlewickAudioThread::BrindlewickAudioThread(ShellHandleAudio handle, main_thread::SpectrumSender sender,
                                               brindlewick_cpp::Brindlewick engine, uint32_t latency)
    : shell_(std::move(handle)), editor_open_(shell_.editor_open.get()),
      reset_requested_(shell_.reset_requested.get()), spectrum_sender_(std::move(sender)),
      engine_(std::move(engine)), latency_(latency) {}

void BrindlewickAudioThread::follow_parameters(const state::BrindlewickParametersAudio& p,
                                               bool wet_gain_changed) noexcept {
    const parameters::Values values = audio_values(p);
    if (wet_gain_changed)
        wet_gain_ = parameters::wet_gain(parameters::value_of<parameters::kWetGain>(values));
    params_ = parameters::engine_params(values);
    const double mix = parameters::value_of<parameters::kMix>(values);
    dry_ = static_cast<float>(1.0 - mix);
    wet_ = wet_gain_ * static_cast<float>(mix);
    width_ = static_cast<float>(parameters::value_of<parameters::kWidth>(values));
    first_frame_ = false;
}

void BrindlewickAudioThread::mix(const float* in_left, const float* in_right, float* out_left,
                                 float* out_right, uint32_t n) const noexcept {
    const float dry = dry_, wet = wet_, width = width_;
    // Each frame's input is read before its output is written: the host may
    // hand the same buffers for both.
    if (wet == 0.0f) {
        // Without wet signal the dry input passes bit for bit (also -0.0).
        for (uint32_t i = 0; i < n; ++i) {
            const float left = finite_or_zero(in_left[i]), right = finite_or_zero(in_right[i]);
            out_left[i] = dry * left;
            if (out_right) out_right[i] = dry * right;
        }
        return;
    }
    if (!out_right) {
        for (uint32_t i = 0; i < n; ++i) {
            const float left = finite_or_zero(in_left[i]);
            const float mid = (wet_left_[i] + wet_right_[i]) * 0.5f;
            const float side = (wet_left_[i] - wet_right_[i]) * 0.5f * width;
            out_left[i] = dry * left + (mid + side) * wet;
        }
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const float left = finite_or_zero(in_left[i]), right = finite_or_zero(in_right[i]);
        const float mid = (wet_left_[i] + wet_right_[i]) * 0.5f;
        const float side = (wet_left_[i] - wet_right_[i]) * 0.5f * width;
        out_left[i] = dry * left + (mid + side) * wet;
        out_right[i] = dry * right + (mid - side) * wet;
    }
}

BrindlewickAudioThread::ProcessResult
BrindlewickAudioThread::process(vremo_plugin::plugin::audio_thread::FrameRecord& frame,
                                const clap_event_transport_t*,
                                const tarvo::state::AudioThreadPluginState& state,
                                const tarvo::property_change::FieldChangeSet& changes) noexcept {
    const float* in_left = nullptr;
    const float* in_right = nullptr;
    if (frame.input) {
        if (frame.input->size() > 0) in_left = &(*frame.input)[0];
        if (frame.input->size() > 1) in_right = &(*frame.input)[1];
    }
    float* out_left = nullptr;
    float* out_right = nullptr;
    if (frame.output) {
        if (frame.output->size() > 0) out_left = &(*frame.output)[0];
        if (frame.output->size() > 1) out_right = &(*frame.output)[1];
    }
    return process_frames(static_cast<const state::BrindlewickStateAudio&>(state), changes, in_left, in_right,
                          out_left, out_right, 1);
}

BrindlewickAudioThread::ProcessResult
BrindlewickAudioThread::process_run(const vremo_plugin::plugin::audio_thread::FrameRun& run,
                                    const clap_event_transport_t*,
                                    const tarvo::state::AudioThreadPluginState& state,
                                    tarvo::property_change::FieldChangeSet& changes) noexcept {
    return process_frames(static_cast<const state::BrindlewickStateAudio&>(state), changes,
                          run.input.size() > 0 ? run.input[0] : nullptr,
                          run.input.size() > 1 ? run.input[1] : nullptr,
                          run.output.size() > 0 ? run.output[0] : nullptr,
                          run.output.size() > 1 ? run.output[1] : nullptr, run.count);
}

BrindlewickAudioThread::ProcessResult BrindlewickAudioThread::process_frames(
    const state::BrindlewickStateAudio& state, const tarvo::property_change::FieldChangeSet& changes,
    const float* in_left, const float* in_right, float* out_left, float* out_right, uint32_t count) noexcept {
    // Recomputed only when a parameter changed: the mapping is a pure function
    // of the values, and only a run's first frame can see a change.
    if (first_frame_ || !changes.is_empty())
        follow_parameters(state.parameters(), first_frame_ || changes.contains(parameters::id::WetGain));

    // Per chunk what the frames of a chunk share: the editor-open and reset
    // cells (set by other threads at any moment, so read once per chunk), the
    // parameters and the meter request. A chunk ends at a spectral step, the
    // only frame that can make meters ready.
    for (uint32_t done = 0; done < count;) {
        const bool editor_open = editor_open_->load(std::memory_order_relaxed);
        if (auto r = engine_.set_params(params_); !r) return ProcessError{r.error().message()};
        // Taken once per request; the cheap load keeps the exchange out of most chunks.
        if (reset_requested_->load(std::memory_order_acquire) &&
            reset_requested_->exchange(false, std::memory_order_acq_rel))
            engine_.reset();
        engine_.request_meters(editor_open);

        const uint32_t n = std::min({count - done, kChunk, engine_.frames_to_step()});
        // The engine takes a sample that is not finite as silence, as the dry
        // path does.
        const float* left = in_left ? in_left + done : kSilence;
        const float* right = in_right ? in_right + done : kSilence;
        if (auto r = engine_.process_stereo_frames(left, right, wet_left_, wet_right_, n); !r)
            return ProcessError{r.error().message()};

        if (out_left) mix(left, right, out_left + done, out_right ? out_right + done : nullptr, n);

        if (editor_open && engine_.native().has_meters())
            spectrum_sender_.try_push_if(
                [&](brindlewick_cpp::SpectrumFrame& slot) { return engine_.spectrum_frame_into(slot); });
        done += n;
    }
    return CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
}

} // namespace brindlewick::audio_thread
