// Ten minutes of full-scale noise into an infinite length with shimmer: the
// tail must level off and stay finite.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/engine_support.hpp"

TEST(EngineSoak, InfiniteLengthTenMinutesOfNoiseLevelsOff) {
    const double rate = 48000.0;
    auto e = engine_test::make_engine(rate, {.decay = 0.0f, .shimmer = 0.5f});
    ASSERT_TRUE(e);
    engine_test::Noise noise(2024);
    const double interval = static_cast<double>(e->effect().stft.interval());
    const double ceiling = brindlewick_cpp::SparkleLimits::kEnergyCeiling * interval * interval;
    std::vector<double> rms_per_minute;
    const long minute = static_cast<long>(rate) * 60;
    double acc = 0.0;
    for (long i = 0; i < 10 * minute; ++i) {
        const engine_test::Frame out = engine_test::step(*e, noise(), noise());
        ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << "sample " << i;
        acc += static_cast<double>(out.left) * out.left + static_cast<double>(out.right) * out.right;
        if ((i + 1) % minute == 0) {
            rms_per_minute.push_back(std::sqrt(acc / (2.0 * minute)));
            acc = 0.0;
            ASSERT_LE(engine_test::sum(e->effect().targetEnergy), ceiling * 1.0001);
            ASSERT_TRUE(engine_test::state_finite(*e));
        }
    }
    // Full after about three minutes; from then on the level holds.
    for (std::size_t m = 4; m < rms_per_minute.size(); ++m)
        EXPECT_NEAR(rms_per_minute[m], rms_per_minute[3], 0.1 * rms_per_minute[3]) << "minute " << m + 1;
    EXPECT_LT(rms_per_minute.back(), 100.0);
}
