/*
 * Serves allocations by moving a top through one preallocated block and passes what does not fit
 * to a fallback allocator. Records in the block form a chain through their previous links, and
 * m_LastAlloc is its head, from which the next free address is derived. Frees may come in any
 * order, but space returns only from the top down. Overflow is measured so that FrameMaintenance
 * can enlarge the block once nothing is live. No lock guards the chain or the overflow counts, so
 * calls that change one allocator must not overlap.
 */
#include "Runtime/Core/Allocator/StackAllocator.h"

#include <cstring>

#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Memory/MemoryManagerClass.h"

namespace
{
const size_t kRecordSize = 16;
// The record's size word keeps size << 1, so block allocations stay below 2 GiB.
const size_t kMaxBlockAllocation = size_t(1) << 31;
}

StackAllocator::StackAllocator(size_t blockSize, MemLabelId fallbackLabel, const char* name)
    : BaseAllocator(name), m_FallbackLabel(fallbackLabel)
{
    m_Block = static_cast<char*>(LowLevelAllocator::Malloc(blockSize));
    // A failed block leaves size 0, which fails the range test in Allocate and sends every request
    // to the fallback.
    m_BlockSize = m_Block != nullptr ? blockSize : 0;
    m_ReservedBytes.store(m_BlockSize, std::memory_order_relaxed);
}

StackAllocator::~StackAllocator()
{
    LowLevelAllocator::Free(m_Block);
}

BaseAllocator* StackAllocator::Fallback() const
{
    return GetMemoryManager().GetAllocator(m_FallbackLabel);
}

void* StackAllocator::Allocate(size_t size, size_t alignment)
{
    char* top = m_LastAlloc != nullptr ? m_LastAlloc + RecordSize(m_LastAlloc) : m_Block;
    const uintptr_t start = AlignUpPtr(reinterpret_cast<uintptr_t>(top), alignment);
    // The header grows to a multiple of the alignment so the user pointer stays aligned. With the
    // last allocation at offset 16, size 20 and alignment 16, top is 36, start 48 and the new
    // pointer 64.
    const size_t header = AlignUpPtr(kRecordSize, alignment);
    const uintptr_t end = reinterpret_cast<uintptr_t>(m_Block) + m_BlockSize;
    // The size limit comes first so that size + header cannot wrap, and start < end keeps the
    // unsigned subtraction from wrapping.
    if (size < kMaxBlockAllocation && start >= reinterpret_cast<uintptr_t>(m_Block) && start < end &&
        end - start >= AlignUpPtr(size + header, alignment))
    {
        char* user = reinterpret_cast<char*>(start + header);
        PrevLink(user) = m_LastAlloc;
        SizeWord(user) = static_cast<uint32_t>(size << 1);
        m_LastAlloc = user;
        AddLocked(m_UsedBytes, static_cast<int64_t>(size));
        AddLocked(m_BookkeepingBytes, static_cast<int64_t>(kRecordSize));
        UpdatePeak(m_UsedBytes.load(std::memory_order_relaxed));
        AddLocked(m_AllocationCount, 1);
        return user;
    }
    BaseAllocator* fallback = Fallback();
    void* p = fallback != nullptr ? fallback->Allocate(size, NormalizeAllocAlignment(alignment)) : nullptr;
    if (p != nullptr)
    {
        // Counts the size the fallback reports, not the one requested, because the free subtracts
        // that same figure.
        m_OverflowBytes += fallback->GetPtrSize(p);
        if (m_OverflowBytes > m_PeakOverflowBytes)
            m_PeakOverflowBytes = m_OverflowBytes;
    }
    return p;
}

bool StackAllocator::TryDeallocate(void* p)
{
    if (p == nullptr)
        return true;
    if (!InBlock(p))
    {
        BaseAllocator* fallback = Fallback();
        if (fallback == nullptr || !fallback->Contains(p))
            return false;
        const size_t size = fallback->GetPtrSize(p);
        m_OverflowBytes = size < m_OverflowBytes ? m_OverflowBytes - size : 0;
        fallback->Deallocate(p);
        return true;
    }
    // Bit 0 of the size word marks a freed record; testing it keeps the counters from being
    // reduced twice.
    uint32_t& word = SizeWord(p);
    if ((word & 1) == 0)
    {
        AddLocked(m_UsedBytes, -static_cast<int64_t>(word >> 1));
        AddLocked(m_BookkeepingBytes, -static_cast<int64_t>(kRecordSize));
        AddLocked(m_AllocationCount, -1);
        word |= 1;
    }
    if (p == m_LastAlloc)
    {
        // Pops the top and every freed record directly below it. With A, B, C allocated, freeing B
        // only marks it; freeing C then drops both and leaves A on top.
        while (m_LastAlloc != nullptr && (SizeWord(m_LastAlloc) & 1) != 0)
            m_LastAlloc = PrevLink(m_LastAlloc);
    }
    return true;
}

void* StackAllocator::Reallocate(void* p, size_t size, size_t alignment)
{
    if (p == nullptr)
        return Allocate(size, alignment);
    if (!InBlock(p))
    {
        BaseAllocator* fallback = Fallback();
        if (fallback == nullptr)
            return nullptr;
        const size_t oldSize = fallback->GetPtrSize(p);
        void* fresh = fallback->Reallocate(p, size, NormalizeAllocAlignment(alignment));
        if (fresh != nullptr)
        {
            m_OverflowBytes = m_OverflowBytes - (oldSize < m_OverflowBytes ? oldSize : m_OverflowBytes) + fallback->GetPtrSize(fresh);
            if (m_OverflowBytes > m_PeakOverflowBytes)
                m_PeakOverflowBytes = m_OverflowBytes;
        }
        return fresh;
    }
    const size_t oldSize = RecordSize(p);
    const bool aligned = (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0;
    // Only the last allocation may grow in place, up to the end of the block; any other would run
    // into the record after it.
    const bool fits = size <= oldSize ||
                      (p == m_LastAlloc && size < kMaxBlockAllocation &&
                       size <= static_cast<size_t>(m_Block + m_BlockSize - static_cast<char*>(p)));
    if (aligned && fits)
    {
        uint32_t& word = SizeWord(p);
        word = static_cast<uint32_t>(size << 1) | (word & 1);
        if ((word & 1) == 0)
        {
            AddLocked(m_UsedBytes, static_cast<int64_t>(size) - static_cast<int64_t>(oldSize));
            UpdatePeak(m_UsedBytes.load(std::memory_order_relaxed));
        }
        return p;
    }
    // The old contents stay untouched until the new allocation succeeds, so on null the caller
    // still holds a valid p.
    void* fresh = Allocate(size, alignment);
    if (fresh == nullptr)
        return nullptr;
    memcpy(fresh, p, oldSize < size ? oldSize : size);
    TryDeallocate(p);
    return fresh;
}

bool StackAllocator::Contains(const void* p) const
{
    if (p != nullptr && p == m_LastAlloc)
        return true;
    // With an empty chain, an address inside the block does not count as contained.
    if (m_LastAlloc != nullptr && InBlock(p))
        return true;
    BaseAllocator* fallback = Fallback();
    return fallback != nullptr && fallback->Contains(p);
}

size_t StackAllocator::GetPtrSize(const void* p) const
{
    if (!InBlock(p))
    {
        BaseAllocator* fallback = Fallback();
        return fallback != nullptr ? fallback->GetPtrSize(p) : 0;
    }
    return RecordSize(p);
}

// Powers of two up to 1 MiB, whole MiB beyond: 5000 gives 8192, 3000000 gives 3145728.
size_t StackAllocator::GrownBlockSize(size_t need)
{
    const size_t kStep = 1048576;
    size_t s = 1;
    while (s < need && s < kStep)
        s *= 2;
    if (s < need)
        s = ((need + kStep - 1) / kStep) * kStep;
    return s;
}

bool StackAllocator::ResizeBlock(size_t size)
{
    // Reallocation may move the block, which would leave user pointers and previous links
    // dangling, so the chain must be empty.
    if (m_LastAlloc != nullptr)
        return false;
    char* block = static_cast<char*>(LowLevelAllocator::Realloc(m_Block, size));
    if (block == nullptr)
        return false;
    m_Block = block;
    m_BlockSize = size;
    m_ReservedBytes.store(size, std::memory_order_relaxed);
    return true;
}

void StackAllocator::FrameMaintenance(bool)
{
    // Waits until neither the block nor the fallback holds a live allocation, and acts only if
    // something overflowed since the last growth.
    if (m_LastAlloc != nullptr || m_OverflowBytes != 0 || m_PeakOverflowBytes == 0)
        return;
    // A 65536-byte block with a peak overflow of 10000 needs 75536 and grows to 131072. If that
    // allocation fails, the old block and the recorded peak remain, so a later call tries again.
    const size_t size = GrownBlockSize(m_PeakOverflowBytes + m_BlockSize);
    char* block = static_cast<char*>(LowLevelAllocator::Malloc(size));
    if (block == nullptr)
        return;
    LowLevelAllocator::Free(m_Block);
    m_Block = block;
    m_BlockSize = size;
    m_ReservedBytes.store(size, std::memory_order_relaxed);
    m_OverflowBytes = 0;
    m_PeakOverflowBytes = 0;
}
