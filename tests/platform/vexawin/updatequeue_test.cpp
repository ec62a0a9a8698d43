// The worker-to-UI queue: coalescing, wake-ups, and worker threads posting
// thousands of updates while the UI thread rebuilds the windows it updates.
#include "platform/vexawin/VNManagerWnd.h"
#include "platform/vexawin/VNUpdatePump.h"
#include "tests/ui/QtTestEnv.h"
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

TEST(VNUpdateQueue, CoalescesAndWakesOncePerBatch)
{
    VNUpdateQueue q;
    int wakes = 0;
    q.setWaker([&] { ++wakes; });
    for (int i = 0; i < 1000; ++i) {
        q.postChannel(7, 3);
        q.postScene(12);
    }
    q.postChannel(7, 1);
    q.postTrigger(0, true);
    q.postTrigger(0, false);
    q.postBeat(120);
    q.postBeat(124);
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(q.pending());
    VNUpdateBatch b = q.drain();
    EXPECT_EQ(b.channels, (std::vector<std::pair<int, int>>{{7, 1}, {7, 3}}));
    EXPECT_EQ(b.scenes, (std::vector<int>{12}));
    EXPECT_EQ(b.triggers, (std::vector<std::pair<int, bool>>{{0, false}}));   // the last state
    EXPECT_EQ(b.beats, 2u);
    EXPECT_EQ(b.bpm, 124);
    EXPECT_FALSE(q.pending());
    EXPECT_TRUE(q.drain().empty());
    q.postScene(1);
    EXPECT_EQ(wakes, 2);
    q.setWaker({});
    q.postScene(2);   // no waker: recorded, nothing called
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(q.drain().scenes, (std::vector<int>{1, 2}));
}

namespace {
// A tile that shows a device; redrawn from the UI thread only.
struct Tile : VNChildWnd {
    int deviceId;
    int redraws = 0;
    explicit Tile(int id) : deviceId(id) { setInitialSize(10, 10); }
};
}

TEST(VNUpdateQueue, WorkersPostWhileTheWindowsAreRebuilt)
{
    qtTestApp();
    VNManagerWnd panel;
    panel.setInitialSize(200, 200);
    ASSERT_TRUE(panel.create(nullptr, 0, 0, "Devices"));
    auto rebuild = [&] {
        panel.clear();
        for (int id = 0; id < 16; ++id)
            panel.createChildWnd(new Tile(id), (id % 8) * 12, (id / 8) * 12);
    };
    rebuild();

    VNUpdateQueue queue;
    std::atomic<long> handled{0};
    std::atomic<int> rebuilds{0};
    VNUpdatePump pump(queue, [&](const VNUpdateBatch& batch) {
        // Look the windows up by id; some ids have no window right now.
        for (auto [device, channel] : batch.channels)
            for (int i = 0; i < panel.childCount(); ++i)
                if (auto* t = dynamic_cast<Tile*>(panel.childAt(i)); t && t->deviceId == device) {
                    ++t->redraws;
                    t->update();
                }
        handled += long(batch.channels.size() + batch.scenes.size());
        // Every few batches the UI throws the windows away and makes new ones.
        if (pump.batchesHandled() % 3 == 0) {
            rebuild();
            ++rebuilds;
        }
    });

    constexpr int kThreads = 4, kPosts = 5000;
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                queue.postChannel((i + t) % 20, i % 8);   // ids 16..19 have no tile
                if (i % 50 == 0)
                    queue.postScene(i % 5);
                if (i % 500 == 0)
                    queue.postBeat(120);
                if (i % 97 == 0)
                    std::this_thread::yield();
            }
            ++done;
        });
    // The UI thread keeps running its loop until the workers are through
    // and the queue is empty (bounded by the wait's limit).
    bool finished = QTest::qWaitFor([&] {
        if (rebuilds.load() < 50)
            rebuild(), ++rebuilds;
        runDeferredDeletes();
        return done.load() == kThreads && !queue.pending();
    }, 60000);
    for (auto& w : workers)
        w.join();
    QCoreApplication::processEvents();
    pump.drainNow();
    runDeferredDeletes();
    EXPECT_TRUE(finished);
    EXPECT_GT(handled.load(), 0);
    EXPECT_GE(pump.batchesHandled(), 1u);
    EXPECT_FALSE(queue.pending());
    // Coalescing: far fewer batches than posts.
    EXPECT_LT(long(pump.batchesHandled()), long(kThreads) * kPosts);
}
