// The manager's application object in the test process: the exit step
// stores the grand master level once the players are gone, and the next
// start reads it back; windows and panels are unhooked at exit; a universe
// removed from its tile asks first, and then the windows, the players and
// the saved show agree.
#include <QTest>
#include "../../manager/app/AppTestSupport.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/SceneWnd.h"
#include "ui/show/ShowMenus.h"
#include "ui/show/UniverseListWnd.h"
#include "programs/manager/Kestrom.h"
#include "ui/KestlibDeviceWatch.h"
#include "programs/manager/MainWnd.h"
#include "ui/devices/DeviceListWnd.h"
#include "tests/ui/QtTestEnv.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexacore/VXFolder.h"
#include "tests/support/scratch_folder.h"
#include <QTest>
#include <csignal>

namespace {

class KestromApp : public AppFixture {
protected:
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
        // The fixture's stand-ins go: the program installs its own.
        theMgrBase.m_mainWnd = nullptr;
        theMgrBase.m_dialogs = nullptr;
        theMgrBase.m_deviceListWnd = nullptr;
        theMgrBase.m_sceneListWnd = nullptr;
        theMgrBase.m_effectListWnd = nullptr;
        theMgrBase.m_universeListWnd = nullptr;
        options.port = 0;
        options.discoveryPort = 1;   // nothing answers: not announced anywhere
        options.autoStart = false;
        options.allowedNetworksSet = true;
    }
    KestromServices::Options options;
};

TEST_F(KestromApp, GrandMasterLevelSurvivesARestart)
{
    {
        Kestrom app(options);
        ASSERT_TRUE(app.InitInstance());
        ASSERT_NE(app.mainWnd(), nullptr);
        EXPECT_EQ(theMgrBase.m_mainWnd, static_cast<KestlibMainWindow*>(app.mainWnd()));
        EXPECT_EQ(theMgrBase.m_deviceListWnd, static_cast<KestlibDeviceListPanel*>(app.mainWnd()->deviceList()));
        EXPECT_NE(theMgrBase.observer(), nullptr);
        theMgrBase.setMasterLevel(0, 77);
        EXPECT_EQ(app.ExitInstance(), 0);
        EXPECT_EQ(app.mainWnd(), nullptr);
        EXPECT_EQ(theMgrBase.m_mainWnd, nullptr);
        EXPECT_EQ(theMgrBase.m_deviceListWnd, nullptr);
        EXPECT_EQ(theMgrBase.observer(), nullptr);
    }
    theMgrBase.setMasterLevel(0, 255);
    {
        Kestrom app(options);
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(theMgrBase.masterLevel(0), 77);
        app.ExitInstance();
    }
}

}

namespace {

TEST(KestromDeviceNodes, SerialAndHidNodesCountAsInterfaces)
{
    struct Case { const char* name; bool interface; };
    const Case cases[] = {{"ttyUSB0", true}, {"ttyACM3", true}, {"hidraw1", true},
                          {"tty1", false}, {"ttyS0", false}, {"sda", false}, {"usb", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(kestlibIsInterfaceNode(c.name), c.interface) << c.name;
}

// The session ends the manager without a question (SIGTERM, SIGHUP): the
// unsaved changes go to a recovery copy, never into the show file, and the
// next start asks whether to open them.
TEST_F(KestromApp, ASessionsEndKeepsChangesThatTheNextStartOffers)
{
    ScratchFolder dir;
    // The settings (and so the recovery copy) are the program's, as its
    // constructor names it.
    theAppConfig.setProgramName("Kestrom");
    buildShow(theMgrBase);
    const vexa::VXString show = dir.path + "/tour.hsq";
    ASSERT_EQ(theMgrBase.saveConfig(show), 0u);
    const std::string saved = readFile(show);
    const vexa::VXString recovery = theMgrBase.recoveryPath();
    std::remove(recovery.c_str());
    theMgrBase.clearConfig();
    theAppConfig.setRegistryString("Kestrom", "LastConfigFilename", show);
    struct Case {
        int sig;
        int answer;
    };
    for (const Case c : {Case{SIGTERM, IDYES}, Case{SIGHUP, IDNO}}) {
        SCOPED_TRACE(c.sig == SIGTERM ? "SIGTERM, Yes" : "SIGHUP, No");
        {
            Kestrom app(options);
            ASSERT_TRUE(app.InitInstance());
            ASSERT_NE(theMgrBase.sceneFind(1), nullptr);
            theMgrBase.sceneDelete(theMgrBase.sceneFind(1));
            ASSERT_EQ(::raise(c.sig), 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return app.mainWnd()->closing(); }, 5000));
            app.ExitInstance();
        }
        EXPECT_EQ(readFile(show), saved);
        ASSERT_TRUE(vexa::VXFileInfo(recovery).isFile());
        std::vector<vexa::VXString> asked;
        setHtmlMessageBoxResponder([&](const vexa::VXString& html, unsigned) {
            asked.push_back(html);
            return c.answer;
        });
        {
            Kestrom app(options);
            ASSERT_TRUE(app.InitInstance());
            setHtmlMessageBoxResponder({});
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_NE(asked[0].find("unsaved changes"), std::string::npos) << asked[0];
            const bool opened = c.answer == IDYES;
            EXPECT_EQ(theMgrBase.sceneFind(1) == nullptr, opened);
            EXPECT_EQ(theMgrBase.isChanged(), opened);
            EXPECT_EQ(app.mainWnd()->windowTitle().toStdString(), opened ? "Kestrom - tour.hsq*" : "Kestrom - tour.hsq");
            app.ExitInstance();
        }
        setHtmlMessageBoxResponder({});
        EXPECT_EQ(readFile(show), saved);
        // Opened, it stays: the changes were neither saved nor let go.
        EXPECT_EQ(vexa::VXFileInfo(recovery).exists(), c.answer == IDYES);
        std::remove(recovery.c_str());
    }

    // Ended while the question is open: no answer, so the copy stays.
    {
        Kestrom app(options);
        ASSERT_TRUE(app.InitInstance());
        theMgrBase.sceneDelete(theMgrBase.sceneFind(1));
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return app.mainWnd()->closing(); }, 5000));
        app.ExitInstance();
    }
    {
        Kestrom app(options);
        bool asked = false;
        setHtmlMessageBoxResponder([&](const vexa::VXString&, unsigned) {
            asked = true;
            ::raise(SIGTERM);
            EXPECT_TRUE(QTest::qWaitFor([&] { return app.mainWnd() && app.mainWnd()->closing(); }, 5000));
            return IDNO;   // the box closed with the program
        });
        ASSERT_TRUE(app.InitInstance());
        setHtmlMessageBoxResponder({});
        EXPECT_TRUE(asked);
        app.ExitInstance();
    }
    EXPECT_TRUE(vexa::VXFileInfo(recovery).isFile());
    EXPECT_EQ(readFile(show), saved);
    std::remove(recovery.c_str());
}

TEST_F(KestromApp, DeviceChangeRunsTheControllerCheck)
{
    Kestrom app(options);
    ASSERT_TRUE(app.InitInstance());
    vexa::VXLogCapture log(theAppLog);
    app.mainWnd()->onDeviceChange(7);
    EXPECT_TRUE(log.contains("running controller check with hint 7"));
    app.ExitInstance();
}

}

namespace {

// Up to 5 s of the program's own event loop for `done`.
bool pumpUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
    return done();
}

TEST_F(KestromApp, RemovingAUniverseFromItsTileAsksThenWindowsPlayersAndFileAgree)
{
    Kestrom app(options);
    ASSERT_TRUE(app.InitInstance());
    app.mainWnd()->show();
    buildShow(theMgrBase);
    auto* side = new DMXUniverse();
    side->uuid("9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a");
    side->name("Side");
    DMXUniverse::add(side);
    addDevice(side, 3, "Wash", 1, {DMXChannel::Dimmer});
    // An effect on the stage's spot alone, and one on the side's wash.
    DMXScene* pulse = newScene("Pulse", true, {fadeFrame(0.05, {{2, 0, 255}}), fadeFrame(0.05, {{2, 0, 0}})}, 0);
    pulse->addDevice(2);
    DMXScene* glow = newScene("Glow", true, {fadeFrame(60.0, {{3, 0, 90}})}, 0);
    glow->addDevice(3);
    for (DMXScene* s : {pulse, glow}) theMgrBase.sceneCreate(s);
    theMgrBase.refreshWindows();
    SceneListWnd* effects = app.mainWnd()->effectList();
    ASSERT_TRUE(pumpUntil([&] { return effects->findSceneWndById(pulse->id()) && effects->findSceneWndById(glow->id()); }));
    for (DMXScene* s : {pulse, glow}) ASSERT_EQ(theMgrBase.scenePlay(s, nullptr), 0u);
    ASSERT_TRUE(pumpUntil([&] { return pulse->status() == DMXScene::Running && glow->status() == DMXScene::Running; }));

    UniverseWnd* tile = nullptr;
    for (QWidget* w : app.mainWnd()->universeList()->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<UniverseWnd*>(w); t && t->universe() && t->universe()->name() == "Stage") tile = t;
    ASSERT_NE(tile, nullptr);
    const DMXUniverse* stage = tile->universe();
    std::vector<vexa::VXString> asked;
    int answer = IDNO;
    setHtmlMessageBoxResponder([&](const vexa::VXString& html, unsigned) {
        asked.push_back(html);
        return answer;
    });
    VNPopupMenu::setChooser([](const VNPopupMenu& m) {
        for (const auto& item : m.items())
            if (item.id == showmenu::CmdUniverseRemove) return item.id;
        return 0u;
    });
    // "No" keeps the universe, its devices and what they play.
    QTest::mouseClick(tile, Qt::RightButton, {}, QPoint(10, 10));
    ASSERT_EQ(asked.size(), 1u);
    const std::string q = asked[0].c_str();
    EXPECT_NE(q.find("Remove universe <b>Stage</b>?"), std::string::npos) << q;
    for (const char* name : {"<b>Par 1</b>", "<b>Spot</b>", "Effect <b>Strobe</b>",
                             "Effect <b>Pulse</b> (playing now; it ends"})
        EXPECT_NE(q.find(name), std::string::npos) << name << " in " << q;
    EXPECT_EQ(q.find("Glow"), std::string::npos) << q;
    EXPECT_EQ(DMXUniverse::find(stage->uuid()), stage);
    EXPECT_EQ(pulse->status(), DMXScene::Running);

    answer = IDYES;
    QTest::mouseClick(tile, Qt::RightButton, {}, QPoint(10, 10));
    VNPopupMenu::setChooser({});
    setHtmlMessageBoxResponder({});
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(DMXUniverse::getUniverseCount(), 1);
    EXPECT_FALSE(tile->hasWindow());
    // The device list shows what the rig holds: the wash alone.
    auto* devices = dynamic_cast<DeviceListWnd*>(theMgrBase.m_deviceListWnd);
    ASSERT_NE(devices, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return devices->findDeviceWnd(1) == nullptr && devices->findDeviceWnd(2) == nullptr; }));
    EXPECT_NE(devices->findDeviceWnd(3), nullptr);
    // The effect that played only the stage's spot is no longer green.
    SceneWnd* pulseButton = effects->findSceneWndById(pulse->id());
    ASSERT_NE(pulseButton, nullptr);
    EXPECT_EQ(pulse->status(), DMXScene::Stopped);
    EXPECT_TRUE(pumpUntil([&] { return pixelAt(grabImage(*pulseButton), 0, 0) == 0xC8C8C8u; }));
    EXPECT_EQ(glow->status(), DMXScene::Running);
    // And the file holds the same rig.
    const vexa::VXString path = theAppConfig.getUserDataFolder() + "/universe-tile.hsq";
    ASSERT_EQ(theMgrBase.saveConfig(path), 0u);
    const std::string text = readFile(path);
    EXPECT_EQ(text.find("Par 1"), std::string::npos);
    EXPECT_NE(text.find("Wash"), std::string::npos);
    std::remove(path.c_str());
    app.ExitInstance();
}

}
