// Remotes connecting while the show is loaded over and over: the dump must
// read a consistent show (no walk over a list that changes under it) and
// notifications raised under the app lock must not dead-lock with it.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "tests/manager/followers/FollowerTestSupport.h"

namespace {

TEST_F(FollowerServerTest, ConnectionsDuringRepeatedLoadsSeeWholeDumps)
{
    startServer();
    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    std::thread loader([&] {
        int id = 1;
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // As the application object loads: everything under the app lock.
            std::lock_guard<std::recursive_mutex> g(show.lock);
            server->notifyAction(Follower::ActionCleared, "");
            show.scenes.clear();
            show.effects.clear();
            show.sceneGroups.clear();
            server->notifyAction(Follower::ActionLoading, "");
            show.addGroup(1, false, "g");
            for (int i = 0; i < 20; ++i)
                server->notifyScene(show.addScene(id++, i % 4 == 0, "scene"), Follower::ActionAdded);
            server->notifyAction(Follower::ActionLoaded, "show.hsq");
            ++loads;
        }
    });
    while (loads.load() == 0) std::this_thread::yield();

    for (int round = 0; round < 25; ++round) {
        Remote r;
        ASSERT_TRUE(r.connect(server->listenPort()));
        std::vector<vexa::VXMsg> dump;
        const std::vector<int> actions = r.readDump(&dump);
        ASSERT_GE(actions.size(), 3u);
        EXPECT_EQ(actions[0], Follower::ActionCleared);
        EXPECT_EQ(actions[1], Follower::ActionLoading);
        EXPECT_EQ(actions.back(), Follower::ActionLoaded);
        // Empty text: the end of the dump, not of a load.
        EXPECT_EQ(fieldText(dump.back(), Follower::FIELD_TEXT), "");
        // A snapshot holds one whole load: one group and 20 scenes and effects.
        EXPECT_EQ(actions.size(), 3u + 1u + 20u) << "round " << round;
        // The queued news follows the dump.
        vexa::VXMsg m;
        EXPECT_TRUE(r.nextNews(m));
    }
    done = true;
    loader.join();
}

} // namespace
