/*
 * Runs the triple buffer across two threads. A producer publishes 2,000,000 Pair values with b =
 * ~a while the main thread keeps taking. Each taken value must be whole, with halves that agree,
 * and strictly newer than the last one taken. Once the producer is done, the final value must have
 * been taken and nothing must remain.
 */
#include "tarvo/src/triple_buffer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tarvo::triple_buffer;

namespace {
// A value whose halves must always agree: a torn read would show a mismatch.
struct Pair {
    uint64_t a;
    uint64_t b;
};
} // namespace

TEST(TripleBuffer, ReaderSeesOnlyWholeValuesInPublishOrder) {
    auto [writer, reader] = make(Pair{0, 0});
    constexpr uint64_t kCount = 2'000'000;
    std::atomic<bool> done{false};

    std::thread producer([&, w = std::move(writer)]() mutable {
        for (uint64_t i = 1; i <= kCount; ++i)
            w.publish(Pair{i, ~i});
        done.store(true, std::memory_order_release);
    });

    uint64_t last = 0;
    uint64_t takes = 0;
    Pair p{};
    for (;;) {
        // The flag is read before draining. If it was already set, the release/acquire pair makes
        // every publish visible to the drain that follows, so the loop cannot stop with the newest
        // value still untaken.
        const bool finished = done.load(std::memory_order_acquire);
        while (reader.take(p)) {
            ASSERT_EQ(p.b, ~p.a) << "torn value";
            // Values may be skipped, since only the newest is kept, but never repeated or
            // reordered.
            ASSERT_GT(p.a, last) << "value went backwards or repeated";
            last = p.a;
            ++takes;
        }
        if (finished) break;
    }
    producer.join();
    EXPECT_EQ(last, kCount) << "the newest value must always be reachable";
    EXPECT_GT(takes, 0u);
    EXPECT_FALSE(reader.take(p));
}
