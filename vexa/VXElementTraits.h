// How the container templates treat an element type. Trivially copyable types
// (pointers, integers, plain rectangles) are handled as their bytes; every
// other type is constructed, assigned and destroyed as an object.
#pragma once
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace vexa {

template <class T>
inline constexpr bool vxElementIsBytes = std::is_trivially_copyable_v<T>;

// Bytes per slot: the element's size rounded up to a multiple of 8 (and of
// its alignment, should that be larger).
template <class T>
inline constexpr uint64_t vxElementStride = [] {
    constexpr uint64_t unit = alignof(T) > 8 ? alignof(T) : 8;
    return (sizeof(T) + unit - 1) / unit * unit;
}();

// Element comparison of the collections: non-zero when a and b differ.
// Types with == use it; other plain types compare their bytes; other class
// types compare by identity. Specialise for a type whose comparison is only
// a part of it (a channel change compares its device and channel only).
template <class T>
struct VXCompareElements {
    int operator()(const T& a, const T& b) const {
        if constexpr (std::equality_comparable<T>)
            return a == b ? 0 : 1;
        else if constexpr (vxElementIsBytes<T>)
            return std::memcmp(std::addressof(a), std::addressof(b), sizeof(T)) != 0 ? 1 : 0;
        else
            return std::addressof(a) == std::addressof(b) ? 0 : 1;
    }
};

namespace detail {
// Whether p lies inside the block [base, base + bytes).
inline bool vxInBlock(const void* p, const void* base, uint64_t bytes) {
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(base);
    return base && a >= b && a - b < bytes;
}
} // namespace detail

} // namespace vexa
