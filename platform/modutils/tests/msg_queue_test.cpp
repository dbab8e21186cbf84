/*
 * Exercises MsgQueue from one and from several threads: FIFO order up to capacity, zero padding of
 * short items, refusal of oversized items and short output buffers, blocking on full and empty
 * queues, wake-up by shutdown, and no loss under concurrent producers and consumers. Frames are 15
 * bytes filled with one tag byte, so a popped frame shows which push it came from.
 */
#include "msgqueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace {

using Frame = std::array<uint8_t, 15>;

Frame frame(uint8_t tag)
{
    Frame f{};
    f.fill(tag);
    return f;
}

TEST(MsgQueue, KeepsOrderUpToCapacityAndPadsShortItems)
{
    MsgQueue queue(15, 3);
    EXPECT_TRUE(queue.isEmpty());
    for (uint8_t tag = 1; tag <= 3; ++tag) ASSERT_TRUE(queue.push(frame(tag).data(), 15));
    EXPECT_EQ(queue.size(), 3u);

    Frame out{};
    for (uint8_t tag = 1; tag <= 3; ++tag) {
        ASSERT_TRUE(queue.pop(out.data(), out.size()));
        EXPECT_EQ(out, frame(tag));
    }
    EXPECT_TRUE(queue.isEmpty());

    const uint8_t piece[2] = {0xAA, 0xBB};
    // A 2-byte item in 15-byte slots: the queue zero-pads bytes 2 to 14, checked here at both
    // ends.
    ASSERT_TRUE(queue.push(piece, sizeof piece));
    ASSERT_TRUE(queue.pop(out.data(), out.size()));
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[1], 0xBB);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[14], 0);
}

TEST(MsgQueue, RefusesOversizedItemsAndShortOutputBuffers)
{
    MsgQueue queue(13, 2);
    std::array<uint8_t, 14> big{};
    EXPECT_FALSE(queue.push(big.data(), big.size()));
    EXPECT_TRUE(queue.isEmpty());
    ASSERT_TRUE(queue.push(big.data(), 13));
    std::array<uint8_t, 12> small{};
    // A 12-byte buffer is shorter than one item, so pop refuses and the stored item stays in the
    // queue.
    EXPECT_FALSE(queue.pop(small.data(), small.size()));
    EXPECT_EQ(queue.size(), 1u);
}

TEST(MsgQueue, ProducerBlockedOnFullQueueIsReleasedByAPop)
{
    MsgQueue queue(15, 2);
    ASSERT_TRUE(queue.push(frame(1).data(), 15));
    ASSERT_TRUE(queue.push(frame(2).data(), 15));

    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        EXPECT_TRUE(queue.push(frame(3).data(), 15));
        pushed = true;
    });
    // The producer cannot finish while the queue is full, whatever the scheduling.
    EXPECT_FALSE(pushed.load());
    // Both slots are taken, so the producer's push stays in its wait until the pop below frees
    // one.
    EXPECT_EQ(queue.size(), 2u);

    Frame out{};
    ASSERT_TRUE(queue.pop(out.data(), out.size()));
    EXPECT_EQ(out, frame(1));
    // The pop's notify_one wakes the producer; joining makes sure its push finished before the
    // order 1, 2, 3 is checked.
    producer.join();
    EXPECT_TRUE(pushed.load());
    ASSERT_TRUE(queue.pop(out.data(), out.size()));
    EXPECT_EQ(out, frame(2));
    ASSERT_TRUE(queue.pop(out.data(), out.size()));
    EXPECT_EQ(out, frame(3));
}

TEST(MsgQueue, ConsumerBlockedOnEmptyQueueGetsTheNextItem)
{
    MsgQueue queue(15, 1);
    Frame received{};
    // The consumer may start waiting before or after the push; either way its pop returns frame 7.
    std::thread consumer([&] { EXPECT_TRUE(queue.pop(received.data(), received.size())); });
    ASSERT_TRUE(queue.push(frame(7).data(), 15));
    consumer.join();
    EXPECT_EQ(received, frame(7));
}

TEST(MsgQueue, ShutdownWakesBlockedCallers)
{
    MsgQueue full(15, 1);
    ASSERT_TRUE(full.push(frame(1).data(), 15));
    MsgQueue empty(15, 1);
    std::atomic<int> returned{0};
    std::thread producer([&] {
        EXPECT_FALSE(full.push(frame(2).data(), 15));
        ++returned;
    });
    std::thread consumer([&] {
        Frame out{};
        EXPECT_FALSE(empty.pop(out.data(), out.size()));
        ++returned;
    });
    // Each thread is blocked on a different queue, one full and one empty; shutdown's notify_all
    // ends both waits with false.
    full.shutdown();
    empty.shutdown();
    producer.join();
    consumer.join();
    EXPECT_EQ(returned.load(), 2);
    Frame out{};
    // full still holds frame 1, yet pop refuses it after shutdown.
    EXPECT_FALSE(full.pop(out.data(), out.size()));
    EXPECT_TRUE(full.isShutdown());
}

TEST(MsgQueue, ManyProducersAndConsumersLoseNothing)
{
    constexpr int kPerProducer = 500;
    MsgQueue queue(sizeof(uint32_t), 10);
    std::atomic<uint64_t> sum{0};
    std::vector<std::thread> threads;
    for (uint32_t p = 0; p < 3; ++p) {
        threads.emplace_back([&queue, p] {
            for (uint32_t i = 1; i <= kPerProducer; ++i) {
                // Each producer's values are distinct, so the sum of everything popped must match
                // the sum of all 1500 values pushed; a capacity of 10 makes producers block along
                // the way.
                const uint32_t value = p * 100000 + i;
                ASSERT_TRUE(queue.push(&value, sizeof value));
            }
        });
    }
    for (int c = 0; c < 3; ++c) {
        threads.emplace_back([&queue, &sum] {
            for (int i = 0; i < kPerProducer; ++i) {
                uint32_t value = 0;
                ASSERT_TRUE(queue.pop(&value, sizeof value));
                sum += value;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    uint64_t expected = 0;
    for (uint32_t p = 0; p < 3; ++p)
        for (uint32_t i = 1; i <= kPerProducer; ++i) expected += p * 100000 + i;
    EXPECT_EQ(sum.load(), expected);
    EXPECT_TRUE(queue.isEmpty());
}

}  // namespace
