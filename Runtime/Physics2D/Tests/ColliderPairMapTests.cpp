/*
 * Checks that the hash of a collider pair gives fixed values, and that the map keyed by such pairs
 * grows, shrinks and probes as expected. The hash test needs only integers, while the map tests
 * take real circle colliders from the fixture, since a key is made from two collider pointers and
 * ordered by instance ID. Table sizes are powers of two starting at 32, so the expected buckets
 * are wrapped with a mask.
 */
#include <gtest/gtest.h>

#include "Runtime/Physics2D/ColliderPairMap.h"
#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"

TEST(ColliderPairHash, MatchesTheJenkinsSteps)
{
    // Values worked out separately from the four hash steps.
    struct Case { int32_t a, b; uint32_t hash; };
    // The hash depends on argument order, as (1, 2) and (2, 1) show, so a pair needs a fixed order
    // before it is hashed.
    const Case cases[] = {{1, 2, 0xE40F8370u}, {2, 1, 0x9832BCFCu}, {-4, 10, 0x90F762DBu}, {1000, 1002, 0xAC6FA227u}};
    for (const Case& c : cases)
        EXPECT_EQ(HashColliderPair(c.a, c.b), c.hash) << c.a << "," << c.b;
}

class ColliderPairMapTest : public Physics2DTest
{
protected:
    std::vector<Collider2D*> MakeColliders(int n)
    {
        std::vector<Collider2D*> out;
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<Collider2D*>(MakeObject(CircleCollider2D::kClassID)));
        return out;
    }
};

TEST_F(ColliderPairMapTest, KeysAreOrderedByInstanceID)
{
    std::vector<Collider2D*> c = MakeColliders(2);
    Collider2D* low = c[0]->GetInstanceID() < c[1]->GetInstanceID() ? c[0] : c[1];
    EXPECT_EQ(MakeColliderPairKey(c[0], c[1]).first, low);
    EXPECT_EQ(MakeColliderPairKey(c[1], c[0]).first, low);
}

TEST_F(ColliderPairMapTest, GrowsAtHalfLoadAndShrinksBelowAFifth)
{
    std::vector<Collider2D*> c = MakeColliders(41);
    ColliderPairMap<int> map;
    EXPECT_EQ(map.BucketCount(), 32u);
    // Fifteen entries stay under half of 32 buckets.
    for (int i = 0; i < 15; ++i)
        map.FindOrInsert(MakeColliderPairKey(c[0], c[(size_t)i + 1])) = i;
    EXPECT_EQ(map.BucketCount(), 32u);
    map.FindOrInsert(MakeColliderPairKey(c[0], c[16])) = 15; // the 16th entry reaches half
    EXPECT_EQ(map.BucketCount(), 64u);
    EXPECT_EQ(*map.Find(MakeColliderPairKey(c[0], c[16])), 15);
    // The 32nd entry reaches half of 64 and doubles the table to 128; 40 entries are then under
    // half again.
    for (int i = 16; i < 40; ++i)
        map.FindOrInsert(MakeColliderPairKey(c[0], c[(size_t)i + 1])) = i;
    EXPECT_EQ(map.BucketCount(), 128u);
    for (int i = 0; i < 40; ++i)
        ASSERT_NE(map.Find(MakeColliderPairKey(c[(size_t)i + 1], c[0])), nullptr) << i;
    // 26 of 128 is not below a fifth (25.6); 25 is.
    for (int i = 0; i < 14; ++i)
        map.Erase(MakeColliderPairKey(c[0], c[(size_t)i + 1]));
    EXPECT_EQ(map.Size(), 26u);
    EXPECT_EQ(map.BucketCount(), 128u);
    // Halving to 64 leaves 25 entries under the growth limit of 32, so the table does not bounce
    // back.
    map.Erase(MakeColliderPairKey(c[0], c[15]));
    EXPECT_EQ(map.BucketCount(), 64u);
    for (int i = 15; i < 40; ++i)
        EXPECT_EQ(*map.Find(MakeColliderPairKey(c[0], c[(size_t)i + 1])), i);
    map.Clear();
    EXPECT_EQ(map.BucketCount(), 32u);
    EXPECT_TRUE(map.Empty());
}

TEST_F(ColliderPairMapTest, CollisionsProbeQuadratically)
{
    // Find three keys with the same first bucket in a 32-bucket table.
    std::vector<Collider2D*> c = MakeColliders(200);
    std::vector<ColliderPairKey> same;
    size_t target = ColliderPairBucket(MakeColliderPairKey(c[0], c[1]), 32);
    // The search starts at the target's own key, so same[0] is the pair of c[0] and c[1].
    for (size_t i = 1; i < c.size() && same.size() < 3; ++i)
    {
        ColliderPairKey k = MakeColliderPairKey(c[0], c[i]);
        if (ColliderPairBucket(k, 32) == target)
            same.push_back(k);
    }
    ASSERT_EQ(same.size(), 3u);
    ColliderPairMap<int> map;
    for (const ColliderPairKey& k : same)
        map.FindOrInsert(k);
    EXPECT_EQ(map.BucketOf(same[0]), target);
    // The offsets from the first bucket are 0, 1 and 1 + 2 = 3, wrapped by the mask: a target of
    // 30 gives 30, 31 and 1.
    EXPECT_EQ(map.BucketOf(same[1]), (target + 1) & 31);
    EXPECT_EQ(map.BucketOf(same[2]), (target + 3) & 31);
    // Erasing the middle one leaves the third reachable.
    map.Erase(same[1]);
    EXPECT_NE(map.Find(same[2]), nullptr);
}
