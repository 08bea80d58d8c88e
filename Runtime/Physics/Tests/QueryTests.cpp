/*
 * Checks the scene queries by placing colliders at known coordinates and comparing hits with
 * positions worked out by hand. The first tests go through PhysicsQuery with single and multiple
 * rays, and cover layer masks, triggers, bodies with collisions off and rays that start inside a
 * shape. The later ones call the raycast interface's batch queries, for plain segments and for
 * particle spheres. Each test builds its own objects through the fixture and queries them at once,
 * with no simulation step in between.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Physics/PhysicsQuery.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

class QueryTest : public PhysicsTest
{
protected:
    // A ray from y = 10 straight down, so a surface at height h is hit at distance 10 - h, for
    // example 9 for a top at 1.
    Ray Down(float x, float z) { return Ray{Vector3f(x, 10, z), Vector3f(0, -1, 0)}; }
};

TEST_F(QueryTest, RaycastHitsEveryPrimitiveWithItsRecord)
{
    GameObject* box = MakeGameObject("box", Vector3f(0, 0, 0));
    BoxCollider* boxCollider = Add<BoxCollider>(box);
    boxCollider->SetSize(Vector3f(2, 2, 2));
    GameObject* sphere = MakeGameObject("sphere", Vector3f(5, 0, 0));
    TransformOf(sphere)->SetLocalScale(Vector3f(2, 2, 2));
    SphereCollider* sphereCollider = Add<SphereCollider>(sphere);
    GameObject* capsule = MakeGameObject("capsule", Vector3f(10, 0, 0));
    CapsuleCollider* capsuleCollider = Add<CapsuleCollider>(capsule);
    capsuleCollider->SetHeight(4);

    struct Case
    {
        const char* what;
        float x;
        Collider* collider;
        float top;
    };
    // Tops are half extents above y = 0: the box is 2 high, so 1; the sphere's radius is doubled
    // by the scale to 1; the capsule's height of 4 runs along y, so 2.
    const Case cases[] = {
        {"box", 0, boxCollider, 1},
        {"sphere scaled 2", 5, sphereCollider, 1},
        {"capsule along y", 10, capsuleCollider, 2},
    };
    for (const Case& c : cases)
    {
        RaycastHit hit;
        ASSERT_TRUE(PhysicsQuery::Raycast(Down(c.x, 0), hit, 0xFFFFFFFF, kQueryTriggerUseGlobal, INFINITY)) << c.what;
        EXPECT_EQ(hit.collider, c.collider) << c.what;
        EXPECT_NEAR(hit.point.y, c.top, 1e-3) << c.what;
        EXPECT_NEAR(hit.distance, 10 - c.top, 1e-3) << c.what;
        EXPECT_NEAR(hit.normal.y, 1, 1e-3) << c.what;
        EXPECT_EQ(hit.faceID, 0xFFFFFFFFu) << c.what;
    }
    RaycastHit miss;
    // Nothing stands at x = 20. In the next cast the length of 5 ends at y = 5, still 4 above the
    // box's top.
    EXPECT_FALSE(PhysicsQuery::Raycast(Down(20, 0), miss, 0xFFFFFFFF, 0, INFINITY));
    EXPECT_FALSE(PhysicsQuery::Raycast(Down(0, 0), miss, 0xFFFFFFFF, 0, 5)); // too short
}

TEST_F(QueryTest, LayerMaskTriggersAndHiddenBodiesFilterHits)
{
    GameObject* layered = MakeGameObject("layered", Vector3f(0, 0, 0));
    layered->SetLayer(9);
    Add<BoxCollider>(layered);
    GameObject* trigger = MakeGameObject("trigger", Vector3f(3, 0, 0));
    Add<BoxCollider>(trigger)->SetIsTrigger(true);
    GameObject* hidden = MakeGameObject("hidden", Vector3f(6, 0, 0));
    Rigidbody* body = Add<Rigidbody>(hidden);
    Add<BoxCollider>(hidden);
    body->SetDetectCollisions(false);

    RaycastHit hit;
    // A mask bit stands for a layer: 1u << 9 lets only layer 9 through, and its complement lets
    // through all but that one, so the same box is hit and then missed.
    EXPECT_TRUE(PhysicsQuery::Raycast(Down(0, 0), hit, 1u << 9, 0, INFINITY));
    EXPECT_FALSE(PhysicsQuery::Raycast(Down(0, 0), hit, ~(1u << 9), 0, INFINITY));

    // The global setting decides only for kQueryTriggerUseGlobal. Collide hits the trigger while
    // the setting is off, and Ignore misses it while the setting is on.
    manager->SetQueriesHitTriggers(false);
    EXPECT_FALSE(PhysicsQuery::Raycast(Down(3, 0), hit, 0xFFFFFFFF, kQueryTriggerUseGlobal, INFINITY));
    EXPECT_TRUE(PhysicsQuery::Raycast(Down(3, 0), hit, 0xFFFFFFFF, kQueryTriggerCollide, INFINITY));
    manager->SetQueriesHitTriggers(true);
    EXPECT_TRUE(PhysicsQuery::Raycast(Down(3, 0), hit, 0xFFFFFFFF, kQueryTriggerUseGlobal, INFINITY));
    EXPECT_FALSE(PhysicsQuery::Raycast(Down(3, 0), hit, 0xFFFFFFFF, kQueryTriggerIgnore, INFINITY));

    // The body at x = 6 has collision detection off, which hides its box from rays too.
    EXPECT_FALSE(PhysicsQuery::Raycast(Down(6, 0), hit, 0xFFFFFFFF, 0, INFINITY));
}

TEST_F(QueryTest, RayStartingInsideSkipsThatColliderButSeesTheNextOne)
{
    GameObject* outer = MakeGameObject("outer", Vector3f(0, 0, 0));
    Add<BoxCollider>(outer)->SetSize(Vector3f(4, 4, 4));
    GameObject* beyond = MakeGameObject("beyond", Vector3f(0, -6, 0));
    BoxCollider* beyondCollider = Add<BoxCollider>(beyond);
    RaycastHit hit;
    // The outer box reaches from y = -2 to 2 and the ray starts at its centre, so leaving it at -2
    // must not count as a hit.
    ASSERT_TRUE(PhysicsQuery::Raycast(Ray{Vector3f(0, 0, 0), Vector3f(0, -1, 0)}, hit, 0xFFFFFFFF, 0, INFINITY));
    EXPECT_EQ(hit.collider, beyondCollider);
}

TEST_F(QueryTest, RaycastAllReturnsEveryColliderToEachCaller)
{
    for (int i = 0; i < 300; ++i)
        Add<SphereCollider>(MakeGameObject("s", Vector3f(0, (float)i * 2, 0)))->SetRadius(0.5f);
    Ray up{Vector3f(0, -5, 0), Vector3f(0, 1, 0)};
    std::vector<RaycastHit> outer;
    PhysicsQuery::RaycastAll(up, 0xFFFFFFFF, 0, INFINITY, outer);
    EXPECT_EQ(outer.size(), 300u);
    // A second query (as a handler of the first caller might run) leaves the first results alone.
    std::vector<RaycastHit> inner;
    // The ray runs from y = -5 to 5. Spheres of radius 0.5 at 0, 2 and 4 lie on it; the next
    // starts at 5.5, so 3 are found.
    PhysicsQuery::RaycastAll(Ray{Vector3f(0, -5, 0), Vector3f(0, 1, 0)}, 0xFFFFFFFF, 0, 10, inner);
    EXPECT_EQ(inner.size(), 3u);
    EXPECT_EQ(outer.size(), 300u);
    // PhysXRaycast appends to the caller's array.
    std::vector<RaycastHit> appended(2);
    // The two entries already there are kept: 2 + 3 = 5, and index 2 is the first new hit.
    GetPhysXRaycast()->RaycastAll(up, 0xFFFFFFFF, 0, appended, 10);
    EXPECT_EQ(appended.size(), 5u);
    EXPECT_EQ(GetPhysXRaycast()->GetHitGameObject(appended[2]), appended[2].collider->GetGameObjectPtr());
}

TEST_F(QueryTest, BatchIntersectFindsTheNearestSolidPerSegment)
{
    GameObject* wall = MakeGameObject("wall", Vector3f(0, 0, 5));
    BoxCollider* wallCollider = Add<BoxCollider>(wall);
    wallCollider->SetSize(Vector3f(10, 10, 1));
    std::vector<BatchSegment> segments(2);
    segments[0].start = Vector3f(0, 0, 0);
    segments[0].end = Vector3f(0, 0, 10);
    segments[1].start = Vector3f(20, 0, 0);
    segments[1].end = Vector3f(20, 0, 10);
    std::vector<BatchIntersection> out;
    // Only segment 0 meets the wall, whose front face is at 5 - 0.5 = 4.5; segment 1 runs at x =
    // 20, past its edge at 5. A miss leaves no entry, so segmentIndex tells which segment a result
    // belongs to.
    EXPECT_EQ(GetPhysXRaycast()->BatchIntersect(segments, out, 0xFFFFFFFF, true, 4, 0, false), 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].segmentIndex, 0);
    EXPECT_NEAR(out[0].point.z, 4.5f, 1e-3);
    EXPECT_EQ(out[0].colliderInstanceID, wallCollider->GetInstanceID());
    EXPECT_EQ(GetPhysXRaycast()->BatchIntersect(segments, out, 0xFFFFFFFF, true, 0, 0, false), 0);
}

// The particles' query sweeps each ray's sphere: a hit names the plane the sphere's centre stops
// on (one radius off the surface), a ray of radius 0 stops on the surface itself, a sphere that
// grazes a wall's edge still touches it where its ray would miss, and triggers never count.
TEST_F(QueryTest, ParticleRaysSweepTheirSpheresAndSkipTriggers)
{
    GameObject* wall = MakeGameObject("wall", Vector3f(0, 0, 5));
    BoxCollider* wallCollider = Add<BoxCollider>(wall);
    wallCollider->SetSize(Vector3f(10, 10, 1)); // front face at z = 4.5, x from -5 to 5
    GameObject* trigger = MakeGameObject("trigger", Vector3f(30, 0, 3));
    Add<BoxCollider>(trigger)->SetIsTrigger(true);
    struct Case
    {
        Vector3f start;
        float radius;
        bool hit;
        // For a hit, 0 marks the edge case, which is checked by distance to the edge and not by z.
        float stopZ;
    };
    // At x = 5.3 the path is 0.3 outside the wall's edge: less than the radius of 0.5, so the
    // sphere touches, while the bare ray passes.
    const Case cases[] = {
        {Vector3f(0, 0, 0), 0.5f, true, 4.0f},  // centre plane one radius before the face
        {Vector3f(0, 0, 0), 0.0f, true, 4.5f},  // a plain ray: the face itself
        {Vector3f(5.3f, 0, 0), 0.5f, true, 0},  // grazes the edge at x = 5
        {Vector3f(5.3f, 0, 0), 0.0f, false, 0}, // the ray passes it
        {Vector3f(30, 0, 0), 0.5f, false, 0},   // only a trigger in the way
    };
    std::vector<ParticleCollisionRay> rays;
    for (size_t i = 0; i < std::size(cases); ++i)
        rays.push_back(ParticleCollisionRay{int32_t(100 + i), cases[i].start, cases[i].start + Vector3f(0, 0, 10), cases[i].radius});
    std::vector<ParticleRayHit> out;
    const int count = GetPhysXRaycast()->BatchIntersect(rays, out, 0xFFFFFFFF, true, 4, 0, false);
    ASSERT_EQ(count, int(out.size()));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const ParticleRayHit* found = nullptr;
        for (const ParticleRayHit& h : out)
            if (h.rayIndex == i)
                found = &h;
        ASSERT_EQ(found != nullptr, cases[i].hit) << i;
        if (found == nullptr)
            continue;
        EXPECT_EQ(found->contactID, wallCollider->GetInstanceID()) << i;
        EXPECT_EQ(found->secondID, wallCollider->GetInstanceID()) << i;
        if (cases[i].stopZ != 0)
        {
            EXPECT_NEAR(found->point.z, cases[i].stopZ, 2e-2) << i;
            EXPECT_NEAR(found->normal.z, -1, 1e-3) << i;
        }
        else
        {
            // The edge's normal points out and away: the centre plane passes one radius off the edge.
            const Vector3f edge(5, 0, 4.5f);
            // With the centre at x = 5.3 the contact comes at z = 4.1, since 0.3 and 0.4 make a
            // distance of 0.5. The normal is (0.6, 0, -0.8), and its dot product with (-0.3, 0,
            // 0.4) is -0.18 - 0.32 = -0.5.
            EXPECT_NEAR(Dot(found->normal, edge - found->point), -0.5f, 2e-2) << i;
        }
    }
}

TEST_F(QueryTest, BatchIntersectHonoursDynamicBodiesTriggersAndStartHits)
{
    // Along +z from the origin: a box the segments start in (z -1..1, never reported), a
    // trigger at z 3, a body's box at z 5 and a static wall at z 8.
    GameObject* start = MakeGameObject("start", Vector3f(0, 0, 0));
    BoxCollider* startBox = Add<BoxCollider>(start);
    startBox->SetSize(Vector3f(2, 2, 2));
    GameObject* trigger = MakeGameObject("trigger", Vector3f(0, 0, 3));
    Add<BoxCollider>(trigger)->SetIsTrigger(true);
    GameObject* crate = MakeGameObject("crate", Vector3f(0, 0, 5));
    Rigidbody* body = Add<Rigidbody>(crate);
    body->SetIsKinematic(true);
    BoxCollider* crateBox = Add<BoxCollider>(crate);
    GameObject* wall = MakeGameObject("wall", Vector3f(0, 0, 8));
    BoxCollider* wallBox = Add<BoxCollider>(wall);
    wallBox->SetSize(Vector3f(10, 10, 1));

    struct Case
    {
        const char* what;
        bool includeDynamic;
        bool acceptStartHits;
        Collider* expected;
        InstanceID expectedBody;
    };
    // Both runs pass over the start box and the trigger. The crate belongs to a kinematic body,
    // yet it still drops out when dynamic colliders are excluded, which leaves the wall. A
    // collider without a body reports its own ID as the body ID.
    const Case cases[] = {
        {"the body's box is the nearest solid", true, false, crateBox, body->GetInstanceID()},
        {"without dynamic colliders the wall", false, false, wallBox, wallBox->GetInstanceID()},
    };
    for (const Case& c : cases)
    {
        std::vector<BatchSegment> segments(1);
        segments[0].start = Vector3f(0, 0, 0);
        segments[0].end = Vector3f(0, 0, 20);
        std::vector<BatchIntersection> out;
        ASSERT_EQ(GetPhysXRaycast()->BatchIntersect(segments, out, 0xFFFFFFFF, c.includeDynamic, 8, 2, c.acceptStartHits), 1) << c.what;
        EXPECT_EQ(out[0].colliderInstanceID, c.expected->GetInstanceID()) << c.what;
        EXPECT_EQ(out[0].bodyInstanceID, c.expectedBody) << c.what;
    }
}
