/*
 * One atomic swap on a block's state word both claims a range and counts its user; each free takes
 * one user off. In front of every payload sit its size and a tag that leads Deallocate to the
 * block or overflow area and to the frame counter. Allocate and Deallocate take the mutex only
 * when the current block may have to change. A current block of -1 sends requests to overflow
 * until a free empties some block.
 */
#include "Runtime/Core/Allocator/ThreadsafeLinearAllocator.h"

#include <cstring>

#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/MemoryManagerClass.h"

// The fast path is two atomic operations and no lock only where these words are lock-free.
static_assert(std::atomic<uint64_t>::is_always_lock_free, "job-temporary counters must be lock-free");
static_assert(std::atomic<int32_t>::is_always_lock_free, "job-temporary counters must be lock-free");

namespace
{
// Tag word layout: block index (bits 0-7), overflow (bit 8), distance from the raw area (9-31),
// magic (32-59), frame number (60-63).
const uint64_t kOverflowBit = uint64_t(1) << 8;

// The distance leads from the user pointer back to the raw area. Block 3 with distance 64 gives 3
// + (64 << 9) = 0x8003 in the low half.
uint64_t MakeTag(uint32_t block, bool overflow, size_t distance, uint32_t magic, int frame)
{
    return (block & 0xFF) | (overflow ? kOverflowBit : 0) | ((static_cast<uint64_t>(distance) & 0x7FFFFF) << 9) |
           (static_cast<uint64_t>(magic & 0xFFFFFFF) << 32) | (static_cast<uint64_t>(frame & 0xF) << 60);
}
uint64_t& TagOf(const void* p) { return *reinterpret_cast<uint64_t*>(static_cast<char*>(const_cast<void*>(p)) - 8); }
uint64_t& SizeOf(const void* p) { return *reinterpret_cast<uint64_t*>(static_cast<char*>(const_cast<void*>(p)) - 16); }
uint32_t MagicOf(uint64_t tag) { return static_cast<uint32_t>((tag >> 32) & 0xFFFFFFF); }
}

// The cap of 256 comes from the 8-bit block index in the tag. If the block table cannot be
// allocated, a limit of 0 keeps any block from being added and every request goes to overflow.
ThreadsafeLinearAllocator::ThreadsafeLinearAllocator(size_t blockSize, int maxBlocks, const char* name)
    : BaseAllocator(name), m_BlockSize(blockSize), m_MaxBlocks(maxBlocks > 256 ? 256 : maxBlocks)
{
    for (auto& c : m_FrameCounters)
        c.store(0, std::memory_order_relaxed);
    m_Blocks = static_cast<Block*>(LowLevelAllocator::Calloc(static_cast<size_t>(m_MaxBlocks), sizeof(Block)));
    if (m_Blocks == nullptr)
        m_MaxBlocks = 0;
    Mutex::AutoLock lock(m_Mutex);
    AcquireNewBlockLocked(-1);
}

ThreadsafeLinearAllocator::~ThreadsafeLinearAllocator()
{
    Mutex::AutoLock lock(m_Mutex);
    for (int i = 0; i < m_BlockCount.load(); ++i)
        LowLevelAllocator::Free(m_Blocks[i].memory);
    LowLevelAllocator::Free(m_Blocks);
}

// The caller holds m_Mutex. The block named by current is passed over, -1 meaning none; an idle
// block is preferred to new memory, and false leaves m_CurrentBlock as it was.
bool ThreadsafeLinearAllocator::AcquireNewBlockLocked(int current)
{
    const int count = m_BlockCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
    {
        if (i == current)
            continue;
        uint64_t s = m_Blocks[i].state.load(std::memory_order_acquire);
        // Reset only a block nobody is in; the swap fails if a straggler entered meanwhile.
        if (UsersOf(s) == 0 && m_Blocks[i].state.compare_exchange_strong(s, 0, std::memory_order_acq_rel))
        {
            m_CurrentBlock.store(i, std::memory_order_release);
            return true;
        }
    }
    if (count < m_MaxBlocks)
    {
        char* memory = static_cast<char*>(LowLevelAllocator::Malloc(m_BlockSize));
        if (memory == nullptr)
            return false;
        m_Blocks[count].memory = memory;
        m_Blocks[count].state.store(0, std::memory_order_relaxed);
        // The count is published after the slot is filled, so FindBlock, which reads it with
        // acquire, never meets a slot without memory.
        m_BlockCount.store(count + 1, std::memory_order_release);
        m_CurrentBlock.store(count, std::memory_order_release);
        return true;
    }
    return false;
}

void* ThreadsafeLinearAllocator::Allocate(size_t size, size_t alignment)
{
    size_t need;
    // Covers 16 bytes for the two words plus at most alignment - 1 of padding. Size 100 at
    // alignment 16 needs 131: raw at 1003 gives user 1024, and the data ends at 1124, within 1134.
    if (__builtin_add_overflow(size, alignment + 15, &need))
        return nullptr;
    char* raw = nullptr;
    int blockIndex = -1;
    if (need < m_BlockSize)
    {
        for (;;)
        {
            const int cur = m_CurrentBlock.load(std::memory_order_acquire);
            if (cur < 0)
                break;
            Block& b = m_Blocks[cur];
            uint64_t s = b.state.load(std::memory_order_relaxed);
            bool fits = false;
            // A failed swap reloads s, so the fit is tested again. A successful one leaves the old
            // value in s, whose offset starts the claimed range: at offset 256 with need 131, this
            // caller gets 256 and the next one 387. The offset cannot carry into the user count
            // while m_BlockSize fits in 32 bits.
            while ((fits = UsedOf(s) + need <= m_BlockSize) &&
                   !b.state.compare_exchange_weak(s, s + kOneUser + need, std::memory_order_acq_rel))
            {
            }
            if (fits)
            {
                raw = b.memory + UsedOf(s);
                blockIndex = cur;
                break;
            }
            Mutex::AutoLock lock(m_Mutex);
            // Another thread may have switched blocks while this one waited for the lock.
            if (m_CurrentBlock.load(std::memory_order_relaxed) != cur)
                continue;
            if (AcquireNewBlockLocked(cur))
                continue;
            int expected = cur;
            // With -1 in place, later requests go straight to overflow until Deallocate brings a
            // block back.
            if (m_CurrentBlock.compare_exchange_strong(expected, -1))
                break;
        }
    }
    if (raw == nullptr)
    {
        // Raised before the pointer enters the tracker and lowered after it leaves, because
        // Contains skips the tracker at zero.
        m_OverflowCount.fetch_add(1, std::memory_order_relaxed);
        raw = static_cast<char*>(MemAlloc(need, 16, kMemTempOverflow, 0, "", 170));
        if (raw == nullptr)
        {
            m_OverflowCount.fetch_sub(1, std::memory_order_relaxed);
            return nullptr;
        }
    }
    char* user = reinterpret_cast<char*>(AlignUpPtr(reinterpret_cast<uintptr_t>(raw) + 16, alignment));
    const int frame = m_Frame.load(std::memory_order_relaxed);
    SizeOf(user) = size;
    TagOf(user) = MakeTag(blockIndex < 0 ? 0 : static_cast<uint32_t>(blockIndex), blockIndex < 0,
                          static_cast<size_t>(user - raw), kLiveMagic, frame);
    if (blockIndex < 0)
    {
        int64_t nodes;
        SpinLock::AutoLock lock(m_OverflowLock);
        m_Overflow.Add(user, nodes);
    }
    m_FrameCounters[frame].fetch_add(1, std::memory_order_relaxed);
    return user;
}

int ThreadsafeLinearAllocator::FindBlock(const void* p) const
{
    const char* c = static_cast<const char*>(p);
    const int count = m_BlockCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (c >= m_Blocks[i].memory && c < m_Blocks[i].memory + m_BlockSize)
            return i;
    return -1;
}

bool ThreadsafeLinearAllocator::IsLiveOverflow(const void* p) const
{
    SpinLock::AutoLock lock(m_OverflowLock);
    return m_Overflow.Contains(p);
}

void ThreadsafeLinearAllocator::Deallocate(void* p)
{
    if (p == nullptr)
        return;
    // No pointer handed out lies in a block's first 16 bytes, and the tag of one less than 8 bytes
    // in would start before the block.
    const int block = FindBlock(p);
    // Inside a block the tag is readable; elsewhere only pointers we handed out are.
    const bool readable = block >= 0 ? (reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m_Blocks[block].memory) >= 16)
                                     : IsLiveOverflow(p);
    const uint64_t tag = readable ? TagOf(p) : 0;
    if (!readable || MagicOf(tag) != kLiveMagic)
    {
        ReportLogMessage("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!", 0, "", 216, 1, 0);
        return;
    }
    // Only the magic changes, so a repeated free fails the test above while the tag is intact.
    // This write must come before the user count drops, since the block may then be reset and the
    // bytes given to another thread.
    TagOf(p) = (tag & ~(uint64_t(0xFFFFFFF) << 32)) | (static_cast<uint64_t>(kFreedMagic) << 32);
    m_FrameCounters[(tag >> 60) & 3].fetch_sub(1, std::memory_order_relaxed);
    if (tag & kOverflowBit)
    {
        {
            // The tracker forgets p before the memory goes back, as the same address may be handed
            // out again at once.
            int64_t nodes;
            SpinLock::AutoLock lock(m_OverflowLock);
            m_Overflow.Remove(p, nodes);
        }
        const size_t distance = (tag >> 9) & 0x7FFFFF;
        MemFree(static_cast<char*>(p) - distance, kMemTempOverflow);
        m_OverflowCount.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    const int index = static_cast<int>(tag & 0xFF);
    const uint64_t before = m_Blocks[index].state.fetch_sub(kOneUser, std::memory_order_acq_rel);
    // Normally an empty block waits for AcquireNewBlockLocked to reset it. While there is no
    // current block, the last free has to do that and make the block current.
    if (UsersOf(before) == 1 && m_CurrentBlock.load(std::memory_order_acquire) == -1)
    {
        Mutex::AutoLock lock(m_Mutex);
        if (m_CurrentBlock.load(std::memory_order_relaxed) == -1)
        {
            uint64_t s = m_Blocks[index].state.load(std::memory_order_acquire);
            if (UsersOf(s) == 0)
                m_Blocks[index].state.compare_exchange_strong(s, 0, std::memory_order_acq_rel);
            m_CurrentBlock.store(index, std::memory_order_release);
        }
    }
}

bool ThreadsafeLinearAllocator::TryDeallocate(void* p)
{
    if (p != nullptr && !Contains(p))
        return false;
    Deallocate(p);
    return true;
}

void* ThreadsafeLinearAllocator::Reallocate(void* p, size_t size, size_t alignment)
{
    if (p == nullptr)
        return Allocate(size, alignment);
    // p must come from this allocator, as the word in front of it is read unchecked. The stored
    // size does not shrink: 256 bytes cut to 100 can later grow to 200 in place, while a request
    // for 300 moves.
    const size_t stored = SizeOf(p);
    if (stored >= size && (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0)
        return p;
    void* fresh = Allocate(size, alignment);
    if (fresh == nullptr)
        return nullptr;
    memcpy(fresh, p, size < stored ? size : stored);
    Deallocate(p);
    return fresh;
}

bool ThreadsafeLinearAllocator::Contains(const void* p) const
{
    if (FindBlock(p) >= 0)
        return true;
    return m_OverflowCount.load(std::memory_order_relaxed) > 0 && IsLiveOverflow(p);
}

size_t ThreadsafeLinearAllocator::GetPtrSize(const void* p) const
{
    return static_cast<size_t>(SizeOf(p));
}

size_t ThreadsafeLinearAllocator::GetUsedBytes() const
{
    size_t used = 0;
    const int count = m_BlockCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
    {
        const uint64_t s = m_Blocks[i].state.load(std::memory_order_relaxed);
        // An idle block counts as empty though its offset may not be reset yet; a block in use
        // counts headers, padding and freed ranges too.
        if (UsersOf(s) > 0)
            used += UsedOf(s);
    }
    return used;
}

size_t ThreadsafeLinearAllocator::GetReservedBytes() const
{
    return m_BlockSize * static_cast<size_t>(m_BlockCount.load(std::memory_order_acquire));
}

void ThreadsafeLinearAllocator::FrameMaintenance(bool cleanup)
{
    const int frame = m_Frame.load(std::memory_order_relaxed);
    // Index frame + 3 is the previous slot of the ring of four: at frame 0, counter 3 is cleared
    // and frame 1 begins. The separate load and store of m_Frame need a single caller at a time.
    m_FrameCounters[(frame + 3) & 3].store(0, std::memory_order_relaxed);
    m_Frame.store((frame + 1) & 3, std::memory_order_relaxed);
    if (!cleanup)
        return;
    const int count = m_BlockCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (UsersOf(m_Blocks[i].state.load(std::memory_order_acquire)) != 0)
        {
            ReportLogMessage("There are remaining Allocations on the JobTempAlloc. This is a leak, and will impact performance", 0, "", 374, 1, 0);
            break;
        }
}
