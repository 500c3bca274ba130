/*
 * Checks the channel on a single thread. try_recv tells a momentarily empty channel from one whose
 * senders are all gone, queued values outlive their senders but not a closed receiver, bounded
 * try_send reports Full at capacity, try_recv_latest keeps only the newest value, and
 * default-constructed ends act disconnected.
 */
#include "plugin/src/framework/util/channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace vremo_plugin::framework::util::channel;

TEST(Channel, UnboundedKeepsOrderAndReportsEmptyThenDisconnected) {
    auto [tx, rx] = unbounded<int>();
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    // 3000 values go in and come back in exactly the order they were sent.
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(tx.send(i));
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(rx.try_recv().value(), i);

    // Values queued before the last sender went away are still delivered.
    auto copy = tx;
    ASSERT_TRUE(copy.send(7));
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.try_recv().value(), 7);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty); // `copy` is still there
    { auto gone = std::move(copy); }
    // Disconnected is reported only once every sender copy is gone and the queue is empty.
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, DroppedReceiverFailsSendsAndDropsQueuedValues) {
    auto [tx, rx] = unbounded<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(1);
    ASSERT_TRUE(tx.send(value));
    rx.close();
    // A use count of 1 shows that close() destroyed the queued shared_ptr right away, rather than
    // holding it until the receiver is destroyed.
    EXPECT_EQ(value.use_count(), 1); // the queued copy is gone
    EXPECT_FALSE(tx.send(value));
    EXPECT_EQ(tx.try_send(value), TrySendError::Disconnected);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
}

TEST(Channel, BoundedTrySendRespectsCapacity) {
    auto [tx, rx] = bounded<int>(2);
    EXPECT_EQ(tx.try_send(1), std::nullopt);
    EXPECT_EQ(tx.try_send(2), std::nullopt);
    // With capacity 2, the third value is refused as Full. Taking one value frees a slot for 4,
    // which is then delivered after 2.
    EXPECT_EQ(tx.try_send(3), TrySendError::Full);
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_EQ(tx.try_send(4), std::nullopt);
    EXPECT_EQ(rx.try_recv().value(), 2);
    EXPECT_EQ(rx.try_recv().value(), 4);
    // A capacity of zero is a fatal error.
    EXPECT_THROW(bounded<int>(0), vremo_plugin::FatalError);
}

TEST(Channel, TryRecvLatestKeepsOnlyTheNewest) {
    auto [tx, rx] = unbounded<std::string>();
    EXPECT_EQ(rx.try_recv_latest(), std::nullopt);
    for (const char* s : {"a", "b", "c"})
        ASSERT_TRUE(tx.send(s));
    // All three queued values are taken, only the last is returned, and the queue is left empty.
    EXPECT_EQ(rx.try_recv_latest(), "c");
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);

    // A disconnected channel still gives up what it holds.
    ASSERT_TRUE(tx.send("d"));
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.try_recv_latest(), "d");
    // Once drained, try_recv_latest gives nullopt, whether the channel is merely empty or
    // disconnected.
    EXPECT_EQ(rx.try_recv_latest(), std::nullopt);
}

TEST(Channel, UnconnectedEndsFailQuietly) {
    // Default-constructed ends belong to no channel and behave as disconnected.
    Sender<int> tx;
    Receiver<int> rx;
    EXPECT_FALSE(tx.send(1));
    EXPECT_EQ(tx.try_send(1), TrySendError::Disconnected);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
    EXPECT_EQ(rx.recv(), std::nullopt);
}
