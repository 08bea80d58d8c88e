// Single-producer single-consumer byte queue of chained blocks that hands objects read on the
// loading thread to the main thread for integration. Each block is a ring; a record never
// straddles a ring's end: the producer skips the bytes it cannot use there and the consumer skips
// the same bytes. Storage grows by chaining blocks and is never copied.
//
// It lives below the loading layer so that the persistent manager can fill it directly; the
// time-sliced integration that drains it is the loading layer's.
//
// Threads: Push* on the producing thread only; Peek, Pop and FreeAll on the consuming thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Memory/MemoryLabels.h"

class IntegrationQueue
{
public:
    static constexpr uint32_t kNoCapacityLimit = 0xFFFFFFFFu;
    static constexpr uint32_t kFirstBlockSize = 4096;

    // firstBlockSize is rounded up to a power of two.
    explicit IntegrationQueue(uint32_t firstBlockSize = kFirstBlockSize, MemLabelId label = kMemSerialization);
    ~IntegrationQueue() { FreeAll(); }
    IntegrationQueue(const IntegrationQueue&) = delete;
    IntegrationQueue& operator=(const IntegrationQueue&) = delete;

    // Producer, one 4-byte value. A block that fills gets its successor at once, twice the size
    // of all blocks so far or more. False when the queue is full (the capacity is reached, or the
    // tail block is full and no successor could be made).
    bool Push32(uint32_t value);
    // Producer, a record of any size (the upload records). A successor block is made only when the
    // record does not fit. False only when the capacity refuses the record or a block cannot be made.
    bool Push(const void* record, uint32_t size);
    // Consumer: copies the next record without taking it; false when the queue is empty for now.
    bool Peek(void* record, uint32_t size);
    // Consumer: drops the record Peek returned.
    void Pop(uint32_t size);
    bool IsEmpty() const { return m_Fill.load(std::memory_order_acquire) == 0; }
    // Consumer side, after the producer is done: frees every block; the queue stays unusable.
    void FreeAll();

    // Bytes queued, the skipped ones included.
    uint32_t GetFill() const { return m_Fill.load(std::memory_order_acquire); }
    int32_t GetTotalBlockBytes() const { return m_TotalBlockBytes.load(std::memory_order_acquire); }
    int GetBlockCount() const;
    // Size of the tail block (the one the producer writes).
    uint32_t GetTailBlockSize() const;
    void SetCapacity(uint32_t capacity) { m_Capacity = capacity; }

private:
    struct Block
    {
        uint8_t* buffer;
        bool ownsBuffer;
        MemLabelId label;
        uint32_t size;                    // a power of two
        std::atomic<uint32_t> readOffset; // running totals, taken modulo the size
        std::atomic<uint32_t> writeOffset;
        std::atomic<Block*> next;
    };
    Block* NewBlock(uint32_t size);
    void FreeBlock(Block* block);
    // A block sized to the total of all blocks so far, not yet chained; null when it cannot be made.
    Block* NewSuccessor();
    void AppendBlock(Block* block);
    // Drops an exhausted head block when it has a successor; true when it did.
    bool AdvanceHead();

    uint32_t m_Capacity = kNoCapacityLimit;
    MemLabelId m_Label;
    std::atomic<int32_t> m_TotalBlockBytes{0};
    std::atomic<uint32_t> m_Fill{0};
    std::atomic<Block*> m_Head{nullptr};
    Block* m_Tail = nullptr; // producer only
};
