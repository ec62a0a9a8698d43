// VXAdvert: one service announcement of the discovery service: the service's
// UUID, a title, an info text, the connection "tcp:host:port" and a status.
// Adverts learned from another host also carry that host's IPv4 address,
// since its bare host name often does not resolve across a LAN.
#pragma once
#include <cstdint>
#include "platform/vexacore/VXMsg.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXUUID.h"

namespace util {

class VXAdvert {
public:
    VXAdvert() = default;
    VXAdvert(const vexa::VXUUID& uuid, const vexa::VXString& title, const vexa::VXString& info,
             const vexa::VXString& connection, unsigned status = 0);

    const vexa::VXUUID& uuid() const { return m_uuid; }
    void uuid(const vexa::VXUUID& uuid) { m_uuid = uuid; }
    // False (unchanged) when the text is not a UUID.
    bool uuid(const vexa::VXString& text) { return m_uuid.parse(text); }
    const vexa::VXString& title() const { return m_title; }
    void title(const vexa::VXString& title) { m_title = title; }
    const vexa::VXString& info() const { return m_info; }
    void info(const vexa::VXString& info) { m_info = info; }
    const vexa::VXString& connection() const { return m_connection; }
    void connection(const vexa::VXString& connection) { m_connection = connection; }
    unsigned status() const { return m_status; }
    void status(unsigned status) { m_status = status; }
    // IPv4 address of the publishing host; empty for adverts of this machine.
    const vexa::VXString& address() const { return m_address; }
    void address(const vexa::VXString& address) { m_address = address; }

    // The host and port of the connection; empty and 0 when it does not
    // have the form "tcp:host:port".
    vexa::VXString hostname() const;
    int port() const;
    // Where to connect: the address when known, else the host name.
    vexa::VXString connectHost() const;

    // Reads the advert fields of a message (missing ones stay as they are).
    // False, with `why` set, when a field has the wrong type or breaks a
    // bound, or the record is not a valid advert (see isValid).
    bool load(const vexa::VXMsg& msg, vexa::VXString* why = nullptr);
    // Appends the advert fields to the message (the address only when set).
    void store(vexa::VXMsg& msg) const;

    // A non-null UUID, a connection "tcp:host:port" with a plain host name or
    // IPv4 address and a port 1..65535, texts within their bounds, and an
    // address (when set) that is a dotted IPv4.
    bool isValid(vexa::VXString* why = nullptr) const;

    // Identity within the service: uuid, connection and address.
    vexa::VXString key() const;

    bool operator==(const VXAdvert& other) const;
    bool operator!=(const VXAdvert& other) const { return !(*this == other); }

    // "tcp:" + host + ":" + port.
    static vexa::VXString makeConnection(const vexa::VXString& host, int port);
    // Splits "tcp:host:port"; false when the text has another form.
    static bool parseConnection(const vexa::VXString& connection, vexa::VXString& host, int& port);
    static bool isHostName(const vexa::VXString& host);
    static bool isIPv4(const vexa::VXString& text);

private:
    vexa::VXUUID m_uuid;
    vexa::VXString m_title;
    vexa::VXString m_info;
    vexa::VXString m_connection;
    unsigned m_status = 0;
    vexa::VXString m_address;
};

} // namespace util
