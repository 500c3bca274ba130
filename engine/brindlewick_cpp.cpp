#include "engine/brindlewick_cpp.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/energy_db.hpp"

namespace brindlewick_cpp {

template class LibraryEffect<float, SparkleVerbSTFX>;

BrindlewickCpp::BrindlewickCpp(uint32_t seed) : effect_(std::make_unique<SparkleEffect>(seed)) {}

BrindlewickCpp::~BrindlewickCpp() = default;

bool BrindlewickCpp::configure(double sampleRate, uint32_t maxBlock) noexcept {
    if (!(std::isnormal(sampleRate) && sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate) ||
        maxBlock == 0) {
        configured_ = false;
        return false;
    }
    // The hop is derived from the rate as stored (single precision).
    const auto interval = static_cast<std::size_t>(static_cast<double>(static_cast<float>(sampleRate)) * 0.005);
    if (interval == 0) {
        configured_ = false;
        return false;
    }
    bool ok = false;
    try {
        LibraryConfig& config = effect_->config;
        config.sampleRate = sampleRate;
        config.inputChannels = 2;
        config.outputChannels = 2;
        config.auxInputs.clear();
        config.auxOutputs.clear();
        config.maxBlockSize = maxBlock;
        ok = effect_->configure();
    } catch (...) {
        ok = false;
    }
    configured_ = ok;
    maxBlock_ = ok ? maxBlock : 0;
    return ok;
}

void BrindlewickCpp::reset() noexcept {
    if (configured_) effect_->resetState();
}

bool BrindlewickCpp::set_params(float mix, float decay, float damping, float speed, float sparkle_decay,
                                float sparkle_density, float shimmer, float low_cut_hz, float high_cut_hz) noexcept {
    const float values[9] = {mix, decay, damping, speed, sparkle_decay, sparkle_density, shimmer, low_cut_hz,
                             high_cut_hz};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    // Called every frame, mostly with the values it already holds.
    if (haveArgs_ && std::memcmp(values, lastArgs_, sizeof values) == 0) return true;
    SparkleEffect& e = *effect_;
    LibraryParam* targets[9] = {&e.mix,     &e.decay,           &e.damping, &e.speed,     &e.sparkle_decay,
                                &e.sparkle_density, &e.shimmer, &e.low_cut_hz, &e.high_cut_hz};
    for (std::size_t i = 0; i < 9; ++i) targets[i]->target = static_cast<double>(values[i]);
    std::memcpy(lastArgs_, values, sizeof values);
    haveArgs_ = true;
    e.targetsChanged();
    return true;
}

bool BrindlewickCpp::process(std::span<const float> inL, std::span<const float> inR, std::span<float> outL,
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

void BrindlewickCpp::request_meters(bool wanted) noexcept {
    effect_->metersReady.store(false, std::memory_order_release);
    effect_->metersRequested.store(wanted, std::memory_order_release);
}

bool BrindlewickCpp::has_meters() const noexcept { return effect_->metersReady.load(std::memory_order_acquire); }

uint32_t BrindlewickCpp::band_count() const noexcept {
    return configured_ ? static_cast<uint32_t>(effect_->bands) : 0;
}

std::vector<float> BrindlewickCpp::spectrum_hz() const noexcept {
    try {
        return configured_ ? effect_->spectrum.hz : std::vector<float>{};
    } catch (...) {
        return {};
    }
}

std::vector<float> BrindlewickCpp::copy_energy_db(std::size_t list) const noexcept {
    if (!configured_) return {};
    try {
        const auto& energy = effect_->spectrum.energy[list];
        std::vector<float> db(energy.size());
        energy_to_db(energy.data(), db.data(), energy.size());
        return db;
    } catch (...) {
        return {};
    }
}

// Meter lists for two channels: 2 and 3 sparkle left and right, 4 target,
// 5 shimmer.
std::vector<float> BrindlewickCpp::spectrum_target_db() const noexcept { return copy_energy_db(4); }
std::vector<float> BrindlewickCpp::spectrum_sparkle_left_db() const noexcept { return copy_energy_db(2); }
std::vector<float> BrindlewickCpp::spectrum_sparkle_right_db() const noexcept { return copy_energy_db(3); }
std::vector<float> BrindlewickCpp::spectrum_sparkle_shimmer_db() const noexcept { return copy_energy_db(5); }

bool BrindlewickCpp::spectrum_frame_into(std::span<float> hz, std::span<float> target_db,
                                         std::span<float> sparkle_left_db, std::span<float> sparkle_right_db,
                                         std::span<float> sparkle_shimmer_db) const noexcept {
    if (!configured_) return false;
    const std::size_t n = effect_->bands;
    if (hz.size() < n || target_db.size() < n || sparkle_left_db.size() < n || sparkle_right_db.size() < n ||
        sparkle_shimmer_db.size() < n)
        return false;
    const auto& energy = effect_->spectrum.energy;
    std::memcpy(hz.data(), effect_->spectrum.hz.data(), sizeof(float) * n);
    energy_to_db(energy[4].data(), target_db.data(), n);
    energy_to_db(energy[2].data(), sparkle_left_db.data(), n);
    energy_to_db(energy[3].data(), sparkle_right_db.data(), n);
    energy_to_db(energy[5].data(), sparkle_shimmer_db.data(), n);
    return true;
}

namespace bridge {

BrindlewickCppPtr brindlewick_new_seeded(uint32_t seed) noexcept {
    try {
        return std::make_unique<BrindlewickCpp>(seed);
    } catch (...) {
        return nullptr;
    }
}

BrindlewickCppPtr brindlewick_new() noexcept { return brindlewick_new_seeded(system_random_seed()); }

} // namespace bridge
} // namespace brindlewick_cpp
