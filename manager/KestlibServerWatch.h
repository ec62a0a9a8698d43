// KestlibServerWatch: follows the discovery service's notifications and
// notes every DMX server that is announced while the program runs, so the
// user-interface thread imports it as the controller check does at start.
//
// The watch thread never calls into the show or a window: it only raises a
// flag that the user-interface thread takes (takeAnnouncement) on its own
// periodic look. Each server counts once until it is withdrawn; the servers
// the service already knows when the link comes up count too (one import
// then finds nothing new).
#pragma once
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexanet/AdvertNotifyClient.h"

class KestlibServerWatch : public vexa::VXThread {
public:
    static constexpr int kRetryMs = 1000;   // while the service is away
    // Servers remembered at most: a flood of adverts cannot grow it further.
    static constexpr size_t kMaxServers = 256;

    KestlibServerWatch(const vexa::VXString& host, int notifyPort);
    ~KestlibServerWatch() override;

    // Requests the stop and wakes the wait for the next notification.
    void stop(bool wait) override;
    // True once after one or more servers were announced (any thread).
    bool takeAnnouncement() { return m_announced.exchange(false); }
    // Whether the link to the service is up (tests wait on it).
    bool isConnected() const { return m_client.isConnected(); }

protected:
    int run() override;

private:
    AdvertNotifyClient m_client;
    vexa::VXString m_host;
    int m_port;
    std::atomic<bool> m_announced{false};
    std::set<std::string> m_servers;   // "host:port" seen and not withdrawn (watch thread only)
};
