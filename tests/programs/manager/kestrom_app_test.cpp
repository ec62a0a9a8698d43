// The manager's application object in the test process: the exit step
// stores the grand master level once the players are gone, and the next
// start reads it back; windows and panels are unhooked at exit.
#include "../../manager/app/AppTestSupport.h"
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
        EXPECT_FALSE(vexa::VXFileInfo(recovery).exists());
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
