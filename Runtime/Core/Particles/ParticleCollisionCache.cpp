/*
 * Remembers collision planes in a hash table whose 64-bit key combines a voxel with one of six
 * main directions. Insert and Lookup both get their key from ComputeKey, so a query finds a plane
 * when its position falls in the same voxel and its direction has the same dominant axis and sign.
 * The one key the table reserves for empty buckets is kept beside it, and every method that reads
 * or changes entries has to cover both places. Entries stay until they are overwritten or Clear
 * removes them all.
 */
#include "Runtime/Core/Particles/ParticleCollisionCache.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <sparsehash/dense_hash_map>

#include "Runtime/Core/Hash/MurmurHash.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

namespace
{
const uint64_t kCellHashSeed = 0xDEADBEEF186726FEULL;

// The table's bucket comes from the key's upper half.
struct UpperHalfHash
{
    // DirectionFace changes only the low three bits of a key, so the six directions of one cell
    // share this hash and are told apart by comparing whole keys.
    size_t operator()(uint64_t key) const { return static_cast<size_t>(key >> 32); }
};

// Bucket storage under the STL label.
template<class T>
struct STLLabelAllocator
{
    typedef T value_type;
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef T& reference;
    typedef const T& const_reference;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;
    template<class U> struct rebind { typedef STLLabelAllocator<U> other; };

    STLLabelAllocator() = default;
    template<class U> STLLabelAllocator(const STLLabelAllocator<U>&) {}

    // Allocation, reallocation and release must all use the same label, since the label selects
    // the allocator.
    T* allocate(size_t n) { return static_cast<T*>(MemAlloc(n * sizeof(T), alignof(T), kMemSTL, 0, __FILE__, __LINE__)); }
    void deallocate(T* p, size_t) { MemFree(p, kMemSTL); }
    T* reallocate(T* p, size_t n) { return static_cast<T*>(MemRealloc(p, n * sizeof(T), alignof(T), kMemSTL, 0, __FILE__, __LINE__)); }
    size_t max_size() const { return std::numeric_limits<size_t>::max() / sizeof(T); }
    template<class U, class... A> void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(static_cast<A&&>(a)...); }
    template<class U> void destroy(U* p) { p->~U(); }
    pointer address(reference x) const { return &x; }
    // The allocator has no state, so memory taken through one instance may be released through any
    // other.
    bool operator==(const STLLabelAllocator&) const { return true; }
    bool operator!=(const STLLabelAllocator&) const { return false; }
};

// floor(v) as int32, saturating; v is finite.
int32_t FloorToCell(double v)
{
    // Floor rather than truncation: -0.5 goes to cell -1, where a plain cast would give 0 and make
    // the cell around zero twice as wide.
    const double f = std::floor(v);
    // The limits are tested before the cast, because converting a double outside the int32 range
    // is undefined. Positions beyond a limit share the outermost cell.
    if (f <= double(INT32_MIN))
        return INT32_MIN;
    if (f >= double(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(f);
}

uint64_t DirectionFace(const Vector3f& d)
{
    // The largest component picks the axis and its sign picks the face: (0.5, -2, 1) gives 3. Ties
    // go to x before y and y before z, and a zero vector gives 1.
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (ax >= ay && ax >= az)
        return d.x > 0.0f ? 0 : 1;
    if (ay >= az)
        return d.y > 0.0f ? 2 : 3;
    return d.z > 0.0f ? 4 : 5;
}
} // namespace

// A dense_hash_map needs a sentinel empty key that no live key may take, but every 64-bit value
// can be a real key here (the empty key is itself the key of a reachable cell). The one real key
// equal to the sentinel therefore lives in a side slot. No deleted key is set: the cache never
// erases single entries (the old deleted key was the key of the cell (0, 0, 0)).
struct ParticleCollisionCache::Map
{
    typedef google::dense_hash_map<uint64_t, CachedCollisionPlane, UpperHalfHash, std::equal_to<uint64_t>,
                                   STLLabelAllocator<std::pair<const uint64_t, CachedCollisionPlane>>>
        Table;

    // The 8-byte key, four 4-byte floats and two 4-byte integers add up to 32 with no padding.
    static_assert(sizeof(Table::value_type) == 32, "buckets are 32 bytes: key and cached plane");
    Table table;
    // Must never be inserted into the table, which would take the entry for an empty bucket.
    uint64_t emptyKey;
    // Tells whether emptyKeyEntry holds a live entry; its contents mean nothing while this is
    // false.
    bool hasEmptyKeyEntry = false;
    CachedCollisionPlane emptyKeyEntry;

    Map() : emptyKey(HashCell(INT32_MAX, INT32_MAX, INT32_MAX))
    {
        // dense_hash_map requires the empty key to be set before the first insert or look-up.
        table.set_empty_key(emptyKey);
    }
};

ParticleCollisionCache::ParticleCollisionCache() : m_Map(new Map()) {}

ParticleCollisionCache::~ParticleCollisionCache()
{
    delete m_Map;
}

uint64_t ParticleCollisionCache::HashCell(int32_t x, int32_t y, int32_t z)
{
    // All 12 bytes are hashed in the order x, y, z, so swapping two coordinates names a different
    // cell.
    int32_t cell[3] = {x, y, z};
    return MurmurHash64A(cell, static_cast<int>(sizeof(cell)), kCellHashSeed);
}

bool ParticleCollisionCache::ComputeKey(const Vector3f& position, const Vector3f& direction, float voxelSize, uint64_t& outKey)
{
    // Written as a negated comparison so that a NaN voxel size is refused along with zero and
    // negative ones.
    if (!(voxelSize > 0.0f) || !std::isfinite(voxelSize) || !std::isfinite(position.x) ||
        !std::isfinite(position.y) || !std::isfinite(position.z))
        return false;
    // Voxels are four times as tall as they are wide.
    const int32_t cx = FloorToCell(double(position.x / voxelSize));
    // With voxelSize 0.5 the position (1.2, 3.0, -0.1) becomes 2.4, 1.5 and -0.2, which is cell
    // (2, 1, -1).
    const int32_t cy = FloorToCell(double(position.y / (4.0f * voxelSize)));
    const int32_t cz = FloorToCell(double(position.z / voxelSize));
    // The face is 0 to 5, so the XOR touches three bits and gives the six directions of a cell six
    // different keys. The cell itself is not stored: entries are matched by this key alone.
    outKey = HashCell(cx, cy, cz) ^ DirectionFace(direction);
    return true;
}

bool ParticleCollisionCache::Insert(const Vector3f& position, const Vector3f& direction, const Vector4f& plane,
                                    int colliderIndex, int colliderData, float voxelSize)
{
    uint64_t key;
    if (!ComputeKey(position, direction, voxelSize, key))
        return false;
    CachedCollisionPlane value;
    // Copies 16 bytes starting at x, which relies on the four components of Vector4f lying next to
    // each other.
    std::memcpy(value.plane, &plane.x, sizeof(value.plane));
    value.colliderIndex = colliderIndex;
    value.colliderData = colliderData;
    // Lookup makes the same test; the two must agree or entries with this key would not be found.
    if (key == m_Map->emptyKey)
    {
        m_Map->emptyKeyEntry = value;
        m_Map->hasEmptyKeyEntry = true;
    }
    else
        m_Map->table[key] = value;
    return true;
}

bool ParticleCollisionCache::Lookup(const Vector3f& position, const Vector3f& direction, float voxelSize,
                                    Vector4f& outPlane, int& outColliderIndex, int& outColliderData) const
{
    uint64_t key;
    if (!ComputeKey(position, direction, voxelSize, key))
        return false;
    const CachedCollisionPlane* found = nullptr;
    if (key == m_Map->emptyKey)
        found = m_Map->hasEmptyKeyEntry ? &m_Map->emptyKeyEntry : nullptr;
    else
    {
        // find leaves the table as it is on a miss, where operator[] would add an entry.
        Map::Table::const_iterator it = m_Map->table.find(key);
        if (it != m_Map->table.end())
            found = &it->second;
    }
    // On a miss the three outputs keep the values the caller had in them.
    if (!found)
        return false;
    outPlane = Vector4f(found->plane[0], found->plane[1], found->plane[2], found->plane[3]);
    outColliderIndex = found->colliderIndex;
    outColliderData = found->colliderData;
    return true;
}

size_t ParticleCollisionCache::GetEntryCount() const
{
    // The side slot is outside the table, so its entry has to be added to the count.
    return m_Map->table.size() + (m_Map->hasEmptyKeyEntry ? 1 : 0);
}

size_t ParticleCollisionCache::GetBucketCount() const
{
    return m_Map->table.bucket_count();
}

void ParticleCollisionCache::Clear()
{
    m_Map->table.clear();
    // Clearing the table does not reach the side slot; with the flag left set, Lookup would still
    // return its old plane.
    m_Map->hasEmptyKeyEntry = false;
}
