// Helpers shared by the engine tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/brindlewick_cpp.hpp"

namespace engine_test {

using brindlewick_cpp::BrindlewickCpp;

// Deterministic white noise in [-amplitude, amplitude).
class Noise {
  public:
    // The seed is used directly as the generator's state.
    explicit Noise(uint32_t seed, float amplitude = 1.0f) : x_(seed), amplitude_(amplitude) {}
    float operator()() {
        // A linear congruential step, modulo 2^32 through uint32 wrap-around.
        x_ = x_ * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 lie in [0, 2); subtracting 1 gives [-1, 1) before
        // scaling. For example, x_ >> 8 = 2^23 gives 0.
        return (static_cast<float>(x_ >> 8) / 8388608.0f - 1.0f) * amplitude_;
    }

  private:
    uint32_t x_;
    float amplitude_;
};

// The defaults that make_engine applies before configuring, unless a test overrides them.
struct Params {
    float mix = 1.0f, decay = 3.0f, damping = 0.0f, speed = 5.0f, sparkle_decay = 0.0f,
          sparkle_density = 1.0f, shimmer = 0.0f, low_cut_hz = 20.0f, high_cut_hz = 20000.0f;
};

inline bool apply(BrindlewickCpp& e, const Params& p) {
    return e.set_params(p.mix, p.decay, p.damping, p.speed, p.sparkle_decay, p.sparkle_density, p.shimmer,
                        p.low_cut_hz, p.high_cut_hz);
}

// A seeded engine with `p` already in place when configured, so no fade runs.
inline std::unique_ptr<BrindlewickCpp> make_engine(double rate, const Params& p = {}, uint32_t seed = 1234u,
                                                   uint32_t max_block = 1) {
    // A fixed seed makes runs repeatable. Parameters are set before configure, and null is
    // returned if any step is refused.
    auto e = brindlewick_cpp::bridge::brindlewick_new_seeded(seed);
    if (!e || !apply(*e, p) || !e->configure(rate, max_block)) return nullptr;
    return e;
}

struct Frame {
    float left;
    float right;
};

// Sends one frame through process as four one-element spans. The output starts at zero, so a
// refused call reads as silence.
inline Frame step(BrindlewickCpp& e, float left, float right) {
    Frame out{0.0f, 0.0f};
    e.process(std::span<const float>(&left, 1), std::span<const float>(&right, 1),
              std::span<float>(&out.left, 1), std::span<float>(&out.right, 1), 1);
    return out;
}

inline bool all_finite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// Every list of band state that persists from frame to frame.
inline bool state_finite(const BrindlewickCpp& engine) {
    const auto& e = engine.effect();
    for (const std::vector<float>* v :
         {&e.resonator1Re, &e.resonator1Im, &e.resonator2Re, &e.resonator2Im, &e.predictionRe,
          &e.predictionIm, &e.targetEnergy, &e.contrastEnergy, &e.correlationRe, &e.correlationIm,
          &e.sparkleLevel, &e.sparkleStepRe, &e.sparkleStepIm, &e.sparkleOscRe, &e.sparkleOscIm, &e.outputBin,
          &e.densityGain})
        if (!all_finite(*v)) return false;
    // The per-band energy lists in the spectrum also persist, so they are checked too.
    for (const auto& list : e.spectrum.energy)
        if (!all_finite(list)) return false;
    return true;
}

// Sums in double, so long lists of small floats keep their precision.
inline double sum(const std::vector<float>& v) {
    double s = 0.0;
    for (float x : v)
        s += x;
    return s;
}

} // namespace engine_test
