// AdvertClient: asks the local discovery service (port 9998) for the
// adverts it currently knows. Every wait is bounded, so a caller on the user
// interface thread is held up at most for the time-outs given.
#pragma once
#include <vector>
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexakit/VXAdvert.h"
#include "platform/vexakit/VXDiscoveryProtocol.h"

class AdvertClient {
public:
    AdvertClient();
    ~AdvertClient();
    AdvertClient(const AdvertClient&) = delete;
    AdvertClient& operator=(const AdvertClient&) = delete;

    // VX_OK; VX_E_NOT_FOUND when nothing listens (refused at once on the
    // loopback); VX_E_TIMEOUT; VX_E_NOT_OPEN when already connected.
    vexa::VXStatus connect(const vexa::VXString& host = "localhost",
                           int port = util::discovery::kQueryPort, int timeoutMs = 1000);
    void disconnect();
    bool isConnected() const;

    // Replaces `adverts` with the service's current adverts. VX_OK (possibly
    // none); VX_E_NOT_OPEN when not connected; VX_E_TIMEOUT when the whole
    // answer did not arrive within `timeoutMs`; VX_E_BAD_REPLY for an answer
    // that breaks the protocol. Invalid adverts in the answer are skipped.
    // On any failure the link is closed and `adverts` is left as it was.
    vexa::VXStatus getAdverts(std::vector<util::VXAdvert>& adverts, int timeoutMs = 2000);

private:
    vexa::VXTcpSocket m_socket;
    vexa::VXMsgSocket m_link;
};
