// The native engine core behind a narrow call table: create, configure,
// reset, set parameters, process a block, request and read meters. No
// operation lets an exception out; failures are reported through bool.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "engine/library_effect.hpp"
#include "engine/sparkle_verb.hpp"

namespace brindlewick_cpp {

using SparkleEffect = LibraryEffect<float, SparkleVerbSTFX>;

class BrindlewickCpp {
  public:
    // Rates this engine refuses to run at: the spectral hop (5 ms) would be
    // shorter than one sample below kMinSampleRate; above kMaxSampleRate the
    // band lists and transform would grow without purpose.
    static constexpr double kMinSampleRate = 200.0;
    static constexpr double kMaxSampleRate = 10.0e6;

    // `kernels`: the build of the kernels this engine runs (tests choose one).
    explicit BrindlewickCpp(uint32_t seed, const Kernels& kernels = brindlewick_cpp::kernels());
    ~BrindlewickCpp();
    BrindlewickCpp(const BrindlewickCpp&) = delete;
    BrindlewickCpp& operator=(const BrindlewickCpp&) = delete;

    bool configure(double sampleRate, uint32_t maxBlock) noexcept;
    void reset() noexcept;
    // Called once per frame: kept inline. The arguments are checked in
    // registers (bit patterns: exponent all ones is infinite or NaN).
    bool set_params(float mix, float decay, float damping, float speed, float sparkle_decay,
                    float sparkle_density, float shimmer, float low_cut_hz, float high_cut_hz) noexcept {
        uint32_t bad = 0;
        uint32_t diff = haveArgs_ ? 0u : 1u;
        std::size_t i = 0;
        for (const float v :
             {mix, decay, damping, speed, sparkle_decay, sparkle_density, shimmer, low_cut_hz, high_cut_hz}) {
            const uint32_t bits = std::bit_cast<uint32_t>(v);
            bad |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
            diff |= bits ^ lastArgs_[i++];
        }
        if (bad != 0) return false;
        // Mostly called with the values it already holds.
        if (diff != 0) {
            const float values[9] = {mix,     decay,      damping,    speed, sparkle_decay, sparkle_density,
                                     shimmer, low_cut_hz, high_cut_hz};
            storeTargets(values);
        }
        return true;
    }
    bool process(std::span<const float> inL, std::span<const float> inR, std::span<float> outL,
                 std::span<float> outR, uint32_t frames) noexcept {
        if (!configured_ || frames > maxBlock_ || inL.size() < frames || inR.size() < frames ||
            outL.size() < frames || outR.size() < frames)
            return false;
        if (frames == 0) return true;
        const float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        effect_->process(inputs, outputs, frames);
        return true;
    }
    // process() of one frame, with the samples passed by value.
    bool process_frame(float inL, float inR, float& outL, float& outR) noexcept {
        if (!configured_ || maxBlock_ < 1) return false;
        effect_->processFrame(inL, inR, outL, outR);
        return true;
    }
    // `frames` stereo frames, at most frames_to_step(): the same as
    // process_frame for each of them, so only the last can run a spectral
    // step (and fill the meters).
    bool process_frames(const float* inL, const float* inR, float* outL, float* outR,
                        uint32_t frames) noexcept {
        if (!configured_ || frames > effect_->framesToStep()) return false;
        effect_->processFrames(inL, inR, outL, outR, frames);
        return true;
    }
    // Frames until the next spectral step, the one that runs it included.
    uint32_t frames_to_step() const noexcept {
        return configured_ ? static_cast<uint32_t>(effect_->framesToStep()) : 0;
    }
    void request_meters(bool wanted) noexcept {
        effect_->metersReady.store(false, std::memory_order_release);
        effect_->metersRequested.store(wanted, std::memory_order_release);
    }
    bool has_meters() const noexcept { return effect_->metersReady.load(std::memory_order_acquire); }

    // Allocating copies (empty when unconfigured or out of memory).
    std::vector<float> spectrum_hz() const noexcept;
    std::vector<float> spectrum_target_db() const noexcept;
    std::vector<float> spectrum_sparkle_left_db() const noexcept;
    std::vector<float> spectrum_sparkle_right_db() const noexcept;
    std::vector<float> spectrum_sparkle_shimmer_db() const noexcept;

    // Non-allocating: fills five caller lists of at least band_count()
    // entries; false when unconfigured or a list is too short.
    uint32_t band_count() const noexcept;
    bool spectrum_frame_into(std::span<float> hz, std::span<float> target_db,
                             std::span<float> sparkle_left_db, std::span<float> sparkle_right_db,
                             std::span<float> sparkle_shimmer_db) const noexcept;

    uint32_t latency_samples() const noexcept { return 0; }

    bool configured() const noexcept { return configured_; }
    uint32_t max_block() const noexcept { return maxBlock_; }
    const SparkleEffect& effect() const noexcept { return *effect_; }

  private:
    std::vector<float> copy_energy_db(std::size_t list) const noexcept;
    void storeTargets(const float (&values)[9]) noexcept;

    std::unique_ptr<SparkleEffect> effect_;
    const Kernels* kernels_;
    uint32_t lastArgs_[9] = {};
    bool haveArgs_ = false;
    uint32_t maxBlock_ = 0;
    bool configured_ = false;
};

// The call table's factory and owning pointer.
namespace bridge {

using BrindlewickCppPtr = std::unique_ptr<BrindlewickCpp>;

// A new, unconfigured engine seeded from the system's random device; null
// when memory runs out.
BrindlewickCppPtr brindlewick_new() noexcept;
// The same with a fixed generator seed, for reproducible runs.
BrindlewickCppPtr brindlewick_new_seeded(uint32_t seed) noexcept;

} // namespace bridge
} // namespace brindlewick_cpp
