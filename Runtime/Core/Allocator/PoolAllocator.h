// Fixed-size blocks carved from larger "bubbles" allocated under the pool's label. One user
// per pool: no locking.
#pragma once

#include <cstddef>

#include "Runtime/Core/Containers/dynamic_array.h"

class PoolAllocator
{
public:
    PoolAllocator(const char* name, size_t blockSize, size_t bubbleSize, MemLabelId label, size_t alignment = 16);
    ~PoolAllocator();
    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;

    // One block of at most the block size; null (with a report) for larger requests.
    void* Allocate(size_t requested);
    void* Allocate() { return Allocate(m_BlockSize); }
    void Deallocate(void* block);

    size_t GetBlockSize() const { return m_BlockSize; }
    size_t GetBubbleSize() const { return m_BubbleSize; }
    size_t GetBlocksPerBubble() const { return m_BlocksPerBubble; }
    size_t GetBubbleCount() const { return m_Bubbles.size(); }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }

    // Process-wide list of pools destroyed at shutdown. Registered pools must have been
    // allocated under kMemPoolAlloc (MemAlloc + placement new).
    static void RegisterPool(PoolAllocator* pool);
    // Destroys and frees every registered pool, then the list (also the test reset).
    static void DestroyRegisteredPools();
    static size_t GetRegisteredPoolCount();

private:
    void AddBubble();

    size_t m_BlockSize;
    size_t m_BubbleSize;
    size_t m_BlocksPerBubble;
    bool m_Enabled;
    dynamic_array<void*, 8> m_Bubbles;
    void* m_FreeList;
    size_t m_Alignment;
    MemLabelId m_Label;
};
