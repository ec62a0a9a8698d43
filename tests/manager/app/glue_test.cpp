// The dialog launchers and the device glue of the application object, with
// recording panels and dialogs: what reaches which window, in what order,
// and that a device removed while scenes play is never written again.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include "AppTestSupport.h"
#include "tests/support/deadline.h"
#include "manager/engine/EffectsManager.h"
#include "manager/engine/SceneManager.h"
#include "platform/vexacore/VXUUID.h"

namespace {

struct Log {
    std::vector<std::string> calls;
    void add(const std::string& s) { calls.push_back(s); }
};

class GlueDeviceList : public KestlibDeviceListPanel {
public:
    explicit GlueDeviceList(Log& log) : log(log) {}
    void onRefresh() override { log.add("list.refresh"); }
    void loadConfig(xml::XmlNode*) override {}
    void saveConfig(xml::XmlNode*) override {}
    void updateChannel(DMXDevice* d, int c) override { log.add("list.update " + std::to_string(d->id()) + "/" + std::to_string(c)); }
    bool selectDevice(DMXDevice* d, int action) override
    {
        log.add("list.select " + std::to_string(action));
        return result;
    }
    void enableDevice(DMXDevice*, int action) override { log.add("list.enable " + std::to_string(action)); }
    void removeDevice(DMXDevice* d) override
    {
        log.add(std::string("list.remove ") + (DMXDevice::find(d->id()) ? "registered" : "gone"));
    }
    void getEnabledDevices(vexa::VXList<DMXDevice*>& out) override
    {
        for (DMXDevice* d : enabled) out.add(d, true);
    }
    Log& log;
    bool result = true;
    std::vector<DMXDevice*> enabled;
};

class GlueSelected : public KestlibSelectedDevicePanel {
public:
    explicit GlueSelected(Log& log) : log(log) {}
    void onRefresh() override {}
    void selectDevice(DMXDevice* d, int action) override
    {
        log.add(std::string("panel.select ") + (d ? "device " : "none ") + std::to_string(action));
    }
    void updateChannel(DMXDevice*, int c) override { log.add("panel.update " + std::to_string(c)); }
    bool isShown() const override { return shown; }
    void show() override
    {
        shown = true;
        log.add("panel.show");
    }
    Log& log;
    bool shown = false;
};

class RecordingEditor : public KestlibSceneEditor {
public:
    void open(Op op, DMXScene* scene, bool effect, SceneWnd*, KestlibSceneListPanel* list) override
    {
        opens.push_back({op, scene, effect, list});
    }
    void deviceDeleted(DMXDevice*) override { ++devicesDeleted; }
    void sceneDeleted(DMXScene*) override { ++scenesDeleted; }
    void showCleared() override { ++clears; }
    struct Open { Op op; DMXScene* scene; bool effect; KestlibSceneListPanel* list; };
    std::vector<Open> opens;
    int devicesDeleted = 0, scenesDeleted = 0, clears = 0;
};

class GlueDialogs : public RecordingDialogs {
public:
    KestlibSceneEditor* sceneEditor(bool create) override
    {
        if (create && !made) {
            made = true;
            ++editorsMade;
        }
        return made ? &editor : nullptr;
    }
    bool made = false;
    bool editDevice(DMXDevice*) override
    {
        universesWhenEditing = DMXUniverse::getUniverseCount();
        changedWhenEditing = theMgrBase.isChanged();
        return true;
    }
    void insertDevices(KestlibDeviceListPanel*) override { universesWhenEditing = DMXUniverse::getUniverseCount(); }
    RecordingEditor editor;
    int editorsMade = 0;
    int universesWhenEditing = -1;
    bool changedWhenEditing = false;
};

class Glue : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        theMgrBase.m_dialogs = &glueDialogs;
        theMgrBase.m_deviceListWnd = &list;
        theMgrBase.m_selectedDeviceWnd = &panel;
    }
    void TearDown() override
    {
        theMgrBase.setSelectMode(0);
        theMgrBase.m_selectedDeviceWnd = nullptr;
        AppFixture::TearDown();
    }
    Log log;
    GlueDeviceList list{log};
    GlueSelected panel{log};
    GlueDialogs glueDialogs;
};

TEST_F(Glue, DeviceSelectFollowsModeListAndResult)
{
    buildShow(theMgrBase);
    DMXDevice* par = DMXDevice::find(1);
    struct Case {
        int mode;
        bool withList;
        bool listResult;
        int action;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {0, true, true, 1, {"list.select 1", "panel.select device 1", "panel.show"}},
        {0, true, false, 1, {"list.select 1"}},
        {0, false, false, 1, {"panel.select device 1", "panel.show"}},
        // A deselection never opens the panel.
        {0, true, true, 3, {"list.select 3", "panel.select device 3"}},
        // Picking the devices of a scene toggles the marks only.
        {1, true, true, 1, {"list.enable 4"}},
        {1, false, true, 1, {}},
        {2, true, true, 1, {"list.select 1", "panel.select device 1", "panel.show"}},
    };
    for (const Case& c : cases) {
        theMgrBase.setSelectMode(c.mode);
        theMgrBase.m_deviceListWnd = c.withList ? &list : nullptr;
        list.result = c.listResult;
        panel.shown = false;
        log.calls.clear();
        theMgrBase.deviceSelect(par, c.action);
        EXPECT_EQ(log.calls, c.expected) << "mode " << c.mode << " list " << c.withList << " result " << c.listResult
                                         << " action " << c.action;
    }
    // A panel already on screen is not shown again.
    theMgrBase.setSelectMode(0);
    theMgrBase.m_deviceListWnd = &list;
    list.result = true;
    panel.shown = true;
    log.calls.clear();
    theMgrBase.deviceSelect(par, 1);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"list.select 1", "panel.select device 1"}));
}

TEST_F(Glue, SelectModeOneClearsThePanel)
{
    theMgrBase.setSelectMode(1);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"panel.select none 1"}));
    log.calls.clear();
    theMgrBase.setSelectMode(0);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(Glue, DeviceRemoveIsRefusedInConsolesAndOrderedInTheManager)
{
    auto use = [&](int kind) {
        useKind(kind);
        theMgrBase.m_dialogs = &glueDialogs;
        theMgrBase.m_deviceListWnd = &list;
    };
    use(Kestlib::KindStdConsole);
    buildShow(theMgrBase);
    log.calls.clear();
    EXPECT_FALSE(theMgrBase.deviceRemove(DMXDevice::find(1)));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_NE(DMXDevice::find(1), nullptr);

    use(Kestlib::KindManager);
    buildShow(theMgrBase);
    DMXUniverse* u = DMXDevice::find(1)->universe();
    theMgrBase.sceneEditor();   // made, so it is told
    log.calls.clear();
    EXPECT_TRUE(theMgrBase.deviceRemove(DMXDevice::find(1)));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"panel.select none 1", "list.remove registered", "list.refresh"}));
    EXPECT_EQ(DMXDevice::find(1), nullptr);
    EXPECT_EQ(glueDialogs.editor.devicesDeleted, 1);
    EXPECT_TRUE(theMgrBase.isChanged());
    // Its channels are free again.
    for (int ch = 1; ch <= 4; ++ch) EXPECT_FALSE(u->isUsed(ch)) << ch;
}

TEST_F(Glue, EditAndInsertOnAnEmptyRigCreateTheUniverseFirst)
{
    ASSERT_EQ(DMXUniverse::getUniverseCount(), 0);
    const int refreshes = universeList.refreshes;
    DMXDevice* loose = new DMXDevice();
    EXPECT_TRUE(theMgrBase.deviceEdit(loose));
    EXPECT_EQ(glueDialogs.universesWhenEditing, 1);
    EXPECT_TRUE(glueDialogs.changedWhenEditing);
    EXPECT_EQ(universeList.refreshes, refreshes + 1);   // shown through addUniverseWnd
    DMXUniverse* u = DMXUniverse::iterator().next();
    EXPECT_EQ(u->name(), "DMX Universe");
    vexa::VXUUID parsed;
    EXPECT_TRUE(parsed.parse(u->uuid()));
    delete loose;

    // A null device opens nothing but still makes sure of the universe.
    theMgrBase.clearConfig();
    glueDialogs.universesWhenEditing = -1;
    EXPECT_FALSE(theMgrBase.deviceEdit(nullptr));
    EXPECT_EQ(glueDialogs.universesWhenEditing, -1);
    EXPECT_EQ(DMXUniverse::getUniverseCount(), 1);

    theMgrBase.clearConfig();
    theMgrBase.dlgInsertDeviceFromTemplate(&list);
    EXPECT_EQ(glueDialogs.universesWhenEditing, 1);
    // A second call adds no second universe.
    theMgrBase.deviceEdit(nullptr);
    EXPECT_EQ(DMXUniverse::getUniverseCount(), 1);
}

TEST_F(Glue, SceneEditorIsMadeOnceAndToldOfDeletesAndClears)
{
    buildShow(theMgrBase);
    DMXScene* intro = theMgrBase.sceneFind(1);
    theMgrBase.dlgCreateScene(&sceneList, false);
    theMgrBase.dlgCreateScene(&effectList, true);
    theMgrBase.dlgCloneScene(intro, &sceneList);
    theMgrBase.dlgCloneScene(nullptr, &sceneList);
    theMgrBase.dlgEditScene(intro, nullptr);
    EXPECT_EQ(glueDialogs.editorsMade, 1);
    ASSERT_EQ(glueDialogs.editor.opens.size(), 4u);
    EXPECT_EQ(glueDialogs.editor.opens[0].op, KestlibSceneEditor::Create);
    EXPECT_FALSE(glueDialogs.editor.opens[0].effect);
    EXPECT_TRUE(glueDialogs.editor.opens[1].effect);
    EXPECT_EQ(glueDialogs.editor.opens[1].list, &effectList);
    EXPECT_EQ(glueDialogs.editor.opens[2].op, KestlibSceneEditor::Clone);
    EXPECT_EQ(glueDialogs.editor.opens[3].scene, intro);

    theMgrBase.sceneDelete(intro);
    EXPECT_EQ(glueDialogs.editor.scenesDeleted, 1);
    theMgrBase.clearConfig();
    EXPECT_EQ(glueDialogs.editor.clears, 1);
}

TEST_F(Glue, GetEnabledDevicesLeavesTheListAloneWithoutADeviceList)
{
    buildShow(theMgrBase);
    vexa::VXList<DMXDevice*> out;
    out.add(DMXDevice::find(2), true);
    theMgrBase.m_deviceListWnd = nullptr;
    theMgrBase.getEnabledDevices(out);
    EXPECT_EQ(out.size(), 1u);
    theMgrBase.m_deviceListWnd = &list;
    list.enabled = {DMXDevice::find(1)};
    theMgrBase.getEnabledDevices(out);
    EXPECT_EQ(out.size(), 2u);
}

class CountingObserver : public EngineObserver {
public:
    void channelsChanged(const EngineChannelChange* c, size_t n) override
    {
        for (size_t i = 0; i < n; ++i) {
            if (c[i].deviceId == 1) ++posted;
        }
    }
    std::atomic<int> posted{0};
};

TEST_F(Glue, UpdatesFromOtherThreadsGoThroughTheObserver)
{
    buildShow(theMgrBase);
    CountingObserver observer;
    theMgrBase.setObserver(&observer);
    theMgrBase.deviceUpdateWindows(DMXDevice::find(1), 2);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"list.update 1/2", "panel.update 2"}));
    log.calls.clear();
    std::thread worker([] { theMgrBase.deviceUpdateWindows(DMXDevice::find(1), 0); });
    worker.join();
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(observer.posted.load(), 1);
    theMgrBase.setObserver(nullptr);
}

// Records every write; a write of a removed device's channels shows as a
// channel past the live devices' ones.
class WatchingController : public DMXController {
public:
    WatchingController() : DMXController(1, 1) {}
    unsigned open() override { return 0; }
    unsigned close() override { return 0; }
    bool isOpen() override { return true; }
    bool verify() override { return true; }
    unsigned setChannelValue(int channel, const vexa::VXValue& value) override
    {
        if (channel >= 1 && channel <= 4) ++writesToRemoved;
        if (channel >= 1 && channel < kSlots) {
            last[channel] = value.toInt32();
            ++writes[channel];
        }
        return 0;
    }
    unsigned setMaxChannel(int) override { return 0; }
    // Waits until `channel` has taken `more` writes after `since`: the
    // players have made passes since then.
    bool writtenAgain(int channel, int since, int more = 2)
    {
        for (int i = 0; i < 2000 && writes[channel].load() < since + more; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return writes[channel].load() >= since + more;
    }
    std::atomic<int> writesToRemoved{0};
    std::atomic<int> last[kSlots] = {};
    std::atomic<int> writes[kSlots] = {};
};

TEST_F(Glue, RemovingADeviceWhileScenesPlayDetachesItFirst)
{
    buildShow(theMgrBase);
    WatchingController controller;
    DMXUniverse* u = DMXDevice::find(1)->universe();
    u->controller(&controller);
    // A scene that fades device 1 (and the spot), an effect that fades
    // device 1 alone and one that fades the spot's channel 6 alone, for ever.
    DMXScene* sweep = newScene("Sweep", false,
                               {fadeFrame(0.1, {{1, 0, 255}, {2, 0, 10}}), fadeFrame(0.1, {{1, 0, 0}, {2, 0, 0}})}, 0);
    DMXScene* pulse = newScene("Pulse", true, {fadeFrame(0.1, {{1, 1, 255}}), fadeFrame(0.1, {{1, 1, 0}})}, 0);
    DMXScene* drift = newScene("Drift", true, {fadeFrame(0.1, {{2, 1, 255}}), fadeFrame(0.1, {{2, 1, 0}})}, 0);
    pulse->addDevice(1);
    drift->addDevice(2);
    theMgrBase.sceneCreate(sweep);
    theMgrBase.sceneCreate(pulse);
    theMgrBase.sceneCreate(drift);
    theMgrBase.setStopTimeouts({300, 300});
    theMgrBase.startThreads();
    theMgrBase.scenePlay(sweep, nullptr);
    theMgrBase.scenePlay(pulse, nullptr);
    theMgrBase.scenePlay(drift, nullptr);
    // Let the players write for a few passes.
    for (int i = 0; i < 200 && controller.writesToRemoved.load() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(controller.writesToRemoved.load(), 0);

    EXPECT_TRUE(theMgrBase.deviceRemove(DMXDevice::find(1)));
    const int after = controller.writesToRemoved.load();
    // Drift writes the spot on: its passes made after the removal.
    EXPECT_TRUE(controller.writtenAgain(6, controller.writes[6].load()));
    EXPECT_EQ(controller.writesToRemoved.load(), after);
    EXPECT_EQ(theMgrBase.scenePlayer()->scene(), sweep);   // plays on without it
    // The effect set nothing else: a green button would play nothing.
    EXPECT_EQ(pulse->status(), DMXScene::Stopped);

    theMgrBase.stopBackgroundTasks();
    theMgrBase.stopThreads();
    u->controller(nullptr);
}

TEST_F(Glue, ARemovedDeviceLeavesNothingLitAtTheController)
{
    buildShow(theMgrBase);
    WatchingController controller;
    DMXUniverse* u = DMXDevice::find(1)->universe();
    u->controller(&controller);
    // Device 1 (channels 1-4) lit; the next frame, held at a Manual
    // trigger, would light it again and moves the spot (channel 5).
    DMXFrame again = fadeFrame(0.0, {{1, 0, 255}, {1, 1, 200}, {1, 3, 90}, {2, 0, 99}});
    again.trigger(DMXFrame::Manual);
    DMXScene* look = newScene("Look", false, {fadeFrame(0.0, {{1, 0, 255}, {1, 1, 200}, {1, 3, 90}, {2, 0, 10}}), again});
    theMgrBase.sceneCreate(look);
    theMgrBase.setStopTimeouts({300, 300});
    theMgrBase.startThreads();
    theMgrBase.scenePlay(look, nullptr);
    for (int i = 0; i < 400 && !theMgrBase.scenePlayer()->triggerReady(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(theMgrBase.scenePlayer()->triggerReady());
    ASSERT_EQ(controller.last[1].load(), 255);
    ASSERT_EQ(controller.last[4].load(), 90);

    EXPECT_TRUE(theMgrBase.deviceRemove(DMXDevice::find(1)));
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(controller.last[c].load(), 0) << "channel " << c;
    // The held frame runs: the spot's move shows it has, device 1 stays dark.
    theMgrBase.trigger(SceneManager::TriggerManual);
    for (int i = 0; i < 400 && controller.last[5].load() != 99; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(controller.last[5].load(), 99) << "the held frame did not run";
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(controller.last[c].load(), 0) << "channel " << c << " written again";

    theMgrBase.stopBackgroundTasks();
    theMgrBase.stopThreads();
    u->controller(nullptr);
}

}  // namespace

namespace {

// What the remotes would be told: the play states of the scenes.
class RecordingFollowers : public KestlibFollowerServer {
public:
    void notifyScene(DMXScene* scene, int action) override
    {
        std::lock_guard<std::mutex> g(m);
        if (action == kNotifySceneState) states[scene->name().c_str()] = scene->status();
    }
    void notifyAction(int, const vexa::VXString&) override {}
    void notifyGroup(DMXSceneGroup*, int, int) override {}
    void shutdown() override {}
    int state(const char* name)
    {
        std::lock_guard<std::mutex> g(m);
        auto it = states.find(name);
        return it == states.end() ? -1 : it->second;
    }
    std::mutex m;
    std::map<std::string, int> states;

protected:
    int run() override
    {
        while (runnable()) waitForStop(1000);
        return 0;
    }
};

class UniverseRemoval : public Glue {
protected:
    void SetUp() override
    {
        Glue::SetUp();
        Kestlib::followerFactory([this](Kestlib&) -> KestlibFollowerServer* {
            followers = new RecordingFollowers;
            return followers;
        });
        buildShow(theMgrBase);
        stage = DMXDevice::find(1)->universe();
        stage->controller(&stageOut);
        side = new DMXUniverse();
        side->uuid("9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a");
        side->name("Side");
        DMXUniverse::add(side);
        side->controller(&sideOut);
        addDevice(side, 3, "Wash", 1, {DMXChannel::Dimmer});
        // Registered but refused by the stage (its channels are taken):
        // kept unpatched in it, and saved with it.
        auto* spare = new DMXDevice();
        spare->id(6);
        spare->name("Spare");
        spare->base(1);
        spare->setChannelCount(1);
        stage->addOrKeepUnpatched(spare);
        DMXDevice::add(spare);
    }
    void TearDown() override
    {
        theMgrBase.stopBackgroundTasks();
        theMgrBase.stopThreads();
        for (auto it = DMXUniverse::iterator(); it.hasNext();) it.next()->controller(nullptr);
        Kestlib::followerFactory([](Kestlib&) -> KestlibFollowerServer* { return nullptr; });
        Glue::TearDown();
    }
    DMXUniverse* stage = nullptr;
    DMXUniverse* side = nullptr;
    WatchingController stageOut, sideOut;
    RecordingFollowers* followers = nullptr;
};

TEST_F(UniverseRemoval, TheQuestionNamesItsDevicesAndWhatPlaysThem)
{
    // Across both universes: plays on with the wash.
    DMXScene* look = newScene("Look", false, {fadeFrame(0.0, {{1, 0, 255}, {3, 0, 200}}), fadeFrame(60.0, {})});
    DMXScene* side2 = newScene("SideOnly", false, {fadeFrame(0.0, {{3, 0, 10}})});
    for (DMXScene* s : {look, side2}) theMgrBase.sceneCreate(s);
    look->manager(look);   // any player: it runs now

    std::vector<std::string> names;
    for (DMXDevice* d : Kestlib::universeDevices(stage)) names.push_back(d->name().c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"Par 1", "Spot", "Spare"}));

    std::vector<std::string> uses;
    for (const auto& u : theMgrBase.scenesUsingDevices(Kestlib::universeDevices(stage)))
        uses.push_back(std::string(u.name.c_str()) + (u.playing ? "+" : "") + (u.ends ? "!" : ""));
    // Intro and Verse are not playing; Look plays and goes on with the wash.
    EXPECT_EQ(uses, (std::vector<std::string>{"Intro", "Verse", "Look+", "Strobe"}));
    look->manager(nullptr);
}

TEST_F(UniverseRemoval, WhatPlaysOnlyItsDevicesEndsTheRestPlaysOnAndTheSaveMatchesTheWindows)
{
    // Look loops: its fades come round again whenever the removal lands (the
    // glow holds the wash, so a single pass of them would soon be over).
    DMXScene* look = newScene("Look", false,
                              {fadeFrame(0.0, {{1, 0, 255}, {3, 0, 200}}), fadeFrame(60.0, {{1, 0, 255}, {3, 0, 200}})},
                              0);
    DMXScene* pulse = newScene("Pulse", true, {fadeFrame(0.05, {{2, 0, 255}}), fadeFrame(0.05, {{2, 0, 0}})}, 0);
    pulse->addDevice(2);
    DMXScene* glow = newScene("Glow", true, {fadeFrame(60.0, {{3, 0, 90}})}, 0);
    glow->addDevice(3);
    for (DMXScene* s : {look, pulse, glow}) theMgrBase.sceneCreate(s);
    theMgrBase.setStopTimeouts({300, 300});
    theMgrBase.startThreads();
    ASSERT_NE(followers, nullptr);
    for (DMXScene* s : {look, pulse, glow}) theMgrBase.scenePlay(s, nullptr);
    for (int i = 0; i < 400 && (stageOut.last[1].load() != 255 || stageOut.last[5].load() == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(stageOut.last[1].load(), 255);
    for (const char* n : {"Look", "Pulse", "Glow"}) ASSERT_EQ(followers->state(n), DMXScene::Running) << n;

    theMgrBase.sceneEditor();   // made, so it is told
    log.calls.clear();
    EXPECT_TRUE(theMgrBase.universeRemove(stage));

    // Gone from the rig, the windows and the editor, devices and all.
    EXPECT_EQ(DMXUniverse::getUniverseCount(), 1);
    for (int id : {1, 2, 6}) EXPECT_EQ(DMXDevice::find(id), nullptr) << id;
    EXPECT_EQ(DMXDevice::find(3), side->findDevice(3));
    EXPECT_EQ(glueDialogs.editor.devicesDeleted, 3);
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "list.remove registered"), 3);
    EXPECT_EQ(log.calls.back(), "list.refresh");
    EXPECT_TRUE(theMgrBase.isChanged());
    // Its channels went dark; the controller stays, free for a new universe.
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(stageOut.last[c].load(), 0) << "channel " << c;
    EXPECT_EQ(stageOut.universe(), nullptr);
    // The effect that set only its devices ended, and the remotes were told;
    // the scene and the effect on the side universe play on.
    EXPECT_EQ(pulse->status(), DMXScene::Stopped);
    EXPECT_EQ(pulse->manager(), nullptr);
    EXPECT_EQ(followers->state("Pulse"), DMXScene::Stopped);
    EXPECT_EQ(theMgrBase.scenePlayer()->scene(), look);
    EXPECT_EQ(glow->status(), DMXScene::Running);
    const int writes = stageOut.writesToRemoved.load();
    // A later positive event: the side universe's next value from the scene.
    sideOut.last[1].store(-1);
    for (int i = 0; i < 400 && sideOut.last[1].load() < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(sideOut.last[1].load(), 0);
    EXPECT_EQ(stageOut.writesToRemoved.load(), writes);

    // The file holds what the windows show: the side universe and its wash.
    const vexa::VXString path = theAppConfig.getUserDataFolder() + "/universe-removed.hsq";
    ASSERT_EQ(theMgrBase.saveConfig(path), 0u);
    const std::string text = readFile(path);
    EXPECT_EQ(text.find("Stage"), std::string::npos);
    EXPECT_EQ(text.find("Par 1"), std::string::npos);
    EXPECT_NE(text.find("Wash"), std::string::npos);
    std::remove(path.c_str());
}

// The device ids a scene names, each once: its device list, then the
// steps of its start, main and end sequences.
std::vector<int> namedIds(DMXScene* s)
{
    vexa::VXIntegerArray ids;
    for (int i = 0; i < s->getDeviceCount(); ++i)
        if (!ids.contains(s->getDevice(i))) ids.add(s->getDevice(i));
    s->getStartFrameSet()->getDeviceIdList(ids);
    for (int i = 0; i < s->getFrameSetCount(); ++i) s->getFrameSet(i)->getDeviceIdList(ids);
    s->getEndFrameSet()->getDeviceIdList(ids);
    return std::vector<int>(ids.begin(), ids.end());
}

TEST_F(UniverseRemoval, ItsDevicesLeaveNoStepInAnySequenceOfAnySceneOrEffect)
{
    // Each scene or effect steps the par (1), the refused spare (6) and the
    // wash of the side universe (3) in one frame; effects list all three.
    enum Where { Start, Main, SecondMain, End, ListOnly };
    const struct {
        const char* name;
        bool effect;
        Where where;
        bool grouped;
    } cases[] = {
        {"scene start", false, Start, false},   {"scene main", false, Main, true},
        {"scene second main", false, SecondMain, false}, {"scene end", false, End, true},
        {"effect start", true, Start, true},   {"effect main", true, Main, false},
        {"effect end", true, End, false},      {"effect list only", true, ListOnly, true},
    };
    auto* sceneGroup = new DMXSceneGroup();
    sceneGroup->name("Set");
    auto* effectGroup = new DMXSceneGroup();
    effectGroup->name("Fx");
    theMgrBase.sceneGroupCreate(sceneGroup, false);
    theMgrBase.sceneGroupCreate(effectGroup, true);
    std::vector<DMXScene*> made;
    for (const auto& c : cases) {
        const DMXFrame steps = fadeFrame(1.0, {{1, 0, 255}, {3, 0, 200}, {6, 0, 50}, {1, 2, 9}});
        DMXScene* s = newScene(c.name, c.effect, {fadeFrame(0.5, {})});
        if (c.where == SecondMain) s->addFrameSet(DMXFrameSet());
        DMXFrameSet* at = c.where == Start        ? s->getStartFrameSet()
                          : c.where == End        ? s->getEndFrameSet()
                          : c.where == SecondMain ? s->getFrameSet(1)
                          : c.where == Main       ? s->getFrameSet(0)
                                                  : nullptr;
        if (at) at->addFrame(steps);
        if (c.effect)
            for (int id : {1, 3, 6}) s->addDevice(id);
        theMgrBase.sceneCreate(s);
        if (c.grouped) (c.effect ? effectGroup : sceneGroup)->add(s);
        made.push_back(s);
    }

    EXPECT_TRUE(theMgrBase.universeRemove(stage));

    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        DMXScene* s = made[i];
        EXPECT_EQ(namedIds(s), std::vector<int>{3}) << "only the side universe's wash is left";
        if (s->effect()) EXPECT_EQ(s->getDeviceCount(), 1);
        // The frames stay, with the step of the device that stays.
        DMXFrameSet* at = cases[i].where == Start ? s->getStartFrameSet()
                          : cases[i].where == End ? s->getEndFrameSet()
                                                  : s->getFrameSet(cases[i].where == SecondMain ? 1 : 0);
        const DMXFrame* f = at->getFrame(at->getFrameCount() - 1);
        ASSERT_NE(f, nullptr);
        if (cases[i].where != ListOnly) {
            ASSERT_EQ(f->getSnapshotCount(), 1);
            EXPECT_EQ(f->getChannelValue(3, 0, -1), 200);
        }
        EXPECT_EQ(s->getFrameSet(0)->getFrameCount(), cases[i].where == Main ? 2 : 1);
        EXPECT_EQ(s->group(), cases[i].grouped ? (s->effect() ? effectGroup : sceneGroup) : nullptr);
    }
    // What buildShow made stepped the stage's devices only: nothing is left.
    for (int id : {1, 2, 3, 4, 5}) EXPECT_TRUE(namedIds(theMgrBase.sceneFind(id)).empty()) << "scene " << id;

    // The file names no device of the stage any more.
    const vexa::VXString path = theAppConfig.getUserDataFolder() + "/steps-removed.hsq";
    ASSERT_EQ(theMgrBase.saveConfig(path), 0u);
    const std::string text = readFile(path);
    for (const char* gone : {"<device id=\"1\"", "<device id=\"2\"", "<device id=\"6\""})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    EXPECT_NE(text.find("<device id=\"3\" channel=\"0\" value=\"200\"/>"), std::string::npos);
    std::remove(path.c_str());
}

TEST_F(UniverseRemoval, ARefusedDeviceRemovedAloneTakesItsStepsAndNoOthers)
{
    // The spare was refused at load and kept unpatched: it still has steps.
    DMXScene* look = newScene("Look", false, {fadeFrame(0.0, {{6, 0, 50}, {1, 0, 255}})});
    look->getEndFrameSet()->addFrame(fadeFrame(0.0, {{6, 0, 0}}));
    DMXScene* fx = newScene("Fx", true, {fadeFrame(0.0, {{6, 0, 50}})});
    fx->addDevice(6);
    for (DMXScene* s : {look, fx}) theMgrBase.sceneCreate(s);
    EXPECT_TRUE(theMgrBase.deviceRemove(DMXDevice::find(6)));
    EXPECT_EQ(namedIds(look), std::vector<int>{1});
    EXPECT_EQ(look->getEndFrameSet()->getFrame(0)->getSnapshotCount(), 0);
    EXPECT_TRUE(namedIds(fx).empty());
    EXPECT_EQ(namedIds(theMgrBase.sceneFind(1)), (std::vector<int>{1, 2})) << "Intro keeps its steps";
}

// A scene whose later frame still starts an effect goes on when its only
// device goes: the frame runs, and so does its end sequence. What has
// nothing left to do ends, and the question says which is which.
TEST_F(UniverseRemoval, WhatStillHasWorkGoesOnAndOnlyWhatHasNoneEnds)
{
    DMXScene* glow = newScene("Glow", true, {fadeFrame(60.0, {{3, 0, 90}})}, 0);
    glow->addDevice(3);
    theMgrBase.sceneCreate(glow);
    DMXFrame held;
    held.action(DMXFrame::Delay);
    held.trigger(DMXFrame::Manual);
    DMXScene* warm = newScene("Warm Up", false,
                              {fadeFrame(0.0, {{1, 0, 255}}), held, actionFrame(DMXFrame::EffectStart, {glow->id()}), held});
    warm->getEndFrameSet()->addFrame(actionFrame(DMXFrame::EffectStop, {glow->id()}));
    DMXScene* pulse = newScene("Pulse", true, {fadeFrame(0.05, {{2, 0, 255}}), fadeFrame(0.05, {{2, 0, 0}})}, 0);
    pulse->addDevice(2);
    for (DMXScene* s : {warm, pulse}) theMgrBase.sceneCreate(s);
    theMgrBase.setStopTimeouts({300, 300});
    theMgrBase.startThreads();
    theMgrBase.scenePlay(warm, nullptr);
    theMgrBase.scenePlay(pulse, nullptr);
    for (int i = 0; i < 400 && !theMgrBase.scenePlayer()->triggerReady(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(theMgrBase.scenePlayer()->triggerReady());
    ASSERT_EQ(stageOut.last[1].load(), 255);

    std::vector<std::string> uses;
    for (const auto& u : theMgrBase.scenesUsingDevices(Kestlib::universeDevices(stage)))
        if (u.playing) uses.push_back(std::string(u.name.c_str()) + (u.ends ? " ends" : " goes on"));
    EXPECT_EQ(uses, (std::vector<std::string>{"Warm Up goes on", "Pulse ends"}));

    EXPECT_TRUE(theMgrBase.universeRemove(stage));
    EXPECT_EQ(pulse->status(), DMXScene::Stopped);
    EXPECT_EQ(theMgrBase.scenePlayer()->scene(), warm);
    EXPECT_EQ(warm->status(), DMXScene::Running);
    ASSERT_TRUE(theMgrBase.scenePlayer()->triggerReady()) << "it still waits at its held frame";

    // Its next frame starts the glow (then it waits again), its end
    // sequence stops it.
    theMgrBase.trigger(SceneManager::TriggerManual);
    for (int i = 0; i < 400 && glow->status() != DMXScene::Running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(glow->status(), DMXScene::Running) << "the later frame did not run";
    theMgrBase.sceneStop(warm, nullptr, false);
    for (int i = 0; i < 400 && (glow->status() != DMXScene::Stopped || warm->status() != DMXScene::Stopped); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(glow->status(), DMXScene::Stopped) << "the end sequence did not run";
    EXPECT_EQ(warm->status(), DMXScene::Stopped);
}

// A scene's fade sets every device the scene player holds, to 0 where its
// frame names none: a scene whose frames to come name only the stage's
// devices still takes the side's wash down, so the question says it goes
// on and the removal leaves it playing until the wash is dark.
TEST_F(UniverseRemoval, AFadeThatNamesOnlyRemovedDevicesStillTakesTheOthersDown)
{
    DMXFrame held;
    held.action(DMXFrame::Delay);
    held.trigger(DMXFrame::Manual);
    const struct {
        const char* name;
        std::vector<DMXFrame> frames;
        bool held;         // waits at the held frame; else removed while it fades
        bool universe;     // the stage goes, else the par alone
    } cases[] = {
        {"Cross", {fadeFrame(0.0, {{3, 0, 200}}), fadeFrame(3.0, {{1, 0, 255}})}, false, false},
        {"Stack", {fadeFrame(0.0, {{3, 0, 200}}), held, fadeFrame(0.0, {{2, 0, 99}})}, true, true},
    };
    theMgrBase.setStopTimeouts({300, 300});
    theMgrBase.startThreads();
    SceneManager* player = theMgrBase.scenePlayer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DMXScene* s = newScene(c.name, false, c.frames);
        theMgrBase.sceneCreate(s);
        sideOut.last[1].store(-1);
        theMgrBase.scenePlay(s, nullptr);
        ASSERT_TRUE(testsupport::within(2000, [&] {
            const int wash = sideOut.last[1].load();
            return c.held ? player->triggerReady() && wash == 200 : wash > 0 && wash < 200;
        })) << "the wash is at " << sideOut.last[1].load();

        const std::vector<DMXDevice*> going =
            c.universe ? Kestlib::universeDevices(stage) : std::vector<DMXDevice*>{DMXDevice::find(1)};
        std::vector<std::string> uses;
        for (const auto& u : theMgrBase.scenesUsingDevices(going))
            if (u.playing) uses.push_back(std::string(u.name.c_str()) + (u.ends ? " ends" : " goes on"));
        EXPECT_EQ(uses, std::vector<std::string>{std::string(c.name) + " goes on"});

        EXPECT_TRUE(c.universe ? theMgrBase.universeRemove(stage) : theMgrBase.deviceRemove(going.front()));
        EXPECT_EQ(player->scene(), s) << "ended by the removal";
        if (c.held) theMgrBase.trigger(SceneManager::TriggerManual);
        EXPECT_TRUE(testsupport::within(6000, [&] { return sideOut.last[1].load() == 0; }))
            << "the wash stays at " << sideOut.last[1].load();
        EXPECT_TRUE(testsupport::within(2000, [&] { return s->status() == DMXScene::Stopped; }));
    }
}

// An effect that sets a device of each universe: the removal takes the
// stage's from its player, and it plays on with the side's wash.
TEST_F(UniverseRemoval, AnEffectOnBothUniversesForgetsTheRemovedDeviceAndPlaysOnWithTheOther)
{
    DMXScene* sweep = newScene("Sweep", true,
                               {fadeFrame(0.05, {{1, 0, 255}, {3, 0, 255}}), fadeFrame(0.05, {{1, 0, 0}, {3, 0, 0}})}, 0);
    sweep->addDevice(1);
    sweep->addDevice(3);
    theMgrBase.sceneCreate(sweep);
    theMgrBase.startThreads();
    theMgrBase.scenePlay(sweep, nullptr);
    ASSERT_TRUE(stageOut.writtenAgain(1, 0)) << "the effect never drove the par";
    auto* player = static_cast<SceneManager*>(sweep->manager());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->deviceCount(), 2u);

    EXPECT_TRUE(theMgrBase.universeRemove(stage));
    EXPECT_EQ(sweep->status(), DMXScene::Running);
    ASSERT_EQ(sweep->manager(), player);
    EXPECT_EQ(player->deviceCount(), 1u) << "the player still holds the removed par";
    ASSERT_NE(DMXDevice::find(3), nullptr);
    EXPECT_TRUE(DMXDevice::find(3)->isAcquirer(player));
    const int removed = stageOut.writesToRemoved.load();
    EXPECT_TRUE(sideOut.writtenAgain(1, sideOut.writes[1].load(), 4)) << "the wash is no longer driven";
    EXPECT_EQ(stageOut.writesToRemoved.load(), removed);
}

TEST_F(UniverseRemoval, ConsolesRefuseAndNothingChanges)
{
    useKind(Kestlib::KindStdConsole);
    buildShow(theMgrBase);
    DMXUniverse* u = DMXDevice::find(1)->universe();
    EXPECT_FALSE(theMgrBase.universeRemove(u));
    EXPECT_FALSE(theMgrBase.universeRemove(nullptr));
    EXPECT_EQ(DMXUniverse::find(u->uuid()), u);
    EXPECT_NE(DMXDevice::find(1), nullptr);
}

}  // namespace
