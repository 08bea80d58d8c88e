#include "Runtime/Serialization/IntegrationQueue.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
uint32_t RoundUpToPowerOfTwo(uint32_t v)
{
    uint32_t p = 16;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}
}

IntegrationQueue::IntegrationQueue(uint32_t firstBlockSize, MemLabelId label) : m_Label(label)
{
    Block* first = NewBlock(RoundUpToPowerOfTwo(firstBlockSize));
    m_Head.store(first, std::memory_order_release);
    m_Tail = first;
}

IntegrationQueue::Block* IntegrationQueue::NewBlock(uint32_t size)
{
    // The total is an int32: a block that would carry it past that is not made.
    if (size > uint32_t(INT_MAX - m_TotalBlockBytes.load(std::memory_order_relaxed)))
    {
        ErrorStringMsg("Integration queue: no room for a block of %u bytes", size);
        return nullptr;
    }
    void* memory = MemAlloc(sizeof(Block), alignof(Block), kMemDefault, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
    uint8_t* buffer = (uint8_t*)MemAlloc(size, 16, m_Label, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
    if (memory == nullptr || buffer == nullptr)
    {
        if (memory)
            MemFree(memory, kMemDefault);
        if (buffer)
            MemFree(buffer, m_Label);
        ErrorStringMsg("Integration queue: out of memory for a block of %u bytes", size);
        return nullptr;
    }
    Block* b = new (memory) Block;
    b->buffer = buffer;
    b->ownsBuffer = true;
    b->label = m_Label;
    b->size = size;
    b->readOffset.store(0, std::memory_order_relaxed);
    b->writeOffset.store(0, std::memory_order_relaxed);
    b->next.store(nullptr, std::memory_order_relaxed);
    m_TotalBlockBytes.fetch_add((int32_t)size, std::memory_order_seq_cst);
    return b;
}

void IntegrationQueue::FreeBlock(Block* block)
{
    m_TotalBlockBytes.fetch_sub((int32_t)block->size, std::memory_order_seq_cst);
    if (block->ownsBuffer)
        MemFree(block->buffer, block->label);
    block->~Block();
    MemFree(block, kMemDefault);
}

IntegrationQueue::Block* IntegrationQueue::NewSuccessor()
{
    return NewBlock(RoundUpToPowerOfTwo((uint32_t)m_TotalBlockBytes.load(std::memory_order_acquire)));
}

void IntegrationQueue::AppendBlock(Block* block)
{
    m_Tail->next.store(block, std::memory_order_seq_cst);
    m_Tail = block;
}

// Skipped bytes are always followed by the end of their ring or by the block's successor: the
// consumer tells them from a value only by there being fewer than 4 readable bytes before one of
// those. Where nothing but the capacity is short, the push is refused instead of skipping: a skip
// in the middle of a ring would be read as the start of the value written behind it once the
// consumer made room.
bool IntegrationQueue::Push32(uint32_t value)
{
    for (;;)
    {
        Block* t = m_Tail;
        if (t == nullptr)
            return false;
        const uint32_t mask = t->size - 1;
        const uint32_t w = t->writeOffset.load(std::memory_order_relaxed);
        const uint32_t r = t->readOffset.load(std::memory_order_acquire);
        const uint32_t contiguous = t->size - (w & mask);
        const uint32_t freeRoom = t->size + r - w;
        const uint32_t blockRoom = std::min(contiguous, freeRoom);
        const uint32_t fill = m_Fill.load(std::memory_order_acquire);
        const uint32_t capacityLeft = fill < m_Capacity ? m_Capacity - fill : 0;
        const uint32_t room = std::min(blockRoom, std::min(capacityLeft, 4u));
        if (room == 0)
            return false;
        if (room == 4)
        {
            memcpy(t->buffer + (w & mask), &value, 4);
            t->writeOffset.fetch_add(4, std::memory_order_seq_cst);
            const uint32_t filled = m_Fill.fetch_add(4, std::memory_order_seq_cst) + 4;
            if (freeRoom == 4 && filled < m_Capacity)
            {
                if (Block* b = NewSuccessor())
                    AppendBlock(b);
            }
            return true;
        }

        // 1 to 3 bytes: skipped, then the value goes on behind them.
        const bool fillsBlock = room == freeRoom;
        Block* successor = nullptr;
        if (contiguous >= 4)
        {
            // Short of room before the ring's end: only a skip that fills the block, with its
            // successor made first, keeps the skipped bytes the last ones of the block.
            if (!fillsBlock || uint64_t(fill) + room >= m_Capacity)
                return false;
            successor = NewSuccessor();
            if (successor == nullptr)
                return false;
        }
        t->writeOffset.fetch_add(room, std::memory_order_seq_cst);
        const uint32_t filled = m_Fill.fetch_add(room, std::memory_order_seq_cst) + room;
        if (fillsBlock && filled < m_Capacity && successor == nullptr)
            successor = NewSuccessor();
        if (successor)
            AppendBlock(successor);
    }
}

// Bytes are skipped only where the ring's end leaves less than a record: the consumer tells a
// skip from a record by that alone (fewer than a record's bytes readable before the end). A skip
// anywhere else (a block short of room, or the capacity limit) would be read as the start of the
// next record written behind it once the consumer has made room.
bool IntegrationQueue::Push(const void* record, uint32_t size)
{
    for (;;)
    {
        Block* t = m_Tail;
        if (t == nullptr)
            return false;
        const uint32_t w = t->writeOffset.load(std::memory_order_relaxed);
        const uint32_t r = t->readOffset.load(std::memory_order_acquire);
        const uint64_t capacityLeft = uint64_t(m_Capacity) - uint64_t(m_Fill.load(std::memory_order_acquire));
        const uint32_t contiguous = t->size - (w & (t->size - 1));
        const uint32_t room = t->size - (w - r);
        if (contiguous < size && room >= contiguous)
        {
            // The end of the ring: skipped, and the record goes on at the ring's start.
            if (capacityLeft < uint64_t(contiguous) + size)
                return false;
            t->writeOffset.fetch_add(contiguous, std::memory_order_seq_cst);
            m_Fill.fetch_add(contiguous, std::memory_order_seq_cst);
            continue;
        }
        if (capacityLeft < size)
            return false;
        if (room < size || contiguous < size)
        {
            // Too full for the record: it starts the next block, and this one is written no more.
            Block* b = NewSuccessor();
            if (b == nullptr)
                return false;
            AppendBlock(b);
            continue;
        }
        memcpy(t->buffer + (w & (t->size - 1)), record, size);
        t->writeOffset.fetch_add(size, std::memory_order_seq_cst);
        m_Fill.fetch_add(size, std::memory_order_seq_cst);
        return true;
    }
}

bool IntegrationQueue::AdvanceHead()
{
    Block* h = m_Head.load(std::memory_order_relaxed);
    Block* next = h ? h->next.load(std::memory_order_acquire) : nullptr;
    if (next == nullptr || h->readOffset.load(std::memory_order_relaxed) != h->writeOffset.load(std::memory_order_acquire))
        return false;
    m_Head.store(next, std::memory_order_release);
    FreeBlock(h);
    return true;
}

bool IntegrationQueue::Peek(void* record, uint32_t size)
{
    for (;;)
    {
        Block* h = m_Head.load(std::memory_order_relaxed);
        if (h == nullptr)
            return false;
        const uint32_t r = h->readOffset.load(std::memory_order_relaxed);
        const uint32_t w = h->writeOffset.load(std::memory_order_acquire);
        const uint32_t readable = std::min(h->size - (r & (h->size - 1)), w - r);
        if (readable == 0)
        {
            if (!AdvanceHead())
                return false;
            continue;
        }
        if (readable < size)
        {
            // The producer's skipped bytes.
            h->readOffset.fetch_add(readable, std::memory_order_seq_cst);
            m_Fill.fetch_sub(readable, std::memory_order_seq_cst);
            AdvanceHead();
            continue;
        }
        memcpy(record, h->buffer + (r & (h->size - 1)), size);
        return true;
    }
}

void IntegrationQueue::Pop(uint32_t size)
{
    Block* h = m_Head.load(std::memory_order_relaxed);
    if (h == nullptr)
        return;
    h->readOffset.fetch_add(size, std::memory_order_seq_cst);
    m_Fill.fetch_sub(size, std::memory_order_seq_cst);
    AdvanceHead();
}

void IntegrationQueue::FreeAll()
{
    Block* b = m_Head.load(std::memory_order_relaxed);
    while (b)
    {
        Block* next = b->next.load(std::memory_order_relaxed);
        FreeBlock(b);
        b = next;
    }
    m_Head.store(nullptr, std::memory_order_release);
    m_Tail = nullptr;
    m_Fill.store(0, std::memory_order_release);
}

int IntegrationQueue::GetBlockCount() const
{
    int n = 0;
    for (Block* b = m_Head.load(std::memory_order_acquire); b; b = b->next.load(std::memory_order_acquire))
        ++n;
    return n;
}

uint32_t IntegrationQueue::GetTailBlockSize() const { return m_Tail ? m_Tail->size : 0; }
