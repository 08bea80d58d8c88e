// The allocator of NewDelete (global operator new and delete). Small blocks (up to
// SmallBlockHeap::kMaxSize at alignment 16) come from a small-block heap of its own, the rest
// from the C library's malloc family. `new` is called for every small engine object and
// container node; a malloc, a lock and a table update each cost several times what the C
// library alone does. Ownership of C library blocks comes from a table of the pointers it handed
// out: asking the C library for the size of a pointer it may not own is undefined. Keeps no
// statistics.
#pragma once

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/PointerTracker.h"
#include "Runtime/Core/Allocator/SmallBlockHeap.h"
#include "Runtime/Core/Allocator/SpinLock.h"

class IphoneNewLabelAllocator : public BaseAllocator
{
public:
    explicit IphoneNewLabelAllocator(const char* name) : BaseAllocator(name) {}
    ~IphoneNewLabelAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* p, size_t size, size_t alignment) override;
    void Deallocate(void* p) override;
    bool TryDeallocate(void* p) override;
    bool Contains(const void* p) const override;
    size_t GetPtrSize(const void* p) const override;

    SmallBlockHeap& GetSmallBlockHeap() { return m_Small; }

private:
    void Track(void* p);
    bool Untrack(void* p);

    mutable SpinLock m_Lock;
    PointerTracker m_Tracker;
    SmallBlockHeap m_Small;
};
