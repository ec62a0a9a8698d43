// The outputs' state as the programs wire it (KestlibProgram): universe
// tiles and the main window follow a DMX server that goes and comes back, an
// Open DMX that stalls and comes back, and a controller that is removed, and a DMX server announced while the
// manager runs shows up in the universe list. Against the stand-in discovery
// service and DMX server on the loopback.
#include "tests/manager/app/AppTestSupport.h"
#include "tests/ui/QtTestEnv.h"
#include "tests/ui/show/ShowTestSupport.h"
#include "tests/manager/app/ServerTestSupport.h"
#include "tests/interfaces/FakeDevices.h"
#include "tests/interfaces/StallingDrivers.h"
#include "tests/support/deadline.h"
#include "manager/KestlibServerWatch.h"
#include "ui/KestlibControllerWatch.h"
#include "ui/KestlibProgram.h"
#include "ui/show/UniverseListWnd.h"
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMenu>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class StateWindow : public KestlibMainWindow {
public:
    void setTitle(const vexa::VXString&) override {}
    void outputStateChanged(const vexa::VXString& state) override { states.push_back(state); }
    vexa::VXString last() const { return states.empty() ? vexa::VXString() : states.back(); }
    std::vector<vexa::VXString> states;
};

// Lets the event loop run (the watch's timer) until `done` holds.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class OutputState : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        service = startLoopbackDiscovery();
        std::remove(theMgrBase.controllersFilePath().c_str());
        host.setInitialSize(640, 400);
        ASSERT_TRUE(host.create(nullptr, 0, 0, "Host"));
        list.setInitialSize(400, 200);
        ASSERT_TRUE(list.create(&host, 0, 0));
        program.install();
        KestlibProgram::Panels panels;
        panels.universeList = &list;
        panels.mainWindow = &window;
        program.recordPanels(panels);
        ASSERT_NE(program.controllerWatch(), nullptr);
    }
    void TearDown() override
    {
        program.uninstall();
        if (advertiser) advertiser->stop(true);
        theMgrBase.controllerManager().shutdown();
        DMXUniverse::removeAll();
        AppFixture::TearDown();
        service->stop();
        runDeferredDeletes();
    }
    void publish(int port) { advertiser = announceServer(*service, port); }
    static dmxserver::ServerOptions serverOptions(int port = 0) { return loopbackServer(1, port); }
    // The tiles of the list, with their windows.
    std::vector<UniverseWnd*> tiles()
    {
        std::vector<UniverseWnd*> v;
        for (int i = 0; i < list.childCount(); ++i)
            if (auto* t = dynamic_cast<UniverseWnd*>(list.childAt(i)); t && t->hasWindow()) v.push_back(t);
        return v;
    }
    // The frame of the one tile (a check may have placed the tiles anew).
    unsigned frame()
    {
        std::vector<UniverseWnd*> t = tiles();
        return t.size() == 1 ? pixelAt(grabImage(*t[0]), 0, 0) : 0xFFFFFFFFu;
    }

    struct QtInit {
        QtInit() { qtTestApp(); }
    } qtInit;
    std::unique_ptr<discovery::DiscoveryService> service;
    std::unique_ptr<util::VXAdvertiser> advertiser;
    DisplayWnd host{"Host", ""};
    UniverseListWnd list{&host};
    StateWindow window;
    KestlibProgram program;
};

constexpr unsigned kGreen = 0x00FF00, kRed = 0x0000FF, kGrey = 0xC8C8C8;

// One Open DMX is attached, at `path`, behind `stall`.
class StallingOpenDmxFactory : public NoHardwareFactory {
public:
    StallingOpenDmxFactory(std::string path, Stall& stall) : m_path(std::move(path)), m_stall(stall) {}
    DMXController* create(int type) override
    {
        return type == DMXController::TypeOpenDMX ? new StallingOpenDMX(m_stall) : DMXControllerFactory::create(type);
    }
    bool findInstances(int type, vexa::VXStringArray& out) override
    {
        out.clear();
        if (type == DMXController::TypeOpenDMX) out.add(vexa::VXString(m_path.c_str()));
        return !out.isEmpty();
    }

private:
    std::string m_path;
    Stall& m_stall;
};

} // namespace

// Its writes stall: red once the output gives up, and red still while the
// watch's openings fail as well (open, but no frame through), green once it
// takes frames again.
TEST_F(OutputState, AStalledOpenDmxIsRedWhileItsOpeningsFailAndGreenOnceItTakesFrames)
{
    FakeRecordSink sink{513};
    Stall stall;
    theMgrBase.controllerManager().factory(std::make_shared<StallingOpenDmxFactory>(sink.path(), stall));
    theMgrBase.controllerCheck(7);
    ASSERT_EQ(tiles().size(), 1u);
    ASSERT_TRUE(waitFor([&] { return window.last().startsWith("Output: Open DMX #"); }, 2000)) << window.last();
    EXPECT_EQ(frame(), kGreen);

    stall.on = true;
    ASSERT_TRUE(waitFor([&] { return window.last().startsWith("No output: Open DMX #"); },
                        testsupport::patientMs(5000))) << window.last();
    EXPECT_EQ(frame(), kRed);
    const size_t shown = window.states.size();
    const int refused = stall.refused;
    // Two more openings by the watch, each held at its first frame.
    ASSERT_TRUE(waitFor([&] { return stall.refused >= refused + 2; }, testsupport::patientMs(10000)));
    for (size_t i = shown; i < window.states.size(); ++i)
        EXPECT_FALSE(window.states[i].startsWith("Output: ")) << "shown reached while no frame went through";
    EXPECT_EQ(frame(), kRed);

    stall.on = false;
    EXPECT_TRUE(waitFor([&] { return window.last().startsWith("Output: Open DMX #"); }, testsupport::patientMs(5000)))
        << window.last();
    EXPECT_EQ(frame(), kGreen);
}

TEST_F(OutputState, AServerThatGoesIsShownRedWithinASecondAndGreenWhenBack)
{
    auto server = std::make_unique<dmxserver::DMXServer>(serverOptions());
    ASSERT_EQ(server->start(), vexa::VX_OK);
    const int port = server->port();
    publish(port);
    theMgrBase.controllerCheck(0);
    ASSERT_EQ(tiles().size(), 1u);
    ASSERT_TRUE(waitFor([&] { return window.last().startsWith("Output: DMX Server #"); }, 2000)) << window.last();
    EXPECT_EQ(frame(), kGreen);

    vexa::VXLogCapture log(theAppLog);
    server->stop();
    server.reset();
    EXPECT_TRUE(waitFor([&] { return window.last().startsWith("No output: DMX Server #"); }, 1000))
        << "the lost server is shown within a second: " << window.last();
    EXPECT_EQ(frame(), kRed);

    server = std::make_unique<dmxserver::DMXServer>(serverOptions(port));
    ASSERT_EQ(server->start(), vexa::VX_OK);
    EXPECT_TRUE(waitFor([&] { return window.last().startsWith("Output: "); }, 5000)) << window.last();
    EXPECT_EQ(frame(), kGreen);
    EXPECT_EQ(occurrences(log.text(), "output lost"), 1) << "logged once per change";
    EXPECT_EQ(occurrences(log.text(), "output reaches"), 1);
}

TEST_F(OutputState, ARemovedControllerLeavesAGreyTileSayingNoController)
{
    dmxserver::DMXServer server(serverOptions());
    ASSERT_EQ(server.start(), vexa::VX_OK);
    publish(server.port());
    theMgrBase.controllerCheck(0);
    ASSERT_EQ(tiles().size(), 1u);
    DMXUniverse* u = tiles()[0]->universe();
    ASSERT_NE(u->controller(), nullptr);
    ASSERT_TRUE(waitFor([&] { return window.last().startsWith("Output: "); }, 2000));

    theMgrBase.controllerDelete(u->controller());
    EXPECT_TRUE(waitFor([&] { return window.last() == "No controller"; }, 1000)) << window.last();
    EXPECT_EQ(u->description().find("No controller") != std::string::npos, true) << u->description();
    EXPECT_EQ(frame(), kGrey);
}

TEST_F(OutputState, AServerAnnouncedWhileRunningIsImported)
{
    // Started with no server on the network.
    theMgrBase.controllerCheck(0);
    EXPECT_TRUE(tiles().empty());
    KestlibServerWatch* watch = program.controllerWatch()->serverWatch();
    ASSERT_NE(watch, nullptr) << "the manager follows the announcements";
    ASSERT_TRUE(waitFor([&] { return watch->isConnected(); }, 3000));

    dmxserver::DMXServer server(serverOptions());
    ASSERT_EQ(server.start(), vexa::VX_OK);
    publish(server.port());
    auto shown = [&] {
        for (UniverseWnd* t : tiles())
            if (DMXController* c = t->universe()->controller();
                c && c->type() == DMXController::TypeDMXServer && c->isOpen())
                return true;
        return false;
    };
    EXPECT_TRUE(waitFor(shown, 5000)) << "the universe list shows the new server";
    EXPECT_EQ(theMgrBase.controllerManager().controllerCount(), 1);
}

// The import places the universe tiles anew: not while a dialog (one may be
// editing the controllers) or a menu is open, but at the first look after.
TEST_F(OutputState, AnAnnouncedServerWaitsWhileADialogOrAMenuIsOpen)
{
    theMgrBase.controllerCheck(0);
    KestlibControllerWatch* controllers = program.controllerWatch();
    KestlibServerWatch* watch = controllers->serverWatch();
    ASSERT_NE(watch, nullptr);
    ASSERT_TRUE(waitFor([&] { return watch->isConnected(); }, 3000));
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);

    dmxserver::DMXServer server(serverOptions());
    ASSERT_EQ(server.start(), vexa::VX_OK);
    vexa::VXLogCapture log(theAppLog);
    publish(server.port());
    // The watch's line comes once the announcement waits for the look (the
    // timer's looks run meanwhile); one more look, then none is imported.
    ASSERT_TRUE(waitFor([&] { return log.contains("DMX server announced at"); }, 3000)) << log.text();
    controllers->look();
    EXPECT_EQ(theMgrBase.controllerManager().controllerCount(), 0) << "imported under a dialog";

    QMenu menu;
    menu.addAction("Remove");
    menu.popup(QPoint(10, 10));
    dialog.hide();
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    controllers->look();
    EXPECT_EQ(theMgrBase.controllerManager().controllerCount(), 0) << "imported under a menu";

    menu.hide();
    controllers->look();
    EXPECT_EQ(theMgrBase.controllerManager().controllerCount(), 1) << "not imported once both closed";
}

TEST_F(OutputState, AConsoleFollowsNoAnnouncements)
{
    program.uninstall();
    useKind(Kestlib::KindStdConsole);
    KestlibProgram::Panels panels;
    panels.mainWindow = &window;
    program.install();
    program.recordPanels(panels);
    ASSERT_NE(program.controllerWatch(), nullptr);
    EXPECT_EQ(program.controllerWatch()->serverWatch(), nullptr);
    // Without any universe the console says so.
    EXPECT_TRUE(waitFor([&] { return window.last() == "No controller"; }, 1000)) << window.last();
}
