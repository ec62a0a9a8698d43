/*
 * Keeps the pairs in a vector, which fixes their order, and a hash map from each key to its
 * position in that vector. Lookups by key go through the map, walks by index go through the
 * vector, so any change must leave both in step. New entries come in only through operator[], and
 * remove() repairs the shifted positions.
 */
#include "platform/vexacore/VXAssocArray.h"

namespace vexa {

void VXValueAssocArray::clear() {
    m_entries.clear();
    m_index.clear();
}

VXValue& VXValueAssocArray::operator[](const VXString& key) {
    auto it = m_index.find(key);
    if (it != m_index.end()) return m_entries[it->second].second;
    m_entries.emplace_back(key, VXValue());
    m_index.emplace(key, m_entries.size() - 1);
    return m_entries.back().second;
}

void VXValueAssocArray::set(const VXString& key, const VXValue& value) {
    (*this)[key] = value;
}

const VXValue* VXValueAssocArray::find(const VXString& key) const {
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &m_entries[it->second].second;
}

bool VXValueAssocArray::lookup(const VXString& key, VXValue& out) const {
    const VXValue* v = find(key);
    if (!v) return false;
    out = *v;
    return true;
}

bool VXValueAssocArray::remove(const VXString& key) {
    auto it = m_index.find(key);
    if (it == m_index.end()) return false;
    size_t at = it->second;
    // The position was copied out first because this erase ends the life of the map iterator.
    m_index.erase(it);
    m_entries.erase(m_entries.begin() + long(at));
    // Entries before the gap keep their positions. Removing the first of a, b, c leaves b and c at
    // 0 and 1 while the map still says 1 and 2.
    reindexFrom(at);
    return true;
}

void VXValueAssocArray::reindexFrom(size_t first) {
    for (size_t i = first; i < m_entries.size(); ++i) m_index[m_entries[i].first] = i;
}

std::vector<VXString> VXValueAssocArray::keys() const {
    std::vector<VXString> out;
    out.reserve(m_entries.size());
    for (const auto& e : m_entries) out.push_back(e.first);
    return out;
}

VXStringArray VXValueAssocArray::keysArray() const {
    VXStringArray out;
    keysArray(out);
    return out;
}

void VXValueAssocArray::keysArray(VXStringArray& out) const {
    for (const auto& e : m_entries) out.add(e.first);
}

const VXString& VXValueAssocArray::keyAt(int index) const {
    // The result is a reference, so an index out of range needs an object that outlives the call.
    static const VXString none;
    return index >= 0 && size_t(index) < m_entries.size() ? m_entries[size_t(index)].first : none;
}

const VXValue& VXValueAssocArray::valueAt(int index) const {
    static const VXValue none;
    return index >= 0 && size_t(index) < m_entries.size() ? m_entries[size_t(index)].second : none;
}

} // namespace vexa
