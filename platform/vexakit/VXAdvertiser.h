// VXAdvertiser: the thread that publishes adverts through the local discovery
// service for as long as it runs. It holds one connection to the service; the
// service keeps the adverts exactly as long as that connection lives, so
// they vanish when the advertiser stops and also when its program dies.
// A lost service is reconnected every second and the adverts published again.
#pragma once
#include <mutex>
#include <vector>
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexakit/VXAdvert.h"
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "platform/vexakit/VXDiscoveryProtocol.h"

namespace util {

class VXAdvertiser : public vexa::VXThread {
public:
    explicit VXAdvertiser(const vexa::VXString& host = discovery::kServiceHost,
                          int port = discovery::kQueryPort);
    ~VXAdvertiser() override;

    // Adds an advert (published at once while running). An advert with the
    // same uuid and connection is replaced. False for an invalid advert.
    bool add(const VXAdvert& advert);
    // Withdraws the advert of that uuid and connection; false when absent.
    bool remove(const VXAdvert& advert);
    std::vector<VXAdvert> adverts() const;

    // Start the service (vxEnsureDiscoveryService) when it does not answer;
    // programs turn this on, tests leave it off.
    void setAutoStart(bool autoStart);
    // Auto-start with these launch settings (the query port is this
    // advertiser's own).
    void setAutoStart(const VXDiscoveryLaunch& launch);
    // True while connected with every advert accepted by the service.
    bool isPublished() const;

    void stop(bool wait) override;

protected:
    int run() override;

private:
    struct Entry {
        VXAdvert advert;
        bool sent = false;
        // Refused by the service (another link still holds the same advert,
        // as the copy of a program that has just ended): tried again from
        // retryAt on, logged once.
        bool refused = false;
        double retryAt = 0;
    };
    bool connectService();
    // Sends what changed since the last pass; false when the link failed.
    bool sync();
    bool request(const vexa::VXMsg& msg, vexa::VXStatus& result);
    void disconnectService();

    const vexa::VXString m_host;
    const int m_port;
    mutable std::mutex m_mutex;            // guards the fields below
    std::vector<Entry> m_entries;
    std::vector<VXAdvert> m_withdrawals;   // to withdraw on the current link
    VXDiscoveryAutoStart m_autoStart;
    bool m_connected = false;
    bool m_rejected = false;               // the service refused an advert on this link
    vexa::VXTcpSocket m_socket;            // used by the thread; interrupt() from stop()
    vexa::VXMsgSocket m_link;
};

} // namespace util
