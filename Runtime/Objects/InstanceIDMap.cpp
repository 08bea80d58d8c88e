#include "Runtime/Objects/InstanceIDMap.h"

#include <google/dense_hash_map>
#include <algorithm>
#include <cstddef>
#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Thread.h"

namespace
{
constexpr InstanceID kEmptyKey = -1, kDeletedKey = -2;

struct JenkinsHash
{
    size_t operator()(InstanceID id) const { return InstanceIDMap::Hash((uint32_t)id); }
};

// Buckets live under label STL, like every engine hash container.
template<class T> struct STLLabelAllocator
{
    typedef T value_type;
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef T& reference;
    typedef const T& const_reference;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;
    template<class U> struct rebind { typedef STLLabelAllocator<U> other; };
    STLLabelAllocator() {}
    template<class U> STLLabelAllocator(const STLLabelAllocator<U>&) {}
    pointer allocate(size_type n) { return static_cast<pointer>(MemAlloc(n * sizeof(T), 16, kMemSTL, 0, __FILE__, __LINE__)); }
    void deallocate(pointer p, size_type) { MemFree(p, kMemSTL); }
    pointer reallocate(pointer p, size_type n) { return static_cast<pointer>(MemRealloc(p, n * sizeof(T), 16, kMemSTL, 0, __FILE__, __LINE__)); }
    size_type max_size() const { return size_t(-1) / sizeof(T); }
    template<class U, class... A> void construct(U* p, A&&... a) { new (p) U(std::forward<A>(a)...); }
    void construct(pointer p, const T& v) { new (p) T(v); }
    void destroy(pointer p) { p->~T(); }
    bool operator==(const STLLabelAllocator&) const { return true; }
    bool operator!=(const STLLabelAllocator&) const { return false; }
};

typedef google::dense_hash_map<InstanceID, Object*, JenkinsHash, std::equal_to<InstanceID>,
                               STLLabelAllocator<std::pair<const InstanceID, Object*>>> DenseMap;
}

class InstanceIDMapImpl
{
public:
    // The dense map sizes itself for an item count at half load, and doubles once more when the
    // count reaches half: asking for n items would give four times n buckets. Ask for the most
    // items that fit the wanted bucket count instead.
    explicit InstanceIDMapImpl(size_t buckets) : map(buckets > 8 ? buckets / 2 - 1 : 0)
    {
        map.set_empty_key(kEmptyKey);
        map.set_deleted_key(kDeletedKey);
    }
    DenseMap map;
};

namespace
{
bool RegisterProcessWideBarrier()
{
    static const bool s_Registered = syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return s_Registered;
}

void ProcessWideBarrier()
{
    syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}

// Threads that have ever read any map: each takes the next slot index.
std::atomic<int> s_NextReaderSlot{0};
// Of those, the ones that skip the fence: the main thread, which owns the object model and
// does most lookups. Job threads fence themselves, so that a writer on the main thread (the
// usual writer) never needs the barrier; a loading thread writing while the main thread reads
// does, once per burst of writes.
std::atomic<int> s_FenceSkippers{0};
}

__attribute__((noinline)) int InstanceIDMap::JoinReaders(int slotCount)
{
    const int slot = s_NextReaderSlot.fetch_add(1, std::memory_order_seq_cst);
    if (Thread::CurrentThreadIsMainThread())
    {
        s_FenceSkippers.fetch_add(1, std::memory_order_seq_cst);
        t_SkipsFence = true;
    }
    // A writer that counted the readers before this thread joined skips the barrier and the
    // scan of its slot: this thread's first check of the flip must come after joining.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    t_ReaderSlot = slot < slotCount ? slot : -1;
    return t_ReaderSlot;
}

bool InstanceIDMap::SetProcessWideBarrier(bool wanted)
{
    s_ProcessWideBarrier.store(wanted && RegisterProcessWideBarrier(), std::memory_order_seq_cst);
    return s_ProcessWideBarrier.load(std::memory_order_relaxed);
}

InstanceIDMap::InstanceIDMap(size_t initialBuckets)
{
    static const bool s_Barrier = SetProcessWideBarrier(true);
    (void)s_Barrier;
    for (int i = 0; i < 2; ++i)
    {
        void* p = MemAlloc(sizeof(InstanceIDMapImpl), 16, kMemBaseObject, 0, __FILE__, __LINE__);
        m_Maps[i] = new (p) InstanceIDMapImpl(initialBuckets);
        NoteTable(i);
        m_SideReaders[i].store(0);
    }
}

InstanceIDMap::~InstanceIDMap()
{
    for (int i = 0; i < 2; ++i)
    {
        m_Maps[i]->~InstanceIDMapImpl();
        MemFree(m_Maps[i], kMemBaseObject);
    }
}

int InstanceIDMap::EnterShared(int side) const
{
    for (;;)
    {
        m_SideReaders[side].fetch_add(1, std::memory_order_seq_cst);
        const int now = m_ReadSide.load(std::memory_order_seq_cst);
        if (now == side)
            return side;
        m_SideReaders[side].fetch_sub(1, std::memory_order_release);
        side = now;
    }
}

bool InstanceIDMap::HasReaders(int side) const
{
    if (m_SideReaders[side].load(std::memory_order_acquire) != 0)
        return true;
    // Threads that join after the flip read the new side; the slots in use are enough.
    const int used = std::min(s_NextReaderSlot.load(std::memory_order_acquire), kReaderSlots);
    for (int i = 0; i < used; ++i)
        if (m_Slots[i].state.load(std::memory_order_acquire) == side + 1)
            return true;
    return false;
}

void InstanceIDMap::NoteTable(int side)
{
    static_assert(sizeof(DenseMap::value_type) == sizeof(Bucket) && offsetof(DenseMap::value_type, first) == offsetof(Bucket, id) &&
                      offsetof(DenseMap::value_type, second) == offsetof(Bucket, object),
                  "readers read the dense map's buckets as Bucket");
    static_assert(kEmptyKey == ::kEmptyKey && kDeletedKey == ::kDeletedKey, "one pair of reserved ids");
    const DenseMap& m = m_Maps[side]->map;
    m_Tables[side].buckets = reinterpret_cast<const Bucket*>(&*m.begin(0));
    m_Tables[side].mask = m.bucket_count() - 1;
}

namespace
{
// A probe starts at slot hash & (buckets - 1); begin(slot) forms its address without reading it.
void PrefetchSlot(const DenseMap& m, InstanceID id)
{
    __builtin_prefetch(&*m.begin(JenkinsHash()(id) & (m.bucket_count() - 1)));
}
}

void InstanceIDMap::Prefetch(const InstanceID* ids, size_t count) const
{
    ReadGuard guard(*this);
    const DenseMap& m = m_Maps[guard.Side()]->map;
    for (size_t i = 0; i < count; ++i)
        PrefetchSlot(m, ids[i]);
}

size_t InstanceIDMap::BucketCount() const
{
    ReadGuard guard(*this);
    return m_Maps[guard.Side()]->map.bucket_count();
}

size_t InstanceIDMap::Size() const
{
    ReadGuard guard(*this);
    return m_Maps[guard.Side()]->map.size();
}

void InstanceIDMap::ForEachImpl(void (*thunk)(void*, InstanceID, Object*), void* fn) const
{
    // The callback may look ids up: this read counts on the shared counter and leaves the
    // thread's slot to the lookups, which take it without asking whether it is held.
    struct SharedRead
    {
        const InstanceIDMap& map;
        const int side;
        ~SharedRead() { map.m_SideReaders[side].fetch_sub(1, std::memory_order_release); }
    } read{*this, EnterShared(m_ReadSide.load(std::memory_order_acquire))};
    const DenseMap& m = m_Maps[read.side]->map;
    for (DenseMap::const_iterator it = m.begin(); it != m.end(); ++it)
        thunk(fn, it->first, it->second);
}

int InstanceIDMap::Flip()
{
    const int side = m_ReadSide.load(std::memory_order_relaxed);
    m_ReadSide.store(1 - side, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // This thread is not reading now: it writes. Writers off the main thread come in bursts (a
    // load): the first flip of a burst asks the threads that skip their fence to fence, and
    // makes sure with one barrier that they see it; the flag stays until a write from the main
    // thread (no other thread skipping) clears it. The lock that writers hold orders the two.
    // Whether a thread other than this one may be reading without its own fence.
    const int skippers = s_FenceSkippers.load(std::memory_order_relaxed);
    const bool othersSkip = skippers > 1 || (skippers == 1 && !t_SkipsFence);
    if (s_ProcessWideBarrier.load(std::memory_order_relaxed) && othersSkip)
    {
        if (!m_SkippersFence.load(std::memory_order_relaxed))
        {
            m_SkippersFence.store(true, std::memory_order_relaxed);
            ProcessWideBarrier();
        }
    }
    else if (m_SkippersFence.load(std::memory_order_relaxed))
        m_SkippersFence.store(false, std::memory_order_relaxed);
    // A reader holds its side for one lookup: spin a little before giving the core away.
    for (int spin = 0; HasReaders(side); ++spin)
    {
        if (spin < 64)
            __builtin_ia32_pause();
        else
            sched_yield();
    }
    return side;
}

bool InstanceIDMap::Insert(InstanceID id, Object* object)
{
    int side = m_ReadSide.load(std::memory_order_relaxed);
    DenseMap& back = m_Maps[1 - side]->map;
    if (back.find(id) != back.end())
        return false;
    back.insert(std::make_pair(id, object));
    NoteTable(1 - side);
    const int left = Flip();
    m_Maps[left]->map.insert(std::make_pair(id, object));
    NoteTable(left);
    return true;
}

void InstanceIDMap::InsertBatch(const InstanceID* ids, Object* const* objects, size_t count)
{
    if (count == 0)
        return;
    // insert keeps an entry already there, so both copies end up alike, as after Insert.
    constexpr size_t kAhead = 8;
    int side = m_ReadSide.load(std::memory_order_relaxed);
    DenseMap& back = m_Maps[1 - side]->map;
    // Grown once for the whole batch, before it holds any of it, rather than rehashed with half
    // of it inside on the way up.
    back.resize(back.size() + count);
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kAhead < count)
            PrefetchSlot(back, ids[i + kAhead]);
        back.insert(std::make_pair(ids[i], objects[i]));
    }
    NoteTable(1 - side);
    const int left = Flip();
    DenseMap& front = m_Maps[left]->map;
    front.resize(front.size() + count);
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kAhead < count)
            PrefetchSlot(front, ids[i + kAhead]);
        front.insert(std::make_pair(ids[i], objects[i]));
    }
    NoteTable(left);
}

bool InstanceIDMap::Erase(InstanceID id)
{
    int side = m_ReadSide.load(std::memory_order_relaxed);
    if (m_Maps[1 - side]->map.erase(id) == 0)
        return false;
    NoteTable(1 - side);
    const int left = Flip();
    m_Maps[left]->map.erase(id);
    NoteTable(left);
    return true;
}

void InstanceIDMap::Clear()
{
    int side = m_ReadSide.load(std::memory_order_relaxed);
    m_Maps[1 - side]->map.clear();
    NoteTable(1 - side);
    const int left = Flip();
    m_Maps[left]->map.clear();
    NoteTable(left);
}
