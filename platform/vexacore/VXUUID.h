// VXUUID: a 128-bit identifier; text form "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"
// in lower case. generate() makes a random (version 4) one from the kernel's
// random source (getrandom, falling back to /dev/urandom).
#pragma once
#include <array>
#include <cstdint>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa {

class VXUUID {
public:
    // The all-zero UUID until generate() or parse().
    VXUUID() = default;

    // kind 4 (random) is the one kind; others give VX_E_NOT_SUPPORTED.
    // VX_E_FAILED when no random bytes could be had (the UUID stays unchanged).
    VXStatus generate(int kind = 4);
    // A freshly generated version 4 UUID.
    static VXUUID create();

    // Lower case, 36 characters.
    VXString toString() const;
    // Reads the 36-character form, either case, optionally in braces; false
    // (unchanged) on anything else.
    bool parse(const VXString& text);
    // <0, 0, >0 by bytes.
    int compareTo(const VXUUID& other) const;
    bool isNull() const;
    int version() const { return m_bytes[6] >> 4; }
    const std::array<uint8_t, 16>& bytes() const { return m_bytes; }

    bool operator==(const VXUUID& o) const { return m_bytes == o.m_bytes; }
    bool operator!=(const VXUUID& o) const { return m_bytes != o.m_bytes; }
    bool operator<(const VXUUID& o) const { return compareTo(o) < 0; }

private:
    std::array<uint8_t, 16> m_bytes{};
};

} // namespace vexa
