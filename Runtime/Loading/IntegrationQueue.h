// Single-producer single-consumer byte queues that hand objects read on the loading thread to the
// main thread for integration. Records never straddle a block end: the producer skips the bytes
// left at the end of a block and the consumer skips the same bytes. Storage grows by doubling and
// is never copied.
//
// Threads: Push* on the loading thread only; Pop*, Integrate and Free on the main thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Objects/ObjectDefines.h"

class IntegrationBlockQueue
{
public:
    static constexpr uint32_t kNoCapacityLimit = 0xFFFFFFFFu;

    // firstBlockSize is rounded up to a power of two.
    IntegrationBlockQueue(uint32_t firstBlockSize, MemLabelId label);
    ~IntegrationBlockQueue() { FreeAll(); }
    IntegrationBlockQueue(const IntegrationBlockQueue&) = delete;
    IntegrationBlockQueue& operator=(const IntegrationBlockQueue&) = delete;

    // Producer. False only when the capacity limit refuses the record or a block cannot be made.
    bool Push(const void* record, uint32_t size);
    // Consumer: copies the next record without taking it; false when the queue is empty for now.
    bool Peek(void* record, uint32_t size);
    // Consumer: drops the record Peek returned.
    void Pop(uint32_t size);
    bool IsEmpty() const { return m_Used.load(std::memory_order_acquire) == 0; }
    // Consumer side, after the producer is done: frees every block; the queue stays unusable.
    void FreeAll();

    int32_t GetUsedBytes() const { return m_Used.load(std::memory_order_acquire); }
    int32_t GetTotalBlockBytes() const { return m_TotalBlockBytes.load(std::memory_order_acquire); }
    int GetBlockCount() const;
    void SetCapacity(uint32_t capacity) { m_Capacity = capacity; }

private:
    struct Block
    {
        uint8_t* data;
        bool ownsData;
        MemLabelId label;
        uint32_t size;
        std::atomic<uint32_t> readPos;
        std::atomic<uint32_t> writePos;
        std::atomic<Block*> next;
    };
    Block* NewBlock(uint32_t size);
    void FreeBlock(Block* block);
    // Drops an exhausted head block when it has a successor; true when it did.
    bool AdvanceHead();

    uint32_t m_Capacity = kNoCapacityLimit;
    MemLabelId m_Label;
    std::atomic<int32_t> m_TotalBlockBytes{0};
    std::atomic<int32_t> m_Used{0};
    std::atomic<Block*> m_Head{nullptr};
    Block* m_Tail = nullptr; // producer only
};

// Object whose pixel data is still being uploaded to the graphics device.
struct UploadRecord
{
    uint64_t uploadHandle;
    uint64_t fence;
    int32_t instanceID;
    int32_t unused;
};
static_assert(sizeof(UploadRecord) == 24, "upload records are 24 bytes");

// What integration needs of the persistent manager and the graphics layer.
class IntegrationTarget
{
public:
    virtual ~IntegrationTarget() {}
    // Tries the persistent manager's integration lock without waiting.
    virtual bool TryLockIntegration() = 0;
    // Entered with the integration lock held; releases it. Ids no longer awaiting are ignored.
    virtual void TakeObjectAwaitingIntegration(InstanceID id) = 0;
    virtual bool IsUploadComplete(uint64_t handle, uint64_t fence) = 0;
};

class IntegrationQueues
{
public:
    static constexpr uint32_t kInstanceIDFirstBlock = 4096;
    static constexpr uint32_t kUploadFirstBlock = 32768;

    IntegrationQueues();

    bool PushInstanceID(InstanceID id) { return m_InstanceIDs.Push(&id, sizeof(id)); }
    bool PushUpload(const UploadRecord& record) { return m_Uploads.Push(&record, sizeof(record)); }
    // Main thread; true when both queues are empty. Stops when the integration lock is busy, an
    // upload is unfinished or the time limit (milliseconds) is spent. With waitForLock a busy lock
    // is waited for instead: a frame that must end a load whatever the loading thread is doing
    // (it holds the lock while it reads the next operation's objects) is not cut short by it.
    bool Integrate(int timeLimitMs, IntegrationTarget& target, bool waitForLock = false);
    bool IsEmpty() const { return m_InstanceIDs.IsEmpty() && m_Uploads.IsEmpty(); }
    void FreeAll();

    IntegrationBlockQueue& InstanceIDQueue() { return m_InstanceIDs; }
    IntegrationBlockQueue& UploadQueue() { return m_Uploads; }

private:
    IntegrationBlockQueue m_InstanceIDs;
    IntegrationBlockQueue m_Uploads;
};
