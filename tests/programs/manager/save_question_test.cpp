// The manager as it is wired, with a changed show: Exit, New and Open ask
// Save / Don't Save / Cancel on the real message box over the main window.
// Escape and the close box keep the show, its file and the program; only
// "Don't Save" lets the changes go, and the question is asked once.
#include <QFile>
#include <csignal>
#include "../../manager/app/AppTestSupport.h"
#include "platform/vexacore/VXFile.h"
#include "platform/vexawin/VNBaseWnd.h"
#include "programs/manager/HeaderLayout.h"
#include "programs/manager/Kestrom.h"
#include "programs/manager/MainWnd.h"
#include "tests/ui/BoxAnswerer.h"
#include "tests/ui/QtTestEnv.h"
#include "ui/dialogs/FileChooser.h"

namespace {

using Answer = BoxAnswerer::Answer;
const char* const kExit = "Exit program?";
const char* const kSave = "unsaved changes";

class SaveQuestion : public AppFixture {
protected:
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
        unhookWindows();   // the program installs its own
        options.port = 0;
        options.discoveryPort = 1;
        options.autoStart = false;
        options.allowedNetworksSet = true;
        showPath = ::testing::TempDir() + "save_question_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".hsq";
        std::remove(showPath.c_str());
        // Any file dialog shown is a fault of these tests' cases: none opens.
        setFileChooser([this](bool, const vexa::VXString&, const vexa::VXString&) {
            ++fileDialogs;
            return vexa::VXString();
        });
        app = std::make_unique<Kestrom>(options);
        ASSERT_TRUE(app->InitInstance());
        QTest::qWait(1);
    }
    void TearDown() override
    {
        if (app) app->ExitInstance();
        app.reset();
        setFileChooser({});
        std::remove(showPath.c_str());
        AppFixture::TearDown();
    }
    // A saved show, then one more scene that is not saved yet.
    void changeASavedShow()
    {
        buildShow(theMgrBase);
        ASSERT_EQ(theMgrBase.saveConfig(showPath), 0u);
        savedText = fileText();
        theMgrBase.sceneCreate(newScene("Unsaved", false, {}));
        ASSERT_TRUE(theMgrBase.isChanged());
    }
    std::string fileText() const
    {
        QFile f(QString::fromStdString(showPath));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    bool holdsUnsavedScene()
    {
        for (auto it = theMgrBase.scenes(); it.hasNext();)
            if (it.next()->name() == "Unsaved") return true;
        return false;
    }
    void command(unsigned id) { VNBaseWnd::sendCommand(app->mainWnd()->header(), id); }

    KestromServices::Options options;
    std::unique_ptr<Kestrom> app;
    std::string showPath, savedText;
    int fileDialogs = 0;
};

struct KeepCase {
    const char* name;
    unsigned command;
    Answer answer;
};

TEST_F(SaveQuestion, EscapeAndTheCloseBoxLoseNothing)
{
    const KeepCase cases[] = {
        {"Exit, Escape", header::IdExit, Answer::Escape}, {"Exit, close box", header::IdExit, Answer::CloseBox},
        {"New, Escape", header::IdNew, Answer::Escape},   {"New, close box", header::IdNew, Answer::CloseBox},
        {"Open, Escape", header::IdOpen, Answer::Escape}, {"Open, close box", header::IdOpen, Answer::CloseBox},
    };
    changeASavedShow();
    MainWnd* w = app->mainWnd();
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BoxAnswerer::Step> steps;
        if (c.command == header::IdExit) steps.push_back({kExit, Answer::Button, QMessageBox::Yes});
        steps.push_back({kSave, c.answer});
        BoxAnswerer user(steps);
        user.run([&] { command(c.command); });
        EXPECT_TRUE(user.allAnswered());
        EXPECT_TRUE(user.unexpected().empty()) << (user.unexpected().empty() ? "" : user.unexpected()[0]);
        ASSERT_FALSE(user.seen().empty());
        const BoxAnswerer::Seen& q = user.seen().back();
        QStringList buttons = q.buttons;   // in the platform's order
        buttons.sort();
        EXPECT_EQ(buttons, QStringList({"Cancel", "Don't Save", "Save"}));
        // Over the main window, not wherever the screen's centre is.
        EXPECT_TRUE(q.hadOwner);
        EXPECT_LE((q.centre - w->frameGeometry().center()).manhattanLength(), 4);
        // Nothing is lost: the show, its changed mark, its file, the program.
        EXPECT_TRUE(holdsUnsavedScene());
        EXPECT_TRUE(theMgrBase.isChanged());
        EXPECT_EQ(theMgrBase.fileName(), showPath);
        EXPECT_EQ(fileText(), savedText);
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->closing());
        EXPECT_EQ(fileDialogs, 0);
    }
}

TEST_F(SaveQuestion, DontSaveOnNewClearsTheShowAfterOneQuestion)
{
    changeASavedShow();
    BoxAnswerer user({{kSave, Answer::Button, QMessageBox::Discard}});
    user.run([&] { command(header::IdNew); });
    EXPECT_TRUE(user.allAnswered());
    EXPECT_TRUE(user.unexpected().empty());
    EXPECT_FALSE(holdsUnsavedScene());
    EXPECT_FALSE(theMgrBase.isChanged());
    EXPECT_EQ(fileText(), savedText);
}

TEST_F(SaveQuestion, SaveOnExitWritesTheShowAndEnds)
{
    changeASavedShow();
    BoxAnswerer user({{kExit, Answer::Button, QMessageBox::Yes}, {kSave, Answer::Button, QMessageBox::Save}});
    user.run([&] { command(header::IdExit); });
    EXPECT_TRUE(user.allAnswered());
    EXPECT_TRUE(user.unexpected().empty());
    EXPECT_TRUE(app->mainWnd()->closing());
    EXPECT_NE(fileText().find("Unsaved"), std::string::npos);
}

TEST_F(SaveQuestion, ASaveWhoseFileDialogIsCancelledKeepsTheProgram)
{
    buildShow(theMgrBase);   // never saved: Save asks for a name
    BoxAnswerer user({{kExit, Answer::Button, QMessageBox::Yes}, {kSave, Answer::Button, QMessageBox::Save}});
    user.run([&] { command(header::IdExit); });
    EXPECT_TRUE(user.allAnswered());
    EXPECT_EQ(fileDialogs, 1);
    EXPECT_FALSE(app->mainWnd()->closing());
    EXPECT_TRUE(theMgrBase.isChanged());
    EXPECT_NE(theMgrBase.sceneFind(1), nullptr);
}

// A recovery copy opened at the start stays while its changes are unsaved:
// the exit after Don't Save lets it go; one that follows no Don't Save (the
// question cancelled, the program ended anyway) leaves it for the next start.
TEST_F(SaveQuestion, OnlyDontSaveAtExitLetsAnOpenedRecoveryCopyGo)
{
    struct Case {
        const char* name;
        QMessageBox::StandardButton answer;
        bool stays;
    };
    for (const Case c : {Case{"Don't Save", QMessageBox::Discard, false}, Case{"Cancel", QMessageBox::Cancel, true}}) {
        SCOPED_TRACE(c.name);
        if (!app) {
            app = std::make_unique<Kestrom>(options);
            ASSERT_TRUE(app->InitInstance());
        }
        changeASavedShow();
        const vexa::VXString copy = theMgrBase.recoveryPath(1);
        ASSERT_EQ(theMgrBase.keepUnsavedChanges(SIGTERM), 0u);
        ASSERT_TRUE(QFile::exists(QString::fromStdString(copy)));
        // The next start opens it.
        BoxAnswerer start({{"was ended with unsaved changes", Answer::Button, QMessageBox::Yes}});
        start.run([&] { theMgrBase.loadLastConfig(); });
        ASSERT_TRUE(start.allAnswered());
        ASSERT_TRUE(holdsUnsavedScene());
        BoxAnswerer user({{kExit, Answer::Button, QMessageBox::Yes}, {kSave, Answer::Button, c.answer}});
        user.run([&] { command(header::IdExit); });
        EXPECT_TRUE(user.allAnswered());
        EXPECT_EQ(app->mainWnd()->closing(), !c.stays);
        app->ExitInstance();
        app.reset();
        EXPECT_EQ(QFile::exists(QString::fromStdString(copy)), c.stays);
        std::remove(copy.c_str());
    }
}

TEST_F(SaveQuestion, AFreshWindowIsNotMarkedChanged)
{
    EXPECT_FALSE(theMgrBase.isChanged());
    EXPECT_FALSE(app->mainWnd()->windowTitle().endsWith("*"));
}

} // namespace
