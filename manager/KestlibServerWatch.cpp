/*
 * A background thread keeps one connection to a discovery service, picks out the adverts that
 * carry one server UUID, and turns each new host and port into a raised flag. The outer loop
 * reconnects; the inner loop reads messages until the link fails or a stop is requested. Stopping
 * relies on closing the client from the calling thread to end the unlimited wait.
 */
#include "manager/KestlibServerWatch.h"

#include "manager/Kestlib.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXMsg.h"
#include "platform/vexacore/VXUUID.h"
#include "platform/vexakit/VXAdvert.h"

KestlibServerWatch::KestlibServerWatch(const vexa::VXString& host, int notifyPort) : m_host(host), m_port(notifyPort)
{
    setName("KestlibServerWatch");
}

KestlibServerWatch::~KestlibServerWatch()
{
    stop(true);
}

void KestlibServerWatch::stop(bool wait)
{
    // The request goes before the disconnect: otherwise run could see the wait fail, find itself
    // still runnable and reconnect. Joining comes last, once the wait can end.
    VXThread::stop(false);
    m_client.disconnect();
    if (wait) VXThread::stop(true);
}

int KestlibServerWatch::run()
{
    vexa::VXUUID serverUuid;
    serverUuid.parse(Kestlib::kDMXServerUUID);
    bool logged = false;
    while (runnable()) {
        if (m_client.connect(m_host, m_port, 1000) != vexa::VX_OK) {
            if (!logged) theAppLog.info("DMX server watch: no discovery service at %s:%d yet", m_host.c_str(), m_port);
            logged = true;
            waitForStop(kRetryMs);
            continue;
        }
        theAppLog.info("DMX server watch: following the discovery service at %s:%d", m_host.c_str(), m_port);
        logged = false;
        // What the service knows is sent again after a reconnection.
        m_servers.clear();
        while (runnable()) {
            vexa::VXMsg msg;
            if (m_client.waitNotification(msg, -1) != vexa::VX_OK) break;
            util::VXAdvert advert;
            if (!advert.load(msg) || advert.uuid().compareTo(serverUuid) != 0) continue;
            const vexa::VXString host = advert.connectHost();
            if (host.empty() || advert.port() <= 0) continue;
            const std::string key = std::string(host.c_str()) + ":" + std::to_string(advert.port());
            if ((msg.getId() & util::discovery::kIdMask) == util::discovery::kMsgWithdrawn) {
                m_servers.erase(key);
                continue;
            }
            // A repeated advert raises nothing until a withdrawal erases its key; with the set
            // full, a new server is skipped without being announced.
            if (m_servers.count(key) || m_servers.size() >= kMaxServers) continue;
            m_servers.insert(key);
            // The flag first: whoever reads the line finds it raised.
            m_announced.store(true);
            theAppLog.info("DMX server announced at %s:%d", host.c_str(), advert.port());
        }
        m_client.disconnect();
    }
    return 0;
}
