/*
 * Posts become bits in per-device slots, and a drain turns those slots back into sorted pairs.
 * add() reaches its slot through slotOf(), which creates it on first use. takeInto() resets the
 * lookup state together with the slots, because a leftover index would point into an emptied
 * vector.
 */
#include "platform/vexawin/VNDirtyChannels.h"
#include <algorithm>

VNDirtyChannels::Slot& VNDirtyChannels::slotOf(int deviceId)
{
    // The m_lastSlot test is needed because m_lastId starts at 0, which is also a possible device
    // id.
    if (m_lastSlot && m_lastId == deviceId)
        return m_slots[m_lastSlot - 1];
    uint32_t* index;
    if (deviceId >= 0 && deviceId < kTableIds) {
        // Growth at least doubles up to the cap: with 100 entries, id 100 gives 200.
        if (size_t(deviceId) >= m_table.size())
            m_table.resize(std::min<size_t>(kTableIds, std::max<size_t>(size_t(deviceId) + 1, m_table.size() * 2)), 0);
        index = &m_table[size_t(deviceId)];
    } else {
        index = &m_other[deviceId];
    }
    if (*index == 0) {
        m_slots.push_back(Slot{deviceId, {}});
        *index = uint32_t(m_slots.size());
    }
    m_lastId = deviceId;
    m_lastSlot = *index;
    return m_slots[*index - 1];
}

void VNDirtyChannels::add(int deviceId, int channel)
{
    if (channel < 0 || channel >= kBitmapChannels) {
        m_beyond.emplace(deviceId, channel);
        return;
    }
    // Channel 70 sets bit 6 of word 1; posting it again changes nothing.
    slotOf(deviceId).bits[channel / 64] |= uint64_t(1) << (channel % 64);
}

void VNDirtyChannels::add(const std::pair<int, int>* changes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        add(changes[i].first, changes[i].second);
}

void VNDirtyChannels::takeInto(std::vector<std::pair<int, int>>& out)
{
    const size_t first = out.size();
    size_t count = m_beyond.size();
    m_order.clear();
    for (uint32_t i = 0; i < m_slots.size(); ++i) {
        m_order.emplace_back(m_slots[i].id, i);
        for (uint64_t w : m_slots[i].bits)
            count += size_t(__builtin_popcountll(w));
    }
    out.reserve(first + count);
    std::sort(m_order.begin(), m_order.end());
    for (const auto& [id, i] : m_order) {
        const Slot& s = m_slots[i];
        // Clearing the lowest set bit each round yields the channels in ascending order.
        for (int w = 0; w < kWords; ++w)
            for (uint64_t bits = s.bits[w]; bits; bits &= bits - 1)
                out.emplace_back(id, w * 64 + __builtin_ctzll(bits));
        if (id >= 0 && id < kTableIds)
            m_table[size_t(id)] = 0;
    }
    if (!m_beyond.empty()) {
        // Rare: merge them into their places.
        out.insert(out.end(), m_beyond.begin(), m_beyond.end());
        // Sorting starts at first, so pairs the caller already had keep their places.
        std::sort(out.begin() + std::ptrdiff_t(first), out.end());
        m_beyond.clear();
    }
    m_slots.clear();
    m_other.clear();
    m_lastSlot = 0;
}
