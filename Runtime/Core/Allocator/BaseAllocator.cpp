/*
 * Gives each allocator the next id from an atomic counter and, by default, checks Contains before
 * freeing.
 */
#include "Runtime/Core/Allocator/BaseAllocator.h"

static std::atomic<int32_t> s_NextAllocatorId{1};

BaseAllocator::BaseAllocator(const char* name)
    : m_Name(name), m_Id(s_NextAllocatorId.fetch_add(1, std::memory_order_relaxed))
{
}

bool BaseAllocator::TryDeallocate(void* p)
{
    if (!Contains(p))
        return false;
    Deallocate(p);
    return true;
}
