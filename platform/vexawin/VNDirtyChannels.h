// VNDirtyChannels: the (device, channel) pairs posted since the last drain,
// each once, for the update queue. A pass of a large show posts thousands
// of pairs; each is one bit in its device's slot (a bitmap of the first 512
// channels), the slot found through a table indexed by id (ids 0..65535, a
// hash map beyond) with the last device remembered, so a post allocates
// nothing once the slots exist. Channels outside the bitmap are kept in a
// set of their own. Not thread-safe: the queue guards it.
//
// No Qt in this header: the engine side may include it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class VNDirtyChannels {
public:
    void add(int deviceId, int channel);
    void add(const std::pair<int, int>* changes, size_t count);
    bool empty() const { return m_slots.empty() && m_beyond.empty(); }
    // Appends every pair, ascending by (device id, channel), and empties the
    // record; its memory stays for the next posts.
    void takeInto(std::vector<std::pair<int, int>>& out);

    static constexpr int kBitmapChannels = 512;
    static constexpr int kTableIds = 1 << 16;

private:
    static constexpr int kWords = kBitmapChannels / 64;
    struct Slot {
        int id;
        uint64_t bits[kWords];
    };
    Slot& slotOf(int deviceId);

    std::vector<Slot> m_slots;                 // in order of first post
    std::vector<uint32_t> m_table;             // id -> slot index + 1, 0: none yet
    std::unordered_map<int, uint32_t> m_other; // ids outside the table
    std::set<std::pair<int, int>> m_beyond;    // channels outside the bitmap
    std::vector<std::pair<int, uint32_t>> m_order;   // takeInto's scratch
    int m_lastId = 0;
    uint32_t m_lastSlot = 0;   // index + 1 of m_lastId's slot, 0: none
};
