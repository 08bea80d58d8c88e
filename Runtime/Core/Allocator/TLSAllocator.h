// Front for TempAlloc: routes each request to the calling thread's StackAllocator. Only one may
// exist at a time because the thread's allocator lives in one thread-local slot.
#pragma once

#include "Runtime/Core/Allocator/BaseAllocator.h"

template<class Alloc>
class TLSAllocator : public BaseAllocator
{
public:
    static const int kMaxThreads = 128;

    explicit TLSAllocator(const char* name);
    ~TLSAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* p, size_t size, size_t alignment) override;
    void Deallocate(void* p) override { TryDeallocate(p); }
    bool TryDeallocate(void* p) override;
    bool Contains(const void* p) const override;
    size_t GetPtrSize(const void* p) const override;
    bool IsUsableOnThisThread() const override;

    size_t GetUsedBytes() const override;
    size_t GetReservedBytes() const override;
    size_t GetBookkeepingBytes() const override;

    void ThreadInitialize(StackAllocator* allocator) override;
    void ThreadCleanup() override;
    void FrameMaintenance(bool cleanup) override;

    // The calling thread's allocator, or null.
    static Alloc* GetCurrentAllocator();
};

class StackAllocator;
extern template class TLSAllocator<StackAllocator>;
