// The remote-control server on loopback: every request of the command link
// with its reply identifier, status and fields in order, the peer check, the
// client cap, a bounded stop, and lists read while the show is reloaded.
#include <atomic>
#include <chrono>
#include <thread>
#include "../../manager/app/AppTestSupport.h"
#include "interfaces/clients/KestromClient.h"
#include "interfaces/clients/KestromProtocol.h"
#include "manager/engine/SceneManager.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "programs/manager/ClientListener.h"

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
    bool closedByServer()
    {
        VXMsg m;
        return receive(m, 3000) == vexa::VX_E_CLOSED;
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
        {"version", requestId(256), {}, replyId(256), {"3=Harnwell Kestrom", "4=1.4.1"}},
        {"scenes", requestId(521), {}, replyId(521),
         {"1=0", "180=1", "181=1", "87=Intro", "174=0", "180=2", "181=1", "87=Verse", "174=0", "180=3", "181=0",
          "87=Blackout", "174=0"}},
        {"effects of group 3", requestId(521), {VXMsgField(17, 1), VXMsgField(181, 3)}, replyId(521),
         {"1=0", "180=4", "181=3", "87=Strobe", "174=0"}},
        {"scenes of group 2", requestId(521), {VXMsgField(17, 0), VXMsgField(181, 2)}, replyId(521), {"1=0"}},
        {"scene groups", requestId(522), {}, replyId(522), {"1=0", "181=1", "87=Songs", "181=2", "87=Finale"}},
        {"effect groups", requestId(522), {VXMsgField(17, 1)}, replyId(522), {"1=0", "181=3", "87=Chases"}},
        {"scene info", requestId(523), {VXMsgField(11, 4)}, replyId(523),
         {"1=0", "13=id", "14=4", "13=group", "14=3", "13=name", "14=Strobe", "13=state", "14=0", "13=fgcolor",
          "14=" + std::to_string(unsigned(theMgrBase.sceneFind(4)->fgColor())), "13=bgcolor",
          "14=" + std::to_string(unsigned(theMgrBase.sceneFind(4)->bgColor())), "13=effect", "14=true"}},
        {"scene info without id", requestId(523), {}, replyId(523), {badParameter}},
        {"scene info of no scene", requestId(523), {VXMsgField(11, 99)}, replyId(523), {notFound}},
        {"group info", requestId(524), {VXMsgField(11, 2)}, replyId(524),
         {"1=0", "13=id", "14=2", "13=name", "14=Finale", "13=fgcolor",
          "14=" + std::to_string(unsigned(theMgrBase.sceneGroupFind(2)->fgColor())), "13=bgcolor",
          "14=" + std::to_string(unsigned(theMgrBase.sceneGroupFind(2)->bgColor()))}},
        {"group info of no group", requestId(524), {VXMsgField(11, 42)}, replyId(524), {notFound}},
        {"start without id", requestId(525), {}, replyId(525), {badParameter}},
        {"start of no scene", requestId(525), {VXMsgField(11, 77)}, replyId(525), {notFound}},
        {"stop of no scene", requestId(526), {VXMsgField(11, 77)}, replyId(526), {notFound}},
        {"stop of a scene that does not play", requestId(526), {VXMsgField(11, 2)}, replyId(526), {"1=0"}},
        {"527", requestId(527), {}, replyId(527), {"1=" + std::to_string(STATUS_NOT_SUPPORTED)}},
        {"528", requestId(528), {}, replyId(528), {"1=" + std::to_string(STATUS_NOT_SUPPORTED)}},
        {"unknown operation", requestId(768), {}, 256, {"1=65537", "2=Invalid message ID"}},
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
}

TEST_F(RemoteControl, MessagesWithoutTheRequestClassGetNoReply)
{
    Link link(port);
    ASSERT_TRUE(link.ok);
    // A reply-class 525 and a plain 530: nothing comes back for them, so
    // the first reply is the version's.
    ASSERT_TRUE(link.send(replyId(525), {VXMsgField(11, 1)}));
    ASSERT_TRUE(link.send(530, {VXMsgField(47, 2)}));
    ASSERT_TRUE(link.send(requestId(256)));
    VXMsg reply;
    ASSERT_EQ(link.receive(reply), vexa::VX_OK);
    EXPECT_EQ(reply.getId(), replyId(256));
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
