// VXIterator: the value handle through which callers walk a list or vector.
//   for (auto it = list.iterator(false); it.hasNext();) { T& e = it.next(); ... }
// It owns the collection iterator it holds.
#pragma once
#include "platform/vexacore/VXCollection.h"
#include "platform/vexacore/VXException.h"

namespace vexa {

template <class T>
class VXIterator : public VXAbstractIterator {
public:
    static constexpr const char* kSourceFile = "vexa/VXIterator";
    enum : int { kLineNext = 68, kLineRemove = 102 };

    VXIterator() = default;
    VXIterator(VXIterator&&) noexcept = default;
    VXIterator& operator=(VXIterator&&) noexcept = default;

    T& next() {
        if (!m_iterator)
            throw VXNoSuchElementException(kSourceFile, kLineNext);
        return *static_cast<T*>(m_iterator->nextElement());
    }
    // Removes the element next just returned.
    void remove() {
        if (!m_iterator)
            throw VXIllegalStateException(kSourceFile, kLineRemove);
        m_iterator->removeCurrent();
    }
};

} // namespace vexa
