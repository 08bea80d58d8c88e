// Small blocks (up to 256 bytes at alignment 16) of one general-heap allocator, carved from
// 64 KiB slabs of one size class each. A process-wide map from slab address to slab tells the
// owner of any pointer without reading memory we may not own, and without a lock. Each thread
// allocates from slabs of its own and frees into them without locking; a block freed on another
// thread goes back through the slab's atomic remote list.
//
// Why not one headered block from the C library per allocation, tracked in the allocator's
// pointer table: that costs a lock, a table update and a malloc for every small block, which the
// engine makes by the million. A block here keeps the same 8-byte size word right before it, so
// its size is read as for a headered block; it has no padding (alignment is always 16). Its
// bytes are the slab's: the allocator reports slab memory as reserved and the 16-byte slot
// prefix as bookkeeping.
//
// Statistics: block counts and the used bytes of small blocks are per thread and summed when read,
// so the fast paths write no shared cache line. A thread folds its share of the used bytes into
// the shared total (which also holds the owner's other blocks, see AddUsage) whenever the total
// as it last saw it would pass the peak, and whenever its share drifts past kFoldBytes. Used
// bytes are exact whenever read; the peak is exact for the allocations of any one thread, and
// across threads it may miss at most kFoldBytes per other thread that allocated meanwhile.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Allocator/SpinLock.h"

class BaseAllocator;
struct SmallSlab;
struct SmallThreadCache;

class SmallBlockHeap
{
public:
    static const size_t kMaxSize = 256;
    static const int kClassCount = 16;

    SmallBlockHeap();
    // Releases every empty slab. Slabs with live blocks are retired: their blocks stay valid and
    // are never freed (engine shutdown destroys the allocators before static objects that still
    // hold blocks of them).
    ~SmallBlockHeap();
    SmallBlockHeap(const SmallBlockHeap&) = delete;
    SmallBlockHeap& operator=(const SmallBlockHeap&) = delete;

    // size 1 to kMaxSize; the block is 16-aligned with the general heap's 8-byte size header.
    void* Allocate(size_t size);
    // False (and nothing done) unless p is a live block of this heap: a pointer elsewhere, or a
    // slot already freed (a double free, which the caller reports).
    bool Free(void* p);
    // The inline fast paths (SmallBlockHeapFast.h): a block from the calling thread's current
    // slab, and a free into a slab the calling thread owns. Null or false when the request needs
    // Allocate or Free; nothing is changed then.
    void* AllocateFast(size_t size);
    bool FreeFast(void* p);
    // A live block of this heap.
    bool Owns(const void* p) const;
    // In a slab of this heap (live or not).
    bool InSlab(const void* p) const;
    // Changes a live block's size in place when the new size fits its slot.
    bool ResizeInPlace(void* p, size_t size);
    // The owner's Reallocate of a pointer in this heap's slabs (InSlab): in place when the owner's
    // small blocks serve the alignment (fitsAlignment) and the new size fits the slot; otherwise
    // the contents move to owner.Allocate(size, alignment) and the block is freed. Null, with p
    // left as it was, when p is not a live block or the move finds no memory.
    void* Reallocate(void* p, size_t size, size_t alignment, bool fitsAlignment, BaseAllocator& owner);

    // Counts bytes of the owner's other blocks too, so that used and peak cover every block.
    void AddUsage(int64_t delta);
    int64_t GetUsed() const;
    int64_t GetPeak() const;
    // Live small blocks, summed over threads.
    int64_t CountBlocks() const;
    // Bytes before each small block (state word and size word).
    static const size_t kBlockPrefix = 16;

    // Bytes of the slabs this heap holds (its share of the memory taken from the system).
    size_t GetSlabBytes() const { return static_cast<size_t>(m_SlabBytes.load(std::memory_order_relaxed)); }

    // A block of a heap already destroyed: valid, owned by no heap, never freed.
    static bool InRetiredSlab(const void* p);
    static size_t GetRetiredSlabCount();

    // Called when a thread's cache goes away (thread exit).
    void AbandonCache(SmallThreadCache* cache);

private:
    SmallThreadCache* GetCache();
    // This thread's entry for this heap in its table of recent caches.
    SmallThreadCache*& CacheEntry();
    SmallThreadCache* FindCache();
    SmallThreadCache* CreateCache();
    void* AllocateSlow(SmallThreadCache* c, int cls, SmallSlab*& slab);
    SmallSlab* NewSlab(SmallThreadCache* c, int cls);
    void ReleaseSlab(SmallSlab* s);
    void ReleaseOwnedSlab(SmallThreadCache* c, SmallSlab* s);
    void ReleaseOrRetireSlab(SmallSlab* s);
    void UnlinkSlab(SmallThreadCache* c, SmallSlab* s);
    void LinkSlab(SmallThreadCache* c, SmallSlab* s);
    void CountUsage(SmallThreadCache* c, int64_t delta);
    bool MustFold(int64_t pending, int64_t delta) const;
    // The rare ends of the fast paths: fold the thread's share (and release an emptied slab).
    // Static: the cache names its heap, so the caller need not keep the heap in a register.
    __attribute__((noinline, returns_nonnull)) static void* FoldAfterAllocate(SmallThreadCache* c, int64_t pending, void* p);
    __attribute__((noinline)) void FinishFree(SmallThreadCache* c, SmallSlab* s, int64_t pending, bool emptied);
    // Adds to the shared total and raises the peak to it.
    void AddShared(int64_t delta);
    // Folds a thread's share into the total and sets the thread's next fold threshold.
    void FoldShare(SmallThreadCache* c, int64_t pending);
    int64_t FoldThreshold() const;

    // How far a thread's unfolded share of the used bytes may drift either way.
    static const int64_t kFoldBytes = 65536;

    mutable SpinLock m_Lock;          // caches, abandoned slabs, folded counters
    uint64_t m_Serial;                // tells this heap from a former one at the same address
    SmallThreadCache* m_Caches = nullptr;
    SmallSlab* m_Abandoned[kClassCount] = {};
    int64_t m_FoldedCount = 0;        // blocks counted by caches that went away
    std::atomic<int64_t> m_SlabBytes{0};
    // Written by every thread: a cache line of their own (the class ends after them, padded).
    alignas(64) std::atomic<int64_t> m_Used{0};
    std::atomic<int64_t> m_Peak{0};
};
