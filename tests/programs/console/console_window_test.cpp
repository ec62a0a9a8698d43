// The console's main window offscreen: its fixed size per channel count,
// the command bar's children, the close question and the placement.
#include "../../manager/app/AppTestSupport.h"
#include "../../ui/QtTestEnv.h"
#include <QGuiApplication>
#include <QScreen>
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexawin/VNWindowPlacement.h"
#include "programs/console/ConsoleSetup.h"
#include "programs/console/ConsoleWindows.h"
#include "ui/show/BeatWnd.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/TriggerWnd.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/KestlibProgram.h"
#include "tests/interfaces/FakeDevices.h"
#include <QCoreApplication>

namespace {

class ConsoleWindow : public AppFixture {
protected:
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
        theAppConfig.setProgramName("Kestdesk");
    }
    void TearDown() override
    {
        setHtmlMessageBoxResponder({});
        wnd.reset();
        runDeferredDeletes();
        AppFixture::TearDown();
    }
    MainWnd& open(int channels)
    {
        useKind(Kestlib::KindStdConsole, channels);
        theMgrBase.m_mainWnd = nullptr;
        theMgrBase.m_deviceListWnd = nullptr;
        theMgrBase.m_sceneListWnd = nullptr;
        consoleCreateDefaultShow(theMgrBase);
        wnd = std::make_unique<MainWnd>(placement);
        EXPECT_TRUE(wnd->createWindow());
        return *wnd;
    }
    VNMemoryPlacementStore placement;
    std::unique_ptr<MainWnd> wnd;
};

TEST_F(ConsoleWindow, SizeFollowsTheChannelCountAndThePanesAreRecorded)
{
    struct Case {
        int channels, width, height;
    };
    for (const Case& c : {Case{16, 788, 586}, Case{24, 1180, 586}, Case{48, 1180, 1044}, Case{64, 1572, 1044}}) {
        MainWnd& w = open(c.channels);
        // The fixed size where the screen holds it; else the screen's room,
        // and the devices scroll from the start.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        if (c.width + 12 <= area.width() && c.height + 60 <= area.height()) {
            EXPECT_EQ(w.width(), c.width) << c.channels;
            EXPECT_EQ(w.height(), c.height) << c.channels;
            EXPECT_EQ(w.paneSize(1), c.channels >= 48 ? 128 : 86);
        } else {
            // Narrower, the scene list wraps into more rows and is as high as
            // they are; the devices show whole rows and scroll.
            EXPECT_TRUE(area.contains(w.frameGeometry())) << c.channels;
            EXPECT_LE(w.width(), c.width) << c.channels;
            EXPECT_GE(w.paneSize(1), c.channels >= 48 ? 128 : 86);
            EXPECT_GT(w.deviceList()->getScrollMax(SB_VERT), 0) << c.channels;
        }
        EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "fixed size, " << c.channels;
        ASSERT_EQ(w.paneCount(), 3);
        EXPECT_EQ(w.paneSize(0), 44);
        EXPECT_EQ(theMgrBase.m_sceneListWnd, static_cast<KestlibSceneListPanel*>(w.sceneList()));
        EXPECT_EQ(theMgrBase.m_deviceListWnd, static_cast<KestlibDeviceListPanel*>(w.deviceList()));
        EXPECT_EQ(w.splitterColor(), MainWnd::kSplitterColor);
        // A full row of dimmers fits without a scroll bar.
        EXPECT_EQ(w.deviceList()->getScrollMax(SB_HORZ), 0);
        wnd.reset();
        runDeferredDeletes();
    }
}

TEST_F(ConsoleWindow, HeaderButtonsSitAtTheirPlaces)
{
    for (int channels : {16, 24}) {
        MainWnd& w = open(channels);
        HeaderPane* h = w.header();
        const int width = h->width();
        ASSERT_EQ(h->rightButtons().size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(h->rightButtons().get(i)->x(), width - 42 - 36 * i) << i;
        ASSERT_EQ(h->leftButtons().size(), 2u);
        auto* trigger = dynamic_cast<TriggerWnd*>(h->leftButtons().get(0));
        auto* beat = dynamic_cast<BeatWnd*>(h->leftButtons().get(1));
        ASSERT_TRUE(trigger && beat);
        EXPECT_EQ(trigger->pos(), QPoint(10, 10));
        EXPECT_EQ(beat->x(), 10 + trigger->width() + 4);
        if (channels == 16) {
            EXPECT_EQ(trigger->size(), QSize(80, 32));
            EXPECT_EQ(beat->size(), QSize(80, 32));
            EXPECT_EQ(trigger->fontSize(), 6.0);
            EXPECT_EQ(beat->fontFace(), "Arial");
        } else {
            // Their own sizes and fonts (the settings' defaults).
            EXPECT_EQ(beat->size(), QSize(96, 24));
            EXPECT_EQ(beat->fontSize(), 8.0);
            EXPECT_EQ(trigger->fontSize(), 8.0);
        }
        EXPECT_EQ(h->centreButton()->x(), (width - h->centreButton()->width()) / 2);
        wnd.reset();
        runDeferredDeletes();
    }
}

TEST_F(ConsoleWindow, CloseAsksAndStoresThePlaceButNotTheSize)
{
    MainWnd& w = open(16);
    std::vector<vexa::VXString> asked;
    int answer = IDNO;
    setHtmlMessageBoxResponder([&](const vexa::VXString& html, unsigned type) {
        asked.push_back(html);
        // The exit darkens the outputs: No is the default button.
        EXPECT_EQ(type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        return answer;
    });
    theMgrBase.saveConfig(theMgrBase.consoleConfigPath());   // nothing to save on close
    EXPECT_FALSE(w.onClose());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Exit program?");
    EXPECT_FALSE(placement.has("windows/Kestdesk", "xpos"));

    // A close arriving while the question is open is not asked again.
    bool inner = true;
    asked.clear();
    setHtmlMessageBoxResponder([&](const vexa::VXString& html, unsigned) {
        asked.push_back(html);
        if (asked.size() == 1) inner = w.onClose();
        return IDNO;
    });
    EXPECT_FALSE(w.onClose());
    EXPECT_FALSE(inner);
    EXPECT_EQ(asked.size(), 1u);
    setHtmlMessageBoxResponder([&](const vexa::VXString&, unsigned) { return answer; });

    w.setGeometry(QRect(QPoint(120, 80), w.size()));
    answer = IDYES;
    EXPECT_TRUE(w.onClose());
    EXPECT_EQ(placement.getInteger("windows/Kestdesk", "xpos", -1), 120);
    EXPECT_EQ(placement.getInteger("windows/Kestdesk", "ypos", -1), 80);
    EXPECT_EQ(placement.getInteger("windows/Kestdesk", "state", -1), 1);
    wnd.reset();
    runDeferredDeletes();

    // A stored size is not applied: the 48-channel window keeps its own (the
    // Part's 1180 x 1044, or what of it the screen holds).
    const QSize own = open(48).size();
    wnd.reset();
    runDeferredDeletes();
    placement.setInteger("windows/Kestdesk", "width", 300);
    placement.setInteger("windows/Kestdesk", "height", 200);
    MainWnd& again = open(48);
    // The stored place where the window, at its size now, lies whole on the
    // screen there; else moved the least that puts it on the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.contains(QRect(QPoint(120, 80), own).adjusted(-8, -40, 8, 8)))
        EXPECT_EQ(again.geometry().topLeft(), QPoint(120, 80));
    else
        EXPECT_TRUE(area.contains(again.geometry())) << again.x() << "," << again.y();
    EXPECT_EQ(again.size(), own);
    EXPECT_LE(own.width(), 1180);
    EXPECT_LE(own.height(), 1044);
}

} // namespace

TEST_F(ConsoleWindow, TitleShowsWhenTheInterfaceStopsTakingTheOutput)
{
    // A USB DMX interface on a pseudo-terminal, found before the window.
    FakeUsbDmx fake;
    DMXController* c = theMgrBase.controllerManager().createController(DMXController::TypeUSBDMX, 0);
    ASSERT_NE(c, nullptr);
    c->name("Desk");
    c->setValue("device", vexa::VXValue(fake.path()));
    ASSERT_EQ(c->open(), vexa::VX_OK);
    MainWnd& w = open(16);
    ASSERT_EQ(c->universe(), DMXUniverse::iterator().next());
    // Wired as the program wires it.
    KestlibProgram program;
    program.install();
    KestlibProgram::Panels panels;
    panels.deviceList = w.deviceList();
    panels.sceneList = w.sceneList();
    panels.mainWindow = &w;
    program.recordPanels(panels);
    auto title = [&] { return w.windowTitle().toStdString(); };
    // The program's title (with its changed mark), then the state.
    auto shows = [&](const std::string& state) {
        const std::string t = title(), tail = " - " + state;
        return t.rfind("Kestdesk", 0) == 0 && t.size() >= tail.size() &&
               t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
    };
    auto waitTitle = [&](const std::string& state, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!shows(state) && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return shows(state);
    };
    EXPECT_TRUE(waitTitle("Output: Desk", 1000)) << title();

    // Unplugged: the next value cannot go out.
    vexa::VXLogCapture log(theAppLog);
    fake.stop();
    fake.pty().closeMaster();
    c->universe()->setChannelValue(1, vexa::VXValue(10));
    EXPECT_TRUE(waitTitle("No output: Desk not reached", 1000)) << title();
    c->universe()->setChannelValue(2, vexa::VXValue(10));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.text().find("output lost"), log.text().rfind("output lost")) << "logged once";
    EXPECT_NE(log.text().find("output lost"), std::string::npos);
    program.uninstall();
    theMgrBase.controllerManager().shutdown();
}
