// A fake application for the scene editor: it records what the editor asks
// of the core (pause, enabled marks, select mode, filing, player resets)
// and keeps a small rig of real devices in one universe.
#pragma once
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>
#include "manager/KestlibWindows.h"
#include "model/DMXChannel.h"
#include "model/DMXDevice.h"
#include "model/DMXFrame.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "platform/vexaframe/VFDialogHosts.h"
#include "ui/dialogs/EditSceneDialog.h"
#include "ui/dialogs/SceneEditorCore.h"

// Counts the refresh hook, so a test can tell that the editor asked a list to redraw without
// opening a window. The count only grows; compare it before and after the step under test.
struct CountingList : KestlibSceneListPanel {
    void onRefresh() override { ++refreshes; }
    int refreshes = 0;
};

// Most overrides only note the call, for the test to read back afterwards. A few do real work
// because the editor depends on the answer: the marks are matched against the real device
// registry, sceneCreate gives ids and takes ownership, and appLock hands out a real mutex whose
// holding forgetScene can probe.
struct FakeCore : SceneEditorCore {
    // What a filed scene held when the remotes were told of it.
    struct Filed { DMXScene* scene; COLORREF fg, bg; DMXSceneGroup* group; bool groupHasIt; };

    bool manager = true;
    bool playersEnabled = true;
    int pauses = 0;
    int selectMode = 0;
    std::set<DMXDevice*> marks;     // the device list's enabled marks
    std::vector<std::pair<int, int>> updates;   // device id, channel
    vexa::VXThreadMutex lock{true};
    // Not owned here: the fixture's addGroup puts raw pointers in and keeps the groups alive
    // itself.
    std::vector<DMXSceneGroup*> sceneGroups, effectGroups;
    // The scenes that effects() answers with. The fixture's addScene sets a scene's effect flag
    // but does not add it here; a test that wants it offered must push it.
    std::vector<DMXScene*> effectList;
    std::vector<Filed> filed;
    std::vector<std::unique_ptr<DMXScene>> show;   // what sceneCreate took
    std::vector<DMXScene*> forgotten;
    // Describes the latest forgetScene call; each call overwrites it.
    bool forgotUnderLock = false;
    int changes = 0;
    // The name with the underscore is the effects panel, the one without it is the list of effect
    // scenes.
    CountingList sceneList, effectList_;
    std::vector<DMXScene*> repaints;

    bool isManagerMode() override { return manager; }
    // Counts only the switches to off. A pause followed by a resume therefore leaves
    // playersEnabled true and pauses at 1, which the flag alone would not show.
    void setPlayersEnabled(bool e) override
    {
        if (!e) ++pauses;
        playersEnabled = e;
    }
    // Starts from an empty set in both cases, so true marks exactly the devices registered at this
    // moment. A device added later stays unmarked until the next call.
    void enableAllDevices(bool e) override
    {
        marks.clear();
        if (e)
            for (auto it = DMXDevice::iterator(); it.hasNext();) marks.insert(it.next());
    }
    void enableDevice(DMXDevice* d) override { marks.insert(d); }
    void setSelectMode(int mode) override { selectMode = mode; }
    // Walks the registry and not the set, so the result comes in registry order instead of pointer
    // order, and a mark left for a device no longer registered is skipped without being
    // dereferenced.
    void getEnabledDevices(vexa::VXList<DMXDevice*>& out) override
    {
        for (auto it = DMXDevice::iterator(); it.hasNext();) {
            DMXDevice* d = it.next();
            if (marks.count(d)) out.add(d, true);
        }
    }
    void deviceUpdateWindows(DMXDevice* d, int c) override { updates.emplace_back(d->id(), c); }
    int grandMaster() override { return 255; }
    vexa::VXThreadMutex& appLock() override { return lock; }
    std::vector<DMXSceneGroup*> groups(bool effects) override { return effects ? effectGroups : sceneGroups; }
    std::vector<DMXScene*> effects() override { return effectList; }
    // Takes ownership of the scene. Colours, group and membership are copied at the time of the
    // call, because later changes to the scene would hide what it held when it was filed.
    void sceneCreate(DMXScene* s) override
    {
        // Ids follow the number of scenes already taken: the first gets 100, the second 101.
        s->id(100 + int(show.size()));
        DMXSceneGroup* g = s->group();
        bool has = false;
        // Without a group the loop does not run and membership stays false.
        for (int i = 0; g && i < g->count(); ++i) has = has || g->scene(i) == s;
        filed.push_back({s, s->fgColor(), s->bgColor(), g, has});
        // From here the scene is deleted with the core, so a scene made by the fixture's addScene,
        // which has an owner already, must not be passed in.
        show.emplace_back(s);
    }
    void forgetScene(DMXScene* s) override
    {
        forgotten.push_back(s);
        // Held by this thread when another cannot take it.
        std::thread([this] {
            // The probe needs its own thread, since a mutex may let its holder in again. If the
            // probe gets the lock it gives it back itself, and the join makes the result readable
            // when forgetScene returns.
            forgotUnderLock = lock.acquire(0) != vexa::VX_OK;
            if (!forgotUnderLock) lock.release();
        }).join();
    }
    void configChanged() override { ++changes; }
    KestlibSceneListPanel* listPanel(bool effects) override { return effects ? &effectList_ : &sceneList; }
    void repaintScene(DMXScene* s, SceneWnd*) override { repaints.push_back(s); }
};

struct SnapValue { int device, channel, value; };

inline DMXFrame frameOf(int action, double duration = 0.0, std::vector<SnapValue> snaps = {}, int trigger = 0)
{
    DMXFrame f;
    f.action(action);
    f.duration(duration);
    f.trigger(trigger);
    for (const SnapValue& s : snaps) f.addSnapshot(DMXChannelSnapshot(s.device, s.channel, vexa::VXValue(s.value)));
    return f;
}

inline DMXFrameSet setOf(std::vector<DMXFrame> frames, int loops = 1)
{
    DMXFrameSet s;
    s.loopcount(loops);
    for (const DMXFrame& f : frames) s.addFrame(f);
    return s;
}

// Opens the editor on an empty rig before each test; devices, scenes and groups are added by the
// test body through the helpers.
class SceneEditorTest : public ::testing::Test {
protected:
    using C = DMXChannel;
    FakeCore core;
    std::unique_ptr<EditSceneDialog> dlg;
    std::unique_ptr<MemoryDlgHost> host;
    DMXUniverse* universe = nullptr;
    // The next unused DMX channel. Devices of 3 and then 2 channels get bases 1 and 4, and leave 6
    // here.
    int nextBase = 1;
    std::vector<std::unique_ptr<DMXScene>> scenes;
    std::vector<std::unique_ptr<DMXSceneGroup>> groups;

    void SetUp() override
    {
        universe = new DMXUniverse();
        universe->uuid("editor-test-universe");
        DMXUniverse::add(universe);
        dlg = std::make_unique<EditSceneDialog>(core);
        host = std::make_unique<MemoryDlgHost>(EditSceneDialog::dialogResource(), *dlg);
        dlg->attach(*host);
    }

    // The dialog goes first, while the host it was attached to still exists; the registries are
    // emptied last, so the next test starts without devices or universes.
    void TearDown() override
    {
        dlg.reset();
        host.reset();
        DMXDevice::removeAll();
        DMXUniverse::removeAll();
    }

    DMXDevice* addDevice(int id, std::vector<int> types)
    {
        auto* d = new DMXDevice();
        d->id(id);
        d->base(nextBase);
        d->setChannelCount(int(types.size()));
        for (size_t i = 0; i < types.size(); ++i) d->getChannel(int(i))->type(types[i]);
        nextBase += int(types.size());
        // EXPECT and not ASSERT: gtest's fatal checks return without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(universe->addDevice(d));
        DMXDevice::add(d);
        d->notifyChannelsChanged();
        return d;
    }

    // The scene belongs to the fixture and is not filed with the core. The pointer returned stays
    // good as more scenes are added, since only the owning pointers move.
    DMXScene* addScene(int id, const char* name, std::vector<DMXFrameSet> mains, bool effect = false,
                       std::vector<DMXFrame> start = {}, std::vector<DMXFrame> end = {})
    {
        auto s = std::make_unique<DMXScene>();
        s->id(id);
        s->name(name);
        s->effect(effect);
        for (const DMXFrame& f : start) s->getStartFrameSet()->addFrame(f);
        for (const DMXFrameSet& m : mains) s->addFrameSet(m);
        for (const DMXFrame& f : end) s->getEndFrameSet()->addFrame(f);
        scenes.push_back(std::move(s));
        return scenes.back().get();
    }

    DMXSceneGroup* addGroup(int id, const char* name, bool effects)
    {
        auto g = std::make_unique<DMXSceneGroup>();
        g->id(id);
        g->name(name);
        (effects ? core.effectGroups : core.sceneGroups).push_back(g.get());
        groups.push_back(std::move(g));
        return groups.back().get();
    }

    std::vector<vexa::VXString> comboItems(int id) const
    {
        std::vector<vexa::VXString> v;
        for (int i = 0; i < host->comboCount(id); ++i) v.push_back(host->comboItem(id, i));
        return v;
    }

    std::vector<int> actionsOf(const std::vector<DMXFrame>& frames) const
    {
        std::vector<int> v;
        for (const DMXFrame& f : frames) v.push_back(f.action());
        return v;
    }

    // Index of an action code in the action box.
    int actionEntry(int code) const
    {
        const auto& codes = dlg->actionCodes();
        // A code that is not in the box gives the number of entries, one past the last index, and
        // not -1.
        return int(std::find(codes.begin(), codes.end(), code) - codes.begin());
    }
};
