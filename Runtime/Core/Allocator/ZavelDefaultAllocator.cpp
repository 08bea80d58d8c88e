#include "Runtime/Core/Allocator/ZavelDefaultAllocator.h"

#include <cstring>

#include "Runtime/Core/Allocator/HeaderedBlock.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Allocator/RetiredBlocks.h"

template<class LLAlloc>
ZavelDefaultAllocator<LLAlloc>::~ZavelDefaultAllocator()
{
    // Live blocks stay valid (see RetiredBlocks.h); the small ones in their retired slabs.
    SpinLock::AutoLock lock(m_Lock);
    RetireTrackedBlocks(m_Tracker, RetiredKind::Headered);
}

template<class LLAlloc>
void ZavelDefaultAllocator<LLAlloc>::AddBlockLocked(void* user, size_t size)
{
    int64_t nodes;
    m_Tracker.Add(user, nodes);
    m_Small.AddUsage(static_cast<int64_t>(size));
    AddLocked(m_BookkeepingBytes, static_cast<int64_t>(kBlockOverhead) + nodes);
    AddLocked(m_ReservedBytes, static_cast<int64_t>(size + kBlockOverhead));
    AddLocked(m_AllocationCount, 1);
}

template<class LLAlloc>
bool ZavelDefaultAllocator<LLAlloc>::RemoveBlockLocked(void* user)
{
    int64_t nodes;
    if (!m_Tracker.Remove(user, nodes))
        return false;
    const size_t size = HeaderedBlock::Size(user);
    m_Small.AddUsage(-static_cast<int64_t>(size));
    AddLocked(m_BookkeepingBytes, nodes - static_cast<int64_t>(kBlockOverhead));
    AddLocked(m_ReservedBytes, -static_cast<int64_t>(size + kBlockOverhead));
    AddLocked(m_AllocationCount, -1);
    return true;
}

template<class LLAlloc>
void* ZavelDefaultAllocator<LLAlloc>::Allocate(size_t size, size_t alignment)
{
    if (alignment == 16 && size - 1 < SmallBlockHeap::kMaxSize)
        if (void* p = m_Small.Allocate(size))
            return p;
    size_t rawSize;
    if (!HeaderedBlock::RawSize(size, alignment, rawSize))
        return nullptr;
    void* raw = LLAlloc::Malloc(rawSize);
    if (raw == nullptr)
        return nullptr;
    void* user = HeaderedBlock::Write(raw, size, alignment);
    SpinLock::AutoLock lock(m_Lock);
    AddBlockLocked(user, size);
    return user;
}

template<class LLAlloc>
bool ZavelDefaultAllocator<LLAlloc>::TryDeallocate(void* p)
{
    if (p == nullptr || m_Small.Free(p))
        return true;
    {
        // The bit is cleared before the memory goes back, so that another thread that gets the
        // same address from the C library cannot have its fresh bit cleared by us.
        SpinLock::AutoLock lock(m_Lock);
        if (!RemoveBlockLocked(p))
            return false;
    }
    LLAlloc::Free(HeaderedBlock::Raw(p));
    return true;
}

template<class LLAlloc>
void ZavelDefaultAllocator<LLAlloc>::Deallocate(void* p)
{
    // A pointer that is not ours is left alone: its header cannot be trusted.
    TryDeallocate(p);
}

template<class LLAlloc>
void* ZavelDefaultAllocator<LLAlloc>::Reallocate(void* p, size_t size, size_t alignment)
{
    if (p == nullptr)
        return Allocate(size, alignment);
    if (m_Small.InSlab(p))
        return m_Small.Reallocate(p, size, alignment, alignment == 16, *this);
    size_t rawSize;
    if (!HeaderedBlock::RawSize(size, alignment, rawSize))
        return nullptr;
    const size_t oldSize = HeaderedBlock::Size(p);
    const size_t oldPad = HeaderedBlock::Pad(p);
    void* oldRaw = HeaderedBlock::Raw(p);
    {
        SpinLock::AutoLock lock(m_Lock);
        if (!RemoveBlockLocked(p))
            return nullptr;
    }
    // When the alignment shrinks, the old data may sit past the new raw size: keep the raw area
    // long enough for realloc to carry it over before it is moved down.
    const size_t keep = oldSize < size ? oldSize : size;
    if (oldPad + HeaderedBlock::kHeaderSize + keep > rawSize)
        rawSize = oldPad + HeaderedBlock::kHeaderSize + keep;
    char* raw = static_cast<char*>(LLAlloc::Realloc(oldRaw, rawSize));
    if (raw == nullptr)
    {
        SpinLock::AutoLock lock(m_Lock);
        AddBlockLocked(p, oldSize);
        return nullptr;
    }
    const size_t newPad = HeaderedBlock::PadFor(raw, alignment);
    if (newPad != oldPad)
        memmove(raw + newPad + HeaderedBlock::kHeaderSize, raw + oldPad + HeaderedBlock::kHeaderSize, keep);
    void* user = HeaderedBlock::Write(raw, size, alignment);
    SpinLock::AutoLock lock(m_Lock);
    AddBlockLocked(user, size);
    return user;
}

template<class LLAlloc>
bool ZavelDefaultAllocator<LLAlloc>::Contains(const void* p) const
{
    if (m_Small.InSlab(p))
        return m_Small.Owns(p);
    SpinLock::AutoLock lock(m_Lock);
    return m_Tracker.Contains(p);
}

template<class LLAlloc>
size_t ZavelDefaultAllocator<LLAlloc>::GetPtrSize(const void* p) const
{
    return HeaderedBlock::Size(p);
}

template<class LLAlloc>
size_t ZavelDefaultAllocator<LLAlloc>::GetTrackedRegionCount() const
{
    SpinLock::AutoLock lock(m_Lock);
    return m_Tracker.GetRegionCount();
}

// [SECTION] Statistics
// Used and peak bytes of every block are kept by the small-block heap (see SmallBlockHeap.h).
// Reserved bytes are what the blocks take from the C library: each tracked block's size and
// overhead, and the small blocks' slabs whole. Bookkeeping is the tracked blocks' overhead and
// table nodes, and the small blocks' slot prefixes.
template<class LLAlloc>
size_t ZavelDefaultAllocator<LLAlloc>::GetUsedBytes() const
{
    return static_cast<size_t>(m_Small.GetUsed());
}

template<class LLAlloc>
size_t ZavelDefaultAllocator<LLAlloc>::GetPeakUsedBytes() const
{
    return static_cast<size_t>(m_Small.GetPeak());
}

template<class LLAlloc>
size_t ZavelDefaultAllocator<LLAlloc>::GetReservedBytes() const
{
    return static_cast<size_t>(m_ReservedBytes.load(std::memory_order_relaxed)) + m_Small.GetSlabBytes();
}

template<class LLAlloc>
size_t ZavelDefaultAllocator<LLAlloc>::GetBookkeepingBytes() const
{
    return static_cast<size_t>(static_cast<int64_t>(m_BookkeepingBytes.load(std::memory_order_relaxed)) +
                               m_Small.CountBlocks() * static_cast<int64_t>(SmallBlockHeap::kBlockPrefix));
}

template<class LLAlloc>
int ZavelDefaultAllocator<LLAlloc>::GetAllocationCount() const
{
    return static_cast<int>(m_AllocationCount.load(std::memory_order_relaxed) + m_Small.CountBlocks());
}

template class ZavelDefaultAllocator<LowLevelAllocator>;
