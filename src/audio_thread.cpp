#include "src/audio_thread.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brindlewick::audio_thread {

namespace {

float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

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
BrindlewickAudioThread::activate(ShellHandleAudio handle, const vremo_plugin::plugin::audio_thread::AudioConfig& config,
                                 main_thread::BrindlewickMainThread& main, std::optional<uint32_t> seed) {
    const uint64_t block = std::max<uint32_t>(config.max_frames, 1);
    auto engine = brindlewick_cpp::Brindlewick::create(config.sample_rate, block, seed);
    if (!engine) return vremo_plugin::Error{engine.error().message()};
    const uint64_t latency = engine.value().latency_samples();
    const auto latency32 = static_cast<uint32_t>(std::min<uint64_t>(latency, std::numeric_limits<uint32_t>::max()));

    auto sender = main.take_spectrum_sender();
    if (!sender) return vremo_plugin::Error{"Spectrum sender unavailable"};
    // Frames are filled in place on the audio thread: give every slot room now.
    const size_t bands = engine.value().band_count();
    sender->prepare_slots([&](brindlewick_cpp::SpectrumFrame& slot) { slot.reserve(bands); });
    return std::unique_ptr<BrindlewickAudioThread>(
        new BrindlewickAudioThread(std::move(handle), std::move(*sender), std::move(engine).value(), latency32));
}

void BrindlewickAudioThread::deactivate(std::unique_ptr<BrindlewickAudioThread> self,
                                        main_thread::BrindlewickMainThread& main) {
    main.return_spectrum_sender(std::move(self->spectrum_sender_));
}

BrindlewickAudioThread::BrindlewickAudioThread(ShellHandleAudio handle, main_thread::SpectrumSender sender,
                                               brindlewick_cpp::Brindlewick engine, uint32_t latency)
    : shell_(std::move(handle)), editor_open_(shell_.editor_open.get()), reset_requested_(shell_.reset_requested.get()),
      spectrum_sender_(std::move(sender)), engine_(std::move(engine)), latency_(latency) {}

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

BrindlewickAudioThread::ProcessResult BrindlewickAudioThread::process(
    vremo_plugin::plugin::audio_thread::FrameRecord& frame, const clap_event_transport_t*,
    const tarvo::state::AudioThreadPluginState& state, const tarvo::property_change::FieldChangeSet& changes) noexcept {
    const auto& p = static_cast<const state::BrindlewickStateAudio&>(state).parameters();

    // Recomputed only when a parameter changed: the mapping is a pure function of the values.
    if (first_frame_ || !changes.is_empty())
        follow_parameters(p, first_frame_ || changes.contains(parameters::id::WetGain));
    const bool editor_open = editor_open_->load(std::memory_order_relaxed);

    if (auto r = engine_.set_params(params_); !r) return ProcessError{r.error().message()};
    // Taken once per request; the cheap load keeps the exchange out of most frames.
    if (reset_requested_->load(std::memory_order_acquire) &&
        reset_requested_->exchange(false, std::memory_order_acq_rel))
        engine_.reset();
    engine_.request_meters(editor_open);

    // A sample that is not finite is silence, on the dry path as in the engine.
    float left = 0.0f, right = 0.0f;
    if (frame.input) {
        const auto& in = *frame.input;
        if (in.size() > 0) left = finite_or_zero(in[0]);
        if (in.size() > 1) right = finite_or_zero(in[1]);
    }
    auto wet = engine_.process_stereo_frame(left, right);
    if (!wet) return ProcessError{wet.error().message()};
    const auto [wet_left, wet_right] = wet.value();

    if (frame.output && !frame.output->empty()) {
        auto& out = *frame.output;
        const float mid = (wet_left + wet_right) * 0.5f;
        const float side = (wet_left - wet_right) * 0.5f * width_;
        // Without wet signal the dry input passes bit for bit (also -0.0).
        out[0] = wet_ == 0.0f ? dry_ * left : dry_ * left + (mid + side) * wet_;
        if (out.size() > 1) out[1] = wet_ == 0.0f ? dry_ * right : dry_ * right + (mid - side) * wet_;
    }

    if (editor_open && engine_.native().has_meters())
        spectrum_sender_.try_push_if([&](brindlewick_cpp::SpectrumFrame& slot) { return engine_.spectrum_frame_into(slot); });
    return CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
}

} // namespace brindlewick::audio_thread
