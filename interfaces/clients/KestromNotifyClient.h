// KestromNotifyClient: a client that receives the messages a server pushes
// on a link (the follower notifications) and hands each to onMessage.
#pragma once
#include "interfaces/clients/KestromLinkClient.h"

class KestromNotifyClient : public KestromLinkClient {
public:
    KestromNotifyClient();
    ~KestromNotifyClient() override;

    // Receives one message within the request time-out: 0, a time-out
    // (the link stays up) or the failure (the link is dropped).
    virtual unsigned receive(vexa::VXMsg& message);
    // Called by the run loop for every message; does nothing.
    virtual bool onMessage(const vexa::VXMsg& message);

protected:
    // Receives and dispatches; a time-out is an idle pass.
    bool connectedPass(int& delayMs) override;
};
