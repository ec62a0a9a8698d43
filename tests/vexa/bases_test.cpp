// Container bases: lock behaviour, the fixed-size pool and the default manager.
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>
#include "platform/vexacore/VXCollection.h"
#include "platform/vexacore/VXLockableObject.h"
#include "platform/vexacore/VXMemoryManager.h"
#include "tests/vexa/container_support.h"

using namespace vexa;
using namespace vexatest;

namespace {

// Checks the classes beneath the containers: the plain object whose locks do nothing, the object
// with a real lock, the pool of equal blocks and the process-wide default manager. Lock tests ask
// from a second thread, since the owning thread may nest its locks freely, and join it before
// reading the result. Pool tests use a counting parent manager to see when chunks are taken and
// returned.
TEST(VXObjectTest, LocksAreNoOpsThatNest) {
    VXObject object;
    EXPECT_EQ(object.lockForWriting(-1), VX_OK);
    EXPECT_EQ(object.lockForReading(0), VX_OK);
    EXPECT_EQ(object.lock(5), VX_OK);
    EXPECT_EQ(object.unlock(), VX_OK);
    EXPECT_EQ(object.unlock(), VX_OK);
    EXPECT_EQ(object.unlock(), VX_OK);
    // The temporary exists at the same time as object, so the two must have different hashes.
    EXPECT_NE(object.hash(), VXObject().hash());
}

TEST(VXLockableObjectTest, OneThreadNestsAndMixesKinds) {
    VXLockableObject object;
    ASSERT_EQ(object.lock(-1), VX_OK);
    ASSERT_EQ(object.lockForWriting(-1), VX_OK);
    ASSERT_EQ(object.lockForReading(0), VX_OK);
    // Starts as the value the first checks do not expect, so a timeout must come from the thread
    // itself.
    VXStatus other = VX_OK;
    std::thread([&] { other = object.lockForReading(0); }).join();
    EXPECT_EQ(other, VX_E_TIMEOUT);
    std::thread([&] { other = object.lock(20); }).join();
    EXPECT_EQ(other, VX_E_TIMEOUT);
    // Two of the three holds are released; the lock counts holds whatever their kind, so the
    // object is still taken.
    object.unlock();
    object.unlock();
    std::thread([&] { other = object.lockForWriting(0); }).join();
    EXPECT_EQ(other, VX_E_TIMEOUT); // still held once
    object.unlock();
    std::thread([&] {
        other = object.lockForWriting(0);
        // The thread that got the lock has to release it before it ends, or the object would be
        // destroyed while locked.
        if (other == VX_OK)
            object.unlock();
    }).join();
    EXPECT_EQ(other, VX_OK);
}

TEST(VXLockableObjectTest, CopiesHaveLocksOfTheirOwn) {
    VXLockableObject a;
    ASSERT_EQ(a.lock(), VX_OK);
    VXLockableObject b(a);
    // Starts as a failure, so VX_OK proves that the thread really got the lock on b while a stays
    // locked.
    VXStatus other = VX_E_FAILED;
    std::thread([&] {
        other = b.lock(0);
        if (other == VX_OK)
            b.unlock();
    }).join();
    EXPECT_EQ(other, VX_OK);
    a.unlock();
}

TEST(VXFixedSizeMemoryManagerTest, BlocksAreReusedAndBounded) {
    RefusingManager parent;
    {
        VXFixedSizeMemoryManager pool(20, 4, 8, &parent);
        EXPECT_EQ(pool.blockSize(), 24u); // multiples of 8
        // 20 is rounded up to 24, so 25 is the smallest size that no longer fits a block.
        EXPECT_EQ(pool.malloc(25), nullptr);
        EXPECT_EQ(vx_status_getLastError(), VX_E_NO_MEMORY);
        EXPECT_EQ(parent.mallocs, 0); // nothing taken before the first block

        std::set<void*> blocks;
        // Twelve blocks use up the chunks of 4 and 8 exactly, which the refusal below depends on.
        for (int i = 0; i < 12; ++i) {
            void* b = pool.malloc(24);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
            blocks.insert(b);
        }
        EXPECT_EQ(blocks.size(), 12u);
        EXPECT_EQ(pool.blockCount(), 12u); // 4, then 8
        EXPECT_EQ(parent.mallocs, 2);

        parent.refuse = true;
        EXPECT_EQ(pool.malloc(24), nullptr);
        void* back = *blocks.begin();
        pool.free(back);
        pool.free(nullptr);
        EXPECT_EQ(pool.freeCount(), 1u);
        // With the parent refusing, the one returned block is the sole candidate, and a smaller
        // request gets it whole. It is still in the set, so the loop below frees each block once.
        EXPECT_EQ(pool.malloc(8), back);
        for (void* b : blocks)
            pool.free(b);
        EXPECT_EQ(pool.freeCount(), 12u);
    }
    EXPECT_EQ(parent.liveBlocks, 0); // chunks go back with the pool
}

TEST(VXFixedSizeMemoryManagerTest, ThreadsShareOnePool) {
    // Four threads may hold 160 blocks together, more than the first 128, so the pool can also
    // grow while they compete.
    VXFixedSizeMemoryManager pool(32, 128, 1024, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, t] {
            std::vector<void*> mine;
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 40; ++i) {
                    auto* b = static_cast<int*>(pool.malloc(32));
                    ASSERT_NE(b, nullptr);
                    *b = t; // a block handed to two threads would be overwritten
                    mine.push_back(b);
                }
                for (void* b : mine) {
                    EXPECT_EQ(*static_cast<int*>(b), t);
                    pool.free(b);
                }
                // Without this the next round would free the same blocks again.
                mine.clear();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(pool.freeCount(), pool.blockCount());
}

TEST(VXMemoryManagerTest, DefaultManagerIsSharedAndUsable) {
    VXMemoryManager* mm = VXMemoryManager::getDefaultMemoryManager();
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(mm, VXMemoryManager::getDefaultMemoryManager());
    void* b = mm->malloc(64);
    ASSERT_NE(b, nullptr);
    mm->free(b);
    mm->free(nullptr);
}

} // namespace
