// The validating engine wrapper, the product's one way into the engine core:
// owns the native engine, checks every argument before it crosses over, keeps
// the last accepted parameters and turns the native side's bool results into
// BrindlewickError values.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "engine/brindlewick_cpp.hpp"

namespace brindlewick_cpp {

// The engine's nine parameters, in native argument order.
struct EngineParams {
    float mix = 0.5f;
    float decay = 1.0f;
    float damping = 0.0f;
    float speed = 5.0f;
    float sparkle_decay = 12.0f;
    float sparkle_density = 1.0f;
    float shimmer = 0.0f;
    float low_cut_hz = 20.0f;
    float high_cut_hz = 20000.0f;

    friend bool operator==(const EngineParams&, const EngineParams&) = default;
};

// One entry per analysis band: centre in Hz and four levels in dB.
struct SpectrumFrame {
    std::vector<float> hz;
    std::vector<float> target_db;
    std::vector<float> sparkle_left_db;
    std::vector<float> sparkle_right_db;
    std::vector<float> sparkle_shimmer_db;

    // Room for `bands` entries in every list, so filling never allocates.
    void reserve(std::size_t bands);
    std::size_t size() const noexcept { return hz.size(); }
};

// An error value. Texts are static, so errors cost no allocation on the
// audio thread.
class BrindlewickError {
  public:
    enum class Kind : uint8_t {
        InvalidConfig = 0,
        InvalidParams = 1,
        InvalidBuffers = 2,
        ConfigureFailed = 3,
        ProcessFailed = 4
    };

    Kind kind() const noexcept { return kind_; }
    // The detail text of the first three kinds; empty for the others.
    const char* detail() const noexcept { return detail_; }
    // The display text.
    const char* message() const noexcept { return message_; }
    // Variant name with the detail as its one field, e.g.
    // InvalidParams("mix must be finite").
    std::string debug() const;

    static const BrindlewickError kSampleRate;
    static const BrindlewickError kMaxBlockSize;
    static const BrindlewickError kNativeParams;
    static const BrindlewickError kFrameCount;
    static const BrindlewickError kConfigureFailed;
    static const BrindlewickError kProcessFailed;
    // The InvalidParams error for field `index` (0 = mix … 8 = high_cut_hz).
    static const BrindlewickError& non_finite_param(std::size_t index) noexcept;

    friend bool operator==(const BrindlewickError& a, const BrindlewickError& b) noexcept {
        return a.message_ == b.message_;
    }

  private:
    constexpr BrindlewickError(Kind kind, const char* detail, const char* message) noexcept
        : kind_(kind), detail_(detail), message_(message) {}
    static const BrindlewickError kParams[9];

    Kind kind_;
    const char* detail_;
    const char* message_;
};

using vremo_plugin::Result;

class Brindlewick {
  public:
    // Builds and configures a native engine. `seed` fixes the random
    // generator (tests); without it the engine seeds from the system.
    static Result<Brindlewick, BrindlewickError> create(double sample_rate, uint64_t max_block_size,
                                                        std::optional<uint32_t> seed = std::nullopt);

    Brindlewick(Brindlewick&&) noexcept = default;
    Brindlewick& operator=(Brindlewick&&) noexcept = default;

    void reset() noexcept;

    // The three calls made for every frame are inline.
    Result<void, BrindlewickError> set_params(const EngineParams& p) noexcept {
        // Mostly called with the record it holds, which was checked and
        // handed over when it came.
        if (params_applied_ && std::memcmp(&p, &last_params_, sizeof(EngineParams)) == 0) return {};
        return set_new_params(p);
    }
    Result<std::pair<float, float>, BrindlewickError> process_stereo_frame(float left, float right) noexcept {
        if (max_block_size_ < 1) return BrindlewickError::kFrameCount;
        std::pair<float, float> out;
        if (!native_->process_frame(left, right, out.first, out.second))
            return BrindlewickError::kProcessFailed;
        return out;
    }
    // `frames` frames of planar stereo, at most frames_to_step(): the same as
    // process_stereo_frame for each of them.
    Result<void, BrindlewickError> process_stereo_frames(const float* left, const float* right,
                                                         float* outLeft, float* outRight,
                                                         uint32_t frames) noexcept {
        if (!native_->process_frames(left, right, outLeft, outRight, frames))
            return BrindlewickError::kProcessFailed;
        return {};
    }
    // Frames until the engine's next spectral step, the one that runs it
    // included: only the last frame of a call can make meters ready.
    uint32_t frames_to_step() const noexcept { return native_->frames_to_step(); }
    void request_meters(bool wanted) noexcept { native_->request_meters(wanted); }

    // A fresh frame when the last processing call filled the meters;
    // allocates five lists.
    std::optional<SpectrumFrame> spectrum_frame() const noexcept;
    // The same into a caller's frame whose lists have room for band_count()
    // entries; never allocates. False when no fresh meters are ready or a
    // list lacks room.
    bool spectrum_frame_into(SpectrumFrame& out) const noexcept;
    std::size_t band_count() const noexcept;

    uint64_t latency_samples() const noexcept;
    double sample_rate() const noexcept { return sample_rate_; }
    uint64_t max_block_size() const noexcept { return max_block_size_; }
    const EngineParams& last_params() const noexcept { return last_params_; }
    const BrindlewickCpp& native() const noexcept { return *native_; }

  private:
    Brindlewick(double sample_rate, uint64_t max_block_size, bridge::BrindlewickCppPtr native,
                const EngineParams& params) noexcept;
    // set_params for a record other than the last: checked, then handed over.
    [[gnu::noinline]] Result<void, BrindlewickError> set_new_params(const EngineParams& p) noexcept;

    double sample_rate_;
    uint64_t max_block_size_;
    bridge::BrindlewickCppPtr native_;
    EngineParams last_params_;
    bool params_applied_ = false; // last_params_ is what the native engine holds
};

} // namespace brindlewick_cpp
