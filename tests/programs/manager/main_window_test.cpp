// The manager's main window offscreen: its pane tree, the command bar over a
// resize, the window toggles, the exit question, the placement round trip,
// the settings dialog and the channel map page.
#include <QDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>
#include "../../manager/app/AppTestSupport.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexaframe/VFDialogHosts.h"
#include "platform/vexawin/VNWindowPlacement.h"
#include "programs/manager/HeaderLayout.h"
#include "programs/manager/MainWnd.h"
#include "tests/ui/QtTestEnv.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/MasterDeviceWnd.h"
#include "ui/show/Button.h"
#include "ui/show/SceneCtrlWnd.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/UniverseListWnd.h"

namespace {

// Fixture for tests that drive a real MainWnd inside the test process. Message boxes go to a
// responder that notes the text in questions and returns answer, so closing a window never waits
// for a user. A test sets answer and any hooks first, builds the window with make(), acts on it
// and then reads the widgets, the questions or the placement store.
class MainWindow : public AppFixture {
protected:
    // qtTestApp() comes first because Qt needs its application object before any widget exists.
    // The responder reads answer at each call, so a test may change it after this has run.
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
        setHtmlMessageBoxResponder([this](const vexa::VXString& html, unsigned) {
            questions.push_back(html);
            return answer;
        });
    }
    // The responder captures this fixture, and a test's URL opener captures its local variables.
    // Both are cleared here so that no later test calls into objects that are gone.
    void TearDown() override
    {
        setHtmlMessageBoxResponder({});
        HeaderPane::setUrlOpener({});
        AppFixture::TearDown();
    }
    // A failed creation is reported, but the window is still returned. The short wait runs the
    // event loop, so queued show and layout events are handled before a test measures anything.
    std::unique_ptr<MainWnd> make()
    {
        auto w = std::make_unique<MainWnd>(store);
        EXPECT_TRUE(w->createWindow());
        QTest::qWait(1);
        return w;
    }
    // The widget's rectangle inside the main window.
    static QRect in(QWidget* top, QWidget* w) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); }

    // Belongs to the fixture and not to a window, so a second window made in the same test reads
    // what the first one wrote.
    VNMemoryPlacementStore store;
    int answer = IDYES;
    std::vector<vexa::VXString> questions;
};

TEST_F(MainWindow, FirstStartIsCentredAndHoldsThePaneTree)
{
    // Large enough for every pane (the bare 640 x 480 left the universe list
    // a few pixels wide), centred in the screen's available area.
    auto w = make();
    EXPECT_GE(w->width(), 640);
    EXPECT_GE(w->height(), 480);
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::center() rounds to whole pixels, so a centred window may be off by one.
    EXPECT_LE(std::abs(w->frameGeometry().center().x() - desk.center().x()), 1);
    EXPECT_TRUE(desk.contains(w->frameGeometry()));
    ASSERT_NE(w->universeList(), nullptr);
    // The floors work out at 140 pixels here and 278 for the scene controls.
    EXPECT_GE(w->universeList()->width(), 144 - 2 * 2);
    EXPECT_GE(w->sceneCtrl()->width(), 286 - 2 * 4);
    // The floating windows open beside it, not on top of it, and on the screen.
    for (QWidget* floating : {static_cast<QWidget*>(w->sceneList()), static_cast<QWidget*>(w->effectList()),
                              static_cast<QWidget*>(w->masterWnd())}) {
        floating->show();
        EXPECT_TRUE(desk.contains(floating->frameGeometry())) << floating->windowTitle().toStdString();
    }
    EXPECT_FALSE(w->sceneList()->frameGeometry().intersects(w->effectList()->frameGeometry()));
    ASSERT_NE(w->header(), nullptr);
    EXPECT_EQ(w->header()->height(), header::kHeight);
    ASSERT_NE(w->deviceList(), nullptr);
    ASSERT_NE(w->selectedDevice(), nullptr);
    ASSERT_NE(w->sceneCtrl(), nullptr);
    ASSERT_NE(w->windowCtrl(), nullptr);
    ASSERT_NE(w->universeList(), nullptr);
    // Device list on the left; the strip of controls above the selected device.
    const QRect list = in(w.get(), w->deviceList());
    const QRect selected = in(w.get(), w->selectedDevice());
    const QRect toggles = in(w.get(), w->windowCtrl());
    // QRect::right() is the last column inside the rectangle: a list from 0 that is 200 wide ends
    // at 199, so a neighbour starting at 200 passes and any shared column fails. bottom() works
    // the same way for rows.
    EXPECT_LT(list.right(), selected.left());
    EXPECT_LT(toggles.bottom(), selected.top());
    EXPECT_GE(list.top(), header::kHeight);
    // The floating windows are top-level and known to the toggles.
    EXPECT_TRUE(w->sceneList()->isWindow());
    EXPECT_EQ(w->windowCtrl()->window(WindowCtrlWnd::Effects), w->effectList());
    EXPECT_EQ(w->header()->leftButtons().size(), 4u);
    EXPECT_EQ(w->header()->rightButtons().size(), 5u);
}

TEST_F(MainWindow, ResizingKeepsTheButtonsAtTheirEdges)
{
    auto w = make();
    // The widths grow and then shrink, so a position left over from the previous size would show.
    for (int width : {640, 1000, 500}) {
        SCOPED_TRACE(width);
        w->resize(width, 480);
        QTest::qWait(1);
        HeaderPane* h = w->header();
        EXPECT_EQ(h->width(), width);
        EXPECT_EQ(h->leftButtons().get(0)->x(), 10);
        Button* exit = h->rightButtons().get(0);
        // Right-hand button 0 is the outermost one. x plus width is one past its last pixel, so at
        // width 1000 the sum must be 990.
        EXPECT_EQ(exit->x() + exit->width(), width - 10);
        EXPECT_EQ(exit->commandId(), header::IdExit);
        Button* c = h->centreButton();
        // Integer division: an odd remainder leaves the extra pixel on the right.
        EXPECT_EQ(c->x(), (width - c->width()) / 2);
    }
}

TEST_F(MainWindow, ToggleCellsShowAndHideTheFloatingWindows)
{
    auto w = make();
    WindowCtrlWnd* t = w->windowCtrl();
    // Hidden first, so that the cell starts from the "off" colour whatever creation left visible.
    w->effectList()->hide();
    (void)t->grab();
    // The strip is tall enough for both rows of toggles.
    EXPECT_LE(t->cell(WindowCtrlWnd::Effects).bottom, t->height());
    // Two pixels inside the cell's corner; the same point serves for the clicks and for the colour
    // samples, red while the window is hidden and green while it shows.
    const QPoint p(t->cell(WindowCtrlWnd::Effects).left + 2, t->cell(WindowCtrlWnd::Effects).top + 2);
    QImage before = t->grab().toImage();
    EXPECT_EQ(before.pixelColor(p), QColor(255, 0, 0));
    QTest::mouseClick(t, Qt::LeftButton, {}, p);
    EXPECT_TRUE(w->effectList()->isVisible());
    EXPECT_EQ(t->grab().toImage().pixelColor(p), QColor(0, 255, 0));
    QTest::mouseClick(t, Qt::LeftButton, {}, p);
    EXPECT_FALSE(w->effectList()->isVisible());
}

TEST_F(MainWindow, NoToExitKeepsEverythingRunning)
{
    auto w = make();
    int stops = 0;
    // Counts how often the stop hook runs; a refused exit must not reach it.
    w->setBeforeStop([&] { ++stops; });
    answer = IDNO;
    w->close();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Exit program?");
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->closing());
    EXPECT_EQ(stops, 0);
}

TEST_F(MainWindow, PlacementSurvivesARestartAndMinimisedComesBackNormal)
{
    {
        // The inner scope destroys this window before the next is built, so only the store can
        // carry the geometry over. answer is still IDYES, so close() goes through.
        auto w = make();
        w->setGeometry(100, 120, 700, 500);
        QTest::qWait(1);
        int stops = 0;
        w->setBeforeStop([&] { ++stops; });
        w->close();
        EXPECT_TRUE(w->closing());
        EXPECT_EQ(stops, 1);
        EXPECT_FALSE(w->effectList()->isVisible());
    }
    const auto section = MainWnd::placementSection();
    EXPECT_EQ(section, "windows/Kestrom");
    EXPECT_EQ(store.getInteger(section, "width", 0), 700);
    EXPECT_EQ(store.getInteger(section, "state", 0), 1);
    {
        auto w = make();
        EXPECT_EQ(w->geometry(), QRect(100, 120, 700, 500));
        // Closing while minimised must leave state at 1, the value the normal window stored, so
        // the next start does not come up minimised.
        w->showMinimized();
        QTest::qWait(1);
        w->close();
    }
    EXPECT_EQ(store.getInteger(section, "state", 0), 1);
}

TEST_F(MainWindow, SettingsWithNoControllersOffersOnlyAdd)
{
    theMgrBase.controllerManager().shutdown();
    // The expectations sit inside the driver, so without this flag a dialog that never opened
    // would pass unnoticed.
    bool ran = false;
    CDialog::setModalDriver([&](CDialog& d, MemoryDlgHost& host) {
        ran = true;
        EXPECT_EQ(host.comboCount(EditSettingsDialog::IdCombo), 0);
        EXPECT_TRUE(host.isEnabled(EditSettingsDialog::IdAdd));
        EXPECT_FALSE(host.isEnabled(EditSettingsDialog::IdEdit));
        EXPECT_FALSE(host.isEnabled(EditSettingsDialog::IdRemove));
        host.click(IDCANCEL);
    });
    auto w = make();
    EXPECT_TRUE(VNBaseWnd::sendCommand(w->header(), header::IdSettings));
    // The driver refers to the local ran and would also take over the modal dialogs of later
    // tests.
    CDialog::setModalDriver({});
    EXPECT_TRUE(ran);
}

TEST_F(MainWindow, SettingsOnTheRealHostListsTheControllers)
{
    DMXController* c = theMgrBase.controllerManager().createController(DMXController::TypeDMXServer, 0);
    ASSERT_NE(c, nullptr);
    EditSettingsDialog dialog;
    QImage shot;
    // Queued before DoModal() blocks, the callback runs in the dialog's own event loop. Its
    // close() is what lets DoModal() return.
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        shot = w->grab().toImage();
        EXPECT_EQ(dialog.controllers().size(), 1u);
        EXPECT_TRUE(dialog.IsControlEnabled(EditSettingsDialog::IdEdit));
        if (const char* dir = std::getenv("KEST_GRAB_DIR")) shot.save(QDir(dir).filePath("settings.png"));
        w->close();
    });
    dialog.DoModal();
    // A null image means the callback never got hold of the dialog, so its checks did not run
    // either.
    EXPECT_FALSE(shot.isNull());
}

TEST_F(MainWindow, ChannelMapOpensAFileUrlOfAPrivatePage)
{
    std::vector<std::string> opened;
    // Takes the place of the real opener, so the test records the URL and no browser starts.
    HeaderPane::setUrlOpener([&](const vexa::VXString& url) {
        opened.push_back(url.c_str());
        return true;
    });
    auto w = make();
    EXPECT_TRUE(VNBaseWnd::sendCommand(w->header(), header::IdChannelMap));
    ASSERT_EQ(opened.size(), 1u);
    const std::string url = opened[0];
    // rfind with position 0 matches only at the start of the string. The third slash begins the
    // absolute path, after an empty host.
    ASSERT_EQ(url.rfind("file:///", 0), 0u) << url;
    const QString path = QUrl(QString::fromStdString(url)).toLocalFile();
    EXPECT_TRUE(path.endsWith(".html"));
    EXPECT_NE(path.indexOf("ChannelMap"), -1);
    std::ifstream in(path.toStdString());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("html"), std::string::npos);
    // The page is a real file on disk, so it is removed once its text has been read.
    std::remove(path.toStdString().c_str());
}

}
