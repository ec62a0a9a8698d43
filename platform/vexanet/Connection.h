// Connection: where an advertised service is reached (host and port), built
// from an advert. Two connections are equal when they name the same service:
// same uuid, host and port.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXUUID.h"
#include "platform/vexakit/VXAdvert.h"

class Connection {
public:
    Connection() = default;
    // Host: the advert's address when it came from another machine (its
    // name may not resolve here), else the host name of its connection.
    explicit Connection(const util::VXAdvert& advert);
    Connection(const vexa::VXUUID& uuid, const vexa::VXString& host, int port,
               const vexa::VXString& hostname = vexa::VXString());

    const vexa::VXUUID& uuid() const { return m_uuid; }
    // Where to connect (an address or a host name).
    const vexa::VXString& host() const { return m_host; }
    // The host name the service announced (equals host() for local services).
    const vexa::VXString& hostname() const { return m_hostname; }
    int port() const { return m_port; }

    bool isEmpty() const { return m_host.empty() || m_port <= 0; }
    void clear();

    bool operator==(const Connection& other) const {
        return m_uuid == other.m_uuid && m_host == other.m_host && m_port == other.m_port;
    }
    bool operator!=(const Connection& other) const { return !(*this == other); }

private:
    vexa::VXUUID m_uuid;
    vexa::VXString m_host;
    vexa::VXString m_hostname;
    int m_port = 0;
};
