// A small show's panels side by side, as the manager shows them: two
// universes (one on a closed controller), the controllers with one kept from
// the file, scenes in two groups with one playing, and the controls. With
// KEST_SNAPSHOT_DIR set, each panel is also written there as a PNG.
#include "tests/ui/show/ShowTestSupport.h"
#include "ui/show/ControllerListWnd.h"
#include "ui/show/SceneCtrlWnd.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/SceneWnd.h"
#include "ui/show/TextWnd.h"
#include "ui/show/UniverseListWnd.h"
#include "ui/show/ShowUpdates.h"
#include "ui/UiUpdateBridge.h"
#include "platform/vexawin/VNUpdatePump.h"
#include "tests/ui/QtTestEnv.h"
#include <QTest>
#include <cstdlib>

namespace {
// Does nothing when KEST_SNAPSHOT_DIR is unset. The result of save() is dropped, so the pictures
// play no part in whether the test passes.
void snapshot(QWidget& w, const char* name)
{
    if (const char* dir = std::getenv("KEST_SNAPSHOT_DIR"))
        w.grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}
}

class ShowPanels : public AppFixture {
protected:
    void SetUp() override
    {
        // The Qt application has to exist before the first widget is made, so it comes ahead of
        // the base fixture.
        qtTestApp();
        AppFixture::SetUp();
    }
    void TearDown() override
    {
        // The base fixture is taken down first, then the controllers; the deferred deletes run
        // last, so they also catch what those two steps have queued.
        AppFixture::TearDown();
        theMgrBase.controllerManager().shutdown();
        runDeferredDeletes();
    }
};

TEST_F(ShowPanels, SmallShowAsTheManagerShowsIt)
{
    auto factory = std::make_shared<StubFactory>();
    theMgrBase.controllerManager().factory(factory);
    // The factory is set before this load and before createController() below, so it is in place
    // for each controller the test makes.
    ASSERT_TRUE(loadControllerText(kThreeControllers));
    buildShow(theMgrBase);
    DMXUniverse* stage = DMXUniverse::iterator().next();
    stage->controller(theMgrBase.controllerManager().getController(1));
    auto* floor = new DMXUniverse();
    floor->name("Floor");
    floor->uuid("floor");
    DMXController* closed = theMgrBase.controllerManager().createController(1, 9);
    closed->name("Side");
    // The link between universe and controller is set from both sides by hand.
    floor->controller(closed);
    closed->universe(floor);
    DMXUniverse::add(floor);
    DMXScene* blackout = nullptr;
    // The loop does not stop at Blackout, because each scene also has its two colours set here.
    for (auto it = theMgrBase.scenes(); it.hasNext();) {
        DMXScene* s = it.next();
        if (s->name() == "Blackout")
            blackout = s;
        s->bgColor(0x604020);
        s->fgColor(0xFFFFFF);
    }
    for (auto it = theMgrBase.sceneGroups(); it.hasNext();)
        if (DMXSceneGroup* g = it.next(); g->name() == "Finale")
            g->add(blackout);

    DisplayWnd host("Manager", "");
    // The panels tile the 700-pixel host: universes take y 0 to 40, controllers 40 to 140, and
    // scenes start at 144. The controls start at x 410, ten pixels right of the 400-wide scene
    // list, and end at 410 + 290 = 700. The host is declared before its panels, so they are
    // destroyed first and leave their parent before it goes.
    host.setInitialSize(700, 360);
    ASSERT_TRUE(host.create(nullptr, 0, 0, "Manager"));
    UniverseListWnd universes(&host);
    universes.setInitialSize(300, 40);
    ASSERT_TRUE(universes.create(&host, 0, 0));
    ControllerListWnd controllers(&host);
    controllers.setInitialSize(700, 100);
    ASSERT_TRUE(controllers.create(&host, 0, 40));
    SceneListWnd scenes(1, true, &host);
    scenes.setInitialSize(400, 200);
    ASSERT_TRUE(scenes.create(&host, 0, 144));
    SceneCtrlWnd controls(&host);
    controls.setInitialSize(290, 64);
    ASSERT_TRUE(controls.create(&host, 410, 144));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // The engine's news reach the windows as in the program: through the bridge.
    VNUpdateQueue queue;
    // Observer and pump both use the queue, which is declared first and so outlives them.
    UiEngineObserver observer(queue);
    VNUpdatePump pump(queue, showupdates::handleShowUpdates);
    // Set before the threads start, so that the observer is there for their first news.
    theMgrBase.setObserver(&observer);
    theMgrBase.startThreads();
    DMXScene* verse = nullptr;
    for (auto it = theMgrBase.scenes(); it.hasNext();)
        if (DMXScene* s = it.next(); s->name() == "Verse")
            verse = s;
    SceneWnd* playing = scenes.findSceneWnd(verse);
    ASSERT_NE(playing, nullptr);
    playing->OnScenePlay();
    // The status is changed by the engine's threads, so the test polls for it, for at most 5
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return verse->status() == 2; }, 5000));
    // Handles what is still queued now, so that the button is up to date before its picture is
    // taken.
    pump.drainNow();

    // Headings and groups in order; the playing button framed green.
    std::vector<std::string> names;
    // Child order is the order shown. Children that are neither a text nor a scene button are
    // skipped.
    for (int i = 0; i < scenes.childCount(); ++i)
        if (auto* t = dynamic_cast<TextWnd*>(scenes.childAt(i)))
            names.push_back(t->text());
        else if (auto* b = dynamic_cast<SceneWnd*>(scenes.childAt(i)))
            names.push_back(b->scene()->name());
    // Blackout appears once, under Finale, because it was added to that group above.
    EXPECT_EQ(names, (std::vector<std::string>{"Scenes", "Songs", "Intro", "Verse", "Finale", "Blackout"}));
    EXPECT_EQ(pixelAt(grabImage(*playing), 1, 1), 0x00FF00u);
    EXPECT_EQ(controllers.childCount(), 4);   // Front, Side, and the two kept
    snapshot(universes, "universes");
    snapshot(controllers, "controllers");
    snapshot(scenes, "scenes");
    snapshot(controls, "controls");
    snapshot(host, "manager");
    // The wait runs the event loop, so the windows keep painting while someone looks at them. Text
    // that is not a number gives 0.
    if (const char* hold = std::getenv("KEST_SNAPSHOT_HOLD_MS"))
        QTest::qWait(std::atoi(hold));
    // The threads stop before the observer is taken away, and both steps come before the local
    // observer and queue are destroyed.
    theMgrBase.stopThreads();
    theMgrBase.setObserver(nullptr);
}
