/*
 * Hands out equal blocks from a singly linked free list threaded through the free blocks
 * themselves, and adds a bubble when the list runs dry. Bubbles go back only when the pool is
 * destroyed. A separate process-wide registry owns the pools given to RegisterPool and destroys
 * them at shutdown.
 */
#include "Runtime/Core/Allocator/PoolAllocator.h"

#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"

namespace
{
dynamic_array<PoolAllocator*, 8>* s_RegisteredPools = nullptr;

void CreatePoolRegistry(void*)
{
    // Does nothing when the list exists, so RegisterPool can call it whether or not the startup
    // hook has run.
    if (s_RegisteredPools == nullptr)
        s_RegisteredPools = new (MemAlloc(sizeof(*s_RegisteredPools), 16, kMemPoolAlloc, 0, "", 0)) dynamic_array<PoolAllocator*, 8>(kMemPoolAlloc);
}

void DestroyPoolRegistry(void*)
{
    PoolAllocator::DestroyRegisteredPools();
}

StaticInitRegistrar s_PoolRegistryInit(CreatePoolRegistry, DestroyPoolRegistry, 0, nullptr);
}

PoolAllocator::PoolAllocator(const char*, size_t blockSize, size_t bubbleSize, MemLabelId label, size_t alignment)
    : m_Enabled(true), m_Bubbles(label), m_FreeList(nullptr), m_Alignment(alignment == 0 ? 8 : alignment), m_Label(label)
{
    // Blocks hold the free-list link and must keep every block of a bubble aligned.
    m_BlockSize = blockSize < 8 ? 8 : blockSize;
    const size_t step = m_Alignment > 8 ? m_Alignment : 8;
    // For example, a block size of 20 at alignment 16 becomes 32; a bubble size of 5000 becomes
    // 8192 and holds 256 blocks.
    m_BlockSize = (m_BlockSize + step - 1) / step * step;
    m_BubbleSize = (bubbleSize + 4095) / 4096 * 4096;
    if (m_BubbleSize < m_BlockSize)
        m_BubbleSize = (m_BlockSize + 4095) / 4096 * 4096;
    m_BlocksPerBubble = m_BubbleSize / m_BlockSize;
}

PoolAllocator::~PoolAllocator()
{
    // Blocks still handed out lie inside the bubbles and become invalid here.
    for (void* bubble : m_Bubbles)
        MemFree(bubble, m_Label);
    m_Bubbles.clear_dealloc();
    m_FreeList = nullptr;
}

void PoolAllocator::AddBubble()
{
    // Disabling only stops growth: blocks already on the free list are still handed out.
    if (!m_Enabled)
        return;
    char* bubble = static_cast<char*>(MemAlloc(m_BubbleSize, m_Alignment, m_Label, 0, "", 100));
    if (bubble == nullptr)
    {
        ReportLogMessage("out of memory!", 0, "", 123, 1, 0);
        return;
    }
    m_Bubbles.push_back(bubble);
    // Each block links to the next and the last to the old list, so a new bubble is handed out in
    // address order.
    for (size_t i = 0; i + 1 < m_BlocksPerBubble; ++i)
        *reinterpret_cast<void**>(bubble + i * m_BlockSize) = bubble + (i + 1) * m_BlockSize;
    *reinterpret_cast<void**>(bubble + (m_BlocksPerBubble - 1) * m_BlockSize) = m_FreeList;
    m_FreeList = bubble;
}

void* PoolAllocator::Allocate(size_t requested)
{
    if (requested > m_BlockSize)
    {
        ReportLogMessage(FormatLogString("requested larger amount than block size! requested: %d, blocksize: %d",
                                         static_cast<int>(requested), static_cast<int>(m_BlockSize)).c_str(), 0, "", 142, 1, 0);
        return nullptr;
    }
    if (m_FreeList == nullptr)
        AddBubble();
    // Still null if the pool is disabled or the bubble could not be allocated; the caller then
    // gets null.
    void* block = m_FreeList;
    if (block != nullptr)
        m_FreeList = *static_cast<void**>(block);
    return block;
}

void PoolAllocator::Deallocate(void* block)
{
    // The block must come from this pool, as it is pushed unchecked. The link overwrites its first
    // bytes, and it is the next one handed out.
    if (block == nullptr)
        return;
    *static_cast<void**>(block) = m_FreeList;
    m_FreeList = block;
}

void PoolAllocator::RegisterPool(PoolAllocator* pool)
{
    CreatePoolRegistry(nullptr);
    s_RegisteredPools->push_back(pool);
}

void PoolAllocator::DestroyRegisteredPools()
{
    if (s_RegisteredPools == nullptr)
        return;
    for (PoolAllocator* pool : *s_RegisteredPools)
    {
        // Placement new built the pool, so destruction and freeing are separate steps.
        pool->~PoolAllocator();
        MemFree(pool, kMemPoolAlloc);
    }
    s_RegisteredPools->~dynamic_array();
    MemFree(s_RegisteredPools, kMemPoolAlloc);
    s_RegisteredPools = nullptr;
}

size_t PoolAllocator::GetRegisteredPoolCount()
{
    return s_RegisteredPools != nullptr ? s_RegisteredPools->size() : 0;
}
