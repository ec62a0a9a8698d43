// Block store of a loaded document (inside vexamarkup only). Every XmlObject
// carries a one-word tag in front of it: heap objects are freed by delete,
// objects carved from a document's store are freed with the store, after the
// document has run their destructors.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>
#include "platform/vexacore/VXString.h"

namespace xml::detail {

inline constexpr size_t kTagSize = 16;   // keeps the object 16-aligned
inline constexpr uintptr_t kHeapTag = 0x48454150;
inline constexpr uintptr_t kArenaTag = 0x4152454e;

class Arena {
public:
    // Room for an XmlObject, tagged.
    void* allocate(size_t size) {
        char* p = static_cast<char*>(allocateRaw(size + kTagSize));
        *reinterpret_cast<uintptr_t*>(p) = kArenaTag;
        return p + kTagSize;
    }
    // Room for plain data, 16-aligned.
    void* allocateRaw(size_t size) {
        size = (size + 15) & ~size_t(15);
        if (size > m_left) grow(size);
        char* p = m_next;
        m_next += size;
        m_left -= size;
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
struct ViewedAttr {
    const char* name;
    const char* value;
    size_t nameSize;
    std::string_view nameView() const { return {name, nameSize}; }
};
struct ViewedAttrs {
    size_t count;
    size_t reserved;
    // `count` items follow the header.
    ViewedAttr* items() { return reinterpret_cast<ViewedAttr*>(this + 1); }
    const ViewedAttr* items() const { return reinterpret_cast<const ViewedAttr*>(this + 1); }
    static size_t bytes(size_t n) { return sizeof(ViewedAttrs) + n * sizeof(ViewedAttr); }
};

} // namespace xml::detail
