// kestrom run as a program, offscreen, with its own settings and data
// folders and a discovery service of the test: the start-up log in order,
// the command and follower ports listening, the announcement, and an
// orderly end; with the command port taken it still runs, unannounced; ended
// by SIGTERM while a scene holds the rig lit, it leaves every channel dark.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <csignal>
#include <fstream>
#include <sstream>
#include "interfaces/clients/DMXServerClient.h"
#include "interfaces/clients/KestromClient.h"
#include "interfaces/clients/KestromProtocol.h"
#include "platform/vexacore/VXIniFile.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexakit/VXAdvertiser.h"
#include "platform/vexanet/AdvertClient.h"
#include "services/discovery/DiscoveryService.h"
#include "services/dmxserver/DMXServer.h"
#include "tests/support/child_program.h"
#include "tests/support/deadline.h"
#include "tests/support/netns_pair.h"
#include "tests/support/port_reservation.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/started_service.h"

namespace fs = std::filesystem;

namespace {

class KestromProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        discovery::ServiceOptions o;
        o.queryPort = 0;
        o.notifyPort = 0;
        service = std::make_unique<discovery::DiscoveryService>(o);
        ASSERT_EQ(service->start(), vexa::VX_OK);
    }
    // With the test's discovery service, or `other` (one on another host).
    std::vector<std::string> env(int port, const discovery::DiscoveryService* other = nullptr) const
    {
        const std::string d = scratch.path;
        const discovery::DiscoveryService& s = other ? *other : *service;
        return {"QT_QPA_PLATFORM=offscreen", "HOME=" + d, "XDG_DATA_HOME=" + d + "/data",
                "XDG_CONFIG_HOME=" + d + "/config", "KEST_DATA_ROOT=" + d + "/data",
                "KEST_SETTINGS_ROOT=" + d + "/config", "KESTROM_PORT=" + std::to_string(port),
                "KESTROM_DISCOVERY_PORT=" + std::to_string(s.queryPort()),
                "KESTROM_DISCOVERY_NOTIFY_PORT=" + std::to_string(s.notifyPort())};
    }
    std::string logText() const
    {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(scratch.path, ec))
            if (e.path().filename() == "Kestrom.log") {
                std::ifstream in(e.path());
                std::stringstream s;
                s << in.rdbuf();
                return s.str();
            }
        return {};
    }
    // Up to 20 s for the text to appear in the log.
    bool waitForLog(const std::string& text) const
    {
        for (int i = 0; i < 400; ++i) {
            if (logText().find(text) != std::string::npos) return true;
            vexa::VXThread::sleep(50);
        }
        return false;
    }
    // What the log says from now on is new.
    void markLog() { m_seen = logText().size(); }
    // Up to `ms` (of an idle machine) for the text to appear in the log
    // after the last mark or the last text found; 0 looks once.
    bool waitForNew(const std::string& text, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::patientMs(ms));
        do {
            const std::string all = logText();
            const size_t at = all.find(text, std::min(m_seen, all.size()));
            if (at != std::string::npos) {
                m_seen = at + text.size();
                return true;
            }
            vexa::VXThread::sleep(20);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    static bool listening(int port)
    {
        for (int i = 0; i < 100; ++i) {
            vexa::VXTcpSocket s;
            if (s.connect(vexa::VXSocketAddress("127.0.0.1", port), 1000) == vexa::VX_OK) return true;
            vexa::VXThread::sleep(50);
        }
        return false;
    }
    std::vector<util::VXAdvert> managers()
    {
        AdvertClient client;
        std::vector<util::VXAdvert> all, out;
        if (client.connect("127.0.0.1", service->queryPort(), 2000) == vexa::VX_OK) client.getAdverts(all);
        for (const auto& a : all)
            if (a.uuid().toString() == kestrom::kManagerServiceUUID) out.push_back(a);
        return out;
    }

    ScratchFolder scratch;
    std::unique_ptr<discovery::DiscoveryService> service;

private:
    size_t m_seen = 0;
};

TEST_F(KestromProgram, StartsInOrderListensAnnouncesAndEndsOnRequest)
{
    // Two neighbouring free ports: the follower server takes command + 1.
    int port = 0;
    for (int tries = 0; tries < 20 && !port; ++tries) {
        testsupport::PortReservation command;
        testsupport::PortReservation next(command.port() + 1);
        if (command.port() && next.port()) port = command.port();
    }
    ASSERT_NE(port, 0);
    testsupport::Program kestrom(KESTROM_PATH, {}, env(port));
    ASSERT_TRUE(waitForLog("Kestrom loading last config")) << logText();
    const std::string log = logText();
    size_t at = 0;
    for (const char* line : {"Kestrom starting", "Kestrom initialising", "Kestrom initialising base",
                             "Kestrom starting threads", "Kestrom creating windows", "Kestrom loading last config"}) {
        const size_t next = log.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "\n" << log;
        at = next + 1;
    }
    EXPECT_TRUE(listening(port));
    EXPECT_TRUE(listening(port + 1));
    std::vector<util::VXAdvert> found;
    for (int i = 0; i < 200 && found.empty(); ++i) {
        found = managers();
        if (found.empty()) vexa::VXThread::sleep(25);
    }
    ASSERT_EQ(found.size(), 1u);
    const std::string connection = found[0].connection().c_str();
    EXPECT_EQ(connection.rfind("tcp:", 0), 0u);
    EXPECT_EQ(connection.substr(connection.rfind(':') + 1), std::to_string(port));

    kestrom.signal(SIGTERM);
    EXPECT_EQ(kestrom.waitExit(), 0);
    EXPECT_NE(logText().find("Kestrom stopped"), std::string::npos);
}

// Two neighbouring free ports: the follower server takes command + 1.
int commandPort()
{
    for (int tries = 0; tries < 20; ++tries) {
        testsupport::PortReservation command;
        testsupport::PortReservation next(command.port() + 1);
        if (command.port() && next.port()) return command.port();
    }
    return 0;
}

void writeText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// Five dimmers on interface 1 of a DMX server (controller 6) and scene 1
// "Hold" made of `frames`; the manager's last show, with the controllers file.
void writeShow(const std::string& d, int serverPort, const std::string& frames,
               const std::string& serverHost = "127.0.0.1")
{
    std::string devices;
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        devices += "\t\t<device class=\"dmx\" type=\"Generic\" id=\"" + n + "\" base=\"" + n + "\" name=\"Dimmer " + n +
                   "\" channels=\"1\"><channel offset=\"0\" type=\"Dimmer\"/></device>\n";
    }
    const std::string show = d + "/rig.hsq";
    writeText(show, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config>\n<universes>\n"
                    "\t<universe id=\"0c5f6a1e-2d3b-4c4d-8e5f-6a7b8c9d0e1f\" class=\"dmx\"><controller>6</controller>"
                    "<name>Stage</name>\n" + devices + "\t</universe>\n</universes>\n<scenes>\n"
                    "\t<scene id=\"1\" name=\"Hold\" loopcount=\"0\"><start loopcount=\"1\"/>"
                    "<frameset loopcount=\"1\">" + frames + "</frameset>"
                    "<end loopcount=\"1\"/></scene>\n</scenes>\n</config>\n");
    writeText(d + "/data/controllers.xml",
              "<controllers><controller id=\"6\" type=\"3\"><hostname>" + serverHost + "</hostname><port>" +
                  std::to_string(serverPort) + "</port><controller>1</controller></controller></controllers>");
    writeText(d + "/config/DMXGlimmerhall/Kestrom.ini", "[Kestrom]\nLastConfigFilename=" + show + "\n");
}

// A frame that fades the first `dimmers` dimmers to `value` in `seconds`.
std::string fadeFrame(int value, int seconds, int dimmers = 5)
{
    std::string snaps;
    for (int i = 1; i <= dimmers; ++i)
        snaps += "<device id=\"" + std::to_string(i) + "\" channel=\"0\" value=\"" + std::to_string(value) + "\"/>";
    return "<frame action=\"Fade\" duration=\"" + std::to_string(seconds) + "\" trigger=\"Auto\">" + snaps + "</frame>";
}

// "Hold" sets every dimmer to 200 at once and keeps it for 60 s.
void writeHoldShow(const std::string& d, int serverPort)
{
    writeShow(d, serverPort, fadeFrame(200, 0) + "<frame action=\"Delay\" duration=\"60\" trigger=\"Auto\"/>");
}

bool serverHolds(dmxserver::DMXServer& server, int value, int dimmers = 5)
{
    for (int c = 1; c <= dimmers; ++c)
        if (server.channelValue(1, c) != value) return false;
    return true;
}

// Plays "Hold" through the command port until `shown` holds, up to `ms` of
// an idle machine (until the show is loaded the scene is not there).
bool play(int port, const std::function<bool()>& shown, int ms = 20000)
{
    KestromClient client;
    const bool done = testsupport::within(ms, [&] {
        if (shown()) return true;
        if (client.isConnected() || client.connect("127.0.0.1", port)) client.startScene(1);
        vexa::VXThread::sleep(45);
        return false;
    });
    client.disconnect();
    return done;
}

// Until the server's channels show "Hold".
bool playHold(int port, dmxserver::DMXServer& server)
{
    return play(port, [&] { return serverHolds(server, 200); });
}

// Also when nothing reads its standard output and error any more (a
// terminal or a journal that went away) while its log goes there: the
// exit's first log line meets a reader that is gone, and the exit goes on.
TEST_F(KestromProgram, EndedBySigtermWhileASceneHoldsTheRigItLeavesEveryChannelDark)
{
    for (const bool outputGone : {false, true}) {
        SCOPED_TRACE(outputGone ? "its output's reader gone" : "its output read");
        dmxserver::ServerOptions so;
        so.bind = "127.0.0.1";
        dmxserver::DMXServer server(so);
        ASSERT_EQ(server.start(), vexa::VX_OK);
        writeHoldShow(scratch.path, server.port());

        const int port = commandPort();
        ASSERT_NE(port, 0);
        std::vector<std::string> e = env(port);
        if (outputGone) e.push_back("KEST_LOG_STDERR=1");
        testsupport::Program kestrom(KESTROM_PATH, {}, e);
        ASSERT_TRUE(waitForLog("Kestrom loading last config")) << logText();
        ASSERT_TRUE(listening(port));
        ASSERT_TRUE(playHold(port, server)) << logText();
        if (outputGone) kestrom.closeOutput();

        kestrom.signal(SIGTERM);
        EXPECT_EQ(kestrom.waitExit(), 0);
        for (int c = 1; c <= 5; ++c) EXPECT_EQ(server.channelValue(1, c), 0) << "channel " << c;
        server.stop();
    }
}

// The DMX server dies during a static look and comes back on another port:
// the manager imports it, the controller check moves the universe to it, and
// the look is on the new server at once, not at the next change of a channel.
TEST_F(KestromProgram, AUniverseMovedToARestartedDMXServerGetsItsLookAtOnce)
{
    dmxserver::ServerOptions so;
    so.bind = "127.0.0.1";
    auto first = std::make_unique<dmxserver::DMXServer>(so);
    ASSERT_EQ(first->start(), vexa::VX_OK);
    // Listening before the first one goes, so its port is another.
    dmxserver::DMXServer second(so);
    ASSERT_EQ(second.start(), vexa::VX_OK);
    writeHoldShow(scratch.path, first->port());

    const int port = commandPort();
    ASSERT_NE(port, 0);
    testsupport::Program kestrom(KESTROM_PATH, {}, env(port));
    ASSERT_TRUE(waitForLog("Kestrom loading last config")) << logText();
    ASSERT_TRUE(listening(port));
    ASSERT_TRUE(playHold(port, *first)) << logText();

    first->stop();
    first.reset();
    ASSERT_TRUE(waitForLog("Universe Stage: output lost")) << logText();
    vexa::VXUUID uuid;
    uuid.parse(kestrom::kDMXServerServiceUUID);
    util::VXAdvertiser advertiser("127.0.0.1", service->queryPort());
    advertiser.add(util::VXAdvert(uuid, "Stand-in", "controllers=1",
                                  util::VXAdvert::makeConnection("127.0.0.1", second.port())));
    ASSERT_EQ(advertiser.start(), vexa::VX_OK);
    ASSERT_TRUE(waitForLog("Universe Stage: output reaches DMX Server #")) << logText();
    // No channel changes meanwhile: "Hold" sits in its 60 s delay.
    bool lit = false;
    for (int i = 0; i < 400 && !lit; ++i) {
        lit = serverHolds(second, 200);
        if (!lit) vexa::VXThread::sleep(50);
    }
    EXPECT_TRUE(lit) << "the new server got no look; channel 1 is " << second.channelValue(1, 1);
    advertiser.stop(true);
    kestrom.signal(SIGTERM);
    EXPECT_EQ(kestrom.waitExit(), 0);
    second.stop();
}

// A link of the test's own between the manager and a DMX server that can be
// cut: cut, it forwards nothing either way and new connections are taken
// but lead nowhere, as with a pulled cable (or a frozen host) where nothing
// closes; restored, what waited goes through. It can also hold what the
// server sends for a while, as a slow server would take to answer.
class CuttableLink {
public:
    explicit CuttableLink(int serverPort) : m_serverPort(serverPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        socklen_t len = sizeof a;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK);
        m_thread = std::thread([this] { run(); });
    }
    ~CuttableLink()
    {
        m_stop = true;
        poke();
        if (m_thread.joinable()) m_thread.join();
        for (const Pair& p : m_pairs) {
            ::close(p.client);
            ::close(p.server);
        }
        for (int fd : {m_listener, m_wake[0], m_wake[1]})
            if (fd >= 0) ::close(fd);
    }
    int port() const { return m_port; }
    // Connections taken so far.
    int accepted() const { return m_accepted; }
    void setCut(bool cut)
    {
        m_cut = cut;
        poke();
    }
    // What the server sends from now on reaches the manager `ms` later
    // (what is held already keeps its time).
    void setReplyDelay(int ms)
    {
        m_delayMs = ms;
        poke();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Held {
        Clock::time_point due;
        std::string bytes;
    };
    struct Pair {
        int client, server;
        std::deque<Held> replies;   // from the server, not yet due
    };
    static sockaddr_in loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return a;
    }
    void poke()
    {
        if (m_wake[1] >= 0) (void)!::write(m_wake[1], "x", 1);
    }
    static bool sendAll(int fd, const char* data, size_t n)
    {
        return ::send(fd, data, n, MSG_NOSIGNAL) == ssize_t(n);
    }
    // Passes on the replies that are due; false when the manager's side failed.
    bool deliver(Pair& p, Clock::time_point now)
    {
        while (!p.replies.empty() && p.replies.front().due <= now) {
            if (!sendAll(p.client, p.replies.front().bytes.data(), p.replies.front().bytes.size())) return false;
            p.replies.pop_front();
        }
        return true;
    }
    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            const bool cut = m_cut;
            int waitMs = 200;
            if (!cut)
                for (const Pair& p : m_pairs) {
                    fds.push_back({p.client, POLLIN, 0});
                    fds.push_back({p.server, POLLIN, 0});
                    if (!p.replies.empty())
                        waitMs = std::clamp(int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    p.replies.front().due - Clock::now()).count()) + 1,
                                            0, waitMs);
                }
            const int ready = ::poll(fds.data(), fds.size(), waitMs);
            std::vector<size_t> ended;
            if (!cut)
                for (size_t i = 0; i < m_pairs.size(); ++i)
                    if (!deliver(m_pairs[i], Clock::now())) ended.push_back(i);
            char buf[4096];
            if (ready > 0 && fds[0].revents) while (::read(m_wake[0], buf, sizeof buf) > 0) {}
            if (ready > 0 && (fds[1].revents & POLLIN) && ended.empty()) {
                const int c = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in a = loopback(m_serverPort);
                if (c >= 0 && s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                    m_pairs.push_back({c, s, {}});
                    ++m_accepted;
                } else {
                    if (c >= 0) ::close(c);
                    if (s >= 0) ::close(s);
                }
                continue;   // the pair list changed under the poll set
            }
            for (size_t i = 0; ready > 0 && i < (fds.size() - 2) / 2; ++i) {
                Pair& p = m_pairs[i];
                for (auto [from, to, index] : {std::tuple(p.client, p.server, 2 + 2 * i),
                                               std::tuple(p.server, p.client, 3 + 2 * i)}) {
                    if (!fds[index].revents) continue;
                    const ssize_t n = ::read(from, buf, sizeof buf);
                    bool sent = n > 0;
                    if (sent && from == p.server && (m_delayMs > 0 || !p.replies.empty()))
                        p.replies.push_back({Clock::now() + std::chrono::milliseconds(m_delayMs.load()),
                                             std::string(buf, size_t(n))});
                    else if (sent)
                        sent = sendAll(to, buf, size_t(n));
                    if (!sent) {
                        ended.push_back(i);
                        break;
                    }
                }
            }
            std::sort(ended.begin(), ended.end());
            ended.erase(std::unique(ended.begin(), ended.end()), ended.end());
            for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
                ::close(m_pairs[*it].client);
                ::close(m_pairs[*it].server);
                m_pairs.erase(m_pairs.begin() + long(*it));
            }
        }
    }

    int m_serverPort;
    int m_port = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_cut{false}, m_stop{false};
    std::atomic<int> m_accepted{0}, m_delayMs{0};
    std::vector<Pair> m_pairs;   // the link's thread only
    std::thread m_thread;
};

// The stand-in DMX server on this machine, the manager's link to it one of
// the test's own.
struct ServerBehindLink {
    ServerBehindLink() : server(onLoopback()) {}
    static dmxserver::ServerOptions onLoopback()
    {
        dmxserver::ServerOptions so;
        so.bind = "127.0.0.1";
        return so;
    }
    bool ready() const { return started && link.port() != 0; }

    dmxserver::DMXServer server;
    const bool started = server.start() == vexa::VX_OK;
    CuttableLink link{server.port()};
};

// The link to the DMX server is cut and nothing closes, once while the look
// is held (nothing to send) and once while a fade runs: the universe shows
// its output lost within 2 s, stays so while the cut lasts, and once the
// link is back it is reached again and the server (which lost its values
// meanwhile, as a restarted one would) gets the look back by itself.
TEST_F(KestromProgram, ACutLinkToTheDMXServerShowsWithinTwoSecondsAndTheLookReturnsWithIt)
{
    struct Case {
        const char* name;
        std::string frames;
        bool fades;   // the values change while the link is cut
        // The server's channels hold the look (again).
        std::function<bool(dmxserver::DMXServer&)> lit;
    };
    const std::string hold = fadeFrame(200, 0) + "<frame action=\"Delay\" duration=\"2\" trigger=\"Auto\"/>";
    const Case cases[] = {
        {"a held look", hold + "<frame action=\"Delay\" duration=\"60\" trigger=\"Auto\"/>", false,
         [](dmxserver::DMXServer& s) { return serverHolds(s, 200); }},
        {"a running fade", hold + fadeFrame(0, 60), true,
         [](dmxserver::DMXServer& s) {
             for (int c = 1; c <= 5; ++c)
                 if (s.channelValue(1, c) == 0) return false;
             return true;
         }},
    };
    // A failed step ends its own case only.
    auto check = [&](const Case& k) {
        ServerBehindLink rig;
        ASSERT_TRUE(rig.ready());
        dmxserver::DMXServer& server = rig.server;
        CuttableLink& link = rig.link;
        writeShow(scratch.path, link.port(), k.frames);
        const int port = commandPort();
        ASSERT_NE(port, 0);
        markLog();
        testsupport::Program kestrom(KESTROM_PATH, {}, env(port));
        ASSERT_TRUE(waitForNew("Kestrom loading last config", 20000)) << logText();
        ASSERT_TRUE(listening(port));
        ASSERT_TRUE(playHold(port, server)) << logText();
        if (k.fades) {
            // The fade has begun: values are on their way when the cut comes.
            for (int i = 0; i < 200 && server.channelValue(1, 1) == 200; ++i) vexa::VXThread::sleep(50);
            ASSERT_LT(server.channelValue(1, 1), 200);
        }
        markLog();

        link.setCut(true);
        const auto cut = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitForNew("Universe Stage: output lost", 10000)) << logText();
        const auto lostMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cut).count();
        std::printf("%s: output lost shown %lld ms after the cut\n", k.name, (long long)lostMs);
        EXPECT_LE(lostMs, testsupport::patientMs(2000));
        // The server loses its values while it is cut off.
        DMXServerClient direct;
        ASSERT_TRUE(direct.connect("127.0.0.1", server.port()));
        for (int c = 1; c <= 5; ++c) direct.setChannelValue(1, c, 0);
        direct.disconnect();
        // Connections taken during the cut lead nowhere: never shown reached.
        // A second one made after the loss shows the manager gave up on the
        // first.
        const int accepted = link.accepted();
        for (int i = 0; i < testsupport::patientMs(15000) / 20 && link.accepted() < accepted + 2; ++i)
            vexa::VXThread::sleep(20);
        EXPECT_GE(link.accepted(), accepted + 2) << "the manager did not try the cut link again";
        EXPECT_FALSE(waitForNew("Universe Stage: output reaches", 0)) << logText();

        link.setCut(false);
        const auto restored = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitForNew("Universe Stage: output reaches", 10000)) << logText();
        std::printf("%s: output reaches again %lld ms after the link came back\n", k.name,
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - restored).count());
        bool lit = false;
        for (int i = 0; i < 100 && !(lit = k.lit(server)); ++i) vexa::VXThread::sleep(50);
        EXPECT_TRUE(lit) << "channel 1 is " << server.channelValue(1, 1);

        kestrom.signal(SIGTERM);
        EXPECT_EQ(kestrom.waitExit(), 0);
        server.stop();
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        check(k);
    }
}

// A DMX server whose every reply comes 1.2 s late (the link holds each):
// the manager keeps the link, so the server gets every channel the scene
// sets, while the universe is shown not reached, in one change, until the
// replies come in time again.
TEST_F(KestromProgram, ASlowDMXServerGetsTheSceneAndIsShownNotReachedWhileItsRepliesAreLate)
{
    ServerBehindLink rig;
    ASSERT_TRUE(rig.ready());
    dmxserver::DMXServer& server = rig.server;
    CuttableLink& link = rig.link;
    constexpr int kSet = 3;   // dimmers the scene sets: one late reply each
    writeShow(scratch.path, link.port(),
              fadeFrame(200, 0, kSet) + "<frame action=\"Delay\" duration=\"60\" trigger=\"Auto\"/>");
    const int port = commandPort();
    ASSERT_NE(port, 0);
    markLog();
    testsupport::Program kestrom(KESTROM_PATH, {}, env(port));
    ASSERT_TRUE(waitForNew("DMX server controller 6: connected to", 20000)) << logText();
    ASSERT_TRUE(listening(port));

    link.setReplyDelay(1200);
    ASSERT_TRUE(waitForNew("Universe Stage: output lost", 5000)) << logText();
    const int connections = link.accepted();
    EXPECT_TRUE(play(port, [&] { return serverHolds(server, 200, kSet); }, 15000))
        << "channels 1-3: " << server.channelValue(1, 1) << " " << server.channelValue(1, 2) << " "
        << server.channelValue(1, 3) << "\n" << logText();
    EXPECT_EQ(link.accepted(), connections) << "the link to the slow server was made again";
    EXPECT_FALSE(waitForNew("Universe Stage: output reaches", 0)) << "shown reached between late replies\n"
                                                                  << logText();

    link.setReplyDelay(0);
    EXPECT_TRUE(waitForNew("Universe Stage: output reaches", 5000)) << logText();
    kestrom.signal(SIGTERM);
    EXPECT_EQ(kestrom.waitExit(), 0);
    EXPECT_TRUE(serverHolds(server, 0, kSet)) << "channel 1 is " << server.channelValue(1, 1);
    server.stop();
}

// The manager's PC and the DMX server's on a switch; the server's cable is
// pulled during a fade and plugged in again once the manager has given the
// link up. The server then gets the look of that moment and, from there,
// only the rest of the fade: nothing of what the given-up link still held.
// (Through a switch the manager's own side stays up and its kernel would
// go on sending that; with one direct cable both ends lose their carrier.)
TEST_F(KestromProgram, ALinkGivenUpDuringAFadeDeliversNothingOnceTheServerIsBack)
{
    testsupport::NetnsSwitch net("kestlink");   // destroyed last
    if (!net.ready()) GTEST_SKIP() << net.reason();
    using testsupport::NetnsSwitch;
    // The manager's PC has its own discovery service.
    std::unique_ptr<discovery::DiscoveryService> lanService;
    ASSERT_TRUE(NetnsSwitch::inside(net.a(), [&] {
        discovery::ServiceOptions o;
        o.queryPort = 0;
        o.notifyPort = 0;
        lanService = std::make_unique<discovery::DiscoveryService>(o);
        ASSERT_EQ(lanService->start(), vexa::VX_OK);
    }));
    dmxserver::ServerOptions so;
    so.bind = NetnsSwitch::kAddrB;
    dmxserver::DMXServer server(so);
    ASSERT_TRUE(NetnsSwitch::inside(net.b(), [&] { ASSERT_EQ(server.start(), vexa::VX_OK); }));
    // Every value channel 1 gets once the cable is back.
    std::mutex mutex;
    bool back = false;
    std::vector<int> afterwards;
    server.onChange([&](int controller, int channel, int, int value) {
        std::lock_guard<std::mutex> lock(mutex);
        if (back && controller == 1 && channel == 1) afterwards.push_back(value);
    });
    constexpr int kTop = 180, kFadeSeconds = 10;
    writeShow(scratch.path, server.port(), fadeFrame(0, 0, 1) + fadeFrame(kTop, kFadeSeconds, 1),
              NetnsSwitch::kAddrB);
    const int port = 10405;   // the manager's PC has every port free
    markLog();
    std::unique_ptr<testsupport::Program> kestrom;
    ASSERT_TRUE(NetnsSwitch::inside(net.a(), [&] {
        kestrom = std::make_unique<testsupport::Program>(KESTROM_PATH, std::vector<std::string>{},
                                                         env(port, lanService.get()));
    }));
    ASSERT_TRUE(waitForNew("DMX server controller 6: connected to", 20000)) << logText();
    bool fading = false;
    ASSERT_TRUE(NetnsSwitch::inside(net.a(), [&] {
        fading = play(port, [&] { return server.channelValue(1, 1) >= 20; });
    }));
    ASSERT_TRUE(fading) << "channel 1 is " << server.channelValue(1, 1) << "\n" << logText();

    const int atCut = server.channelValue(1, 1);
    ASSERT_TRUE(net.unplugB(true));
    const auto cut = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForNew("does not answer", 15000)) << logText();
    // What a given-up link still holds is sent again at growing gaps (about
    // 0.2, 0.6, 1.6, 3.3 and 6.6 s after the cut): plugged in between the
    // last two, any such bytes would come after the new link's look.
    std::this_thread::sleep_until(cut + std::chrono::milliseconds(4500));
    {
        std::lock_guard<std::mutex> lock(mutex);
        back = true;
    }
    ASSERT_TRUE(net.unplugB(false));
    EXPECT_TRUE(testsupport::within(kFadeSeconds * 1000 + 5000, [&] { return server.channelValue(1, 1) == kTop; }))
        << "channel 1 is " << server.channelValue(1, 1) << "\n" << logText();
    // The fade's end arrived: whatever came before it is all there is to see.
    std::vector<int> seen;
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen = afterwards;
    }
    ASSERT_FALSE(seen.empty());
    std::string values;
    for (int v : seen) values += " " + std::to_string(v);
    // The cut's moment is more than a second of the fade behind the look
    // the server gets back, and the fade only rises.
    const int staleUpTo = atCut + kTop / kFadeSeconds;
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i] <= staleUpTo || (i > 0 && seen[i] < seen[i - 1])) {
            ADD_FAILURE() << "value " << i << " goes back to an older look (" << atCut << " at the cut):" << values;
            break;
        }
    kestrom->signal(SIGTERM);
    EXPECT_EQ(kestrom->waitExit(), 0);
    server.stop();
}

// On a PC where no discovery service runs, kestrom starts one; when the
// manager follows the service's notifications on another port than the
// default, the service it starts listens there, so a DMX server announced
// while the manager runs is taken on. In a network namespace of the test's
// own: the default query port is free there and nothing reaches the
// machine's own service.
TEST_F(KestromProgram, TheDiscoveryServiceItStartsListensWhereItsServerWatchLooks)
{
    testsupport::NetnsPair net("kestrom");   // destroyed last
    if (!net.ready()) GTEST_SKIP() << net.reason();
    testsupport::StartedService service(scratch.path, KESTDISCOVERYD_PATH);
    const std::string notify = "9987";
    std::vector<std::string> e;
    for (const std::string& v : env(0))
        if (v.rfind("KESTROM_DISCOVERY_", 0) != 0) e.push_back(v);
    e.push_back("KESTROM_DISCOVERY_NOTIFY_PORT=" + notify);
    e.push_back("KEST_DISCOVERYD=" + service.program);

    std::unique_ptr<testsupport::Program> kestrom;
    ASSERT_TRUE(testsupport::NetnsPair::inside(net.a(), [&] {
        kestrom = std::make_unique<testsupport::Program>(KESTROM_PATH, std::vector<std::string>{}, e);
    }));
    ASSERT_TRUE(waitForLog("Kestrom loading last config")) << logText();
    ASSERT_TRUE(waitForLog("DMX server watch: following the discovery service at 127.0.0.1:" + notify)) << logText();
    // The manager ignores SIGPIPE; the service it starts does not inherit that.
    const testsupport::IgnoredAtStart started = service.ignoredAtStart(SIGPIPE);
    EXPECT_GE(started.starts, 1);
    EXPECT_EQ(started.ignoring, 0) << "the service was started with SIGPIPE ignored";

    dmxserver::ServerOptions so;
    so.bind = "127.0.0.1";
    std::unique_ptr<dmxserver::DMXServer> server;
    std::unique_ptr<util::VXAdvertiser> advertiser;
    ASSERT_TRUE(testsupport::NetnsPair::inside(net.a(), [&] {
        server = std::make_unique<dmxserver::DMXServer>(so);
        ASSERT_EQ(server->start(), vexa::VX_OK);
        vexa::VXUUID uuid;
        uuid.parse(kestrom::kDMXServerServiceUUID);
        advertiser = std::make_unique<util::VXAdvertiser>("127.0.0.1", 9998);
        advertiser->add(util::VXAdvert(uuid, "Stand-in", "controllers=1",
                                       util::VXAdvert::makeConnection("127.0.0.1", server->port())));
        ASSERT_EQ(advertiser->start(), vexa::VX_OK);
    }));
    EXPECT_TRUE(waitForLog("of the DMX server at 127.0.0.1:" + std::to_string(server->port()))) << logText();

    advertiser->stop(true);
    kestrom->signal(SIGTERM);
    EXPECT_EQ(kestrom->waitExit(), 0);
    server->stop();
}

// Ended by the session (SIGTERM at a logout or from a service manager,
// SIGHUP from a lost terminal) with unsaved changes: they go to a recovery
// copy beside the settings, the show file stays as it was, and the next start
// offers the copy; a start ended before the question is answered ends all
// the same and leaves the copy for later.
TEST_F(KestromProgram, ASessionsEndKeepsUnsavedChangesForTheNextStart)
{
    const int port = 0;   // any: the ports are not what this is about
    size_t seen = 0;
    // The log written since the last look.
    auto newLog = [&] {
        const std::string all = logText();
        const std::string out = all.size() >= seen ? all.substr(seen) : all;
        seen = all.size();
        return out;
    };
    auto waitForNew = [&](const std::string& text) {
        for (int i = 0; i < 400; ++i) {
            const std::string all = logText();
            if (all.size() > seen && all.find(text, seen) != std::string::npos) return true;
            vexa::VXThread::sleep(50);
        }
        return false;
    };
    // A first run makes the settings; the show to come is then its last.
    {
        testsupport::Program kestrom(KESTROM_PATH, {}, env(port));
        ASSERT_TRUE(waitForNew("Kestrom loading last config")) << logText();
        kestrom.signal(SIGTERM);
        ASSERT_EQ(kestrom.waitExit(), 0);
    }
    newLog();
    std::string ini;
    for (const auto& e : fs::recursive_directory_iterator(scratch.path + "/config"))
        if (e.path().filename() == "Kestrom.ini") ini = e.path().string();
    ASSERT_FALSE(ini.empty());
    const std::string recovery = fs::path(ini).parent_path() / "Kestrom.recovery.hsq";
    // A scene and an effect of one id: the load renumbers one, a change to save.
    const std::string show = scratch.path + "/tour.hsq";
    const std::string text = "<config>\n<universes></universes>\n<scenes>\t\t<scene id=\"1\" name=\"A\"/>\n</scenes>\n"
                             "<effects>\t\t<effect id=\"1\" name=\"B\"/>\n</effects>\n</config>\n";
    std::ofstream(show) << text;
    vexa::VXIniFile settings(ini.c_str());
    settings.setString("Kestrom", "LastConfigFilename", show.c_str());
    ASSERT_EQ(settings.save(ini.c_str()), vexa::VX_OK);
    auto fileText = [](const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    for (int sig : {SIGTERM, SIGHUP}) {
        const std::string name = sig == SIGTERM ? "SIGTERM" : "SIGHUP";
        SCOPED_TRACE(name);
        fs::remove(recovery);
        {
            testsupport::Program kestrom(KESTROM_PATH, {}, env(port));
            ASSERT_TRUE(waitForNew("Loading config from " + show)) << logText();
            kestrom.signal(sig);
            EXPECT_EQ(kestrom.waitExit(), 0);
        }
        EXPECT_NE(newLog().find("Unsaved changes kept in " + recovery), std::string::npos) << logText();
        EXPECT_EQ(fileText(show), text);
        ASSERT_TRUE(fs::is_regular_file(recovery));
        EXPECT_NE(fileText(recovery).find("name=\"B\""), std::string::npos);
        // The copy records the signal that ended it, and the next start names it.
        EXPECT_NE(fileText(recovery).find("endedby=\"" + name + "\""), std::string::npos) << fileText(recovery);
        {
            testsupport::Program kestrom(KESTROM_PATH, {}, env(port));
            ASSERT_TRUE(waitForNew("Recovery copy " + recovery + " of " + show + " found (ended by " + name + ")"))
                << logText();
            kestrom.signal(SIGTERM);
            EXPECT_EQ(kestrom.waitExit(), 0);
        }
        EXPECT_NE(newLog().find("Kestrom stopped"), std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(recovery));
        EXPECT_EQ(fileText(show), text);
    }
}

TEST_F(KestromProgram, TakenCommandPortIsLoggedNotAnnouncedAndTheProgramRuns)
{
    vexa::VXTcpSocket taken;
    ASSERT_EQ(taken.listen(vexa::VXSocketAddress("127.0.0.1", 0)), vexa::VX_OK);
    const int port = taken.localPort();
    testsupport::Program kestrom(KESTROM_PATH, {}, env(port));
    ASSERT_TRUE(waitForLog("Kestrom loading last config")) << logText();
    EXPECT_NE(logText().find("not announced"), std::string::npos) << logText();
    vexa::VXThread::sleep(300);
    EXPECT_TRUE(managers().empty());
    kestrom.signal(SIGTERM);
    EXPECT_EQ(kestrom.waitExit(), 0);
}

}

namespace {

TEST(KestromWithoutDisplay, SaysSoInOneLineAndFails)
{
    testsupport::Program kestrom(KESTROM_PATH, {}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
    const std::string line = kestrom.line(1);
    EXPECT_EQ(line.rfind("kestrom: no display", 0), 0u) << line;
    EXPECT_EQ(kestrom.line(1), "");
    EXPECT_EQ(kestrom.waitExit(), 2);
}

}
