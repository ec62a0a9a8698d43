// The whole system on a display server of its own (Xvfb): a discovery
// service, the stand-in DMX server, kestrom with a show on that server and
// kestpilot. A real click on the remote's button plays the scene in the
// manager and the DMX server's channels follow; each program ends within its
// bound when asked.
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "tests/programs/remote/RemoteTestSupport.h"
#include "tests/support/child_program.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"

namespace {

using testsupport::onPath;
using testsupport::readFile;
using testsupport::writeFile;

// Reads lines of a stream until one starts with `prefix` (bounded: the
// stream's own 20 s per line, at most `lines` lines).
bool sawLine(testsupport::Program& p, int stream, const std::string& prefix, int lines = 400)
{
    for (int i = 0; i < lines; ++i) {
        const std::string l = p.line(stream);
        if (l.empty()) return false;
        if (l.find(prefix) != std::string::npos) return true;
    }
    return false;
}

TEST(SystemOnADisplay, ARemoteClickPlaysTheSceneAndTheDMXServerFollows)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    ScratchFolder dir;
    const std::string d = dir.path;

    testsupport::Program xvfb("/usr/bin/env", {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24",
                                               "-nolisten", "tcp"});
    const std::string number = xvfb.line(0);
    ASSERT_FALSE(number.empty()) << xvfb.line(1);
    const std::string display = "DISPLAY=:" + number;

    // The discovery service on ports of the test's own.
    testsupport::PortReservation queryPort, notifyPort;
    ASSERT_NE(queryPort.port(), 0);
    ASSERT_NE(notifyPort.port(), 0);
    testsupport::Program discovery(KESTDISCOVERYD_PATH,
                                   {"--query-port", std::to_string(queryPort.port()), "--notify-port",
                                    std::to_string(notifyPort.port())});
    bool answers = false;
    for (int i = 0; i < 100 && !answers; ++i) {
        answers = util::vxDiscoveryServiceAnswers(queryPort.port(), 200);
        if (!answers) vexa::VXThread::sleep(50);
    }
    ASSERT_TRUE(answers);

    testsupport::Program dmx(KESTDMXSERVER_PATH, {"--port", "0", "--bind", "127.0.0.1", "--print"});
    const std::string listening = dmx.line(0);
    ASSERT_EQ(listening.rfind("listening on port ", 0), 0u) << listening;
    const std::string dmxPort = listening.substr(18);

    // The show of the application tests, its universe on the DMX server.
    std::string show = readFile(KEST_SHOW_PATH);
    const std::string unbound = "<controller>0</controller>";
    ASSERT_NE(show.find(unbound), std::string::npos);
    show.replace(show.find(unbound), unbound.size(), "<controller>6</controller>");
    const std::string showPath = d + "/show.hsq";
    writeFile(showPath, show);
    writeFile(d + "/data/controllers.xml",
              "<controllers><controller id=\"6\" type=\"3\"><hostname>127.0.0.1</hostname><port>" + dmxPort +
                  "</port><controller>1</controller></controller></controllers>");
    // Where each window goes (no window manager moves them).
    writeFile(d + "/config/DMXGlimmerhall/Kestrom.ini",
              "[Kestrom]\nLastConfigFilename=" + showPath +
                  "\n\n[windows/Kestrom]\nvisible=1\nxpos=20\nypos=20\nwidth=800\nheight=520\nstate=1\n"
                  "\n[windows/Kestrom/Scenes]\nvisible=0\nxpos=840\nypos=20\nwidth=300\nheight=200\nstate=1\n"
                  "\n[windows/Kestrom/Effects]\nvisible=0\nxpos=840\nypos=240\nwidth=300\nheight=200\nstate=1\n");
    writeFile(d + "/config/DMXGlimmerhall/Kestpilot.ini",
              "[windows/Kestpilot]\nvisible=1\nxpos=840\nypos=560\nwidth=400\nheight=200\nstate=1\n"
              "\n[windows/Kestpilot/Scenes]\nvisible=1\nxpos=20\nypos=600\nwidth=330\nheight=200\nstate=1\n"
              "\n[windows/Kestpilot/Effects]\nvisible=1\nxpos=400\nypos=600\nwidth=330\nheight=200\nstate=1\n");
    const std::vector<std::string> common = {display, "QT_QPA_PLATFORM=xcb", "HOME=" + d,
                                             "XDG_DATA_HOME=" + d + "/data", "XDG_CONFIG_HOME=" + d + "/config",
                                             "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
                                             testsupport::displayLeakSuppressions(d)};

    // The manager on a command port whose neighbour is free for its
    // follower server, announced through the test's discovery service.
    remotetest::PortPair ports;
    ASSERT_NE(ports.port, 0);
    std::vector<std::string> managerEnv = common;
    managerEnv.push_back("KESTROM_PORT=" + std::to_string(ports.port));
    managerEnv.push_back("KESTROM_DISCOVERY_PORT=" + std::to_string(queryPort.port()));
    testsupport::Program kestrom(KESTROM_PATH, {}, managerEnv);

    std::vector<std::string> remoteEnv = common;
    remoteEnv.push_back("KEST_LOG_STDERR=1");
    remoteEnv.push_back("KESTPILOT_DISCOVERY_PORT=" + std::to_string(queryPort.port()));
    remoteEnv.push_back("KESTPILOT_DISCOVERY_NOTIFY_PORT=" + std::to_string(notifyPort.port()));
    testsupport::Program kestpilot(KESTPILOT_PATH, {}, remoteEnv);
    ASSERT_TRUE(sawLine(kestpilot, 1, "ManagerListener: linked"));

    // "Intro", the first button of the "Songs" group in the remote's Scenes
    // window (4 + 48 across; the group's name line, then the button). The
    // buttons come with the manager's scene list, after the link: a click
    // before they exist does nothing, so the click is repeated until the
    // server's channels move (the scene's first frame), for at most 10 s.
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        testsupport::Program p("/usr/bin/env", args, {display});
        return p.waitExit();
    };
    bool started = false, reached = false;
    for (int attempt = 0; attempt < 10 && !started; ++attempt) {
        ASSERT_EQ(xdotool({"mousemove", std::to_string(20 + 52), std::to_string(600 + 32), "click", "1"}), 0);
        const std::string l = dmx.line(0, 1000);
        started = l.rfind("controller 1 channel", 0) == 0;
        reached = l == "controller 1 channel 5 = 64";
    }
    ASSERT_TRUE(started) << "the remote's click started nothing";
    for (int i = 0; i < 200 && !reached; ++i) {
        const std::string l = dmx.line(0);
        if (l.empty()) break;
        reached = l == "controller 1 channel 5 = 64";
    }
    EXPECT_TRUE(reached);
    if (const char* out = std::getenv("KEST_GRAB_DIR")) {
        // The remote and the manager with the scene playing.
        testsupport::Program grab(KEST_SCREENGRAB_PATH, {std::string(out) + "/system.png"}, {display});
        grab.waitExit();
    }

    // Each program ends within its bound when the session asks it to.
    auto ends = [](testsupport::Program& p, int seconds) {
        p.signal(SIGTERM);
        const auto start = std::chrono::steady_clock::now();
        const int rc = p.waitExit();
        return rc == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds);
    };
    EXPECT_TRUE(ends(kestpilot, 5));
    EXPECT_TRUE(ends(kestrom, 15));
    EXPECT_EQ(readFile(showPath), show);
    discovery.signal(SIGTERM);
    dmx.signal(SIGTERM);
    xvfb.signal(SIGTERM);
}

}  // namespace
