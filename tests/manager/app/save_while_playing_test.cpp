// Saving and loading while a scene and effects play and remote clients list
// the show: the save walks the show without the app lock and the load swaps
// a show built beside the old one. Run under ASan and TSan: a race between
// the walk and the players, or a client that sees half a show, shows up here.
#include <atomic>
#include <thread>
#include "AppTestSupport.h"

namespace {

class SaveWhilePlaying : public AppFixture {
protected:
    vexa::VXString temp(const char* name) { return theAppConfig.getUserDataFolder() + "/" + name; }

    // Looping scene and effects on both devices.
    void addPlayingScenes(int extraScenes)
    {
        theMgrBase.sceneCreate(newScene("Loop", false,
                                        {fadeFrame(0.05, {{1, 0, 255}, {1, 1, 40}}), fadeFrame(0.05, {{1, 0, 0}})}, 0));
        for (int i = 0; i < 3; ++i) {
            DMXScene* e = newScene("Chase", true, {fadeFrame(0.03, {{2, i % 2, 200}}), fadeFrame(0.03, {{2, i % 2, 5}})}, 0);
            e->addDevice(2);
            theMgrBase.sceneCreate(e);
        }
        for (int i = 0; i < extraScenes; ++i) theMgrBase.sceneCreate(newScene("Extra", false, {fadeFrame(0.0, {})}));
    }

    void playEverything()
    {
        KestlibShowSnapshot snap;
        theMgrBase.snapshot(snap);
        for (const auto& r : snap.scenes)
            if (r.name == "Loop") theMgrBase.scenePlay(r.id);
        for (const auto& r : snap.effects) theMgrBase.scenePlay(r.id);
    }

    static int sceneCount()
    {
        KestlibShowSnapshot snap;
        theMgrBase.snapshot(snap);
        return int(snap.scenes.size() + snap.effects.size());
    }
};

TEST_F(SaveWhilePlaying, SavesEqualTheQuietSaveAndLoadsSwapWholeShows)
{
    // Show B: the same rig, more scenes; show A is what stays loaded.
    buildShow(theMgrBase);
    addPlayingScenes(6);
    const vexa::VXString showB = temp("b.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(showB), 0u);
    const int countB = sceneCount();
    theMgrBase.clearConfig();
    theAppConfig.setNextID("scene", 1);
    theAppConfig.setNextID("scenegroup", 1);
    buildShow(theMgrBase);
    addPlayingScenes(0);
    deviceList.order = {2, 1};
    const vexa::VXString quiet = temp("quiet.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(quiet), 0u);
    const std::string reference = readFile(quiet);
    const int countA = sceneCount();
    ASSERT_NE(countA, countB);

    theMgrBase.setStopTimeouts({300, 300});
    theMgrBase.startThreads();
    playEverything();

    std::atomic<bool> done{false};
    std::atomic<long> listings{0};
    std::atomic<int> halfShows{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 3; ++t)
        clients.emplace_back([&] {
            // Bounded: the main thread ends it, or it gives up on its own.
            for (int i = 0; i < 200000 && !done.load(); ++i) {
                const int n = sceneCount();
                if (n != countA && n != countB) ++halfShows;
                vexa::VXIntegerArray ids;
                theMgrBase.sceneGetList(ids, 0);
                theMgrBase.sceneFind(1 + i % 8);
                ++listings;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });

    for (int i = 0; i < 5; ++i) {
        const vexa::VXString path = temp("playing.hsq");
        ASSERT_EQ(theMgrBase.saveConfig(path), 0u);
        EXPECT_EQ(readFile(path), reference) << "save " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(theMgrBase.loadConfig(i % 2 == 0 ? showB : quiet), 0u);
        EXPECT_EQ(sceneCount(), i % 2 == 0 ? countB : countA);
        playEverything();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The last load was show A: saving it while it plays gives the quiet file.
    const vexa::VXString again = temp("again.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(again), 0u);
    EXPECT_EQ(readFile(again), reference);

    theMgrBase.stopBackgroundTasks();
    done.store(true);
    for (auto& t : clients) t.join();
    EXPECT_GT(listings.load(), 0);
    EXPECT_EQ(halfShows.load(), 0);
    theMgrBase.stopThreads();
}

} // namespace
