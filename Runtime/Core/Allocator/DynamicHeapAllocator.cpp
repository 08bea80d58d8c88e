/*
 * Serves a request from a pool where it can, and otherwise from a block of its own obtained
 * through LLAlloc. Allocate picks one of two pool lists by rounded size, tries the front pool,
 * then for smaller requests the other pools and a new one, and falls back to AllocateLarge. Both
 * kinds of memory are entered in m_Ranges, which is how Free, Reallocate and GetPtrSize find the
 * owner of a bare pointer. The lists, the ranges and the counters have to change together, so the
 * private helpers expect their caller to hold the lock where locking is on.
 */
#include "Runtime/Core/Allocator/DynamicHeapAllocator.h"

#include <cstring>
#include <unistd.h>

#include "Runtime/Core/Allocator/HeaderedBlock.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Allocator/TLSF.h"
#include "Runtime/Core/Log/LogReport.h"


namespace
{
// Scoped lock that does nothing when the flag is off. The flag is kept so that the destructor
// unlocks exactly when the constructor locked.
class OptionalLock
{
public:
    OptionalLock(Mutex& m, bool on) : m_Mutex(m), m_On(on) { if (m_On) m_Mutex.Lock(); }
    ~OptionalLock() { if (m_On) m_Mutex.Unlock(); }
private:
    Mutex& m_Mutex;
    bool m_On;
};
}

template<class LLAlloc>
DynamicHeapAllocator<LLAlloc>::DynamicHeapAllocator(size_t poolSize, size_t splitThreshold, bool useLocking, const char* name)
    : BaseAllocator(name), m_UseLocking(useLocking), m_PoolSize(poolSize), m_SplitThreshold(splitThreshold)
{
}

template<class LLAlloc>
DynamicHeapAllocator<LLAlloc>::~DynamicHeapAllocator()
{
    Mutex::AutoLock lock(m_Mutex);
    DestroyPools(m_Pools[0]);
    DestroyPools(m_Pools[1]);
}

// Leaves m_Ranges and the counters as they are, so it suits only the destructor. The next pointer
// is read first because the record holding it is freed, and the heap goes before the memory it was
// created over.
template<class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::DestroyPools(Pool*& list)
{
    while (list != nullptr)
    {
        Pool* next = list->next;
        tlsf::Destroy(list->heap);
        LLAlloc::Free(list->memory);
        LLAlloc::Free(list);
        list = next;
    }
}

// The list must be the one that holds the pool: a pool without a predecessor is taken to be its
// head, and the head is then moved on.
template<class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::Unlink(Pool*& list, Pool* pool)
{
    if (pool->prev != nullptr)
        pool->prev->next = pool->next;
    else
        list = pool->next;
    if (pool->next != nullptr)
        pool->next->prev = pool->prev;
    pool->prev = pool->next = nullptr;
}

// The front is the place Allocate and FindPool try first, so new pools and pools that just served
// a request are put there.
template<class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::PushFront(Pool*& list, Pool* pool)
{
    pool->prev = nullptr;
    pool->next = list;
    if (list != nullptr)
        list->prev = pool;
    list = pool;
}

template<class LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::Allocate(size_t size, size_t alignment)
{
    OptionalLock lock(m_Mutex, m_UseLocking);
    return AllocateLocked(size, alignment);
}

template<class LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::AllocateLocked(size_t size, size_t alignment)
{
    // Round to the alignment, then to the TLSF class granularity so that the list choice and
    // the pool search see the size the heap will really look for.
    size_t r;
    // Adding alignment - 1 and masking rounds up, which needs a power of two. A size near the top
    // of the range would wrap to a tiny one, so overflow fails the request.
    if (__builtin_add_overflow(size, alignment - 1, &r))
    {
        ReportLogMessage("Size overflow in allocator.", 0, "", 107, 17, 0);
        return nullptr;
    }
    r &= ~(alignment - 1);
    // Above 32, each power-of-two range is cut into 32 steps and r goes up to the next step. With
    // alignment 16, a size of 5000 becomes 5008, whose range starts at 4096 and has steps of 128,
    // giving 5120. The test also keeps zero away from __builtin_clzll and the shift from going
    // negative.
    if (r > 32)
    {
        const size_t granule = size_t(1) << ((63 - __builtin_clzll(r)) - 5);
        if (__builtin_add_overflow(r, granule - 1, &r))
        {
            ReportLogMessage("Size overflow in allocator.", 0, "", 107, 17, 0);
            return nullptr;
        }
        r &= ~(granule - 1);
    }
    Pool*& list = m_Pools[r < m_SplitThreshold ? 0 : 1];

    void* p = nullptr;
    Pool* from = nullptr;
    // The limits compare the unrounded size. With pools of 1024 KB, a request below 1024 KB may
    // use the front pool, but only one below 256 KB goes on to search the rest or create a pool.
    if (size < m_PoolSize && list != nullptr)
    {
        p = tlsf::Allocate(list->heap, r, alignment);
        from = list;
    }
    if (p == nullptr && size < m_PoolSize / 4)
    {
        for (Pool* pool = list; pool != nullptr && p == nullptr; pool = pool->next)
        {
            if ((p = tlsf::Allocate(pool->heap, r, alignment)) != nullptr)
            {
                // Relinking during the walk does no harm, because p is now set and ends the loop.
                from = pool;
                Unlink(list, pool);
                PushFront(list, pool);
            }
        }
        if (p == nullptr && 2 * size < m_PoolSize)
        {
            // When memory is short, ever smaller pools are tried, as long as they exceed twice the
            // request. For 200 KB and pools of 1024 KB that means 1024 and 512; 256 is not above
            // 400, so the request then goes to AllocateLarge.
            for (size_t request = m_PoolSize; request > 2 * size; request /= 2)
            {
                char* memory = static_cast<char*>(LLAlloc::Malloc(request));
                if (memory == nullptr)
                    continue;
                Pool* pool = static_cast<Pool*>(LLAlloc::Malloc(sizeof(Pool)));
                tlsf::Heap* heap = pool != nullptr ? tlsf::Create(memory, request) : nullptr;
                if (heap == nullptr)
                {
                    LLAlloc::Free(pool);
                    LLAlloc::Free(memory);
                    continue;
                }
                *pool = Pool{nullptr, nullptr, heap, memory, request, 0, r < m_SplitThreshold ? 0 : 1};
                // A pool missing from the ranges could not be found again once it left the front
                // of its list, so a failed insert undoes the whole pool and tries the next smaller
                // size.
                if (!m_Ranges.Insert(memory, memory + request, pool))
                {
                    tlsf::Destroy(heap);
                    LLAlloc::Free(pool);
                    LLAlloc::Free(memory);
                    continue;
                }
                AddLocked(m_ReservedBytes, static_cast<int64_t>(request));
                PushFront(list, pool);
                p = tlsf::Allocate(heap, r, alignment);
                from = pool;
                break;
            }
        }
    }
    if (p != nullptr)
    {
        // Used bytes count the heap's block size, not the requested size. Free subtracts the same
        // measure, which keeps the total balanced.
        ++from->liveCount;
        AddLocked(m_UsedBytes, static_cast<int64_t>(tlsf::BlockSize(p)));
        UpdatePeak(m_UsedBytes.load(std::memory_order_relaxed));
        AddLocked(m_AllocationCount, 1);
        return p;
    }
    return AllocateLarge(size, alignment);
}

template<class LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::AllocateLarge(size_t size, size_t alignment)
{
    size_t rawSize;
    if (!HeaderedBlock::RawSize(size, alignment, rawSize))
        return nullptr;
    void* raw = nullptr;
    // Makes five attempts with growing pauses of 50, 100, 150 and 200 ms between them, so a
    // request that finally fails has waited about half a second.
    for (int attempt = 1; attempt <= 5; ++attempt)
    {
        if ((raw = LLAlloc::Malloc(rawSize)) != nullptr)
            break;
        if (attempt == 5)
        {
            PrintfConsole("DynamicHeapAllocator out of memory - Could not get memory for large allocation %llu!\n", (unsigned long long)size);
            return nullptr;
        }
        PrintfConsole("DynamicHeapAllocator allocation probe %d failed - Could not get memory for large allocation %llu.\n", attempt, (unsigned long long)size);
        usleep(static_cast<useconds_t>(attempt * 50000));
    }
    LargeBlock* record = static_cast<LargeBlock*>(LLAlloc::Malloc(sizeof(LargeBlock)));
    if (record == nullptr)
    {
        LLAlloc::Free(raw);
        return nullptr;
    }
    void* user = HeaderedBlock::Write(raw, size, alignment);
    // The record's address is stored with its low bit set, which is what tells it from a Pool in
    // FindPool and FindLarge. The record is linked only after the insert succeeds, so the failure
    // path has just two blocks to free.
    if (!m_Ranges.Insert(user, static_cast<char*>(user) + 1, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(record) | 1)))
    {
        LLAlloc::Free(record);
        LLAlloc::Free(raw);
        return nullptr;
    }
    *record = LargeBlock{nullptr, m_LargeBlocks, raw, user, rawSize, size};
    if (m_LargeBlocks != nullptr)
        m_LargeBlocks->prev = record;
    m_LargeBlocks = record;
    // Reserved and used bytes both grow by the requested size; what the header and alignment add
    // is counted as bookkeeping. Free must mirror all three.
    AddLocked(m_ReservedBytes, static_cast<int64_t>(size));
    AddLocked(m_UsedBytes, static_cast<int64_t>(size));
    AddLocked(m_BookkeepingBytes, static_cast<int64_t>(rawSize - size));
    UpdatePeak(m_UsedBytes.load(std::memory_order_relaxed));
    AddLocked(m_AllocationCount, 1);
    return user;
}

template<class LLAlloc>
typename DynamicHeapAllocator<LLAlloc>::Pool* DynamicHeapAllocator<LLAlloc>::FindPool(const void* p) const
{
    // The pools allocated from last sit at the lists' fronts and take most frees.
    const char* c = static_cast<const char*>(p);
    for (Pool* front : m_Pools)
        if (front != nullptr && c >= front->memory && c < front->memory + front->size)
            return front;
    // An odd value belongs to a large block and is reported as no pool. Zero is even and comes out
    // as null.
    const uintptr_t v = reinterpret_cast<uintptr_t>(m_Ranges.Find(p));
    return (v & 1) == 0 ? reinterpret_cast<Pool*>(v) : nullptr;
}

template<class LLAlloc>
typename DynamicHeapAllocator<LLAlloc>::LargeBlock* DynamicHeapAllocator<LLAlloc>::FindLarge(const void* p) const
{
    // Only a block's own user pointer: its range is that one byte.
    const uintptr_t v = reinterpret_cast<uintptr_t>(m_Ranges.Find(p));
    return (v & 1) != 0 ? reinterpret_cast<LargeBlock*>(v & ~uintptr_t(1)) : nullptr;
}

// Only detaches the block; the caller still has to free the raw memory and the record.
template<class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::UnlinkLarge(LargeBlock* b)
{
    m_Ranges.Remove(b->user);
    (b->prev != nullptr ? b->prev->next : m_LargeBlocks) = b->next;
    if (b->next != nullptr)
        b->next->prev = b->prev;
}

template<class LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::TryDeallocate(void* p)
{
    return Free(p);
}

template<class LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::Free(void* p)
{
    // Freeing null counts as success, while false means that the pointer belongs to no pool or
    // large block here.
    if (p == nullptr)
        return true;
    OptionalLock lock(m_Mutex, m_UseLocking);
    if (Pool* pool = FindPool(p))
    {
        // The block size has to be read before the heap takes the block back.
        AddLocked(m_UsedBytes, -static_cast<int64_t>(tlsf::BlockSize(p)));
        AddLocked(m_AllocationCount, -1);
        tlsf::Free(pool->heap, p);
        // A pool is given back as soon as its last block is freed. Its range is removed before its
        // memory is released, so no look-up can lead to a pool that is gone.
        if (--pool->liveCount == 0)
        {
            Unlink(m_Pools[pool->listIndex], pool);
            m_Ranges.Remove(pool->memory);
            tlsf::Destroy(pool->heap);
            AddLocked(m_ReservedBytes, -static_cast<int64_t>(pool->size));
            LLAlloc::Free(pool->memory);
            LLAlloc::Free(pool);
        }
        return true;
    }
    if (LargeBlock* b = FindLarge(p))
    {
        AddLocked(m_UsedBytes, -static_cast<int64_t>(b->size));
        AddLocked(m_BookkeepingBytes, -static_cast<int64_t>(b->rawSize - b->size));
        AddLocked(m_AllocationCount, -1);
        AddLocked(m_ReservedBytes, -static_cast<int64_t>(b->size));
        UnlinkLarge(b);
        LLAlloc::Free(b->raw);
        LLAlloc::Free(b);
        return true;
    }
    return false;
}

// Drops the result of Free, so a pointer that is not owned here is ignored without a report.
template<class LLAlloc>
void DynamicHeapAllocator<LLAlloc>::Deallocate(void* p)
{
    Free(p);
}

// Null allocates and size zero frees, both before the lock is taken. A pointer not owned here
// gives null, and when no new block can be had the old one stays valid and untouched.
template<class LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::Reallocate(void* p, size_t size, size_t alignment)
{
    if (p == nullptr)
        return Allocate(size, alignment);
    if (size == 0)
    {
        Deallocate(p);
        return nullptr;
    }
    OptionalLock lock(m_Mutex, m_UseLocking);
    size_t oldSize;
    if (Pool* pool = FindPool(p))
    {
        oldSize = tlsf::BlockSize(p);
        size_t rounded;
        // Resizing in place keeps the address, so it is tried only if that address already meets
        // the requested alignment.
        if ((reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0 &&
            !__builtin_add_overflow(size, alignment - 1, &rounded))
        {
            rounded &= ~(alignment - 1);
            if (tlsf::ReallocateInPlace(pool->heap, p, rounded) != nullptr)
            {
                const size_t newSize = tlsf::BlockSize(p);
                // The new size is added before the old one is taken off, so the peak sees both, as
                // it does when a block moves. Growing a lone block from 1024 to 2048 bytes records
                // a peak of at least 3072.
                AddLocked(m_UsedBytes, static_cast<int64_t>(newSize));
                UpdatePeak(m_UsedBytes.load(std::memory_order_relaxed));
                AddLocked(m_UsedBytes, -static_cast<int64_t>(oldSize));
                return p;
            }
        }
    }
    else if (FindLarge(p) != nullptr)
        oldSize = HeaderedBlock::Size(p);
    else
        return nullptr;
    void* fresh = AllocateLocked(size, alignment);
    if (fresh == nullptr)
        return nullptr;
    memcpy(fresh, p, size < oldSize ? size : oldSize);
    Free(p);
    return fresh;
}

template<class LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::Contains(const void* p) const
{
    // Any byte of a pool, or a large block's own pointer: what FindPool and FindLarge accept.
    return m_Ranges.Contains(p);
}

// The pointer must be owned here, since anything outside the pools is read as a headered block.
// For a pool block the result can exceed the size asked for.
template<class LLAlloc>
size_t DynamicHeapAllocator<LLAlloc>::GetPtrSize(const void* p) const
{
    OptionalLock lock(m_Mutex, m_UseLocking);
    if (FindPool(p) != nullptr)
        return tlsf::BlockSize(p);
    return HeaderedBlock::Size(p);
}

template<class LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::CheckIntegrity()
{
    OptionalLock lock(m_Mutex, true);
    bool ok = true;
    // Check stands before ok in the expression so that every pool is still checked after one has
    // failed.
    for (Pool* list : m_Pools)
        for (Pool* pool = list; pool != nullptr; pool = pool->next)
            ok = tlsf::Check(pool->heap) && ok;
    for (Pool* list : m_Pools)
        for (Pool* pool = list; pool != nullptr; pool = pool->next)
            tlsf::Walk(pool->heap, [](void*, size_t, bool, void*) {}, nullptr);
    return ok;
}

// Counts the pools of both lists but no large blocks, and locks even when m_UseLocking is off.
template<class LLAlloc>
int DynamicHeapAllocator<LLAlloc>::GetPoolCount() const
{
    OptionalLock lock(m_Mutex, true);
    int n = 0;
    for (Pool* list : m_Pools)
        for (Pool* pool = list; pool != nullptr; pool = pool->next)
            ++n;
    return n;
}

// The template bodies are in this .cpp, so another LLAlloc type needs its own instantiation here.
template class DynamicHeapAllocator<LowLevelAllocator>;
