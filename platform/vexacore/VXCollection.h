// Bases of the collection templates: VXCollection (modification count and
// size), VXCollectionIterator (fail-fast check against the collection's count)
// and VXAbstractIterator (the value handle that owns one collection iterator).
#pragma once
#include <atomic>
#include <cstdint>
#include "platform/vexacore/VXLockableObject.h"

namespace vexa {

class VXCollectionIterator;
class VXAbstractIterator;

class VXCollection : public VXLockableObject {
public:
    VXCollection() = default;
    // Counts belong to the object, not to its contents: a copy starts empty
    // and the derived class copies the elements.
    VXCollection(const VXCollection&) : VXLockableObject() {}
    VXCollection& operator=(const VXCollection&) { return *this; }
    ~VXCollection() override;

    // Read without the lock; the counters are atomic so that is safe.
    virtual bool isEmpty() const { return size() == 0; }
    virtual uint64_t size() const { return m_size.load(std::memory_order_relaxed); }
    virtual uint64_t getModCount() const { return m_modCount.load(std::memory_order_relaxed); }
    // A new iterator, owned by the caller.
    virtual VXCollectionIterator* getIterator(bool fromEnd) = 0;
    // 0 when other is a collection of the same class holding equal elements
    // (by the class's element comparison) in the same order.
    virtual int doCompareData(const VXCollection& other) const;
    virtual void clear() = 0;

    // Hands a new iterator to a handle, which disposes of the one it held.
    static void initIterator(VXAbstractIterator& handle, VXCollectionIterator* iterator);

protected:
    void setSize(uint64_t size) { m_size.store(size, std::memory_order_relaxed); }
    void incModCount() { m_modCount.fetch_add(1, std::memory_order_relaxed); }
    // Non-zero when the two elements differ; both point at elements of this class.
    virtual int compareElementData(const void* a, const void* b) const = 0;

private:
    std::atomic<uint64_t> m_modCount{0};
    std::atomic<uint64_t> m_size{0};
};

class VXCollectionIterator : public VXObject {
public:
    explicit VXCollectionIterator(VXCollection* collection)
        : m_collection(collection), m_expectedModCount(collection ? collection->getModCount() : 0) {}
    VXCollectionIterator(const VXCollectionIterator&) = delete;
    VXCollectionIterator& operator=(const VXCollectionIterator&) = delete;
    ~VXCollectionIterator() override;

    VXCollection* getCollection() const { return m_collection; }
    uint64_t getExpectedModCount() const { return m_expectedModCount; }

    virtual bool hasCurrent() const = 0;
    virtual bool hasNext() const = 0;
    virtual bool hasPrevious() const = 0;
    // Untyped forms of next and remove (no output) for the handle.
    virtual void* nextElement() = 0;
    virtual void removeCurrent() = 0;

    // Throws VXConcurrentModificationException when the collection changed
    // other than through this iterator.
    void checkForComodification() const;

protected:
    // After a change made through this iterator.
    void takeModCount() { m_expectedModCount = m_collection ? m_collection->getModCount() : 0; }

    VXCollection* m_collection;
    uint64_t m_expectedModCount;
};

class VXAbstractIterator : public VXObject {
public:
    VXAbstractIterator() = default;
    VXAbstractIterator(const VXAbstractIterator&) = delete;
    VXAbstractIterator& operator=(const VXAbstractIterator&) = delete;
    VXAbstractIterator(VXAbstractIterator&& other) noexcept : VXObject(), m_iterator(other.m_iterator) {
        other.m_iterator = nullptr;
    }
    VXAbstractIterator& operator=(VXAbstractIterator&& other) noexcept;
    ~VXAbstractIterator() override;

    // False for a handle that holds no iterator.
    bool hasNext() const { return m_iterator && m_iterator->hasNext(); }
    VXCollectionIterator* getIterator() const { return m_iterator; }

protected:
    VXCollectionIterator* m_iterator = nullptr;

private:
    friend class VXCollection;
};

} // namespace vexa
