#include "Runtime/Objects/InstanceIDMap.h"

#include <google/dense_hash_map>
#include <sched.h>

#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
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
        map.set_empty_key(-1);
        map.set_deleted_key(-2);
    }
    DenseMap map;
};

InstanceIDMap::InstanceIDMap(size_t initialBuckets)
{
    for (int i = 0; i < 2; ++i)
    {
        void* p = MemAlloc(sizeof(InstanceIDMapImpl), 16, kMemBaseObject, 0, __FILE__, __LINE__);
        m_Maps[i] = new (p) InstanceIDMapImpl(initialBuckets);
        m_ReadIndicator[i].store(0);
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

namespace
{
std::atomic<int> s_NextReaderSlot{0};
thread_local int t_ReaderSlot = -2; // -2 not assigned yet, -1 no slot left

int ThreadReaderSlot(int slotCount)
{
    if (t_ReaderSlot == -2)
    {
        int slot = s_NextReaderSlot.fetch_add(1, std::memory_order_relaxed);
        t_ReaderSlot = slot < slotCount ? slot : -1;
    }
    return t_ReaderSlot;
}
}

InstanceIDMap::ReadGuard::ReadGuard(const InstanceIDMap& map) : m_Map(map)
{
    m_Slot = ThreadReaderSlot(kReaderSlots);
    m_Version = map.m_VersionIndex.load(std::memory_order_seq_cst);
    // A nested read on this thread keeps the outer read's slot and counts on the shared counter.
    if (m_Slot >= 0 && map.m_Slots[m_Slot].state.load(std::memory_order_relaxed) == 0)
        map.m_Slots[m_Slot].state.store(m_Version + 1, std::memory_order_seq_cst);
    else
    {
        m_Slot = -1;
        map.m_ReadIndicator[m_Version].fetch_add(1, std::memory_order_seq_cst);
    }
    m_Side = map.m_ReadSide.load(std::memory_order_seq_cst);
}

InstanceIDMap::ReadGuard::~ReadGuard()
{
    if (m_Slot >= 0)
        m_Map.m_Slots[m_Slot].state.store(0, std::memory_order_release);
    else
        m_Map.m_ReadIndicator[m_Version].fetch_sub(1, std::memory_order_release);
}

bool InstanceIDMap::HasReaders(int version) const
{
    if (m_ReadIndicator[version].load(std::memory_order_seq_cst) != 0)
        return true;
    for (const ReaderSlot& slot : m_Slots)
        if (slot.state.load(std::memory_order_seq_cst) == version + 1)
            return true;
    return false;
}

Object* InstanceIDMap::Find(InstanceID id) const
{
    ReadGuard guard(*this);
    const DenseMap& m = m_Maps[guard.Side()]->map;
    DenseMap::const_iterator it = m.find(id);
    return it == m.end() ? nullptr : it->second;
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

void InstanceIDMap::ForEachImpl(int side, void (*thunk)(void*, InstanceID, Object*), void* fn) const
{
    const DenseMap& m = m_Maps[side]->map;
    for (DenseMap::const_iterator it = m.begin(); it != m.end(); ++it)
        thunk(fn, it->first, it->second);
}

// Readers now use the copy just written; wait until none is left on the other one.
void InstanceIDMap::FlipAndWait()
{
    int side = m_ReadSide.load(std::memory_order_relaxed);
    m_ReadSide.store(1 - side, std::memory_order_seq_cst);
    int prev = m_VersionIndex.load(std::memory_order_relaxed);
    int next = 1 - prev;
    while (HasReaders(next))
        sched_yield();
    m_VersionIndex.store(next, std::memory_order_seq_cst);
    while (HasReaders(prev))
        sched_yield();
}

bool InstanceIDMap::Insert(InstanceID id, Object* object)
{
    int side = m_ReadSide.load(std::memory_order_relaxed);
    DenseMap& back = m_Maps[1 - side]->map;
    if (back.find(id) != back.end())
        return false;
    back.insert(std::make_pair(id, object));
    FlipAndWait();
    m_Maps[side]->map.insert(std::make_pair(id, object));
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
    FlipAndWait();
    DenseMap& front = m_Maps[side]->map;
    front.resize(front.size() + count);
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kAhead < count)
            PrefetchSlot(front, ids[i + kAhead]);
        front.insert(std::make_pair(ids[i], objects[i]));
    }
}

bool InstanceIDMap::Erase(InstanceID id)
{
    int side = m_ReadSide.load(std::memory_order_relaxed);
    if (m_Maps[1 - side]->map.erase(id) == 0)
        return false;
    FlipAndWait();
    m_Maps[side]->map.erase(id);
    return true;
}

void InstanceIDMap::Clear()
{
    int side = m_ReadSide.load(std::memory_order_relaxed);
    m_Maps[1 - side]->map.clear();
    FlipAndWait();
    m_Maps[side]->map.clear();
}
