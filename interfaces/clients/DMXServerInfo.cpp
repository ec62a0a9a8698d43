/*
 * Holds a DMX server's address, port, title and version, and formats all but the version as text,
 * like "Stage on host:9000".
 */
#include "interfaces/clients/DMXServerInfo.h"

DMXServerInfo::DMXServerInfo(const vexa::VXString& addr, int port, const vexa::VXString& title,
                             const vexa::VXString& version)
    : m_addr(addr), m_port(port), m_title(title), m_version(version), m_lastUpdated(true) {}

vexa::VXString DMXServerInfo::toString() const {
    vexa::VXString s;
    s.format("%s on %s:%d", m_title.c_str(), m_addr.c_str(), m_port);
    return s;
}
