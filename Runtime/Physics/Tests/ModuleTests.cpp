/*
 * Runs two checks on the physics module through the shared fixture: a constant force pushing its
 * body, and the interface object returned by GetIPhysics. The first compares full steps with bare
 * manager updates to tell which pass applies the push, then switches the component off in two
 * ways. The second feeds a hand-made contact record through the conversion and reads it from both
 * sides.
 */
#include <gtest/gtest.h>

#include "Runtime/Physics/ConstantForce.h"
#include "Runtime/Physics/IPhysics.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

class ModuleTest : public PhysicsTest
{
};

TEST_F(ModuleTest, ConstantForcePushesItsOwnBodyAndReportsAMissingOneEveryStep)
{
    GameObject* go = MakeGameObject("pushed");
    Rigidbody* body = Add<Rigidbody>(go);
    body->SetUseGravity(false);
    Add<SphereCollider>(go);
    auto* force = Add<ConstantForce>(go);
    force->m_Force = Vector3f(10, 0, 0);
    Step(10);
    EXPECT_GT(body->GetVelocity().x, 1.0f);

    // The push is the fixed behaviour pass's work, not the simulation's.
    Vector3f before = body->GetVelocity();
    // Step would also run the fixed behaviours; calling the manager alone leaves them out, so five
    // more simulations must not change the velocity.
    for (int i = 0; i < 5; ++i)
        manager->FixedUpdate();
    EXPECT_NEAR(body->GetVelocity().x, before.x, 1e-4);

    // Disabled, or on an inactive game object: not called.
    force->SetEnabled(false);
    Step(5);
    EXPECT_NEAR(body->GetVelocity().x, before.x, 1e-4);
    force->SetEnabled(true);
    EXPECT_TRUE(force->IsAddedToManager());
    go->SetActive(false);
    EXPECT_FALSE(force->IsAddedToManager());
    go->SetActive(true);
    EXPECT_TRUE(force->IsAddedToManager());

    // A parent's rigidbody does not count; the message comes in every fixed step.
    GameObject* child = MakeGameObject("child", Vector3f(), TransformOf(go));
    auto* orphan = Add<ConstantForce>(child);
    orphan->m_Force = Vector3f(1, 0, 0);
    // The watch counts from its construction, so it has to exist before the five steps: one
    // message per step gives 5, and after the disable the count must stay there.
    LogWatch watch("ConstantForce requires a Rigidbody component");
    Step(5);
    EXPECT_EQ(watch.Count(), 5);
    orphan->SetEnabled(false);
    Step(2);
    EXPECT_EQ(watch.Count(), 5);
}

TEST_F(ModuleTest, InterfaceIsInstalledWithTheModuleAndConvertsBothSides)
{
    ASSERT_NE(GetIPhysics(), nullptr);
    EXPECT_FLOAT_EQ(GetIPhysics()->GetGravity().y, -9.81f);
    GameObject* a = MakeGameObject("a");
    Rigidbody* body = Add<Rigidbody>(a);
    BoxCollider* ca = Add<BoxCollider>(a);
    GameObject* b = MakeGameObject("b");
    BoxCollider* cb = Add<BoxCollider>(b);
    ContactPairRecord r;
    r.body0 = body;
    r.collider0 = ca;
    r.collider1 = cb;
    r.relativeVelocity = Vector3f(0, -2, 0);
    r.contacts.push_back({ca, cb, Vector3f(0, 1, 0), Vector3f(0, 1, 0)});
    // With flipped at 0 the view belongs to collider0: the other side is collider1, which has no
    // body, the stored velocity of -2 is negated to 2 and the normal keeps its sign. With flipped
    // at 1 the velocity is passed on as stored and the normal turns to -1.
    r.flipped = 0;
    CollisionView side0 = GetIPhysics()->ConvertCollision(r);
    EXPECT_EQ(side0.otherCollider, cb);
    EXPECT_EQ(side0.otherRigidbody, nullptr);
    EXPECT_FLOAT_EQ(side0.relativeVelocity.y, 2);
    EXPECT_FLOAT_EQ(side0.contacts[0].normal.y, 1);
    EXPECT_EQ(side0.contacts[0].thisCollider, ca->GetInstanceID());
    r.flipped = 1;
    CollisionView side1 = GetIPhysics()->ConvertCollision(r);
    EXPECT_EQ(side1.otherCollider, ca);
    EXPECT_EQ(side1.otherRigidbody, body);
    EXPECT_FLOAT_EQ(side1.relativeVelocity.y, -2);
    EXPECT_FLOAT_EQ(side1.contacts[0].normal.y, -1);
    EXPECT_EQ(side1.contacts[0].thisCollider, cb->GetInstanceID());

    RigidbodyState s;
    s.position = Vector3f(1, 2, 3);
    s.velocity = Vector3f(0, 0, 4);
    GetIPhysics()->SetRigidbodyState(*body, s);
    RigidbodyState got;
    GetIPhysics()->GetRigidbodyState(*body, got);
    EXPECT_FLOAT_EQ(got.position.z, 3);
    EXPECT_FLOAT_EQ(got.velocity.z, 4);
}
