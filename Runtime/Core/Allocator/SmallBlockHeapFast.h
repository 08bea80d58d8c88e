// The inline fast paths of SmallBlockHeap and the records they read. Only the heap itself and the
// memory manager's MemAlloc/MemFree include this; everyone else uses SmallBlockHeap.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Allocator/SmallBlockHeap.h"

// Slab layout: the SmallSlab record, then slots of (state word, size header, user bytes).
namespace SmallBlockDetail
{
const size_t kSlabSize = 65536;
const size_t kFirstSlot = 128;
const size_t kSlotPrefix = SmallBlockHeap::kBlockPrefix;
// A live block's state word. Freed and never-used slots hold other values; 64 bits that plain
// data does not hold by chance let the free fast path trust the word without proving that the
// pointer starts a slot (Free, the slow path, proves it).
const uint64_t kLiveState = 0x4C49564562C3A9D7ull;
}

struct SmallSlab
{
    // Null once the heap is gone and the slab is kept for its live blocks (retired).
    std::atomic<SmallBlockHeap*> heap;
    std::atomic<SmallThreadCache*> owner; // null while abandoned; changed under the heap lock
    uint32_t stride;
    int32_t cls;
    uint64_t strideInverse; // ceil(2^32 / stride): slot index by multiplication
    // Owner only.
    char* bump;
    char* end;
    void* localFree;
    int32_t live;
    SmallSlab* prev;
    SmallSlab* next;
    // Any thread.
    std::atomic<void*> remoteFree;
};
static_assert(sizeof(SmallSlab) <= SmallBlockDetail::kFirstSlot, "slab record overlaps the first slot");

struct SmallThreadCache
{
    SmallBlockHeap* heap;
    uint64_t serial;
    SmallSlab* current[SmallBlockHeap::kClassCount];
    SmallSlab* slabs[SmallBlockHeap::kClassCount];
    // Live small blocks allocated or freed by this thread, and its used bytes not yet folded into
    // the heap's total; written by it only, summed by readers.
    std::atomic<int64_t> count;
    std::atomic<int64_t> pendingUsed;
    // The share at which an allocation folds: kFoldBytes, or less when the heap's total as this
    // thread last folded it was closer than that to the peak. Owning thread only.
    int64_t foldAbove;
    // The slabs this cache holds, by address: a block freed on its own thread finds its slab here
    // without the process-wide map. Owning thread only; a collision just leaves the map to answer.
    SmallSlab* owned[64];
    SmallThreadCache* nextInHeap;   // heap lock
    SmallThreadCache* nextInThread; // owning thread
    bool dead;                      // heap destroyed; global lock
};

// The calling thread's caches of the heaps it used last, one entry per heap serial modulo the
// entry count (see SmallBlockHeap::GetCache): a thread that alternates between heaps (labels of
// different allocators, new and a labelled array) stays on the fast paths.
namespace SmallBlockDetail
{
const unsigned kCacheEntries = 8;
}
extern __thread SmallThreadCache* t_SmallBlockCaches[SmallBlockDetail::kCacheEntries] __attribute__((tls_model("initial-exec")));

namespace SmallBlockDetail
{
// Block words: the state word and the size header before each block.
inline uint64_t& StateWord(void* user) { return *reinterpret_cast<uint64_t*>(static_cast<char*>(user) - kSlotPrefix); }
inline uint64_t LoadState(const void* user)
{
    return __atomic_load_n(reinterpret_cast<const uint64_t*>(static_cast<const char*>(user) - kSlotPrefix), __ATOMIC_RELAXED);
}
inline void StoreState(void* user, uint64_t v) { __atomic_store_n(&StateWord(user), v, __ATOMIC_RELAXED); }
inline void WriteHeader(void* user, size_t size)
{
    const uint64_t h = static_cast<uint64_t>(size) << 1;
    memcpy(static_cast<char*>(user) - 8, &h, 8);
}
inline size_t ReadSize(const void* user)
{
    uint64_t h;
    memcpy(&h, static_cast<const char*>(user) - 8, 8);
    return static_cast<size_t>(h >> 1);
}
inline void*& Link(void* user) { return *static_cast<void**>(user); }

// A slot's state word lies inside the slab (not in its record nor before it).
inline bool PastSlabRecord(uintptr_t address) { return (address & (kSlabSize - 1)) >= kFirstSlot + kSlotPrefix; }

// A slot's user pointer inside a slab, or null.
inline bool IsSlotPointer(const SmallSlab* s, const void* p)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(s) + kFirstSlot + kSlotPrefix;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a < base || a >= reinterpret_cast<uintptr_t>(s) + kSlabSize)
        return false;
    // Offsets are below 2^16, so the reciprocal gives the exact quotient.
    const uint64_t offset = a - base;
    return ((offset * s->strideInverse) >> 32) * s->stride == offset;
}

inline void AddOwned(std::atomic<int64_t>& c, int64_t delta)
{
    c.store(c.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

inline SmallSlab*& OwnedEntry(SmallThreadCache* c, uintptr_t address)
{
    return c->owned[(address / kSlabSize) % (sizeof(c->owned) / sizeof(c->owned[0]))];
}
}

inline SmallThreadCache* SmallBlockHeap::GetCache()
{
    SmallThreadCache* c = t_SmallBlockCaches[m_Serial % SmallBlockDetail::kCacheEntries];
    if (__builtin_expect(c != nullptr && c->serial == m_Serial, 1))
        return c;
    return FindCache();
}

// A new total above the peak is folded at once, so that one thread's peak is exact; otherwise the
// share stays with the thread until it drifts too far (a plain load of the shared line, no write).
__attribute__((always_inline)) inline bool SmallBlockHeap::MustFold(int64_t pending, int64_t delta) const
{
    return pending > kFoldBytes || pending < -kFoldBytes ||
           (delta > 0 && m_Used.load(std::memory_order_relaxed) + pending > m_Peak.load(std::memory_order_relaxed));
}

__attribute__((always_inline)) inline void SmallBlockHeap::CountUsage(SmallThreadCache* c, int64_t delta)
{
    const int64_t pending = c->pendingUsed.load(std::memory_order_relaxed) + delta;
    if (__builtin_expect(MustFold(pending, delta), 0))
        FoldShare(c, pending);
    else
        c->pendingUsed.store(pending, std::memory_order_relaxed);
}

// The fast paths end in a tail call wherever they leave the common case (a fold of the thread's
// usage share, an empty slab to release), so that MemAlloc and MemFree keep to scratch registers
// and save none on the way in.
__attribute__((always_inline)) inline void* SmallBlockHeap::AllocateFast(size_t size)
{
    using namespace SmallBlockDetail;
    SmallThreadCache* c = t_SmallBlockCaches[m_Serial % SmallBlockDetail::kCacheEntries];
    if (__builtin_expect(c == nullptr || c->serial != m_Serial, 0))
        return nullptr;
    SmallSlab* s = c->current[(size - 1) >> 4];
    if (__builtin_expect(s == nullptr || s->localFree == nullptr, 0))
        return nullptr;
    void* p = s->localFree;
    s->localFree = Link(p);
    ++s->live;
    StoreState(p, kLiveState);
    WriteHeader(p, size);
    AddOwned(c->count, 1);
    // The thread's own threshold: no read of the shared total here. Alone, a thread folds at
    // exactly the allocation that passes the peak, as MustFold would tell.
    const int64_t pending = c->pendingUsed.load(std::memory_order_relaxed) + static_cast<int64_t>(size);
    if (__builtin_expect(pending > c->foldAbove, 0))
        return FoldAfterAllocate(c, pending, p);
    c->pendingUsed.store(pending, std::memory_order_relaxed);
    return p;
}

__attribute__((always_inline)) inline bool SmallBlockHeap::FreeFast(void* p)
{
    using namespace SmallBlockDetail;
    SmallThreadCache* c = t_SmallBlockCaches[m_Serial % SmallBlockDetail::kCacheEntries];
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    SmallSlab* s = reinterpret_cast<SmallSlab*>(address & ~(kSlabSize - 1));
    // A slab in the thread's table is a live slab of this heap that the thread owns; anything
    // else (and any doubt about the block) is left to Free.
    if (__builtin_expect(c == nullptr || c->serial != m_Serial || s == nullptr || OwnedEntry(c, address) != s, 0))
        return false;
    if (__builtin_expect(!PastSlabRecord(address) || LoadState(p) != kLiveState, 0))
        return false;
    StoreState(p, 0);
    AddOwned(c->count, -1);
    const int64_t pending = c->pendingUsed.load(std::memory_order_relaxed) - static_cast<int64_t>(ReadSize(p));
    Link(p) = s->localFree;
    s->localFree = p;
    const bool emptied = --s->live == 0 && c->current[s->cls] != s;
    if (__builtin_expect(emptied || MustFold(pending, -1), 0))
    {
        FinishFree(c, s, pending, emptied);
        return true;
    }
    c->pendingUsed.store(pending, std::memory_order_relaxed);
    return true;
}
