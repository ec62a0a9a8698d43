// VXMsgSocket: sends and receives message records (VXMsgCodec frames) over
// a VXTcpSocket.
//
// Received bytes are buffered per socket, so a time-out in the middle of a
// frame keeps what arrived and the next receive() continues that frame.
// Any other receive failure (closed, over a limit, malformed) leaves the
// stream out of step: every later receive() gives the same status, and the
// caller must disconnect. A frame's header and each field's tag and text
// length are checked as soon as they arrive, so a frame over a limit fails
// the link without waiting for its body.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "platform/vexacore/VXMsg.h"
#include "platform/vexacore/VXSocket.h"

namespace vexa {

class VXMsgSocket {
public:
    // `owned`: the message socket deletes `socket` when detached or destroyed.
    explicit VXMsgSocket(VXTcpSocket* socket = nullptr, bool owned = false);
    ~VXMsgSocket();
    VXMsgSocket(const VXMsgSocket&) = delete;
    VXMsgSocket& operator=(const VXMsgSocket&) = delete;

    // Replaces the socket (null detaches); an owned previous socket is
    // deleted. Buffered input and a receive failure are cleared.
    void setSocket(VXTcpSocket* socket, bool owned = false);
    VXTcpSocket* socket() const { return m_socket; }
    bool isConnected() const { return m_socket && m_socket->isConnected(); }

    // Sends one record. VX_OK; VX_E_NOT_OPEN without a socket; VX_E_TOO_LARGE
    // when the record breaks a limit (nothing sent); else the socket's status.
    VXStatus send(const VXMsg& msg);
    // Receives one record within `timeoutMs` (-1 for ever). VX_OK;
    // VX_E_TIMEOUT (the stream is still in step); VX_E_CLOSED (peer closed,
    // also in mid-frame); VX_E_TOO_LARGE; VX_E_INVALID (malformed);
    // VX_E_INTERRUPTED; VX_E_NOT_OPEN without a socket. `msg` is replaced
    // only on success.
    VXStatus receive(VXMsg& msg, int timeoutMs = -1);

    // A frame that is not complete `ms` after its first byte arrived fails
    // the link with VX_E_TIMEOUT, which then sticks like any other failure
    // (failed() tells it from a plain time-out). 0, the default: no limit.
    // Servers set it so that a peer stalling inside a frame cannot hold a
    // connection for ever.
    void setFrameTimeout(int ms) { m_frameTimeoutMs = ms; }
    // True once the stream is out of step (see receive()).
    bool failed() const { return m_failure != VX_OK; }

private:
    VXTcpSocket* m_socket = nullptr;
    bool m_owned = false;
    std::vector<uint8_t> m_in;   // received bytes not yet decoded
    size_t m_inStart = 0;        // first undecoded byte in m_in
    size_t m_inEnd = 0;          // one past the last received byte
    VXStatus m_failure = VX_OK;  // sticky receive failure
    VXMsgCodec::Scan m_scan;     // how far the frame at m_inStart is checked
    int m_frameTimeoutMs = 0;
    std::chrono::steady_clock::time_point m_frameStart;   // first byte of the frame at m_inStart
    std::string m_out;           // encode buffer reused between sends
};

} // namespace vexa
