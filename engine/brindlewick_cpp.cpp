/*
 * Wraps a stereo library effect behind a small engine interface. `configure` checks the rate and
 * block size and writes the effect's configuration, and its result sets `configured_`. Later calls
 * check that flag: reset and the spectrum readers do nothing, or return empty or false, until a
 * configuration has succeeded. `storeTargets` passes nine parameter values into the effect. The
 * spectrum readers turn the effect's energy lists into decibels through the shared kernels, and
 * the bridge functions create instances and return null when construction throws.
 */
#include "engine/brindlewick_cpp.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/energy_db.hpp"
#include "engine/kernels.hpp"

namespace brindlewick_cpp {

// Explicit instantiation, so the float effect template is compiled once in this unit.
template class LibraryEffect<float, SparkleVerbSTFX>;

BrindlewickCpp::BrindlewickCpp(uint32_t seed, const Kernels& kernels)
    : effect_(std::make_unique<SparkleEffect>(seed, kernels)), kernels_(&kernels) {}

BrindlewickCpp::~BrindlewickCpp() = default;

// Rejects zero, NaN, infinite or subnormal rates, rates outside the allowed range, and a zero
// block size. `configured_` is cleared so later calls see the failure.
bool BrindlewickCpp::configure(double sampleRate, uint32_t maxBlock) noexcept {
    if (!(std::isnormal(sampleRate) && sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate) ||
        maxBlock == 0) {
        configured_ = false;
        return false;
    }
    // The hop is derived from the rate as stored (single precision).
    const auto interval =
        static_cast<std::size_t>(static_cast<double>(static_cast<float>(sampleRate)) * 0.005);
    // For example, 48,000 Hz gives a hop of 240 frames; any rate that truncates to a zero hop
    // fails here.
    if (interval == 0) {
        configured_ = false;
        return false;
    }
    bool ok = false;
    // The effect's configure may throw, and this method is noexcept, so any exception counts as
    // failure. `maxBlock_` stays 0 unless configuration succeeded.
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

// Values arrive in the order mix, decay, damping, speed, sparkle decay, sparkle density, shimmer,
// low cut and high cut. Their bit patterns are also kept in `lastArgs_`, so 0.0 and -0.0 are
// stored differently. `targetsChanged` runs only after all nine targets are written.
void BrindlewickCpp::storeTargets(const float (&values)[9]) noexcept {
    SparkleEffect& e = *effect_;
    LibraryParam* targets[9] = {&e.mix,     &e.decay,         &e.damping,
                                &e.speed,   &e.sparkle_decay, &e.sparkle_density,
                                &e.shimmer, &e.low_cut_hz,    &e.high_cut_hz};
    for (std::size_t i = 0; i < 9; ++i)
        targets[i]->target = static_cast<double>(values[i]);
    for (std::size_t i = 0; i < 9; ++i)
        lastArgs_[i] = std::bit_cast<uint32_t>(values[i]);
    haveArgs_ = true;
    e.targetsChanged();
}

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

// The try turns an allocation failure in the result vector into an empty list.
std::vector<float> BrindlewickCpp::copy_energy_db(std::size_t list) const noexcept {
    if (!configured_) return {};
    try {
        const auto& energy = effect_->spectrum.energy[list];
        std::vector<float> db(energy.size());
        kernels_->energy_to_db(energy.data(), db.data(), energy.size());
        return db;
    } catch (...) {
        return {};
    }
}

// Meter lists for two channels: 2 and 3 sparkle left and right, 4 target,
// 5 shimmer.
std::vector<float> BrindlewickCpp::spectrum_target_db() const noexcept {
    return copy_energy_db(4);
}
std::vector<float> BrindlewickCpp::spectrum_sparkle_left_db() const noexcept {
    return copy_energy_db(2);
}
std::vector<float> BrindlewickCpp::spectrum_sparkle_right_db() const noexcept {
    return copy_energy_db(3);
}
std::vector<float> BrindlewickCpp::spectrum_sparkle_shimmer_db() const noexcept {
    return copy_energy_db(5);
}

// Fills spans that the caller already owns, so no vectors are allocated. It returns false if the
// engine is not configured or any span holds fewer than `bands` entries, and entries past `bands`
// are left as they were.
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
    kernels_->energy_to_db(energy[4].data(), target_db.data(), n);
    kernels_->energy_to_db(energy[2].data(), sparkle_left_db.data(), n);
    kernels_->energy_to_db(energy[3].data(), sparkle_right_db.data(), n);
    kernels_->energy_to_db(energy[5].data(), sparkle_shimmer_db.data(), n);
    return true;
}

namespace bridge {

// Returns null instead of throwing if construction fails.
BrindlewickCppPtr brindlewick_new_seeded(uint32_t seed) noexcept {
    try {
        return std::make_unique<BrindlewickCpp>(seed);
    } catch (...) {
        return nullptr;
    }
}

// Seeds from `system_random_seed`, so each instance made this way gets its own seed.
BrindlewickCppPtr brindlewick_new() noexcept {
    return brindlewick_new_seeded(system_random_seed());
}

} // namespace bridge
} // namespace brindlewick_cpp
