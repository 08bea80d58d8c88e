#include "Runtime/Loading/IntegrationQueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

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

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int32_t ElapsedMs(int64_t startNs) { return (int32_t)((NowNs() - startNs) / 1000000); }
}

// =====================================================================================
// [SECTION] Block queue
// =====================================================================================
IntegrationBlockQueue::IntegrationBlockQueue(uint32_t firstBlockSize, MemLabelId label) : m_Label(label)
{
    Block* first = NewBlock(RoundUpToPowerOfTwo(firstBlockSize));
    m_Head.store(first, std::memory_order_release);
    m_Tail = first;
}

IntegrationBlockQueue::Block* IntegrationBlockQueue::NewBlock(uint32_t size)
{
    void* memory = MemAlloc(sizeof(Block), alignof(Block), m_Label, 0, __FILE__, __LINE__);
    uint8_t* data = (uint8_t*)MemAlloc(size, 16, m_Label, 0, __FILE__, __LINE__);
    if (memory == nullptr || data == nullptr)
    {
        if (memory)
            MemFree(memory, m_Label);
        if (data)
            MemFree(data, m_Label);
        ErrorString("Integration queue: out of memory for a new block");
        return nullptr;
    }
    Block* b = new (memory) Block;
    b->data = data;
    b->ownsData = true;
    b->label = m_Label;
    b->size = size;
    b->readPos.store(0, std::memory_order_relaxed);
    b->writePos.store(0, std::memory_order_relaxed);
    b->next.store(nullptr, std::memory_order_relaxed);
    m_TotalBlockBytes.fetch_add((int32_t)size, std::memory_order_seq_cst);
    return b;
}

void IntegrationBlockQueue::FreeBlock(Block* block)
{
    m_TotalBlockBytes.fetch_sub((int32_t)block->size, std::memory_order_seq_cst);
    if (block->ownsData)
        MemFree(block->data, block->label);
    MemLabelId label = m_Label;
    block->~Block();
    MemFree(block, label);
}

// Bytes are skipped only where the ring's end leaves less than a record: the consumer tells a
// skip from a record by that alone (fewer than a record's bytes readable before the end). A skip
// anywhere else (a block short of room, or the capacity limit) would be read as the start of the
// next record written behind it once the consumer has made room.
bool IntegrationBlockQueue::Push(const void* record, uint32_t size)
{
    for (;;)
    {
        Block* t = m_Tail;
        if (t == nullptr)
            return false;
        const uint32_t w = t->writePos.load(std::memory_order_relaxed);
        const uint32_t r = t->readPos.load(std::memory_order_acquire);
        const uint64_t capacityLeft = uint64_t(m_Capacity) - uint64_t(uint32_t(m_Used.load(std::memory_order_acquire)));
        const uint32_t contiguous = t->size - (w & (t->size - 1));
        const uint32_t room = t->size - (w - r);
        if (contiguous < size && room >= contiguous)
        {
            // The end of the ring: skipped, and the record goes on at the ring's start.
            if (capacityLeft < uint64_t(contiguous) + size)
                return false;
            t->writePos.fetch_add(contiguous, std::memory_order_seq_cst);
            m_Used.fetch_add((int32_t)contiguous, std::memory_order_seq_cst);
            continue;
        }
        if (capacityLeft < size)
            return false;
        if (room < size || contiguous < size)
        {
            // Too full for the record: it starts the next block, and this one is written no more.
            Block* b = NewBlock(RoundUpToPowerOfTwo((uint32_t)m_TotalBlockBytes.load(std::memory_order_acquire)));
            if (b == nullptr)
                return false;
            t->next.store(b, std::memory_order_seq_cst);
            m_Tail = b;
            continue;
        }
        memcpy(t->data + (w & (t->size - 1)), record, size);
        t->writePos.fetch_add(size, std::memory_order_seq_cst);
        m_Used.fetch_add((int32_t)size, std::memory_order_seq_cst);
        return true;
    }
}

bool IntegrationBlockQueue::AdvanceHead()
{
    Block* h = m_Head.load(std::memory_order_relaxed);
    Block* next = h ? h->next.load(std::memory_order_acquire) : nullptr;
    if (next == nullptr || h->readPos.load(std::memory_order_relaxed) != h->writePos.load(std::memory_order_acquire))
        return false;
    m_Head.store(next, std::memory_order_release);
    FreeBlock(h);
    return true;
}

bool IntegrationBlockQueue::Peek(void* record, uint32_t size)
{
    for (;;)
    {
        Block* h = m_Head.load(std::memory_order_relaxed);
        if (h == nullptr)
            return false;
        const uint32_t r = h->readPos.load(std::memory_order_relaxed);
        const uint32_t w = h->writePos.load(std::memory_order_acquire);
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
            h->readPos.fetch_add(readable, std::memory_order_seq_cst);
            m_Used.fetch_sub((int32_t)readable, std::memory_order_seq_cst);
            AdvanceHead();
            continue;
        }
        memcpy(record, h->data + (r & (h->size - 1)), size);
        return true;
    }
}

void IntegrationBlockQueue::Pop(uint32_t size)
{
    Block* h = m_Head.load(std::memory_order_relaxed);
    if (h == nullptr)
        return;
    h->readPos.fetch_add(size, std::memory_order_seq_cst);
    m_Used.fetch_sub((int32_t)size, std::memory_order_seq_cst);
    AdvanceHead();
}

void IntegrationBlockQueue::FreeAll()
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
    m_Used.store(0, std::memory_order_release);
}

int IntegrationBlockQueue::GetBlockCount() const
{
    int n = 0;
    for (Block* b = m_Head.load(std::memory_order_acquire); b; b = b->next.load(std::memory_order_acquire))
        ++n;
    return n;
}

// =====================================================================================
// [SECTION] Integration queues
// =====================================================================================
IntegrationQueues::IntegrationQueues() : m_InstanceIDs(kInstanceIDFirstBlock, kMemSerialization), m_Uploads(kUploadFirstBlock, kMemSerialization)
{
}

void IntegrationQueues::FreeAll()
{
    m_InstanceIDs.FreeAll();
    m_Uploads.FreeAll();
}

bool IntegrationQueues::Integrate(int timeLimitMs, IntegrationTarget& target, bool waitForLock)
{
    if (IsEmpty())
        return true;
    const int64_t start = NowNs();
    auto lock = [&] {
        if (target.TryLockIntegration())
            return true;
        if (!waitForLock)
            return false;
        while (!target.TryLockIntegration())
            std::this_thread::yield();
        return true;
    };

    if (ElapsedMs(start) < timeLimitMs)
    {
        InstanceID id;
        while (m_InstanceIDs.Peek(&id, sizeof(id)))
        {
            if (!lock())
                return false;
            target.TakeObjectAwaitingIntegration(id);
            m_InstanceIDs.Pop(sizeof(id));
            if (ElapsedMs(start) >= timeLimitMs)
                break;
        }
    }

    UploadRecord record;
    while (ElapsedMs(start) < timeLimitMs && m_Uploads.Peek(&record, sizeof(record)))
    {
        if (!target.IsUploadComplete(record.uploadHandle, record.fence) || !lock())
            return false;
        target.TakeObjectAwaitingIntegration(record.instanceID);
        m_Uploads.Pop(sizeof(record));
    }
    return IsEmpty();
}
