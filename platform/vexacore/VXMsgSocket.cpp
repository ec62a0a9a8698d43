/*
 * Carries message records over a byte stream: send() encodes into m_out and hands the bytes to the
 * socket, while receive() collects bytes in m_in until a whole frame can be decoded. The undecoded
 * bytes lie between m_inStart and m_inEnd and outlive a call, so a later receive() resumes a
 * partial frame or finds the next one already buffered. m_scan and m_frameStart describe the frame
 * at m_inStart and must be renewed whenever that moves on to another frame. A status stored in
 * m_failure ends reception until setSocket() resets it.
 */
#include "platform/vexacore/VXMsgSocket.h"
#include <chrono>
#include <cstring>
#include "platform/vexacore/VXLog.h"

namespace vexa {

namespace {
constexpr size_t kReadChunk = 16 * 1024;   // initial and resting size of the input buffer
}

VXMsgSocket::VXMsgSocket(VXTcpSocket* socket, bool owned) : m_socket(socket), m_owned(owned && socket) {}

VXMsgSocket::~VXMsgSocket() { setSocket(nullptr); }

// Passing the current socket again does not delete it, but still replaces the ownership flag and
// drops the buffered input.
void VXMsgSocket::setSocket(VXTcpSocket* socket, bool owned) {
    if (m_owned && m_socket != socket)
        delete m_socket;
    m_socket = socket;
    m_owned = owned && socket;
    // Bytes left from the old stream would otherwise be read as the start of the new one's first
    // frame.
    m_in.clear();
    m_in.shrink_to_fit();
    m_inStart = m_inEnd = 0;
    m_failure = VX_OK;
    m_scan = VXMsgCodec::Scan();
}

VXStatus VXMsgSocket::send(const VXMsg& msg) {
    if (!m_socket)
        return VX_E_NOT_OPEN;
    // encode() appends, so a leftover frame would go out again ahead of this one.
    m_out.clear();
    VXStatus st = VXMsgCodec::encode(msg, m_out);
    if (st != VX_OK) {
        VXLog::platform().warning("VXMsgSocket: message 0x%X over the size limits, not sent", msg.m_id);
        return st;
    }
    st = m_socket->send(m_out.data(), m_out.size());
    if (m_out.capacity() > 4 * kReadChunk) {
        m_out.clear();
        m_out.shrink_to_fit();   // do not keep a rare large frame's buffer
    }
    return st;
}

VXStatus VXMsgSocket::receive(VXMsg& msg, int timeoutMs) {
    if (!m_socket)
        return VX_E_NOT_OPEN;
    if (m_failure != VX_OK)
        return m_failure;
    using Clock = std::chrono::steady_clock;
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    // One start time serves all passes of the loop, so a frame arriving in many pieces cannot
    // stretch the caller's time-out.
    const auto start = Clock::now();
    for (;;) {
        const size_t avail = m_inEnd - m_inStart;
        size_t need = VXMsgCodec::kHeaderSize;
        if (avail >= VXMsgCodec::kHeaderSize) {
            uint32_t length = 0;
            VXStatus st = VXMsgCodec::checkHeader(m_in.data() + m_inStart, length);
            if (st != VX_OK) {
                VXLog::platform().warning("VXMsgSocket: bad frame length %u, link out of step", length);
                return m_failure = st;
            }
            // With length 20 and 30 bytes available, need is 24: the body is decoded from offset 4
            // and 6 bytes stay for the next frame.
            need = VXMsgCodec::kHeaderSize + length;
            if (avail >= need) {
                st = VXMsgCodec::decodeBody(m_in.data() + m_inStart + VXMsgCodec::kHeaderSize, length, msg);
                m_inStart += need;
                m_scan = VXMsgCodec::Scan();
                m_frameStart = Clock::now();   // the next frame, should part of it be here already
                if (m_inStart == m_inEnd) {
                    m_inStart = m_inEnd = 0;
                    if (m_in.size() > kReadChunk) {
                        m_in.resize(kReadChunk);
                        m_in.shrink_to_fit();
                    }
                }
                if (st != VX_OK) {
                    VXLog::platform().warning("VXMsgSocket: malformed frame of %u bytes, link out of step", length);
                    return m_failure = st;
                }
                return VX_OK;
            }
            // Refuse a frame over the limits before waiting for the rest of it.
            st = VXMsgCodec::checkPartial(m_in.data() + m_inStart, avail, m_scan);
            if (st != VX_OK) {
                VXLog::platform().warning("VXMsgSocket: %s frame of %u bytes refused before its end, link out of step",
                                          st == VX_E_TOO_LARGE ? "oversized" : "malformed", length);
                return m_failure = st;
            }
        }
        // Room for the rest of the current frame (bounded by the header check).
        if (m_inStart > 0 && m_inStart + need > m_in.size()) {
            // Moves the partial frame to the front when its end would not fit, for example start
            // 16000 plus need 1000 in 16384 bytes. m_scan stays valid because its position counts
            // from the frame's start.
            std::memmove(m_in.data(), m_in.data() + m_inStart, avail);
            m_inStart = 0;
            m_inEnd = avail;
        }
        // The buffer now holds at least the whole frame and avail is below need, so the read below
        // has room for one byte or more.
        if (m_in.size() < std::max(need, kReadChunk))
            m_in.resize(std::max(need, kReadChunk));
        int left = -1;
        if (timeoutMs >= 0) {
            auto spent = duration_cast<milliseconds>(Clock::now() - start).count();
            left = spent >= timeoutMs ? 0 : int(timeoutMs - spent);
        }
        bool frameBound = false;   // the wait ends at the frame's deadline, not the caller's
        // An idle link has no bytes buffered and so never runs into the frame limit.
        if (m_frameTimeoutMs > 0 && avail > 0) {
            const auto waited = duration_cast<milliseconds>(Clock::now() - m_frameStart).count();
            if (waited >= m_frameTimeoutMs) {
                VXLog::platform().warning("VXMsgSocket: frame not complete after %d ms, link out of step",
                                          m_frameTimeoutMs);
                return m_failure = VX_E_TIMEOUT;
            }
            const int frameLeft = int(m_frameTimeoutMs - waited);
            // With 500 ms left to the caller and 200 to the frame, the wait is 200 and its expiry
            // counts against the frame. On a tie the caller's time-out wins.
            if (left < 0 || frameLeft < left) {
                left = frameLeft;
                frameBound = true;
            }
        }
        size_t got = 0;
        VXStatus st = m_socket->receive(m_in.data() + m_inEnd, m_in.size() - m_inEnd, got, left);
        if (st == VX_E_TIMEOUT && frameBound)
            continue;   // the check above fails the link
        if (st == VX_E_TIMEOUT || st == VX_E_INTERRUPTED)
            return st;   // bytes so far stay buffered; the stream is in step
        if (st != VX_OK) {
            if (st == VX_E_CLOSED && m_inEnd > m_inStart)
                VXLog::platform().warning("VXMsgSocket: peer closed in the middle of a frame");
            return m_failure = st;
        }
        // Tested before m_inEnd grows, since afterwards the buffer would no longer look empty.
        if (m_inEnd == m_inStart)
            m_frameStart = Clock::now();   // first bytes of a new frame
        m_inEnd += got;
    }
}

} // namespace vexa
