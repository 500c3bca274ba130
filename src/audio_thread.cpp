#include "src/audio_thread.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brindlewick::audio_thread {

namespace {

using brindlewick_cpp::EngineParams;
using state::BrindlewickParametersAudio;

// Row indexes of the parameter table.
enum Row : size_t { Mix, WetGain, Width, LowCut, HighCut, Length, Tone, Rate, Decay, Density, Shimmer };

// base + modulation, with a fallback for a value that is not finite, clamped.
double read(const BrindlewickParametersAudio& p, Row row, double fallback, double lo, double hi) {
    const auto& field = p.at(row);
    double v = field.base() + field.modulation();
    if (!std::isfinite(v)) v = fallback;
    return std::clamp(v, lo, hi);
}

// The same curve as the Length display: 5 ms at 0, 1 s at 0.5, 50 s towards 1.
double length_ms(double length) {
    return length <= 0.5 ? 5.0 + 995.0 * (2.0 * length) : 1000.0 * std::pow(50.0, 2.0 * (length - 0.5));
}

float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

} // namespace

EngineParams engine_params(const BrindlewickParametersAudio& p) {
    const double length = read(p, Length, 0.5, 0.0, 1.0);
    const double tone = read(p, Tone, 6.0 / 7.0, 0.0, 1.0);
    const double low_cut = read(p, LowCut, 0.0, 0.0, 1.0);
    const double high_cut = read(p, HighCut, 1.0, 0.0, 1.0);
    EngineParams e;
    e.mix = 1.0f; // dry and wet are mixed here, not in the engine
    e.decay = static_cast<float>(length >= 1.0 ? 0.0 : 3000.0 / length_ms(length));
    e.damping = static_cast<float>(6.0 - 6.95 * tone);
    e.speed = static_cast<float>(read(p, Rate, 5.0, 0.1, 100.0));
    e.sparkle_decay = static_cast<float>(40.0 * read(p, Decay, 0.0, -1.0, 1.0));
    e.sparkle_density = static_cast<float>(read(p, Density, 1.0, 0.0, 1.0));
    e.shimmer = static_cast<float>(read(p, Shimmer, 0.0, 0.0, 1.0));
    e.low_cut_hz = static_cast<float>(20.0 * std::pow(1000.0, low_cut));
    e.high_cut_hz = static_cast<float>(20.0 * std::pow(1000.0, std::max(high_cut, low_cut)));
    return e;
}

MixValues mix_values(const BrindlewickParametersAudio& p) {
    return {read(p, Mix, 0.5, 0.0, 1.0), read(p, Width, 1.0, 0.0, 1.0)};
}

float wet_gain(const BrindlewickParametersAudio& p) {
    const double db = read(p, WetGain, 0.0, -24.0, 24.0);
    return static_cast<float>(std::pow(10.0, db / 20.0));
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

BrindlewickAudioThread::ProcessResult BrindlewickAudioThread::process(
    vremo_plugin::plugin::audio_thread::FrameRecord& frame, const clap_event_transport_t*,
    const tarvo::state::AudioThreadPluginState& state, const tarvo::property_change::FieldChangeSet& changes) noexcept {
    const auto& p = static_cast<const state::BrindlewickStateAudio&>(state).parameters();

    // Recomputed only when a parameter changed: the mapping is a pure function of the values.
    if (first_frame_ || !changes.is_empty()) {
        if (first_frame_ || changes.contains(parameters::id::WetGain)) wet_gain_ = wet_gain(p);
        params_ = engine_params(p);
        const MixValues mix = mix_values(p);
        dry_ = static_cast<float>(1.0 - mix.mix);
        wet_ = wet_gain_ * static_cast<float>(mix.mix);
        width_ = static_cast<float>(mix.width);
        first_frame_ = false;
    }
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
