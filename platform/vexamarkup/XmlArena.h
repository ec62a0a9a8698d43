// Block store of a loaded document (inside vexamarkup only). XmlObjects
// carved from it say so (m_carved): delete runs their destructor and leaves
// the room to the store, which is freed after the document has run the
// destructors it needs.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>
#include "platform/vexacore/VXString.h"

namespace xml::detail {

class Arena {
public:
    // Room for an XmlObject (the objects need no more alignment than 8).
    void* allocate(size_t size) { return allocateRaw(size); }
    // Room for plain data, 8-aligned (nothing in the store needs more).
    void* allocateRaw(size_t size) {
        size_t pad = size_t(-reinterpret_cast<uintptr_t>(m_next)) & 7;
        if (pad + size > m_left) {
            grow(size);
            pad = 0;
        }
        char* p = m_next + pad;
        m_next = p + size;
        m_left -= pad + size;
        return p;
    }
    // A copy of a text (not terminated, not aligned).
    const char* copyText(std::string_view t) {
        if (t.size() > m_left) grow(t.size());
        char* p = m_next;
        std::memcpy(p, t.data(), t.size());
        m_next += t.size();
        m_left -= t.size();
        return p;
    }
    void release() {
        m_blocks.clear();
        m_next = nullptr;
        m_left = 0;
    }

private:
    void grow(size_t size) {
        size_t n = std::max(size, m_blocks.empty() ? size_t(64) << 10 : size_t(1) << 20);
        m_blocks.emplace_back(new char[n]);
        m_next = m_blocks.back().get();
        m_left = n;
    }
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_next = nullptr;
    size_t m_left = 0;
};

} // namespace xml::detail

namespace xml::detail {

// Attribute names: ASCII case folded in place, so lookups allocate nothing.
inline bool sameName(std::string_view a, std::string_view b) { return vexa::vxEqualsNoCase(a, b); }

} // namespace xml::detail

namespace xml::detail {

// The attributes of an element as read from a file: views of the parsed text,
// names given twice (in any case) already merged (first spelling, last value).
// Elements carved from a store keep setting theirs here (texts copied into
// the store) until something asks for them as strings.
struct ViewedAttr {
    const char* name;
    const char* value;
    uint32_t nameSize;
    uint32_t valueSize;
    std::string_view nameView() const { return {name, nameSize}; }
    std::string_view valueView() const { return {value, valueSize}; }
};
struct ViewedAttrs {
    uint32_t count;
    uint32_t reserved;   // room for this many items
    // `count` items follow the header.
    ViewedAttr* items() { return reinterpret_cast<ViewedAttr*>(this + 1); }
    const ViewedAttr* items() const { return reinterpret_cast<const ViewedAttr*>(this + 1); }
    static size_t bytes(size_t n) { return sizeof(ViewedAttrs) + n * sizeof(ViewedAttr); }
};

} // namespace xml::detail

namespace xml::detail {

// Whether documents are read by the one-pass reader (on unless a test
// compares it with pugixml's tree; anything it does not take goes to pugixml).
void setDirectParse(bool on);
// Documents read that way so far (for the tests).
size_t directReads();

} // namespace xml::detail
