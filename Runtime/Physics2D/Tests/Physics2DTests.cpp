/*
 * Exercises the 2D physics module on small scenes: how fixtures follow transforms and flags, what
 * the queries report, how settings are stored and applied, and which contact messages scripts get.
 * A test builds its scene with the fixture's helpers, advances it with Step, and then looks at
 * transforms, at Box2D's own objects or at the recorded messages. Rebuilding a collider replaces
 * its fixtures, and a step can end a contact, so both are fetched again after each change. Box2D's
 * tuning values are global, so a change to them outlasts the settings object that made it.
 */
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Physics/PhysicsTime.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DQueries.h"
#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "TestSupport/Objects/RendererBoxStandIn.h"
#include "TestSupport/Serialization/OldLayoutRead.h"


TEST_F(Physics2DTest, CircleRadiusFollowsTheLargerScaleWithAFloor)
{
    GameObject* a = MakeGameObject("a");
    TransformOf(a)->SetLocalScale(Vector3f(2, -3, 1));
    CircleCollider2D* c = AddCircle(a, 0.5f);
    ASSERT_EQ(c->GetFixtures().size(), 1u);
    // The larger scale counts by magnitude: 0.5 * |-3| = 1.5.
    EXPECT_FLOAT_EQ(c->GetFixtures()[0]->GetShape()->m_radius, 1.5f);
    TransformOf(a)->SetLocalScale(Vector3f(0, 0, 1));
    // A zero scale would give a radius of 0, which is raised to the floor.
    EXPECT_FLOAT_EQ(c->GetFixtures()[0]->GetShape()->m_radius, 1e-4f);
}

// A circle added to a game object takes its radius from the renderer box's x and y extents
// (clamped) and its offset from the box's centre; without a renderer it keeps its values.
TEST_F(Physics2DTest, ACircleAddedBesideARendererFitsItsBox)
{
    struct Case
    {
        const char* name;
        bool renderer;
        Vector3f centre, extents;
        float radius;
        Vector2f offset;
    };
    // The radius is the larger of the x and y extents: max(0.5, 0.75) = 0.75, with the z extent of
    // 9 ignored. An extent of 2e6 is cut to 1e6, and 1e-6 is raised to 1e-4.
    const Case cases[] = {
        {"flat sprite", true, Vector3f(0.25f, 0.5f, 3), Vector3f(0.5f, 0.75f, 9), 0.75f, Vector2f(0.25f, 0.5f)},
        {"huge", true, Vector3f(0, 0, 0), Vector3f(2e6f, 0, 0), 1e6f, Vector2f(0, 0)},
        {"tiny", true, Vector3f(0, 0, 0), Vector3f(1e-6f, 0, 5), 1e-4f, Vector2f(0, 0)},
        {"none", false, Vector3f(), Vector3f(), 2, Vector2f(1, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* go = MakeGameObject(c.name);
        GameObject* elsewhere = MakeGameObject("elsewhere");
        // In the last case the renderer sits on another game object, so the test also shows that
        // only a renderer beside the circle counts.
        RendererBoxStandIn renderer(c.renderer ? go : elsewhere, c.centre, c.extents);
        CircleCollider2D* circle = AddCircle(go, 2);
        // Together with the radius of 2 this is what the reset must replace when there is a
        // renderer and keep when there is none.
        circle->SetOffset(Vector2f(1, 1));
        circle->ResetWithOwner();
        EXPECT_EQ(c.radius, circle->GetRadius());
        EXPECT_EQ(c.offset.x, circle->GetOffset().x);
        EXPECT_EQ(c.offset.y, circle->GetOffset().y);
        // The activation that follows the reset rebuilds the fixture.
        circle->PostLoadActivate(4);
        ASSERT_EQ(1u, circle->GetFixtures().size());
        EXPECT_FLOAT_EQ(c.radius, circle->GetFixtures()[0]->GetShape()->m_radius);
    }
}

TEST_F(Physics2DTest, MovingAGroundColliderRebuildsItInWorldSpace)
{
    GameObject* a = MakeGameObject("a", Vector3f(1, 2, 0));
    CircleCollider2D* c = AddCircle(a);
    // Reads the current fixture on each call, since a rebuild makes a new one. Without a body the
    // shape's centre is the world position itself.
    auto centre = [&]() { return static_cast<b2CircleShape*>(c->GetFixtures()[0]->GetShape())->m_p; };
    EXPECT_FLOAT_EQ(centre().x, 1);
    TransformOf(a)->SetPosition(Vector3f(4, 2, 0));
    EXPECT_FLOAT_EQ(centre().x, 4);
    b2Fixture* before = c->GetFixtures()[0];
    // Floats near 4 are about 4.8e-7 apart, so this is a real move of two steps and not a value
    // rounded back to 4.
    TransformOf(a)->SetPosition(Vector3f(4 + 1e-6f, 2, 0)); // within the tolerance: no rebuild
    EXPECT_EQ(c->GetFixtures()[0], before);
    c->SetEnabled(false);
    EXPECT_TRUE(c->GetFixtures().empty());
}

// While the manager moves transforms the colliders' "OnTransformChanged" bits are off, so a
// move then does not rebuild a fixture; every step and frame leaves the bits as they were.
TEST_F(Physics2DTest, TransformHandlingSwitchesTheColliderMessageBits)
{
    Physics2DManager* manager = GetPhysics2DManager();
    const dynamic_array<int>& ids = manager->GetColliderClassIDs();
    EXPECT_NE(std::find(ids.begin(), ids.end(), CircleCollider2D::kClassID), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), Collider2D::kClassID), ids.end()); // abstract
    MessageHandler& handler = GetMessageHandler();
    auto circleBit = [&]() { return handler.HasHandler(CircleCollider2D::kClassID, kOnTransformChanged.id); };
    auto bodyBit = [&]() { return handler.HasHandler(Rigidbody2D::kClassID, kOnTransformChanged.id); };
    ASSERT_TRUE(circleBit());
    ASSERT_TRUE(bodyBit());

    GameObject* a = MakeGameObject("a", Vector3f(1, 0, 0));
    CircleCollider2D* c = AddCircle(a);
    auto centreX = [&]() { return static_cast<b2CircleShape*>(c->GetFixtures()[0]->GetShape())->m_p.x; };
    // With handling off the collider is not told about the move to 3, so its shape stays at x = 1.
    manager->SetTransformHandling(false);
    EXPECT_FALSE(circleBit());
    EXPECT_TRUE(bodyBit()); // only the colliders
    EXPECT_FALSE(manager->IsTransformHandlingOn());
    TransformOf(a)->SetPosition(Vector3f(3, 0, 0));
    EXPECT_FLOAT_EQ(centreX(), 1);
    manager->SetTransformHandling(true);
    EXPECT_TRUE(circleBit());
    // A further move is what brings the fixture up to date after handling is back on.
    TransformOf(a)->SetPosition(Vector3f(4, 0, 0));
    EXPECT_FLOAT_EQ(centreX(), 4);

    GameObject* b = MakeGameObject("b", Vector3f(0, 5, 0));
    AddCircle(b);
    Rigidbody2D* body = AddBody(b);
    // An interpolated body gives DynamicUpdate a transform to move; otherwise the bits could be
    // intact only because nothing was done.
    body->SetInterpolation(1);
    Step(2);
    ASSERT_FALSE(manager->GetInterpolatedBodies().empty());
    manager->DynamicUpdate();
    EXPECT_TRUE(circleBit());
    EXPECT_TRUE(bodyBit());
    EXPECT_TRUE(manager->IsTransformHandlingOn());
}

// Participants run before every step with the fixed delta time, only while their flag is set;
// one may leave the list from its own call.
TEST_F(Physics2DTest, StepParticipantsRunBeforeTheStepWhileFlagged)
{
    // Logs each delta time and, if it watches a body, the position before the step, which shows on
    // which side of the simulation PreStep runs.
    struct Participant final : Physics2DStepParticipant
    {
        std::vector<float> calls;
        b2Vec2 seenPosition;
        b2Body* watched = nullptr;
        bool leave = false;
        void PreStep(float dt) override
        {
            calls.push_back(dt);
            if (watched)
                seenPosition = watched->GetPosition();
            // The list changes while the manager is going through it, which the manager has to
            // tolerate.
            if (leave)
                GetPhysics2DManager()->RemoveStepParticipant(this);
        }
    };
    Physics2DManager* manager = GetPhysics2DManager();
    GameObject* go = MakeGameObject("falls", Vector3f(0, 5, 0));
    AddCircle(go);
    Rigidbody2D* body = AddBody(go);
    Participant first, second;
    first.watched = body->GetBody();
    second.leave = true;
    manager->AddStepParticipant(&first);
    manager->AddStepParticipant(&first); // once only
    manager->AddStepParticipant(&second);
    Step(1);
    float before = first.seenPosition.y;
    Step(1);
    // Two steps give two calls although the participant was added twice.
    ASSERT_EQ(2u, first.calls.size());
    EXPECT_FLOAT_EQ(GetPhysicsTime().GetFixedDeltaTime(), first.calls[0]);
    EXPECT_FLOAT_EQ(5.0f, before); // seen before the first step moved the body
    EXPECT_LT(first.seenPosition.y, before);
    EXPECT_EQ(1u, second.calls.size());
    // Clearing the flag silences the participant but leaves it in the list.
    first.m_StepEnabled = 0;
    Step(1);
    EXPECT_EQ(2u, first.calls.size());
    // The participant is a local, so it must leave the manager's list before the function ends.
    // The other one has already removed itself.
    manager->RemoveStepParticipant(&first);
}

TEST_F(Physics2DTest, AColliderIsABehaviourWhoseEnabledFlagOwnsItsFixtures)
{
    GameObject* a = MakeGameObject("a");
    CircleCollider2D* c = AddCircle(a);
    ASSERT_TRUE(c->IsDerivedFrom(Behaviour::kClassID));
    // What the managed Behaviour.enabled reaches: the behaviour's own setter.
    Behaviour* behaviour = c;
    behaviour->SetEnabled(false);
    EXPECT_FALSE(behaviour->GetEnabled());
    EXPECT_TRUE(c->GetFixtures().empty());
    behaviour->SetEnabled(true);
    EXPECT_EQ(c->GetFixtures().size(), 1u);
    // An inactive game object keeps the collider enabled but without fixtures.
    a->SetActive(false);
    EXPECT_TRUE(c->GetEnabled());
    EXPECT_TRUE(c->GetFixtures().empty());
}

// The attached body of a collider without fixtures is searched on its own game object, then up
// its parents, whether or not they are active: an inactive child still names its parent's body.
TEST_F(Physics2DTest, AttachedBodySearchFindsTheBodyOfAnInactiveCollider)
{
    GameObject* parent = MakeGameObject("parent");
    Rigidbody2D* body = AddBody(parent);
    GameObject* child = MakeGameObject("child", Vector3f(), TransformOf(parent));
    CircleCollider2D* c = AddCircle(child);
    ASSERT_EQ(c->GetAttachedBody(false), body);
    child->SetActive(false);
    ASSERT_TRUE(c->GetFixtures().empty());
    // With false the answer depends on the fixtures, and an inactive collider has none. With true
    // the game objects are searched instead.
    EXPECT_EQ(c->GetAttachedBody(false), nullptr);
    EXPECT_EQ(c->GetAttachedBody(true), body);
    parent->SetActive(false);
    EXPECT_EQ(c->GetAttachedBody(true), body);
}

TEST_F(Physics2DTest, RaycastReportsEachColliderOnceInOrder)
{
    AddCircle(MakeGameObject("near", Vector3f(3, 0, 0)));
    CircleCollider2D* far = AddCircle(MakeGameObject("far", Vector3f(8, 0, 0)));
    RaycastHit2DRecord hits[4];
    // The hit buffer holds four, and the ray is 10 long. The near circle's edge is at 3 - 0.5 =
    // 2.5, which is a fraction of 2.5 / 10 = 0.25.
    int n = Raycast2D(Vector2f(0, 0), Vector2f(1, 0), 0xFFFFFFFF, false, hits, 4, 10, -INFINITY, INFINITY);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(hits[0].point.x, 2.5f, 1e-4);
    EXPECT_NEAR(hits[0].fraction, 0.25f, 1e-5);
    EXPECT_NEAR(hits[0].distance, 2.5f, 1e-4);
    EXPECT_NEAR(hits[0].normal.x, -1, 1e-5);
    EXPECT_EQ(hits[1].collider, far);
    // Infinite distance: fractions are distances along the ray.
    n = Raycast2D(Vector2f(0, 0), Vector2f(2, 0), 0xFFFFFFFF, false, hits, 1, INFINITY, -INFINITY, INFINITY);
    // The direction has length 2, yet the result is still 2.5, so distances do not depend on the
    // direction's length. The buffer of one keeps the nearest hit and drops the far one.
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(hits[0].fraction, 2.5f, 1e-2);
    EXPECT_EQ(Raycast2D(Vector2f(0, 0), Vector2f(1, 0), 0xFFFFFFFF, false, hits, 0, 10, -INFINITY, INFINITY), 0);
}

TEST_F(Physics2DTest, RayStartingInsideReportsThatColliderFirst)
{
    CircleCollider2D* inside = AddCircle(MakeGameObject("inside", Vector3f(0, 0, 0)), 1);
    RaycastHit2DRecord hits[2];
    int n = Raycast2D(Vector2f(0, 0), Vector2f(0, 1), 0xFFFFFFFF, false, hits, 2, 5, -INFINITY, INFINITY);
    ASSERT_GE(n, 1);
    EXPECT_EQ(hits[0].collider, inside);
    // There is no surface at the start point, so the fraction is 0 and the normal is the reverse
    // of the ray's direction, here (0, -1).
    EXPECT_EQ(hits[0].fraction, 0.0f);
    EXPECT_NEAR(hits[0].normal.y, -1, 1e-6);
    // With the flag off the collider is left out entirely; the ray does not report the edge it
    // leaves through either.
    settings->m_QueriesStartInColliders = false;
    EXPECT_EQ(Raycast2D(Vector2f(0, 0), Vector2f(0, 1), 0xFFFFFFFF, false, hits, 2, 5, -INFINITY, INFINITY), 0);
}

TEST_F(Physics2DTest, TriggersLayersAndDepthFilterQueries)
{
    GameObject* trigger = MakeGameObject("trigger", Vector3f(3, 0, 0));
    AddCircle(trigger)->SetIsTrigger(true);
    GameObject* layered = MakeGameObject("layered", Vector3f(6, 0, 5));
    layered->SetLayer(4);
    AddCircle(layered);
    RaycastHit2DRecord hits[4];
    EXPECT_EQ(Raycast2D(Vector2f(0, 0), Vector2f(1, 0), 0xFFFFFFFF, false, hits, 4, 10, -INFINITY, INFINITY), 2);
    // The flag stays off for the rest of the test, so from here on the trigger is missing from
    // every count and the other filters decide about the layered circle alone.
    settings->m_QueriesHitTriggers = false;
    EXPECT_EQ(Raycast2D(Vector2f(0, 0), Vector2f(1, 0), 0xFFFFFFFF, false, hits, 4, 10, -INFINITY, INFINITY), 1);
    EXPECT_EQ(Raycast2D(Vector2f(0, 0), Vector2f(1, 0), ~(1u << 4), false, hits, 4, 10, -INFINITY, INFINITY), 0);
    // Depth range [0, 1] excludes z = 5; a reversed range is swapped.
    EXPECT_EQ(Raycast2D(Vector2f(0, 0), Vector2f(1, 0), 0xFFFFFFFF, false, hits, 4, 10, 1, 0), 0);
}

TEST_F(Physics2DTest, CircleCastStopsAtTheTimeOfImpact)
{
    CircleCollider2D* target = AddCircle(MakeGameObject("target", Vector3f(5, 0, 0)), 0.5f);
    RaycastHit2DRecord hit;
    ASSERT_EQ(CircleCast2D(Vector2f(0, 0), Vector2f(1, 0), 0xFFFFFFFF, &hit, 1, 0.5f, 10, -INFINITY, INFINITY), 1);
    EXPECT_EQ(hit.collider, target);
    // The cast circle touches the target after travelling 4 of 10.
    EXPECT_NEAR(hit.fraction, 0.4f, 2e-3);
    // The centroid is the cast circle's centre at impact, 5 - 0.5 - 0.5 = 4, and the point lies on
    // the target's near edge at 4.5. The tolerances are wide because the time of impact is found
    // by iteration.
    EXPECT_NEAR(hit.centroid.x, 4.0f, 2e-2);
    EXPECT_NEAR(hit.distance, 4.0f, 2e-2);
    EXPECT_NEAR(hit.point.x, 4.5f, 2e-2);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3); // from the hit collider towards the cast shape
    // A miss, and radii at or below the floor.
    EXPECT_EQ(CircleCast2D(Vector2f(0, 3), Vector2f(1, 0), 0xFFFFFFFF, &hit, 1, 0.5f, 10, -INFINITY, INFINITY), 0);
    EXPECT_EQ(CircleCast2D(Vector2f(0, 0), Vector2f(1, 0), 0xFFFFFFFF, &hit, 1, 1e-4f, 10, -INFINITY, INFINITY), 0);
}

TEST_F(Physics2DTest, RayIntersectionOrdersCollidersByDepth)
{
    CircleCollider2D* back = AddCircle(MakeGameObject("back", Vector3f(0, 0, 10)), 1);
    CircleCollider2D* front = AddCircle(MakeGameObject("front", Vector3f(0, 0, 2)), 1);
    std::vector<RaycastHit2DRecord> hits;
    // Both circles cover the ray in x and y, so only depth sets the order. The front one is 2 -
    // (-5) = 7 away.
    ASSERT_EQ(GetRayIntersectionAll2D(Vector3f(0, 0, -5), Vector3f(0, 0, 1), 0xFFFFFFFF, hits, INFINITY), 2);
    EXPECT_EQ(hits[0].collider, front);
    EXPECT_EQ(hits[1].collider, back);
    EXPECT_NEAR(hits[0].distance, 7, 1e-4);
    // From z = 20 looking back, the circle at 10 comes first: the order follows the ray, not the z
    // value.
    ASSERT_EQ(GetRayIntersectionAll2D(Vector3f(0, 0, 20), Vector3f(0, 0, -1), 0xFFFFFFFF, hits, INFINITY), 2);
    EXPECT_EQ(hits[0].collider, back);
    // Parallel to the plane: nothing.
    EXPECT_EQ(GetRayIntersectionAll2D(Vector3f(-5, 0, 2), Vector3f(1, 0, 0), 0xFFFFFFFF, hits, 10), 0);
    // The single-hit form must give the same collider as the first entry of the full list.
    RaycastHit2DRecord one;
    EXPECT_TRUE(GetIPhysics2D()->GetRayIntersection(Vector3f(0, 0, -5), Vector3f(0, 0, 1), 0xFFFFFFFF, one, INFINITY));
    EXPECT_EQ(GetIPhysics2D()->GetHitGameObject(one), front->GetGameObjectPtr());
}

TEST_F(Physics2DTest, ParticleCastsWriteAtMostTheLimit)
{
    AddCircle(MakeGameObject("wall", Vector3f(5, 0, 0)), 1);
    // Three equal segments all hit the wall, so the limit alone decides how many results are
    // written. A limit of 5 still gives three.
    std::vector<ParticleSegment2D> segments;
    for (int i = 0; i < 3; ++i)
        segments.push_back({(uint32_t)i, Vector3f(0, 0, 1), Vector3f(10, 0, 1), 0.1f});
    struct Case { int limit; size_t expected; };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{5, 3}})
    {
        std::vector<ParticleCollision2D> out;
        EXPECT_EQ(GetIPhysics2D()->CastParticleSegments(segments, out, 0xFFFFFFFF, c.limit), (int)c.expected) << c.limit;
        EXPECT_EQ(out.size(), c.expected) << c.limit;
        if (!out.empty())
        {
            // The wall's edge is at 5 - 1 = 4. The particle stops its own radius of 0.1 before
            // that, and Box2D's polygon radius further back.
            EXPECT_NEAR(out[0].position.x, 3.9f - b2_polygonRadius, 2e-2);
            // The cast is flat, so z is carried over from the segment.
            EXPECT_EQ(out[0].position.z, 1);
        }
    }
}

TEST_F(Physics2DTest, SettingsPushTuningValuesIntoBox2D)
{
    settings->m_MaxTranslationSpeed = 50;
    settings->m_BaumgarteTimeOfImpactScale = 0.5f;
    settings->m_VelocityThreshold = 3;
    // This value and the iteration count below are out of range on purpose. The consistency check
    // cuts 5 to 1 and raises 0 to 1 before anything reaches Box2D.
    settings->m_MinPenetrationForPenalty = 5;
    settings->m_VelocityIterations = 0;
    settings->CheckConsistency();
    EXPECT_FLOAT_EQ(settings->m_MinPenetrationForPenalty, 1.0f);
    EXPECT_EQ(settings->m_VelocityIterations, 1);
    // Fields written directly reach Box2D only through this activation.
    settings->PostLoadActivate(0);
    EXPECT_FLOAT_EQ(b2_maxTranslation, 50);
    // The square is a variable of its own and has to follow the speed: 50 * 50 = 2500.
    EXPECT_FLOAT_EQ(b2_maxTranslationSquared, 2500);
    EXPECT_FLOAT_EQ(b2_toiBaumgarte, 0.5f);
    EXPECT_FLOAT_EQ(b2_polygonRadius, 1.0f);
    EXPECT_FLOAT_EQ(b2_velocityThreshold, 3);
    b2FixtureDef def;
    EXPECT_FLOAT_EQ(def.restitutionThreshold, 3); // new fixtures take the threshold
    // Restoring the defaults updates Box2D without another activation, and leaves the global
    // values as later tests expect them.
    settings->SetDefaultValues();
    EXPECT_FLOAT_EQ(b2_maxTranslation, 100);
    EXPECT_FLOAT_EQ(b2_polygonRadius, 0.01f);
}

// The stored layout other tools and older files are read against: field order, type names and
// the meta flags of the gravity node, the material reference and the matrix.
TEST_F(Physics2DTest, SettingsLayoutFollowsTheStoredOrder)
{
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, settings, sizeof(Physics2DSettings));
    settings->TransferTypeTree(transfer);
    EXPECT_EQ(tree.Root().GetNode().m_Version, 2);
    std::vector<std::string> lines;
    // Lists each node before its children, with the path joined by dots, so the lines come out in
    // stored order. The lambda calls itself, which needs a named std::function.
    std::function<void(TypeTreeCursor, const std::string&)> walk = [&](TypeTreeCursor node, const std::string& path) {
        for (TypeTreeCursor c = node.FirstChild(); c.IsValid(); c = c.NextSibling())
        {
            std::string p = path.empty() ? c.GetName() : path + "." + c.GetName();
            char flags[32];
            snprintf(flags, sizeof(flags), " 0x%x", c.GetMetaFlags() & ~uint32_t(0x4000)); // alignment bit checked apart
            lines.push_back(p + " " + c.GetTypeName() + flags);
            walk(c, p);
        }
    };
    walk(tree.Root(), "");
    const std::vector<std::string> expected = {
        "m_Gravity Vector2f 0x200000", "m_Gravity.x float 0x200000", "m_Gravity.y float 0x200000",
        "m_DefaultMaterial PPtr<PhysicsMaterial2D> 0x0", "m_DefaultMaterial.m_FileID int 0x1", "m_DefaultMaterial.m_PathID SInt64 0x1",
        "m_VelocityIterations int 0x0", "m_PositionIterations int 0x0",
        "m_VelocityThreshold float 0x0", "m_MaxLinearCorrection float 0x0", "m_MaxAngularCorrection float 0x0",
        "m_MaxTranslationSpeed float 0x0", "m_MaxRotationSpeed float 0x0", "m_MinPenetrationForPenalty float 0x0",
        "m_BaumgarteScale float 0x0", "m_BaumgarteTimeOfImpactScale float 0x0", "m_TimeToSleep float 0x0",
        "m_LinearSleepTolerance float 0x0", "m_AngularSleepTolerance float 0x0",
        "m_QueriesHitTriggers bool 0x0", "m_QueriesStartInColliders bool 0x0", "m_ChangeStopsCallbacks bool 0x0",
        "m_LayerCollisionMatrix vector 0x1", "m_LayerCollisionMatrix.Array Array 0x1",
        "m_LayerCollisionMatrix.Array.size int 0x1", "m_LayerCollisionMatrix.Array.data unsigned int 0x1"};
    EXPECT_EQ(lines, expected);
    // Only the last of the three bools carries the alignment bit. They are stored as single bytes
    // in a row, and the padding comes once, before the matrix.
    for (TypeTreeCursor c = tree.Root().FirstChild(); c.IsValid(); c = c.NextSibling())
        EXPECT_EQ((c.GetMetaFlags() & 0x4000) != 0, std::string(c.GetName()) == "m_ChangeStopsCallbacks") << c.GetName();
}

TEST_F(Physics2DTest, SceneUnloadReplacesOnlyAnEmptyWorld)
{
    // The world is made with the settings' gravity; a field written directly reaches only a new world.
    settings->m_Gravity = Vector2f(0, -2);
    GameObject* a = MakeGameObject("a");
    AddCircle(a);
    // The gravity tells the worlds apart: -9.81 is the old one, -2 a new one made from the changed
    // settings.
    GetEngineCallbacks()[kCallbackSingleLoadUnloaded].Invoke();
    EXPECT_FLOAT_EQ(GetPhysics2DWorld()->GetGravity().y, -9.81f); // a ground fixture is left: kept

    // This takes away the last fixture, so the next unload finds the world empty and replaces it.
    DestroyObjectImmediate(a);
    GetEngineCallbacks()[kCallbackSingleLoadUnloaded].Invoke();
    ASSERT_NE(GetPhysics2DWorld(), nullptr);
    EXPECT_FLOAT_EQ(GetPhysics2DWorld()->GetGravity().y, -2.0f);
    EXPECT_EQ(GetPhysics2DWorld()->GetBodyCount(), 1); // the new ground body

    // The new world simulates as before.
    GameObject* b = MakeGameObject("b", Vector3f(0, 5, 0));
    AddCircle(b);
    AddBody(b);
    Step(10);
    EXPECT_LT(TransformOf(b)->GetPosition().y, 5.0f);
}

namespace
{
int s_LayerErrors = 0;
// Counts only this one message, so other log output during the test does not matter.
void CountLayerErrors(const char* message, const char*, int, bool)
{
    if (std::string(message).find("Failed GetIgnoreLayerCollision : layer numbers must be between 0 and 31") != std::string::npos)
        ++s_LayerErrors;
}
}

TEST_F(Physics2DTest, LayerLookupsAreBoundedAndShortMatricesPadded)
{
    // The handler is never removed, so the static keeps it from being added again if the test is
    // repeated. That is also why the counter is reset below.
    static bool hooked = RegisterLogHandler(&CountLayerErrors);
    (void)hooked;
    s_LayerErrors = 0;
    // The valid layers are 0 to 31. One number just past the end and one below zero each log an
    // error and answer false, which means the layers collide.
    EXPECT_FALSE(settings->GetIgnoreLayerCollision(5, 32));
    EXPECT_FALSE(settings->GetIgnoreLayerCollision(-1, 0));
    EXPECT_EQ(s_LayerErrors, 2);
    // A matrix with 3 rows is filled up to 32, and the added rows ignore nothing.
    settings->m_LayerCollisionMatrix.resize(3);
    settings->CheckConsistency();
    ASSERT_EQ(settings->m_LayerCollisionMatrix.size(), 32u);
    EXPECT_FALSE(settings->GetIgnoreLayerCollision(31, 30));
    settings->SetIgnoreLayerCollision(2, 7, true);
    // The pair is set as (2, 7) and read as (7, 2), so the matrix must stay symmetric.
    EXPECT_TRUE(settings->GetIgnoreLayerCollision(7, 2));
}

namespace
{
// The flags as older files stored them: the query flags under their first names, the callback
// flag under the name it had before it covered every change.
struct OldStoredFlags
{
    // Both query flags are stored as false because their defaults are true, so a flag that was
    // read can be told from one left alone.
    bool raycastsHitTriggers = false;
    bool raycastsStartInColliders = false;
    bool deleteStopsCallbacks = true;
    static const char* GetTypeString() { return "Physics2DSettings"; }
    template<class T> void Transfer(T& t)
    {
        t.Transfer(raycastsHitTriggers, "m_RaycastsHitTriggers");
        t.Transfer(raycastsStartInColliders, "m_RaycastsStartInColliders");
        t.Transfer(deleteStopsCallbacks, "m_DeleteStopsCallbacks");
        t.Align();
    }
};

// The settings' body as the root of a read.
struct SettingsBody
{
    // The read goes into an existing settings object, not a new one. The type string equals that
    // of the stored flags, so the two roots match.
    Physics2DSettings* settings;
    static const char* GetTypeString() { return "Physics2DSettings"; }
    template<class T> void Transfer(T& t) { settings->Transfer(t); }
};

void ReadStored(OldStoredFlags& stored, int storedVersion, Physics2DSettings& into)
{
    OldLayout bytes;
    WriteOldLayout(stored, bytes);
    // The version is put on the root node after writing, so the same bytes can be read as either
    // version.
    bytes.tree.GetNode(0).m_Version = storedVersion;
    ReadOldLayout(bytes, [&](SafeReadTransfer& r) {
        SettingsBody body{&into};
        r.Transfer(body, "Base");
    });
}
}

// Version 1 files name the query flags after raycasts; the callback flag's old name is read in
// every version. A version-2 file's raycast names are not the query flags.
TEST_F(Physics2DTest, OlderStoredLayoutsReadTheirFlagsUnderTheOldNames)
{
    const struct
    {
        int version;
        bool queriesHitTriggers, queriesStartInColliders;
    } cases[] = {{1, false, false}, {2, true, true}};
    for (const auto& c : cases)
    {
        // Without this reset the false values read in the first case would still be there in the
        // second, which expects true.
        settings->SetDefaultValues();
        OldStoredFlags stored;
        ReadStored(stored, c.version, *settings);
        EXPECT_EQ(settings->m_QueriesHitTriggers, c.queriesHitTriggers) << c.version;
        EXPECT_EQ(settings->m_QueriesStartInColliders, c.queriesStartInColliders) << c.version;
        EXPECT_TRUE(settings->m_ChangeStopsCallbacks) << c.version;
        EXPECT_EQ(settings->m_LayerCollisionMatrix.size(), 32u) << c.version; // absent: padded, all colliding
        EXPECT_FALSE(settings->GetIgnoreLayerCollision(3, 9)) << c.version;
    }
}

TEST_F(Physics2DTest, FallingBodyGetsEnterStayExit)
{
    GameObject* ground = MakeGameObject("ground", Vector3f(0, -2, 0));
    AddCircle(ground, 1.5f);
    AddScript(ground);
    GameObject* ball = MakeGameObject("ball", Vector3f(0, 2, 0));
    AddScript(ball);
    Rigidbody2D* body = AddBody(ball);
    CircleCollider2D* ballCollider = AddCircle(ball, 0.5f);
    ASSERT_EQ(ballCollider->GetAttachedBody(false), body);

    Step(100);
    // The ground's top is at -2 + 1.5 = -0.5, and the ball's centre rests its radius above that,
    // at 0.
    EXPECT_NEAR(TransformOf(ball)->GetPosition().y, -2 + 1.5f + 0.5f, 0.05f);
    // Lifting the body through Box2D ends the contact. A resting body may be asleep, so it is
    // woken for the steps to handle it.
    body->GetBody()->SetTransform(b2Vec2(0, 10), 0);
    body->GetBody()->SetAwake(true);
    Step(2);
    EXPECT_EQ(FoldedMessages2D("ball"), "OnCollisionEnter2D OnCollisionStay2D* OnCollisionExit2D");
    EXPECT_EQ(FoldedMessages2D("ground"), "OnCollisionEnter2D OnCollisionStay2D* OnCollisionExit2D");
    // The last part names the other side, so the ground must be told about the ball.
    EXPECT_NE(std::find(Recorded2D().begin(), Recorded2D().end(), "OnCollisionEnter2D:ground:ball"), Recorded2D().end());
}

// A ball resting in a V touches both of its triangles: two library contacts, one pair.
TEST_F(Physics2DTest, TwoTouchingFixturesOfOnePairMakeOneEnterAndOneExit)
{
    GameObject* valley = MakeGameObject("valley");
    PolygonCollider2D* v = Add<PolygonCollider2D>(valley);
    // The notch at (0, 0) makes the outline concave. It has to be split into several convex
    // fixtures, which the next check confirms.
    v->SetPaths({{{-3, 3}, {-3, -1}, {3, -1}, {3, 3}, {0, 0}}});
    ASSERT_GT(v->GetFixtures().size(), 1u);
    AddScript(valley);
    // Off centre, so it lands on one slope and rolls onto the other later.
    GameObject* ball = MakeGameObject("ball", Vector3f(1.2f, 4, 0));
    AddScript(ball);
    b2Body* body = AddBody(ball)->GetBody();
    AddCircle(ball, 0.5f);
    Step(240);
    int touching = 0;
    // Counts the touching contacts in Box2D itself. If there were only one, a single enter message
    // would prove nothing about merging them.
    for (b2ContactEdge* e = body->GetContactList(); e; e = e->next)
        touching += e->contact->IsTouching() ? 1 : 0;
    ASSERT_GE(touching, 2) << "the ball should rest on both slopes";
    EXPECT_EQ(FoldedMessages2D("ball"), "OnCollisionEnter2D OnCollisionStay2D*");
    // Both contacts end together here, and still only one exit may be sent to each side.
    body->SetTransform(b2Vec2(0, 20), 0);
    body->SetAwake(true);
    Step(2);
    EXPECT_EQ(FoldedMessages2D("ball"), "OnCollisionEnter2D OnCollisionStay2D* OnCollisionExit2D");
    EXPECT_EQ(FoldedMessages2D("valley"), "OnCollisionEnter2D OnCollisionStay2D* OnCollisionExit2D");
}

// A contact carrying the engine mark is not solved, is skipped when a rebuilt collider wakes the
// bodies it touches, and loses the mark once its shapes stop touching.
TEST_F(Physics2DTest, TheEngineMarkTurnsAContactOff)
{
    GameObject* ground = MakeGameObject("ground", Vector3f(0, -2, 0));
    AddCircle(ground, 1.5f);
    // Elsewhere on the same ground body: rebuilding it wakes what the ground body touches.
    CircleCollider2D* elsewhere = AddCircle(MakeGameObject("elsewhere", Vector3f(20, 0, 0)));
    GameObject* ball = MakeGameObject("ball", Vector3f(0, 2, 0));
    b2Body* body = AddBody(ball)->GetBody();
    AddCircle(ball, 0.5f);
    Step(100);
    const float rest = TransformOf(ball)->GetPosition().y;
    ASSERT_NEAR(rest, 0, 0.05f);
    // Takes the first contact of the body afresh each time, since a pointer kept across steps
    // could belong to a destroyed contact.
    auto contact = [&] {
        b2ContactEdge* e = body->GetContactList();
        return e ? e->contact : nullptr;
    };
    ASSERT_NE(contact(), nullptr);

    // The marked round shows the contact being skipped; the unmarked one shows that the same
    // rebuild does wake the ball otherwise.
    for (bool marked : {true, false})
    {
        body->SetAwake(false);
        SetEngineContactMark(contact(), marked);
        // Called for the rebuild it causes; the offset itself does not matter.
        elsewhere->SetOffset(Vector2f(0, 0));
        EXPECT_EQ(body->IsAwake(), !marked) << (marked ? "marked" : "unmarked");
        body->SetAwake(true);
        Step(5);
        ASSERT_NE(contact(), nullptr);
    }

    // Marks the resting contact again after the loop's second round cleared it. The ball should
    // now sink into the ground.
    SetEngineContactMark(contact(), true);
    Step(5);
    ASSERT_NE(contact(), nullptr);
    EXPECT_FALSE(contact()->IsEnabled());
    EXPECT_LT(TransformOf(ball)->GetPosition().y, rest - 0.02f) << "a marked contact holds nothing up";

    // Beside the ground, boxes still overlapping: the contact lives on but no longer touches.
    body->SetTransform(b2Vec2(1.5f, 0), 0);
    // The centres are 2.5 apart, more than the radii's sum of 2, while the boxes share x from 1 to
    // 1.5 and meet at y = -0.5. Zeroing the speed keeps the fall so far from carrying the ball
    // away in the step.
    body->SetLinearVelocity(b2Vec2(0, 0));
    Step(1);
    ASSERT_NE(contact(), nullptr);
    EXPECT_FALSE(contact()->IsTouching());
    EXPECT_FALSE(HasEngineContactMark(contact()));
}

TEST_F(Physics2DTest, DisabledColliderLeavesWithoutExit)
{
    GameObject* zone = MakeGameObject("zone");
    CircleCollider2D* trigger = AddCircle(zone, 2);
    trigger->SetIsTrigger(true);
    AddScript(zone);
    GameObject* ball = MakeGameObject("ball", Vector3f(0, 0.5f, 0));
    // Without gravity the ball stays inside the zone, so the only thing that can end the overlap
    // is the disabling.
    AddBody(ball)->GetBody()->SetGravityScale(0);
    AddCircle(ball);
    AddScript(ball);
    Step(3);
    EXPECT_EQ(FoldedMessages2D("zone"), "OnTriggerEnter2D OnTriggerStay2D*");
    // Emptying the log means the last check covers only what follows the disabling, for both the
    // zone and the ball.
    Recorded2D().clear();
    trigger->SetEnabled(false);
    Step(2);
    EXPECT_TRUE(Recorded2D().empty());
}

TEST_F(Physics2DTest, SameSceneTwiceGivesTheSamePositions)
{
    auto run = [this]() {
        AddCircle(MakeGameObject("ground", Vector3f(0, -5, 0)), 4);
        std::vector<Rigidbody2D*> bodies;
        for (int i = 0; i < 10; ++i)
        {
            // The x offsets repeat as 0, 0.2 and 0.4, so the pile collapses sideways and makes
            // many contacts. A spacing of 1.2 exceeds the diameter of 1, so nothing overlaps at
            // the start.
            GameObject* go = MakeGameObject("b", Vector3f(0.2f * (i % 3), 1.2f * i, 0));
            bodies.push_back(AddBody(go));
            AddCircle(go, 0.5f);
        }
        Step(120);
        std::vector<float> out;
        for (Rigidbody2D* b : bodies)
            out.insert(out.end(), {b->GetBody()->GetPosition().x, b->GetBody()->GetPosition().y});
        return out;
    };
    std::vector<float> first = run();
    // Runs the fixture's own teardown and setup by hand to get a fresh world in the same process.
    // The body pointers of the first run die here; only the copied positions are kept.
    TearDown();
    SetUp();
    // The comparison is exact, without a tolerance, so any difference in contact order or leftover
    // state that changes a single bit fails the test.
    EXPECT_EQ(first, run());
}
