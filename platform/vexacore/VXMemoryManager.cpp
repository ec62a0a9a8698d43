/*
 * Hands out memory from the general heap or from a pool of equal blocks. The pool gets chunks from
 * its parent and threads their blocks on a free list; malloc() pops the head of that list and
 * free() pushes onto it, both under one mutex. Blocks on the list are poisoned for the address
 * sanitizer until they are handed out.
 */
#include "platform/vexacore/VXMemoryManager.h"
#include <cstdlib>
#include <limits>
#include <sanitizer/asan_interface.h>

namespace vexa {

VXMemoryManager::~VXMemoryManager() = default;

void* VXMemoryManager::malloc(uint64_t size) {
    // std::malloc(0) may return null, which would look like running out of memory.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        vx_status_setLastError(VX_E_NO_MEMORY);
    return block;
}

void VXMemoryManager::free(void* block) { std::free(block); }

VXMemoryManager* VXMemoryManager::getDefaultMemoryManager() {
    // Never destroyed: containers in static storage free into it at exit.
    static VXMemoryManager* manager = new VXMemoryManager;
    return manager;
}

// Block sizes are rounded up to a multiple of 8 and leave room for the free-list link: 20 becomes
// 24. Zero counts become 1, so grow() always adds a block and never divides by zero.
VXFixedSizeMemoryManager::VXFixedSizeMemoryManager(uint64_t blockSize, uint32_t firstCount,
                                                   uint32_t growCount, VXMemoryManager* parent)
    : m_blockSize(blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : (blockSize + 7) / 8 * 8),
      m_firstCount(firstCount ? firstCount : 1),
      m_growCount(growCount ? growCount : 1),
      m_parent(parent ? parent : getDefaultMemoryManager()) {}

VXFixedSizeMemoryManager::~VXFixedSizeMemoryManager() {
    while (m_chunks) {
        Chunk* chunk = m_chunks;
        m_chunks = chunk->next;
        uint64_t count = chunk->reserved;
        // The parent gets the whole chunk back, so its blocks must be unpoisoned first.
        ASAN_UNPOISON_MEMORY_REGION(chunk, sizeof(Chunk) + count * m_blockSize);
        m_parent->free(chunk);
    }
}

// Called with m_mutex held and the free list empty.
bool VXFixedSizeMemoryManager::grow() {
    uint64_t count = m_chunks ? m_growCount : m_firstCount;
    // Divides instead of multiplying, so the size computed below cannot wrap.
    if (m_blockSize > (std::numeric_limits<uint64_t>::max() - sizeof(Chunk)) / count) {
        vx_status_setLastError(VX_E_NO_MEMORY);
        return false;
    }
    auto* chunk = static_cast<Chunk*>(m_parent->malloc(sizeof(Chunk) + count * m_blockSize));
    if (!chunk) {
        vx_status_setLastError(VX_E_NO_MEMORY);
        return false;
    }
    chunk->next = m_chunks;
    chunk->reserved = count;
    m_chunks = chunk;
    auto* base = reinterpret_cast<unsigned char*>(chunk + 1);
    // Pushes from the last block to the first, so blocks are then handed out in rising address
    // order.
    for (uint64_t i = count; i-- > 0;) {
        auto* block = reinterpret_cast<FreeBlock*>(base + i * m_blockSize);
        block->next = m_free;
        m_free = block;
        ASAN_POISON_MEMORY_REGION(block, m_blockSize);
    }
    m_blockCount += count;
    m_freeCount += count;
    return true;
}

void* VXFixedSizeMemoryManager::malloc(uint64_t size) {
    if (size > m_blockSize) {
        vx_status_setLastError(VX_E_NO_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_free && !grow())
        return nullptr;
    FreeBlock* block = m_free;
    // Must come before block->next is read, as the link lies inside the poisoned block.
    ASAN_UNPOISON_MEMORY_REGION(block, m_blockSize);
    m_free = block->next;
    --m_freeCount;
    return block;
}

void VXFixedSizeMemoryManager::free(void* p) {
    if (!p)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto* block = static_cast<FreeBlock*>(p);
    block->next = m_free;
    m_free = block;
    ++m_freeCount;
    // A block used after it went back is caught by the address sanitizer.
    ASAN_POISON_MEMORY_REGION(block, m_blockSize);
}

uint64_t VXFixedSizeMemoryManager::blockCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_blockCount;
}

uint64_t VXFixedSizeMemoryManager::freeCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_freeCount;
}

} // namespace vexa
