// kestpilot as built on a display server of its own (Xvfb), started with
// empty settings: the main window opens centred with an 800 x 600 client
// area, the Scenes and Effects windows centred at their minimum size above
// it, and at exit every window's placement is stored, the lists visible.
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <map>
#include <sstream>
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "tests/support/child_program.h"
#include "tests/support/port_reservation.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"

namespace {

using testsupport::onPath;
using testsupport::readFile;

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
};

class OnADisplay {
public:
    OnADisplay() : m_xvfb("/usr/bin/env", {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"})
    {
        const std::string number = m_xvfb.line(0);
        if (!number.empty()) m_display = "DISPLAY=:" + number;
    }
    ~OnADisplay() { m_xvfb.signal(SIGTERM); }
    const std::string& display() const { return m_display; }

    // The visible top-level windows of that exact title, each with its
    // geometry (client area), polled until `count` are there or 20 s passed.
    std::vector<Geometry> windows(const std::string& title, size_t count) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<Geometry> found;
        while (std::chrono::steady_clock::now() < end) {
            found.clear();
            testsupport::Program search("/usr/bin/env",
                                        {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                                        {m_display});
            for (std::string id; !(id = search.line(0)).empty();) {
                const Geometry g = geometry(id);
                // The search ignores case: the program's own hidden helper
                // window is named after the binary.
                if (g.width > 1) found.push_back(g);
            }
            search.waitExit();
            if (found.size() >= count) return found;
            vexa::VXThread::sleep(100);
        }
        return found;
    }

private:
    Geometry geometry(const std::string& id) const
    {
        testsupport::Program p("/usr/bin/env", {"xdotool", "getwindowgeometry", "--shell", id}, {m_display});
        std::map<std::string, int> v;
        for (std::string l; !(l = p.line(0)).empty();) {
            const size_t eq = l.find('=');
            if (eq != std::string::npos) v[l.substr(0, eq)] = std::atoi(l.c_str() + eq + 1);
        }
        p.waitExit();
        return {v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]};
    }

    testsupport::Program m_xvfb;
    std::string m_display;
};

TEST(RemoteOnADisplay, FirstStartedItsWindowsOpenCentredAndTheListsAboveTheMainWindow)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    ScratchFolder dir;
    const std::string d = dir.path;
    OnADisplay screen;
    ASSERT_FALSE(screen.display().empty());

    // A discovery service of the test's own: nothing is announced.
    testsupport::PortReservation queryPort, notifyPort;
    ASSERT_NE(queryPort.port(), 0);
    ASSERT_NE(notifyPort.port(), 0);
    testsupport::Program discovery(KESTDISCOVERYD_PATH, {"--query-port", std::to_string(queryPort.port()),
                                                         "--notify-port", std::to_string(notifyPort.port())});
    bool answers = false;
    for (int i = 0; i < 100 && !answers; ++i) {
        answers = util::vxDiscoveryServiceAnswers(queryPort.port(), 200);
        if (!answers) vexa::VXThread::sleep(50);
    }
    ASSERT_TRUE(answers);

    testsupport::Program kestpilot(
        KESTPILOT_PATH, {},
        {screen.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + d, "XDG_DATA_HOME=" + d + "/data",
         "XDG_CONFIG_HOME=" + d + "/config", "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
         "KESTPILOT_DISCOVERY_PORT=" + std::to_string(queryPort.port()),
         "KESTPILOT_DISCOVERY_NOTIFY_PORT=" + std::to_string(notifyPort.port()), testsupport::displayLeakSuppressions(d)});

    const std::vector<Geometry> main = screen.windows("Kestpilot", 1);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].width, 800);
    EXPECT_EQ(main[0].height, 600);
    EXPECT_EQ(main[0].x, (1280 - 800) / 2);
    EXPECT_EQ(main[0].y, (800 - 600) / 2);
    for (const char* title : {"Scenes", "Effects"}) {
        const std::vector<Geometry> list = screen.windows(title, 1);
        ASSERT_EQ(list.size(), 1u) << title;
        EXPECT_EQ(list[0].width, 110) << title;
        EXPECT_EQ(list[0].height, 50) << title;
        EXPECT_EQ(list[0].x, (1280 - 110) / 2) << title;
        EXPECT_EQ(list[0].y, (800 - 50) / 2) << title;
    }
    // Above the main window: the topmost window at the screen's centre is
    // a list.
    testsupport::Program under("/usr/bin/env",
                               {"xdotool", "mousemove", "640", "400", "getmouselocation", "--shell"},
                               {screen.display()});
    std::string window;
    for (std::string l; !(l = under.line(0)).empty();)
        if (l.rfind("WINDOW=", 0) == 0) window = l.substr(7);
    under.waitExit();
    testsupport::Program name("/usr/bin/env", {"xdotool", "getwindowname", window}, {screen.display()});
    const std::string top = name.line(0);
    EXPECT_TRUE(top == "Scenes" || top == "Effects") << top;
    name.waitExit();

    kestpilot.signal(SIGTERM);
    EXPECT_EQ(kestpilot.waitExit(), 0);
    const std::string ini = readFile(d + "/config/DMXGlimmerhall/Kestpilot.ini");
    for (const char* section : {"[windows/Kestpilot]", "[windows/Kestpilot/Scenes]", "[windows/Kestpilot/Effects]"}) {
        const size_t at = ini.find(section);
        ASSERT_NE(at, std::string::npos) << section << "\n" << ini;
        const std::string body = ini.substr(at, ini.find("\n[", at + 1) - at);
        EXPECT_NE(body.find("visible=1"), std::string::npos) << section << "\n" << ini;
    }
    discovery.signal(SIGTERM);
}

}  // namespace
