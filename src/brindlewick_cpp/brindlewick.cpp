/*
 * Defines the wrapper's static error values and the engine calls that are not inline. create
 * checks the sample rate and block size, builds a native engine (seeded or not) and configures it.
 * It then pushes the default parameters through set_params, so the wrapper it returns already
 * holds accepted parameters. set_new_params checks all nine fields before forwarding them, and
 * records them only once the native side accepts, so a rejected record leaves the previous one in
 * force. The two spectrum readers either allocate a fresh frame or fill a caller's reserved lists,
 * and both refuse when the meters are not ready.
 */
#include "src/brindlewick_cpp/brindlewick.hpp"

#include <cmath>
#include <limits>

namespace brindlewick_cpp {

// Both texts are built by string-literal concatenation, so each stays a static text and an error
// costs no allocation.
#define BRINDLEWICK_PARAM_ERROR(name)                                                                        \
    BrindlewickError(Kind::InvalidParams, name " must be finite",                                            \
                     "invalid Brindlewick params: " name " must be finite")

// The order must match EngineParams and the values array in set_new_params, since index i names
// field i; for example, index 3 gives "speed must be finite".
const BrindlewickError BrindlewickError::kParams[9] = {
    BRINDLEWICK_PARAM_ERROR("mix"),           BRINDLEWICK_PARAM_ERROR("decay"),
    BRINDLEWICK_PARAM_ERROR("damping"),       BRINDLEWICK_PARAM_ERROR("speed"),
    BRINDLEWICK_PARAM_ERROR("sparkle_decay"), BRINDLEWICK_PARAM_ERROR("sparkle_density"),
    BRINDLEWICK_PARAM_ERROR("shimmer"),       BRINDLEWICK_PARAM_ERROR("low_cut_hz"),
    BRINDLEWICK_PARAM_ERROR("high_cut_hz"),
};
#undef BRINDLEWICK_PARAM_ERROR

const BrindlewickError
    BrindlewickError::kSampleRate(Kind::InvalidConfig, "sample_rate must be finite and positive",
                                  "invalid Brindlewick config: sample_rate must be finite and positive");
const BrindlewickError BrindlewickError::kMaxBlockSize(
    Kind::InvalidConfig, "max_block_size must fit in u32 and be greater than zero",
    "invalid Brindlewick config: max_block_size must fit in u32 and be greater than zero");
const BrindlewickError
    BrindlewickError::kNativeParams(Kind::InvalidParams, "native parameter validation failed",
                                    "invalid Brindlewick params: native parameter validation failed");
const BrindlewickError BrindlewickError::kFrameCount(
    Kind::InvalidBuffers, "frame count exceeds configured max_block_size",
    "invalid Brindlewick buffers: frame count exceeds configured max_block_size");
const BrindlewickError BrindlewickError::kConfigureFailed(Kind::ConfigureFailed, "",
                                                          "Brindlewick rejected the requested configuration");
const BrindlewickError BrindlewickError::kProcessFailed(Kind::ProcessFailed, "",
                                                        "Brindlewick failed to process audio");

// There is no bounds check here; the loop in set_new_params passes only 0 to 8.
const BrindlewickError& BrindlewickError::non_finite_param(std::size_t index) noexcept {
    return kParams[index];
}

std::string BrindlewickError::debug() const {
    // These are indexed by Kind's underlying value 0 to 4, so their order must follow the enum.
    static const char* const names[] = {"InvalidConfig", "InvalidParams", "InvalidBuffers", "ConfigureFailed",
                                        "ProcessFailed"};
    std::string out = names[static_cast<std::size_t>(kind_)];
    // Only the three validation kinds carry a detail; the two failure kinds print the bare name,
    // such as "ProcessFailed".
    if (kind_ == Kind::InvalidConfig || kind_ == Kind::InvalidParams || kind_ == Kind::InvalidBuffers) {
        out += "(\"";
        out += detail_;
        out += "\")";
    }
    return out;
}

void SpectrumFrame::reserve(std::size_t bands) {
    for (auto* v : {&hz, &target_db, &sparkle_left_db, &sparkle_right_db, &sparkle_shimmer_db})
        v->reserve(bands);
}

Brindlewick::Brindlewick(double sample_rate, uint64_t max_block_size, bridge::BrindlewickCppPtr native,
                         const EngineParams& params) noexcept
    : sample_rate_(sample_rate), max_block_size_(max_block_size), native_(std::move(native)),
      last_params_(params) {}

Result<Brindlewick, BrindlewickError> Brindlewick::create(double sample_rate, uint64_t max_block_size,
                                                          std::optional<uint32_t> seed) {
    // The negated form also rejects NaN, for which both comparisons are false.
    if (!(std::isfinite(sample_rate) && sample_rate > 0.0)) return BrindlewickError::kSampleRate;
    // Zero is rejected, and the upper bound makes the later cast to uint32_t lossless.
    if (max_block_size < 1 || max_block_size > std::numeric_limits<uint32_t>::max())
        return BrindlewickError::kMaxBlockSize;
    bridge::BrindlewickCppPtr native =
        seed ? bridge::brindlewick_new_seeded(*seed) : bridge::brindlewick_new();
    // A null native pointer is reported as a configure failure.
    if (!native) return BrindlewickError::kConfigureFailed;
    if (!native->configure(sample_rate, static_cast<uint32_t>(max_block_size)))
        return BrindlewickError::kConfigureFailed;
    Brindlewick wrapper(sample_rate, max_block_size, std::move(native), EngineParams{});
    // The private constructor leaves params_applied_ false, so this call always reaches
    // set_new_params; it makes the native engine and last_params_ agree before the wrapper is
    // handed out.
    if (auto r = wrapper.set_params(EngineParams{}); !r) return r.error();
    return wrapper;
}

void Brindlewick::reset() noexcept {
    native_->reset();
}

Result<void, BrindlewickError> Brindlewick::set_new_params(const EngineParams& p) noexcept {
    const float values[] = {p.mix,     p.decay,         p.damping,
                            p.speed,   p.sparkle_decay, p.sparkle_density,
                            p.shimmer, p.low_cut_hz,    p.high_cut_hz};
    // Every field is checked before any is forwarded, so a NaN in high_cut_hz (i = 8) returns
    // kParams[8] and the native engine sees nothing.
    for (std::size_t i = 0; i < 9; ++i)
        if (!std::isfinite(values[i])) return BrindlewickError::non_finite_param(i);
    if (!native_->set_params(p.mix, p.decay, p.damping, p.speed, p.sparkle_decay, p.sparkle_density,
                             p.shimmer, p.low_cut_hz, p.high_cut_hz))
        return BrindlewickError::kNativeParams;
    // The record is stored only after the native side accepts it, so the memcmp shortcut in
    // set_params skips only records the engine really holds.
    last_params_ = p;
    params_applied_ = true;
    return {};
}

std::optional<SpectrumFrame> Brindlewick::spectrum_frame() const noexcept {
    if (!native_->has_meters()) return std::nullopt;
    SpectrumFrame frame;
    frame.hz = native_->spectrum_hz();
    frame.target_db = native_->spectrum_target_db();
    frame.sparkle_left_db = native_->spectrum_sparkle_left_db();
    frame.sparkle_right_db = native_->spectrum_sparkle_right_db();
    frame.sparkle_shimmer_db = native_->spectrum_sparkle_shimmer_db();
    const std::size_t n = frame.hz.size();
    // All five lists must share the length of hz; an empty or mismatched set is treated as no
    // usable frame.
    if (n == 0 || frame.target_db.size() != n || frame.sparkle_left_db.size() != n ||
        frame.sparkle_right_db.size() != n || frame.sparkle_shimmer_db.size() != n)
        return std::nullopt;
    return frame;
}

bool Brindlewick::spectrum_frame_into(SpectrumFrame& out) const noexcept {
    if (!native_->has_meters()) return false;
    const std::size_t n = native_->band_count();
    // With zero bands there is nothing to fill, and this exits before touching the caller's lists.
    if (n == 0) return false;
    std::vector<float>* const lists[] = {&out.hz, &out.target_db, &out.sparkle_left_db, &out.sparkle_right_db,
                                         &out.sparkle_shimmer_db};
    // Every list's capacity is checked before any is resized, so a short list fails the call
    // without a partial resize or an allocation.
    for (auto* v : lists)
        if (v->capacity() < n) return false;
    for (auto* v : lists)
        v->resize(n); // within capacity: no allocation
    return native_->spectrum_frame_into(out.hz, out.target_db, out.sparkle_left_db, out.sparkle_right_db,
                                        out.sparkle_shimmer_db);
}

std::size_t Brindlewick::band_count() const noexcept {
    return native_->band_count();
}

uint64_t Brindlewick::latency_samples() const noexcept {
    return native_->latency_samples();
}

} // namespace brindlewick_cpp
