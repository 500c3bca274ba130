// The sparkle reverb: an STFT every 5 ms feeds a bank of resonating bands on a
// warped frequency scale; each band's energy and phase predictability drive a
// randomly retriggered oscillator ("sparkle") that may jump an octave
// ("shimmer"), thinned to the strongest bands ("density").
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/dynamic_stft.hpp"
#include "engine/kernels.hpp"
#include "engine/library_effect.hpp"
#include "engine/min_std_random.hpp"

namespace brindlewick_cpp {

// One value from the system's random device, or a clock-derived value when
// the device cannot be used.
uint32_t system_random_seed() noexcept;

// Limits that keep every engine value finite whatever the input and
// parameters. With the product's parameter ranges and input up to full scale
// at finite lengths none of them is reached.
struct SparkleLimits {
    // Transform input is clamped to this magnitude (+120 dBFS), so band
    // energies cannot overflow.
    static constexpr float kInputMagnitude = 1.0e6f;
    // Largest per-frame growth of an untriggered sparkle (the product's
    // settings reach about 10).
    static constexpr float kMaxSparkleGrowth = 16.0f;
    // Ceiling of the summed band energy, in units of interval². An infinite
    // length would otherwise integrate its input for ever. The longest finite
    // length holds at most about 1130 with full-scale input (a sine near
    // 15 kHz with the brightest tone; white noise about 770), so the ceiling
    // leaves 5.6 dB of headroom above anything a finite length reaches.
    static constexpr float kEnergyCeiling = 4096.0f;
    // Ceiling of a sparkle's level relative to the energy ceiling: above
    // anything a trigger, the growth limit and the threshold allow; only
    // shimmer above 1 (several octaves at once) could pass it.
    static constexpr float kLevelCeiling = 256.0f;
};

template <class Base> class SparkleVerbSTFX : public Base {
  public:
    // Band centres and widths on the warped scale, and the meter store.
    struct Spectrum {
        std::vector<float> hz;
        std::vector<float> width;
        // channels + c: sparkle meter of channel c; 2·channels: target meter;
        // 2·channels + 1: shimmer meter. Lists 0 .. channels − 1 are unused.
        std::vector<std::vector<float>> energy;

        std::size_t resize(std::size_t channels, float resolution, float sampleRate, std::size_t blockLength);
    };

    // `kernels`: the build of the kernels this engine runs (tests choose one).
    explicit SparkleVerbSTFX(uint32_t seed, const Kernels& kernels = brindlewick_cpp::kernels());

    LibraryParam mix{0.5};
    LibraryParam decay{1.0};
    LibraryParam damping{0.0};
    LibraryParam speed{5.0};
    LibraryParam sparkle_decay{12.0};
    LibraryParam sparkle_density{1.0};
    LibraryParam shimmer{0.0};
    LibraryParam sparkle_threshold_db{12.0};
    LibraryParam low_cut_hz{20.0};
    LibraryParam high_cut_hz{20000.0};
    LibraryParam resolution{25.0};
    LibraryParam contrast{0.5};

    // Registers the faded parameters.
    template <class Storage> void state(Storage& storage) {
        storage.range(mix);
        storage.range(decay);
        storage.range(damping);
        storage.range(speed);
        storage.range(sparkle_decay);
        storage.range(sparkle_density);
        storage.range(shimmer);
        storage.range(sparkle_threshold_db);
    }

    // The build of the kernels this engine runs.
    const Kernels& kernelTable() const noexcept { return *kernels_; }

    // Fits the configuration to what the effect supports and sizes everything.
    void configureSTFX(LibraryConfig& config);
    void updateBands();
    void resetBands() noexcept;
    // Analysis, the spectral step and synthesis: one spectral frame.
    void spectralFrame() noexcept;
    // One spectral frame, between analysis and synthesis.
    void stftStep() noexcept;
    void updateSparkleDensityGains() noexcept;
    // Meter lists from the state after the last step.
    void fillMeters() noexcept;

    static float transformInput(float x) noexcept { return clampInput(finite_or_zero(x)); }
    // The same for a value known to be finite.
    static constexpr float kInputLimit = SparkleLimits::kInputMagnitude;
    static float clampInput(float v) noexcept {
        return v > kInputLimit ? kInputLimit : v < -kInputLimit ? -kInputLimit : v;
    }

    // Configuration state.
    float sampleRate = 0.0f;
    std::size_t channels = 0;
    float frameRate = 0.0f;
    std::size_t bands = 0;
    double lastResolution = -1.0;
    DynamicSTFT stft;

    Spectrum spectrum;

    // Band lists; C·B lists are channel after channel. Complex values are
    // split into real and imaginary lists.
    std::vector<float> bandBin, outputBin;
    std::vector<float> bandInputRe, bandInputIm;
    std::vector<float> resonator1Re, resonator1Im, resonator2Re, resonator2Im;
    std::vector<float> predictionRe, predictionIm;
    std::vector<float> rotationRe, rotationIm;
    std::vector<float> poleRadius, inputGain;
    std::vector<float> targetEnergy, energyDecay, contrastEnergy;
    std::vector<float> correlationRe, correlationIm;
    std::vector<float> sparkleLevel;
    std::vector<float> sparkleStepRe, sparkleStepIm;
    std::vector<float> sparkleOscRe, sparkleOscIm;
    std::vector<float> densityGain;

    MinStdRandom random;

  private:
    const Kernels* kernels_;

    // outputBin split into the resynthesis bin and fraction.
    void setOutputBin(std::size_t b, float bin) noexcept {
        if (outputBin[b] == bin) return; // mostly a band triggered in place again
        candidatesStale_ = true;
        outputBin[b] = bin;
        splitOutputBin(b);
    }
    void splitOutputBin(std::size_t b) noexcept {
        const float pos = std::min(outputBin[b], static_cast<float>(stft.bins()) - 1.001f);
        const float i = std::floor(pos);
        outputIndex_[b] = static_cast<uint32_t>(i);
        outputFrac_[b] = pos - i;
        outputLower_[b] = 1.0f - outputFrac_[b];
    }

    std::vector<uint32_t> outputIndex_;
    std::vector<float> outputFrac_;
    std::vector<float> outputLower_; // 1 − outputFrac_

    // Contrast smoothing coefficient and its powers (1 − kk)^(k+1).
    float smoothingCoefficient_ = 0.0f;
    std::vector<float> smoothingPowers_;
    // Interpolation position of each band in the analysis spectrum.
    std::vector<uint32_t> bandInputIndex_;
    std::vector<float> bandInputFrac_;
    // Decay factors are recomputed only when their inputs change.
    double decayCacheDecay_ = -1.0;
    double decayCacheDamping_ = 0.0;
    std::size_t decayCacheBands_ = 0;
    // The density candidates (1 or 0 per band) for the output positions and
    // the cut range they were made for, and how many there are.
    std::vector<float> candidates_;
    std::size_t candidateCount_ = 0;
    float candidatesLow_ = 0.0f, candidatesHigh_ = 0.0f;
    bool candidatesStale_ = true;
    // densityGain holds the candidates in every channel (density 1).
    bool gainsAreCandidates_ = false;
    // Per-band scratch of the sparkle pass.
    std::vector<float> sparkleShare_;
    std::vector<uint8_t> sparkleFlags_;
    // The entries (channel · bands + band) that trigger in this frame, in
    // draw order, and their draws u1, u2, u3.
    std::vector<uint32_t> triggerBand_;
    std::vector<float> triggerDraws_;
    // Bit list of the walk over every channel's bands: entries with flags.
    std::vector<uint64_t> flaggedBits_;
    // Level keys of one channel's bands, for the density selection.
    std::vector<uint32_t> densityKeys_;
    std::vector<int16_t> densityTop_;
    std::vector<uint32_t> densityPivot_; // each channel's last pivot key, where the next search starts
    std::vector<uint32_t> densityBucket_;
    std::vector<uint32_t> densityWork_;

    void updateEnergyDecay(double decayValue, double dampingValue) noexcept;
    void limitEnergy() noexcept;
    void updateContrast() noexcept;
    // Constants of one spectral frame for the sparkle pass.
    struct SparkleFrame {
        float retriggerChance;
        float thresholdFactor;
        float triggerFactor;
        float sparkleDecayFactor;
        float shimmer;
        float shimmerGain;
        float lastBin;
        float levelCeiling;
    };
    void updateSparkles(const SparkleFrame& frame) noexcept;
    void sparkleTriggers(const uint32_t* entry, const float* draws, std::size_t count,
                         const SparkleFrame& frame) noexcept;
};

} // namespace brindlewick_cpp
