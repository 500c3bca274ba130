// Engines built, configured and destroyed on several threads at once: FFT
// planning is serialised by the planner lock, and every engine still
// computes the same output for the same seed.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/engine/engine_support.hpp"

TEST(PlannerLock, ConcurrentConfigurationGivesIdenticalEngines) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 8;
    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0};
    std::vector<std::vector<float>> outputs(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Churn: plans of several sizes made and destroyed.
                auto other = engine_test::make_engine(rates[(t + round) % 4]);
                if (!other) ++failures[t];
            }
            auto e = engine_test::make_engine(48000.0, {.shimmer = 0.4f}, 99u);
            if (!e) {
                ++failures[t];
                return;
            }
            engine_test::Noise noise(5);
            for (int i = 0; i < 4800; ++i)
                outputs[t].push_back(engine_test::step(*e, noise(), noise()).left);
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0);
        EXPECT_EQ(outputs[t], outputs[0]) << "thread " << t;
    }
}
