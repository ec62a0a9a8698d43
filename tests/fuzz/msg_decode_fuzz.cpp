// Decodes arbitrary bytes as a frame, and as a stream through VXMsgSocket.
// A frame that decodes must encode back to the same bytes.
#include <sys/socket.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXMsgSocket.h"

using namespace vexa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VXMsg msg;
    const VXStatus whole = VXMsgCodec::decode(data, size, msg);
    if (whole == VX_OK) {
        std::vector<uint8_t> again;
        if (VXMsgCodec::encode(msg, again) != VX_OK || again.size() != size ||
            std::memcmp(again.data(), data, size) != 0)
            std::abort();
    }
    // The early check of a frame still arriving never refuses what decodes,
    // and when it refuses, it says what decode says.
    VXMsgCodec::Scan scan;
    for (size_t n = 1; n <= size && n <= 4096; ++n) {
        const VXStatus early = VXMsgCodec::checkPartial(data, n, scan);
        if (early != VX_OK) {
            if (size >= 4 && early != whole && whole != VX_E_INVALID)
                std::abort();
            break;
        }
    }

    if (size > 65536)
        return 0;   // keep within the socketpair's buffer: nobody reads while we write
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    VXTcpSocket writer, reader;
    writer.adopt(fds[0]);
    reader.adopt(fds[1]);
    if (writer.send(data, size) != VX_OK)
        return 0;
    writer.close();
    VXMsgSocket in(&reader);
    // Every frame ends in a status; the end of the input is VX_E_CLOSED.
    for (int frames = 0; frames <= int(size / 12) + 1; ++frames)
        if (in.receive(msg, 1000) != VX_OK)
            return 0;
    std::abort();   // more frames than the bytes can hold
}

// Quiet the platform log: malformed frames are the normal case here.
static const bool quiet = [] {
    static VXLog log("fuzz");
    log.setLevel(VXLog::Error);
    VXLog::setPlatform(&log);
    return true;
}();
