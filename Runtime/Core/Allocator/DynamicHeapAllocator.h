// Pooled heap: TLSF heaps over pools of a fixed size for small blocks, headered C-library blocks
// for large ones. The bootstrap allocator that serves everything before activation is one.
#pragma once

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Memory/AddressRangeTable.h"
#include "Runtime/Core/Threads/Mutex.h"

namespace tlsf { struct Heap; }

template<class LLAlloc>
class DynamicHeapAllocator : public BaseAllocator
{
public:
    DynamicHeapAllocator(size_t poolSize, size_t splitThreshold, bool useLocking, const char* name);
    ~DynamicHeapAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* p, size_t size, size_t alignment) override;
    void Deallocate(void* p) override;
    bool TryDeallocate(void* p) override;
    bool Contains(const void* p) const override;
    size_t GetPtrSize(const void* p) const override;
    bool CheckIntegrity() override;

    int GetPoolCount() const;

    struct Pool
    {
        Pool* prev;
        Pool* next;
        tlsf::Heap* heap;
        char* memory;
        size_t size;
        int32_t liveCount;
        int32_t listIndex;
    };
    struct LargeBlock
    {
        LargeBlock* prev;
        LargeBlock* next;
        void* raw;
        void* user;
        size_t rawSize;
        size_t size;
    };

private:
    // TryDeallocate's work, called directly by Deallocate and Reallocate (no virtual call).
    bool Free(void* p);
    void* AllocateLocked(size_t size, size_t alignment);
    Pool* FindPool(const void* p) const;
    LargeBlock* FindLarge(const void* p) const;
    void UnlinkLarge(LargeBlock* b);
    void Unlink(Pool*& list, Pool* pool);
    void PushFront(Pool*& list, Pool* pool);
    void* AllocateLarge(size_t size, size_t alignment);
    void DestroyPools(Pool*& list);

    Pool* m_Pools[2] = {nullptr, nullptr};
    LargeBlock* m_LargeBlocks = nullptr;
    // Every pool's memory, and each large block's user pointer (as a range of one byte, tagged
    // by the value's low bit): owner look-ups of a free need no lock, and the lookups under the
    // lock no walk of the lists.
    AddressRangeTable m_Ranges;
    mutable Mutex m_Mutex;
    bool m_UseLocking;
    size_t m_PoolSize;
    size_t m_SplitThreshold;
};

struct LowLevelAllocator;
extern template class DynamicHeapAllocator<LowLevelAllocator>;
