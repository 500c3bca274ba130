// What the plug-in sends its engine at the product's default parameters
// (Length 0.5, Tone 0.8 as f32, Rate 5, Decay 0, Density 1, Shimmer 0, no cuts).
#pragma once

#include "src/brindlewick_cpp/brindlewick.hpp"

namespace bench {

inline brindlewick_cpp::EngineParams product_default_engine_params() {
    brindlewick_cpp::EngineParams p;
    p.mix = 1.0f;
    p.decay = 3.0f;
    p.damping = static_cast<float>(6.0 - 6.95 * static_cast<double>(0.8f));
    p.speed = 5.0f;
    p.sparkle_decay = 0.0f;
    p.sparkle_density = 1.0f;
    p.shimmer = 0.0f;
    p.low_cut_hz = 20.0f;
    p.high_cut_hz = 20000.0f;
    return p;
}

} // namespace bench
