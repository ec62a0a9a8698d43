// VXVector: contiguous collection of plain elements (window pointers) with a
// modification count and index-based, fail-fast list iterators. Elements are
// copied as their bytes; the vector never deletes what its pointers point to.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include "platform/vexacore/VXCollection.h"
#include "platform/vexacore/VXException.h"
#include "platform/vexacore/VXMemoryManager.h"
#include "vexa/VXElementTraits.h"
#include "vexa/VXIterator.h"

namespace vexa {

template <class T>
class VXVectorIterator;

template <class T>
class VXVector : public VXCollection {
    static_assert(vxElementIsBytes<T>, "VXVector copies its elements as bytes");

public:
    static constexpr const char* kSourceFile = "vexa/VXVector";
    enum : int {
        kLineGet = 107,
        kLineInsert = 165,
        kLineSet = 183,
        kLineRemoveRange = 242,
        kLineMemory = 365,
        kLineListIterator = 555
    };

    VXVector() : VXVector(nullptr) {}
    // Storage from memoryManager (null: the default manager); not owned.
    explicit VXVector(VXMemoryManager* memoryManager)
        : m_memoryManager(memoryManager ? memoryManager : VXMemoryManager::getDefaultMemoryManager()) {}
    VXVector(const VXVector& other) : VXVector() { *this = other; }
    VXVector& operator=(const VXVector& other) {
        if (&other == this)
            return *this;
        // Both locks, in address order, so that a = b and b = a on two threads
        // cannot deadlock.
        bool thisFirst = std::less<const VXVector*>()(this, &other);
        VXLockGuard first(thisFirst ? static_cast<const VXObject*>(this) : &other, VXLockGuard::Writing);
        VXLockGuard second(thisFirst ? static_cast<const VXObject*>(&other) : this, VXLockGuard::Writing);
        int n = static_cast<int>(other.size());
        clear();
        setSize(n);
        for (int i = n - 1; i >= 0; --i)
            get(i) = other.get(i);
        return *this;
    }
    ~VXVector() override {
        setSize(0);
        if (m_data)
            m_memoryManager->free(m_data);
    }

    uint64_t capacity() const { return m_capacity; } // elements
    uint64_t stride() const { return m_stride; }
    VXMemoryManager* memoryManager() const { return m_memoryManager; }

    // Room for n elements. A refused block throws and leaves everything as it was.
    void ensureCapacity(uint64_t n) {
        VXLockGuard guard(this, VXLockGuard::Writing);
        if (n <= m_capacity)
            return;
        uint64_t capacity = m_capacity ? m_capacity : 128;
        const uint64_t limit = std::numeric_limits<uint64_t>::max() / m_stride;
        while (capacity < n) {
            if (capacity > limit / 2)
                throw VXMemoryException(kSourceFile, kLineMemory);
            capacity *= 2;
        }
        auto* block = static_cast<unsigned char*>(m_memoryManager->malloc(m_stride * capacity));
        if (!block)
            throw VXMemoryException(kSourceFile, kLineMemory);
        if (size())
            std::memcpy(block, m_data, size() * m_stride);
        if (m_data)
            m_memoryManager->free(m_data);
        m_data = block;
        m_capacity = capacity;
    }

    // Element i, usable for writing.
    T& get(int i) {
        VXLockGuard guard(this, VXLockGuard::Reading);
        checkIndex(i, size(), kLineGet);
        return *slot(i);
    }
    const T& get(int i) const {
        VXLockGuard guard(this, VXLockGuard::Reading);
        checkIndex(i, size(), kLineGet);
        return *slot(i);
    }

    // Inserts value before element i; i = size appends.
    void insert(const T& value, int i) {
        VXLockGuard guard(this, VXLockGuard::Writing);
        checkIndex(i, size() + 1, kLineInsert);
        const T copy = value; // value may live in our own block, which may move
        ensureCapacity(size() + 1);
        std::memmove(slot(i + 1), slot(i), (size() - static_cast<uint64_t>(i)) * m_stride);
        std::memcpy(static_cast<void*>(slot(i)), &copy, sizeof(T));
        VXCollection::setSize(size() + 1);
        incModCount();
    }

    // Replaces element i, its old value to out when given; not a structural change.
    void set(const T& value, int i, T* out = nullptr) {
        VXLockGuard guard(this, VXLockGuard::Writing);
        checkIndex(i, size(), kLineSet);
        const T copy = value;
        if (out)
            *out = *slot(i);
        *slot(i) = copy;
    }

    // Removes up to n elements from i on; n <= 0 does nothing.
    void removeRange(int i, int n) {
        if (n <= 0)
            return;
        VXLockGuard guard(this, VXLockGuard::Writing);
        checkIndex(i, size(), kLineRemoveRange);
        uint64_t start = static_cast<uint64_t>(i);
        uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), size() - start);
        std::memmove(slot(start), slot(start + count), (size() - start - count) * m_stride);
        VXCollection::setSize(size() - count);
        incModCount();
    }

    // Grows with zeroed elements or shrinks from the end; the same size changes nothing.
    void setSize(int n) {
        VXLockGuard guard(this, VXLockGuard::Writing);
        uint64_t old = size();
        if (n >= 0 && static_cast<uint64_t>(n) > old) {
            ensureCapacity(static_cast<uint64_t>(n));
            std::memset(slot(old), 0, (static_cast<uint64_t>(n) - old) * m_stride);
            VXCollection::setSize(static_cast<uint64_t>(n));
            incModCount();
        } else if (n < 0 || static_cast<uint64_t>(n) < old) {
            removeRange(n, static_cast<int>(old - static_cast<uint64_t>(n)));
        }
    }

    void clear() override { setSize(0); }

    // From the start, or from the end so that previous returns the last
    // element first (as the list's does).
    VXVectorIterator<T>* getIterator(bool fromEnd) override {
        VXLockGuard guard(this, VXLockGuard::Plain);
        return new VXVectorIterator<T>(this, fromEnd ? static_cast<int>(size()) : 0);
    }

    // An iterator whose next returns element i. An empty vector accepts any
    // i >= 0 and gives an iterator at its start.
    virtual VXVectorIterator<T>* listIterator(int i) {
        VXLockGuard guard(this, VXLockGuard::Plain);
        if (i < 0 || (size() > 0 && static_cast<uint64_t>(i) >= size()))
            throw VXIndexOutOfBoundsException(kSourceFile, kLineListIterator);
        return new VXVectorIterator<T>(this, size() == 0 ? 0 : i);
    }

    VXIterator<T> iterator(bool fromEnd) {
        VXIterator<T> handle;
        VXCollection::initIterator(handle, getIterator(fromEnd));
        return handle;
    }

    virtual int compareElements(const T& a, const T& b) const { return VXCompareElements<T>()(a, b); }

protected:
    int compareElementData(const void* a, const void* b) const override {
        return compareElements(*static_cast<const T*>(a), *static_cast<const T*>(b));
    }

private:
    static void checkIndex(int i, uint64_t end, int line) {
        if (i < 0 || static_cast<uint64_t>(i) >= end)
            throw VXIndexOutOfBoundsException(kSourceFile, line);
    }
    T* slot(int64_t i) const { return reinterpret_cast<T*>(m_data + m_stride * static_cast<uint64_t>(i)); }

    VXMemoryManager* m_memoryManager;
    unsigned char* m_data = nullptr;
    uint64_t m_capacity = 0; // elements
    uint64_t m_stride = vxElementStride<T>;
};

template <class T>
class VXVectorIterator : public VXCollectionIterator {
public:
    static constexpr const char* kSourceFile = "vexa/VXVector";
    enum : int { kLineCurrent = 611, kLineNext = 623, kLinePrevious = 638, kLineRemove = 654, kLineSet = 673 };
    enum : int { Before = 2, After = 1 };

    bool hasCurrent() const override {
        VXLockGuard guard(m_collection, VXLockGuard::Plain);
        checkForComodification();
        return m_current >= 0;
    }
    bool hasNext() const override {
        VXLockGuard guard(m_collection, VXLockGuard::Plain);
        checkForComodification();
        return static_cast<uint64_t>(m_next) < m_collection->size();
    }
    bool hasPrevious() const override {
        VXLockGuard guard(m_collection, VXLockGuard::Plain);
        checkForComodification();
        return m_previous >= 0;
    }

    T& current() {
        VXLockGuard guard(m_collection, VXLockGuard::Plain);
        checkForComodification();
        if (m_current < 0)
            throw VXNoSuchElementException(kSourceFile, kLineCurrent);
        return vector()->get(m_current);
    }

    // The cursor stands on the element returned.
    T& next() {
        VXLockGuard guard(m_collection, VXLockGuard::Plain);
        checkForComodification();
        if (m_next < 0 || static_cast<uint64_t>(m_next) >= m_collection->size())
            throw VXNoSuchElementException(kSourceFile, kLineNext);
        return stepOnto(m_next);
    }

    T& previous() {
        VXLockGuard guard(m_collection, VXLockGuard::Plain);
        checkForComodification();
        if (m_previous < 0)
            throw VXNoSuchElementException(kSourceFile, kLinePrevious);
        return stepOnto(m_previous);
    }

    // Removes the current element, copying it to out first when given.
    void remove(T* out = nullptr) {
        VXLockGuard guard(m_collection, VXLockGuard::Plain);
        checkForComodification();
        if (m_current < 0)
            throw VXNoSuchElementException(kSourceFile, kLineRemove);
        if (out)
            *out = vector()->get(m_current);
        vector()->removeRange(m_current, 1);
        m_current = -1;
        --m_next;
        takeModCount();
    }

    // Replaces the current element, its old value to out when given.
    void set(const T& value, T* out = nullptr) {
        VXLockGuard guard(m_collection, VXLockGuard::Plain);
        checkForComodification();
        if (m_current < 0)
            throw VXNoSuchElementException(kSourceFile, kLineSet);
        vector()->set(value, m_current, out);
    }

    // Inserts value after the cursor (the following next returns it) or,
    // where = Before, before it (the following previous returns it).
    void add(const T& value, int where) {
        VXLockGuard guard(m_collection, VXLockGuard::Plain);
        checkForComodification();
        if (where != Before) {
            vector()->insert(value, m_current >= 0 ? m_current + 1 : m_next);
        } else {
            if (m_current >= 0) {
                vector()->insert(value, m_current);
                ++m_current;
            } else {
                vector()->insert(value, m_previous + 1);
            }
            ++m_previous;
            ++m_next;
        }
        takeModCount();
    }

    void* nextElement() override { return std::addressof(next()); }
    void removeCurrent() override { remove(nullptr); }

private:
    friend class VXVector<T>;
    // Made by the vector only: next = nextIndex, previous = nextIndex - 1, no current.
    VXVectorIterator(VXVector<T>* vector, int nextIndex)
        : VXCollectionIterator(vector), m_next(nextIndex), m_previous(nextIndex - 1) {
        VXLockGuard guard(vector, VXLockGuard::Plain);
        takeModCount();
    }

    VXVector<T>* vector() const { return static_cast<VXVector<T>*>(m_collection); }
    // Element first: a failed get leaves the cursor where it was.
    T& stepOnto(int index) {
        T& element = vector()->get(index);
        m_current = index;
        m_next = index + 1;
        m_previous = index - 1;
        return element;
    }

    int m_current = -1;
    int m_next;
    int m_previous;
};

} // namespace vexa
