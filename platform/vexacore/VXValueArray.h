// Growable arrays of values, integers and strings.
// operator[] grows the array to reach the index (new slots hold the default
// value); get() never grows and gives the default outside the array.
// Indexes are int, as the callers count with int. An index below 0 or at or
// above kMaxSize refers to a scratch slot that is reset on every such access,
// so a bad index from a file can neither crash nor allocate without bound.
#pragma once
#include <cstddef>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"

namespace vexa {

template <class T>
class VXBasicArray {
public:
    static constexpr int kMaxSize = 1 << 24;

    VXBasicArray() = default;

    int size() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    void clear() { m_items.clear(); }

    // Appends; returns the index of the new element.
    int add(const T& value) {
        if (m_items.size() >= size_t(kMaxSize)) return -1;
        m_items.push_back(value);
        return int(m_items.size()) - 1;
    }
    // Grows as needed; see the header comment for bad indexes.
    T& operator[](int index) {
        if (index < 0 || index >= kMaxSize) { m_scratch = T(); return m_scratch; }
        if (size_t(index) >= m_items.size()) m_items.resize(size_t(index) + 1);
        return m_items[size_t(index)];
    }
    // Read-only access never grows; outside the array it gives the default.
    const T& operator[](int index) const {
        static const T none{};
        return valid(index) ? m_items[size_t(index)] : none;
    }
    T get(int index) const { return valid(index) ? m_items[size_t(index)] : T(); }
    T get(int index, const T& fallback) const { return valid(index) ? m_items[size_t(index)] : fallback; }
    // Sets (growing like operator[]); false for a bad index.
    bool set(int index, const T& value) {
        if (index < 0 || index >= kMaxSize) return false;
        (*this)[index] = value;
        return true;
    }
    // Removes one element; false outside the array.
    bool remove(int index) {
        if (!valid(index)) return false;
        m_items.erase(m_items.begin() + index);
        return true;
    }
    // Resizes exactly; new slots hold the default.
    void setSize(int count) { m_items.resize(count < 0 ? 0 : size_t(count < kMaxSize ? count : kMaxSize)); }
    // Index of the first equal element, -1 when none.
    int indexOf(const T& value) const {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i] == value) return int(i);
        return -1;
    }
    bool contains(const T& value) const { return indexOf(value) >= 0; }

    bool valid(int index) const { return index >= 0 && size_t(index) < m_items.size(); }

    typename std::vector<T>::iterator begin() { return m_items.begin(); }
    typename std::vector<T>::iterator end() { return m_items.end(); }
    typename std::vector<T>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<T>::const_iterator end() const { return m_items.end(); }

    bool operator==(const VXBasicArray& other) const { return m_items == other.m_items; }
    bool operator!=(const VXBasicArray& other) const { return !(*this == other); }

protected:
    std::vector<T> m_items;
    T m_scratch{};
};

// Classes rather than aliases so that other headers can declare them ahead.
class VXValueArray : public VXBasicArray<VXValue> {
public:
    using VXBasicArray::VXBasicArray;
};

class VXIntegerArray : public VXBasicArray<int> {
public:
    using VXBasicArray::VXBasicArray;
};

class VXStringArray : public VXBasicArray<VXString> {
public:
    using VXBasicArray::VXBasicArray;
};

} // namespace vexa
