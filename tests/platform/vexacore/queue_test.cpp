/*
 * Exercises a blocking queue of heap items through one or more threads. Ownership follows the
 * return values: an item belongs to the queue once add returns true, stays with the caller when
 * add returns false, and passes to whoever get returns it to. The timeout argument of get is in
 * milliseconds, with 0 for a mere look and -1 for no limit. A wait that ends without an item ends
 * in an exception whose type tells a timeout, an interrupt and a deactivation apart.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "platform/vexacore/VXQueue.h"

using namespace vexa;

namespace {

struct Item {
    explicit Item(int v, std::atomic<int>* deleted = nullptr) : value(v), deleted(deleted) {}
    // Counts its own deletion, so a test can see when the queue deletes an item. The counter must
    // outlive the item.
    ~Item() {
        if (deleted)
            ++*deleted;
    }
    int value;
    std::atomic<int>* deleted;
};

} // namespace

TEST(VXQueue, GivesItemsOldestFirstAndTimesOutWhenEmpty) {
    VXQueueT<Item> q;
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(q.add(new Item(i)));
    EXPECT_EQ(q.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        std::unique_ptr<Item> item(q.get(-1));
        EXPECT_EQ(item->value, i);
    }
    EXPECT_THROW(q.get(0), VXQueueTimeoutException);
    EXPECT_THROW(q.get(20), VXQueueTimeoutException);
    EXPECT_FALSE(q.add(nullptr));
}

TEST(VXQueue, ExceptionsAreVXExceptionsWithTheirClassName) {
    VXQueueT<Item> q;
    try {
        q.get(0);
        FAIL();
    } catch (const VXException& e) {
        EXPECT_EQ(e.getClassName(), "VXQueueTimeoutException");
        EXPECT_EQ(e.getStatus(), VX_E_TIMEOUT);
    }
}

TEST(VXQueue, CapacityRefusesAndLeavesTheItemWithTheCaller) {
    VXQueueT<Item> q(2);
    EXPECT_EQ(q.capacity(), 2u);
    ASSERT_TRUE(q.add(new Item(1)));
    ASSERT_TRUE(q.add(new Item(2)));
    auto* refused = new Item(3);
    EXPECT_FALSE(q.add(refused));
    delete refused;
    // Taking item 1 frees one of the two places, so item 4 fits. Items 2 and 4 are left for the
    // queue to delete.
    delete q.get(0);
    EXPECT_TRUE(q.add(new Item(4)));
}

TEST(VXQueue, DeactivateRefusesAddsAndEndsWaits) {
    VXQueueT<Item> q;
    std::atomic<bool> inactive{false};
    std::thread taker([&] {
        try {
            q.get(-1);
        } catch (const VXQueueInactiveException&) {
            inactive = true;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));   // let it wait (not required)
    // Ends the unlimited get whether the taker already waits or has yet to start, which is why the
    // sleep above is not required.
    q.deactivate();
    taker.join();
    EXPECT_TRUE(inactive);
    auto* item = new Item(1);
    EXPECT_FALSE(q.add(item));
    delete item;
    EXPECT_THROW(q.get(0), VXQueueInactiveException);
    q.activate();
    EXPECT_TRUE(q.add(new Item(2)));
    delete q.get(0);
}

TEST(VXQueue, InterruptEndsOneWaitAndDoesNotAddUp) {
    VXQueueT<Item> q;
    std::atomic<bool> interrupted{false};
    std::thread taker([&] {
        try {
            q.get(-1);
        } catch (const VXQueueInterruptedException&) {
            interrupted = true;
        }
    });
    q.interrupt();   // before or during the wait: either ends it
    taker.join();
    EXPECT_TRUE(interrupted);

    // Two interrupts with nobody waiting leave one pending. The first get uses it up, so the next
    // one reports a plain timeout.
    q.interrupt();
    q.interrupt();
    EXPECT_THROW(q.get(-1), VXQueueInterruptedException);
    EXPECT_THROW(q.get(0), VXQueueTimeoutException);

    // A waiting interrupt does not hide queued items.
    q.interrupt();
    ASSERT_TRUE(q.add(new Item(5)));
    std::unique_ptr<Item> item(q.get(-1));
    EXPECT_EQ(item->value, 5);
    // Handing out item 5 did not use up the interrupt, so it ends this wait, which would otherwise
    // last for ever.
    EXPECT_THROW(q.get(-1), VXQueueInterruptedException);
}

TEST(VXQueue, DeletesItemsLeftBehind) {
    std::atomic<int> deleted{0};
    {
        VXQueueT<Item> q;
        q.add(new Item(1, &deleted));
        q.add(new Item(2, &deleted));
        q.clear();
        EXPECT_EQ(deleted.load(), 2);
        // Left in the queue on purpose: the end of the block destroys the queue, which raises the
        // count from 2 to 3.
        q.add(new Item(3, &deleted));
    }
    EXPECT_EQ(deleted.load(), 3);
}

TEST(VXQueue, ConcurrentProducersAndConsumersLoseNothing) {
    constexpr int kProducers = 4, kConsumers = 3, kPerProducer = 2000;
    VXQueueT<Item> q(64);   // bounded: producers also see refusals
    std::atomic<long> sum{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&] {
            for (;;) {
                Item* item;
                try {
                    item = q.get(1000);
                } catch (const VXQueueTimeoutException&) {
                    continue;   // idle pass
                }
                int v = item->value;
                delete item;
                // A negative value is the stop mark. Each consumer returns after taking one, so
                // one mark per consumer ends them all.
                if (v < 0)
                    return;
                sum += v;
                ++taken;
            }
        });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kPerProducer; ++i) {
                // Gives every item a different value: producer 0 makes 1 to 2000, producer 3 makes
                // 6001 to 8000.
                auto* item = new Item(p * kPerProducer + i);
                while (!q.add(item))
                    std::this_thread::yield();
            }
        });
    // Producers must finish before the stop marks are added. As the queue is first in, first out,
    // the marks then lie behind all the real items.
    for (auto& t : producers)
        t.join();
    for (int c = 0; c < kConsumers; ++c) {
        auto* stop = new Item(-1);
        while (!q.add(stop))
            std::this_thread::yield();
    }
    for (auto& t : threads)
        t.join();
    const long n = long(kProducers) * kPerProducer;
    EXPECT_EQ(taken.load(), n);
    // The values 1 to 8000 add up to 8000 * 8001 / 2 = 32004000. A lost item would show in the
    // count, and one taken twice in place of another would show in the sum.
    EXPECT_EQ(sum.load(), n * (n + 1) / 2);
    EXPECT_TRUE(q.isEmpty());
}
