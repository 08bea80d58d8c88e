// Process-wide map from instance id to live object.
//
// Writers (insert, erase, clear) hold the object-registry lock. Readers on any thread (the main
// thread, job threads) look ids up without that lock while a loading thread may be inserting. A
// single hash table cannot serve both: a rehash frees the bucket array under the reader. The map
// therefore keeps two identical dense hash maps (left-right): readers read the copy the writer
// is not touching; the writer changes the other copy, flips the readers over, waits for readers
// still on the old copy to leave, then repeats the change there.
//
// A reader announces the copy it reads in a slot of its own thread, then checks that the flip
// has not moved on meanwhile (a nested read, or a thread beyond the slot count, counts on a
// shared counter per copy instead). The announcement must be visible to the writer before the
// reader's check reads the flip: a store-load order, which costs a full fence. Job threads pay
// it. The main thread, which does most lookups, does not while only it writes: a writer on the
// main thread needs no barrier, as no other thread skips its fence. A writer on another thread
// (a load) sets a flag that makes the main thread fence too and, once per burst of writes,
// makes every running thread of the process pass a full barrier (membarrier), so that the main
// thread sees the flag; the next write from the main thread clears it. Where the kernel lacks
// the call, every reader fences. Readers never wait nor lock; a reader that finds the flip
// moved announces again. Writers pay a second insert, a scan of the slots in use and a short
// wait; the first write of a burst off the main thread, the barrier. Memory is twice one table.
#pragma once

#include <atomic>
#include <cstddef>

#include "Runtime/Objects/ObjectDefines.h"

class InstanceIDMapImpl;

class InstanceIDMap
{
public:
    static constexpr size_t kInitialBuckets = 131072;

    explicit InstanceIDMap(size_t initialBuckets = kInitialBuckets);
    ~InstanceIDMap();
    InstanceIDMap(const InstanceIDMap&) = delete;
    InstanceIDMap& operator=(const InstanceIDMap&) = delete;

    // Readers: any thread, no lock needed. Inline, as lookups come in loops over many ids: the
    // probe walks the dense map's own sequence (quadratic steps over a power-of-two bucket
    // array, the same hash) over the bucket array the writer noted for the side.
    __attribute__((always_inline)) Object* Find(InstanceID id) const
    {
        if (id == kEmptyKey || id == kDeletedKey)
            return nullptr;
        // Nothing reads the map while a lookup holds the slot (ForEach, whose callback may look
        // ids up, counts on the shared counter): the slot is idle here.
        ReadGuard guard(*this, false);
        const Table& t = m_Tables[guard.Side()];
        size_t b = Hash(uint32_t(id)) & t.mask;
        for (size_t probes = 1; probes <= t.mask + 1; ++probes)
        {
            const InstanceID key = t.buckets[b].id;
            if (key == id)
                return t.buckets[b].object;
            if (key == kEmptyKey)
                return nullptr;
            b = (b + probes) & t.mask;
        }
        return nullptr;
    }
    // Starts fetching the slots where lookups of these ids begin; a loop over many ids calls it
    // a few ids ahead, so their cache misses overlap instead of coming one after another.
    void Prefetch(const InstanceID* ids, size_t count) const;
    size_t Size() const;
    size_t BucketCount() const;
    // Calls fn(id, object) for every entry in bucket order; fn must not write to the map.
    template<class Fn> void ForEach(Fn&& fn) const
    {
        ForEachImpl(&CallThunk<Fn>, &fn);
    }

    // Writers: the caller holds the object-registry lock. Insert keeps an existing entry.
    bool Insert(InstanceID id, Object* object);
    // Insert of each pair in order, with one flip of the readers for the whole batch instead of
    // one per pair. Readers see none of the batch or all of it.
    void InsertBatch(const InstanceID* ids, Object* const* objects, size_t count);
    bool Erase(InstanceID id);
    void Clear();

    // Robert Jenkins' 32-bit integer hash.
    static uint32_t Hash(uint32_t a)
    {
        a = (a + 0x7ed55d16) + (a << 12);
        a = (a ^ 0xc761c23c) ^ (a >> 19);
        a = (a + 0x165667b1) + (a << 5);
        a = (a + 0xd3a2646c) ^ (a << 9);
        a = (a + 0xfd7046c5) + (a << 3);
        a = (a ^ 0xb55a4f09) ^ (a >> 16);
        return a;
    }

    // The main thread skips its full fence when writers can make every thread of the process
    // pass one; false turns that off (the fallback where the kernel has no such call). Only
    // while no map is in use. Returns whether the main thread skips the fence now.
    static bool SetProcessWideBarrier(bool wanted);

private:
    // The ids of empty and deleted buckets; never live ids.
    static constexpr InstanceID kEmptyKey = -1, kDeletedKey = -2;
    static constexpr int kReaderSlots = 64;

    // Whether a writer's process-wide barrier may stand in for the main thread's fence. Set
    // before any reader can run (the first map's constructor, or a test with no map in use).
    static inline std::atomic<bool> s_ProcessWideBarrier{false};
    // This thread's reader slot: -2 not assigned yet, -1 no slot left. t_SkipsFence: this is
    // the main thread, which skips its fence while the barrier stands in for it.
    static inline thread_local int t_ReaderSlot = -2;
    static inline thread_local bool t_SkipsFence = false;
    static int JoinReaders(int slotCount);

    class ReadGuard
    {
    public:
        // mayNest: a read of this thread may hold the slot already; it keeps it, and this read
        // counts on the shared counter.
        __attribute__((always_inline)) explicit ReadGuard(const InstanceIDMap& map, bool mayNest = true) : m_Map(map)
        {
            const int slot = t_ReaderSlot;
            m_Slot = slot != -2 ? slot : JoinReaders(kReaderSlots);
            int side = map.m_ReadSide.load(std::memory_order_acquire);
            if (m_Slot >= 0 && (!mayNest || map.m_Slots[m_Slot].state.load(std::memory_order_relaxed) == 0)) [[likely]]
            {
                std::atomic<int>& state = map.m_Slots[m_Slot].state;
                for (;;)
                {
                    state.store(side + 1, std::memory_order_relaxed);
                    int now;
                    if (t_SkipsFence && s_ProcessWideBarrier.load(std::memory_order_relaxed))
                    {
                        std::atomic_signal_fence(std::memory_order_seq_cst);
                        now = map.m_ReadSide.load(std::memory_order_acquire);
                        // Read after the check: a writer off this thread that set it before its
                        // barrier is not waiting on that barrier for this read. Fence and check
                        // again.
                        if (map.m_SkippersFence.load(std::memory_order_relaxed)) [[unlikely]]
                        {
                            std::atomic_thread_fence(std::memory_order_seq_cst);
                            now = map.m_ReadSide.load(std::memory_order_acquire);
                        }
                    }
                    else
                    {
                        std::atomic_thread_fence(std::memory_order_seq_cst);
                        now = map.m_ReadSide.load(std::memory_order_acquire);
                    }
                    if (now == side) [[likely]]
                        break;
                    side = now;
                }
            }
            else
            {
                m_Slot = -1;
                side = map.EnterShared(side);
            }
            m_Side = side;
        }
        __attribute__((always_inline)) ~ReadGuard()
        {
            if (m_Slot >= 0)
                m_Map.m_Slots[m_Slot].state.store(0, std::memory_order_release);
            else
                m_Map.m_SideReaders[m_Side].fetch_sub(1, std::memory_order_release);
        }
        int Side() const { return m_Side; }
    private:
        const InstanceIDMap& m_Map;
        int m_Slot;    // this thread's slot, or -1 for the shared counters
        int m_Side;
    };
    // A read counted on the shared counter of its side; returns the side entered.
    int EnterShared(int side) const;

    // A side's bucket array as the dense map lays it out, noted by the writer after each change
    // of that side (while no reader is on it), so readers need not reach into the map.
    struct Bucket
    {
        InstanceID id;
        Object* object;
    };
    struct Table
    {
        const Bucket* buckets = nullptr;
        size_t mask = 0;
    };
    void NoteTable(int side);
    struct alignas(64) ReaderSlot
    {
        std::atomic<int> state{0}; // 0 idle, else 1 + the side the reader reads
    };
    bool HasReaders(int side) const;

    template<class Fn> static void CallThunk(void* fn, InstanceID id, Object* o) { (*static_cast<Fn*>(fn))(id, o); }
    void ForEachImpl(void (*thunk)(void*, InstanceID, Object*), void* fn) const;
    // Readers move to the copy just written; returns the side they left, once none is on it.
    int Flip();

    InstanceIDMapImpl* m_Maps[2];
    Table m_Tables[2];
    std::atomic<int> m_ReadSide{0};
    // Set by a writer off the main thread: readers that skip their fence fence after all.
    std::atomic<bool> m_SkippersFence{false};
    mutable std::atomic<int> m_SideReaders[2];
    mutable ReaderSlot m_Slots[kReaderSlots];
};
