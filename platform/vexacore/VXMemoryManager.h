// Memory managers of the containers. The default manager is the general heap;
// VXFixedSizeMemoryManager is a pool of equal blocks (list nodes) with a lock
// of its own, so blocks may be taken and given back from any thread.
#pragma once
#include <cstdint>
#include <mutex>
#include "platform/vexacore/vexaroot.h"

namespace vexa {

class VXMemoryManager {
public:
    VXMemoryManager() = default;
    VXMemoryManager(const VXMemoryManager&) = delete;
    VXMemoryManager& operator=(const VXMemoryManager&) = delete;
    virtual ~VXMemoryManager();

    // A block of at least size bytes, aligned for any fundamental type; null
    // when none is left (the last status is then VX_E_NO_MEMORY).
    virtual void* malloc(uint64_t size);
    // Gives a block of this manager back; null is ignored.
    virtual void free(void* block);

    // The process-wide heap manager; lives until the process ends.
    static VXMemoryManager* getDefaultMemoryManager();
};

class VXFixedSizeMemoryManager : public VXMemoryManager {
public:
    // Blocks of blockSize bytes. The first chunk holds firstCount blocks, every
    // later chunk growCount. Chunks come from parent (null: the default manager)
    // and go back to it only when the pool is destroyed.
    VXFixedSizeMemoryManager(uint64_t blockSize, uint32_t firstCount, uint32_t growCount,
                             VXMemoryManager* parent);
    ~VXFixedSizeMemoryManager() override;

    // Null for a size above the block size or when the parent gives no chunk.
    void* malloc(uint64_t size) override;
    void free(void* block) override;

    uint64_t blockSize() const { return m_blockSize; }
    uint64_t blockCount() const;  // blocks in all chunks
    uint64_t freeCount() const;   // blocks waiting in the pool

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    struct Chunk {
        Chunk* next;
        uint64_t reserved; // keeps the blocks 16-byte aligned
    };
    bool grow();

    mutable std::mutex m_mutex;
    uint64_t m_blockSize;
    uint32_t m_firstCount;
    uint32_t m_growCount;
    VXMemoryManager* m_parent;
    Chunk* m_chunks = nullptr;
    FreeBlock* m_free = nullptr;
    uint64_t m_blockCount = 0;
    uint64_t m_freeCount = 0;
};

} // namespace vexa
