#include "Runtime/Core/Allocator/IphoneNewLabelAllocator.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "Runtime/Core/Allocator/HeaderedBlock.h"
#include "Runtime/Core/Allocator/RetiredBlocks.h"

namespace
{
// The C library's own guarantee for malloc on this platform.
const size_t kMallocAlignment = alignof(max_align_t);
}

IphoneNewLabelAllocator::~IphoneNewLabelAllocator()
{
    // Live blocks stay with the C library; a later free still reaches free() (RetiredBlocks.h).
    // Live small blocks stay in their retired slabs (m_Small's destructor).
    SpinLock::AutoLock lock(m_Lock);
    RetireTrackedBlocks(m_Tracker, RetiredKind::System);
}

void IphoneNewLabelAllocator::Track(void* p)
{
    int64_t nodes;
    SpinLock::AutoLock lock(m_Lock);
    m_Tracker.Add(p, nodes);
}

bool IphoneNewLabelAllocator::Untrack(void* p)
{
    int64_t nodes;
    SpinLock::AutoLock lock(m_Lock);
    return m_Tracker.Remove(p, nodes);
}

void* IphoneNewLabelAllocator::Allocate(size_t size, size_t alignment)
{
    if (alignment <= 16 && size - 1 < SmallBlockHeap::kMaxSize)
        if (void* small = m_Small.Allocate(size))
            return small;
    void* p = nullptr;
    if (alignment > kMallocAlignment)
    {
        if (posix_memalign(&p, alignment, size) != 0)
            return nullptr;
    }
    else if ((p = malloc(size)) == nullptr)
        return nullptr;
    Track(p);
    return p;
}

void* IphoneNewLabelAllocator::Reallocate(void* p, size_t size, size_t alignment)
{
    if (p != nullptr && m_Small.InSlab(p))
    {
        // As realloc: size 0 frees (a block not live stays as it is).
        if (size == 0)
        {
            m_Small.Free(p);
            return nullptr;
        }
        return m_Small.Reallocate(p, size, alignment, alignment <= 16, *this);
    }
    if (p != nullptr && !Contains(p))
        return nullptr;
    if (size != 0 && alignment > kMallocAlignment)
    {
        void* fresh = nullptr;
        if (posix_memalign(&fresh, alignment, size) != 0)
            return nullptr;
        if (p != nullptr)
        {
            const size_t old = malloc_usable_size(p);
            memcpy(fresh, p, old < size ? old : size);
            Untrack(p);
            free(p);
        }
        Track(fresh);
        return fresh;
    }
    if (p != nullptr)
        Untrack(p);
    void* fresh = realloc(p, size);
    if (fresh != nullptr)
        Track(fresh);
    else if (p != nullptr && size != 0)
        Track(p);
    return fresh;
}

bool IphoneNewLabelAllocator::TryDeallocate(void* p)
{
    if (p == nullptr || m_Small.Free(p))
        return true;
    if (!Untrack(p))
        return false;
    free(p);
    return true;
}

void IphoneNewLabelAllocator::Deallocate(void* p)
{
    TryDeallocate(p);
}

bool IphoneNewLabelAllocator::Contains(const void* p) const
{
    if (m_Small.InSlab(p))
        return m_Small.Owns(p);
    SpinLock::AutoLock lock(m_Lock);
    return m_Tracker.Contains(p);
}

size_t IphoneNewLabelAllocator::GetPtrSize(const void* p) const
{
    if (m_Small.InSlab(p))
        return m_Small.Owns(p) ? HeaderedBlock::Size(p) : 0;
    // Only asked about pointers it owns, which the C library can size.
    return Contains(p) ? malloc_usable_size(const_cast<void*>(p)) : 0;
}
