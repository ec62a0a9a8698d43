/*
 * Checks, converts and compares service adverts. An incoming message goes through load, which
 * fills a copy field by field and replaces the object only once isValid accepts the result, so a
 * refused message changes nothing; store writes the fields for the other direction. The
 * "tcp:host:port" text is kept as one string and taken apart by parseConnection whenever hostname,
 * port or isValid need it.
 */
#include "platform/vexakit/VXAdvert.h"
#include <arpa/inet.h>
#include "platform/vexakit/VXDiscoveryProtocol.h"

using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXString;
using vexa::VXValue;
namespace proto = util::discovery;

namespace util {

namespace {

bool fail(VXString* why, const char* text) {
    if (why)
        *why = text;
    return false;
}

// A text field within `limit` bytes, free of NULs.
bool readText(const VXMsg& msg, uint32_t number, size_t limit, VXString& out, VXString* why,
              const char* what) {
    // A missing field counts as success and leaves `out` as it was; `what` is the reason given for
    // a wrong type as well as for a bad text.
    const VXMsgField* f = msg.findField(number);
    if (!f)
        return true;
    if (f->type() != VXValue::String)
        return fail(why, what);
    VXString text = f->toString();
    if (text.size() > limit || text.find('\0') != VXString::npos)
        return fail(why, what);
    out = std::move(text);
    return true;
}

} // namespace

VXAdvert::VXAdvert(const vexa::VXUUID& uuid, const VXString& title, const VXString& info,
                   const VXString& connection, unsigned status)
    : m_uuid(uuid), m_title(title), m_info(info), m_connection(connection), m_status(status) {}

bool VXAdvert::isIPv4(const VXString& text) {
    in_addr a{};
    return text.size() <= 15 && inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool VXAdvert::isHostName(const VXString& host) {
    if (host.empty() || host.size() > proto::kMaxHostName)
        return false;
    // A dotted IPv4 address passes too. A colon does not, so "tcp:a:b:80", which parseConnection
    // splits at its last colon, fails on the host "a:b".
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_';
        if (!ok)
            return false;
    }
    return host.front() != '-' && host.front() != '.';
}

VXString VXAdvert::makeConnection(const VXString& host, int port) {
    VXString s("tcp:");
    s += host;
    s += ':';
    s += port;
    return s;
}

// For "tcp:box:80" the last colon is at 7, so the host is the 3 characters from 4 and the port
// text is "80". The outputs are written only on success.
bool VXAdvert::parseConnection(const VXString& connection, VXString& host, int& port) {
    if (connection.size() > proto::kMaxConnection || !connection.startsWith("tcp:"))
        return false;
    const size_t colon = connection.rfind(':');
    // A last colon at 3 is the one of the prefix itself, as in "tcp:box", which has no port.
    if (colon <= 3)
        return false;
    const VXString h = connection.mid(4, colon - 4);
    const VXString p = connection.mid(colon + 1);
    if (!isHostName(h) || p.empty() || p.size() > 5)
        return false;
    // With at most five digits the value stays within 99999, so it cannot overflow before the
    // range check.
    int value = 0;
    for (char c : p) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    host = h;
    port = value;
    return true;
}

VXString VXAdvert::hostname() const {
    VXString host;
    int port = 0;
    return parseConnection(m_connection, host, port) ? host : VXString();
}

int VXAdvert::port() const {
    VXString host;
    int port = 0;
    return parseConnection(m_connection, host, port) ? port : 0;
}

VXString VXAdvert::connectHost() const {
    return m_address.empty() ? hostname() : m_address;
}

bool VXAdvert::isValid(VXString* why) const {
    if (m_uuid.isNull())
        return fail(why, "no service uuid");
    VXString host;
    int port = 0;
    if (!parseConnection(m_connection, host, port))
        return fail(why, "connection is not tcp:host:port");
    if (m_title.size() > proto::kMaxTitle || m_info.size() > proto::kMaxInfo)
        return fail(why, "text too long");
    if (!m_address.empty() && !isIPv4(m_address))
        return fail(why, "address is not IPv4");
    return true;
}

bool VXAdvert::load(const VXMsg& msg, VXString* why) {
    VXAdvert a(*this);
    if (msg.getFieldCount() > int(proto::kMaxFields))
        return fail(why, "too many fields");
    if (const VXMsgField* f = msg.findField(proto::kFieldUuid)) {
        if (f->type() != VXValue::String || !a.m_uuid.parse(f->toString()))
            return fail(why, "bad uuid");
    }
    if (!readText(msg, proto::kFieldTitle, proto::kMaxTitle, a.m_title, why, "bad title") ||
        !readText(msg, proto::kFieldInfo, proto::kMaxInfo, a.m_info, why, "bad info") ||
        !readText(msg, proto::kFieldConnection, proto::kMaxConnection, a.m_connection, why,
                  "bad connection") ||
        !readText(msg, proto::kFieldAddress, 15, a.m_address, why, "bad address"))
        return false;
    if (const VXMsgField* f = msg.findField(proto::kFieldStatus)) {
        bool ok = false;
        const uint32_t status = f->toUInt32(&ok);
        // The type is tested as well as the conversion: only the two 32-bit integer types are
        // accepted.
        if (!ok || (f->type() != VXValue::UInt32 && f->type() != VXValue::Int32))
            return fail(why, "bad status");
        a.m_status = status;
    }
    // The merged record is judged, not the message alone: a message with just a title is enough
    // for an advert that is already valid, but not for an empty one.
    if (!a.isValid(why))
        return false;
    *this = std::move(a);
    return true;
}

void VXAdvert::store(VXMsg& msg) const {
    msg.add(VXMsgField(proto::kFieldUuid, m_uuid.toString()));
    msg.add(VXMsgField(proto::kFieldTitle, m_title));
    msg.add(VXMsgField(proto::kFieldInfo, m_info));
    msg.add(VXMsgField(proto::kFieldConnection, m_connection));
    msg.add(VXMsgField(proto::kFieldStatus, m_status));
    if (!m_address.empty())
        msg.add(VXMsgField(proto::kFieldAddress, m_address));
}

// Title, info and status are left out, so an advert keeps its key when they change. A valid
// connection or address cannot contain the separator '|'.
VXString VXAdvert::key() const {
    VXString k = m_uuid.toString();
    k += '|';
    k += m_connection;
    k += '|';
    k += m_address;
    return k;
}

bool VXAdvert::operator==(const VXAdvert& o) const {
    return m_uuid == o.m_uuid && m_title == o.m_title && m_info == o.m_info &&
           m_connection == o.m_connection && m_status == o.m_status && m_address == o.m_address;
}

} // namespace util
