// The allocator interface the memory manager hands each label's requests to.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class StackAllocator;

class BaseAllocator
{
public:
    explicit BaseAllocator(const char* name);
    virtual ~BaseAllocator() {}
    BaseAllocator(const BaseAllocator&) = delete;
    BaseAllocator& operator=(const BaseAllocator&) = delete;

    // Alignments from the memory manager are multiples of 16.
    virtual void* Allocate(size_t size, size_t alignment) = 0;
    virtual void* Reallocate(void* p, size_t size, size_t alignment) = 0;
    virtual void Deallocate(void* p) = 0;
    // Frees p when this allocator owns it; false (and nothing freed) otherwise.
    virtual bool TryDeallocate(void* p);
    virtual bool Contains(const void* p) const = 0;
    virtual size_t GetPtrSize(const void* p) const = 0;
    virtual bool IsUsableOnThisThread() const { return true; }
    virtual bool CheckIntegrity() { return true; }

    virtual size_t GetUsedBytes() const { return m_UsedBytes.load(std::memory_order_relaxed); }
    virtual size_t GetReservedBytes() const { return m_ReservedBytes.load(std::memory_order_relaxed); }
    virtual size_t GetPeakUsedBytes() const { return m_PeakUsedBytes.load(std::memory_order_relaxed); }
    virtual size_t GetBookkeepingBytes() const { return m_BookkeepingBytes.load(std::memory_order_relaxed); }
    virtual int GetAllocationCount() const { return m_AllocationCount.load(std::memory_order_relaxed); }

    virtual void ThreadInitialize(StackAllocator*) {}
    virtual void ThreadCleanup() {}
    virtual void FrameMaintenance(bool /*cleanup*/) {}

    const char* GetName() const { return m_Name; }
    int GetId() const { return m_Id; }

protected:
    // Counters are atomics so that readers on other threads never race the writers. Allocators
    // that update them under their own lock use the *Locked helpers (plain load + store); lock-free
    // allocators use fetch_add.
    static void AddLocked(std::atomic<uint64_t>& c, int64_t delta)
    {
        c.store(c.load(std::memory_order_relaxed) + static_cast<uint64_t>(delta), std::memory_order_relaxed);
    }
    static void AddLocked(std::atomic<int32_t>& c, int32_t delta)
    {
        c.store(c.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    }
    void UpdatePeak(uint64_t used)
    {
        uint64_t peak = m_PeakUsedBytes.load(std::memory_order_relaxed);
        while (used > peak && !m_PeakUsedBytes.compare_exchange_weak(peak, used, std::memory_order_relaxed))
        {
        }
    }

    const char* m_Name;
    int32_t m_Id;
    std::atomic<int32_t> m_AllocationCount{0};
    std::atomic<uint64_t> m_UsedBytes{0};
    std::atomic<uint64_t> m_ReservedBytes{0};
    std::atomic<uint64_t> m_PeakUsedBytes{0};
    std::atomic<uint64_t> m_BookkeepingBytes{0};
};

// Effective alignment of every manager request: at least 16 and a multiple of 16.
inline size_t NormalizeAllocAlignment(size_t alignment)
{
    return ((alignment - 1) | 15) + 1;
}

inline uintptr_t AlignUpPtr(uintptr_t p, size_t alignment)
{
    return (p + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
}
