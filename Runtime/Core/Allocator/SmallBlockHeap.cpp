/*
 * Serves small blocks from slabs, each cut into slots of one size class and owned by one thread's
 * cache, so that the usual allocate and free take no lock. A free from another thread is pushed on
 * the slab's remote list, which the owner drains when it needs room. A global map from address to
 * slab tells whose block a pointer is. When a thread exits, its slabs with live blocks are
 * abandoned to the heap for other threads to adopt; when the heap goes, such slabs are retired and
 * stay readable. Byte usage gathers per cache and is folded into shared totals.
 */
#include "Runtime/Core/Allocator/SmallBlockHeap.h"
#include "Runtime/Core/Allocator/SmallBlockHeapFast.h"

#include "Runtime/Core/Allocator/BaseAllocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

using namespace SmallBlockDetail;

namespace
{
// [SECTION] Slab map: slab address >> 16 -> slab, three levels over 48-bit addresses.
struct MapLeaf
{
    std::atomic<SmallSlab*> e[2048];
};
struct MapMid
{
    std::atomic<MapLeaf*> e[2048];
};
std::atomic<MapMid*> s_Map[1024];

inline SmallSlab* LookupSlab(const void* p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    // A larger address would index past the end of s_Map. Below that limit the key has 32 bits,
    // split 10, 11 and 11: 0x7F1234567890 has key 0x7F123456 and goes to entries 508, 582 and
    // 1110.
    if ((a >> 48) != 0)
        return nullptr;
    const uintptr_t key = a >> 16;
    MapMid* mid = s_Map[key >> 22].load(std::memory_order_acquire);
    if (mid == nullptr)
        return nullptr;
    MapLeaf* leaf = mid->e[(key >> 11) & 2047].load(std::memory_order_acquire);
    if (leaf == nullptr)
        return nullptr;
    return leaf->e[key & 2047].load(std::memory_order_acquire);
}

template<class Node, class Slot> Node* GetOrCreate(Slot& slot)
{
    Node* n = slot.load(std::memory_order_acquire);
    if (n != nullptr)
        return n;
    Node* fresh = static_cast<Node*>(calloc(1, sizeof(Node)));
    if (fresh == nullptr)
        return nullptr;
    // When two threads race to fill the slot, the loser's exchange fails and loads the winner's
    // node into n. The loser then frees its own. Map nodes are never freed once published, which
    // lets LookupSlab read them without a lock.
    if (slot.compare_exchange_strong(n, fresh, std::memory_order_acq_rel))
        return fresh;
    free(fresh);
    return n;
}

bool MapSlab(SmallSlab* s, SmallSlab* value)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(s) >> 16;
    MapMid* mid = GetOrCreate<MapMid>(s_Map[key >> 22]);
    if (mid == nullptr)
        return false;
    MapLeaf* leaf = GetOrCreate<MapLeaf>(mid->e[(key >> 11) & 2047]);
    if (leaf == nullptr)
        return false;
    // The release store pairs with the acquire load in LookupSlab: a thread that finds the slab
    // also sees the fields NewSlab filled in. A null value takes the slab off the map.
    leaf->e[key & 2047].store(value, std::memory_order_release);
    return true;
}

// Moves the slab's remote frees to its local list; owner (or heap lock for abandoned slabs).
void DrainRemote(SmallSlab* s)
{
    // Takes the whole chain in one step; acquire makes the links written by the freeing threads
    // visible. Only here do remote frees lower live: with live 5 and three remote frees pending,
    // it stays 5 until this loop brings it to 2.
    void* p = s->remoteFree.exchange(nullptr, std::memory_order_acquire);
    while (p != nullptr)
    {
        void* next = Link(p);
        Link(p) = s->localFree;
        s->localFree = p;
        --s->live;
        p = next;
    }
}

bool HasRoom(const SmallSlab* s)
{
    return s->localFree != nullptr || s->bump + s->stride <= s->end ||
           s->remoteFree.load(std::memory_order_relaxed) != nullptr;
}

void* TakeSlot(SmallSlab* s)
{
    if (s->localFree == nullptr)
    {
        // Untouched slots come before the remote list, so the shared atomic is exchanged only when
        // the slab is otherwise full. live is left to the caller.
        if (s->bump + s->stride <= s->end)
        {
            void* p = s->bump + kSlotPrefix;
            s->bump += s->stride;
            return p;
        }
        DrainRemote(s);
        if (s->localFree == nullptr)
            return nullptr;
    }
    void* p = s->localFree;
    s->localFree = Link(p);
    return p;
}

// [SECTION] Per-thread caches
// Guards cache death (heap destruction) against thread exit.
SpinLock s_CacheLock;
// A serial, unlike an address, is not reused by a heap built later in the same place, so a
// leftover cache can't be mistaken for the new heap's.
std::atomic<uint64_t> s_HeapSerial{0};

// Slabs kept after their heap went (see ReleaseOrRetireSlab).
std::atomic<size_t> s_RetiredSlabs{0};

thread_local SmallThreadCache* t_List = nullptr;
thread_local int t_State = 0; // 0 no exit hook yet, 1 hooked, 2 thread exiting: no caches

void ThreadExit(void*)
{
    SpinLock::AutoLock lock(s_CacheLock);
    for (SmallThreadCache* c = t_List; c != nullptr;)
    {
        SmallThreadCache* next = c->nextInThread;
        // The heap of a dead cache is gone and its slabs are already dealt with, so c->heap must
        // not be followed.
        if (!c->dead)
            c->heap->AbandonCache(c);
        free(c);
        c = next;
    }
    t_List = nullptr;
    for (SmallThreadCache*& entry : t_SmallBlockCaches)
        entry = nullptr;
    // Later destructors of this thread may still allocate or free. This state keeps CreateCache
    // from making a cache that no hook would clean up.
    t_State = 2;
}

// Drops this thread's caches of heaps already destroyed. Called under s_CacheLock.
void FreeDeadCachesOfThisThread()
{
    // Walks by the address of each link, so an entry can be cut out without tracking its
    // predecessor.
    for (SmallThreadCache** link = &t_List; *link != nullptr;)
    {
        SmallThreadCache* c = *link;
        if (c->dead)
        {
            *link = c->nextInThread;
            for (SmallThreadCache*& entry : t_SmallBlockCaches)
                if (entry == c)
                    entry = nullptr;
            free(c);
        }
        else
            link = &c->nextInThread;
    }
}

pthread_key_t ExitKey()
{
    // The key is made once, on first use. pthreads calls ThreadExit only for threads that set a
    // non-null value for it.
    static pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, &ThreadExit);
        return k;
    }();
    return key;
}
}

// [SECTION] Heap
SmallBlockHeap::SmallBlockHeap() : m_Serial(s_HeapSerial.fetch_add(1, std::memory_order_relaxed) + 1) {}

SmallBlockHeap::~SmallBlockHeap()
{
    SpinLock::AutoLock global(s_CacheLock);
    SpinLock::AutoLock lock(m_Lock);
    for (SmallThreadCache* c = m_Caches; c != nullptr; c = c->nextInHeap)
    {
        for (int cls = 0; cls < kClassCount; ++cls)
            for (SmallSlab* s = c->slabs[cls]; s != nullptr;)
            {
                // Read first, since the call below may free the slab.
                SmallSlab* next = s->next;
                ReleaseOrRetireSlab(s);
                s = next;
            }
        // The cache may be on another thread's t_List, which only that thread walks, so it is
        // marked here and freed by its own thread.
        c->dead = true;
    }
    for (int cls = 0; cls < kClassCount; ++cls)
        for (SmallSlab* s = m_Abandoned[cls]; s != nullptr;)
        {
            SmallSlab* next = s->next;
            ReleaseOrRetireSlab(s);
            s = next;
        }
    // The calling thread's caches of this heap go now; other threads drop theirs later.
    FreeDeadCachesOfThisThread();
    CacheEntry() = nullptr;
}

void SmallBlockHeap::ReleaseSlab(SmallSlab* s)
{
    // Must come before free(): the C library may hand the address out again, and the map would
    // then present foreign memory as a slab.
    MapSlab(s, nullptr);
    free(s);
    m_SlabBytes.fetch_sub(static_cast<int64_t>(kSlabSize), std::memory_order_relaxed);
}

// Blocks still live when their heap goes (static objects that outlive engine shutdown) must stay
// readable: their slab stays mapped but belongs to no heap, so no later heap (one built again at
// the same address) takes it for its own, and its blocks are never freed.
void SmallBlockHeap::ReleaseOrRetireSlab(SmallSlab* s)
{
    // Blocks freed by other threads still count as live until drained, and would keep an empty
    // slab for good.
    DrainRemote(s);
    if (s->live == 0)
    {
        ReleaseSlab(s);
        return;
    }
    s->owner.store(nullptr, std::memory_order_relaxed);
    // With no heap set, InSlab, Owns and Free refuse the slab's blocks for every heap, while the
    // map entry that remains lets InRetiredSlab recognise them.
    s->heap.store(nullptr, std::memory_order_release);
    s_RetiredSlabs.fetch_add(1, std::memory_order_relaxed);
}

bool SmallBlockHeap::InRetiredSlab(const void* p)
{
    const SmallSlab* s = LookupSlab(p);
    return s != nullptr && s->heap.load(std::memory_order_acquire) == nullptr;
}

size_t SmallBlockHeap::GetRetiredSlabCount()
{
    return s_RetiredSlabs.load(std::memory_order_relaxed);
}

void SmallBlockHeap::LinkSlab(SmallThreadCache* c, SmallSlab* s)
{
    OwnedEntry(c, reinterpret_cast<uintptr_t>(s)) = s;
    s->prev = nullptr;
    s->next = c->slabs[s->cls];
    if (s->next != nullptr)
        s->next->prev = s;
    c->slabs[s->cls] = s;
}

void SmallBlockHeap::UnlinkSlab(SmallThreadCache* c, SmallSlab* s)
{
    SmallSlab*& entry = OwnedEntry(c, reinterpret_cast<uintptr_t>(s));
    // Another slab may have taken the same table entry since; its mark must stay.
    if (entry == s)
        entry = nullptr;
    if (s->prev != nullptr)
        s->prev->next = s->next;
    else
        c->slabs[s->cls] = s->next;
    if (s->next != nullptr)
        s->next->prev = s->prev;
    if (c->current[s->cls] == s)
        c->current[s->cls] = nullptr;
}

SmallSlab* SmallBlockHeap::NewSlab(SmallThreadCache* c, int cls)
{
    void* memory = nullptr;
    // Aligning the slab to its own size lets Free find the slab's start by masking a block's
    // address.
    if (posix_memalign(&memory, kSlabSize, kSlabSize) != 0 || memory == nullptr)
        return nullptr;
    SmallSlab* s = new (memory) SmallSlab();
    s->heap.store(this, std::memory_order_relaxed);
    s->owner.store(c, std::memory_order_relaxed);
    s->stride = static_cast<uint32_t>((cls + 1) * 16 + kSlotPrefix);
    s->cls = cls;
    // 2^32 / stride rounded up, so that a multiplication and a shift by 32 can replace a division.
    // A stride of 48 would give 89478486, and offset 96 times that, shifted, gives slot 2.
    s->strideInverse = ((uint64_t(1) << 32) + s->stride - 1) / s->stride;
    s->bump = static_cast<char*>(memory) + kFirstSlot;
    s->end = static_cast<char*>(memory) + kSlabSize;
    s->localFree = nullptr;
    s->live = 0;
    s->remoteFree.store(nullptr, std::memory_order_relaxed);
    // LookupSlab can't find addresses beyond 48 bits, so such a slab is given up. Mapping comes
    // after the fields are set, because it makes the slab visible to other threads. A plain free()
    // suffices as m_SlabBytes doesn't include it yet.
    if ((reinterpret_cast<uintptr_t>(memory) >> 48) != 0 || !MapSlab(s, s))
    {
        free(memory);
        return nullptr;
    }
    m_SlabBytes.fetch_add(static_cast<int64_t>(kSlabSize), std::memory_order_relaxed);
    LinkSlab(c, s);
    return s;
}

__thread SmallThreadCache* t_SmallBlockCaches[SmallBlockDetail::kCacheEntries] = {};

SmallThreadCache*& SmallBlockHeap::CacheEntry()
{
    // Heaps whose serials differ by a multiple of kCacheEntries share an entry. It is only a
    // shortcut; FindCache searches the thread's full list and refreshes it.
    return t_SmallBlockCaches[m_Serial % SmallBlockDetail::kCacheEntries];
}

SmallThreadCache* SmallBlockHeap::FindCache()
{
    SmallThreadCache* c;
    for (c = t_List; c != nullptr; c = c->nextInThread)
        if (c->serial == m_Serial && !c->dead)
        {
            CacheEntry() = c;
            return c;
        }
    return CreateCache();
}

SmallThreadCache* SmallBlockHeap::CreateCache()
{
    // The heap's Allocate then answers null, which IphoneNewLabelAllocator::Allocate meets by
    // going to the C library.
    if (t_State == 2)
        return nullptr;
    SpinLock::AutoLock global(s_CacheLock);
    FreeDeadCachesOfThisThread();
    SmallThreadCache* c = static_cast<SmallThreadCache*>(calloc(1, sizeof(SmallThreadCache)));
    if (c == nullptr)
        return nullptr;
    new (c) SmallThreadCache();
    c->heap = this;
    c->serial = m_Serial;
    c->foldAbove = FoldThreshold();
    {
        // m_Caches is also walked by GetUsed and CountBlocks on other threads, under this lock.
        SpinLock::AutoLock lock(m_Lock);
        c->nextInHeap = m_Caches;
        m_Caches = c;
    }
    c->nextInThread = t_List;
    t_List = c;
    CacheEntry() = c;
    if (t_State == 0)
    {
        // ThreadExit ignores the value; it only has to be non-null for the hook to run.
        pthread_setspecific(ExitKey(), this);
        t_State = 1;
    }
    return c;
}

int64_t SmallBlockHeap::FoldThreshold() const
{
    // The room left under the recorded peak, capped at kFoldBytes: with a peak of 1000 and 900
    // used it is 100 if the cap is higher. It shrinks near the peak, so that caches hold back less
    // when a new peak is close.
    const int64_t room = m_Peak.load(std::memory_order_relaxed) - m_Used.load(std::memory_order_relaxed);
    return room < kFoldBytes ? room : kFoldBytes;
}

void SmallBlockHeap::FoldShare(SmallThreadCache* c, int64_t pending)
{
    // pending is the cache's whole unfolded share, not an addition to pendingUsed, which is reset
    // rather than reduced.
    AddShared(pending);
    c->pendingUsed.store(0, std::memory_order_relaxed);
    c->foldAbove = FoldThreshold();
}

void* SmallBlockHeap::FoldAfterAllocate(SmallThreadCache* c, int64_t pending, void* p)
{
    c->heap->FoldShare(c, pending);
    return p;
}

void SmallBlockHeap::FinishFree(SmallThreadCache* c, SmallSlab* s, int64_t pending, bool emptied)
{
    if (MustFold(pending, -1))
        FoldShare(c, pending);
    else
        c->pendingUsed.store(pending, std::memory_order_relaxed);
    if (emptied)
        ReleaseOwnedSlab(c, s);
}

void SmallBlockHeap::ReleaseOwnedSlab(SmallThreadCache* c, SmallSlab* s)
{
    // Unlinking reads the slab's own prev and next, so it has to precede the release.
    UnlinkSlab(c, s);
    ReleaseSlab(s);
}

void SmallBlockHeap::AbandonCache(SmallThreadCache* c)
{
    SpinLock::AutoLock lock(m_Lock);
    for (int cls = 0; cls < kClassCount; ++cls)
        for (SmallSlab* s = c->slabs[cls]; s != nullptr;)
        {
            SmallSlab* next = s->next;
            DrainRemote(s);
            // Draining first lets a slab emptied by other threads go now instead of being
            // abandoned.
            if (s->live == 0)
                ReleaseSlab(s);
            else
            {
                // Without an owner, a free from any thread goes to the remote list until
                // AllocateSlow adopts the slab.
                s->owner.store(nullptr, std::memory_order_relaxed);
                s->prev = nullptr;
                s->next = m_Abandoned[cls];
                m_Abandoned[cls] = s;
            }
            s = next;
        }
    // The cache's count and pending bytes move to the heap, so CountBlocks and GetUsed still
    // include them once the cache is freed.
    m_FoldedCount += c->count.load(std::memory_order_relaxed);
    AddShared(c->pendingUsed.load(std::memory_order_relaxed));
    c->pendingUsed.store(0, std::memory_order_relaxed);
    for (SmallThreadCache** link = &m_Caches; *link != nullptr; link = &(*link)->nextInHeap)
        if (*link == c)
        {
            *link = c->nextInHeap;
            break;
        }
}

void* SmallBlockHeap::AllocateSlow(SmallThreadCache* c, int cls, SmallSlab*& slab)
{
    // Tries the cheapest source first: the current slab, the cache's other slabs, an abandoned
    // slab, then a new one. The slab that served is returned through slab, because Allocate must
    // raise its live count.
    if (SmallSlab* s = c->current[cls])
        if (void* p = TakeSlot(s))
        {
            slab = s;
            return p;
        }
    for (SmallSlab* s = c->slabs[cls]; s != nullptr; s = s->next)
        if (s != c->current[cls] && HasRoom(s))
            if (void* p = TakeSlot(s))
            {
                c->current[cls] = slab = s;
                return p;
            }
    for (;;)
    {
        SmallSlab* s;
        {
            SpinLock::AutoLock lock(m_Lock);
            s = m_Abandoned[cls];
            if (s == nullptr)
                break;
            m_Abandoned[cls] = s->next;
            // Taking the slab off the list and claiming it happen under one lock, so two threads
            // can't adopt the same slab.
            s->owner.store(c, std::memory_order_relaxed);
        }
        LinkSlab(c, s);
        // An adopted slab may be full. It stays linked to this cache, whose later searches can use
        // it once blocks come back, and the loop tries the next until none is left.
        if (void* p = TakeSlot(s))
        {
            c->current[cls] = slab = s;
            return p;
        }
    }
    SmallSlab* s = NewSlab(c, cls);
    if (s == nullptr)
        return nullptr;
    c->current[cls] = slab = s;
    return TakeSlot(s);
}

void* SmallBlockHeap::Allocate(size_t size)
{
    SmallThreadCache* c = GetCache();
    if (c == nullptr)
        return nullptr;
    // Sizes 1 to 16 give class 0, 17 to 32 class 1, and 50 class 3 with 64 usable bytes. size must
    // be from 1 to kMaxSize; 0 would wrap around.
    const int cls = static_cast<int>((size - 1) >> 4);
    SmallSlab* s = c->current[cls];
    void* p;
    if (s != nullptr && s->localFree != nullptr)
    {
        p = s->localFree;
        s->localFree = Link(p);
    }
    else if ((p = AllocateSlow(c, cls, s)) == nullptr)
        return nullptr;
    ++s->live;
    StoreState(p, kLiveState);
    // IphoneNewLabelAllocator::GetPtrSize reads this through HeaderedBlock::Size, so the two
    // layouts must agree.
    WriteHeader(p, size);
    AddOwned(c->count, 1);
    CountUsage(c, static_cast<int64_t>(size));
    return p;
}

bool SmallBlockHeap::InSlab(const void* p) const
{
    const SmallSlab* s = LookupSlab(p);
    // True also for freed blocks and for addresses inside a block; Owns is the stricter test.
    return s != nullptr && s->heap.load(std::memory_order_relaxed) == this;
}

bool SmallBlockHeap::Owns(const void* p) const
{
    const SmallSlab* s = LookupSlab(p);
    // The state is read only once p is known to be the start of a slot.
    return s != nullptr && s->heap.load(std::memory_order_relaxed) == this && IsSlotPointer(s, p) && LoadState(p) == kLiveState;
}

bool SmallBlockHeap::Free(void* p)
{
    SmallThreadCache* c = GetCache();
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    // Only a candidate, compared with the table and not dereferenced until it matches, since p may
    // not belong to this heap.
    SmallSlab* s = reinterpret_cast<SmallSlab*>(address & ~(kSlabSize - 1));
    // A slab in the calling thread's table is a live slab of this heap that the thread owns.
    const bool own = c != nullptr && s != nullptr && OwnedEntry(c, address) == s;
    if (!own)
    {
        s = LookupSlab(p);
        if (s == nullptr || s->heap.load(std::memory_order_relaxed) != this)
            return false;
    }
    if (!IsSlotPointer(s, p) || LoadState(p) != kLiveState)
        return false;
    // A later Free of the same pointer finds the state cleared and answers false.
    StoreState(p, 0);
    const int64_t size = static_cast<int64_t>(ReadSize(p));
    if (c == nullptr)
    {
        AddShared(-size);
        SpinLock::AutoLock lock(m_Lock);
        m_FoldedCount -= 1;
    }
    else
    {
        // The freeing thread's cache takes the change, whoever allocated the block. If one thread
        // allocates 3 blocks and another frees 2, their counts are 3 and -2, and only the sum of 1
        // means anything.
        AddOwned(c->count, -1);
        CountUsage(c, -size);
    }
    // The owner test catches slabs of this thread whose table entry another slab took. Only the
    // cache's own thread stores c there, so a match can't come from elsewhere.
    if (own || (c != nullptr && s->owner.load(std::memory_order_relaxed) == c))
    {
        Link(p) = s->localFree;
        s->localFree = p;
        // An emptied current slab is kept, so a single block allocated and freed in a loop doesn't
        // create and release a slab each time.
        if (--s->live == 0 && c->current[s->cls] != s)
        {
            UnlinkSlab(c, s);
            ReleaseSlab(s);
        }
        return true;
    }
    // live stays as it is, which keeps the slab from being released before the block is drained.
    // Once the exchange succeeds the owner may drain and free the slab, so s must not be touched
    // after it.
    void* head = s->remoteFree.load(std::memory_order_relaxed);
    do
        Link(p) = head;
    while (!s->remoteFree.compare_exchange_weak(head, p, std::memory_order_release, std::memory_order_relaxed));
    return true;
}

// The owner's other blocks, and the threads' folded shares: the peak follows the shared total in
// the order the changes reach it.
void SmallBlockHeap::AddUsage(int64_t delta)
{
    // The caller's own unfolded share goes with it, so that the total it makes is the real one.
    // (A serial is this heap's alone, so a cache that matches is alive.)
    for (SmallThreadCache* c = t_List; c != nullptr; c = c->nextInThread)
        if (c->serial == m_Serial)
        {
            FoldShare(c, delta + c->pendingUsed.load(std::memory_order_relaxed));
            return;
        }
    AddShared(delta);
}

void SmallBlockHeap::AddShared(int64_t delta)
{
    const int64_t used = m_Used.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = m_Peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends as soon as another thread has recorded a
    // value at least as high.
    while (used > peak && !m_Peak.compare_exchange_weak(peak, used, std::memory_order_relaxed))
    {
    }
}

int64_t SmallBlockHeap::GetUsed() const
{
    // The lock keeps the cache list stable, but owners go on changing their shares, so the sum is
    // a snapshot.
    SpinLock::AutoLock lock(m_Lock);
    int64_t used = m_Used.load(std::memory_order_relaxed);
    for (SmallThreadCache* c = m_Caches; c != nullptr; c = c->nextInHeap)
        used += c->pendingUsed.load(std::memory_order_relaxed);
    return used;
}

int64_t SmallBlockHeap::GetPeak() const
{
    const int64_t used = GetUsed();
    const int64_t peak = m_Peak.load(std::memory_order_relaxed);
    // Unfolded shares can put the current use above the recorded peak; the higher value is
    // returned but not stored.
    return used > peak ? used : peak;
}

bool SmallBlockHeap::ResizeInPlace(void* p, size_t size)
{
    // A shrinking block keeps its slot however small it gets, and a growing one stays while it
    // fits: in class 3, going from 40 to 60 bytes only rewrites the header and adds 20 to the
    // usage.
    SmallSlab* s = LookupSlab(p);
    if (s == nullptr || s->heap.load(std::memory_order_relaxed) != this || size > s->stride - kSlotPrefix)
        return false;
    const int64_t delta = static_cast<int64_t>(size) - static_cast<int64_t>(ReadSize(p));
    WriteHeader(p, size);
    AddUsage(delta);
    return true;
}

void* SmallBlockHeap::Reallocate(void* p, size_t size, size_t alignment, bool fitsAlignment, BaseAllocator& owner)
{
    if (!Owns(p))
        return nullptr;
    if (fitsAlignment && ResizeInPlace(p, size))
        return p;
    // Goes through the owner because the new size or alignment may be beyond this heap. If it
    // fails, p is still live and unchanged, as with realloc.
    void* fresh = owner.Allocate(size, alignment);
    if (fresh == nullptr)
        return nullptr;
    const size_t old = ReadSize(p);
    memcpy(fresh, p, old < size ? old : size);
    Free(p);
    return fresh;
}

int64_t SmallBlockHeap::CountBlocks() const
{
    SpinLock::AutoLock lock(m_Lock);
    // Holds the counts of caches whose threads have exited, less the blocks freed by threads
    // without a cache.
    int64_t count = m_FoldedCount;
    for (SmallThreadCache* c = m_Caches; c != nullptr; c = c->nextInHeap)
        count += c->count.load(std::memory_order_relaxed);
    return count;
}
