// VXList: doubly linked list whose nodes hold the element by value and come
// from a pool of the list's own. VXListIterator walks and edits it in both
// directions and fails fast when the list changed behind its back.
// Every operation locks the list (a recursive lock); callers that share a list
// between threads hold the lock around whole walks:
//   list.lock(); for (auto it = list.iterator(false); it.hasNext();) ...; list.unlock();
#pragma once
#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include "platform/vexacore/VXCollection.h"
#include "platform/vexacore/VXException.h"
#include "platform/vexacore/VXMemoryManager.h"
#include "vexa/VXElementTraits.h"
#include "vexa/VXIterator.h"

namespace vexa {

template <class T>
class VXListIterator;

// A list node: the two links, then the element by value. Defined outside the
// list so the iterator's covariant type can be completed while the list is
// still being instantiated.
template <class T>
struct VXListNode {
    VXListNode* next;
    VXListNode* previous;
    alignas(T) unsigned char storage[sizeof(T)];
    T& element() { return *reinterpret_cast<T*>(storage); }
};

template <class T>
class VXList : public VXCollection {
public:
    static constexpr const char* kSourceFile = "vexa/VXList";
    enum : int { kLineAddMemory = 187 };
    // Pool counts: blocks in the first chunk and in each later one.
    enum : uint32_t { kPoolFirstCount = 128, kPoolGrowCount = 1024 };

    VXList() : VXList(nullptr) {}
    // The node pool takes its chunks from poolParent (null: the default manager).
    explicit VXList(VXMemoryManager* poolParent)
        : m_nodePool(new VXFixedSizeMemoryManager(sizeof(Node), kPoolFirstCount, kPoolGrowCount, poolParent)) {}
    VXList(const VXList& other) : VXList() { *this = other; }
    VXList& operator=(const VXList& other) {
        if (&other == this)
            return *this;
        // Both locks, in address order, so that a = b and b = a on two threads
        // cannot deadlock.
        bool thisFirst = std::less<const VXList*>()(this, &other);
        VXLockGuard first(thisFirst ? static_cast<const VXObject*>(this) : &other, VXLockGuard::Writing);
        VXLockGuard second(thisFirst ? static_cast<const VXObject*>(&other) : this, VXLockGuard::Writing);
        clear();
        for (Node* n = other.m_head; n; n = n->next)
            add(n->element(), true);
        return *this;
    }
    ~VXList() override {
        clear();
        delete m_nodePool;
    }

    uint64_t nodeSize() const { return sizeof(Node); }
    VXFixedSizeMemoryManager* nodePool() const { return m_nodePool; }

    // A copy of value as the new tail (atEnd) or head.
    void add(const T& value, bool atEnd) {
        // The pool has a lock of its own, so the node is taken before ours.
        Node* node = allocateNode(kLineAddMemory);
        VXLockGuard guard(this, VXLockGuard::Writing);
        constructIn(node, value);
        if (atEnd)
            linkAfter(node, m_tail);
        else
            linkBefore(node, m_head);
        changed(+1);
    }

    // Removes and destroys every element; pointees are not deleted.
    void clear() override {
        VXLockGuard guard(this, VXLockGuard::Writing);
        if (!m_head)
            return;
        // Detach first: an element destructor that looks at the list sees it empty.
        Node* n = m_head;
        m_head = m_tail = nullptr;
        setSize(0);
        incModCount();
        while (n) {
            Node* next = n->next;
            releaseNode(n);
            n = next;
        }
    }

    VXListIterator<T>* getIterator(bool fromEnd) override { return new VXListIterator<T>(this, fromEnd); }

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
    friend class VXListIterator<T>;

    using Node = VXListNode<T>;

    Node* allocateNode(int line) {
        void* block = m_nodePool->malloc(sizeof(Node));
        if (!block)
            throw VXMemoryException(kSourceFile, line);
        return static_cast<Node*>(block);
    }
    // A throwing element copy gives the node back.
    void constructIn(Node* node, const T& value) {
        try {
            ::new (static_cast<void*>(node->storage)) T(value);
        } catch (...) {
            m_nodePool->free(node);
            throw;
        }
    }
    void releaseNode(Node* node) {
        node->element().~T();
        m_nodePool->free(node);
    }
    // Links node after ref (null: as the new head of an empty list or head).
    void linkAfter(Node* node, Node* ref) {
        if (!ref) {
            linkBefore(node, m_head);
            return;
        }
        node->previous = ref;
        node->next = ref->next;
        if (ref->next)
            ref->next->previous = node;
        else
            m_tail = node;
        ref->next = node;
    }
    // Links node before ref (null: at the tail).
    void linkBefore(Node* node, Node* ref) {
        if (!ref) {
            node->next = nullptr;
            node->previous = m_tail;
            if (m_tail)
                m_tail->next = node;
            else
                m_head = node;
            m_tail = node;
            return;
        }
        node->next = ref;
        node->previous = ref->previous;
        if (ref->previous)
            ref->previous->next = node;
        else
            m_head = node;
        ref->previous = node;
    }
    void unlink(Node* node) {
        if (node->previous)
            node->previous->next = node->next;
        else
            m_head = node->next;
        if (node->next)
            node->next->previous = node->previous;
        else
            m_tail = node->previous;
    }
    void changed(int delta) {
        setSize(size() + static_cast<uint64_t>(static_cast<int64_t>(delta)));
        incModCount();
    }

    VXFixedSizeMemoryManager* m_nodePool;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
};

template <class T>
class VXListIterator : public VXCollectionIterator {
public:
    static constexpr const char* kSourceFile = "vexa/VXList";
    enum : int {
        kLineCurrent = 521,
        kLineNext = 533,
        kLinePrevious = 549,
        kLineRemove = 566,
        kLineSet = 584,
        kLineAddNoList = 600,
        kLineAddMemory = 606
    };
    enum : int { Before = 2, After = 1 };

    VXListIterator(VXList<T>* list, bool fromEnd) : VXCollectionIterator(list) {
        VXLockGuard guard(list, VXLockGuard::Reading);
        if (list) {
            takeModCount();
            if (fromEnd)
                m_previous = list->m_tail;
            else
                m_next = list->m_head;
        }
    }

    bool hasCurrent() const override { return query(m_current); }
    bool hasNext() const override { return query(m_next); }
    bool hasPrevious() const override { return query(m_previous); }

    T& current() {
        VXLockGuard guard(m_collection, VXLockGuard::Reading);
        checkForComodification();
        if (!m_current)
            throw VXNoSuchElementException(kSourceFile, kLineCurrent);
        return m_current->element();
    }

    // The cursor stands on the element returned.
    T& next() {
        VXLockGuard guard(m_collection, VXLockGuard::Reading);
        checkForComodification();
        if (!m_next)
            throw VXNoSuchElementException(kSourceFile, kLineNext);
        return stepOnto(m_next);
    }

    T& previous() {
        VXLockGuard guard(m_collection, VXLockGuard::Reading);
        checkForComodification();
        if (!m_previous)
            throw VXNoSuchElementException(kSourceFile, kLinePrevious);
        return stepOnto(m_previous);
    }

    // Removes the current element, copying it to out first when given.
    void remove(T* out = nullptr) {
        VXLockGuard guard(m_collection, VXLockGuard::Writing);
        checkForComodification();
        if (!m_current)
            throw VXNoSuchElementException(kSourceFile, kLineRemove);
        if (out)
            *out = m_current->element();
        VXList<T>* l = list();
        l->unlink(m_current);
        l->releaseNode(m_current);
        m_current = nullptr;
        l->changed(-1);
        takeModCount();
    }

    void set(const T& value, T* out = nullptr) {
        VXLockGuard guard(m_collection, VXLockGuard::Writing);
        checkForComodification();
        if (!m_current)
            throw VXIllegalStateException(kSourceFile, kLineSet);
        if (out)
            *out = m_current->element();
        m_current->element() = value;
    }

    // Inserts a copy of value after the cursor (the following next returns
    // it) or, where = Before, before it (the following previous returns it).
    void add(const T& value, int where) {
        if (!m_collection)
            throw VXIllegalStateException(kSourceFile, kLineAddNoList);
        VXLockGuard guard(m_collection, VXLockGuard::Writing);
        checkForComodification();
        VXList<T>* l = list();
        auto* node = l->allocateNode(kLineAddMemory);
        l->constructIn(node, value);
        if (where != Before) {
            if (!l->m_head)
                l->linkBefore(node, nullptr);
            else if (m_current)
                l->linkAfter(node, m_current);
            else
                l->linkBefore(node, m_next); // null next: at the tail
            m_next = node;
        } else {
            if (!l->m_head)
                l->linkBefore(node, nullptr);
            else if (m_current)
                l->linkBefore(node, m_current);
            else if (m_previous)
                l->linkAfter(node, m_previous);
            else
                l->linkBefore(node, l->m_head);
            m_previous = node;
        }
        l->changed(+1);
        takeModCount();
    }

    void* nextElement() override { return std::addressof(next()); }
    void removeCurrent() override { remove(nullptr); }

private:
    using Node = VXListNode<T>;

    VXList<T>* list() const { return static_cast<VXList<T>*>(m_collection); }

    bool query(const Node* node) const {
        VXLockGuard guard(m_collection, VXLockGuard::Reading);
        checkForComodification();
        return node != nullptr;
    }

    T& stepOnto(Node* node) {
        m_current = node;
        m_next = node->next;
        m_previous = node->previous;
        return node->element();
    }

    Node* m_current = nullptr;
    Node* m_next = nullptr;
    Node* m_previous = nullptr;
};

} // namespace vexa
