// The remote-control server on loopback: every request of the command link
// with its reply identifier, status and fields in order, the peer check, the
// client cap, a bounded stop, and lists read while the show is reloaded.
#include <poll.h>
#include <sys/socket.h>
#include <atomic>
#include <chrono>
#include <thread>
#include "../../manager/app/AppTestSupport.h"
#include "interfaces/clients/KestromClient.h"
#include "interfaces/clients/KestromProtocol.h"
#include "manager/engine/SceneManager.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "programs/manager/ClientListener.h"
#include "programs/manager/ClientThread.h"

using namespace kestrom;
using vexa::VXMsg;
using vexa::VXMsgField;

namespace {

// One raw link to the server.
class Link {
public:
    explicit Link(int port)
    {
        tcp = new vexa::VXTcpSocket();
        ok = tcp->connect(vexa::VXSocketAddress("127.0.0.1", port), 2000) == vexa::VX_OK;
        socket.setSocket(tcp, true);
    }
    bool send(uint32_t id, std::vector<VXMsgField> fields = {})
    {
        VXMsg m(id);
        for (auto& f : fields) m.add(f);
        return socket.send(m) == vexa::VX_OK;
    }
    vexa::VXStatus receive(VXMsg& m, int timeoutMs = 3000) { return socket.receive(m, timeoutMs); }
    // The link was closed by the server (end of file within the time-out).
    bool closedByServer(int timeoutMs = 3000)
    {
        VXMsg m;
        return receive(m, timeoutMs) == vexa::VX_E_CLOSED;
    }
    vexa::VXTcpSocket* tcp;
    vexa::VXMsgSocket socket;
    bool ok = false;
};

// "number=value" for every field, in order.
std::vector<std::string> fieldsOf(const VXMsg& m)
{
    std::vector<std::string> out;
    for (const auto& f : m.fields()) out.push_back(std::to_string(f.number()) + "=" + std::string(f.toString().c_str()));
    return out;
}

class RemoteControl : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        buildShow(theMgrBase);
        listener = std::make_unique<ClientListener>(theMgrBase, 0);
        listener->setAllowedNetworks("");
        ASSERT_EQ(listener->start(), vexa::VX_OK);
        ASSERT_TRUE(listener->waitUntilListening(3000));
        port = listener->listenPort();
    }
    void TearDown() override
    {
        listener.reset();
        AppFixture::TearDown();
    }
    std::unique_ptr<ClientListener> listener;
    int port = 0;
};

TEST_F(RemoteControl, EveryRequestGetsItsReply)
{
    // buildShow: scenes 1 Intro (group 1), 2 Verse (group 1), 3 Blackout;
    // effects 4 Strobe (group 3), 5 Wave; groups 1 Songs, 2 Finale, 3 Chases.
    const unsigned fg = 0, bg = unsigned(theMgrBase.sceneFind(1)->bgColor());
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<VXMsgField> fields;
        uint32_t replyId;
        std::vector<std::string> expected;
    };
    const std::string notFound = "1=" + std::to_string(STATUS_NOT_FOUND);
    const std::string badParameter = "1=" + std::to_string(STATUS_BAD_PARAMETER);
    const std::vector<Case> cases = {
        {"version", 0x20000100, {}, 0x10000100, {"3=Harnwell Kestrom", "4=1.4.1"}},
        {"scenes", 0x20000209, {}, 0x10000209,
         {"1=0", "180=1", "181=1", "87=Intro", "174=0", "180=2", "181=1", "87=Verse", "174=0", "180=3", "181=0",
          "87=Blackout", "174=0"}},
        {"effects of group 3", 0x20000209, {VXMsgField(17, 1), VXMsgField(181, 3)}, 0x10000209,
         {"1=0", "180=4", "181=3", "87=Strobe", "174=0"}},
        {"scenes of group 2", 0x20000209, {VXMsgField(17, 0), VXMsgField(181, 2)}, 0x10000209, {"1=0"}},
        {"scene groups", 0x2000020A, {}, 0x1000020A, {"1=0", "181=1", "87=Songs", "181=2", "87=Finale"}},
        {"effect groups", 0x2000020A, {VXMsgField(17, 1)}, 0x1000020A, {"1=0", "181=3", "87=Chases"}},
        {"scene info", 0x2000020B, {VXMsgField(11, 4)}, 0x1000020B,
         {"1=0", "13=id", "14=4", "13=group", "14=3", "13=name", "14=Strobe", "13=state", "14=0", "13=fgcolor",
          "14=" + std::to_string(unsigned(theMgrBase.sceneFind(4)->fgColor())), "13=bgcolor",
          "14=" + std::to_string(unsigned(theMgrBase.sceneFind(4)->bgColor())), "13=effect", "14=true"}},
        {"scene info without id", 0x2000020B, {}, 0x1000020B, {badParameter}},
        {"scene info of no scene", 0x2000020B, {VXMsgField(11, 99)}, 0x1000020B, {notFound}},
        {"group info", 0x2000020C, {VXMsgField(11, 2)}, 0x1000020C,
         {"1=0", "13=id", "14=2", "13=name", "14=Finale", "13=fgcolor",
          "14=" + std::to_string(unsigned(theMgrBase.sceneGroupFind(2)->fgColor())), "13=bgcolor",
          "14=" + std::to_string(unsigned(theMgrBase.sceneGroupFind(2)->bgColor()))}},
        {"group info of no group", 0x2000020C, {VXMsgField(11, 42)}, 0x1000020C, {notFound}},
        {"start without id", 0x2000020D, {}, 0x1000020D, {badParameter}},
        {"start of no scene", 0x2000020D, {VXMsgField(11, 77)}, 0x1000020D, {notFound}},
        {"stop of no scene", 0x2000020E, {VXMsgField(11, 77)}, 0x1000020E, {notFound}},
        {"stop of a scene that does not play", 0x2000020E, {VXMsgField(11, 2)}, 0x1000020E, {"1=0"}},
        {"527", 0x2000020F, {}, 0x1000020F, {"1=" + std::to_string(STATUS_NOT_SUPPORTED)}},
        {"528", 0x20000210, {}, 0x10000210, {"1=" + std::to_string(STATUS_NOT_SUPPORTED)}},
        {"unknown operation", 0x20000300, {}, 0x00000100, {"1=65537", "2=Invalid message ID"}},
        // Only the two integer tags stand for an identifier or a list kind.
        {"scene info with an unsigned id", 0x2000020B, {VXMsgField(11, 99u)}, 0x1000020B, {notFound}},
        {"scene info with a text id", 0x2000020B, {VXMsgField(11, "4")}, 0x1000020B, {badParameter}},
        {"scene info with a bool id", 0x2000020B, {VXMsgField(11, true)}, 0x1000020B, {badParameter}},
        {"group info with a byte id", 0x2000020C, {VXMsgField(11, (unsigned char)2)}, 0x1000020C, {badParameter}},
        {"start with a bool id", 0x2000020D, {VXMsgField(11, true)}, 0x1000020D, {badParameter}},
        {"start with a text id", 0x2000020D, {VXMsgField(11, "1")}, 0x1000020D, {badParameter}},
        {"stop with a double id", 0x2000020E, {VXMsgField(11, 2.0)}, 0x1000020E, {badParameter}},
        {"scenes with a text kind", 0x20000209, {VXMsgField(17, "1")}, 0x10000209, {badParameter}},
        {"scenes with a bool group", 0x20000209, {VXMsgField(181, true)}, 0x10000209, {badParameter}},
        {"groups with a double kind", 0x2000020A, {VXMsgField(17, 1.0)}, 0x1000020A, {badParameter}},
        {"effect groups by an unsigned kind", 0x2000020A, {VXMsgField(17, 1u)}, 0x1000020A,
         {"1=0", "181=3", "87=Chases"}},
    };
    (void)fg;
    (void)bg;
    Link link(port);
    ASSERT_TRUE(link.ok);
    for (const Case& c : cases) {
        ASSERT_TRUE(link.send(c.id, c.fields)) << c.what;
        VXMsg reply;
        ASSERT_EQ(link.receive(reply), vexa::VX_OK) << c.what;
        EXPECT_EQ(reply.getId(), c.replyId) << c.what;
        EXPECT_EQ(fieldsOf(reply), c.expected) << c.what;
    }
    // The refused starts started nothing.
    EXPECT_EQ(theMgrBase.sceneFind(1)->manager(), nullptr);
}

TEST_F(RemoteControl, MessagesWithoutTheRequestClassGetNoReply)
{
    Link link(port);
    ASSERT_TRUE(link.ok);
    // A reply-class 525 and a plain 530: nothing comes back for them, so
    // the first reply is the version's.
    ASSERT_TRUE(link.send(0x1000020D, {VXMsgField(11, 1)}));
    ASSERT_TRUE(link.send(530, {VXMsgField(47, 2)}));
    ASSERT_TRUE(link.send(0x20000100));
    VXMsg reply;
    ASSERT_EQ(link.receive(reply), vexa::VX_OK);
    EXPECT_EQ(reply.getId(), 0x10000100);
    EXPECT_EQ(theMgrBase.sceneFind(1)->manager(), nullptr);
}

TEST_F(RemoteControl, StartAndStopPlayTheSceneOnce)
{
    theMgrBase.setStopTimeouts({300, 300});
    theMgrBase.startThreads();
    KestromClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", port));
    ASSERT_TRUE(client.startScene(2));   // Verse loops for ever
    DMXScene* verse = theMgrBase.sceneFind(2);
    EXPECT_NE(verse->manager(), nullptr);
    // Started again while it plays: nothing changes, status 0.
    ASSERT_TRUE(client.startScene(2));
    EXPECT_EQ(theMgrBase.scenePlayer()->scene(), verse);
    ASSERT_TRUE(client.stopScene(2));
    for (int i = 0; i < 200 && verse->manager(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(verse->manager(), nullptr);
    client.disconnect();
    theMgrBase.stopBackgroundTasks();
    theMgrBase.stopThreads();
}

// Until the manager's start-up questions are answered and its show is
// loaded, every request about the show is refused with the protocol's "not
// ready", nothing is kept for later, and no follower server is made.
TEST_F(RemoteControl, DuringTheStartUpShowRequestsAreRefusedAndNotKept)
{
    auto made = std::make_shared<int>(0);
    Kestlib::followerFactory([made](Kestlib&) -> KestlibFollowerServer* {
        ++*made;
        return nullptr;
    });
    theMgrBase.setStopTimeouts({300, 300});
    theMgrBase.beginStartUp();
    theMgrBase.startThreads();
    EXPECT_EQ(*made, 0);
    Link link(port);
    ASSERT_TRUE(link.ok);
    const std::string refused = "1=" + std::to_string(STATUS_INVALID_STATE);
    struct Case {
        uint32_t op;
        std::vector<VXMsgField> fields;
        std::vector<std::string> expected;
    };
    const Case startVerse = {525, {VXMsgField(11, 2)}, {refused}};
    const std::vector<Case> cases = {
        {256, {}, {"3=Harnwell Kestrom", "4=1.4.1"}},
        {521, {}, {refused}},
        {522, {}, {refused}},
        {523, {VXMsgField(11, 2)}, {refused}},
        {524, {VXMsgField(11, 1)}, {refused}},
        startVerse,
        {526, {VXMsgField(11, 2)}, {refused}},
        {527, {}, {"1=" + std::to_string(STATUS_NOT_SUPPORTED)}},
    };
    auto ask = [&](const Case& c) {
        VXMsg reply;
        if (!link.send(0x20000000u | c.op, c.fields) || link.receive(reply) != vexa::VX_OK)
            return std::vector<std::string>{"no reply"};
        EXPECT_EQ(reply.getId(), 0x10000000u | c.op) << c.op;
        return fieldsOf(reply);
    };
    for (const Case& c : cases) EXPECT_EQ(ask(c), c.expected) << c.op;
    EXPECT_EQ(theMgrBase.sceneFind(2)->manager(), nullptr);

    // The show is up: the follower server is made, the Verse asked for
    // above was not kept (it is stopped when asked about), and starts now.
    theMgrBase.endStartUp();
    EXPECT_FALSE(theMgrBase.startingUp());
    EXPECT_EQ(*made, 1);
    const std::vector<std::string> info = ask({523, {VXMsgField(11, 2)}, {}});
    ASSERT_GE(info.size(), 9u);
    EXPECT_EQ(info[7], "13=state");
    EXPECT_EQ(info[8], "14=0") << "Verse plays from a request made before the show was up";
    EXPECT_EQ(ask(startVerse), std::vector<std::string>{"1=0"});
    EXPECT_NE(theMgrBase.sceneFind(2)->manager(), nullptr);
    theMgrBase.stopBackgroundTasks();
    theMgrBase.stopThreads();
    Kestlib::followerFactory([](Kestlib&) -> KestlibFollowerServer* { return nullptr; });
}

TEST_F(RemoteControl, StopEndsIdleClientsWithinItsBound)
{
    std::vector<std::unique_ptr<Link>> links;
    for (int i = 0; i < 3; ++i) {
        links.push_back(std::make_unique<Link>(port));
        ASSERT_TRUE(links.back()->ok);
        ASSERT_TRUE(links.back()->send(requestId(256)));
        VXMsg reply;
        ASSERT_EQ(links.back()->receive(reply), vexa::VX_OK);
    }
    const auto t0 = std::chrono::steady_clock::now();
    listener->stop(true);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(listener->clientCount(), 0u);
    for (auto& l : links) EXPECT_TRUE(l->closedByServer());
}

TEST_F(RemoteControl, PeersOutsideTheAllowedNetworksAndOverTheCapAreRefused)
{
    listener.reset();
    struct Case {
        const char* setting;
        bool served;
    };
    for (const Case& c : std::vector<Case>{{"", true}, {"any", true}, {"127.0.0.0/8", true}, {"10.0.0.0/8", false}}) {
        vexa::VXLogCapture log(theAppLog);
        ClientListener l(theMgrBase, 0);
        l.setAllowedNetworks(c.setting);
        ASSERT_EQ(l.start(), vexa::VX_OK);
        ASSERT_TRUE(l.waitUntilListening(3000));
        Link link(l.listenPort());
        ASSERT_TRUE(link.ok);
        ASSERT_TRUE(link.send(requestId(256)));
        VXMsg reply;
        const vexa::VXStatus st = link.receive(reply);
        EXPECT_EQ(st == vexa::VX_OK, c.served) << c.setting << " status " << st;
        // The log names whom it refused.
        EXPECT_EQ(log.contains("ClientListener refused connection from 127.0.0.1: network not allowed"), !c.served)
            << c.setting << "\n" << log.text().c_str();
    }

    ClientListener capped(theMgrBase, 0);
    capped.setAllowedNetworks("");
    capped.setMaxClients(2);
    ASSERT_EQ(capped.start(), vexa::VX_OK);
    ASSERT_TRUE(capped.waitUntilListening(3000));
    std::vector<std::unique_ptr<Link>> links;
    for (int i = 0; i < 3; ++i) links.push_back(std::make_unique<Link>(capped.listenPort()));
    int served = 0;
    for (auto& l : links) {
        VXMsg reply;
        if (l->send(requestId(256)) && l->receive(reply) == vexa::VX_OK) ++served;
    }
    EXPECT_EQ(served, 2);
}

TEST_F(RemoteControl, ARequestStalledInsideItsFrameClosesTheLinkAndFreesItsSlot)
{
    listener.reset();
    ClientListener l(theMgrBase, 0);
    l.setAllowedNetworks("");
    l.setMaxClients(2);
    l.setFrameTimeout(300);
    ASSERT_EQ(l.start(), vexa::VX_OK);
    ASSERT_TRUE(l.waitUntilListening(3000));
    // Two links take both slots with half a frame each: the length word of
    // a 17-byte frame and five bytes of it.
    const uint8_t half[] = {0x11, 0, 0, 0, 0x0b, 0x02, 0, 0x20, 1};
    std::vector<std::unique_ptr<Link>> stalled;
    for (int i = 0; i < 2; ++i) {
        stalled.push_back(std::make_unique<Link>(l.listenPort()));
        ASSERT_TRUE(stalled.back()->ok);
        ASSERT_EQ(stalled.back()->tcp->send(half, sizeof half), vexa::VX_OK);
    }
    for (auto& s : stalled) EXPECT_TRUE(s->closedByServer());
    // An idle link (no byte sent) is no stall: it is still served after a
    // link that stalled later than it connected has been closed.
    Link fresh(l.listenPort());
    ASSERT_TRUE(fresh.ok);
    VXMsg reply;
    ASSERT_TRUE(fresh.send(0x20000100));
    ASSERT_EQ(fresh.receive(reply), vexa::VX_OK) << "the fresh link was not given a freed slot";
    Link later(l.listenPort());
    ASSERT_TRUE(later.ok);
    ASSERT_EQ(later.tcp->send(half, sizeof half), vexa::VX_OK);
    EXPECT_TRUE(later.closedByServer());
    ASSERT_TRUE(fresh.send(0x20000100));
    ASSERT_EQ(fresh.receive(reply), vexa::VX_OK);
    EXPECT_EQ(reply.getId(), 0x10000100u);
}

// Without a setting a stalled request holds its link for ten seconds, not
// less (a slow link still gets through), and not for ever.
TEST_F(RemoteControl, ARequestStalledInsideItsFrameIsClosedAfterTenSecondsByDefault)
{
    Link stalled(port);
    ASSERT_TRUE(stalled.ok);
    const uint8_t half[] = {0x11, 0, 0, 0, 0x0b, 0x02, 0, 0x20, 1};
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(stalled.tcp->send(half, sizeof half), vexa::VX_OK);
    // The close comes ten seconds after the server saw the first byte; a
    // busy machine gets five more.
    EXPECT_TRUE(stalled.closedByServer(15000));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
}

TEST_F(RemoteControl, ListsStayWholeWhileTheShowIsReloaded)
{
    const vexa::VXString path = theAppConfig.getUserDataFolder() + "/remote.hsq";
    ASSERT_EQ(theMgrBase.saveConfig(path), 0u);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, lists{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 3; ++t) {
        clients.emplace_back([&] {
            Link link(port);
            if (!link.ok) {
                ++bad;
                return;
            }
            while (!done.load()) {
                VXMsg reply;
                if (!link.send(requestId(521)) || link.receive(reply) != vexa::VX_OK) {
                    ++bad;
                    return;
                }
                // The old show or the new one, or none between: 1, 4 or 13 fields.
                const int n = reply.getFieldCount();
                if (n != 1 && n != 13) ++bad;
                ++lists;
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
        theMgrBase.clearConfig();
    }
    while (lists.load() < 30) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done = true;
    for (auto& t : clients) t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace

// A remote that gave up on a start resets its link; the request the manager's
// kernel had already taken in must not be carried out when the manager gets
// to it (a frozen manager resuming, say): the remote has told its user that
// the click was not carried out.
TEST_F(RemoteControl, ARequestOfALinkResetBeforeItWasReadIsDropped)
{
    vexa::VXTcpSocket server;
    ASSERT_EQ(server.listen(vexa::VXSocketAddress("127.0.0.1", 0)), vexa::VX_OK);
    Link link(server.localPort());
    ASSERT_TRUE(link.ok);
    vexa::VXTcpSocket* accepted = nullptr;
    ASSERT_EQ(server.accept(accepted, 2000), vexa::VX_OK);
    theMgrBase.setStopTimeouts({300, 300});
    theMgrBase.startThreads();
    ASSERT_TRUE(link.send(0x2000020Du, {VXMsgField(11, 2)}));   // start scene 2
    ::linger hard{1, 0};
    ASSERT_EQ(::setsockopt(link.tcp->handle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    link.tcp->close();
    // The reset has arrived once the accepted end reports an error.
    pollfd p{accepted->handle(), POLLIN, 0};
    for (int i = 0; i < 200 && !(p.revents & POLLERR); ++i) {
        ::poll(&p, 1, 10);
    }
    ASSERT_TRUE(p.revents & POLLERR);

    ClientThread thread(accepted, theMgrBase);
    ASSERT_EQ(thread.start(), vexa::VX_OK);
    EXPECT_TRUE(thread.waitUntilStopped(3000));
    EXPECT_EQ(theMgrBase.sceneFind(2)->manager(), nullptr);
    thread.stop(true);
    theMgrBase.stopBackgroundTasks();
    theMgrBase.stopThreads();
}
