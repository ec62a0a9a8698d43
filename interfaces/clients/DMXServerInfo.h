// DMXServerInfo: what is known of one DMX server: its address and port, the
// title and version it gives, and when that was last seen.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXTime.h"

class DMXServerInfo {
public:
    DMXServerInfo() = default;
    DMXServerInfo(const vexa::VXString& addr, int port, const vexa::VXString& title = "",
                  const vexa::VXString& version = "");

    // The numeric address as text.
    const vexa::VXString& addr() const { return m_addr; }
    int port() const { return m_port; }
    const vexa::VXString& title() const { return m_title; }
    const vexa::VXString& version() const { return m_version; }
    const vexa::VXTime& lastUpdated() const { return m_lastUpdated; }
    void touch() { m_lastUpdated.update(); }

    // Equal when address and port are.
    bool operator==(const DMXServerInfo& other) const { return m_addr == other.m_addr && m_port == other.m_port; }
    bool operator!=(const DMXServerInfo& other) const { return !(*this == other); }

    // "<title> on <address>:<port>".
    vexa::VXString toString() const;

private:
    vexa::VXString m_addr;
    int m_port = 0;
    vexa::VXString m_title;
    vexa::VXString m_version;
    vexa::VXTime m_lastUpdated{false};
};
