// Runs a console program's application under a private Xvfb server and works
// it with real mouse events (xdotool): a dimmer fader dragged up must reach a
// stand-in DMX server, and the Exit button must end the program within its
// bound, leaving a fixed show file that loads in full.
//
// The console is run in this process, from the program's own application
// class: it can reach a DMX server only through a DMX-server controller,
// which a console can neither make in its dialogs nor take from the
// controllers file, so the test binds one before it moves the fader.
#pragma once
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "../../manager/app/AppTestSupport.h"
#include "interfaces/clients/DMXServerController.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "programs/console/ConsoleWindows.h"
#include "programs/console/Kestdesk.h"
#include "services/dmxserver/DMXServer.h"
#include "ui/devices/ControlWnd.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/dialogs/EditUniverseDialog.h"

// Qt's X platform talks to the session bus through libdbus, which keeps a
// buffer for the life of the process; under LeakSanitizer that is the
// library's, not ours. (Each test program includes this header once.)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace consolex {

// The same for a program this test starts.
inline const char* kChildLeakSuppressions = "leak:libdbus-1.so\nleak:libfontconfig.so\n";

inline bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

template <class Pred>
bool waitFor(Pred pred, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// An Xvfb of our own on a display no other server holds; ready once its
// socket exists.
class Xvfb {
public:
    Xvfb()
    {
        for (int n = 150 + int(getpid() % 400), tries = 0; tries < 20 && m_display.empty(); ++n, ++tries) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0) continue;
            const std::string display = ":" + std::to_string(n);
            m_pid = fork();
            if (m_pid == 0) {
                // -noreset: see testsupport::XSession.
                execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset",
                       static_cast<char*>(nullptr));
                _exit(127);
            }
            if (m_pid < 0) return;
            const bool up = waitFor([&] {
                return access(socket.c_str(), F_OK) == 0 || waitpid(m_pid, nullptr, WNOHANG) == m_pid;
            }, 10000);
            if (up && access(socket.c_str(), F_OK) == 0) {
                m_display = display;
            } else {
                stop();   // lost the race for that number, or did not start
            }
        }
    }
    ~Xvfb() { stop(); }
    const std::string& display() const { return m_display; }

private:
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    pid_t m_pid = -1;
    std::string m_display;
};

inline int xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

struct Result {
    int exitCode = -1;
    int firstValue = -1;     // channel 1 at the server after the drag
    int deviceValue = -1;    // channel 1 of the console's universe
    long quitMs = -1;        // Exit click to the end of the run
    std::vector<vexa::VXString> questions;
};

inline void runConsole(const char* name, int kind, Result& out)
{
    if (!haveTool("Xvfb") || !haveTool("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    dmxserver::ServerOptions so;
    so.bind = "127.0.0.1";
    dmxserver::DMXServer server(so);
    ASSERT_EQ(server.start(), vexa::VX_OK);

    // No follower server on the fixed port, no interfaces of this machine.
    Kestlib::followerFactory([](Kestlib&) -> KestlibFollowerServer* { return nullptr; });
    theMgrBase.controllerManager().factory(std::make_shared<NoHardwareFactory>());
    setHtmlMessageBoxResponder([&](const vexa::VXString& html, unsigned) {
        out.questions.push_back(html);
        return IDYES;
    });

    static int argc = 1;
    static char arg0[] = "console-under-x";
    static char* argv[] = {arg0, nullptr};
    QApplication qapp(argc, argv);
    Kestdesk app(name, kind);

    std::atomic<int> faderX{0}, faderY{0}, exitX{0}, exitY{0};
    std::atomic<bool> placed{false};
    std::atomic<int64_t> exitClickNs{0};
    QTimer::singleShot(0, [&] {
        MainWnd* w = app.mainWnd();
        if (!w || !QTest::qWaitForWindowExposed(w, 5000)) {
            QApplication::quit();
            return;
        }
        DMXUniverse* u = DMXUniverse::iterator().next();
        auto* c = theMgrBase.controllerManager().createController(DMXController::TypeDMXServer, 0);
        c->name("Stand-in");
        c->setValue("hostname", vexa::VXValue(vexa::VXString("127.0.0.1")));
        c->setValue("port", vexa::VXValue(server.port()));
        c->setValue("controller", vexa::VXValue(1));
        c->open();
        bindUniverseController(u, c);
        // The windows have no meta-objects of their own: look through the widgets.
        SliderWnd* first = nullptr;
        for (QWidget* child : w->deviceList()->findChildren<QWidget*>())
            if (auto* s = dynamic_cast<SliderWnd*>(child); s && (!first || s->mapTo(w, QPoint(0, 0)).x() < first->mapTo(w, QPoint(0, 0)).x()))
                first = s;
        if (!first) {
            QApplication::quit();
            return;
        }
        const CRect k = first->knobRect();
        const QPoint knob = first->mapToGlobal(QPoint((k.left + k.right) / 2, (k.top + k.bottom) / 2));
        ChildWnd* exitButton = w->header()->rightButtons().get(0);
        const QPoint exit = exitButton->mapToGlobal(QPoint(exitButton->width() / 2, exitButton->height() / 2));
        faderX = knob.x();
        faderY = knob.y();
        exitX = exit.x();
        exitY = exit.y();
        placed = true;
    });

    std::atomic<bool> finished{false};
    std::thread user([&] {
        if (!waitFor([&] { return placed.load() || finished.load(); }, 10000) || finished) return;
        const int x0 = faderX, y0 = faderY;
        // Over the knob first (the slider takes a press only under the
        // pointer it has seen), then press, drag up and let go.
        auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
        xdotool("mousemove " + at(x0, y0 + 2) + " sleep 0.2 mousemove " + at(x0, y0) + " sleep 0.2 mousedown 1");
        for (int step = 1; step <= 6; ++step) xdotool("sleep 0.05 mousemove " + at(x0, y0 - 25 * step));
        xdotool("sleep 0.1 mouseup 1");
        waitFor([&] { return server.channelValue(1, 1) > 0; }, 10000);
        out.firstValue = server.channelValue(1, 1);
        exitClickNs = std::chrono::steady_clock::now().time_since_epoch().count();
        xdotool("mousemove " + std::to_string(exitX.load()) + " " + std::to_string(exitY.load()) + " click 1");
        // A console that does not end is stopped here; the test then fails.
        if (!waitFor([&] { return finished.load(); }, 30000))
            QMetaObject::invokeMethod(&qapp, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });

    app.setArguments({});
    int rc = 0;
    {
        // The first dimmer's value, read while the show still exists.
        QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&] {
            auto it = DMXUniverse::iterator();
            if (it.hasNext()) out.deviceValue = it.next()->getChannelValue(1);
        });
        rc = app.run(argc, argv);
    }
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    finished = true;
    user.join();
    if (exitClickNs.load() != 0) out.quitMs = long((now - exitClickNs.load()) / 1000000);
    out.exitCode = rc;
    setHtmlMessageBoxResponder({});
    server.stop();
}

// The whole check of one console: runs it, then sees the fader's value at the
// server, the bounded Exit and the fixed show loading back in full.
inline void checkConsoleUnderX(const char* name, int kind)
{
    Result r;
    runConsole(name, kind, r);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GT(r.firstValue, 0) << "the dragged fader did not reach the server";
    EXPECT_EQ(r.firstValue, r.deviceValue);
    // Stopping playback is bounded by 10 s of end sequences and 2 s more.
    EXPECT_GE(r.quitMs, 0);
    EXPECT_LT(r.quitMs, 15000);
    ASSERT_GE(r.questions.size(), 1u);
    EXPECT_EQ(r.questions[0], "Exit program?");
    // The show was saved on the way out and loads back in full.
    const vexa::VXString path = theMgrBase.consoleConfigPath();
    ASSERT_TRUE(vexa::VXFileInfo(path).isFile()) << path.c_str();
    theAppConfig.init(kind);
    ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
    vexa::VXIntegerArray scenes;
    theMgrBase.sceneGetList(scenes, 1);
    EXPECT_EQ(scenes.size(), 16u);
    EXPECT_EQ(DMXUniverse::iterator().next()->devicecount(), 16);
    theMgrBase.clearConfig();
}

} // namespace consolex
