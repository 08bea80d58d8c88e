/*
 * Keeps a sparse bitmap of addresses, one four-level tree per 4 GiB region, to tell whether an
 * address was added and not yet removed. Add finds or makes the nodes on the address's path and
 * sets its bit, Remove clears the bit and gives back nodes left empty, and Contains only walks.
 * The count stored behind each node's slots decides when the node can go. Even a lookup moves the
 * m_LastRegion hint, so Contains needs the same serialisation as the calls that change the tree.
 */
#include "Runtime/Core/Allocator/PointerTracker.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{
// Count cells sit right after the child pointers of each node.
inline uintptr_t& CountOf(void** node, size_t children) { return reinterpret_cast<uintptr_t*>(node)[children]; }
inline uint32_t* LeafWords(void** leaf) { return reinterpret_cast<uint32_t*>(leaf); }
// The count of set bits follows the 16 bitmap words, 64 bytes into the leaf: index 8 where
// uintptr_t has 8 bytes, 16 where it has 4.
inline uintptr_t& LeafCount(void** leaf) { return reinterpret_cast<uintptr_t*>(leaf)[16 * sizeof(uint32_t) / sizeof(uintptr_t)]; }

struct Path
{
    size_t i1, i2, i3, word, bit;
};
inline Path PathOf(uintptr_t a)
{
    // Splits the low 32 bits, less the 4 alignment bits. For example, low bits 0x02042230 give i1
    // = 1, i2 = 1, i3 = 1, word = 1 and bit = 3.
    return Path{(a >> 25) & 127, (a >> 18) & 127, (a >> 13) & 31, (a >> 9) & 15, (a >> 4) & 31};
}

// Fills nodes with the root, level 2, level 3 and leaf on p's path; false where one is missing.
inline bool Walk(void** root, const Path& p, void** nodes[4])
{
    nodes[0] = root;
    nodes[1] = static_cast<void**>(root[p.i1]);
    if (nodes[1] == nullptr)
        return false;
    nodes[2] = static_cast<void**>(nodes[1][p.i2]);
    if (nodes[2] == nullptr)
        return false;
    nodes[3] = static_cast<void**>(nodes[2][p.i3]);
    return nodes[3] != nullptr;
}
}

// The region of a 16-byte aligned address; null for misaligned ones.
PointerTracker::Region* PointerTracker::FindRegionOf(uintptr_t a) const
{
    // A misaligned address would share the bit of the granule it lies in: 0x1008 would answer for
    // 0x1000.
    if ((a & 15) != 0)
        return nullptr;
    return FindRegion(static_cast<uint32_t>(static_cast<uint64_t>(a) >> 32));
}

PointerTracker::Region* PointerTracker::FindRegion(uint32_t key) const
{
    // The hint may be stale, since neither Clear nor Remove resets it. The bound, the root and the
    // key are therefore all checked before it is used.
    if (m_LastRegion < m_RegionCount && m_Regions[m_LastRegion].root != nullptr && m_Regions[m_LastRegion].key == key)
        return &m_Regions[m_LastRegion];
    for (size_t i = 0; i < m_RegionCount; ++i)
        if (m_Regions[i].root != nullptr && m_Regions[i].key == key)
        {
            const_cast<PointerTracker*>(this)->m_LastRegion = i;
            return &m_Regions[i];
        }
    return nullptr;
}

void** PointerTracker::NewNode(int level, size_t bytes)
{
    // A cached node is as good as a fresh one from calloc, because nodes are released only when
    // their slots and count are zero again.
    if (m_NodeCacheCount[level] > 0)
        return m_NodeCache[level][--m_NodeCacheCount[level]];
    return static_cast<void**>(calloc(1, bytes));
}

void PointerTracker::ReleaseNode(int level, void** node)
{
    if (m_NodeCacheCount[level] < kCachedNodesPerLevel)
        m_NodeCache[level][m_NodeCacheCount[level]++] = node;
    else
        free(node);
}

void** PointerTracker::ChildOrNew(void** parent, size_t index, size_t children, int level, size_t bytes,
                                  int64_t& bookkeepingDelta)
{
    void** child = static_cast<void**>(parent[index]);
    if (child == nullptr && (child = NewNode(level, bytes)) != nullptr)
    {
        // The child is linked and counted together, since Remove relies on the count matching the
        // non-null slots.
        parent[index] = child;
        ++CountOf(parent, children);
        bookkeepingDelta += static_cast<int64_t>(bytes);
    }
    return child;
}

bool PointerTracker::Add(const void* ptr, int64_t& bookkeepingDelta)
{
    bookkeepingDelta = 0;
    const uintptr_t a = reinterpret_cast<uintptr_t>(ptr);
    if (a == 0 || (a & 15) != 0)
        return false;
    const uint32_t key = static_cast<uint32_t>(static_cast<uint64_t>(a) >> 32);
    Region* region = FindRegion(key);
    if (region == nullptr)
    {
        // A slot whose region emptied has a null root and is taken again before the array grows.
        for (size_t i = 0; i < m_RegionCount && region == nullptr; ++i)
            if (m_Regions[i].root == nullptr)
                region = &m_Regions[i];
        if (region == nullptr)
        {
            if (m_RegionCount == m_RegionCapacity)
            {
                // Capacity goes 8, 16, 32 and so on. If realloc fails the old array is untouched,
                // so what is already tracked stays tracked.
                size_t cap = m_RegionCapacity == 0 ? 8 : m_RegionCapacity * 2;
                Region* grown = static_cast<Region*>(realloc(m_Regions, cap * sizeof(Region)));
                if (grown == nullptr)
                    return false;
                m_Regions = grown;
                m_RegionCapacity = cap;
            }
            region = &m_Regions[m_RegionCount++];
            // The grown array is uninitialised, and the slot already counts in m_RegionCount. If
            // the root can't be allocated below, the null root marks the slot as vacant.
            region->root = nullptr;
        }
        void** root = NewNode(0, kLevel1Bytes);
        if (root == nullptr)
            return false;
        bookkeepingDelta += kLevel1Bytes;
        region->key = key;
        region->root = root;
    }

    const Path p = PathOf(a);
    void** l2 = ChildOrNew(region->root, p.i1, 128, 1, kLevel2Bytes, bookkeepingDelta);
    void** l3 = l2 != nullptr ? ChildOrNew(l2, p.i2, 128, 2, kLevel3Bytes, bookkeepingDelta) : nullptr;
    void** leaf = l3 != nullptr ? ChildOrNew(l3, p.i3, 32, 3, kLeafBytes, bookkeepingDelta) : nullptr;
    // Nodes made before a failure stay linked and are included in bookkeepingDelta; a later Add on
    // the same path uses them.
    if (leaf == nullptr)
        return false;
    uint32_t& word = LeafWords(leaf)[p.word];
    const uint32_t mask = 1u << p.bit;
    // Adding a pointer twice changes nothing the second time, so one Remove is enough to forget
    // it.
    if ((word & mask) == 0)
    {
        word |= mask;
        ++LeafCount(leaf);
    }
    return true;
}

bool PointerTracker::Remove(const void* ptr, int64_t& bookkeepingDelta)
{
    bookkeepingDelta = 0;
    const uintptr_t a = reinterpret_cast<uintptr_t>(ptr);
    Region* region = a == 0 ? nullptr : FindRegionOf(a);
    const Path p = PathOf(a);
    void** nodes[4];
    if (region == nullptr || !Walk(region->root, p, nodes))
        return false;
    uint32_t& word = LeafWords(nodes[3])[p.word];
    const uint32_t mask = 1u << p.bit;
    if ((word & mask) == 0)
        return false;
    word &= ~mask;
    if (--LeafCount(nodes[3]) != 0)
        return true;
    // Free emptied nodes bottom-up until one still has live children.
    const size_t index[3] = {p.i1, p.i2, p.i3};
    const size_t children[3] = {128, 128, 32};
    const size_t bytes[4] = {kLevel1Bytes, kLevel2Bytes, kLevel3Bytes, kLeafBytes};
    // Removing the last pointer of a region releases the leaf, level 3, level 2 and then the root.
    // With 8-byte pointers the delta is -(136 + 264 + 1032 + 1032) = -2464, whether the nodes go
    // to the cache or to free().
    for (int level = 3; level > 0; --level)
    {
        ReleaseNode(level, nodes[level]);
        nodes[level - 1][index[level - 1]] = nullptr;
        bookkeepingDelta -= static_cast<int64_t>(bytes[level]);
        if (--CountOf(nodes[level - 1], children[level - 1]) != 0)
            return true;
    }
    ReleaseNode(0, nodes[0]);
    // The key stays behind, which is why lookups test the root before comparing keys.
    region->root = nullptr;
    bookkeepingDelta -= kLevel1Bytes;
    return true;
}

bool PointerTracker::Contains(const void* ptr) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(ptr);
    const Region* region = a == 0 ? nullptr : FindRegionOf(a);
    const Path p = PathOf(a);
    void** nodes[4];
    return region != nullptr && Walk(region->root, p, nodes) && (LeafWords(nodes[3])[p.word] & (1u << p.bit)) != 0;
}

void PointerTracker::Clear()
{
    for (size_t r = 0; r < m_RegionCount; ++r)
    {
        void** l1 = m_Regions[r].root;
        if (l1 == nullptr)
            continue;
        for (size_t i = 0; i < 128; ++i)
        {
            void** l2 = static_cast<void**>(l1[i]);
            if (l2 == nullptr)
                continue;
            for (size_t j = 0; j < 128; ++j)
            {
                void** l3 = static_cast<void**>(l2[j]);
                if (l3 == nullptr)
                    continue;
                // Empty slots are passed to free() too, which ignores null.
                for (size_t k = 0; k < 32; ++k)
                    free(l3[k]);
                free(l3);
            }
            free(l2);
        }
        free(l1);
    }
    free(m_Regions);
    m_Regions = nullptr;
    // Cached nodes hang from no region, so the walk above has not reached them.
    for (int level = 0; level < 4; ++level)
    {
        for (int i = 0; i < m_NodeCacheCount[level]; ++i)
            free(m_NodeCache[level][i]);
        m_NodeCacheCount[level] = 0;
    }
    m_RegionCount = m_RegionCapacity = 0;
}

size_t PointerTracker::GetRegionCount() const
{
    size_t n = 0;
    for (size_t i = 0; i < m_RegionCount; ++i)
        n += m_Regions[i].root != nullptr;
    return n;
}

void PointerTracker::Swap(PointerTracker& other)
{
    for (int level = 0; level < 4; ++level)
    {
        // All slots are exchanged, whatever the counts say, because the two caches may be filled
        // to different depths.
        for (int i = 0; i < kCachedNodesPerLevel; ++i)
            std::swap(m_NodeCache[level][i], other.m_NodeCache[level][i]);
        std::swap(m_NodeCacheCount[level], other.m_NodeCacheCount[level]);
    }
    std::swap(m_LastRegion, other.m_LastRegion);
    std::swap(m_Regions, other.m_Regions);
    std::swap(m_RegionCount, other.m_RegionCount);
    std::swap(m_RegionCapacity, other.m_RegionCapacity);
}
