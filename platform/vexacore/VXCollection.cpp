/*
 * Compares two collections by walking them side by side, and manages who owns an iterator. A
 * handle owns at most one iterator and deletes it when it is replaced, moved over or destroyed. An
 * iterator remembers the modification count it started from, and a different count later makes its
 * check throw.
 */
#include "platform/vexacore/VXCollection.h"
#include <functional>
#include <memory>
#include <typeinfo>
#include "platform/vexacore/VXAbstractArray.h"
#include "platform/vexacore/VXException.h"

namespace vexa {

VXCollection::~VXCollection() = default;

int VXCollection::doCompareData(const VXCollection& other) const {
    if (&other == this)
        return 0;
    // The elements are passed on as untyped pointers, so both sides must be of exactly the same
    // class before any are compared.
    if (typeid(*this) != typeid(other))
        return 1;
    // Both locks for the whole walk, taken in address order so two threads
    // comparing the same pair the other way round cannot deadlock.
    bool thisFirst = std::less<const VXCollection*>()(this, &other);
    VXLockGuard first(thisFirst ? this : &other, VXLockGuard::Reading);
    VXLockGuard second(thisFirst ? &other : this, VXLockGuard::Reading);
    if (size() != other.size())
        return 1;
    // Walking does not change either collection.
    std::unique_ptr<VXCollectionIterator> a(const_cast<VXCollection*>(this)->getIterator(false));
    std::unique_ptr<VXCollectionIterator> b(const_cast<VXCollection&>(other).getIterator(false));
    // The sizes matched under both locks, so neither walk should end before the other.
    while (a->hasNext() && b->hasNext()) {
        if (compareElementData(a->nextElement(), b->nextElement()) != 0)
            return 1;
    }
    return 0;
}

void VXCollection::initIterator(VXAbstractIterator& handle, VXCollectionIterator* iterator) {
    // Handing back the iterator already held must not delete it, or the handle would keep a dead
    // pointer.
    if (handle.m_iterator == iterator)
        return;
    delete handle.m_iterator;
    handle.m_iterator = iterator;
}

VXCollectionIterator::~VXCollectionIterator() = default;

void VXCollectionIterator::checkForComodification() const {
    // An iterator without a collection never throws.
    if (m_collection && m_collection->getModCount() != m_expectedModCount)
        throw VXConcurrentModificationException("vexacore/VXCollectionIterator", __LINE__);
}

VXAbstractIterator& VXAbstractIterator::operator=(VXAbstractIterator&& other) noexcept {
    if (this != &other) {
        delete m_iterator;
        m_iterator = other.m_iterator;
        other.m_iterator = nullptr;
    }
    return *this;
}

VXAbstractIterator::~VXAbstractIterator() { delete m_iterator; }

VXAbstractArray::~VXAbstractArray() = default;

} // namespace vexa
