// Scene buttons, group labels and scene lists over the real application
// object (and its engine where a test plays scenes).
#include "tests/manager/app/AppTestSupport.h"
#include "manager/engine/SceneManager.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "platform/vexawin/VNUpdatePump.h"
#include "platform/vexawin/VNWindowPlacement.h"
#include "ui/UiUpdateBridge.h"
#include "ui/show/SceneGroupWnd.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/SceneWnd.h"
#include "ui/show/ShowMenus.h"
#include "ui/show/ShowUpdates.h"
#include "tests/ui/QtTestEnv.h"
#include <QPointer>
#include <QTest>
#include <atomic>
#include <thread>

namespace {
// The scene editor's openings, as (operation, scene, effect flag, button, list).
struct EditorCall {
    // The Op passed to open() converts to a plain int here, so a case table can list it beside the
    // command it belongs to.
    int op;
    DMXScene* scene;
    bool effect;
    SceneWnd* wnd;
    KestlibSceneListPanel* list;
    // All five fields count and the pointers are compared by identity, so a call with the right
    // scene but the wrong list fails a comparison.
    bool operator==(const EditorCall& o) const
    {
        return op == o.op && scene == o.scene && effect == o.effect && wnd == o.wnd && list == o.list;
    }
};
// Opens no window: each request is appended to calls, and a test clears that vector before the
// command whose single call it wants to see.
class RecordingEditor : public KestlibSceneEditor {
public:
    void open(Op op, DMXScene* scene, bool effect, SceneWnd* wnd, KestlibSceneListPanel* list) override
    {
        calls.push_back({op, scene, effect, wnd, list});
    }
    std::vector<EditorCall> calls;
};

// Answers for the dialogs without showing any. Both kinds of editor request get the same recorder,
// so a test reads one call list whatever the flag was.
class GroupDialogs : public RecordingDialogs {
public:
    KestlibSceneEditor* sceneEditor(bool) override { return &editor; }
    void orderScenes(int kind, KestlibSceneListPanel* list) override { orders.push_back({kind, list}); }
    RecordingEditor editor;
    std::vector<std::pair<int, KestlibSceneListPanel*>> orders;
    // The group is renamed before the answer is given, also when the answer is a cancel. The
    // caller has to judge by the returned number alone, not by whether the group changed.
    int64_t editGroup(DMXSceneGroup* group, void*) override
    {
        group->name("New group");
        return groupAnswer;
    }
    // 1 accepts the group dialog; NewGroupSkipsIdsInUseAndCancelAddsNone sets 2 to cancel it.
    int64_t groupAnswer = 1;
};

class ShowWindows : public AppFixture {
protected:
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
        // Set after the base SetUp, so that nothing done there can put other dialogs over the
        // recording ones.
        theMgrBase.m_dialogs = &groupDialogs;
        // The manager object is global and outlives each test. A test that needs commands to reach
        // a list sets these pointers to its own lists and clears them again before those lists are
        // destroyed.
        theMgrBase.m_sceneListWnd = nullptr;
        theMgrBase.m_effectListWnd = nullptr;
        // As the labels expected further down show, the scenes are Intro, Blackout and Verse, with
        // Intro and Verse in the group Songs, and the effects are Wave and Strobe, with Strobe in
        // Chases.
        buildShow(theMgrBase);
        host.setInitialSize(640, 400);
        ASSERT_TRUE(host.create(nullptr, 0, 0, "Host"));
    }
    void TearDown() override
    {
        // The chooser is static and the tests' lambdas capture their locals by reference, so it
        // must not stay installed once a test has returned.
        VNPopupMenu::setChooser({});
        // The limit is shared by all buttons; the test of the give-up notice lowers it to 150 ms.
        SceneWnd::setQuickSaveLimit(5000);
        AppFixture::TearDown();
        // Windows removed during a test are only marked for deletion. Running the deletions here
        // keeps them out of the next test's event loop.
        runDeferredDeletes();
    }
    // An embedded list of the kind, 400 x 300 in the host.
    std::unique_ptr<SceneListWnd> makeList(int kind)
    {
        // Kind 1 lists scenes and kind 2 effects. The second argument embeds the list in the host;
        // the floating lists pass false and no parent.
        auto list = std::make_unique<SceneListWnd>(kind, true, &host);
        list->setInitialSize(400, 300);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(list->create(&host, 0, 0));
        return list;
    }
    // Goes by child order, so the result can be compared by index before and after a refresh.
    // Buttons that are hidden while a fill has yet to reach them are included.
    static std::vector<SceneWnd*> buttons(SceneListWnd& list)
    {
        std::vector<SceneWnd*> v;
        for (int i = 0; i < list.childCount(); ++i)
            if (auto* b = dynamic_cast<SceneWnd*>(list.childAt(i)))
                v.push_back(b);
        return v;
    }
    // Group labels come out as [name], plain texts such as the heading as <text>, and buttons as
    // the bare scene name. SlicedFill::shown pairs entry i with child i, so it depends on each
    // child matching one of the three casts; a child of another type would add no entry and shift
    // the rest.
    static std::vector<std::string> labels(SceneListWnd& list)
    {
        std::vector<std::string> v;
        for (int i = 0; i < list.childCount(); ++i) {
            if (auto* g = dynamic_cast<SceneGroupWnd*>(list.childAt(i)))
                v.push_back("[" + g->text() + "]");
            else if (auto* b = dynamic_cast<SceneWnd*>(list.childAt(i)))
                v.push_back(b->scene()->name());
            else if (auto* t = dynamic_cast<TextWnd*>(list.childAt(i)))
                v.push_back("<" + t->text() + ">");
        }
        return v;
    }
    // Scenes are searched before effects, so a name used in both gives the scene. An unknown name
    // gives nullptr, which the callers do not check.
    DMXScene* scene(const char* name)
    {
        for (auto it = theMgrBase.scenes(); it.hasNext();)
            if (DMXScene* s = it.next(); s->name() == name)
                return s;
        for (auto it = theMgrBase.effects(); it.hasNext();)
            if (DMXScene* s = it.next(); s->name() == name)
                return s;
        return nullptr;
    }

    // Members are constructed in the order they are declared and before SetUp runs. This one
    // stands before host because a widget cannot be constructed without the Qt application.
    struct QtInit {
        QtInit() { qtTestApp(); }
    } qtInit;
    GroupDialogs groupDialogs;
    DisplayWnd host{"Host", ""};
};

// The engine's threads, their state reaching the buttons through the bridge.
struct EngineBridge {
    EngineBridge()
    {
        // From here on scene states change on engine threads. They travel through the observer
        // into the queue, and the pump hands them to the buttons on the user interface thread.
        theMgrBase.startThreads();
        theMgrBase.setObserver(&observer);
    }
    // Runs stop() a second time when a test has already called it, so stop() has to stay harmless
    // when repeated.
    ~EngineBridge() { stop(); }
    void stop()
    {
        // The order matters: the engine stops first so that it posts nothing more, then what is
        // still queued is delivered, and only then is the observer detached, before it is
        // destroyed with this object.
        theMgrBase.stopBackgroundTasks();
        pump.drainNow();
        theMgrBase.setObserver(nullptr);
    }
    // Declared first because the observer and the pump are both constructed on it; it is therefore
    // also destroyed last.
    VNUpdateQueue queue;
    UiEngineObserver observer{queue};
    VNUpdatePump pump{queue, showupdates::handleShowUpdates};
};
}

TEST_F(ShowWindows, ButtonFrameShowsThePlayState)
{
    DMXScene* s = scene("Blackout");
    s->bgColor(0x303030);
    s->fgColor(0xFFFFFF);
    auto list = makeList(1);
    SceneWnd* b = list->findSceneWnd(s);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getSize(), CSize(96, 24));
    // wide means a frame two pixels thick instead of one. Status 9 is no known state and must give
    // a thin black frame.
    const struct { int status; unsigned frame; bool wide; } cases[] = {
        {0, 0xC8C8C8, false}, {1, 0x00FFFF, true}, {2, 0x00FF00, true}, {3, 0x0000FF, true}, {9, 0x000000, false},
    };
    for (const auto& c : cases) {
        // The status is written straight to the scene with no engine running, so the button has to
        // read it when it is painted.
        s->status(c.status);
        QImage img = grabImage(*b);
        EXPECT_EQ(pixelAt(img, 0, 0), c.frame) << c.status;
        // The last pixel of a 96 x 24 button is (95, 23), so this checks the right and bottom
        // edges.
        EXPECT_EQ(pixelAt(img, 95, 23), c.frame) << c.status;
        // Pixel (1, 1) tells the two widths apart: at status 2 it is still green, at status 0 it
        // is already the scene's background 0x303030.
        EXPECT_EQ(pixelAt(img, 1, 1), c.wide ? c.frame : 0x303030u) << c.status;
        EXPECT_EQ(pixelAt(img, 2, 2), 0x303030u) << c.status;
    }
    s->status(0);
}

TEST_F(ShowWindows, RefreshKeepsButtonsAndGroupsByTheSetting)
{
    auto list = makeList(1);
    // Manager mode with no setting: view groups on.
    ASSERT_TRUE(list->viewGroups());
    // With groups on, scenes that belong to no group come first, then each group's label followed
    // by its scenes.
    EXPECT_EQ(labels(*list), (std::vector<std::string>{"<Scenes>", "Blackout", "[Songs]", "Intro", "Verse"}));
    std::vector<SceneWnd*> before = buttons(*list);
    ASSERT_EQ(before.size(), 3u);

    DMXScene* verse = scene("Verse");
    theMgrBase.sceneDelete(verse);
    list->onRefresh();
    std::vector<SceneWnd*> after = buttons(*list);
    ASSERT_EQ(after.size(), 2u);
    // Equal pointers mean that the refresh reused the buttons of the remaining scenes instead of
    // building new ones.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_TRUE(after[0]->hasWindow());
    EXPECT_TRUE(after[1]->hasWindow());
    // The removed button has lost its window but the object still exists until runDeferredDeletes
    // below, so this check must come before it.
    EXPECT_FALSE(before[2]->hasWindow());
    EXPECT_EQ(list->findSceneWnd(verse), nullptr);
    runDeferredDeletes();

    // Groups off: every scene once, in list order, no labels; stored.
    list->OnSceneViewGroups();
    // The refresh after a view change is left to the event loop; without this turn the old labels
    // would still be there.
    QCoreApplication::processEvents();
    EXPECT_EQ(labels(*list), (std::vector<std::string>{"<Scenes>", "Intro", "Blackout"}));
    // Intro was second in the grouped order and is first now. Its button moved with it and was not
    // rebuilt.
    EXPECT_EQ(buttons(*list)[0], before[1]);
    // The fallback given is 1, so reading 0 proves that the setting was really written.
    EXPECT_EQ(theAppConfig.getRegistryInteger(list->settingsKey(), "viewgroups", 1), 0);
    // This list is never created as a window: the constructor alone must pick up the stored
    // setting.
    SceneListWnd again(1, false);
    EXPECT_FALSE(again.viewGroups());
    list->OnSceneViewGroups();
    QCoreApplication::processEvents();
    auto effects = makeList(2);
    EXPECT_EQ(labels(*effects), (std::vector<std::string>{"<Effects>", "Wave", "[Chases]", "Strobe"}));
}

TEST_F(ShowWindows, MenusFollowTheProgramKind)
{
    std::vector<unsigned> shown;
    // Takes the place of the popup on screen. It notes which menu was offered and returns 0, so no
    // command is carried out.
    VNPopupMenu::setChooser([&](const VNPopupMenu& m) {
        shown.push_back(m.items().front().id);
        return 0u;
    });
    auto list = makeList(1);
    SceneWnd* b = buttons(*list).front();
    list->OnRButtonDown(0, CPoint(300, 200));
    b->OnRButtonDown(0, CPoint(5, 5));
    EXPECT_EQ(shown, (std::vector<unsigned>{showmenu::CmdSceneCreate, showmenu::CmdSceneEdit}));

    // A console: no list menu, the quick-save menu on a button.
    shown.clear();
    useKind(Kestlib::KindStdConsole);
    theMgrBase.sceneCreate(newScene("Scene 1", false, {fadeFrame(0.0, {})}));
    list->onRefresh();
    unsigned lastMenuSize = 0;
    VNPopupMenu::setChooser([&](const VNPopupMenu& m) {
        lastMenuSize = unsigned(m.items().size());
        // Notes the last item here, where the manager-mode part noted the first; together with the
        // item count it identifies the quick-save menu.
        shown.push_back(m.items().back().id);
        return 0u;
    });
    list->OnRButtonDown(0, CPoint(300, 200));
    // The chooser must not have been called at all: on a console the list offers no menu, not even
    // an empty one.
    EXPECT_TRUE(shown.empty());
    buttons(*list).front()->OnRButtonDown(0, CPoint(5, 5));
    EXPECT_EQ(shown, (std::vector<unsigned>{showmenu::CmdQuickSaveFade3}));
    EXPECT_EQ(lastMenuSize, 5u);
}

TEST_F(ShowWindows, NewGroupSkipsIdsInUseAndCancelAddsNone)
{
    auto list = makeList(1);
    int before = 0;
    for (auto it = theMgrBase.sceneGroups(); it.hasNext(); it.next())
        ++before;
    // The counter points at an id a group already has (another machine's show).
    int taken = 0;
    // Keeps the id of the last group visited; any id in use would serve.
    for (auto it = theMgrBase.sceneGroups(); it.hasNext();)
        taken = it.next()->id();
    theAppConfig.setNextID("scenegroup", taken);
    // The cancelled attempt comes first. Only one group more is expected after both calls, so a
    // group left behind by the cancel would show in the count.
    groupDialogs.groupAnswer = 2;
    list->OnGroupCreate();
    groupDialogs.groupAnswer = 1;
    list->OnGroupCreate();
    std::vector<int> ids;
    for (auto it = theMgrBase.sceneGroups(); it.hasNext();)
        ids.push_back(it.next()->id());
    ASSERT_EQ(int(ids.size()), before + 1);
    // adjacent_find sees only equal neighbours, so the ids are sorted first; with duplicates such
    // as 3, 5, 3 it would otherwise find nothing.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_TRUE(theMgrBase.isChanged());
}

TEST_F(ShowWindows, RemovingAPlayingSceneFromItsButton)
{
    theMgrBase.startThreads();
    auto list = makeList(1);
    DMXScene* verse = scene("Verse");   // loops for ever
    SceneWnd* b = list->findSceneWnd(verse);
    ASSERT_NE(b, nullptr);
    b->OnScenePlay();
    // Status 2 is the playing state. qWaitFor keeps the event loop running while it polls, for up
    // to 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return verse->status() == 2; }, 5000));
    b->OnSceneRemove();   // handler runs on; the refresh comes later
    // The button can still be asked here because its deletion is deferred; after
    // runDeferredDeletes below, b must not be used.
    EXPECT_FALSE(b->hasWindow());
    EXPECT_EQ(list->findSceneWnd(verse), nullptr);
    EXPECT_FALSE(theMgrBase.sceneExists(verse));
    QCoreApplication::processEvents();
    runDeferredDeletes();
    EXPECT_EQ(labels(*list), (std::vector<std::string>{"<Scenes>", "Blackout", "[Songs]", "Intro"}));
    // Verse loops for ever, so it cannot have ended by itself: the removal has to stop it.
    EXPECT_FALSE(theMgrBase.isPlaying());
}

TEST_F(ShowWindows, QuickSaveStopsAPlayingSceneThenStoresTheOutput)
{
    theMgrBase.startThreads();
    auto list = makeList(1);
    DMXScene* verse = scene("Verse");   // sets device 1 channel 0 to 200, for ever
    SceneWnd* b = list->findSceneWnd(verse);
    b->OnScenePlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return verse->status() == 2; }, 5000));
    // The playing state alone does not prove that the value has reached the device. Waiting for
    // 200 makes sure the quick save has a known output to store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return DMXDevice::find(1)->getChannelValue(0) == 200; }, 5000));
    theMgrBase.sceneStop(scene("Intro"), nullptr, true);
    b->OnSceneQuickSave(3.0);
    // The wait is longer than the 5000 ms after which a quick save gives up. A scene that does not
    // stop then shows up as a notice in messages below, not just as a timeout here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b->quickSavePending(); }, 10000));
    EXPECT_EQ(verse->manager(), nullptr);
    EXPECT_TRUE(groupDialogs.messages.empty());
    // The old content is replaced entirely: one frame set with one frame, and both loop counts are
    // 1 although the scene looped for ever before.
    ASSERT_EQ(verse->getFrameSetCount(), 1);
    EXPECT_EQ(verse->loopcount(), 1);
    const DMXFrameSet* set = verse->getFrameSet(0);
    EXPECT_EQ(set->loopcount(), 1);
    ASSERT_EQ(set->getFrameCount(), 1);
    const DMXFrame* f = set->getFrame(0);
    EXPECT_EQ(f->action(), DMXFrame::Fade);
    EXPECT_EQ(f->trigger(), 0);
    // The argument of OnSceneQuickSave becomes the length of the stored fade.
    EXPECT_DOUBLE_EQ(f->duration(), 3.0);
    // Device 1 channel 0 must hold the same 200 that was seen in the output before the scene was
    // stopped.
    EXPECT_EQ(f->getChannelValue(1, 0, -1), 200);
    EXPECT_EQ(verse->getDeviceCount(), 0);
    EXPECT_TRUE(theMgrBase.isChanged());
}

TEST_F(ShowWindows, QuickSaveGivesUpWithANoticeWhenTheSceneDoesNotStop)
{
    auto list = makeList(1);
    DMXScene* intro = scene("Intro");
    // A player that never lets go (no engine runs to release it).
    static int fakePlayer;
    // Only the address matters: a non-null player marks the scene as still held.
    intro->manager(&fakePlayer);
    SceneWnd::setQuickSaveLimit(150);
    SceneWnd* b = list->findSceneWnd(intro);
    b->OnSceneQuickSave(0.0);
    EXPECT_TRUE(b->quickSavePending());   // the user interface is not held up
    // The limit is 150 ms, so 5 seconds leave ample time for the notice even on a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b->quickSavePending(); }, 5000));
    // Taken back before the ASSERT below can leave the test, so the scene does not reach the
    // teardown with a player that does not exist.
    intro->manager(nullptr);
    ASSERT_EQ(groupDialogs.messages.size(), 1u);
    EXPECT_NE(groupDialogs.messages[0].find("<b>Intro</b>"), std::string::npos);
    EXPECT_EQ(intro->getFrameSet(0)->getFrameCount(), 2);   // untouched
}

TEST_F(ShowWindows, FloatingListPlacementRoundTrip)
{
    {
        SceneListWnd floating(1, false);
        floating.setInitialSize(300, 200);
        ASSERT_TRUE(floating.create());
        EXPECT_EQ(floating.windowTitle().toStdString(), "Scenes");
        floating.setGeometry(120, 80, 320, 240);
        floating.show();
        // A floating list is hidden when closed, not destroyed, and returns false for it.
        EXPECT_FALSE(floating.onClose());
        EXPECT_FALSE(floating.isVisible());
    }
    const vexa::VXString key = placementSection(theAppConfig.getProductInfo().name(), "Scenes");
    EXPECT_EQ(theAppConfig.getRegistryInteger(key, "width", 0), 320);
    EXPECT_EQ(theAppConfig.getRegistryInteger(key, "height", 0), 240);
    EXPECT_EQ(theAppConfig.getRegistryInteger(key, "state", 0), 1);
    // Still 1 although the window was hidden before the block ended: the close must not be stored
    // as the user's wish to keep the list hidden.
    EXPECT_EQ(theAppConfig.getRegistryInteger(key, "visible", 0), 1);
    SceneListWnd back(1, false);
    ASSERT_TRUE(back.create());
    // No show() is called on this list; create() alone must restore the size and the visibility.
    EXPECT_TRUE(back.isVisible());
    EXPECT_EQ(back.geometry().size(), QSize(320, 240));
    EXPECT_EQ(buttons(back).size(), 3u);
}

// Plays and stops from other threads, lookups of buttons by scene from other
// threads, and refreshes on this one, all at once; the engine's state reaches
// the buttons through the bridge.
TEST_F(ShowWindows, PlaysStopsAndLookupsFromOtherThreadsDuringRefreshes)
{
    EngineBridge engine;
    auto list = makeList(1);
    // The manager finds buttons through this pointer, so without it the plays from the workers
    // would not touch the list at all.
    theMgrBase.m_sceneListWnd = list.get();
    // Collected before the threads start; afterwards the workers only read the vector, so it needs
    // no lock.
    std::vector<int> ids;
    for (auto it = theMgrBase.scenes(); it.hasNext();)
        ids.push_back(it.next()->id());

    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                // With three scenes, worker 0 stops the first, plays the second, stops the third,
                // then plays the first, stops the second and plays the third. Worker 1 runs one
                // step ahead, so the two mix plays and stops.
                int id = ids[size_t(i + t) % ids.size()];
                if ((i + t) % 2)
                    theMgrBase.scenePlay(id);   // looks the button up, as the remote server does
                else
                    theMgrBase.sceneStop(id, (i % 3) == 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    workers.emplace_back([&] {
        std::vector<DMXScene*> scenes;
        {
            vexa::VXArray<DMXScene*> all;
            theMgrBase.sceneGetList(all, 1);
            for (int i = 0; i < int(all.size()); ++i)
                scenes.push_back(all.get(i));
        }
        // The scene pointers are gathered once and stay valid because this test deletes no scene.
        // Only the buttons behind them change during the refreshes.
        while (!stop.load())
            for (DMXScene* s : scenes)
                if (list->findSceneWnd(s))
                    found.fetch_add(1);
    });
    // The view is switched in rounds 5, 15, 25, 35, 45 and 55. Six switches are an even number, so
    // the setting ends as it began.
    for (int round = 0; round < 60; ++round) {
        list->onRefresh();
        if (round % 10 == 5)
            list->OnSceneViewGroups();
        // Lets the pump deliver engine states and the deferred refreshes run between the direct
        // ones.
        QTest::qWait(5);
        runDeferredDeletes();
    }
    // The workers use the list and the manager, so they must be joined before either the engine or
    // the list goes away.
    stop.store(true);
    for (auto& w : workers)
        w.join();
    // Called here and not left to the destructor: locals are destroyed in reverse order, so list
    // would be gone before engine and the last updates would be delivered without it.
    engine.stop();
    theMgrBase.m_sceneListWnd = nullptr;
    EXPECT_GT(found.load(), 0);
    EXPECT_EQ(buttons(*list).size(), 3u);
    for (SceneWnd* b : buttons(*list))
        EXPECT_TRUE(b->hasWindow());
}

TEST_F(ShowWindows, ButtonSizeAndFontComeFromTheSettings)
{
    const vexa::VXString root = theAppConfig.getProductInfo().name();
    // The font size is stored in tenths of a point: 100 gives 10.0. In the second row the negative
    // width, the zero height, the huge font size and the empty face each give way to a default.
    const struct { int width, height, fontSize; const char* face; CSize size; double points; const char* faceSeen; } cases[] = {
        {120, 30, 100, "Verdana", CSize(120, 30), 10.0, "Verdana"},
        // Damaged values fall back to the defaults.
        {-5, 0, 100000, "", CSize(96, 24), 8.0, "Arial"},
    };
    for (const auto& c : cases) {
        theAppConfig.setRegistryInteger(root, "SceneButtonWidth", c.width);
        theAppConfig.setRegistryInteger(root, "SceneButtonHeight", c.height);
        theAppConfig.setRegistryInteger(root, "SceneButtonFontSize", c.fontSize);
        theAppConfig.setRegistryString(root, "SceneButtonFontName", c.face);
        // A new button for each case, as the settings are taken up in the constructor. It has no
        // list, which a button must tolerate.
        SceneWnd b(scene("Intro"), nullptr);
        EXPECT_EQ(b.getSize(), c.size);
        EXPECT_DOUBLE_EQ(b.fontSize(), c.points);
        EXPECT_EQ(b.fontFace(), c.faceSeen);
    }
    // Writes back the values the second case shows as defaults: 96 x 24, 80 tenths of a point,
    // Arial.
    theAppConfig.setRegistryInteger(root, "SceneButtonWidth", 96);
    theAppConfig.setRegistryInteger(root, "SceneButtonHeight", 24);
    theAppConfig.setRegistryInteger(root, "SceneButtonFontSize", 80);
    theAppConfig.setRegistryString(root, "SceneButtonFontName", "Arial");
}

TEST_F(ShowWindows, GroupLabelEditsAndRemovesItsGroupWithoutAsking)
{
    auto list = makeList(1);
    SceneGroupWnd* label = nullptr;
    for (int i = 0; i < list->childCount(); ++i)
        if (auto* g = dynamic_cast<SceneGroupWnd*>(list->childAt(i)))
            label = g;
    ASSERT_NE(label, nullptr);
    DMXSceneGroup* songs = label->group();
    // Changes the group only. The label must take the colour over when the edit is accepted,
    // without a refresh.
    songs->fgColor(0x00FF00);
    label->OnGroupEdit();   // the dialog renames it and says OK
    EXPECT_EQ(label->fgColor(), 0x00FF00u);
    list->onRefresh();
    EXPECT_EQ(labels(*list), (std::vector<std::string>{"<Scenes>", "Blackout", "[New group]", "Intro", "Verse"}));
    // Looks the label up again, since the refresh may have replaced the window the old pointer
    // named.
    for (int i = 0; i < list->childCount(); ++i)
        if (auto* g = dynamic_cast<SceneGroupWnd*>(list->childAt(i)))
            label = g;
    // Read before the removal, after which the group must no longer be used through its pointer.
    const int songsId = songs->id();
    label->OnGroupRemove();
    EXPECT_FALSE(label->hasWindow());
    EXPECT_EQ(theMgrBase.sceneGroupFind(songsId), nullptr);
    QCoreApplication::processEvents();
    runDeferredDeletes();
    // The group's scenes outlive it and move to the ungrouped part, where Intro and Verse now
    // stand before Blackout in list order.
    EXPECT_EQ(labels(*list), (std::vector<std::string>{"<Scenes>", "Intro", "Verse", "Blackout"}));
    EXPECT_TRUE(groupDialogs.questions.empty());
}

TEST_F(ShowWindows, MenuCommandsOpenTheirDialogs)
{
    auto scenes = makeList(1);
    auto effects = makeList(2);
    // Clone and the two conversions put their result in the list the manager names here, which for
    // a conversion is the other kind than the button's own.
    theMgrBase.m_sceneListWnd = scenes.get();
    theMgrBase.m_effectListWnd = effects.get();
    SceneWnd* intro = scenes->findSceneWnd(scene("Intro"));
    SceneWnd* strobe = effects->findSceneWnd(scene("Strobe"));
    using namespace showmenu;
    using Op = KestlibSceneEditor;
    // An edit names the button and no list, as it changes what is there. The others create
    // something and name the target list and no button.
    const struct { VNBaseWnd* wnd; unsigned command; EditorCall call; } cases[] = {
        {scenes.get(), CmdSceneCreate, {Op::Create, nullptr, false, nullptr, scenes.get()}},
        {effects.get(), CmdEffectCreate, {Op::Create, nullptr, true, nullptr, effects.get()}},
        {intro, CmdSceneEdit, {Op::Edit, scene("Intro"), false, intro, nullptr}},
        {intro, CmdSceneClone, {Op::Clone, scene("Intro"), false, nullptr, scenes.get()}},
        {intro, CmdEffectFromScene, {Op::EffectFromScene, scene("Intro"), true, nullptr, effects.get()}},
        {strobe, CmdSceneFromEffect, {Op::SceneFromEffect, scene("Strobe"), false, nullptr, scenes.get()}},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that exactly one call proves the command opened the editor
        // once.
        groupDialogs.editor.calls.clear();
        EXPECT_TRUE(VNBaseWnd::sendCommand(c.wnd, c.command)) << c.command;
        ASSERT_EQ(groupDialogs.editor.calls.size(), 1u) << c.command;
        EXPECT_EQ(groupDialogs.editor.calls[0], c.call) << c.command;
    }
    // Ordering from a list and, handed on, from a button.
    EXPECT_TRUE(VNBaseWnd::sendCommand(effects.get(), CmdSceneOrder));
    EXPECT_TRUE(VNBaseWnd::sendCommand(intro, CmdSceneOrder));
    EXPECT_EQ(groupDialogs.orders, (std::vector<std::pair<int, KestlibSceneListPanel*>>{{2, effects.get()},
                                                                                       {1, scenes.get()}}));
    // Without an effect list there is nowhere to put a new effect.
    theMgrBase.m_effectListWnd = nullptr;
    groupDialogs.editor.calls.clear();
    VNBaseWnd::sendCommand(intro, CmdEffectFromScene);
    EXPECT_TRUE(groupDialogs.editor.calls.empty());
    // Cleared before scenes is destroyed at the end of the test, so the global manager keeps no
    // pointer to it.
    theMgrBase.m_sceneListWnd = nullptr;
}

namespace {
// A list filled a few items per slice from the event loop, over a show of
// forty scenes, some of them in a group.
class SlicedFill : public ShowWindows {
protected:
    void SetUp() override
    {
        ShowWindows::SetUp();
        // Stored before a list is made, since the constructor reads it; the tests here start with
        // groups on.
        theAppConfig.setRegistryInteger("windows/Scenes", "viewgroups", 1);
        DMXSceneGroup* songs = nullptr;
        for (auto it = theMgrBase.sceneGroups(); it.hasNext();)
            if (DMXSceneGroup* g = it.next(); g->name() == "Songs")
                songs = g;
        // Every fourth scene, 0, 4 and so on to 36, goes into Songs: ten grouped and thirty not.
        // With the three scenes of the base show that makes 43 buttons.
        for (int i = 0; i < 40; ++i) {
            const std::string name = "Extra " + std::to_string(i);
            DMXScene* s = newScene(name.c_str(), false, {fadeFrame(0.0, {})});
            theMgrBase.sceneCreate(s);
            if (i % 4 == 0)
                songs->add(s);
        }
    }
    void TearDown() override
    {
        // The slice settings are static and would otherwise carry over to later tests.
        SceneListWnd::setFillSlice(SceneListWnd::kSliceMinItems, SceneListWnd::kSliceBudgetMs);
        ShowWindows::TearDown();
    }
    // A minimum of 100000 items is far more than the list holds, so the whole fill happens at
    // once.
    static void oneShot() { SceneListWnd::setFillSlice(100000, 100000); }
    // With no time budget a slice ends as soon as its minimum of three items is placed, which does
    // not depend on the speed of the machine.
    static void slices() { SceneListWnd::setFillSlice(3, 0); }
    // Bounded, so a fill that never ends fails the test instead of hanging it. The ASSERT leaves
    // only this function; the caller goes on.
    static void finish(SceneListWnd& list)
    {
        for (int i = 0; i < 10000 && list.filling(); ++i)
            QCoreApplication::processEvents();
        ASSERT_FALSE(list.filling());
    }
    // What the list shows: each child's label, place and visibility.
    struct Shown {
        std::string label;
        QPoint at;
        bool visible;
        bool operator==(const Shown& o) const { return label == o.label && at == o.at && visible == o.visible; }
        // GoogleTest finds this by argument lookup and uses it to print readable entries when two
        // lists differ.
        friend void PrintTo(const Shown& s, std::ostream* os)
        {
            *os << s.label << "@" << s.at.x() << "," << s.at.y() << (s.visible ? "" : " hidden");
        }
    };
    static std::vector<Shown> shown(SceneListWnd& list)
    {
        std::vector<Shown> v;
        const std::vector<std::string> names = labels(list);
        // isVisibleTo asks whether a child would show if the list did, so the result does not
        // depend on the host being on screen.
        for (int i = 0; i < list.childCount(); ++i)
            v.push_back({names[size_t(i)], list.childAt(i)->pos(), list.childAt(i)->isVisibleTo(&list)});
        return v;
    }
    // Every button of the list, and no other, is found by its scene.
    static void expectTableMatches(SceneListWnd& list)
    {
        // Checked both ways: each button is found by its scene, and each scene that finds a button
        // finds one that is a child of this list. It walks the scenes only, so it suits lists of
        // kind 1.
        std::vector<SceneWnd*> own = buttons(list);
        for (SceneWnd* b : own)
            EXPECT_EQ(list.findSceneWnd(b->scene()), b) << b->scene()->name();
        for (auto it = theMgrBase.scenes(); it.hasNext();)
            if (SceneWnd* b = list.findSceneWnd(it.next()))
                EXPECT_NE(std::find(own.begin(), own.end(), b), own.end());
    }
};
}

TEST_F(SlicedFill, EndsAsAOneShotFillDoesWhileShowingOnlyWhatIsPlaced)
{
    for (bool groups : {true, false}) {
        oneShot();
        auto whole = makeList(1);
        if (whole->viewGroups() != groups)
            whole->OnSceneViewGroups();
        QCoreApplication::processEvents();
        ASSERT_FALSE(whole->filling());
        const std::vector<Shown> expected = shown(*whole);
        ASSERT_EQ(buttons(*whole).size(), 43u);

        slices();
        auto list = makeList(1);
        ASSERT_EQ(list->viewGroups(), groups);
        EXPECT_TRUE(list->filling());
        int slicesSeen = 0;
        while (list->filling()) {
            // What is placed so far is the start of the whole list, all of it
            // shown (its places move once, when the scroll bar comes).
            const std::vector<Shown> now = shown(*list);
            // A fill still running must have something left to place; an equal count would mean it
            // reports itself busy for nothing.
            ASSERT_LT(now.size(), expected.size());
            for (size_t i = 0; i < now.size(); ++i) {
                EXPECT_EQ(now[i].label, expected[i].label) << slicesSeen;
                EXPECT_TRUE(now[i].visible) << slicesSeen;
            }
            expectTableMatches(*list);
            QCoreApplication::processEvents();
            ++slicesSeen;
        }
        // 43 buttons at three a slice take about 15 slices. The lower bound allows for turns of
        // the event loop that run more than one.
        EXPECT_GT(slicesSeen, 5);
        EXPECT_EQ(shown(*list), expected) << groups;
        expectTableMatches(*list);
        // The first round's switch stores groups off, which is what the second round starts with;
        // the second round's switch stores them on again.
        list->OnSceneViewGroups();   // back to the stored default for the next round
        finish(*list);
    }
}

TEST_F(SlicedFill, RefreshesAndShowChangesDuringAFillStartOverAndKeepTheButtons)
{
    auto list = makeList(1);   // one slice at the default size
    ASSERT_FALSE(list->filling());
    // Guarded: the buttons of deleted scenes go from the event loop.
    auto guarded = [](const std::vector<SceneWnd*>& v) { return std::vector<QPointer<SceneWnd>>(v.begin(), v.end()); };
    // A QPointer becomes null when its button is deleted, so the loops below can skip deleted
    // buttons without touching them.
    std::vector<QPointer<SceneWnd>> before = guarded(buttons(*list));
    DMXScene* gone = scene("Extra 7");
    DMXScene* added = newScene("Added", false, {fadeFrame(0.0, {})});
    // The cases run in this order on the same list, and each starts from the buttons the one
    // before left.
    const struct { const char* what; std::function<void()> change; } cases[] = {
        {"a second refresh", [&] { list->onRefresh(); }},
        {"a scene deleted", [&] { theMgrBase.sceneDelete(gone); }},
        {"a scene added", [&] { theMgrBase.sceneCreate(added); }},
        {"a view change", [&] { list->OnSceneViewGroups(); }},
    };
    for (const auto& c : cases) {
        slices();
        list->onRefresh();
        QCoreApplication::processEvents();
        // Without this the change would come after the fill and the case would test nothing.
        ASSERT_TRUE(list->filling()) << c.what;
        // Kept buttons that the fill has not reached wait hidden.
        int hidden = 0;
        for (const QPointer<SceneWnd>& b : before)
            if (b && !b->isVisibleTo(list.get()))
                ++hidden;
        // A refresh hides the buttons it keeps until they are placed again, so none is seen at an
        // outdated place.
        EXPECT_GT(hidden, 0) << c.what;
        c.change();
        finish(*list);
        const std::vector<Shown> sliced = shown(*list);
        const std::vector<SceneWnd*> after = buttons(*list);

        oneShot();
        list->onRefresh();
        ASSERT_FALSE(list->filling());
        // The interrupted fill must end in the same labels, places and visibility as an
        // undisturbed fill of the same show.
        EXPECT_EQ(shown(*list), sliced) << c.what;
        EXPECT_EQ(buttons(*list), after) << c.what;
        expectTableMatches(*list);
        // The buttons of scenes still there are the ones from before.
        for (const QPointer<SceneWnd>& b : before)
            if (b && b->scene())
                EXPECT_NE(std::find(after.begin(), after.end(), b.data()), after.end())
                    << c.what << " " << b->scene()->name();
        for (SceneWnd* b : after)
            EXPECT_TRUE(b->isVisibleTo(list.get())) << c.what;
        runDeferredDeletes();
        // Taken anew after the deletions, so the next case compares with the buttons that exist
        // now.
        before = guarded(after);
    }
    EXPECT_EQ(list->findSceneWnd(gone), nullptr);
    EXPECT_NE(list->findSceneWnd(added), nullptr);
}

// A scene the remote starts or stops while the list fills shows its state on
// its button, whether the fill had placed the button yet or not.
TEST_F(SlicedFill, APlayStateChangedDuringTheFillShowsOnTheButton)
{
    EngineBridge engine;
    DMXScene* verse = scene("Verse");   // loops for ever, late in the list
    // The engine plays on its own threads: the wait lets no slice run.
    auto waitForStatus = [&](int status) {
        // Sleeps instead of running the event loop, for at most 500 times 10 ms, or 5 seconds.
        for (int i = 0; i < 500 && verse->status() != status; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return verse->status() == status;
    };
    // One item a slice makes the fill last long enough for the play to begin before Verse gets its
    // button.
    SceneListWnd::setFillSlice(1, 0);
    auto list = makeList(1);
    ASSERT_TRUE(list->filling());
    ASSERT_EQ(list->findSceneWnd(verse), nullptr);
    theMgrBase.scenePlay(verse->id());
    ASSERT_TRUE(waitForStatus(2));
    // Delivers the state change while no button for Verse exists yet. The button made later must
    // still come up green.
    QCoreApplication::processEvents();
    ASSERT_TRUE(list->filling());
    finish(*list);
    QPointer<SceneWnd> b = list->findSceneWnd(verse);
    ASSERT_TRUE(b);
    EXPECT_EQ(pixelAt(grabImage(*b), 0, 0), 0x00FF00u);

    // Kept but not placed again yet when it stops.
    SceneListWnd::setFillSlice(1, 0);
    list->onRefresh();
    ASSERT_TRUE(list->filling());
    ASSERT_FALSE(b->isVisibleTo(list.get()));
    // The kept button is hidden at this point and must take the change all the same, since it is
    // reused and not rebuilt.
    theMgrBase.sceneStop(verse->id(), true);
    ASSERT_TRUE(waitForStatus(0));
    QCoreApplication::processEvents();
    ASSERT_TRUE(list->filling());
    finish(*list);
    EXPECT_EQ(list->findSceneWnd(verse), b.data());
    EXPECT_EQ(pixelAt(grabImage(*b), 0, 0), 0xC8C8C8u);
}

TEST_F(SlicedFill, ScrollingDuringAFillPlacesTheRestWhereTheyBelong)
{
    oneShot();
    auto whole = makeList(1);
    whole->setScrollPos(SB_VERT, 2);
    ASSERT_EQ(whole->getScrollPos(SB_VERT), 2);
    // Places are relative to the list's window and so include the scrolling; equal places mean
    // equal scroll positions.
    const std::vector<Shown> expected = shown(*whole);

    slices();
    auto list = makeList(1);
    // The scroll range grows as items are placed, so position 2 can only be set once the range
    // reaches it.
    while (list->filling() && list->getScrollMax(SB_VERT) < 2)
        QCoreApplication::processEvents();
    // The scrolling has to fall within the fill; on a finished list this would prove nothing about
    // placing the rest.
    ASSERT_TRUE(list->filling());
    list->setScrollPos(SB_VERT, 2);
    finish(*list);
    EXPECT_EQ(shown(*list), expected);

    // A refresh of a scrolled list keeps its place while it fills.
    oneShot();
    whole->setScrollPos(SB_VERT, 5);
    whole->onRefresh();
    ASSERT_FALSE(whole->filling());
    slices();
    list->setScrollPos(SB_VERT, 5);
    list->onRefresh();
    ASSERT_TRUE(list->filling());
    QCoreApplication::processEvents();
    // After only a slice or so the items placed would not need this much scrolling, yet the
    // position must not drop back.
    EXPECT_EQ(list->getScrollPos(SB_VERT), 5);
    finish(*list);
    EXPECT_EQ(list->getScrollPos(SB_VERT), 5);
    EXPECT_EQ(shown(*list), shown(*whole));
}
