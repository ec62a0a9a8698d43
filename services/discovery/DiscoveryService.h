// The local discovery service: one per machine, on the loopback.
//   query port (9998): publish and withdraw adverts over a held connection
//     (an advert lives exactly as long as its publisher's connection) and
//     query the current adverts;
//   notify port (9997): the notification stream; a new subscriber first gets
//     an "appeared" for every advert already known;
//   LAN (off unless an interface is configured): UDP multicast with TTL 1,
//     announcing local adverts every 2 s, learning those of other hosts
//     (expired after about 6 s without an announcement, or at once on a
//     goodbye). A received advert never overrides a local one; a local one
//     whose connection names the loopback is not announced.
// Everything received is bounded and checked; bad input is dropped with a
// debug line. The messages are in docs/protocol.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexakit/VXAdvert.h"
#include "platform/vexakit/VXDiscoveryProtocol.h"

namespace discovery {

struct ServiceOptions {
    vexa::VXString host = util::discovery::kServiceHost;
    int queryPort = util::discovery::kQueryPort;     // 0: any free port
    int notifyPort = util::discovery::kNotifyPort;   // 0: any free port

    vexa::VXString lanInterface;   // interface name or its IPv4 address; empty: LAN off
    vexa::VXString lanGroup = "239.255.77.98";
    int lanPort = 9996;
    int announceMs = 2000;
    int expireMs = 6000;

    size_t maxLocalAdverts = 128;
    size_t maxRemoteAdverts = 256;
    size_t maxPerPublisher = 32;
    size_t maxPublishers = 64;     // connections on the query port
    size_t maxSubscribers = 64;
    size_t subscriberQueue = 1024; // notifications waiting for one subscriber
    int frameTimeoutMs = 10000;    // a query link stalling inside a frame this long is closed

    vexa::VXLog* log = nullptr;    // null: VXLog::platform()
};

// One datagram of the LAN side, decoded and checked. An announcement gives
// the advert with its address set to the sender's (`source`); a goodbye
// gives the advert's uuid, connection and that address, which identify it.
struct LanDatagram {
    enum Kind { Invalid, Announce, Goodbye };
    Kind kind = Invalid;
    vexa::VXString origin;     // the sending service instance, once it was read
    util::VXAdvert advert;
    vexa::VXString host;       // announcement: the sender's host name
    vexa::VXString why;        // Invalid: why it is dropped
};

// Datagrams are at most this long; longer ones are dropped unread.
constexpr size_t kMaxDatagram = 4096;

// Decodes `size` bytes received from the IPv4 address `source`.
LanDatagram decodeLanDatagram(const uint8_t* data, size_t size, const vexa::VXString& source);

class DiscoveryService {
public:
    explicit DiscoveryService(const ServiceOptions& options = ServiceOptions());
    ~DiscoveryService();   // stop()
    DiscoveryService(const DiscoveryService&) = delete;
    DiscoveryService& operator=(const DiscoveryService&) = delete;

    // Binds the ports and starts the threads. VX_OK; VX_E_NOT_OPEN when a
    // port is taken (another service runs) or it is already started;
    // VX_E_NOT_FOUND when the LAN interface does not exist; VX_E_FAILED.
    vexa::VXStatus start();
    // Says goodbye on the LAN, closes every connection and joins the threads.
    void stop();
    bool isRunning() const;

    int queryPort() const;
    int notifyPort() const;

    // What the service knows now, in order of appearance.
    std::vector<util::VXAdvert> adverts() const;
    size_t subscriberCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace discovery
