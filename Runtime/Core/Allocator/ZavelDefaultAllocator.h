// General heap: headered blocks from the C library, with every handed-out pointer tracked so
// that Contains answers without reading foreign memory.
#pragma once

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/PointerTracker.h"
#include "Runtime/Core/Allocator/SmallBlockHeap.h"
#include "Runtime/Core/Allocator/SpinLock.h"

template<class LLAlloc>
class ZavelDefaultAllocator : public BaseAllocator
{
public:
    explicit ZavelDefaultAllocator(const char* name) : BaseAllocator(name) {}
    ~ZavelDefaultAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* p, size_t size, size_t alignment) override;
    void Deallocate(void* p) override;
    bool TryDeallocate(void* p) override;
    bool Contains(const void* p) const override;
    size_t GetPtrSize(const void* p) const override;

    // Small blocks live in per-thread slabs; see the statistics section of the source.
    size_t GetUsedBytes() const override;
    size_t GetReservedBytes() const override;
    size_t GetPeakUsedBytes() const override;
    size_t GetBookkeepingBytes() const override;
    int GetAllocationCount() const override;

    size_t GetTrackedRegionCount() const;
    SmallBlockHeap& GetSmallBlockHeap() { return m_Small; }

private:
    // Bytes of header and worst-case padding counted per block at alignment 16.
    static const size_t kBlockOverhead = 23;
    void AddBlockLocked(void* user, size_t size);
    bool RemoveBlockLocked(void* user);

    mutable SpinLock m_Lock;
    PointerTracker m_Tracker;
    // Blocks of at most SmallBlockHeap::kMaxSize bytes at alignment 16 (see SmallBlockHeap.h for
    // why they have no headered layout); the rest are headered blocks from LLAlloc tracked in
    // m_Tracker. Used and peak bytes of both are counted here.
    SmallBlockHeap m_Small;

};

struct LowLevelAllocator;
extern template class ZavelDefaultAllocator<LowLevelAllocator>;
