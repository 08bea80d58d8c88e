// 2D scenes of bodies, polygon and edge colliders and joints: stepping, contacts, pose
// write-back, mass, joint creation order and breaks, and world teardown with live components.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>

#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Joint2D.h"
#include "Runtime/Physics2D/Physics2DQueries.h"
#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"

namespace
{
// Runs small scenes against a live 2D physics world and checks transforms, Box2D bodies, fixtures,
// joints and script messages. Most scenes add components to game objects, advance the world with
// Step and compare the outcome with values worked out by hand. Several checks come before any step
// on purpose, because bodies, fixtures and joints must follow a setting at once. The helpers here
// measure triangulation output and the lengths that joints must hold.
float Area(const std::vector<Vector2f>& triangles)
{
    float a = 0;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3)
    {
        Vector2f u(triangles[i + 1].x - triangles[i].x, triangles[i + 1].y - triangles[i].y);
        Vector2f v(triangles[i + 2].x - triangles[i].x, triangles[i + 2].y - triangles[i].y);
        // The area is signed, so a clockwise triangle would subtract and show up as a wrong total.
        a += 0.5f * (u.x * v.y - u.y * v.x);
    }
    return a;
}

float Distance(const Vector3f& a, const Vector3f& b) { return Magnitude(a - b); }
}

TEST_F(Physics2DTest, BoxSettlesOnGroundBoxWithMessagesAndPoseWriteBack)
{
    GameObject* ground = MakeGameObject("ground", Vector3f(0, -1, 0));
    // A height of 2 centred at y -1 puts the top face at y 0, so the crate of default size 1 must
    // rest with its centre at 0.5.
    Add<BoxCollider2D>(ground)->SetSize(Vector2f(20, 2));
    AddScript(ground);
    GameObject* crate = MakeGameObject("crate", Vector3f(0.5f, 3, 4));
    // Set before the Rigidbody2D is added, because the body takes the pose the transform has when
    // it is created.
    TransformOf(crate)->SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.3f));
    Rigidbody2D* body = Add<Rigidbody2D>(crate);
    Add<BoxCollider2D>(crate);
    AddScript(crate);
    ASSERT_NE(body->GetBody(), nullptr);
    EXPECT_NEAR(body->GetBody()->GetAngle(), 0.3f, 1e-5f);

    Step(200);
    Vector3f p = TransformOf(crate)->GetPosition();
    EXPECT_NEAR(p.y, 0.5f, 0.03f); // resting on its face, a polygon skin above the ground
    EXPECT_FLOAT_EQ(p.z, 4);       // write-back keeps the transform's depth
    // The crate may settle on any of its four faces, so the angle is folded into a quarter turn. A
    // tiny tilt then reads as near 0 or, from the other side, as just under 1.5708.
    float angle = std::fmod(std::fabs(body->GetBody()->GetAngle()), 1.5707964f);
    EXPECT_TRUE(angle < 0.02f || angle > 1.55f) << angle;
    EXPECT_TRUE(body->IsSleeping());
    EXPECT_EQ(FoldedMessages2D("crate"), "OnCollisionEnter2D OnCollisionStay2D*");
    // The ground has no Rigidbody2D of its own, yet its script gets the same messages as the
    // crate's.
    EXPECT_EQ(FoldedMessages2D("ground"), "OnCollisionEnter2D OnCollisionStay2D*");
}

TEST_F(Physics2DTest, MassIsTheBodysOwnUnlessAutomatic)
{
    struct Case
    {
        bool automatic;
        float density;
        // The box is 2 by 4, so its area of 8 times the density gives 8 and 4 in automatic mode.
        // Otherwise the mass stays at the 3 set below, whatever the density.
        float expected;
    } cases[] = {{false, 1, 3}, {false, 5, 3}, {true, 1, 8}, {true, 0.5f, 4}};
    for (const Case& c : cases)
    {
        GameObject* go = MakeGameObject("b");
        Rigidbody2D* body = Add<Rigidbody2D>(go);
        body->SetMass(3);
        body->SetUseAutoMass(c.automatic);
        // The collider is added, resized and given its density after the mass was set, so the mass
        // must survive or follow each of these changes.
        BoxCollider2D* box = Add<BoxCollider2D>(go);
        box->SetSize(Vector2f(2, 4));
        box->SetDensity(c.density);
        EXPECT_NEAR(body->GetBody()->GetMass(), c.expected, 1e-4f) << c.automatic << " " << c.density;
        // A solid box's inertia about its centre: m (w^2 + h^2) / 12.
        float aboutCentre = body->GetBody()->GetInertia() - body->GetBody()->GetMass() * b2Dot(body->GetBody()->GetLocalCenter(),
                                                                                               body->GetBody()->GetLocalCenter());
        // Box2D reports inertia about the body's origin, so the share of the centre's offset was
        // subtracted first. With w² + h² = 20, mass 3 gives 5; this fails if only the mass is
        // replaced and the inertia is not scaled with it.
        EXPECT_NEAR(aboutCentre, c.expected * (4 + 16) / 12.0f, 1e-3f);
    }
}

TEST_F(Physics2DTest, KinematicSwitchAndTeleport)
{
    GameObject* go = MakeGameObject("b", Vector3f(0, 5, 0));
    Rigidbody2D* body = Add<Rigidbody2D>(go);
    Add<CircleCollider2D>(go);
    body->SetIsKinematic(true);
    Step(30);
    // Gravity does not act on a kinematic body, so the height must be unchanged after 30 steps.
    EXPECT_FLOAT_EQ(TransformOf(go)->GetPosition().y, 5);
    body->SetIsKinematic(false);
    Step(30);
    EXPECT_LT(TransformOf(go)->GetPosition().y, 4.5f);
    // Moving the transform from outside the manager moves the body.
    TransformOf(go)->SetPosition(Vector3f(7, 9, 0));
    // No step runs in between: the body has to follow the transform immediately.
    EXPECT_FLOAT_EQ(body->GetBody()->GetPosition().x, 7);
    EXPECT_FLOAT_EQ(body->GetBody()->GetPosition().y, 9);
}

TEST_F(Physics2DTest, PendingVelocityAppliesAtTheWriteBack)
{
    GameObject* go = MakeGameObject("b");
    Rigidbody2D* body = Add<Rigidbody2D>(go);
    Add<CircleCollider2D>(go);
    // Without gravity the velocities below come only from SetVelocity and AddForce.
    body->SetGravityScale(0);
    body->SetVelocity(Vector2f(2, 0));
    EXPECT_FLOAT_EQ(body->GetVelocity().x, 2);
    // The getter already reports the pending 2 while the Box2D body still has its old velocity;
    // the step below brings them together.
    EXPECT_FLOAT_EQ(body->GetBody()->GetLinearVelocity().x, 0);
    Step(1);
    EXPECT_FLOAT_EQ(body->GetBody()->GetLinearVelocity().x, 2);
    body->AddForce(Vector2f(0, 10), kForceMode2DImpulse); // mass 1: +10 units per second at once
    // Read without another step, because an impulse changes the body's velocity at once.
    EXPECT_FLOAT_EQ(body->GetVelocity().y, 10);
}

TEST_F(Physics2DTest, TriangulationCoversConcaveOutlinesAndRejectsCrossings)
{
    // A rejected outline expects area 0 because a failed triangulation must add no triangles. In
    // the case with duplicates, the repeated, collinear and closing points drop out and leave a 2
    // by 2 square of area 4; the one with NaN is left with two points.
    struct Case
    {
        const char* name;
        std::vector<Vector2f> points;
        bool ok;
        float area;
    } cases[] = {
        {"square cw", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true, 1},
        {"L shape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, true, 3},
        {"duplicates and collinear", {{0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}, true, 4},
        {"bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, false, 0},
        {"two points", {{0, 0}, {1, 1}}, false, 0},
        {"not finite", {{0, 0}, {NAN, 1}, {1, 0}}, false, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<Vector2f> tris;
        EXPECT_EQ(TriangulatePolygon2D(c.points, tris), c.ok) << c.name;
        EXPECT_NEAR(Area(tris), c.area, 1e-5f) << c.name;
        EXPECT_EQ(tris.size() % 3, 0u) << c.name;
    }
}

TEST_F(Physics2DTest, ConcavePolygonIsHitInItsNotchOnly)
{
    GameObject* go = MakeGameObject("poly", Vector3f(10, 0, 0));
    PolygonCollider2D* poly = Add<PolygonCollider2D>(go);
    EXPECT_EQ(poly->GetFixtures().size(), 1u); // the default pentagon is one convex piece
    // At scale 2 and position x 10, local (x, y) lies at world (10 + 2x, 2y), so the L set below
    // spans x 10 to 14 and y 0 to 4.
    TransformOf(go)->SetLocalScale(Vector3f(2, 2, 1));
    poly->SetPaths({{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}});
    // The L is concave, so it cannot be a single Box2D polygon and is split into triangles.
    EXPECT_GT(poly->GetFixtures().size(), 1u);
    RaycastHit2DRecord hit;
    // Downwards through the notch (world x 13, the scaled local x 1.5): hits the top of the
    // lower arm at world y 2.
    ASSERT_EQ(Raycast2D(Vector2f(13, 10), Vector2f(0, -1), 0xFFFFFFFF, false, &hit, 1, 20, -INFINITY, INFINITY), 1);
    EXPECT_NEAR(hit.point.y, 2, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-5f);
    EXPECT_EQ(hit.collider, poly);
    // World (11, 3) is local (0.5, 1.5), in the upper arm; (13, 3) is local (1.5, 1.5), in the
    // notch.
    EXPECT_TRUE(poly->OverlapPoint(Vector2f(11, 3)));
    EXPECT_FALSE(poly->OverlapPoint(Vector2f(13, 3)));
    // A degenerate outline leaves the collider without fixtures instead of failing in Box2D.
    poly->SetPaths({{{0, 0}, {1e-5f, 0}, {0, 1e-5f}}});
    // Scaled edges of about 2e-5 are far below Box2D's linear slop, so no piece is usable.
    EXPECT_TRUE(poly->GetFixtures().empty());
    // Zero scale folds all four corners of the box added next into one point; adding it and
    // stepping must not trip an assertion in Box2D.
    TransformOf(go)->SetLocalScale(Vector3f(0, 0, 1));
    Add<BoxCollider2D>(go);
    Step(1);
}

TEST_F(Physics2DTest, EdgesAreSolidFromBothSides)
{
    GameObject* line = MakeGameObject("line");
    EdgeCollider2D* edge = Add<EdgeCollider2D>(line);
    edge->SetPoints({{-5, 0}, {0, 0}, {0, 0}, {5, 0}});
    EXPECT_EQ(edge->GetFixtures().size(), 2u); // the repeated point is skipped
    // Falls at x 0, exactly onto the point shared by the two edges, while the circle below meets
    // the middle of the right-hand edge.
    GameObject* above = MakeGameObject("above", Vector3f(0, 2, 0));
    Add<Rigidbody2D>(above);
    Add<CircleCollider2D>(above);
    GameObject* below = MakeGameObject("below", Vector3f(2, -2, 0));
    // Negative gravity scale makes this circle rise, so it reaches the line from underneath.
    Add<Rigidbody2D>(below)->SetGravityScale(-1);
    Add<CircleCollider2D>(below);
    Step(120);
    EXPECT_NEAR(TransformOf(above)->GetPosition().y, 0.5f, 0.02f);
    EXPECT_NEAR(TransformOf(below)->GetPosition().y, -0.5f, 0.02f);
}

TEST_F(Physics2DTest, HingeAndDistanceJointsHoldTheirBodies)
{
    // A pendulum on a hinge at the world point (0, 5) and a second bob hanging 2 units below it.
    GameObject* bob = MakeGameObject("bob", Vector3f(3, 5, 0));
    Add<Rigidbody2D>(bob);
    Add<CircleCollider2D>(bob)->SetRadius(0.2f);
    HingeJoint2D* hinge = Add<HingeJoint2D>(bob);
    // The anchor is in the bob's own space: -3 from x 3 is world (0, 5), the same point as the
    // connected anchor, so the hinge starts without strain.
    hinge->SetAnchor(Vector2f(-3, 0));
    hinge->SetConnectedAnchor(Vector2f(0, 5));
    ASSERT_NE(hinge->GetJoint(), nullptr);

    GameObject* second = MakeGameObject("second", Vector3f(3, 3, 0));
    Add<Rigidbody2D>(second);
    DistanceJoint2D* rope = Add<DistanceJoint2D>(second);
    // The two bobs start at y 3 and y 5 with equal x, so the rope has its full length from the
    // first step.
    rope->SetDistance(2);
    rope->SetConnectedBody(static_cast<Rigidbody2D*>(bob->GetComponentByExactClassID(Rigidbody2D::kClassID)));
    ASSERT_NE(rope->GetJoint(), nullptr);

    for (int i = 0; i < 90; ++i)
    {
        Step(1);
        // Checked after each step, since a joint that stretches and recovers would pass a single
        // check at the end. The step index is printed on failure.
        ASSERT_NEAR(Distance(TransformOf(bob)->GetPosition(), Vector3f(0, 5, 0)), 3, 0.05f) << i;
        ASSERT_NEAR(Distance(TransformOf(second)->GetPosition(), TransformOf(bob)->GetPosition()), 2, 0.05f) << i;
    }
    EXPECT_LT(TransformOf(bob)->GetPosition().x, 2.5f); // it swung down
}

TEST_F(Physics2DTest, JointWaitsForItsConnectedBodyAndForgetsItWhenGone)
{
    GameObject* a = MakeGameObject("a");
    Add<Rigidbody2D>(a);
    GameObject* b = MakeGameObject("b", Vector3f(2, 0, 0));
    SpringJoint2D* spring = Add<SpringJoint2D>(a);
    Rigidbody2D* target = Add<Rigidbody2D>(b);
    spring->SetConnectedBody(target);
    ASSERT_NE(spring->GetJoint(), nullptr);
    // The connected body goes away: Box2D drops the joint and the component forgets it.
    target->DestroyBody();
    EXPECT_EQ(spring->GetJoint(), nullptr);
    // Counted in the world as well, so a joint that the component merely forgot would still be
    // noticed.
    EXPECT_EQ(GetPhysics2DWorld()->GetJointCount(), 0);
    // ... and it comes back when the body does.
    target->CreateBody();
    // Nothing touches the spring here; creating the connected body must be enough to rebuild the
    // joint.
    EXPECT_NE(spring->GetJoint(), nullptr);
    spring->SetEnabled(false);
    EXPECT_EQ(GetPhysics2DWorld()->GetJointCount(), 0);
}

TEST_F(Physics2DTest, OverstressedJointBreaksWithAMessageAndIsDestroyed)
{
    GameObject* weight = MakeGameObject("weight", Vector3f(0, -1, 0));
    Rigidbody2D* body = Add<Rigidbody2D>(weight);
    body->SetMass(10);
    AddScript(weight);
    DistanceJoint2D* weak = Add<DistanceJoint2D>(weight);
    weak->SetConnectedAnchor(Vector2f(0, 0));
    weak->SetBreakForce(50); // holding 10 kg against gravity takes about 98
    // Taken before stepping because the break destroys the component, after which the pointer weak
    // must not be used. The ID can still be looked up.
    InstanceID id = weak->GetInstanceID();
    GameObject* other = MakeGameObject("other", Vector3f(5, -1, 0));
    Add<Rigidbody2D>(other)->SetMass(10);
    // This object has a script too, so its empty message list shows that the unbroken joint sent
    // nothing.
    AddScript(other);
    DistanceJoint2D* strong = Add<DistanceJoint2D>(other);
    strong->SetConnectedAnchor(Vector2f(5, 0));
    Step(5);
    EXPECT_EQ(FoldedMessages2D("weight"), "OnJointBreak2D");
    EXPECT_EQ(FoldedMessages2D("other"), "");
    EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
    // The joint must be gone from the game object's component list as well as from the live
    // objects.
    EXPECT_EQ(weight->GetComponentDerivedFrom(Joint2D::kClassID), nullptr);
    Step(25);
    // Same mass and length but no break force set, so this joint must keep its weight at y -1.
    EXPECT_NE(strong->GetJoint(), nullptr);
    EXPECT_NEAR(TransformOf(other)->GetPosition().y, -1, 0.01f);
    EXPECT_LT(TransformOf(weight)->GetPosition().y, -1.5f); // falling freely now
}

TEST_F(Physics2DTest, WorldTeardownWithLiveComponentsLeavesNoDanglingHandles)
{
    GameObject* a = MakeGameObject("a");
    Rigidbody2D* body = Add<Rigidbody2D>(a);
    CircleCollider2D* circle = Add<CircleCollider2D>(a);
    HingeJoint2D* hinge = Add<HingeJoint2D>(a);
    BoxCollider2D* ground = Add<BoxCollider2D>(MakeGameObject("g", Vector3f(0, -3, 0)));
    // Deletes the world while a body, fixtures and a joint are still held by components. Box2D
    // frees them all with the world, so each component must drop its pointers here.
    DestroyPhysics2DWorld();
    EXPECT_EQ(body->GetBody(), nullptr);
    EXPECT_EQ(hinge->GetJoint(), nullptr);
    EXPECT_TRUE(circle->GetFixtures().empty());
    // This collider has no Rigidbody2D on its object, so its fixtures must be forgotten without
    // the help of one.
    EXPECT_TRUE(ground->GetFixtures().empty());
    CreatePhysics2DWorld();
    // Components are destroyed by the fixture's teardown against the new world.
}
