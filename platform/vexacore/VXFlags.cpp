/*
 * Packs the bits into 64-bit words, bit n at position n % 64 of word n / 64. resize() alone sets
 * the count and the number of words, and clears the unused top bits of the last word. count() and
 * the comparison of two sets work on whole words and rely on that.
 */
#include "platform/vexacore/VXFlags.h"

#include <bit>
#include <cstddef>

namespace vexa {

namespace {
int clampBits(int n) { return n < 0 ? 0 : (n > VXFlags::kMaxBits ? VXFlags::kMaxBits : n); }
} // namespace

VXFlags::VXFlags(int bitCount, bool growable) : m_growable(growable) {
    resize(bitCount);
}

void VXFlags::resize(int bitCount) {
    m_count = clampBits(bitCount);
    m_words.resize((size_t(m_count) + 63) / 64, 0);
    // Bits past the count stay clear so that growing shows them clear.
    if (m_count % 64 != 0) m_words.back() &= (uint64_t(1) << (m_count % 64)) - 1;
}

void VXFlags::setBit(int bit, bool on) {
    if (bit < 0) return;
    if (bit >= m_count) {
        if (!on || !m_growable || bit >= kMaxBits) return;
        resize(bit + 1);
    }
    uint64_t mask = uint64_t(1) << (bit % 64);
    if (on) m_words[size_t(bit) / 64] |= mask;
    else m_words[size_t(bit) / 64] &= ~mask;
}

bool VXFlags::getBit(int bit) const {
    if (bit < 0 || bit >= m_count) return false;
    return (m_words[size_t(bit) / 64] >> (bit % 64)) & 1;
}

void VXFlags::clearAll() {
    for (auto& w : m_words) w = 0;
}

void VXFlags::setAll() {
    // Fills whole words, then resize() to the same count trims the tail: with 70 bits the last
    // word keeps its low 6.
    for (auto& w : m_words) w = ~uint64_t(0);
    resize(m_count);
}

int VXFlags::count() const {
    int n = 0;
    for (auto w : m_words) n += std::popcount(w);
    return n;
}

} // namespace vexa
