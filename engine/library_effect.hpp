// The effect frame: configuration record and acceptance test, parameters
// faded over 20 ms, block processing cut at the spectral interval, dry/wet
// mixing and the meter handshake. Generic over the spectral effect it wraps.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "platform/cpu/denormals.hpp"

#include <cstring>

namespace brindlewick_cpp {

// One engine parameter. The spectral step reads `target`; the frame fades
// from `from` to `to`; `current` follows `target` after every call.
struct LibraryParam {
    double target;
    double current;
    double from;
    double to;

    explicit constexpr LibraryParam(double v) noexcept : target(v), current(v), from(v), to(v) {}
    void snap() noexcept {
        from = to;
        to = target;
        current = target;
    }
};

struct LibraryConfig {
    double sampleRate = 48000.0;
    std::size_t inputChannels = 2;
    std::size_t outputChannels = 2;
    std::vector<std::size_t> auxInputs;
    std::vector<std::size_t> auxOutputs;
    std::size_t maxBlockSize = 256;

    // Sample rates compare as doubles, so a NaN rate never equals itself.
    friend bool operator==(const LibraryConfig&, const LibraryConfig&) = default;
};

// The parameters that take part in fades, in registration order.
struct CollectParams {
    std::vector<LibraryParam*> f64;
    std::vector<float*> f32; // unused by this engine
    void range(LibraryParam& p) { f64.push_back(&p); }
};

template <class SampleType> struct LibraryEffectBase {
    using Sample = SampleType;
    // Meter handshake: a caller asks, the call that runs a spectral step fills
    // the meters and reports them ready.
    std::atomic<bool> metersRequested{false};
    std::atomic<bool> metersReady{false};
};

// Non-finite input is silence for every path through the engine.
inline float finite_or_zero(float x) noexcept {
    return std::isfinite(x) ? x : 0.0f;
}

// Dry plus wet rounded to a sample; a sum past the largest float (a huge dry
// input with wet added) stays finite.
template <class Sample> inline Sample to_output(double v) noexcept {
    constexpr double kMax = static_cast<double>(std::numeric_limits<Sample>::max());
    return static_cast<Sample>(v > kMax ? kMax : v < -kMax ? -kMax : v);
}

template <class Sample, template <class> class EffectSTFX>
class LibraryEffect : public EffectSTFX<LibraryEffectBase<Sample>> {
  public:
    using Effect = EffectSTFX<LibraryEffectBase<Sample>>;

    template <class... Args> explicit LibraryEffect(Args&&... args) : Effect(static_cast<Args&&>(args)...) {
        this->state(params_);
    }

    LibraryConfig config;

    // Applies `config`; false when the effect had to change it.
    bool configure() {
        const LibraryConfig requested = config;
        this->configureSTFX(config);
        if (!(config == requested)) return false;
        resetState();
        return true;
    }

    // Parameters snapped to their targets, transform, meters and bands cleared.
    void resetState() noexcept {
        for (LibraryParam* p : params_.f64)
            p->snap();
        settled_ = false;
        targetsDirty_ = false;
        currentStale_ = false;
        steady_ = false;
        this->stft.reset();
        for (auto& list : this->spectrum.energy)
            std::fill(list.begin(), list.end(), 0.0f);
        this->resetBands();
    }

    // Whoever writes a `target` says so; the frame then looks for a change
    // at the start of the next fade. Without a call it assumes none.
    void targetsChanged() noexcept {
        targetsDirty_ = true;
        currentStale_ = true;
        steady_ = false;
    }

    const CollectParams& params() const noexcept { return params_; }
    double fadeProgress() const noexcept { return fadeProgress_; }

    // inputs: config.inputChannels pointers; outputs: config.outputChannels.
    void process(const Sample* const* inputs, Sample* const* outputs, std::size_t n) noexcept {
        if (n == 1 && steady_) {
            processSteadyFrame(inputs[0][0], inputs[1][0], outputs[0][0], outputs[1][0]);
            return;
        }
        processBlock(inputs, outputs, n);
    }

    // process() of one frame of a two-channel configuration.
    void processFrame(Sample left, Sample right, Sample& outLeft, Sample& outRight) noexcept {
        if (steady_) {
            processSteadyFrame(left, right, outLeft, outRight);
            return;
        }
        const Sample* inputs[2] = {&left, &right};
        Sample* outputs[2] = {&outLeft, &outRight};
        processBlock(inputs, outputs, 1);
    }

    // Frames until the next spectral step, the one that runs it included.
    std::size_t framesToStep() const noexcept {
        return this->stft.interval() - this->stft.samplesSinceStep();
    }

    // `n` frames of a two-channel configuration, n ≤ framesToStep(): the same
    // as processFrame for each of them, so a spectral step runs at most at the
    // last one. Outputs do not overlap inputs.
    void processFrames(const Sample* left, const Sample* right, Sample* outLeft, Sample* outRight,
                       std::size_t n) noexcept {
        std::size_t i = 0;
        for (; i < n && !steady_; ++i)
            processFrame(left[i], right[i], outLeft[i], outRight[i]);
        if (i < n) processSteadyFrames(left + i, right + i, outLeft + i, outRight + i, n - i);
    }

  private:
    // processSteadyFrame for `n` frames (n ≤ framesToStep()); outputs do not
    // overlap inputs.
    void processSteadyFrames(const float* left, const float* right, float* outLeft, float* outRight,
                             std::size_t n) noexcept {
        vremo_plugin::platform::cpu::ScopedFlushDenormals flush;
        auto& stft = this->stft;
        this->kernelTable().steady_frames(n, left, right, stft.inputPosition(0), stft.outputPosition(0),
                                          outLeft, outRight, steadyGains_.dry[0], steadyGains_.wet[0],
                                          kLimit);
        stft.moveFrames(n);
        if (stft.samplesSinceStep() == stft.interval()) steadyStep();
    }

    // One stereo frame with nothing fading and no target changed: the same
    // arithmetic as processBlock with flat ramps, without its bookkeeping.
    // Most calls only move one sample in and out of the transform; the
    // spectral step is kept out of line.
    //
    // Both channels at once, in the compiler's vector extension types, with
    // the operations of processBlock's stereo frame lane by lane: a value
    // that is not finite is silence, the transform input is clamped, the dry
    // gain rounds to a sample before the wet signal is added in double
    // precision, and the sum is held finite.
    void processSteadyFrame(float inLeft, float inRight, float& outLeft, float& outRight) noexcept {
        static_assert(std::is_same_v<Sample, float>, "the steady frame is written for float samples");
        vremo_plugin::platform::cpu::ScopedFlushDenormals flush;
        auto& stft = this->stft;
        const SteadyConstants& k = steadyConstants_;
        const Floats4 x = {inLeft, inRight, 0.0f, 0.0f};
        const Floats4 magnitude = (Floats4)((Ints4)x & k.magnitudeBits);
        const Floats4 finite = magnitude <= k.largest ? x : Floats4{};
        const Floats4 low = k.negLimit > finite ? k.negLimit : finite;
        const Floats4 clamped = k.limit < low ? k.limit : low;
        std::memcpy(stft.inputPosition(0), &clamped, 2 * sizeof(float));
        float wet[2];
        std::memcpy(wet, stft.outputPosition(0), sizeof wet);
        const Doubles2 y = {wet[0], wet[1]};
        stft.moveFrame();
        const Doubles2 dryIn =
            __builtin_convertvector(__builtin_shufflevector(finite, finite, 0, 1), Doubles2);
        const Doubles2 dry =
            __builtin_convertvector(__builtin_convertvector(steadyGains_.dry * dryIn, Floats2), Doubles2);
        Doubles2 v = dry + steadyGains_.wet * y;
        v = k.minOut > v ? k.minOut : v;
        v = k.maxOut < v ? k.maxOut : v;
        const Floats2 out = __builtin_convertvector(v, Floats2);
        outLeft = out[0];
        outRight = out[1];
        if (stft.samplesSinceStep() == stft.interval()) steadyStep();
    }

    using Floats2 = float __attribute__((vector_size(8)));
    using Floats4 = float __attribute__((vector_size(16)));
    using Ints4 = int32_t __attribute__((vector_size(16)));
    using Doubles2 = double __attribute__((vector_size(16)));

    // The steady frame's constants, each filling a vector. Held by the
    // instance, so that each is read as a whole rather than rebuilt from one
    // value every frame.
    struct SteadyConstants {
        Ints4 magnitudeBits;
        Floats4 largest, limit, negLimit;
        Doubles2 maxOut, minOut;
    };
    static constexpr float kLargest = std::numeric_limits<float>::max();
    static constexpr float kLimit = Effect::kInputLimit;
    SteadyConstants steadyConstants_ = {
        {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff},
        {kLargest, kLargest, kLargest, kLargest},
        {kLimit, kLimit, kLimit, kLimit},
        {-kLimit, -kLimit, -kLimit, -kLimit},
        {static_cast<double>(kLargest), static_cast<double>(kLargest)},
        {-static_cast<double>(kLargest), -static_cast<double>(kLargest)},
    };

    [[gnu::noinline]] void steadyStep() noexcept {
        const bool wantMeters = this->metersRequested.load(std::memory_order_acquire);
        this->spectralFrame();
        if (wantMeters) this->fillMeters();
        if (this->metersRequested.load(std::memory_order_acquire)) {
            this->metersRequested.store(false, std::memory_order_release);
            this->metersReady.store(true, std::memory_order_release);
        }
    }

    void processBlock(const Sample* const* inputs, Sample* const* outputs, std::size_t n) noexcept {
        vremo_plugin::platform::cpu::ScopedFlushDenormals flush;
        const std::size_t inChannels = config.inputChannels;
        const std::size_t outChannels = config.outputChannels;

        // Fade bookkeeping. A new fade starts when a target differs from the
        // end of the last one; with nothing to fade every ramp is flat.
        const double p0 = fadeProgress_;
        bool fading = true;
        if (p0 == 0.0) {
            fading = false;
            if (targetsDirty_ || !settled_) {
                for (LibraryParam* p : params_.f64) {
                    const double oldTo = p->to;
                    p->from = p->to;
                    p->to = p->target;
                    if (!(oldTo == p->target)) fading = true;
                }
                settled_ = !fading; // from == to == target everywhere
                targetsDirty_ = false;
            }
        }
        double p1 = 0.0;
        double step = 0.0;
        if (fading) {
            const double fadeLength = config.sampleRate * 0.02;
            p1 = p0 + static_cast<double>(n) / fadeLength;
            step = p1 >= 1.0 ? (1.0 - p0) / static_cast<double>(n) : 1.0 / fadeLength;
        }
        const bool wantMeters = this->metersRequested.load(std::memory_order_acquire);

        // Mix outside [0, 1] has no meaning and could overflow the wet gain.
        const double mixFrom = std::clamp(this->mix.from, 0.0, 1.0);
        const double mixTo = std::clamp(this->mix.to, 0.0, 1.0);
        const double dryFrom = std::min(2.0 - 2.0 * mixFrom, 1.0);
        const double dryTo = std::min(2.0 - 2.0 * mixTo, 1.0);
        const double dryStart = dryFrom + p0 * (dryTo - dryFrom);
        const double dryDelta = dryTo - dryFrom;
        const double wetFrom = mixFrom * mixFrom;
        const double wetTo = mixTo * mixTo;
        const double wetStart = wetFrom + p0 * (wetTo - wetFrom);
        const double wetDelta = wetTo - wetFrom;

        // Cut at the spectral interval. The output of a spectral frame is
        // heard from the samples after the step that made it. Each output
        // sample is the dry input, rounded, plus the wet signal.
        auto& stft = this->stft;
        const std::size_t interval = stft.interval();
        bool stepped = false;
        if (n == 1 && inChannels == 2 && outChannels == 2) {
            // One stereo frame, as the product calls it.
            const float left = finite_or_zero(inputs[0][0]);
            const float right = finite_or_zero(inputs[1][0]);
            *stft.inputPosition(0) = Effect::transformInput(left);
            *stft.inputPosition(1) = Effect::transformInput(right);
            stft.moveInput(1);
            const double y0 = *stft.outputPosition(0);
            const double y1 = *stft.outputPosition(1);
            stft.moveOutput(1);
            outputs[0][0] =
                to_output<Sample>(static_cast<double>(static_cast<Sample>(dryStart * left)) + wetStart * y0);
            outputs[1][0] =
                to_output<Sample>(static_cast<double>(static_cast<Sample>(dryStart * right)) + wetStart * y1);
            if (stft.samplesSinceStep() == interval) {
                this->spectralFrame();
                stepped = true;
            }
        } else {
            std::size_t pos = 0;
            while (pos < n) {
                const std::size_t m = std::min(n - pos, interval - stft.samplesSinceStep());
                // The transform holds samples frame by frame.
                const std::size_t stride = stft.channels();
                for (std::size_t c = 0; c < inChannels; ++c) {
                    const Sample* in = inputs[c] + pos;
                    float* dst = stft.inputPosition(c);
                    for (std::size_t i = 0; i < m; ++i)
                        dst[i * stride] = Effect::transformInput(in[i]);
                }
                stft.moveInput(m);
                for (std::size_t c = 0; c < outChannels; ++c) {
                    const Sample* in = inputs[c < inChannels ? c : c % inChannels] + pos;
                    const float* y = stft.outputPosition(c);
                    Sample* out = outputs[c] + pos;
                    for (std::size_t i = 0; i < m; ++i) {
                        const double j = static_cast<double>(pos + i);
                        const Sample dry =
                            static_cast<Sample>((dryStart + j * step * dryDelta) * finite_or_zero(in[i]));
                        const double wet = wetStart + j * step * wetDelta;
                        out[i] = to_output<Sample>(static_cast<double>(dry) +
                                                   wet * static_cast<double>(y[i * stride]));
                    }
                }
                stft.moveOutput(m);
                if (stft.samplesSinceStep() == interval) {
                    this->spectralFrame();
                    stepped = true;
                }
                pos += m;
            }
        }

        if (stepped && wantMeters) this->fillMeters();

        fadeProgress_ = p1 < 1.0 ? p1 : 0.0;
        if (currentStale_) {
            for (LibraryParam* p : params_.f64)
                p->current = p->target;
            currentStale_ = false;
        }
        // Nothing fades and every target is where the last fade left it:
        // later stereo frames take the short path with these gains.
        steady_ = fadeProgress_ == 0.0 && settled_ && !targetsDirty_ && inChannels == 2 && outChannels == 2;
        if (steady_) {
            const double mix = std::clamp(this->mix.from, 0.0, 1.0);
            const double dry = std::min(2.0 - 2.0 * mix, 1.0);
            steadyGains_.dry = Doubles2{dry, dry};
            steadyGains_.wet = Doubles2{mix * mix, mix * mix};
        }

        if (stepped && this->metersRequested.load(std::memory_order_acquire)) {
            this->metersRequested.store(false, std::memory_order_release);
            this->metersReady.store(true, std::memory_order_release);
        }
    }

    CollectParams params_;
    double fadeProgress_ = 0.0;
    bool settled_ = false;     // from == to == target for every faded parameter
    bool targetsDirty_ = true; // a target may differ from its `to`
    bool currentStale_ = true; // a `current` may differ from its target
    bool steady_ = false;      // the short path applies (see processBlock's end)
    struct {
        Doubles2 dry, wet; // both channels
    } steadyGains_{};
    std::vector<std::size_t> auxInputOffsets_;
    std::vector<std::size_t> auxOutputOffsets_;
};

} // namespace brindlewick_cpp
