// VXValueAssocArray: a table of named values (text key -> VXValue).
// Keys keep the order in which they were first set (set() on an existing key
// replaces its value in place), and keys are matched exactly: "Port" and
// "port" are two entries.
#pragma once
#include <unordered_map>
#include <utility>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"
#include "platform/vexacore/VXValueArray.h"

namespace vexa {

class VXValueAssocArray {
public:
    // The flag asks for text keys; keys are always text here, so it is only
    // recorded (textKeys()) for callers that pass it through.
    explicit VXValueAssocArray(bool textKeys = true) : m_textKeys(textKeys) {}

    bool textKeys() const { return m_textKeys; }
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    void clear();

    // The value of the key; a missing key is created with a null value.
    VXValue& operator[](const VXString& key);
    // Sets or replaces.
    void set(const VXString& key, const VXValue& value);
    // True and `out` filled when the key exists; `out` is untouched otherwise.
    bool lookup(const VXString& key, VXValue& out) const;
    // Pointer to the stored value, null when missing. Valid until the next change.
    const VXValue* find(const VXString& key) const;
    bool defined(const VXString& key) const { return find(key) != nullptr; }
    // Removes the key; false when it was not there.
    bool remove(const VXString& key);

    // Keys in order.
    std::vector<VXString> keys() const;
    VXStringArray keysArray() const;
    // Appends the keys in order to `out`.
    void keysArray(VXStringArray& out) const;

    // Walk in order.
    const VXString& keyAt(int index) const;
    const VXValue& valueAt(int index) const;

    bool operator==(const VXValueAssocArray& other) const { return m_entries == other.m_entries; }
    bool operator!=(const VXValueAssocArray& other) const { return !(*this == other); }

private:
    void reindexFrom(size_t first);

    bool m_textKeys;
    std::vector<std::pair<VXString, VXValue>> m_entries;
    std::unordered_map<VXString, size_t> m_index;
};

} // namespace vexa
