// VXFlags: a set of bits numbered from 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa {

class VXFlags {
public:
    static constexpr int kMaxBits = 1 << 24;

    // `bitCount` bits, all clear. With `growable` true, setBit beyond the count
    // grows the set (up to kMaxBits); otherwise bits outside are ignored.
    explicit VXFlags(int bitCount = 0, bool growable = false);

    int bitCount() const { return m_count; }
    bool growable() const { return m_growable; }

    // Bits outside the set read as clear; setting one is ignored unless growable.
    void setBit(int bit, bool on = true);
    bool getBit(int bit) const;
    void clearBit(int bit) { setBit(bit, false); }
    void clearAll();
    void setAll();
    // Number of set bits.
    int count() const;
    // Resizes; new bits are clear.
    void resize(int bitCount);

    bool operator==(const VXFlags& other) const { return m_count == other.m_count && m_words == other.m_words; }
    bool operator!=(const VXFlags& other) const { return !(*this == other); }

private:
    int m_count = 0;
    bool m_growable = false;
    std::vector<uint64_t> m_words;
};

} // namespace vexa
