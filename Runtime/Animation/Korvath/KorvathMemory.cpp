/*
 * Serves allocations from engine memory, either singly or by advancing m_Current through the tail
 * of a block chain. The chain gets its first block on demand, and Reset invalidates every pointer
 * handed out from it.
 */
#include "Runtime/Animation/Korvath/KorvathMemory.h"

#include "Runtime/Core/Memory/MemoryManager.h"

namespace korvath
{
namespace memory
{
void* KorvathAllocator::Allocate(size_t size, size_t align)
{
    if (size == 0)
        size = 1;
    return MemAlloc(size, align < 4 ? 4 : align, m_Label, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
}

void KorvathAllocator::Deallocate(void* p)
{
    if (p)
        MemFree(p, m_Label);
}

bool ChainedAllocator::AppendBlock(size_t capacity)
{
    if (capacity > SIZE_MAX - 64)
        return false;
    // The extra 39 bytes are the 24-byte header plus up to 15 bytes of alignment padding; the
    // check above keeps this sum from wrapping.
    void* raw = MemAlloc(capacity + 39, 16, kMemAnimation, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
    if (!raw)
        return false;
    Block* b = static_cast<Block*>(raw);
    const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + sizeof(Block) + 15) & ~uintptr_t(15);
    b->next = nullptr;
    b->data = reinterpret_cast<uint8_t*>(start);
    b->capacity = capacity;
    if (m_Tail)
        m_Tail->next = b;
    else
        m_Head = b;
    m_Tail = b;
    m_Current = b->data;
    return true;
}

void* ChainedAllocator::Allocate(size_t size, size_t align)
{
    if (align == 0 || (align & (align - 1)) != 0 || size > SIZE_MAX / 2)
        return nullptr;
    if (!m_Tail && !AppendBlock(m_DefaultBlockSize))
        return nullptr;
    const uintptr_t end = reinterpret_cast<uintptr_t>(m_Tail->data) + m_Tail->capacity;
    // Counts the worst-case padding, so a request may open a new block although it would just fit.
    // Sizing the new block by the same sum guarantees room: 16 bytes at alignment 16 need 31.
    if (reinterpret_cast<uintptr_t>(m_Current) + size + align - 1 > end)
    {
        const size_t need = size + align - 1;
        if (!AppendBlock(need > m_DefaultBlockSize ? need : m_DefaultBlockSize))
            return nullptr;
    }
    const uintptr_t p = (reinterpret_cast<uintptr_t>(m_Current) + align - 1) & ~uintptr_t(align - 1);
    m_Current = reinterpret_cast<uint8_t*>(p + size);
    return reinterpret_cast<void*>(p);
}

void ChainedAllocator::Reserve(size_t size)
{
    if (size == 0)
        return;
    // Appends even when the tail has room, and the unused rest of the old tail is not revisited.
    AppendBlock(size);
}

void ChainedAllocator::Reset()
{
    Block* b = m_Head;
    while (b)
    {
        // The header lies inside the memory being freed, so next must be read first.
        Block* next = b->next;
        MemFree(b, kMemAnimation);
        b = next;
    }
    m_Head = m_Tail = nullptr;
    m_Current = nullptr;
}

size_t ChainedAllocator::BlockCount() const
{
    size_t n = 0;
    for (Block* b = m_Head; b; b = b->next)
        ++n;
    return n;
}
}
}
