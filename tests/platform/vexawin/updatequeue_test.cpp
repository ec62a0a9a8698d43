// The worker-to-UI queue: coalescing, wake-ups, and worker threads posting
// thousands of updates while the UI thread rebuilds the windows it updates.
#include "platform/vexawin/VNManagerWnd.h"
#include "platform/vexawin/VNUpdatePump.h"
#include "tests/ui/QtTestEnv.h"
#include <QTest>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <set>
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

// The channel record behind the queue: every pair once, ascending, whatever
// the id (table, hash map, negative) or channel (in the bitmap or beyond it).
TEST(VNUpdateQueue, ChannelsComeOutOnceAndAscending)
{
    using Pairs = std::vector<std::pair<int, int>>;
    const int kBig = VNDirtyChannels::kTableIds;   // first id past the table
    struct Case {
        const char* what;
        Pairs posted;
    };
    const Case cases[] = {
        {"one device, word edges", {{3, 64}, {3, 0}, {3, 63}, {3, 511}, {3, 65}, {3, 0}}},
        {"devices in any order", {{9, 1}, {2, 5}, {9, 0}, {0, 7}, {2, 5}, {1, 2}}},
        {"ids past the table and negative", {{kBig + 5, 2}, {-4, 1}, {kBig, 9}, {7, 3}, {-4, 1}, {1 << 30, 0}}},
        {"channels past the bitmap", {{5, 512}, {5, 3}, {5, -1}, {5, 100000}, {4, 600}, {5, 512}, {6, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VNUpdateQueue q;
        // Half one by one, half in one call.
        const size_t half = c.posted.size() / 2;
        for (size_t i = 0; i < half; ++i)
            q.postChannel(c.posted[i].first, c.posted[i].second);
        q.postChannels(c.posted.data() + half, c.posted.size() - half);
        const std::set<std::pair<int, int>> expected(c.posted.begin(), c.posted.end());
        EXPECT_EQ(q.drain().channels, Pairs(expected.begin(), expected.end()));
        EXPECT_TRUE(q.drain().channels.empty());
        // The emptied record takes the same devices anew (its slots and
        // remembered device were reset, not left pointing at old bits).
        std::vector<std::pair<int, int>> again;
        for (const auto& [d, ch] : expected)
            if (ch != c.posted.back().second)
                again.emplace_back(d, ch);
        q.postChannels(again.data(), again.size());
        EXPECT_EQ(q.drain().channels, again);
    }
}

// Workers set values and post them while the UI thread drains, as players
// do: each batch makes the UI read the current value of what it names. When
// the workers are through, the UI has read every channel's last value (no
// post falls between two drains unseen), and it was woken at most once a
// batch.
TEST(VNUpdateQueue, TheLatestValueOfEveryChannelReachesTheUi)
{
    constexpr int kThreads = 4, kDevices = 40, kChannels = 20, kRounds = 3000;
    VNUpdateQueue queue;
    std::atomic<int> wakes{0};
    queue.setWaker([&] { ++wakes; });
    std::vector<std::atomic<int>> values(size_t(kDevices) * kChannels);
    std::vector<int> seen(values.size(), -1);
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            // Each worker owns the devices d with d % kThreads == t.
            std::vector<std::pair<int, int>> pass;
            for (int r = 0; r < kRounds; ++r) {
                pass.clear();
                for (int d = t; d < kDevices; d += kThreads)
                    for (int ch = (r + d) % 3; ch < kChannels; ch += 3) {
                        values[size_t(d * kChannels + ch)].store(r, std::memory_order_relaxed);
                        pass.emplace_back(d + 1000 * (d % 2), ch);   // some ids past 1000
                    }
                if (r % 2)
                    queue.postChannels(pass.data(), pass.size());
                else
                    for (auto [d, ch] : pass)
                        queue.postChannel(d, ch);
            }
            ++done;
        });
    int batches = 0;
    auto drainOnce = [&] {
        VNUpdateBatch b = queue.drain();
        if (!b.channels.empty())
            ++batches;
        EXPECT_TRUE(std::is_sorted(b.channels.begin(), b.channels.end()));
        EXPECT_EQ(std::adjacent_find(b.channels.begin(), b.channels.end()), b.channels.end());
        for (auto [id, ch] : b.channels) {
            const int d = id % 1000;
            seen[size_t(d * kChannels + ch)] = values[size_t(d * kChannels + ch)].load(std::memory_order_relaxed);
        }
    };
    while (done.load() < kThreads)
        drainOnce();
    for (auto& w : workers)
        w.join();
    drainOnce();
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(seen[i], values[i].load()) << "device " << i / kChannels << " channel " << i % kChannels;
    EXPECT_FALSE(queue.pending());
    EXPECT_LE(wakes.load(), batches + 1);
    EXPECT_GE(wakes.load(), 1);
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
