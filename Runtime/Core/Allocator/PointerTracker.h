// One bit per 16-byte granule for every pointer an allocator handed out, so that it can answer
// "is this mine?" without reading memory it may not own. Addresses are grouped in 4 GiB regions
// keyed by their upper 32 bits; the region list grows as needed (the C library's arenas may be
// spread over any number of regions). Inside a region: level 1 by bits 25-31, level 2 by 18-24,
// level 3 by 13-17, leaf words by 9-12 and bits by 4-8. Every node counts its live children and is
// freed when the count falls to 0. Not thread-safe: the owner serialises calls.
#pragma once

#include <cstddef>
#include <cstdint>

class PointerTracker
{
public:
    PointerTracker() = default;
    ~PointerTracker() { Clear(); }
    PointerTracker(const PointerTracker&) = delete;
    PointerTracker& operator=(const PointerTracker&) = delete;

    // Node sizes in bytes, added to the bookkeeping as nodes come and go.
    static const size_t kLevel1Bytes = 129 * sizeof(void*);
    static const size_t kLevel2Bytes = 129 * sizeof(void*);
    static const size_t kLevel3Bytes = 33 * sizeof(void*);
    static const size_t kLeafBytes = 17 * sizeof(void*);

    // Marks p; false when a node could not be allocated (p is then not tracked).
    // bookkeepingDelta receives the bytes of nodes created.
    bool Add(const void* p, int64_t& bookkeepingDelta);
    // Clears p's bit; false when it was not set. bookkeepingDelta receives minus the bytes freed.
    bool Remove(const void* p, int64_t& bookkeepingDelta);
    bool Contains(const void* p) const;
    // Frees every node and the region list.
    void Clear();
    // Exchanges everything tracked with another tracker.
    void Swap(PointerTracker& other);
    size_t GetRegionCount() const;

private:
    // Emptied nodes are kept for reuse (they are all zero again) instead of going back to the C
    // library at once: a single block allocated and freed in a loop would otherwise create and
    // free four nodes each time. The cache is small and per level.
    static const int kCachedNodesPerLevel = 8;
    void** NewNode(int level, size_t bytes);
    // The child at `index` of a node with `children` slots, made (and counted) when missing.
    void** ChildOrNew(void** parent, size_t index, size_t children, int level, size_t bytes, int64_t& bookkeepingDelta);
    void ReleaseNode(int level, void** node);

    struct Region
    {
        uint32_t key;
        void** root;
    };
    Region* FindRegion(uint32_t key) const;
    Region* FindRegionOf(uintptr_t address) const;

    void** m_NodeCache[4][kCachedNodesPerLevel] = {};
    int m_NodeCacheCount[4] = {};
    size_t m_LastRegion = 0;
    Region* m_Regions = nullptr;
    size_t m_RegionCount = 0;
    size_t m_RegionCapacity = 0;
};
