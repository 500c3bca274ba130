/*
 * Stress-tests the spill queue across two threads. The main thread pushes 200,000 value events
 * with ids counting up from 0, in random bursts of 1 to 120, which is more than the ring built
 * with 44 holds. A consumer thread drains over and over and checks that each id equals a running
 * counter. The done flag, stored with release and loaded with acquire, ends the consumer's loop.
 */
#include "plugin/src/shell/util/spill_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "plugin/src/shell/events.hpp"

using namespace vremo_plugin::shell;
using events::MainToAudioParamEvent;

// One producer pushing bursts larger than the ring, one consumer draining
// at its own pace: every event arrives once, in order.
TEST(SpillQueue, TwoThreadsKeepOrderAndLoseNothing) {
    auto [send, recv] = util::spill_queue<MainToAudioParamEvent>(44);
    constexpr uint32_t kCount = 200'000;
    std::atomic<bool> done{false};

    std::thread consumer([&, r = std::move(recv)]() mutable {
        uint32_t expected = 0;
        bool ok = true;
        auto take = [&](const MainToAudioParamEvent& e) {
            if (e.id != expected) ok = false;
            ++expected;
        };
        while (!done.load(std::memory_order_acquire))
            r.drain(take);
        // This last drain picks up events pushed after the consumer's final in-loop drain but
        // before it saw done; without it expected would fall short of kCount.
        r.drain(take);
        EXPECT_TRUE(ok);
        EXPECT_EQ(expected, kCount);
    });

    std::mt19937 rng(7);
    uint32_t next = 0;
    while (next < kCount) {
        // min caps the last burst so next never passes kCount, and the fixed seed 7 gives the same
        // burst sizes on every run.
        const uint32_t burst = std::min(kCount - next, std::uniform_int_distribution<uint32_t>(1, 120)(rng));
        for (uint32_t i = 0; i < burst; ++i)
            send.push({MainToAudioParamEvent::Value, next++, 0.0});
        // About one burst in four yields, which varies how full the ring is when the next burst
        // starts.
        if (rng() % 4 == 0) std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
    consumer.join();
}
