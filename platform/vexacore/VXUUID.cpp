/*
 * Makes, prints, reads and compares 16-byte identifiers. generate() and parse() fill a local array
 * and copy it to the member only when it is complete, so a failure keeps the old value.
 */
#include "platform/vexacore/VXUUID.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace vexa {

namespace {
bool randomBytes(uint8_t* out, size_t n) {
    size_t done = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, hence the loop.
    while (done < n) {
        ssize_t got = ::getrandom(out + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += size_t(got);
    }
    if (done == n) return true;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The fallback starts over and overwrites any bytes getrandom did deliver.
    done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, out + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    ::close(fd);
    return done == n;
}

} // namespace

VXStatus VXUUID::generate(int kind) {
    if (kind != 4) return VX_E_NOT_SUPPORTED;
    std::array<uint8_t, 16> b{};
    if (!randomBytes(b.data(), b.size())) return VX_E_FAILED;
    // The low four bits stay random: 0xA7 becomes 0x47. In byte 8 the low six do: 0xFF becomes
    // 0xBF.
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    m_bytes = b;
    return VX_OK;
}

// No status is returned; if no random bytes could be had the result is the zero UUID, which
// isNull() detects.
VXUUID VXUUID::create() {
    VXUUID u;
    u.generate(4);
    return u;
}

VXString VXUUID::toString() const {
    static const char hex[] = "0123456789abcdef";
    VXString out;
    out.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        // Hyphens before these bytes land at text positions 8, 13, 18 and 23, where parse()
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[m_bytes[i] >> 4];
        out += hex[m_bytes[i] & 15];
    }
    return out;
}

bool VXUUID::parse(const VXString& text) {
    std::string_view t(text);
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return false;
    std::array<uint8_t, 16> b{};
    size_t byte = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != '-') return false;
            ++i;
            continue;
        }
        // The groups between hyphens have even lengths, so i + 1 stays inside the group. "7f"
        // gives 7 * 16 + 15 = 127.
        int hi = vexa::vxHexDigit(t[i]), lo = vexa::vxHexDigit(t[i + 1]);
        if (hi < 0 || lo < 0) return false;
        b[byte++] = uint8_t(hi * 16 + lo);
        i += 2;
    }
    m_bytes = b;
    return true;
}

int VXUUID::compareTo(const VXUUID& other) const {
    // Bytes compare as unsigned and the first difference decides, which is also the order of the
    // text forms.
    return std::memcmp(m_bytes.data(), other.m_bytes.data(), m_bytes.size());
}

bool VXUUID::isNull() const {
    for (uint8_t v : m_bytes)
        if (v) return false;
    return true;
}

} // namespace vexa
