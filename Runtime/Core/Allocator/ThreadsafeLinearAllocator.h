// Job-temporary allocator: any number of threads bump-allocate from the current block with
// atomics; a block is reused once every allocation in it is freed. Requests that do not fit go
// to TempOverflow.
#pragma once

#include <atomic>

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/PointerTracker.h"
#include "Runtime/Core/Allocator/SpinLock.h"
#include "Runtime/Core/Threads/Mutex.h"

class ThreadsafeLinearAllocator : public BaseAllocator
{
public:
    ThreadsafeLinearAllocator(size_t blockSize, int maxBlocks, const char* name);
    ~ThreadsafeLinearAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* p, size_t size, size_t alignment) override;
    void Deallocate(void* p) override;
    bool TryDeallocate(void* p) override;
    bool Contains(const void* p) const override;
    size_t GetPtrSize(const void* p) const override;
    size_t GetUsedBytes() const override;
    size_t GetReservedBytes() const override;
    void FrameMaintenance(bool cleanup) override;

    int GetBlockCount() const { return m_BlockCount.load(std::memory_order_acquire); }
    int GetCurrentBlock() const { return m_CurrentBlock.load(std::memory_order_acquire); }
    int GetOverflowCount() const { return m_OverflowCount.load(std::memory_order_relaxed); }
    int GetFrameAllocationCount(int frame) const { return m_FrameCounters[frame & 3].load(std::memory_order_relaxed); }

    static const uint32_t kLiveMagic = 0xD06F00D;
    static const uint32_t kFreedMagic = 0xDCDCDCD;

private:
    // The used offset (low 32 bits) and the user count (high 32 bits) share one word, so that a
    // block is reset (offset back to 0) only while no allocation can be racing into it.
    struct Block
    {
        char* memory;
        std::atomic<uint64_t> state;
    };
    static uint32_t UsedOf(uint64_t s) { return static_cast<uint32_t>(s); }
    static uint32_t UsersOf(uint64_t s) { return static_cast<uint32_t>(s >> 32); }
    static const uint64_t kOneUser = uint64_t(1) << 32;

    bool AcquireNewBlockLocked(int current);
    int FindBlock(const void* p) const;
    bool IsLiveOverflow(const void* p) const;

    Block* m_Blocks;
    std::atomic<int32_t> m_CurrentBlock{-1};
    std::atomic<int32_t> m_BlockCount{0};
    std::atomic<int32_t> m_OverflowCount{0};
    size_t m_BlockSize;
    int m_MaxBlocks;
    Mutex m_Mutex;
    std::atomic<int32_t> m_Frame{0};
    std::atomic<int32_t> m_FrameCounters[4];
    // Overflow allocations by user pointer, so that ownership never depends on reading a tag
    // in front of a pointer that may not be ours.
    mutable SpinLock m_OverflowLock;
    PointerTracker m_Overflow;
};
