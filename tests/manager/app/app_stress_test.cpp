// Client threads play, stop and look up scenes while the main thread loads,
// clears and edits shows over and over. Run under ASan and TSan: a player
// left pointing at a deleted scene or device, a walk of a list that another
// thread changes, or a lock taken out of order shows up here.
#include <atomic>
#include <random>
#include <thread>
#include "AppTestSupport.h"
#include "manager/engine/SceneManager.h"

namespace {

class AppStress : public AppFixture {};

TEST_F(AppStress, ClientsPlayWhileTheShowIsLoadedAndCleared)
{
    buildShow(theMgrBase);
    // Effects that stop each other and wait for it, and a scene that stops
    // all effects: frame actions take the app lock from the players.
    DMXScene* a = newScene("A", true, {fadeFrame(0.05, {{1, 0, 90}}), actionFrame(DMXFrame::EffectStop, {7})}, 0);
    a->addDevice(2);
    DMXScene* b = newScene("B", true, {fadeFrame(0.05, {{1, 1, 30}}), actionFrame(DMXFrame::EffectStart, {6})}, 0);
    b->addDevice(1);
    DMXFrame stopAll = actionFrame(DMXFrame::EffectStopAll, {});
    stopAll.waitForEffectCompletion(true);
    DMXScene* c = newScene("C", false, {fadeFrame(0.05, {{2, 1, 10}}), stopAll}, 0);
    for (DMXScene* s : {a, b, c}) theMgrBase.sceneCreate(s);   // ids 6, 7, 8
    a->getFrameSet(0)->getFrame(1)->waitForEffectCompletion(true);
    const vexa::VXString path = theAppConfig.getUserDataFolder() + "/stress.hsq";
    ASSERT_EQ(theMgrBase.saveConfig(path), 0u);

    theMgrBase.setStopTimeouts({300, 300});
    theMgrBase.startThreads();

    std::atomic<bool> done{false};
    std::atomic<long> calls{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&, t] {
            std::mt19937 rng(unsigned(t) + 1);
            while (!done.load()) {
                const int id = int(rng() % 9) + 1;
                switch (rng() % 6) {
                case 0: case 1: theMgrBase.scenePlay(id); break;
                case 2: theMgrBase.sceneStop(id, rng() % 2 == 0); break;
                case 3: {
                    KestlibShowSnapshot snap;
                    theMgrBase.snapshot(snap);
                    break;
                }
                case 4: {
                    vexa::VXArray<DMXScene*> list;
                    theMgrBase.sceneGetList(list, 0);
                    theMgrBase.sceneGroupFind(id % 4);
                    break;
                }
                default: theMgrBase.trigger(int(rng() % 3), 0); break;
                }
                ++calls;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }

    std::mt19937 rng(99);
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(int(rng() % 20)));
        switch (round % 4) {
        case 0: theMgrBase.sceneDelete(theMgrBase.sceneFind(int(rng() % 8) + 1)); break;
        case 1: theMgrBase.sceneGroupDelete(theMgrBase.sceneGroupFind(int(rng() % 3) + 1)); break;
        case 2: theMgrBase.scenePlayer()->setEnabled(round % 8 == 2); break;
        default: break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(int(rng() % 10)));
        if (round % 3 == 0)
            theMgrBase.newConfig();
        else
            theMgrBase.clearConfig();
    }
    theMgrBase.scenePlayer()->setEnabled(true);
    ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
    theMgrBase.stopBackgroundTasks();
    done.store(true);
    for (auto& t : clients) t.join();
    EXPECT_GT(calls.load(), 0);
    theMgrBase.stopThreads();
    EXPECT_EQ(theMgrBase.scenePlayer(), nullptr);
}

} // namespace
