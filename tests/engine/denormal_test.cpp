// Long tails decay through the subnormal range: processing runs with
// flush-to-zero and gives the caller its own floating-point mode back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/engine_support.hpp"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

bool subnormal_in(const std::vector<float>& v) {
    for (float x : v)
        if (std::fpclassify(x) == FP_SUBNORMAL) return true;
    return false;
}

TEST(Denormals, TailsFlushToZeroAndTheCallersModeIsKept) {
#if defined(__SSE__)
    // A host thread without flush-to-zero. Bits 0-5 are sticky exception
    // flags that any arithmetic may set; the rest is the mode.
    constexpr unsigned kMode = ~0x3Fu;
    const unsigned before = _mm_getcsr() & ~0x8040u;
    _mm_setcsr(before);
#endif
    auto e = engine_test::make_engine(48000.0, {.decay = 0.05f, .damping = -0.95f, .sparkle_decay = -10.0f});
    ASSERT_TRUE(e);
    engine_test::Noise noise(3, 1.0e-3f);
    for (int i = 0; i < 4800; ++i)
        engine_test::step(*e, noise(), noise());
    for (int i = 0; i < 48000 * 20; ++i)
        engine_test::step(*e, 0.0f, 0.0f);
#if defined(__SSE__)
    EXPECT_EQ(_mm_getcsr() & kMode, before & kMode);
#endif
    const auto& fx = e->effect();
    for (const std::vector<float>* v :
         {&fx.resonator1Re, &fx.resonator2Im, &fx.predictionRe, &fx.targetEnergy, &fx.correlationRe,
          &fx.sparkleLevel, &fx.sparkleOscRe, &fx.sparkleOscIm})
        EXPECT_FALSE(subnormal_in(*v));
}

// As a fast tail fades, the correlation that sets each new phase step passes
// below 1e-19, where its square flushes to zero: the step stays a unit step
// (or smaller, once the correlation is below the 1e-30 guard), never huge.
TEST(Denormals, PhaseStepsStayUnitStepsAsATailFades) {
    auto e = engine_test::make_engine(48000.0, {.decay = 600.0f, .speed = 100.0f}, 1234u, 256);
    ASSERT_TRUE(e);
    engine_test::Noise noise(11, 0.5f);
    std::vector<float> l(256), r(256), ol(256), orr(256);
    const auto& fx = e->effect();
    int tiny_frames = 0;
    double peak = 0.0;
    for (int block = 0; block < 48000 * 3 / 256; ++block) {
        const bool on = block < 48000 / 4 / 256; // a quarter second of noise, then silence
        for (std::size_t i = 0; i < l.size(); ++i) {
            l[i] = on ? noise() : 0.0f;
            r[i] = on ? noise() : 0.0f;
        }
        ASSERT_TRUE(e->process(l, r, ol, orr, 256));
        for (std::size_t k = 0; k < fx.sparkleStepRe.size(); ++k)
            peak = std::max(peak, std::hypot(static_cast<double>(fx.sparkleStepRe[k]),
                                             static_cast<double>(fx.sparkleStepIm[k])));
        bool tiny = false;
        for (std::size_t b = 0; b < fx.correlationRe.size(); ++b)
            tiny |= fx.correlationRe[b] != 0.0f &&
                    std::hypot(fx.correlationRe[b], fx.correlationIm[b]) < 1.0e-19f;
        tiny_frames += tiny;
    }
    EXPECT_GT(tiny_frames, 0);
    EXPECT_LE(peak, 1.000001);
}

TEST(Reset, ClearsBandStateButKeepsMovedPositionsAndTheFade) {
    auto e = engine_test::make_engine(48000.0, {.shimmer = 1.0f});
    ASSERT_TRUE(e);
    engine_test::Noise noise(8);
    for (int i = 0; i < 24000; ++i)
        engine_test::step(*e, noise(), noise());
    ASSERT_TRUE(engine_test::apply(*e, {.mix = 0.5f, .shimmer = 1.0f}));
    engine_test::step(*e, 0.0f, 0.0f); // a fade starts
    const double fade = e->effect().fadeProgress();
    const std::vector<float> moved = e->effect().outputBin;
    ASSERT_NE(moved, e->effect().bandBin);

    e->reset();
    const auto& fx = e->effect();
    EXPECT_EQ(fx.fadeProgress(), fade);
    EXPECT_EQ(fx.outputBin, moved);
    EXPECT_EQ(fx.mix.from, fx.mix.to); // parameters snapped
    EXPECT_EQ(fx.mix.to, 0.5);
    EXPECT_EQ(engine_test::sum(fx.targetEnergy), 0.0);
    EXPECT_EQ(engine_test::sum(fx.sparkleLevel), 0.0);
    EXPECT_EQ(engine_test::sum(fx.resonator2Re), 0.0);
    // Silence after a reset stays silent.
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ(engine_test::step(*e, 0.0f, 0.0f).left, 0.0f);
}

} // namespace
