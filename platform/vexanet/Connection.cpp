/*
 * Builds connection values from an advert or from separate fields, and empties them again.
 */
#include "platform/vexanet/Connection.h"

Connection::Connection(const util::VXAdvert& advert)
    : m_uuid(advert.uuid()), m_host(advert.connectHost()), m_hostname(advert.hostname()),
      m_port(advert.port()) {}

// Without a hostname, a host "studio" serves as both names.
Connection::Connection(const vexa::VXUUID& uuid, const vexa::VXString& host, int port,
                       const vexa::VXString& hostname)
    : m_uuid(uuid), m_host(host), m_hostname(hostname.empty() ? host : hostname), m_port(port) {}

void Connection::clear() {
    *this = Connection();
}
