// kestpilot as built on a display server of its own (Xvfb), started with
// empty settings: the main window keeps its 800 x 600 client area and the
// Scenes and Effects windows open beside it, none covering another, all on
// the screen, and at exit every window's placement is stored.
// Against a stand-in manager that freezes, what its main window shows is
// read off the screen: the link's loss while a click waits, and no
// "Connected" for a manager that takes links but never answers. Where no
// discovery service runs, kestpilot starts one, and starts it again when it
// is killed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <thread>
#include "interfaces/clients/KestromProtocol.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexakit/VXAdvertiser.h"
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "tests/programs/remote/RemoteTestSupport.h"
#include "tests/programs/remote/StatusReader.h"
#include "tests/support/child_program.h"
#include "tests/support/port_reservation.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/started_service.h"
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

// The discovery service just started answers (within 10 s).
bool discoveryAnswers(int port)
{
    for (int i = 0; i < 100; ++i) {
        if (util::vxDiscoveryServiceAnswers(port, 200)) return true;
        vexa::VXThread::sleep(50);
    }
    return false;
}

// kestpilot's environment: the test's folders and display, the discovery
// service's ports.
std::vector<std::string> kestpilotEnv(const std::string& display, const std::string& d, int queryPort, int notifyPort,
                                      std::vector<std::string> more = {})
{
    std::vector<std::string> env = {display, "QT_QPA_PLATFORM=xcb", "HOME=" + d, "XDG_DATA_HOME=" + d + "/data",
                                    "XDG_CONFIG_HOME=" + d + "/config", "KEST_DATA_ROOT=" + d + "/data",
                                    "KEST_SETTINGS_ROOT=" + d + "/config",
                                    "KESTPILOT_DISCOVERY_PORT=" + std::to_string(queryPort),
                                    "KESTPILOT_DISCOVERY_NOTIFY_PORT=" + std::to_string(notifyPort),
                                    testsupport::displayLeakSuppressions(d)};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// A manager on this machine's `port`, announced for as long as the advertiser runs.
vexa::VXStatus announce(util::VXAdvertiser& advertiser, int port)
{
    vexa::VXUUID uuid;
    uuid.parse(kestrom::kManagerServiceUUID);
    advertiser.add(util::VXAdvert(uuid, "Kestrom", "manager", "tcp:127.0.0.1:" + vexa::VXString::valueOf(port)));
    return advertiser.start();
}

// kestpilot on a display of its own, with folders and discovery ports of
// the test's own.
class RemoteOnADisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
        ASSERT_FALSE(screen.display().empty());
        ASSERT_NE(queryPort.port(), 0);
        ASSERT_NE(notifyPort.port(), 0);
    }

    ScratchFolder dir;
    const std::string d = dir.path;
    testsupport::XSession screen;
    testsupport::PortReservation queryPort, notifyPort;
};

// A manager of the test's own on loopback: its follower port sends the
// dump (one scene, "Intro") and a keep-alive every 300 ms, its command port
// answers every request with status 0 - until it freezes: then it still
// takes links, as the system does for a stopped process, and says nothing.
class StandInManager {
public:
    StandInManager()
    {
        ok = ports.port != 0;
        ports.first.reset();
        ports.second.reset();
        ok = ok && command.listen(vexa::VXSocketAddress("127.0.0.1", ports.port)) == vexa::VX_OK &&
             follower.listen(vexa::VXSocketAddress("127.0.0.1", ports.port + 1)) == vexa::VX_OK;
        if (ok) m_thread = std::thread([this] { serve(); });
    }
    ~StandInManager()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    int port() const { return ports.port; }

    remotetest::PortPair ports;
    vexa::VXTcpSocket command, follower;
    bool ok = false;
    std::atomic<bool> frozen{false};
    std::atomic<int> followerLinks{0};
    std::atomic<int> requests{0};

private:
    static vexa::VXMsg notify(int action, std::vector<vexa::VXMsgField> fields = {})
    {
        vexa::VXMsg m(kestrom::MSG_NOTIFY);
        m.add(vexa::VXMsgField(kestrom::FIELD_ACTION, action));
        for (auto& f : fields) m.add(f);
        return m;
    }
    void serve()
    {
        std::vector<std::unique_ptr<vexa::VXTcpSocket>> links;
        std::unique_ptr<vexa::VXTcpSocket> link, cmd;
        auto lastBeat = std::chrono::steady_clock::now();
        while (!m_stop) {
            auto next = std::make_unique<vexa::VXTcpSocket>();
            if (follower.accept(*next, 20) == vexa::VX_OK) {
                ++followerLinks;
                if (!frozen) {
                    vexa::VXMsgSocket out(next.get());
                    out.send(notify(7));
                    out.send(notify(11, {{17, 1}, {11, 1}, {87, "Songs"}, {83, 0xFFFFFFu}}));
                    out.send(notify(3, {{17, 1}, {11, 1}, {87, "Intro"}, {174, 0}, {83, 0xFFFFFFu},
                                        {84, 0x6496C8u}, {181, 1}}));
                    out.send(notify(8));
                }
                if (link) links.push_back(std::move(link));   // held open, as a frozen process does
                link = std::move(next);
            }
            auto c = std::make_unique<vexa::VXTcpSocket>();
            if (command.accept(*c, 20) == vexa::VX_OK) cmd = std::move(c);
            if (cmd) {
                vexa::VXMsgSocket in(cmd.get());
                vexa::VXMsg request;
                if (in.receive(request, 20) == vexa::VX_OK) {
                    ++requests;
                    if (!frozen) {
                        vexa::VXMsg reply(kestrom::replyId(request.getId()));
                        reply.add(vexa::VXMsgField(kestrom::FIELD_STATUS, 0));
                        in.send(reply);
                    }
                }
            }
            if (link && !frozen && std::chrono::steady_clock::now() - lastBeat > std::chrono::milliseconds(300)) {
                vexa::VXMsgSocket(link.get()).send(notify(1));
                lastBeat = std::chrono::steady_clock::now();
            }
        }
    }
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// kestpilot's surroundings on a screen of the parameter's size: folders of
// the test's own, a discovery service, and a stand-in manager announced
// through it.
class RemoteAgainstAManager : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
        ASSERT_FALSE(x.display().empty());
        discovery = std::make_unique<testsupport::Program>(
            KESTDISCOVERYD_PATH, std::vector<std::string>{"--query-port", std::to_string(queryPort.port()),
                                                          "--notify-port", std::to_string(notifyPort.port())});
        ASSERT_TRUE(discoveryAnswers(queryPort.port()));
        ASSERT_TRUE(manager.ok);
        ASSERT_EQ(announce(advertiser, manager.port()), vexa::VX_OK);
    }
    void TearDown() override
    {
        advertiser.stop(true);
        if (discovery) discovery->signal(SIGTERM);
    }
    std::vector<std::string> environment() const
    {
        return kestpilotEnv(x.display(), d, queryPort.port(), notifyPort.port());
    }
    // Where the screen grabs go: KEST_GRAB_DIR, else the test's folder; the
    // name ends in the screen's size.
    std::string grabs(const std::string& name) const
    {
        const std::string size = std::string(GetParam()).substr(0, std::string(GetParam()).rfind('x'));
        const char* out = std::getenv("KEST_GRAB_DIR");
        return (out ? std::string(out) : d) + "/" + name + "-" + size;
    }
    bool grabbing() const { return std::getenv("KEST_GRAB_DIR") != nullptr; }
    std::string at() const { return "127.0.0.1 on port " + std::to_string(manager.port()); }

    ScratchFolder dir;
    const std::string d = dir.path;
    testsupport::XSession x{GetParam()};
    testsupport::PortReservation queryPort, notifyPort;
    std::unique_ptr<testsupport::Program> discovery;
    StandInManager manager;
    util::VXAdvertiser advertiser{"127.0.0.1", queryPort.port()};
};

class RemoteAgainstAFrozenManager : public RemoteAgainstAManager {};

TEST_P(RemoteAgainstAFrozenManager, TheScreenShowsTheLossBeforeTheClickGivesUpAndNeverAFalseConnected)
{
    // Where each window goes (no window manager moves them).
    testsupport::writeFile(d + "/config/DMXGlimmerhall/Kestpilot.ini",
                           "[windows/Kestpilot]\nvisible=1\nxpos=20\nypos=20\nwidth=480\nheight=200\nstate=1\n"
                           "\n[windows/Kestpilot/Scenes]\nvisible=1\nxpos=20\nypos=300\nwidth=330\nheight=200\n"
                           "state=1\n\n[windows/Kestpilot/Effects]\nvisible=1\nxpos=400\nypos=300\nwidth=330\n"
                           "height=200\nstate=1\n");
    testsupport::Program kestpilot(KESTPILOT_PATH, {}, environment());
    const std::string main = x.waitWindow("^Kestpilot$");
    ASSERT_FALSE(main.empty());

    const std::string connected = "Connected to " + at(), noAnswer = "No answer from the manager at " + at(),
                      waiting = "Waiting for the manager at " + at();
    const std::vector<std::string> texts = {"Searching", "Disconnected", connected, noAnswer, waiting};
    const std::string png = grabs("remote-status");
    remotetest::StatusReader screen;
    auto shows = [&](const std::string& text, int ms, const std::string& name) {
        return screen.waitFor(x, main, png, texts, text, ms, name);
    };
    ASSERT_TRUE(shows(connected, 15000, "connected"));
    // The scene's button has come with the dump: a click reaches the manager.
    ASSERT_TRUE(x.click(20 + 52, 300 + 32));
    const auto answered = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::patientMs(10000));
    while (manager.requests == 0 && std::chrono::steady_clock::now() < answered) vexa::VXThread::sleep(50);
    ASSERT_EQ(manager.requests, 1);

    // It freezes; a click then waits for it. The link's silence is found
    // while the click waits: the window says so before the click's notice.
    manager.frozen = true;
    // Elsewhere on the button: not a double click.
    ASSERT_TRUE(x.click(20 + 80, 300 + 32));
    const std::string box = x.waitWindow("^Kestpilot$", 20000, {main});
    ASSERT_FALSE(box.empty()) << "no notice of the click not carried out";
    // Named as the program's windows are, not after its executable.
    const auto title = x.xdotoolLines({"getwindowname", box});
    EXPECT_EQ(title.empty() ? "" : title[0], "Kestpilot");
    EXPECT_EQ(screen.read(x, main, png + "-notice.png", texts), noAnswer);
    if (grabbing()) x.grab(KEST_SCREENGRAB_PATH, png + "-screen.png");
    ASSERT_TRUE(x.focus(box));
    ASSERT_TRUE(x.keys({"Return"}));
    ASSERT_TRUE(x.waitGone(box));

    // Linked again by the system's backlog, still nothing from the manager:
    // never "Connected".
    const int links = manager.followerLinks;
    const auto relinked = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::patientMs(15000));
    while (manager.followerLinks == links && std::chrono::steady_clock::now() < relinked) vexa::VXThread::sleep(50);
    ASSERT_GT(manager.followerLinks, links);
    EXPECT_EQ(screen.read(x, main, png + "-frozen.png", texts), noAnswer);

    // It thaws: the next link gets its dump and the window says so.
    manager.frozen = false;
    EXPECT_TRUE(shows(connected, 15000, "thawed"));
    kestpilot.signal(SIGTERM);
    EXPECT_EQ(kestpilot.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, RemoteAgainstAFrozenManager, ::testing::Values("1024x768x24", "1600x900x24"));

// First started (no settings) against a manager: the main window keeps its
// 800 x 600 client area, the Scenes and Effects windows open beside it, one
// below the other; none covers another (so the status line reads
// "Connected to ..." off the screen) and each lies whole on the screen. At
// exit every window's placement is stored, the lists visible.
class RemoteFirstStart : public RemoteAgainstAManager {};

TEST_P(RemoteFirstStart, ItsWindowsOpenBesideEachOtherOnTheScreen)
{
    int screenW = 0, screenH = 0;
    ASSERT_EQ(std::sscanf(GetParam(), "%dx%d", &screenW, &screenH), 2);
    testsupport::Program kestpilot(KESTPILOT_PATH, {}, environment());
    const std::string main = x.waitWindow("^Kestpilot$");
    ASSERT_FALSE(main.empty());
    const std::string scenes = x.waitWindow("^Scenes$"), effects = x.waitWindow("^Effects$");
    ASSERT_FALSE(scenes.empty());
    ASSERT_FALSE(effects.empty());

    const std::string connected = "Connected to " + at();
    const std::string png = grabs("remote-first-start");
    remotetest::StatusReader status;
    // Read from the screen: a list over the status line spoils the reading.
    EXPECT_TRUE(status.waitFor(x, main, png, {"Searching", "Disconnected", connected}, connected, 15000, "main"));
    x.grab(KEST_SCREENGRAB_PATH, png + "-screen.png");

    const std::pair<const char*, testsupport::WindowBox> boxes[] = {
        {"Kestpilot", x.geometry(main)}, {"Scenes", x.geometry(scenes)}, {"Effects", x.geometry(effects)}};
    EXPECT_EQ(boxes[0].second.width, 800);
    EXPECT_EQ(boxes[0].second.height, 600);
    for (const auto& [name, b] : boxes) {
        EXPECT_GE(b.x, 0) << name;
        EXPECT_GE(b.y, 0) << name;
        EXPECT_LE(b.x + b.width, screenW) << name;
        EXPECT_LE(b.y + b.height, screenH) << name;
        EXPECT_GE(b.width, 110) << name;
        EXPECT_GE(b.height, 50) << name;
    }
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = i + 1; j < 3; ++j) {
            const testsupport::WindowBox &a = boxes[i].second, &b = boxes[j].second;
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                               b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << boxes[i].first << " " << a.x << "," << a.y << " " << a.width << "x" << a.height
                               << " overlaps " << boxes[j].first << " " << b.x << "," << b.y << " " << b.width
                               << "x" << b.height;
        }

    kestpilot.signal(SIGTERM);
    EXPECT_EQ(kestpilot.waitExit(), 0);
    const std::string ini = readFile(d + "/config/DMXGlimmerhall/Kestpilot.ini");
    for (const char* section : {"[windows/Kestpilot]", "[windows/Kestpilot/Scenes]", "[windows/Kestpilot/Effects]"}) {
        const size_t found = ini.find(section);
        ASSERT_NE(found, std::string::npos) << section << "\n" << ini;
        const std::string body = ini.substr(found, ini.find("\n[", found + 1) - found);
        EXPECT_NE(body.find("visible=1"), std::string::npos) << section << "\n" << ini;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, RemoteFirstStart, ::testing::Values("1024x768x24", "1600x900x24"));

// kestpilot on a PC where no discovery service runs starts one on its own
// ports; killed while the remote runs, the service is started again, and
// a manager announced through it afterwards is linked to.
TEST_F(RemoteOnADisplay, StartsTheDiscoveryServiceAndStartsItAgainWhenKilled)
{
    testsupport::StartedService service(d, KESTDISCOVERYD_PATH);
    ASSERT_FALSE(util::vxDiscoveryServiceAnswers(queryPort.port()));

    testsupport::Program kestpilot(KESTPILOT_PATH, {},
                                   kestpilotEnv(screen.display(), d, queryPort.port(), notifyPort.port(),
                                                {"KEST_DISCOVERYD=" + service.program}));
    const long first = service.waitStarted(0);
    ASSERT_GT(first, 0) << "no service was started";
    ASSERT_TRUE(discoveryAnswers(queryPort.port()));

    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    const long second = service.waitStarted(first);
    ASSERT_GT(second, 0) << "the killed service was not started again";
    ASSERT_TRUE(discoveryAnswers(queryPort.port()));
    // The remote ignores SIGPIPE; the service it starts does not inherit that.
    const testsupport::IgnoredAtStart started = service.ignoredAtStart(SIGPIPE);
    EXPECT_GE(started.starts, 2);
    EXPECT_EQ(started.ignoring, 0) << "the service was started with SIGPIPE ignored";

    StandInManager manager;
    ASSERT_TRUE(manager.ok);
    util::VXAdvertiser advertiser("127.0.0.1", queryPort.port());
    ASSERT_EQ(announce(advertiser, manager.port()), vexa::VX_OK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::patientMs(20000));
    while (manager.followerLinks == 0 && std::chrono::steady_clock::now() < end) vexa::VXThread::sleep(50);
    EXPECT_GT(manager.followerLinks, 0) << "the remote did not find the manager announced after the restart";
    advertiser.stop(true);

    kestpilot.signal(SIGTERM);
    EXPECT_EQ(kestpilot.waitExit(), 0);
}

}  // namespace
