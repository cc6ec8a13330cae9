// The bounded queue between the receive, process and request threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "head/locked_queue.h"

namespace {

// A default-constructed queue has no capacity limit, so TryPush must succeed for each of the 5000
// values. Pops then have to return them first in, first out, and the pop that finds the queue
// empty returns false.
TEST(LockedQueue, UnboundedTakesAnyNumberInOrder)
{
    LockedQueue<int> q;
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(q.TryPush(i));
    }
    int n = -1;
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(q.TryPop(n));
        ASSERT_EQ(n, i);
    }
    EXPECT_FALSE(q.TryPop(n));
    EXPECT_EQ(n, 4999);  // a failed pop leaves the output alone
    EXPECT_TRUE(q.IsEmpty());
}

TEST(LockedQueue, LoweredCapacityKeepsElementsAndRefusesUntilDrainedBelowIt)
{
    LockedQueue<int> q(10);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(q.TryPush(i));
    }
    EXPECT_FALSE(q.TryPush(10));
    // Lowering the capacity drops nothing, so ten elements now sit in a queue limited to three.
    // The seven pops below leave sizes 9 down to 3, and a push is refused at each of them because
    // it needs a size strictly under the capacity. The eighth pop leaves 2, which gives room for
    // 42 and not for 43.
    q.SetCapacity(3);
    EXPECT_EQ(q.Size(), 10u);
    int n = 0;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(q.TryPop(n));
        EXPECT_FALSE(q.TryPush(99)) << "size " << q.Size();
    }
    ASSERT_TRUE(q.TryPop(n));  // 2 left: below 3
    EXPECT_TRUE(q.TryPush(42));
    EXPECT_FALSE(q.TryPush(43));
}

TEST(LockedQueue, ProducersAndConsumerNeitherLoseNorDuplicate)
{
    LockedQueue<int> q(64);
    constexpr int kPerProducer = 20000;
    std::atomic<int> nDone{0};
    std::vector<std::thread> vet;
    for (int t = 0; t < 3; ++t) {
        vet.emplace_back([&, t] {
            for (int i = 0; i < kPerProducer; ++i) {
                // TryPush does not wait for room. With 64 slots and three producers it can return
                // false often, so the same value is offered again until the consumer has made
                // space.
                while (!q.TryPush(t * kPerProducer + i)) {
                    std::this_thread::yield();
                }
            }
            ++nDone;
        });
    }
    std::vector<int> vetSeen(3 * kPerProducer, 0);
    std::vector<int> vetLast(3, -1);
    int nTaken = 0;
    while (nTaken < 3 * kPerProducer) {
        int n = 0;
        if (!q.TryPop(n)) {
            std::this_thread::yield();
            continue;
        }
        // A value encodes its producer and its position: 45003 / 20000 gives producer 2 and 45003
        // % 20000 gives its element 5003. Counting per value catches both losses and duplicates.
        ++vetSeen[n];
        EXPECT_GT(n % kPerProducer, vetLast[n / kPerProducer]);  // each producer's order kept
        vetLast[n / kPerProducer] = n % kPerProducer;
        ++nTaken;
    }
    for (auto& th : vet) {
        th.join();
    }
    for (int c : vetSeen) {
        ASSERT_EQ(c, 1);
    }
    EXPECT_TRUE(q.IsEmpty());
}

}  // namespace
