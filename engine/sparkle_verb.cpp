#include "engine/sparkle_verb.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

namespace brindlewick_cpp {

uint32_t system_random_seed() noexcept {
    try {
        std::random_device device("/dev/urandom");
        return static_cast<uint32_t>(device());
    } catch (...) {
    }
    // No device: still make engines differ from each other.
    static std::atomic<uint32_t> counter{0};
    uint64_t v = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    v ^= static_cast<uint64_t>(counter.fetch_add(1, std::memory_order_relaxed)) * 0x9E3779B97F4A7C15ull;
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    return static_cast<uint32_t>(v);
}

namespace {

template <class T> void resize_zero(std::vector<T>& v, std::size_t n) {
    v.resize(n, T{});
}

template <class T> void zero(std::vector<T>& v) {
    std::fill(v.begin(), v.end(), T{});
}

// The key of descending rank `rank` among keys[0 .. n) (keys below 2^31),
// found by counting rather than ordering. First its top 16 bits: the largest
// value that more than `rank` keys' top bits reach, searched for by counting
// (see select_descending); a count over 16-bit values runs sixteen at a time
// in one vector value (the compiler's vector extension; the same in every
// build). Then the few keys that share those bits are ordered by a
// comparison selection. Levels cluster within a few octaves, and comparison
// selection over them all would be dominated by unpredictable branches.
// `top` holds n rounded up to 16 values, `work` n keys.
//
// Returns the key; bucket[0 .. *bucketSize) are then the positions, in
// ascending order, of the keys that share its top 16 bits (among them every
// key equal to it). `guess` is a key near the answer, where the search for
// the top bits starts (any value serves). `bucket` and `work` hold n values
// each.
uint32_t select_descending(const Kernels& k, const uint32_t* __restrict keys, std::size_t n, std::size_t rank,
                           uint32_t guess, int16_t* __restrict top, uint32_t* __restrict bucket,
                           std::size_t* bucketSize, uint32_t* __restrict work) noexcept {
    k.top_bits(keys, n, top);
    const std::size_t padded = (n + 15) / 16 * 16;
    // p = the largest value with more than `rank` keys whose top bits reach
    // it. Counts are made only for values of at least 1, above the padding;
    // every key reaches 0.
    auto reaching = [&](uint32_t t) {
        return k.count_at_least(top, padded, static_cast<int16_t>(static_cast<int32_t>(t) - 32768));
    };
    // Levels change little from frame to frame: search outwards from the
    // guess in doubling steps, then halve the bracket. lo is reached by more
    // than `rank` keys, hi (≤ 2^16) by at most `rank`.
    uint32_t lo = 0, hi = 1u << 16;
    std::size_t atHi = 0; // keys reaching hi, when hi < 2^16
    const uint32_t g = std::min(std::max(guess >> 15, 1u), 0xFFFFu);
    if (const std::size_t c = reaching(g); c > rank) {
        lo = g;
        for (uint32_t step = 1; lo + step < hi; step *= 2) {
            const std::size_t k = reaching(lo + step);
            if (k <= rank) {
                hi = lo + step;
                atHi = k;
                break;
            }
            lo += step;
        }
    } else {
        hi = g;
        atHi = c;
        for (uint32_t step = 1; hi > step; step *= 2) {
            const std::size_t k = reaching(hi - step);
            if (k > rank) {
                lo = hi - step;
                break;
            }
            hi -= step;
            atHi = k;
        }
    }
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const std::size_t k = reaching(mid);
        if (k > rank) {
            lo = mid;
        } else {
            hi = mid;
            atHi = k;
        }
    }
    const uint32_t p = lo;
    const std::size_t above = atHi; // keys whose top bits pass p (none when p is the largest value)
    const std::size_t m =
        k.positions_equal(top, n, static_cast<int16_t>(static_cast<int32_t>(p) - 32768), bucket);
    *bucketSize = m;
    for (std::size_t i = 0; i < m; ++i)
        work[i] = keys[bucket[i]];
    const std::size_t r = rank - above;
    std::nth_element(work, work + r, work + m, std::greater<uint32_t>());
    return work[r];
}

// The cut range for single-precision frequencies: a float f lies below
// `low` exactly when it lies below lowCut, and above `high` exactly when it
// lies above highCut.
void float_cut_range(double lowCut, double highCut, float& low, float& high) noexcept {
    low = static_cast<float>(lowCut);
    if (static_cast<double>(low) < lowCut) low = std::nextafter(low, std::numeric_limits<float>::infinity());
    high = static_cast<float>(highCut);
    if (static_cast<double>(high) > highCut)
        high = std::nextafter(high, -std::numeric_limits<float>::infinity());
}

// Bit lists: bit j of word j / 64 stands for entry j; every list ends with a
// zero word, so that 64 bits from any position within it can be read.

// Bits offset … offset + 63 of a bit list, the first in bit 0.
inline uint64_t bits_at(const uint64_t* bits, std::size_t offset) noexcept {
    const std::size_t w = offset / 64;
    const unsigned s = static_cast<unsigned>(offset % 64);
    return (bits[w] >> s) | ((bits[w + 1] << 1) << (63 - s));
}

} // namespace

template <class Base>
SparkleVerbSTFX<Base>::SparkleVerbSTFX(uint32_t seed, const Kernels& kernels)
    : stft(kernels), random(seed, kernels), kernels_(&kernels) {}

// Band layout on a rational warping s(f) = (a·f + b) / (c·f + d): warped bands
// of one scale step each until a step would be as wide as an FFT bin, then
// bins at FFT-bin spacing, and always a last band at Nyquist.
template <class Base>
std::size_t SparkleVerbSTFX<Base>::Spectrum::resize(std::size_t channelCount, float res, float rate,
                                                    std::size_t blockLength) {
    constexpr float a = 15.338546752929688f;
    constexpr float b = 289.61419677734375f;
    constexpr float c = 0.5528327822685242f;
    constexpr float d = 1176.757080078125f;
    constexpr float s0 = 0.2461121380329132f;
    constexpr float k = 17889.634765625f;

    hz.clear();
    width.clear();
    const float delta = 1.0f / res;
    const float ny = rate * 0.5f;
    auto scale = [](float f) { return (a * f + b) / (c * f + d); };
    auto frequency = [](float s) {
        const double sd = s;
        return static_cast<float>((static_cast<double>(d) * sd - static_cast<double>(b)) /
                                  (static_cast<double>(a) - static_cast<double>(c) * sd));
    };
    auto widthAt = [delta](float s) {
        const float t = a - c * s;
        return delta * k / (t * t);
    };
    const float sNy = scale(ny);

    if (sNy > s0) {
        const float binWidth = rate / static_cast<float>(blockLength);
        float s = s0;
        bool linear = false;
        for (;;) {
            const float w = widthAt(s);
            if (w >= binWidth && !hz.empty()) {
                linear = true;
                break;
            }
            hz.push_back(frequency(s));
            width.push_back(w);
            s = s + delta;
            if (s >= sNy) break;
        }
        if (linear) {
            float f = binWidth + hz.back();
            while (f < ny) {
                hz.push_back(f);
                width.push_back(binWidth);
                f = binWidth + f;
            }
        }
    }
    hz.push_back(ny);
    width.push_back(widthAt(sNy));

    energy.resize(2 * channelCount + 2);
    for (auto& list : energy)
        list.resize(hz.size(), 0.0f);
    return hz.size();
}

template <class Base> void SparkleVerbSTFX<Base>::configureSTFX(LibraryConfig& config) {
    sampleRate = static_cast<float>(config.sampleRate);
    channels = config.inputChannels;
    config.outputChannels = config.inputChannels;
    config.auxInputs.clear();
    config.auxOutputs.clear();

    const auto block = static_cast<std::size_t>(static_cast<double>(sampleRate) * 0.02);
    const auto interval = static_cast<std::size_t>(static_cast<double>(sampleRate) * 0.005);
    stft.configure(channels, block, interval);
    frameRate = sampleRate / static_cast<float>(interval);

    bands = spectrum.resize(channels, static_cast<float>(resolution.target), sampleRate, block);
    updateBands();
    lastResolution = resolution.target;
}

template <class Base> void SparkleVerbSTFX<Base>::updateBands() {
    const std::size_t B = bands;
    const std::size_t CB = channels * bands;
    for (auto* v : {&bandInputRe, &bandInputIm, &resonator1Re, &resonator1Im, &resonator2Re, &resonator2Im,
                    &predictionRe, &predictionIm, &sparkleLevel, &sparkleStepRe, &sparkleStepIm,
                    &sparkleOscRe, &sparkleOscIm, &densityGain})
        resize_zero(*v, CB);
    for (auto* v : {&targetEnergy, &energyDecay, &contrastEnergy, &correlationRe, &correlationIm})
        resize_zero(*v, B);
    densityKeys_.assign(B, 0);
    densityTop_.assign((B + 15) / 16 * 16, 0);
    densityPivot_.assign(channels, 0);
    densityBucket_.assign((B + 15) / 16 * 16, 0);
    densityWork_.assign((B + 15) / 16 * 16, 0);
    sparkleShare_.assign(B, 0.0f);
    candidates_.assign(B, 0.0f);
    candidatesStale_ = true;
    gainsAreCandidates_ = false;
    sparkleFlags_.assign(CB, 0);
    triggerBand_.assign(CB, 0);
    triggerDraws_.assign(3 * CB, 0.0f);
    flaggedBits_.assign((CB + 63) / 64 + 1, 0);

    bandBin.clear();
    outputBin.clear();
    rotationRe.clear();
    rotationIm.clear();
    poleRadius.clear();
    bandBin.reserve(B);
    outputBin.reserve(B);
    rotationRe.reserve(B);
    rotationIm.reserve(B);
    poleRadius.reserve(B);
    const float twoPiPerFrame = static_cast<float>(2.0 * std::numbers::pi / static_cast<double>(frameRate));
    const float fftSize = static_cast<float>(stft.fftSamples());
    for (std::size_t b = 0; b < B; ++b) {
        const float f = spectrum.hz[b];
        const float w = spectrum.width[b];
        const float bin = (f / sampleRate) * fftSize;
        bandBin.push_back(bin);
        outputBin.push_back(bin);
        const float omega = f * twoPiPerFrame;
        rotationRe.push_back(std::cos(omega));
        rotationIm.push_back(std::sin(omega));
        poleRadius.push_back(std::exp(-(w * twoPiPerFrame)));
    }
    inputGain.resize(B);
    for (std::size_t b = 0; b < B; ++b)
        inputGain[b] = 1.0f - poleRadius[b];

    // The analysis position of a band never moves: split it once.
    bandInputIndex_.resize(B);
    bandInputFrac_.resize(B);
    const float lastPos = static_cast<float>(stft.bins()) - 1.001f;
    for (std::size_t b = 0; b < B; ++b) {
        const float pos = std::min(bandBin[b], lastPos);
        const float i = std::floor(pos);
        bandInputIndex_[b] = static_cast<uint32_t>(i);
        bandInputFrac_[b] = pos - i;
    }
    outputIndex_.resize(B);
    outputFrac_.resize(B);
    outputLower_.resize(B);
    for (std::size_t b = 0; b < B; ++b)
        splitOutputBin(b); // outputBin = bandBin

    smoothingCoefficient_ = 1.0f / (static_cast<float>(resolution.target * 0.5) + 1.0f);
    smoothingPowers_.resize(std::max<std::size_t>(B / kSmoothStretches + 8, 8));
    double power = 1.0;
    for (float& p : smoothingPowers_) {
        power *= 1.0 - static_cast<double>(smoothingCoefficient_);
        p = static_cast<float>(power);
    }

    decayCacheDecay_ = -1.0; // force a recompute
    resetBands();
}

template <class Base> void SparkleVerbSTFX<Base>::resetBands() noexcept {
    for (auto* v : {&resonator1Re, &resonator1Im, &resonator2Re, &resonator2Im, &predictionRe, &predictionIm,
                    &targetEnergy, &correlationRe, &correlationIm, &sparkleLevel, &sparkleStepRe,
                    &sparkleStepIm, &sparkleOscRe, &sparkleOscIm})
        zero(*v);
}

// Per-band energy decay; higher bands decay faster with positive damping.
// Never above 1: a decaying accumulator must not grow by itself.
template <class Base>
void SparkleVerbSTFX<Base>::updateEnergyDecay(double decayValue, double dampingValue) noexcept {
    if (decayValue == decayCacheDecay_ && dampingValue == decayCacheDamping_ && bands == decayCacheBands_)
        return;
    decayCacheDecay_ = decayValue;
    decayCacheDamping_ = dampingValue;
    decayCacheBands_ = bands;
    const float k =
        static_cast<float>(-2.3 * static_cast<double>(static_cast<float>(decayValue * 5.0 / 1000.0)));
    const float dmp = static_cast<float>(dampingValue);
    const float count = static_cast<float>(bands);
    for (std::size_t b = 0; b < bands; ++b) {
        const float x = (static_cast<float>(b) + 0.5f) / count * dmp + 1.0f;
        energyDecay[b] = std::min(std::exp(k * x), 1.0f);
    }
}

// Bound on the energy the bands can hold together. Without it an infinite
// length (energy decay 1) integrates its input for ever.
template <class Base> void SparkleVerbSTFX<Base>::limitEnergy() noexcept {
    const std::size_t B = bands;
    const float* T = targetEnergy.data();
    float part[8] = {};
    std::size_t b = 0;
    for (; b + 8 <= B; b += 8)
        for (std::size_t j = 0; j < 8; ++j)
            part[j] += T[b + j];
    float total = 0.0f;
    for (; b < B; ++b)
        total += T[b];
    for (float p : part)
        total += p;
    const float interval = static_cast<float>(stft.interval());
    const float ceiling = SparkleLimits::kEnergyCeiling * interval * interval;
    if (!(total > ceiling)) return;
    const float s = ceiling / total;
    float* Tw = targetEnergy.data();
    float* cr = correlationRe.data();
    float* ci = correlationIm.data();
    for (std::size_t i = 0; i < B; ++i) {
        Tw[i] *= s;
        cr[i] *= s;
        ci[i] *= s;
    }
}

// contrastEnergy = 0.99·max(0, (1 + ct)·T − ct·smooth(T)) + 0.01·T, where
// smooth is a one-pole smoother run down and then up the bands.
template <class Base> void SparkleVerbSTFX<Base>::updateContrast() noexcept {
    const std::size_t B = bands;
    const float* T = targetEnergy.data();
    float* S = contrastEnergy.data();
    const float kk = smoothingCoefficient_;
    kernels_->smooth_down(S, T, B, T[B - 1], kk, smoothingPowers_.data());
    if (B > 1) kernels_->smooth_up(S + 1, S + 1, B - 1, S[0], kk, smoothingPowers_.data());
    kernels_->contrast_shape(B, S, T, static_cast<float>(contrast.target), static_cast<float>(channels),
                             sparkleShare_.data());
}

// Triggered bands, in draw order: entry[t] = channel · bands + band, with
// draws u1, u2, u3 at draws[3t …]. Level, phase step, shimmer and output
// position. The phase steps of a batch are worked out together (their
// divisions and square roots side by side), the rest trigger by trigger.
template <class Base>
void SparkleVerbSTFX<Base>::sparkleTriggers(const uint32_t* entry, const float* draws, std::size_t count,
                                            const SparkleFrame& f) noexcept {
    constexpr std::size_t kBatch = 64;
    alignas(32) float cr[kBatch], ci[kBatch], T[kBatch], qr[kBatch], qi[kBatch], u1[kBatch], u2[kBatch];
    alignas(32) float pr[kBatch], pi[kBatch];
    const std::size_t B = bands;
    // Entries come in ascending order: their channel's first entry follows
    // them without a division.
    std::size_t gatherBase = 0, finishBase = 0;
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t n = std::min(kBatch, count - first);
        for (std::size_t t = 0; t < n; ++t) {
            while (entry[first + t] >= gatherBase + B)
                gatherBase += B;
            const std::size_t b = entry[first + t] - gatherBase;
            cr[t] = correlationRe[b];
            ci[t] = correlationIm[b];
            T[t] = targetEnergy[b];
            qr[t] = rotationRe[b];
            qi[t] = rotationIm[b];
            u1[t] = draws[3 * (first + t)];
            u2[t] = draws[3 * (first + t) + 1];
        }
        if (kernels_->trigger_steps(n, cr, ci, T, qr, qi, u1, u2, pr, pi))
            kernels_->rescale_small_steps(n, cr, ci, T, qr, qi, u1, u2, pr, pi);
        for (std::size_t t = 0; t < n; ++t) {
            const std::size_t i = entry[first + t];
            while (i >= finishBase + B)
                finishBase += B;
            const std::size_t b = i - finishBase;
            float level = f.triggerFactor * sparkleShare_[b];
            float stepRe = pr[t];
            float stepIm = pi[t];
            // Shimmer: an octave up squares the phase step.
            float hz = spectrum.hz[b];
            // hz / sampleRate · N, which doubles exactly with hz.
            float bin = bandBin[b];
            float x = draws[3 * (first + t) + 2] + f.shimmer;
            if (hz < 240000.0f && x >= 1.0f) {
                do {
                    const float sr = stepRe * stepRe - stepIm * stepIm;
                    const float si = stepRe * stepIm + stepIm * stepRe;
                    stepRe = sr;
                    stepIm = si;
                    hz = hz + hz;
                    bin = bin + bin;
                    level = level * f.shimmerGain;
                    if (hz >= 240000.0f) break;
                    x -= 1.0f;
                } while (x >= 1.0f);
                level = std::min(level, f.levelCeiling);
            }
            if (bin >= f.lastBin) {
                bin = 0.0f;
                stepRe = 0.0f;
                stepIm = 0.0f;
            }
            setOutputBin(b, bin);
            sparkleLevel[i] = level;
            sparkleStepRe[i] = stepRe;
            sparkleStepIm[i] = stepIm;
        }
    }
}

// Every channel's sparkles. The random values are drawn channel by channel
// and band by band in order: u0 unless forced; u1, u2, u3 when triggered; u4
// when the oscillator needs a reseed. Most bands neither trigger nor reseed:
// they draw one value each and only decay, which prepare_sparkles did. The
// walk jumps from one band that does more to the next, found in two bit
// lists: the flagged bands (of all channels, one after the other), and the
// generator's marks of the values below the retrigger chance (a band that
// draws its u0 there triggers). The triggers' own arithmetic runs afterwards as one
// batch, in the same order.
template <class Base> void SparkleVerbSTFX<Base>::updateSparkles(const SparkleFrame& f) noexcept {
    const std::size_t B = bands;
    const std::size_t n = channels * B; // entry c·B + b is channel c, band b
    uint8_t* flagList = sparkleFlags_.data();
    for (std::size_t c = 0; c < channels; ++c) {
        const std::size_t off = c * B;
        kernels_->prepare_sparkles(B, sparkleShare_.data(), sparkleLevel.data() + off,
                                   sparkleOscRe.data() + off, sparkleOscIm.data() + off, f.thresholdFactor,
                                   f.sparkleDecayFactor, flagList + off);
    }
    uint64_t* flagged = flaggedBits_.data();
    kernels_->nonzero_bits(flagList, n, flagged);
    float* Or = sparkleOscRe.data();
    float* Oi = sparkleOscIm.data();

    const float chance = f.retriggerChance;
    random.markBelow(chance);
    uint32_t* triggerBand = triggerBand_.data();
    float* triggerDraws = triggerDraws_.data();
    std::size_t triggers = 0;
    // Room for 64 plain bands and one band's five draws.
    constexpr std::size_t kReach = 64 + 5;
    std::size_t i = 0;
    while (i < n) {
        random.ensure(MinStdRandom::kMaxAhead);
        const float* u = random.peek();
        const std::size_t available = random.available();
        std::size_t p = 0; // values drawn from u
        while (i < n && p + kReach <= available) {
            const uint64_t next = bits_at(flagged, i) | random.marksAt(p);
            const std::size_t run = std::min<std::size_t>(next == 0 ? 64 : __builtin_ctzll(next), n - i);
            i += run;
            p += run;
            if (run == 64 || i == n) continue;
            // Entry i does more than draw and decay.
            const uint8_t flags = flagList[i];
            bool trigger = (flags & 1) != 0;
            if (!trigger) trigger = u[p++] < chance;
            if (trigger) {
                triggerBand[triggers] = static_cast<uint32_t>(i);
                for (std::size_t k = 0; k < 3; ++k)
                    triggerDraws[3 * triggers + k] = u[p + k];
                ++triggers;
                p += 3;
            }
            if (flags & 2) {
                Or[i] = 0.01f;
                Oi[i] = u[p++] - 0.5f;
            }
            ++i;
        }
        random.consume(p);
    }

    sparkleTriggers(triggerBand, triggerDraws, triggers, f);

    for (std::size_t c = 0; c < channels; ++c) {
        const std::size_t off = c * B;
        kernels_->advance_oscillators(B, Or + off, Oi + off, sparkleStepRe.data() + off,
                                      sparkleStepIm.data() + off, sparkleLevel.data() + off);
    }
}

template <class Base> void SparkleVerbSTFX<Base>::spectralFrame() noexcept {
    if (channels == 2) {
        stft.analyseStereo();
        stftStep();
        stft.synthesiseStereo();
    } else {
        stft.analyse();
        stftStep();
        stft.synthesise();
    }
}

template <class Base> void SparkleVerbSTFX<Base>::stftStep() noexcept {
    if (resolution.target != lastResolution) {
        // Never taken in this product (resolution is constant); would allocate.
        lastResolution = resolution.target;
        try {
            bands = spectrum.resize(channels, static_cast<float>(resolution.target), sampleRate,
                                    stft.blockSamples());
            updateBands();
        } catch (...) {
            bands = 0;
        }
    }
    const std::size_t B = bands;
    const std::size_t C = channels;
    if (B == 0) return;

    // A negative decay would make the accumulators grow and the prediction
    // gain blow up; zero is already an infinite length.
    const double decayValue = std::max(decay.target, 0.0);
    updateEnergyDecay(decayValue, damping.target);
    const float G = static_cast<float>((2.0 * decayValue + 5.0) / (decayValue + 20.0));

    if (C == 2) {
        // Band input, resonators, accumulator decay and prediction in one pass.
        kernels_->band_step_stereo(B, reinterpret_cast<const float*>(stft.stereoSpectrum()),
                                   bandInputIndex_.data(), bandInputFrac_.data(), resonator1Re.data(),
                                   resonator1Im.data(), resonator2Re.data(), resonator2Im.data(),
                                   predictionRe.data(), predictionIm.data(), poleRadius.data(),
                                   inputGain.data(), rotationRe.data(), rotationIm.data(), energyDecay.data(),
                                   targetEnergy.data(), correlationRe.data(), correlationIm.data(), G);
    } else {
        // Band input: the analysis spectrum interpolated at each band's bin.
        for (std::size_t c = 0; c < C; ++c) {
            const ComplexF32* S = stft.spectrum(c);
            float* inRe = bandInputRe.data() + c * B;
            float* inIm = bandInputIm.data() + c * B;
            for (std::size_t b = 0; b < B; ++b) {
                const uint32_t i = bandInputIndex_[b];
                const float t = bandInputFrac_[b];
                inRe[b] = S[i].re + (S[i + 1].re - S[i].re) * t;
                inIm[b] = S[i].im + (S[i + 1].im - S[i].im) * t;
            }
        }
        for (std::size_t c = 0; c < C; ++c) {
            const std::size_t off = c * B;
            kernels_->resonate(B, bandInputRe.data() + off, bandInputIm.data() + off,
                               resonator1Re.data() + off, resonator1Im.data() + off,
                               resonator2Re.data() + off, resonator2Im.data() + off,
                               predictionRe.data() + off, predictionIm.data() + off, poleRadius.data(),
                               inputGain.data(), rotationRe.data(), rotationIm.data());
        }
        kernels_->decay_accumulators(B, targetEnergy.data(), correlationRe.data(), correlationIm.data(),
                                     energyDecay.data());
        for (std::size_t c = 0; c < C; ++c) {
            const std::size_t off = c * B;
            kernels_->predict(B, targetEnergy.data(), correlationRe.data(), correlationIm.data(),
                              predictionRe.data() + off, predictionIm.data() + off, resonator2Re.data() + off,
                              resonator2Im.data() + off, G);
        }
    }

    const float sparkleDecayProduct = static_cast<float>(sparkle_decay.target / 20.0 * speed.target);
    const float sparkleDecayExponent = sparkleDecayProduct * 5.0f / 1000.0f;
    const float sparkleDecayFactor =
        std::min(static_cast<float>(std::exp(-2.3 * static_cast<double>(sparkleDecayExponent))),
                 SparkleLimits::kMaxSparkleGrowth);
    limitEnergy();
    updateContrast();

    SparkleFrame frame;
    frame.retriggerChance = std::min(static_cast<float>(speed.target * 5.0 * 0.001), 1.0f);
    frame.thresholdFactor = static_cast<float>(std::pow(10.0, sparkle_threshold_db.target / 10.0));
    frame.triggerFactor = 2.0f / (static_cast<float>(std::pow(10.0, -sparkle_decay.target / 5.0)) + 1.0f);
    frame.sparkleDecayFactor = sparkleDecayFactor;
    frame.shimmer = static_cast<float>(shimmer.target);
    frame.shimmerGain = frame.shimmer >= 0.0f ? std::sqrt(frame.shimmer) : 0.0f;
    frame.lastBin = static_cast<float>(stft.bins() - 1);
    const float interval = static_cast<float>(stft.interval());
    frame.levelCeiling = SparkleLimits::kLevelCeiling * SparkleLimits::kEnergyCeiling * interval * interval;
    updateSparkles(frame);

    updateSparkleDensityGains();

    // Resynthesis: each sounding sparkle is spread over its two nearest bins.
    const std::size_t bins = stft.bins();
    if (C == 2) {
        float* S = reinterpret_cast<float*>(stft.stereoSpectrum());
        std::memset(S, 0, sizeof(float) * 4 * (bins + 1));
        kernels_->resynthesise_stereo(B, S, outputIndex_.data(), outputFrac_.data(), outputLower_.data(),
                                      densityGain.data(), densityGain.data() + B, sparkleOscRe.data(),
                                      sparkleOscIm.data(), sparkleOscRe.data() + B, sparkleOscIm.data() + B);
    } else {
        for (std::size_t c = 0; c < C; ++c)
            std::memset(stft.spectrum(c), 0, sizeof(ComplexF32) * (bins + 1));
        for (std::size_t c = 0; c < C; ++c) {
            ComplexF32* S = stft.spectrum(c);
            const std::size_t off = c * B;
            for (std::size_t b = 0; b < B; ++b) {
                const float g = densityGain[off + b];
                if (!(g > 0.0f)) continue;
                const uint32_t i = outputIndex_[b];
                const float t = outputFrac_[b];
                const float vr = sparkleOscRe[off + b] * g;
                const float vi = sparkleOscIm[off + b] * g;
                S[i].re += vr * (1.0f - t);
                S[i].im += vi * (1.0f - t);
                S[i + 1].re += vr * t;
                S[i + 1].im += vi * t;
            }
        }
    }
}

// Which sparkles sound: every band whose output frequency lies within the cut
// range, thinned with density d < 1 to the loudest 1 + d³·(n − 1) per channel
// (the fractional last one at the square root of the fraction).
template <class Base> void SparkleVerbSTFX<Base>::updateSparkleDensityGains() noexcept {
    const std::size_t B = bands;
    const std::size_t C = channels;
    const float d = std::clamp(static_cast<float>(sparkle_density.target), 0.0f, 1.0f);
    // Candidate mask: the output frequency (a moved band counts where
    // shimmer put it) within the inclusive cut range. Made again only when
    // an output position or the cut range changed.
    float lowCut, highCut;
    float_cut_range(low_cut_hz.target, high_cut_hz.target, lowCut, highCut);
    if (candidatesStale_ || !(lowCut == candidatesLow_ && highCut == candidatesHigh_)) {
        const float fftSize = static_cast<float>(stft.fftSamples());
        kernels_->candidate_mask(B, outputBin.data(), sampleRate, fftSize, lowCut, highCut,
                                 candidates_.data());
        candidateCount_ = 0;
        for (std::size_t b = 0; b < B; ++b)
            candidateCount_ += candidates_[b] > 0.0f ? 1 : 0;
        candidatesStale_ = false;
        candidatesLow_ = lowCut;
        candidatesHigh_ = highCut;
        gainsAreCandidates_ = false;
    }
    const float* mask = candidates_.data();
    if (d >= 1.0f) {
        if (!gainsAreCandidates_)
            for (std::size_t c = 0; c < C; ++c)
                std::memcpy(densityGain.data() + c * B, mask, sizeof(float) * B);
        gainsAreCandidates_ = true;
        return;
    }
    gainsAreCandidates_ = false;
    const std::size_t n = candidateCount_;
    if (n == 0) {
        std::fill(densityGain.begin(), densityGain.end(), 0.0f);
        return;
    }
    const float count = d * (d * d) * static_cast<float>(n - 1) + 1.0f;
    const std::size_t K = std::min(static_cast<std::size_t>(std::floor(count)), n - 1);
    const float fraction = std::sqrt(count - static_cast<float>(K));
    uint32_t* keys = densityKeys_.data();
    for (std::size_t c = C; c-- > 0;) {
        const float* L = sparkleLevel.data() + c * B;
        float* g = densityGain.data() + c * B;
        // Levels are never negative, so their bit patterns order like them;
        // candidates sit one above, every other band at 0 below them all.
        kernels_->density_keys(B, keys, L, mask);
        // Only the level at descending rank K matters, not the full order.
        std::size_t bucketSize = 0;
        const uint32_t* bucket = densityBucket_.data();
        const uint32_t pivot = select_descending(*kernels_, keys, B, K, densityPivot_[c], densityTop_.data(),
                                                 densityBucket_.data(), &bucketSize, densityWork_.data());
        densityPivot_[c] = pivot;
        const std::size_t above = kernels_->density_above(B, g, keys, pivot);
        std::size_t equalFull = K - above; // ties at the pivot that still get gain 1
        for (std::size_t k = 0; k < bucketSize; ++k) {
            const std::size_t b = bucket[k];
            if (keys[b] != pivot) continue;
            if (equalFull > 0) {
                g[b] = 1.0f;
                --equalFull;
            } else {
                g[b] = fraction;
                break;
            }
        }
    }
}

template <class Base> void SparkleVerbSTFX<Base>::fillMeters() noexcept {
    const std::size_t B = bands;
    const std::size_t C = channels;
    if (B == 0) return;
    auto& E = spectrum.energy;
    const float interval = static_cast<float>(stft.interval());
    const float scale = (1.0f / interval) / interval;
    float* shimmerMeter = E[2 * C + 1].data();
    std::fill(shimmerMeter, shimmerMeter + B, 0.0f);
    const float* bin = bandBin.data();
    const float* out = outputBin.data();
    uint32_t* moved = densityWork_.data();
    for (std::size_t c = 0; c < C; ++c) {
        const float* g = densityGain.data() + c * B;
        const float* L = sparkleLevel.data() + c * B;
        // A sparkle at its own band's bin is nearest to that band, and no
        // other unmoved band shares the slot.
        kernels_->sparkle_meter_in_place(B, E[C + c].data(), g, L, bin, out, scale);
        const std::size_t movedCount = kernels_->moved_bands(B, g, bin, out, moved);
        for (std::size_t k = 0; k < movedCount; ++k) {
            const std::size_t b = moved[k];
            const float x = out[b];
            // Moved by shimmer or silenced: the band whose centre is nearest;
            // a tie goes up.
            std::size_t j = static_cast<std::size_t>(std::lower_bound(bin, bin + B, x) - bin);
            if (j == B) {
                j = B - 1;
            } else if (j > 0 && x - bin[j - 1] < bin[j] - x) {
                --j;
            }
            const float level = scale * (g[b] * (g[b] * L[b]));
            float* meter = E[C + c].data();
            meter[j] = std::max(meter[j], level);
            if (x > bin[b]) shimmerMeter[j] = std::max(shimmerMeter[j], level);
        }
    }
    float* target = E[2 * C].data();
    const float targetScale = scale / static_cast<float>(C);
    for (std::size_t b = 0; b < B; ++b)
        target[b] = contrastEnergy[b] * targetScale;
}

template class SparkleVerbSTFX<LibraryEffectBase<float>>;

} // namespace brindlewick_cpp
