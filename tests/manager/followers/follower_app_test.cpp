// The follower server behind the real application object: what a remote sees
// of its lists, of a load and of a scene played by the scene player.
#include <gtest/gtest.h>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <thread>
#include "manager/Kestlib.h"
#include "tests/manager/app/AppTestSupport.h"
#include "tests/manager/followers/FollowerTestSupport.h"

namespace {

class FollowerAppTest : public AppFixture {
protected:
    FollowerManager* server = nullptr;

    void SetUp() override
    {
        AppFixture::SetUp();
        FollowerManager::install(0);
        theMgrBase.startThreads();
        server = dynamic_cast<FollowerManager*>(theMgrBase.followerServer());
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(server->waitUntilListening(10000));
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        Kestlib::followerFactory(nullptr);
    }

    // The show of buildShow saved under `name` in the data folder.
    static vexa::VXString savedShow(const char* name)
    {
        buildShow(theMgrBase);
        const std::filesystem::path dir = std::filesystem::path(std::getenv("KEST_DATA_ROOT")) / "follower-shows";
        std::filesystem::create_directories(dir);
        const vexa::VXString path = (dir / name).string();
        EXPECT_EQ(theMgrBase.saveConfig(path), 0u);
        return path;
    }

    // The (action, kind) pairs of the next `n` messages other than keep-alives.
    std::vector<std::pair<int, int>> news(Remote& r, size_t n, std::vector<vexa::VXMsg>* out = nullptr)
    {
        std::vector<std::pair<int, int>> got;
        vexa::VXMsg m;
        while (got.size() < n && r.nextNews(m)) {
            got.emplace_back(actionOf(m), fieldInt(m, Follower::FIELD_TYPE, 0));
            if (out) out->push_back(m);
        }
        return got;
    }
};

using Pairs = std::vector<std::pair<int, int>>;

TEST_F(FollowerAppTest, RemoteSeesTheListsThenEveryAddDeleteAndClear)
{
    buildShow(theMgrBase);
    Remote r;
    ASSERT_TRUE(r.connect(server->listenPort()));
    EXPECT_EQ(news(r, 11), (Pairs{{6, 0}, {7, 0}, {11, 1}, {11, 1}, {11, 2}, {3, 1}, {3, 1}, {3, 1}, {3, 2}, {3, 2},
                                  {8, 0}}));

    auto* extra = newScene("Extra", true, {});
    ASSERT_EQ(theMgrBase.sceneCreate(extra), 0u);
    const int id = extra->id();
    ASSERT_EQ(theMgrBase.sceneDelete(extra), 0u);
    theMgrBase.clearConfig();
    std::vector<vexa::VXMsg> got;
    EXPECT_EQ(news(r, 3, &got), (Pairs{{3, 2}, {4, 2}, {6, 0}}));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(fieldInt(got[1], Follower::FIELD_ID), id);
    EXPECT_EQ(fieldText(got[1], Follower::FIELD_NAME), "Extra");
}

TEST_F(FollowerAppTest, LoadIsClearedLoadingEachGroupAndSceneThenDoneWithTheBaseName)
{
    const vexa::VXString path = savedShow("club.hsq");

    Remote r;
    ASSERT_TRUE(r.connect(server->listenPort()));
    ASSERT_EQ(r.readDump().size(), 11u);
    ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
    std::vector<vexa::VXMsg> got;
    // Each group comes before the scenes of its list, so a remote shows the
    // loaded scenes in named groups.
    EXPECT_EQ(news(r, 11, &got), (Pairs{{6, 0}, {7, 0}, {11, 1}, {11, 1}, {3, 1}, {3, 1}, {3, 1}, {11, 2}, {3, 2},
                                        {3, 2}, {8, 0}}));
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(fieldText(got[10], Follower::FIELD_TEXT), "club.hsq");
}

TEST_F(FollowerAppTest, RemotesConnectingDuringRepeatedLoadsGetWellFormedDumps)
{
    const vexa::VXString path = savedShow("again.hsq");

    std::atomic<bool> done{false};
    std::atomic<int> dumps{0};
    std::thread remotes([&] {
        while (!done.load()) {
            Remote r;
            if (!r.connect(server->listenPort())) continue;
            const std::vector<int> actions = r.readDump();
            // A dump may fall between two steps of a load, never inside a walk.
            ASSERT_GE(actions.size(), 3u);
            EXPECT_EQ(actions[0], Follower::ActionCleared);
            EXPECT_EQ(actions[1], Follower::ActionLoading);
            EXPECT_EQ(actions.back(), Follower::ActionLoaded);
            for (size_t i = 2; i + 1 < actions.size(); ++i)
                EXPECT_TRUE(actions[i] == Follower::ActionGroup || actions[i] == Follower::ActionAdded) << actions[i];
            ++dumps;
        }
    });
    // Bounded: a remote thread that failed an assertion reads no more dumps.
    for (int i = 0; i < 15 || (dumps.load() < 3 && i < 5000); ++i) {
        if (theMgrBase.loadConfig(path) != 0u) {
            ADD_FAILURE() << "load " << i << " failed";
            break;
        }
    }
    done = true;
    remotes.join();
    EXPECT_GE(dumps.load(), 3);
}

TEST_F(FollowerAppTest, ScenePlayedByThePlayerIsToldStartingRunningStoppingStopped)
{
    auto* s = new DMXScene();
    s->name("Short");
    s->getStartFrameSet()->addFrame(fadeFrame(0.05, {}));
    DMXFrameSet main;
    main.addFrame(fadeFrame(0.05, {}));
    s->addFrameSet(main);
    s->getEndFrameSet()->addFrame(fadeFrame(0.05, {}));
    ASSERT_EQ(theMgrBase.sceneCreate(s), 0u);

    Remote r;
    ASSERT_TRUE(r.connect(server->listenPort()));
    ASSERT_EQ(r.readDump().size(), 4u);
    ASSERT_EQ(theMgrBase.scenePlay(s, nullptr), 0u);
    std::vector<int> statuses;
    vexa::VXMsg m;
    while (statuses.size() < 4 && r.nextNews(m)) {
        EXPECT_EQ(actionOf(m), Follower::ActionState);
        EXPECT_EQ(fieldInt(m, Follower::FIELD_ID), s->id());
        statuses.push_back(fieldInt(m, Follower::FIELD_STATE));
    }
    EXPECT_EQ(statuses, (std::vector<int>{1, 2, 3, 0}));
}

} // namespace

namespace {

TEST(FollowerDefault, StartThreadsServesRemotesWithoutAnyInstall)
{
    // Programs get a follower server from startThreads itself.
    Kestlib::followerFactory(nullptr);
    theMgrBase.startThreads();
    EXPECT_NE(theMgrBase.followerServer(), nullptr);
    theMgrBase.stopThreads();
}

} // namespace
