// Collision planes found earlier by particle world-collision queries, keyed by voxel and main
// direction of travel, so particles at reduced collision quality skip most physics queries.
// Not thread-safe: owned by one collision module and used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct Vector3f;
struct Vector4f;

struct CachedCollisionPlane
{
    float plane[4];
    int32_t colliderIndex;
    int32_t colliderData;
};

class ParticleCollisionCache
{
public:
    ParticleCollisionCache();
    ~ParticleCollisionCache();
    ParticleCollisionCache(const ParticleCollisionCache&) = delete;
    ParticleCollisionCache& operator=(const ParticleCollisionCache&) = delete;

    // Inserts or overwrites the entry of the voxel (voxels are voxelSize wide and 4 * voxelSize
    // tall) and the main axis of `direction`. False, with nothing stored, when the position or
    // voxel size cannot name a voxel (not finite, or size not positive).
    bool Insert(const Vector3f& position, const Vector3f& direction, const Vector4f& plane,
                int colliderIndex, int colliderData, float voxelSize);
    // Writes the three outputs and returns true when the voxel and direction have an entry.
    bool Lookup(const Vector3f& position, const Vector3f& direction, float voxelSize,
                Vector4f& outPlane, int& outColliderIndex, int& outColliderData) const;

    size_t GetEntryCount() const;
    size_t GetBucketCount() const;
    void Clear();

    // The 64-bit key of a voxel and direction; false when the inputs cannot name a voxel.
    static bool ComputeKey(const Vector3f& position, const Vector3f& direction, float voxelSize, uint64_t& outKey);
    static uint64_t HashCell(int32_t x, int32_t y, int32_t z);

private:
    struct Map;
    Map* m_Map;
};
