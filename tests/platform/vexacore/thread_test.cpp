/*
 * Covers the thread base class, the collection that shuts threads down, and the mutex with its
 * guard. The thread tests use small subclasses whose run returns a known number, so result shows
 * that the loop ended in the normal way. A stop is a request which the running thread notices
 * through runnable or waitForStop, and only the waiting forms also wait for its end. The mutex
 * tests check ownership and timeouts through statuses.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <vector>
#include "platform/vexacore/VXResourceGuard.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXThreadMutex.h"

using namespace vexa;

namespace {

// A run loop as the engine threads write it: poll runnable(), idle in waitForStop.
class LoopThread : public VXThread {
public:
    explicit LoopThread(std::atomic<int>* destroyed = nullptr) : VXThread(0), m_destroyed(destroyed) {}
    // The stop has to happen here and not be left to the base class: run uses members of this
    // class, which are gone once this destructor has finished. Counting after the stop means that
    // a counted thread has ended.
    ~LoopThread() override {
        stop(true);
        if (m_destroyed)
            ++*m_destroyed;
    }
    std::atomic<int> passes{0};

protected:
    int run() override {
        while (runnable()) {
            ++passes;
            // Returns early when a stop is requested; otherwise the loop makes another pass after
            // 1000 ms.
            waitForStop(1000);
        }
        return 7;
    }

private:
    std::atomic<int>* m_destroyed;
};

class SelfStopThread : public VXThread {
public:
    ~SelfStopThread() override { stop(true); }

protected:
    int run() override {
        stop(true);   // must not try to join itself
        // The result 2 shows two things: stop returned although it was called on its own thread,
        // and the request was still recorded.
        return runnable() ? 1 : 2;
    }
};

} // namespace

TEST(VXThread, StopWakesTheIdleWaitAndJoins) {
    LoopThread t;
    EXPECT_TRUE(t.stopped());
    ASSERT_EQ(t.start(), VX_OK);
    EXPECT_TRUE(t.running());
    // Refused while the thread runs; a new start is possible after it has ended.
    EXPECT_EQ(t.start(), VX_E_NOT_OPEN);
    // With 0 this only asks for the state, and it leaves the thread running.
    EXPECT_FALSE(t.waitUntilStopped(0));
    t.stop(true);   // wakes the 1000 ms idle wait at once
    EXPECT_TRUE(t.stopped());
    EXPECT_FALSE(t.runnable());
    EXPECT_EQ(t.result(), 7);
    EXPECT_TRUE(t.waitUntilStopped(250));
}

TEST(VXThread, RestartsAfterItEnded) {
    LoopThread t;
    ASSERT_EQ(t.start(), VX_OK);
    t.stop(true);
    ASSERT_EQ(t.start(), VX_OK);
    EXPECT_TRUE(t.runnable());   // start clears the earlier stop request
    t.stop(false);
    EXPECT_TRUE(t.waitUntilStopped(-1));
    EXPECT_EQ(t.result(), 7);
}

TEST(VXThread, StopWithWaitFromInsideRunDoesNotDeadlock) {
    SelfStopThread t;
    ASSERT_EQ(t.start(), VX_OK);
    EXPECT_TRUE(t.waitUntilStopped(-1));
    EXPECT_EQ(t.result(), 2);
}

TEST(VXThread, WaitForStopTimesOutWithoutStop) {
    LoopThread t;   // not started: nobody requests a stop
    EXPECT_FALSE(t.waitForStop(10));
    // A request made before any start is kept, so the unlimited wait below returns at once.
    t.stop(false);
    EXPECT_TRUE(t.waitForStop(-1));
}

TEST(VXThread, NameAndSleep) {
    LoopThread t;
    t.setName("SceneManager");
    EXPECT_EQ(t.name(), "SceneManager");
    VXThread::sleep(1);
    VXThread::sleep(0);
}

TEST(VXThreadCollection, ShutdownStopsJoinsAndDeletesOwnedThreads) {
    std::atomic<int> destroyed{0};
    std::atomic<int> callbacks{0};
    auto* owned1 = new LoopThread(&destroyed);
    auto* owned2 = new LoopThread(&destroyed);
    // Lives on the stack, so the collection may stop it but must not delete it.
    LoopThread notOwned;
    std::vector<VXThread*> all = {owned1, owned2, &notOwned};
    for (VXThread* t : all)
        ASSERT_EQ(t->start(), VX_OK);

    VXThreadCollection threads;
    threads.add(owned1, true);
    // The callback gets the thread and the context pointer given last. The thread must have
    // stopped but still exist at that point, as its state is read here.
    threads.add(owned2, true, [](VXThread* t, void* ctx) {
        EXPECT_TRUE(t->stopped());
        ++*static_cast<std::atomic<int>*>(ctx);
    }, &callbacks);
    threads.add(&notOwned, false);
    EXPECT_EQ(threads.size(), 3u);

    threads.shutdown();
    EXPECT_EQ(threads.size(), 0u);
    EXPECT_EQ(destroyed.load(), 2);
    // Only one of the three was added with a callback, while both owned threads were deleted.
    EXPECT_EQ(callbacks.load(), 1);
    EXPECT_TRUE(notOwned.stopped());
    threads.shutdown();   // a second shutdown is harmless
}

TEST(VXThreadCollection, RemoveLeavesTheThreadAlone) {
    LoopThread t;
    ASSERT_EQ(t.start(), VX_OK);
    VXThreadCollection threads;
    threads.add(&t, false);
    EXPECT_TRUE(threads.remove(&t));
    EXPECT_FALSE(threads.remove(&t));
    threads.shutdown();
    // The shutdown came after the removal, so the thread still runs and the test has to stop it
    // itself.
    EXPECT_TRUE(t.running());
    t.stop(true);
}

TEST(VXThreadMutex, RecursiveNestsNonRecursiveRefusesInsteadOfDeadlock) {
    VXThreadMutex recursive(true);
    EXPECT_EQ(recursive.acquire(-1), VX_OK);
    EXPECT_EQ(recursive.acquire(0), VX_OK);
    EXPECT_EQ(recursive.release(), VX_OK);
    EXPECT_TRUE(recursive.isHeldByCurrentThread());
    // Two acquires need two releases; the third release finds nothing held and is refused.
    EXPECT_EQ(recursive.release(), VX_OK);
    EXPECT_EQ(recursive.release(), VX_E_INVALID);

    VXThreadMutex plain(false);
    EXPECT_EQ(plain.acquire(-1), VX_OK);
    // Waiting without limit for a lock the caller itself holds could not end, so it gets a status
    // instead.
    EXPECT_EQ(plain.acquire(-1), VX_E_INVALID);
    EXPECT_EQ(plain.release(), VX_OK);
}

TEST(VXThreadMutex, OtherThreadTimesOutAndCannotRelease) {
    VXThreadMutex m(true);
    ASSERT_EQ(m.acquire(-1), VX_OK);
    VXStatus tried = VX_OK, timed = VX_OK, released = VX_OK;
    std::thread other([&] {
        tried = m.acquire(0);
        timed = m.acquire(20);
        // Only the holder may release. The attempt must leave the lock in place, as the owner's
        // own release below still succeeds.
        released = m.release();
    });
    other.join();
    EXPECT_EQ(tried, VX_E_TIMEOUT);
    EXPECT_EQ(timed, VX_E_TIMEOUT);
    EXPECT_EQ(released, VX_E_INVALID);
    EXPECT_EQ(m.release(), VX_OK);
}

TEST(VXThreadMutex, GuardsASharedCounterAcrossThreads) {
    VXThreadMutex m(true);
    long counter = 0;   // plain: TSan reports a race if the mutex fails
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                VXThreadMutexGuard guard(m);
                ASSERT_TRUE(guard.acquired());
                // Limit 0 means it does not wait, which works because this thread already holds
                // the mutex. The guards go in reverse order, so the mutex is held until the end of
                // each pass.
                VXThreadMutexGuard nested(m, 0);   // recursive: nests at once
                ++counter;
            }
        });
    for (auto& t : workers)
        t.join();
    // Four workers with 2000 passes each; an increment lost to a race would leave less than 8000.
    EXPECT_EQ(counter, 8000);
    EXPECT_FALSE(m.isHeldByCurrentThread());
}

TEST(VXResourceGuard, IsAScopeOnly) {
    [[maybe_unused]] VXResourceGuard guard;
    [[maybe_unused]] VXResourceGuard withModule(nullptr);
    SUCCEED();
}
