/*
 * Exercises the channel across threads. Several producers share copies of a bounded sender, a
 * sender blocked on a full channel is released by closing the receiver, recv waits for a value
 * from another thread, and StopFlag cuts a sleep short. Each test reads the values its threads
 * wrote only after joining them.
 */
#include "plugin/src/framework/util/channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace vremo_plugin::framework::util::channel;
using namespace std::chrono_literals;

// Each value encodes its producer and index as p * 1000 + i, so 2005 is producer 2's sixth value.
// The receiver gets p by division and checks i by remainder against that producer's counter. Order
// is checked within one producer only, not across producers.
TEST(ChannelThreads, ManyProducersLoseNothingAndKeepEachOnesOrder) {
    constexpr int kProducers = 4, kEach = 1000;
    auto [tx, rx] = bounded<int>(16); // small, so producers really wait
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([p, tx = tx]() mutable {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(tx.send(p * kEach + i));
        });
    { auto gone = std::move(tx); }

    std::vector<int> next(kProducers, 0);
    int received = 0;
    // This loop ends only because the main thread's sender was dropped just above; otherwise recv
    // would keep waiting after the producers finish.
    while (auto v = rx.recv()) { // ends once every producer is done
        const int p = *v / kEach;
        ASSERT_EQ(*v % kEach, next[p]++);
        ++received;
    }
    // The join comes after draining because producers block on the 16-slot channel, so joining
    // first would leave them waiting forever.
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(received, kProducers * kEach);
}

TEST(ChannelThreads, SenderBlockedOnAFullChannelWakesWhenTheReceiverCloses) {
    auto [tx, rx] = bounded<int>(1);
    // Fills the single slot, so the thread's send has to block.
    ASSERT_EQ(tx.try_send(1), std::nullopt);
    bool result = true;
    // The thread writes result, and it is read only after the join.
    std::thread blocked([&, tx = std::move(tx)]() mutable { result = tx.send(2); });
    rx.close();
    blocked.join(); // would hang if the sender were not woken
    EXPECT_FALSE(result);
}

TEST(ChannelThreads, RecvWaitsForAValueFromAnotherThread) {
    auto [tx, rx] = unbounded<int>();
    std::thread producer([tx = std::move(tx)]() mutable { tx.send(42); });
    EXPECT_EQ(rx.recv(), 42);
    producer.join();
}

TEST(ChannelThreads, StopWakesASleeperAtOnce) {
    StopFlag flag;
    bool still_running = true;
    std::thread sleeper([&] { still_running = flag.sleep_for(1h); });
    flag.stop();
    sleeper.join(); // would take an hour if stop() did not interrupt the sleep
    EXPECT_FALSE(still_running);
    EXPECT_TRUE(flag.stopped());
    EXPECT_FALSE(flag.sleep_for(1h)); // returns at once once stopped
}
