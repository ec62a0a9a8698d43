// The messages of the local discovery service (kestdiscoveryd), shared by the
// service, the advertiser and the vexanet clients. Every message is a VXMsg
// frame (docs/protocol.md, "Discovery service").
#pragma once
#include <cstddef>
#include <cstdint>

namespace util {
namespace discovery {

// Loopback ports of the service.
constexpr int kQueryPort = 9998;    // publish, withdraw, query (held connections)
constexpr int kNotifyPort = 9997;   // notification stream
constexpr const char* kServiceHost = "127.0.0.1";

// Port 9997, service to subscriber. Readers compare the low 28 bits.
constexpr uint32_t kMsgAppeared = 0x301;    // an advert appeared (or changed)
constexpr uint32_t kMsgWithdrawn = 0x302;   // an advert was withdrawn or expired
constexpr uint32_t kIdMask = 0x0FFFFFFF;

// Port 9998, client to service and back.
constexpr uint32_t kMsgQuery = 0x310;        // -> one kMsgQueryItem per advert, then kMsgQueryEnd
constexpr uint32_t kMsgQueryItem = 0x311;    // an advert
constexpr uint32_t kMsgQueryEnd = 0x312;     // field kFieldCount: adverts sent
constexpr uint32_t kMsgPublish = 0x313;      // an advert -> kMsgResult
constexpr uint32_t kMsgResult = 0x314;       // field kFieldStatus: 0 or a failure status
constexpr uint32_t kMsgWithdraw = 0x315;     // uuid + connection -> kMsgResult

// Between hosts (UDP multicast datagrams).
constexpr uint32_t kMsgLanAnnounce = 0x321;  // an advert + origin, host, address
constexpr uint32_t kMsgLanGoodbye = 0x322;   // uuid + connection + origin

// Field numbers of an advert record.
constexpr uint32_t kFieldUuid = 1;         // text, 36-character UUID
constexpr uint32_t kFieldTitle = 2;        // text
constexpr uint32_t kFieldInfo = 3;         // text
constexpr uint32_t kFieldConnection = 4;   // text, "tcp:host:port"
constexpr uint32_t kFieldStatus = 5;       // unsigned
constexpr uint32_t kFieldAddress = 6;      // text, IPv4 of the publishing host (LAN adverts only)
constexpr uint32_t kFieldCount = 7;        // unsigned (kMsgQueryEnd)
constexpr uint32_t kFieldAge = 8;          // unsigned, seconds the service has known it (kMsgQueryItem)
// Datagram fields.
constexpr uint32_t kFieldOrigin = 16;      // text, UUID of the sending service instance
constexpr uint32_t kFieldHost = 17;        // text, host name of the sender (also on kMsgQueryItem of a learned advert)
constexpr uint32_t kFieldHostAddress = 18; // text, IPv4 of the sender's interface

// Bounds of an advert's texts (bytes).
constexpr size_t kMaxTitle = 256;
constexpr size_t kMaxInfo = 1024;
constexpr size_t kMaxConnection = 300;
constexpr size_t kMaxHostName = 253;
constexpr size_t kMaxFields = 16;          // fields of any one discovery message

} // namespace discovery
} // namespace util
