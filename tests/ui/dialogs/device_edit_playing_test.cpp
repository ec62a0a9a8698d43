// Editing devices through the device dialog while a scene and an effect play
// on them: the dialog's OK reallocates the channels and moves the device
// while the players' threads write to it. Meant for the sanitizer builds too.
#include <chrono>
#include <thread>
#include "tests/manager/app/AppTestSupport.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "manager/engine/EffectsManager.h"
#include "manager/engine/SceneManager.h"
#include "model/DMXDeviceTemplate.h"
#include "ui/dialogs/EditDeviceDialog.h"
#include "ui/dialogs/InsertDevicesDialog.h"
#include <cstdio>

using vexa::VXString;

namespace {

// The condition is tried before the first sleep, so one that already holds returns at once;
// otherwise it is polled every 2 ms on the calling thread.
template <class Done>
void waitUntil(Done done)
{
    // Bounded by the test's own time-out; nothing about timing is asserted.
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace

TEST_F(AppFixture, DevicesEditedWhileScenesPlayOnThem)
{
    theMgrBase.setStopTimeouts({200, 200});
    theMgrBase.startThreads();
    auto* u = new DMXUniverse();
    u->uuid("7c1e2d3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f");
    u->name("Stage");
    DMXUniverse::add(u);
    DMXDevice* par = addDevice(u, 1, "Par", 1, {DMXChannel::Dimmer, DMXChannel::Red, DMXChannel::Green});
    DMXDevice* spot = addDevice(u, 2, "Spot", 20, {DMXChannel::Pan, DMXChannel::Tilt});

    // Each entry reads device id, channel index, value. Both frames give every Par channel a
    // different value, so its output keeps changing for as long as the scene plays; the wait on
    // the channel value after the edits depends on that.
    auto* scene = newScene("Chase", false,
                           {fadeFrame(0.02, {{1, 0, 255}, {1, 1, 10}, {1, 2, 200}}),
                            fadeFrame(0.02, {{1, 0, 0}, {1, 1, 250}, {1, 2, 5}})},
                           0);
    auto* effect = newScene("Sweep", true, {fadeFrame(0.02, {{2, 0, 255}}), fadeFrame(0.02, {{2, 0, 0}})}, 0);
    effect->addDevice(2);
    theMgrBase.sceneCreate(scene);
    theMgrBase.sceneCreate(effect);
    ASSERT_EQ(theMgrBase.scenePlay(scene, nullptr), 0u);
    ASSERT_EQ(theMgrBase.scenePlay(effect, nullptr), 0u);
    // The edits must meet players that are already at work, so nothing is edited until both report
    // Running.
    waitUntil([&] { return scene->status() == DMXScene::Running && effect->status() == DMXScene::Running; });

    DialogUser user;
    const int counts[] = {1, 5, 3, 8, 2};
    // Even rounds edit Par, odd ones Spot. As five counts alternate over two devices, each device
    // gets all five within ten rounds, and the typed count always differs from the one it has. Par
    // ends at address 26 at most (round 18: base 19, 8 channels) and Spot moves to 41 or above
    // from round 1, so the two never overlap.
    for (int round = 0; round < 20; ++round) {
        DMXDevice* d = round % 2 ? spot : par;
        const int count = counts[round % 5];
        const int base = round % 2 ? 40 + round : 1 + round;
        Shown<EditDeviceDialog> s(d);
        s.host.type(1007, vexa::VXString::valueOf(count));
        // A typed count that differs from the working channels keeps OK disabled, so this click
        // has to come between typing the count and pressing OK.
        s.host.click(1015);
        s.host.type(1006, vexa::VXString::valueOf(base));
        ASSERT_TRUE(s.host.click(IDOK));
        ASSERT_EQ(s.host.endResult(), IDOK) << "round " << round;
        EXPECT_EQ(d->getChannelCount(true), count);
        EXPECT_EQ(d->base(), base);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_TRUE(user.boxes.empty());
    // The players were paused only around each OK.
    EXPECT_TRUE(theMgrBase.scenePlayer()->enabled());
    EXPECT_EQ(scene->status(), DMXScene::Running);
    // The last even round, 18, left Par at base 19. A change seen there shows that the scene
    // writes to the moved address and not to the old one.
    const int base = par->base();
    const int first = u->getChannelValue(base);
    waitUntil([&] { return u->getChannelValue(base) != first; });

    // New devices join the universe's list while the players walk it.
    DMXDeviceTemplate wash;
    wash.uuid("d4c3b2a1-0000-4000-8000-00000000000b");
    wash.name("Wash");
    wash.channelCount(4);
    VXString path;
    ASSERT_EQ(wash.saveToFolder(theAppConfig.getUserTemplateDir(), &path), 0u);
    for (int round = 0; round < 5; ++round) {
        Shown<InsertDevicesDialog> s;
        int entry = -1;
        // Looked up by name, since the position depends on which other templates are listed; -1
        // means that the saved one did not show up.
        for (int i = 0; i < s.host.comboCount(1010); ++i)
            if (s.host.comboItem(1010, i) == "Wash")
                entry = i;
        ASSERT_GE(entry, 0);
        s.host.selectCombo(1010, entry);
        s.host.type(1029, "3");
        s.host.click(IDOK);
        EXPECT_EQ(s.dialog.added(), 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_EQ(u->devicecount(), 2 + 15);
    // The template was written to the user's folder, so the file goes again before other tests can
    // list it.
    std::remove(path.c_str());
    DMXDeviceTemplate::unloadAll();

    // The test does not end before isPlaying turns false, so the players are done before the
    // fixture is torn down.
    theMgrBase.stopBackgroundTasks();
    waitUntil([&] { return !theMgrBase.isPlaying(); });
}
