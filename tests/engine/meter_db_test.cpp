// Meter energy to dB: 10·log10 of the energy floored at 1e-12, clamped to
// [-60, 24].
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/energy_db.hpp"
#include "engine/kernels.hpp"

// The build this processor runs; every build gives the same values (kernel_variants_test.cpp).
const auto energy_to_db = brindlewick_cpp::kernels().energy_to_db;

namespace {

float db_of(float e) {
    float d = 0.0f;
    energy_to_db(&e, &d, 1);
    return d;
}

TEST(MeterDb, FloorCeilingAndExactPoints) {
    const struct {
        float energy;
        float db;
    } cases[] = {
        {1000.0f, 24.0f},
        {1.0e30f, 24.0f},
        {std::numeric_limits<float>::infinity(), 24.0f},
        {0.0f, -60.0f},
        {-1.0f, -60.0f},
        {1.0e-12f, -60.0f},
        {std::numeric_limits<float>::quiet_NaN(), -60.0f},
        {1.0f, 0.0f},
        {100.0f, 20.0f},
        {1.0e-6f, -60.0f},
        {1.0e-3f, -30.0f},
        {2.0f, 3.0103f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(db_of(c.energy), c.db, 1e-4f) << c.energy;
}

// Against the library logarithm over every 37th float from 1e-13 to 1e3.
TEST(MeterDb, MatchesTheLibraryLogarithm) {
    std::vector<float> energy, db;
    uint32_t lo, hi;
    const float flo = 1.0e-13f, fhi = 1.0e3f;
    std::memcpy(&lo, &flo, 4);
    std::memcpy(&hi, &fhi, 4);
    for (uint32_t b = lo; b < hi; b += 37) {
        float f;
        std::memcpy(&f, &b, 4);
        energy.push_back(f);
    }
    db.resize(energy.size());
    energy_to_db(energy.data(), db.data(), energy.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < energy.size(); ++i) {
        double ref = 10.0 * std::log10(std::max(static_cast<double>(energy[i]), 1.0e-12));
        ref = std::min(24.0, std::max(-60.0, ref));
        worst = std::max(worst, std::fabs(ref - db[i]));
    }
    EXPECT_LT(worst, 2e-5);
}

} // namespace
