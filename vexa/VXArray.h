// VXArray: contiguous growable array, walked by index. It owns its element
// block (from a VXMemoryManager), never what pointer elements point to.
// It has no lock of its own (VXObject's lock operations do nothing): callers
// that share an array between threads guard it themselves.
#pragma once
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include "platform/vexacore/VXException.h"
#include "platform/vexacore/VXMemoryManager.h"
#include "platform/vexacore/VXObject.h"
#include "vexa/VXElementTraits.h"

namespace vexa {

template <class T>
class VXArray : public VXObject {
public:
    static constexpr const char* kSourceFile = "vexa/VXArray";
    enum : int { kLineMemory = 124, kLineAt = 151, kLineGet = 171, kLineRemove = 236, kLineInsert = 289 };

    VXArray() : VXArray(nullptr) {}
    // Storage from memoryManager (null: the default manager); not owned.
    explicit VXArray(VXMemoryManager* memoryManager)
        : m_memoryManager(memoryManager ? memoryManager : VXMemoryManager::getDefaultMemoryManager()) {
        ensureCapacity(8);
    }
    VXArray(const VXArray& other) : VXArray() { *this = other; }
    VXArray& operator=(const VXArray& other) {
        if (&other == this)
            return *this;
        int n = static_cast<int>(other.size());
        clear();
        // The first at grows to the full count; every slot is then assigned.
        for (int i = n - 1; i >= 0; --i)
            at(i) = other.get(i);
        return *this;
    }
    ~VXArray() override {
        clear();
        if (m_data)
            m_memoryManager->free(m_data);
    }

    uint64_t size() const { return m_count; }
    uint64_t capacity() const { return m_capacity; } // bytes
    uint64_t stride() const { return m_stride; }
    VXMemoryManager* memoryManager() const { return m_memoryManager; }

    // Room for n elements. A refused block throws and leaves everything as it was.
    void ensureCapacity(uint64_t n) {
        ArrayLock guard(this, false);
        uint64_t needed;
        if (__builtin_mul_overflow(m_stride, n, &needed))
            throw VXMemoryException(kSourceFile, kLineMemory);
        if (needed <= m_capacity)
            return;
        uint64_t capacity = m_capacity ? m_capacity : 128;
        while (capacity < needed) {
            if (capacity > std::numeric_limits<uint64_t>::max() / 2)
                throw VXMemoryException(kSourceFile, kLineMemory);
            capacity *= 2;
        }
        auto* block = static_cast<unsigned char*>(m_memoryManager->malloc(capacity));
        if (!block)
            throw VXMemoryException(kSourceFile, kLineMemory);
        carryOver(block);
        if (m_data)
            m_memoryManager->free(m_data);
        m_data = block;
        m_capacity = capacity;
    }

    // Element i for reading or writing; grows the array so that i exists.
    // New slots are default-constructed (plain values and pointers: zero).
    T& at(int i) {
        if (i < 0)
            throw VXIndexOutOfBoundsException(kSourceFile, kLineAt);
        ArrayLock guard(this, false);
        ensureCapacity(static_cast<uint64_t>(i) + 1);
        while (m_count <= static_cast<uint64_t>(i)) {
            constructDefault(slot(m_count));
            ++m_count;
        }
        return *slot(i);
    }

    const T& get(int i) const {
        if (i < 0 || static_cast<uint64_t>(i) >= m_count)
            throw VXIndexOutOfBoundsException(kSourceFile, kLineGet);
        ArrayLock guard(this, true);
        return *slot(i);
    }

    // Inserts a copy of value before element i; i = size appends.
    void insert(const T& value, int i) {
        ArrayLock guard(this, false);
        if (i < 0 || static_cast<uint64_t>(i) > m_count)
            throw VXIndexOutOfBoundsException(kSourceFile, kLineInsert);
        // value may be one of our own elements: growing or shifting would
        // move it under our feet, so insert a copy of it instead.
        if (detail::vxInBlock(std::addressof(value), m_data, m_capacity)) {
            T copy(value);
            insertAt(copy, static_cast<uint64_t>(i));
        } else {
            insertAt(value, static_cast<uint64_t>(i));
        }
    }

    void add(const T& value) {
        ArrayLock guard(this, false);
        insert(value, static_cast<int>(m_count));
    }

    // Removes up to n elements from i on. n <= 0 does nothing.
    void remove(int i, int n) {
        if (n <= 0)
            return;
        ArrayLock guard(this, false);
        if (i < 0 || static_cast<uint64_t>(i) >= m_count)
            throw VXIndexOutOfBoundsException(kSourceFile, kLineRemove);
        uint64_t start = static_cast<uint64_t>(i);
        uint64_t count = static_cast<uint64_t>(n);
        if (count > m_count - start)
            count = m_count - start;
        if constexpr (vxElementIsBytes<T>) {
            std::memmove(slot(start), slot(start + count), (m_count - start - count) * m_stride);
        } else {
            for (uint64_t k = start + count; k < m_count; ++k)
                shiftAssign(*slot(k - count), *slot(k));
            for (uint64_t k = m_count; k-- > m_count - count;)
                slot(k)->~T();
        }
        m_count -= count;
    }

    // Removes every element; the block stays.
    virtual void clear() {
        ArrayLock guard(this, false);
        if constexpr (!vxElementIsBytes<T>) {
            while (m_count > 0) {
                --m_count;
                slot(m_count)->~T();
            }
        }
        m_count = 0;
    }

private:
    // The array's lock is VXObject's own (it has no lockable base), called
    // by name so that it costs nothing; unlocks when a throw leaves the scope.
    struct ArrayLock {
        ArrayLock(const VXArray* array, bool reading) : m_array(array) {
            if (reading)
                m_array->VXObject::lockForReading(-1);
            else
                m_array->VXObject::lockForWriting(-1);
        }
        ~ArrayLock() { m_array->VXObject::unlock(); }
        const VXArray* m_array;
    };

    T* slot(uint64_t i) const { return reinterpret_cast<T*>(m_data + m_stride * i); }
    T* slot(unsigned char* block, uint64_t i) const { return reinterpret_cast<T*>(block + m_stride * i); }

    static void shiftAssign(T& to, T& from) {
        if constexpr (std::is_nothrow_move_assignable_v<T>)
            to = std::move(from);
        else
            to = from;
    }

    void constructDefault(T* p) {
        if constexpr (vxElementIsBytes<T>) {
            std::memset(static_cast<void*>(p), 0, m_stride);
            if constexpr (!std::is_trivially_default_constructible_v<T>)
                ::new (static_cast<void*>(p)) T();
        } else {
            ::new (static_cast<void*>(p)) T();
        }
    }

    // Every element into the new block first; the old ones go only once all
    // arrived, so an element copy that throws leaves the array as it was.
    void carryOver(unsigned char* block) {
        if constexpr (vxElementIsBytes<T>) {
            if (m_count)
                std::memcpy(block, m_data, m_count * m_stride);
        } else {
            uint64_t done = 0;
            try {
                for (; done < m_count; ++done)
                    ::new (static_cast<void*>(slot(block, done))) T(std::move_if_noexcept(*slot(done)));
            } catch (...) {
                while (done > 0)
                    slot(block, --done)->~T();
                m_memoryManager->free(block);
                throw;
            }
            for (uint64_t k = m_count; k-- > 0;)
                slot(k)->~T();
        }
    }

    void insertAt(const T& value, uint64_t i) {
        ensureCapacity(m_count + 1);
        if constexpr (vxElementIsBytes<T>) {
            std::memmove(slot(i + 1), slot(i), (m_count - i) * m_stride);
            std::memcpy(static_cast<void*>(slot(i)), std::addressof(value), sizeof(T));
            ++m_count;
        } else if (i == m_count) {
            ::new (static_cast<void*>(slot(m_count))) T(value);
            ++m_count;
        } else {
            ::new (static_cast<void*>(slot(m_count))) T(std::move_if_noexcept(*slot(m_count - 1)));
            // Counted at once, so a throwing assignment below leaks nothing.
            ++m_count;
            for (uint64_t k = m_count - 2; k > i; --k)
                shiftAssign(*slot(k), *slot(k - 1));
            *slot(i) = value;
        }
    }

    VXMemoryManager* m_memoryManager;
    unsigned char* m_data = nullptr;
    uint64_t m_capacity = 0; // bytes
    uint64_t m_stride = vxElementStride<T>;
    uint64_t m_count = 0;
};

} // namespace vexa
