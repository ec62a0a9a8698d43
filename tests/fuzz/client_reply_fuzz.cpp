// Feeds arbitrary bytes to the link clients as the peer's replies: every
// request operation of the DMX server client and the manager command client
// runs over them until the link drops, and the notify client takes them as
// pushed messages. Results must stay consistent.
#include <sys/socket.h>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>
#include "interfaces/clients/DMXServerClient.h"
#include "interfaces/clients/KestromClient.h"
#include "interfaces/clients/KestromNotifyClient.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXLog.h"

using namespace vexa;

namespace {

template <class Client>
class Fed : public Client {
public:
    // The client end of a socketpair whose other end already holds `data`.
    bool feed(const uint8_t* data, size_t size) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return false;
        m_peer.adopt(fds[0]);
        if (m_peer.send(data, size) != VX_OK)
            return false;
        ::shutdown(fds[0], SHUT_WR);
        this->requestTimeout(0);
        return this->adoptConnected(fds[1], "fuzz", 1);
    }

private:
    VXTcpSocket m_peer;   // never read: requests only fill its buffer
};

void check(bool ok, unsigned status) {
    if (ok != (status == 0))
        std::abort();
}

template <class Client>
void drive(const uint8_t* data, size_t size, const std::vector<std::function<bool(Client&)>>& ops) {
    Fed<Client> client;
    if (!client.feed(data, size))
        return;
    for (int i = 0; i < 64 && client.isConnected(); ++i) {
        bool ok = ops[size_t(i) % ops.size()](client);
        check(ok, client.status());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        theAppLog.setLevel(VXLog::Error);
        VXLog::platform().setLevel(VXLog::Error);
        return true;
    }();
    (void)quiet;
    if (size > 65536)
        return 0;
    drive<DMXServerClient>(data, size, {
        [](DMXServerClient& c) { VXString t; return c.getVersionInfo(t); },
        [](DMXServerClient& c) { return c.setChannelValue(1, 2, 3); },
        [](DMXServerClient& c) { int v = 0; return c.getChannelValue(1, 2, v); },
        [](DMXServerClient& c) { return c.setMaxChannel(1, 20); },
        [](DMXServerClient& c) { int v = 0; return c.getMaxChannel(1, v); },
        [](DMXServerClient& c) {
            VXIntegerArray ids;
            bool ok = c.enumerateControllers(ids);
            if (ids.size() > 4096)
                std::abort();
            return ok;
        },
        [](DMXServerClient& c) { int t = 0; VXValueAssocArray v; return c.getControllerInfo(1, t, v); },
        [](DMXServerClient& c) { VXValueAssocArray v; v.set("k", VXValue(1)); return c.setControllerInfo(1, 2, v); },
        [](DMXServerClient& c) { return c.shutdownServer(); },
    });
    drive<KestromClient>(data, size, {
        [](KestromClient& c) { VXString t; return c.getVersionInfo(t); },
        [](KestromClient& c) { VXIntegerArray ids; return c.enumerateScenes(0, ids); },
        [](KestromClient& c) { VXIntegerArray ids; return c.enumerateSceneGroups(1, ids); },
        [](KestromClient& c) { VXValueAssocArray v; return c.getSceneInfo(1, v); },
        [](KestromClient& c) { VXValueAssocArray v; return c.getSceneGroupInfo(1, v); },
        [](KestromClient& c) { return c.startScene(1); },
        [](KestromClient& c) { return c.stopScene(1); },
    });
    // Pushed messages: whatever arrives is taken one by one, never more
    // than the bytes hold.
    drive<KestromNotifyClient>(data, size, {
        [](KestromNotifyClient& c) { VXMsg m; return c.receive(m) == VX_OK; },
    });
    return 0;
}
