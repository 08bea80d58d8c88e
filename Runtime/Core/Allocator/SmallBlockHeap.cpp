#include "Runtime/Core/Allocator/SmallBlockHeap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

// Slab layout: the SmallSlab record, then slots of (state word, size header, user bytes).
namespace
{
const size_t kSlabSize = 65536;
const size_t kFirstSlot = 128;
const size_t kSlotPrefix = SmallBlockHeap::kBlockPrefix;
const uint64_t kLiveState = 0x4C495645u;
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
static_assert(sizeof(SmallSlab) <= kFirstSlot, "slab record overlaps the first slot");

struct SmallThreadCache
{
    SmallBlockHeap* heap;
    uint64_t serial;
    SmallSlab* current[SmallBlockHeap::kClassCount];
    SmallSlab* slabs[SmallBlockHeap::kClassCount];
    // Live small blocks allocated or freed by this thread; written by it only, summed by readers.
    std::atomic<int64_t> count;
    SmallThreadCache* nextInHeap;   // heap lock
    SmallThreadCache* nextInThread; // owning thread
    bool dead;                      // heap destroyed; global lock
};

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
    leaf->e[key & 2047].store(value, std::memory_order_release);
    return true;
}

// [SECTION] Block words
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

// Moves the slab's remote frees to its local list; owner (or heap lock for abandoned slabs).
void DrainRemote(SmallSlab* s)
{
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
std::atomic<uint64_t> s_HeapSerial{0};

// Slabs kept after their heap went (see ReleaseOrRetireSlab).
std::atomic<size_t> s_RetiredSlabs{0};

thread_local SmallThreadCache* t_Last = nullptr;
thread_local SmallThreadCache* t_List = nullptr;
thread_local int t_State = 0; // 0 no exit hook yet, 1 hooked, 2 thread exiting: no caches

void ThreadExit(void*)
{
    SpinLock::AutoLock lock(s_CacheLock);
    for (SmallThreadCache* c = t_List; c != nullptr;)
    {
        SmallThreadCache* next = c->nextInThread;
        if (!c->dead)
            c->heap->AbandonCache(c);
        free(c);
        c = next;
    }
    t_List = t_Last = nullptr;
    t_State = 2;
}

// Drops this thread's caches of heaps already destroyed. Called under s_CacheLock.
void FreeDeadCachesOfThisThread()
{
    for (SmallThreadCache** link = &t_List; *link != nullptr;)
    {
        SmallThreadCache* c = *link;
        if (c->dead)
        {
            *link = c->nextInThread;
            free(c);
        }
        else
            link = &c->nextInThread;
    }
}

pthread_key_t ExitKey()
{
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
                SmallSlab* next = s->next;
                ReleaseOrRetireSlab(s);
                s = next;
            }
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
    t_Last = nullptr;
}

void SmallBlockHeap::ReleaseSlab(SmallSlab* s)
{
    MapSlab(s, nullptr);
    free(s);
    m_SlabBytes.fetch_sub(static_cast<int64_t>(kSlabSize), std::memory_order_relaxed);
}

// Blocks still live when their heap goes (static objects that outlive engine shutdown) must stay
// readable: their slab stays mapped but belongs to no heap, so no later heap (one built again at
// the same address) takes it for its own, and its blocks are never freed.
void SmallBlockHeap::ReleaseOrRetireSlab(SmallSlab* s)
{
    DrainRemote(s);
    if (s->live == 0)
    {
        ReleaseSlab(s);
        return;
    }
    s->owner.store(nullptr, std::memory_order_relaxed);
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
    s->prev = nullptr;
    s->next = c->slabs[s->cls];
    if (s->next != nullptr)
        s->next->prev = s;
    c->slabs[s->cls] = s;
}

void SmallBlockHeap::UnlinkSlab(SmallThreadCache* c, SmallSlab* s)
{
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
    if (posix_memalign(&memory, kSlabSize, kSlabSize) != 0 || memory == nullptr)
        return nullptr;
    SmallSlab* s = new (memory) SmallSlab();
    s->heap.store(this, std::memory_order_relaxed);
    s->owner.store(c, std::memory_order_relaxed);
    s->stride = static_cast<uint32_t>((cls + 1) * 16 + kSlotPrefix);
    s->cls = cls;
    s->strideInverse = ((uint64_t(1) << 32) + s->stride - 1) / s->stride;
    s->bump = static_cast<char*>(memory) + kFirstSlot;
    s->end = static_cast<char*>(memory) + kSlabSize;
    s->localFree = nullptr;
    s->live = 0;
    s->remoteFree.store(nullptr, std::memory_order_relaxed);
    if ((reinterpret_cast<uintptr_t>(memory) >> 48) != 0 || !MapSlab(s, s))
    {
        free(memory);
        return nullptr;
    }
    m_SlabBytes.fetch_add(static_cast<int64_t>(kSlabSize), std::memory_order_relaxed);
    LinkSlab(c, s);
    return s;
}

inline SmallThreadCache* SmallBlockHeap::GetCache()
{
    SmallThreadCache* c = t_Last;
    if (__builtin_expect(c != nullptr && c->serial == m_Serial, 1))
        return c;
    return FindCache();
}

SmallThreadCache* SmallBlockHeap::FindCache()
{
    SmallThreadCache* c;
    for (c = t_List; c != nullptr; c = c->nextInThread)
        if (c->serial == m_Serial && !c->dead)
        {
            t_Last = c;
            return c;
        }
    return CreateCache();
}

SmallThreadCache* SmallBlockHeap::CreateCache()
{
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
    {
        SpinLock::AutoLock lock(m_Lock);
        c->nextInHeap = m_Caches;
        m_Caches = c;
    }
    c->nextInThread = t_List;
    t_List = c;
    t_Last = c;
    if (t_State == 0)
    {
        pthread_setspecific(ExitKey(), this);
        t_State = 1;
    }
    return c;
}

void SmallBlockHeap::AbandonCache(SmallThreadCache* c)
{
    SpinLock::AutoLock lock(m_Lock);
    for (int cls = 0; cls < kClassCount; ++cls)
        for (SmallSlab* s = c->slabs[cls]; s != nullptr;)
        {
            SmallSlab* next = s->next;
            DrainRemote(s);
            if (s->live == 0)
                ReleaseSlab(s);
            else
            {
                s->owner.store(nullptr, std::memory_order_relaxed);
                s->prev = nullptr;
                s->next = m_Abandoned[cls];
                m_Abandoned[cls] = s;
            }
            s = next;
        }
    m_FoldedCount += c->count.load(std::memory_order_relaxed);
    for (SmallThreadCache** link = &m_Caches; *link != nullptr; link = &(*link)->nextInHeap)
        if (*link == c)
        {
            *link = c->nextInHeap;
            break;
        }
}

void* SmallBlockHeap::AllocateSlow(SmallThreadCache* c, int cls, SmallSlab*& slab)
{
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
            s->owner.store(c, std::memory_order_relaxed);
        }
        LinkSlab(c, s);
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
    WriteHeader(p, size);
    AddOwned(c->count, 1);
    AddUsage(static_cast<int64_t>(size));
    return p;
}

bool SmallBlockHeap::InSlab(const void* p) const
{
    const SmallSlab* s = LookupSlab(p);
    return s != nullptr && s->heap.load(std::memory_order_relaxed) == this;
}

bool SmallBlockHeap::Owns(const void* p) const
{
    const SmallSlab* s = LookupSlab(p);
    return s != nullptr && s->heap.load(std::memory_order_relaxed) == this && IsSlotPointer(s, p) && LoadState(p) == kLiveState;
}

bool SmallBlockHeap::Free(void* p)
{
    SmallSlab* s = LookupSlab(p);
    if (s == nullptr || s->heap.load(std::memory_order_relaxed) != this)
        return false;
    if (!IsSlotPointer(s, p) || LoadState(p) != kLiveState)
        return false;
    StoreState(p, 0);
    const int64_t size = static_cast<int64_t>(ReadSize(p));
    m_Used.fetch_sub(size, std::memory_order_relaxed);
    SmallThreadCache* c = GetCache();
    if (c == nullptr)
    {
        SpinLock::AutoLock lock(m_Lock);
        m_FoldedCount -= 1;
    }
    else
        AddOwned(c->count, -1);
    if (c != nullptr && s->owner.load(std::memory_order_relaxed) == c)
    {
        Link(p) = s->localFree;
        s->localFree = p;
        if (--s->live == 0 && c->current[s->cls] != s)
        {
            UnlinkSlab(c, s);
            ReleaseSlab(s);
        }
        return true;
    }
    void* head = s->remoteFree.load(std::memory_order_relaxed);
    do
        Link(p) = head;
    while (!s->remoteFree.compare_exchange_weak(head, p, std::memory_order_release, std::memory_order_relaxed));
    return true;
}

// One shared counter, so that the peak is that of the total in the order the changes happened,
// whichever threads made them. It costs one atomic add per block; the per-thread slabs keep
// everything else free of shared writes.
void SmallBlockHeap::AddUsage(int64_t delta)
{
    const int64_t used = m_Used.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = m_Peak.load(std::memory_order_relaxed);
    while (used > peak && !m_Peak.compare_exchange_weak(peak, used, std::memory_order_relaxed))
    {
    }
}

bool SmallBlockHeap::ResizeInPlace(void* p, size_t size)
{
    SmallSlab* s = LookupSlab(p);
    if (s == nullptr || s->heap.load(std::memory_order_relaxed) != this || size > s->stride - kSlotPrefix)
        return false;
    const int64_t delta = static_cast<int64_t>(size) - static_cast<int64_t>(ReadSize(p));
    WriteHeader(p, size);
    AddUsage(delta);
    return true;
}

int64_t SmallBlockHeap::CountBlocks() const
{
    SpinLock::AutoLock lock(m_Lock);
    int64_t count = m_FoldedCount;
    for (SmallThreadCache* c = m_Caches; c != nullptr; c = c->nextInHeap)
        count += c->count.load(std::memory_order_relaxed);
    return count;
}
