// The console as it is wired: a fresh window is not marked changed, and
// leaving with a change asks Save / Don't Save / Cancel on the real message
// box over the console's window, where Escape and the close box keep the
// show, its file and the program. The channel setting has a section of its own.
#include <QFile>
#include <csignal>
#include "../../manager/app/AppTestSupport.h"
#include "../../ui/BoxAnswerer.h"
#include "../../ui/QtTestEnv.h"
#include "platform/vexacore/VXIniFile.h"
#include "platform/vexawin/VNBaseWnd.h"
#include "programs/console/ConsoleWindows.h"
#include "programs/console/Kestdesk.h"
#include "ui/KestlibProgram.h"

namespace {

using Answer = BoxAnswerer::Answer;

class ConsoleSaveQuestion : public AppFixture {
protected:
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
        unhookWindows();
        app = std::make_unique<Kestdesk>("Kestdesk", Kestlib::KindStdConsole);
        std::remove(theMgrBase.consoleConfigPath().c_str());
        ASSERT_TRUE(app->InitInstance());
        QTest::qWait(1);
    }
    void TearDown() override
    {
        if (app) app->ExitInstance();
        app.reset();
        std::remove(theMgrBase.consoleConfigPath().c_str());
        AppFixture::TearDown();
    }
    std::string fileText() const
    {
        QFile f(QString::fromStdString(theMgrBase.consoleConfigPath().c_str()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    int sceneCount()
    {
        vexa::VXIntegerArray ids;
        theMgrBase.sceneGetList(ids, 1);
        return ids.size();
    }

    std::unique_ptr<Kestdesk> app;
};

TEST_F(ConsoleSaveQuestion, TheFreshWindowIsUnchangedAndLeavesWithoutTheSaveQuestion)
{
    ASSERT_EQ(sceneCount(), 16);   // the default show was made
    EXPECT_FALSE(theMgrBase.isChanged());
    EXPECT_EQ(app->mainWnd()->windowTitle(), "Kestdesk");
    BoxAnswerer user({{"Exit program?", Answer::Button, QMessageBox::Yes}});
    user.run([&] { VNBaseWnd::sendCommand(app->mainWnd()->header(), HeaderPane::IdExit); });
    EXPECT_TRUE(user.allAnswered());
    EXPECT_TRUE(user.unexpected().empty()) << (user.unexpected().empty() ? "" : user.unexpected()[0]);
}

TEST_F(ConsoleSaveQuestion, EscapeAndTheCloseBoxKeepTheChange)
{
    ASSERT_EQ(theMgrBase.saveConfig(theMgrBase.consoleConfigPath()), 0u);
    const std::string saved = fileText();
    theMgrBase.sceneDelete(theMgrBase.sceneFind(1));
    ASSERT_TRUE(theMgrBase.isChanged());
    MainWnd* w = app->mainWnd();
    EXPECT_TRUE(w->windowTitle().endsWith("*"));
    for (Answer a : {Answer::Escape, Answer::CloseBox}) {
        SCOPED_TRACE(a == Answer::Escape ? "Escape" : "close box");
        BoxAnswerer user({{"Exit program?", Answer::Button, QMessageBox::Yes}, {"unsaved changes", a}});
        user.run([&] { VNBaseWnd::sendCommand(w->header(), HeaderPane::IdExit); });
        EXPECT_TRUE(user.allAnswered());
        EXPECT_TRUE(user.unexpected().empty());
        for (const BoxAnswerer::Seen& s : user.seen()) {
            EXPECT_TRUE(s.hadOwner) << s.text;
            EXPECT_LE((s.centre - w->frameGeometry().center()).manhattanLength(), 4) << s.text;
        }
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(sceneCount(), 15);
        EXPECT_TRUE(theMgrBase.isChanged());
        EXPECT_EQ(fileText(), saved);
    }
    // "Don't Save" is the one answer that lets the change go.
    BoxAnswerer user({{"Exit program?", Answer::Button, QMessageBox::Yes},
                      {"unsaved changes", Answer::Button, QMessageBox::Discard}});
    user.run([&] { VNBaseWnd::sendCommand(w->header(), HeaderPane::IdExit); });
    EXPECT_TRUE(user.allAnswered());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fileText(), saved);
}

// The session ends the console without a question (SIGTERM at a logout or
// from a service manager, SIGHUP from a lost terminal): the change it has,
// such as a quick-saved scene, goes into the console's file.
TEST_F(ConsoleSaveQuestion, TheSessionsEndKeepsTheChangeInTheFile)
{
    auto scenesInFile = [&] {
        const std::string text = fileText();
        int n = 0;
        for (size_t p = text.find("<scene "); p != std::string::npos; p = text.find("<scene ", p + 1)) ++n;
        return n;
    };
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        if (!app) {
            app = std::make_unique<Kestdesk>("Kestdesk", Kestlib::KindStdConsole);
            ASSERT_TRUE(app->InitInstance());
        }
        ASSERT_EQ(theMgrBase.saveConfig(theMgrBase.consoleConfigPath()), 0u);
        ASSERT_EQ(scenesInFile(), 16);
        theMgrBase.sceneDelete(theMgrBase.scenes().next());
        ASSERT_TRUE(theMgrBase.isChanged());
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !app->mainWnd()->isVisible(); }, 5000));
        EXPECT_EQ(scenesInFile(), 15);
        EXPECT_FALSE(theMgrBase.isChanged());
        app->ExitInstance();
        app.reset();
    }
}

// A desktop logout that lets the program ask gets the question Exit asks
// (Cancel calls the logout off and keeps the change); one that does not
// keeps the change in the file.
TEST_F(ConsoleSaveQuestion, ALogoutAsksWhereItMayAndKeepsTheChangeWhereNot)
{
    ASSERT_EQ(theMgrBase.saveConfig(theMgrBase.consoleConfigPath()), 0u);
    const std::string saved = fileText();
    theMgrBase.sceneDelete(theMgrBase.scenes().next());
    auto logout = [&](QMessageBox::StandardButton button) {
        bool go = true;
        BoxAnswerer user({{"unsaved changes", Answer::Button, button}});
        user.run([&] { go = KestlibProgram::sessionEnds(true); });
        EXPECT_TRUE(user.allAnswered());
        return go;
    };
    EXPECT_FALSE(logout(QMessageBox::Cancel));
    EXPECT_TRUE(theMgrBase.isChanged());
    EXPECT_EQ(fileText(), saved);
    EXPECT_TRUE(logout(QMessageBox::Save));
    EXPECT_FALSE(theMgrBase.isChanged());
    EXPECT_NE(fileText(), saved);

    const std::string fifteen = fileText();
    theMgrBase.sceneDelete(theMgrBase.scenes().next());
    bool go = false;
    BoxAnswerer none({});
    none.run([&] { go = KestlibProgram::sessionEnds(false); });
    EXPECT_TRUE(none.unexpected().empty());
    EXPECT_TRUE(go);
    EXPECT_FALSE(theMgrBase.isChanged());
    EXPECT_NE(fileText(), fifteen);
}

TEST_F(ConsoleSaveQuestion, TheChannelSettingIsWrittenUnderTheProgramsSection)
{
    theMgrBase.storeConsoleChannels(24);
    EXPECT_EQ(theMgrBase.storedConsoleChannels(16), 24);
    const vexa::VXString text = vexa::VXIniFile(theAppConfig.getSettingsFile()).toString();
    EXPECT_EQ(text.find("[]"), std::string::npos) << text;
    vexa::VXIniFile ini(theAppConfig.getSettingsFile());
    EXPECT_EQ(ini.getInteger("Kestdesk", "channels", 0), 24);
}

} // namespace
