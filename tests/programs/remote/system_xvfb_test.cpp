// The whole system on a display server of its own (Xvfb): a discovery
// service, the stand-in DMX server, kestrom with a show on that server and
// kestpilot. A real click on the remote's button plays the scene in the
// manager and the DMX server's channels follow; each program ends within its
// bound when asked. A manager that asks a question at start takes no
// command before its show is up.
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <memory>
#include "interfaces/clients/KestromClient.h"
#include "interfaces/clients/KestromProtocol.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "tests/programs/remote/RemoteTestSupport.h"
#include "tests/programs/remote/StatusReader.h"
#include "tests/support/child_program.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"

// The screen reader's fonts: fontconfig keeps its configuration for the life
// of the process, a leak of the library's under LeakSanitizer, not of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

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

// A display server, a discovery service and the stand-in DMX server of the
// test's own; the show of the application tests with its universe on that
// server; where each program's windows go (no window manager moves them).
class SystemOnADisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
        ASSERT_FALSE(x.display().empty());
        ASSERT_NE(queryPort.port(), 0);
        ASSERT_NE(notifyPort.port(), 0);
        discovery = std::make_unique<testsupport::Program>(
            KESTDISCOVERYD_PATH, std::vector<std::string>{"--query-port", std::to_string(queryPort.port()),
                                                          "--notify-port", std::to_string(notifyPort.port())});
        bool answers = false;
        for (int i = 0; i < 100 && !answers; ++i) {
            answers = util::vxDiscoveryServiceAnswers(queryPort.port(), 200);
            if (!answers) vexa::VXThread::sleep(50);
        }
        ASSERT_TRUE(answers);

        dmx = std::make_unique<testsupport::Program>(
            KESTDMXSERVER_PATH, std::vector<std::string>{"--port", "0", "--bind", "127.0.0.1", "--print"});
        const std::string listening = dmx->line(0);
        ASSERT_EQ(listening.rfind("listening on port ", 0), 0u) << listening;
        const std::string dmxPort = listening.substr(18);

        show = readFile(KEST_SHOW_PATH);
        const std::string unbound = "<controller>0</controller>";
        ASSERT_NE(show.find(unbound), std::string::npos);
        show.replace(show.find(unbound), unbound.size(), "<controller>6</controller>");
        showPath = d + "/show.hsq";
        writeFile(showPath, show);
        writeFile(d + "/data/controllers.xml",
                  "<controllers><controller id=\"6\" type=\"3\"><hostname>127.0.0.1</hostname><port>" + dmxPort +
                      "</port><controller>1</controller></controller></controllers>");
        writeFile(d + "/config/DMXGlimmerhall/Kestpilot.ini",
                  "[windows/Kestpilot]\nvisible=1\nxpos=840\nypos=560\nwidth=400\nheight=200\nstate=1\n"
                  "\n[windows/Kestpilot/Scenes]\nvisible=1\nxpos=20\nypos=600\nwidth=330\nheight=200\nstate=1\n"
                  "\n[windows/Kestpilot/Effects]\nvisible=1\nxpos=400\nypos=600\nwidth=330\nheight=200\nstate=1\n");
        ASSERT_NE(ports.port, 0);
    }
    void TearDown() override
    {
        if (discovery) discovery->signal(SIGTERM);
        if (dmx) dmx->signal(SIGTERM);
    }
    // The manager's settings: the show as its last, `more` after that section's line.
    void writeManagerSettings(const std::string& more = "")
    {
        writeFile(d + "/config/DMXGlimmerhall/Kestrom.ini",
                  "[Kestrom]\nLastConfigFilename=" + showPath + "\n" + more +
                      "\n[windows/Kestrom]\nvisible=1\nxpos=20\nypos=20\nwidth=800\nheight=520\nstate=1\n"
                      "\n[windows/Kestrom/Scenes]\nvisible=0\nxpos=840\nypos=20\nwidth=300\nheight=200\nstate=1\n"
                      "\n[windows/Kestrom/Effects]\nvisible=0\nxpos=840\nypos=240\nwidth=300\nheight=200\nstate=1\n");
    }
    std::vector<std::string> common() const
    {
        return {x.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + d,
                "XDG_DATA_HOME=" + d + "/data", "XDG_CONFIG_HOME=" + d + "/config",
                "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
                testsupport::displayLeakSuppressions(d)};
    }
    // The manager on a command port whose neighbour is free for its
    // follower server, announced through the test's discovery service.
    std::unique_ptr<testsupport::Program> startManager()
    {
        std::vector<std::string> env = common();
        env.push_back("KESTROM_PORT=" + std::to_string(ports.port));
        env.push_back("KESTROM_DISCOVERY_PORT=" + std::to_string(queryPort.port()));
        return std::make_unique<testsupport::Program>(KESTROM_PATH, std::vector<std::string>{}, env);
    }
    std::unique_ptr<testsupport::Program> startRemote()
    {
        std::vector<std::string> env = common();
        env.push_back("KEST_LOG_STDERR=1");
        env.push_back("KESTPILOT_DISCOVERY_PORT=" + std::to_string(queryPort.port()));
        env.push_back("KESTPILOT_DISCOVERY_NOTIFY_PORT=" + std::to_string(notifyPort.port()));
        return std::make_unique<testsupport::Program>(KESTPILOT_PATH, std::vector<std::string>{}, env);
    }

    ScratchFolder dir;
    const std::string d = dir.path;
    testsupport::XSession x{"1280x900x24"};
    testsupport::PortReservation queryPort, notifyPort;
    std::unique_ptr<testsupport::Program> discovery, dmx;
    std::string show, showPath;
    remotetest::PortPair ports;
};

TEST_F(SystemOnADisplay, ARemoteClickPlaysTheSceneAndTheDMXServerFollows)
{
    writeManagerSettings();
    const std::string display = x.display();
    std::unique_ptr<testsupport::Program> manager = startManager();
    testsupport::Program& kestrom = *manager;
    std::unique_ptr<testsupport::Program> remote = startRemote();
    testsupport::Program& kestpilot = *remote;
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
        const std::string l = dmx->line(0, 1000);
        started = l.rfind("controller 1 channel", 0) == 0;
        reached = l == "controller 1 channel 5 = 64";
    }
    ASSERT_TRUE(started) << "the remote's click started nothing";
    // However many strobe steps come first: the fade's end is the outcome.
    if (!reached) reached = dmx->waitLine(0, "controller 1 channel 5 = 64");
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
}


// Ended by the session with unsaved changes, the manager starts again with
// the offer to open them. Meanwhile it is announced and its command port
// listens, but nothing a remote asks is carried out, then or later: a
// scene asked for is refused, the remote has no link and says it waits for
// the manager; once the offer is answered it links and commands work.
TEST_F(SystemOnADisplay, WhileTheManagerAsksAtStartNoRemoteCommandIsCarriedOut)
{
    writeManagerSettings("RecoveryOf=" + showPath + "\n");
    writeFile(d + "/config/DMXGlimmerhall/Kestrom.recovery.hsq", show);
    std::unique_ptr<testsupport::Program> kestrom = startManager();
    const std::string main = x.waitWindow("^Kestrom - ", 30000);
    ASSERT_FALSE(main.empty());
    const std::string offer = x.waitWindow("^[Kk]estrom$", 30000, {main});
    ASSERT_FALSE(offer.empty()) << "no offer of the changes kept";

    std::unique_ptr<testsupport::Program> kestpilot = startRemote();
    const std::string remote = x.waitWindow("^Kestpilot$", 20000);
    ASSERT_FALSE(remote.empty());
    const std::string at = std::string(vx_net_localhostname().c_str()) + " on port " + std::to_string(ports.port);
    const std::string waiting = "Waiting for the manager at " + at, connected = "Connected to " + at;
    const std::vector<std::string> texts = {"Searching", "Disconnected", connected, "No answer from the manager at " + at,
                                            waiting};
    const char* out = std::getenv("KEST_GRAB_DIR");
    const std::string png = (out ? std::string(out) : d) + "/remote-while-the-manager-asks";
    remotetest::StatusReader screen;
    auto shows = [&](const std::string& text, int ms, const std::string& name) {
        return screen.waitFor(x, remote, png, texts, text, ms, name);
    };
    ASSERT_TRUE(shows(waiting, 20000, "waiting"));

    // A client of the command port asks for "Intro": refused, not kept.
    KestromClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", ports.port));
    unsigned status = 0;
    EXPECT_FALSE(client.startScene(1, status));
    EXPECT_EQ(status, kestrom::STATUS_INVALID_STATE);
    // The remote has still no link, and says so.
    EXPECT_TRUE(shows(waiting, 1000, "still-waiting"));
    if (out) x.grab(KEST_SCREENGRAB_PATH, png + "-screen.png");

    // Yes, the default: the changes are opened, the show is up.
    ASSERT_TRUE(x.focus(offer));
    ASSERT_TRUE(x.keys({"Return"}));
    ASSERT_TRUE(x.waitGone(offer));
    ASSERT_TRUE(shows(connected, 20000, "connected"));

    // "Verse" now plays; nothing of "Intro" (its channels 2 and 5) came
    // before it reached the server.
    EXPECT_TRUE(client.startScene(2, status)) << std::hex << status;
    bool verse = false;
    for (int i = 0; i < 200 && !verse; ++i) {
        const std::string l = dmx->line(0);
        if (l.empty()) break;
        for (const char* intro : {"controller 1 channel 2 = ", "controller 1 channel 5 = "})
            if (l.rfind(intro, 0) == 0) EXPECT_EQ(l, intro + std::string("0"));
        verse = l == "controller 1 channel 1 = 200";
    }
    EXPECT_TRUE(verse) << "Verse did not reach the DMX server";
    client.disconnect();

    kestpilot->signal(SIGTERM);
    EXPECT_EQ(kestpilot->waitExit(), 0);
    kestrom->signal(SIGTERM);
    EXPECT_EQ(kestrom->waitExit(), 0);
}

}  // namespace
