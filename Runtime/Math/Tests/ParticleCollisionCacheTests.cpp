/*
 * Checks a hash table that remembers the collision plane, index and data found for a voxel and a
 * travel direction. Insert and Lookup both reduce a position to a cell, one voxel wide and four
 * tall, and a direction to one of six faces. Inputs that reduce to the same cell and face share
 * one entry, which a later insert replaces. Both calls refuse inputs for which no cell can be
 * computed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "Runtime/Core/Particles/ParticleCollisionCache.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

namespace
{
const float kVoxel = 0.5f;

struct Found
{
    bool hit;
    Vector4f plane;
    int index, data;
};

Found Look(const ParticleCollisionCache& cache, Vector3f p, Vector3f d, float voxel = kVoxel)
{
    // The -9 values reveal whether Lookup touched its outputs on a miss.
    Found f{false, Vector4f(-9, -9, -9, -9), -9, -9};
    f.hit = cache.Lookup(p, d, voxel, f.plane, f.index, f.data);
    return f;
}
} // namespace

TEST(ParticleCollisionCache, InsertThenLookupAndOverwrite)
{
    ParticleCollisionCache cache;
    EXPECT_EQ(cache.GetBucketCount(), 32u);
    EXPECT_FALSE(Look(cache, Vector3f(1, 1, 1), Vector3f(1, 0, 0)).hit);

    EXPECT_TRUE(cache.Insert(Vector3f(1.1f, 1, 1), Vector3f(1, 0, 0), Vector4f(0, 1, 0, 2), 3, 4, kVoxel));
    // With a voxel of 0.5 both positions fall in cell (2, 0, 2): x 1.1 and 1.2 divide to 2.2 and
    // 2.4, and y is divided by 2. Both directions are mainly +x.
    Found f = Look(cache, Vector3f(1.2f, 1.5f, 1.0f), Vector3f(2, 1, 0));
    ASSERT_TRUE(f.hit);
    EXPECT_EQ(f.plane, Vector4f(0, 1, 0, 2));
    EXPECT_EQ(f.index, 3);
    EXPECT_EQ(f.data, 4);

    EXPECT_TRUE(cache.Insert(Vector3f(1.0f, 1, 1), Vector3f(5, 0, 0), Vector4f(1, 0, 0, 7), 5, 6, kVoxel));
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    f = Look(cache, Vector3f(1.1f, 1, 1), Vector3f(1, 0, 0));
    EXPECT_EQ(f.plane, Vector4f(1, 0, 0, 7));
    EXPECT_EQ(f.index, 5);
    EXPECT_EQ(f.data, 6);

    // A miss writes nothing.
    f = Look(cache, Vector3f(100, 1, 1), Vector3f(1, 0, 0));
    EXPECT_FALSE(f.hit);
    EXPECT_EQ(f.index, -9);
}

TEST(ParticleCollisionCache, VoxelsAreFourTimesAsTallAsWide)
{
    ParticleCollisionCache cache;
    const Vector3f dir(0, -1, 0);
    // The cell is 2 high, so y = 1.95 and y = 0.05 share cell 0, while -0.05 rounds down to -1 and
    // not toward 0.
    cache.Insert(Vector3f(0.2f, 3.9f * kVoxel, 0.2f), dir, Vector4f(0, 1, 0, 0), 1, 0, kVoxel);
    EXPECT_TRUE(Look(cache, Vector3f(0.2f, 0.1f * kVoxel, 0.2f), dir).hit);
    EXPECT_FALSE(Look(cache, Vector3f(0.2f, -0.1f * kVoxel, 0.2f), dir).hit);
    EXPECT_FALSE(Look(cache, Vector3f(0.2f + kVoxel, 0.1f * kVoxel, 0.2f), dir).hit);
}

TEST(ParticleCollisionCache, MainAxisAndSignPickTheEntry)
{
    ParticleCollisionCache cache;
    const Vector3f p(3, 3, 3);
    const Vector3f dirs[] = {Vector3f(1, 0.5f, 0), Vector3f(-1, 0.5f, 0), Vector3f(0, 2, 1), Vector3f(0, -2, 1),
                             Vector3f(0, 1, 3), Vector3f(0, 1, -3)};
    for (int i = 0; i < 6; ++i)
        cache.Insert(p, dirs[i], Vector4f(), i, 0, kVoxel);
    // Six entries at one position show that the sign matters as well as the axis.
    EXPECT_EQ(cache.GetEntryCount(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Look(cache, p, dirs[i]).index, i);
    // |x| = |y| counts as x; |y| = |z| counts as y.
    EXPECT_EQ(Look(cache, p, Vector3f(2, 2, 0)).index, 0);
    EXPECT_EQ(Look(cache, p, Vector3f(0, -2, 2)).index, 3);
    // A zero direction counts as x, not positive.
    EXPECT_EQ(Look(cache, p, Vector3f(0, 0, 0)).index, 1);
}

TEST(ParticleCollisionCache, CellsThatMatchTheTableSentinelsAreStoredLikeAnyOther)
{
    ParticleCollisionCache cache;
    // The cell (0, 0, 0) with face 0 (once the deleted key) and the cell of the empty key.
    const float huge = 1e30f;
    EXPECT_TRUE(cache.Insert(Vector3f(0.1f, 0.1f, 0.1f), Vector3f(1, 0, 0), Vector4f(1, 2, 3, 4), 11, 12, kVoxel));
    EXPECT_TRUE(cache.Insert(Vector3f(huge, huge, huge), Vector3f(1, 0, 0), Vector4f(5, 6, 7, 8), 21, 22, kVoxel));
    uint64_t key;
    ASSERT_TRUE(ParticleCollisionCache::ComputeKey(Vector3f(huge, huge, huge), Vector3f(1, 0, 0), kVoxel, key));
    // Coordinates too large for an int saturate at INT_MAX, and face 0 leaves the hash unchanged,
    // so the key equals the bare cell hash.
    EXPECT_EQ(key, ParticleCollisionCache::HashCell(INT_MAX, INT_MAX, INT_MAX));

    Found a = Look(cache, Vector3f(0.2f, 0.2f, 0.2f), Vector3f(1, 0, 0));
    ASSERT_TRUE(a.hit);
    EXPECT_EQ(a.index, 11);
    Found b = Look(cache, Vector3f(huge, huge, huge), Vector3f(1, 0, 0));
    ASSERT_TRUE(b.hit);
    EXPECT_EQ(b.index, 21);
    EXPECT_EQ(b.plane, Vector4f(5, 6, 7, 8));
    EXPECT_EQ(cache.GetEntryCount(), 2u);

    // Growth past the sentinel-equal entries keeps them.
    for (int i = 0; i < 200; ++i)
        cache.Insert(Vector3f(float(i), 5, 0), Vector3f(0, 0, 1), Vector4f(), 1000 + i, 0, 1.0f);
    // The 200 x cells are distinct at voxel size 1, and the two earlier entries make 202; at least
    // twice as many buckets keeps the table at most half full.
    EXPECT_EQ(cache.GetEntryCount(), 202u);
    EXPECT_GE(cache.GetBucketCount(), 2 * cache.GetEntryCount());
    EXPECT_EQ(Look(cache, Vector3f(0.2f, 0.2f, 0.2f), Vector3f(1, 0, 0)).index, 11);
    EXPECT_EQ(Look(cache, Vector3f(huge, huge, huge), Vector3f(1, 0, 0)).index, 21);
    EXPECT_EQ(Look(cache, Vector3f(150.5f, 5, 0), Vector3f(0, 0, 1), 1.0f).index, 1150);

    cache.Clear();
    EXPECT_EQ(cache.GetEntryCount(), 0u);
    EXPECT_FALSE(Look(cache, Vector3f(huge, huge, huge), Vector3f(1, 0, 0)).hit);
}

TEST(ParticleCollisionCache, InputsThatNameNoVoxelAreRefused)
{
    ParticleCollisionCache cache;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { Vector3f p; float voxel; };
    const Case cases[] = {{Vector3f(nan, 0, 0), 1}, {Vector3f(0, inf, 0), 1}, {Vector3f(0, 0, 0), 0},
                          {Vector3f(0, 0, 0), -1}, {Vector3f(0, 0, 0), nan}};
    // Insert and Lookup have to agree on refusal, and a refused insert must leave the table empty.
    for (const Case& c : cases)
    {
        EXPECT_FALSE(cache.Insert(c.p, Vector3f(1, 0, 0), Vector4f(), 1, 1, c.voxel));
        EXPECT_FALSE(Look(cache, c.p, Vector3f(1, 0, 0), c.voxel).hit);
    }
    EXPECT_EQ(cache.GetEntryCount(), 0u);
    // Far-away but finite positions saturate instead of overflowing the cell.
    EXPECT_TRUE(cache.Insert(Vector3f(-3e38f, 0, 0), Vector3f(1, 0, 0), Vector4f(), 1, 1, 1e-30f));
}

TEST(ParticleCollisionCache, KeyIsTheCellHashXorTheFace)
{
    uint64_t k0, k5;
    ASSERT_TRUE(ParticleCollisionCache::ComputeKey(Vector3f(-0.5f, 9, 2.5f), Vector3f(1, 0, 0), 1.0f, k0));
    ASSERT_TRUE(ParticleCollisionCache::ComputeKey(Vector3f(-0.5f, 9, 2.5f), Vector3f(0, 0, -1), 1.0f, k5));
    // -0.5 rounds down to -1, 9 / 4 to 2 and 2.5 to 2; +x is face 0, so the XOR changes nothing.
    EXPECT_EQ(k0, ParticleCollisionCache::HashCell(-1, 2, 2));
    // -z is face 5. Faces 0 to 5 fit in the low three bits, so two directions with different faces
    // at one cell get different keys.
    EXPECT_EQ(k5, k0 ^ 5u);
}
