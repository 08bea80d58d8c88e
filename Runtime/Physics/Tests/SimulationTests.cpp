/*
 * Runs small scenes through the real simulation and checks where bodies end up and which messages
 * their scripts receive. A typical test builds objects, advances the scene with Step, then
 * compares transforms, kit actors and the recorded messages. The message log is shared by all
 * receivers, so Folded and Count pick one receiver's sequence or one exact entry out of it. Later
 * tests cover mass and inertia, primitive dimensions, interpolation, kinematic moves and root
 * motion, some of them without stepping at all. One test repeats a large scene with different
 * worker counts and demands identical positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Physics/PhysicsTime.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"
#include "TestSupport/Objects/RendererBoxStandIn.h"

namespace
{
// The messages of one receiver, consecutive repeats folded: "A,B,B,C" -> "A B* C".
std::string Folded(const std::string& receiver)
{
    // Entries read message:receiver:other. The name last changes only on entries of the wanted
    // receiver, so messages to others in between do not break a run of repeats.
    std::string out, last;
    bool repeated = false;
    for (const std::string& m : RecordedMessages())
    {
        size_t colon = m.find(':');
        // Takes the text between the first two colons. In "OnCollisionEnter:box:ground" they are
        // at 16 and 20, so 3 characters from 17 give "box". Without a second colon the length
        // becomes huge and substr takes the rest of the string.
        std::string who = m.substr(colon + 1, m.find(':', colon + 1) - colon - 1);
        if (who != receiver)
            continue;
        std::string name = m.substr(0, colon);
        if (name == last)
        {
            // One star stands for any number of repeats, so the result does not depend on how many
            // steps a contact lasted.
            if (!repeated)
                out += "*";
            repeated = true;
            continue;
        }
        out += (out.empty() ? "" : " ") + name;
        last = name;
        // A new name starts a new run: A B B A gives "A B* A", keeping the later A as an entry of
        // its own.
        repeated = false;
    }
    return out;
}

int Count(const std::string& entry)
{
    // Matches whole entries, so the message, the receiver and the other object must all agree.
    return (int)std::count(RecordedMessages().begin(), RecordedMessages().end(), entry);
}
}

class SimulationTest : public PhysicsTest
{
protected:
    // The box is 1 high and centred at -0.5, which puts its top at y = 0; a unit box resting on it
    // has its centre at 0.5.
    GameObject* MakeGround()
    {
        GameObject* ground = MakeGameObject("ground", Vector3f(0, -0.5f, 0));
        Add<BoxCollider>(ground)->SetSize(Vector3f(20, 1, 20));
        return ground;
    }
};

TEST_F(SimulationTest, FallingBoxSettlesWithEnterStayExitInOrder)
{
    GameObject* ground = MakeGround();
    AddScript(ground, kSupportsCollisionStay | kSupportsCollisionEnterExit);
    GameObject* box = MakeGameObject("box", Vector3f(0, 3, 0));
    AddScript(box, kSupportsCollisionStay | kSupportsCollisionEnterExit);
    Rigidbody* body = Add<Rigidbody>(box);
    Add<BoxCollider>(box);

    // The fall of 2.5 takes about 0.71 s, or 36 steps of 0.02 s, and the remaining steps let the
    // box come to rest.
    Step(150);
    EXPECT_NEAR(TransformOf(box)->GetPosition().y, 0.5f, 0.03f);
    EXPECT_NEAR(Magnitude(body->GetVelocity()), 0.0f, 0.05f);
    // The box stays in contact after landing, so a second enter would mean that the pair was lost
    // and found again.
    EXPECT_EQ(Count("OnCollisionEnter:box:ground"), 1);
    EXPECT_EQ(Count("OnCollisionEnter:ground:box"), 1);

    // Lift the box out of contact: one exit on each side.
    TransformOf(box)->SetPosition(Vector3f(0, 5, 0));
    // Too short for the box to fall back from y = 5, so no second enter can follow the exit.
    Step(2);
    EXPECT_EQ(Folded("box"), "OnCollisionEnter OnCollisionStay* OnCollisionExit");
    EXPECT_EQ(Folded("ground"), "OnCollisionEnter OnCollisionStay* OnCollisionExit");
    EXPECT_EQ(Count("OnCollisionExit:ground:box"), 1);
}

TEST_F(SimulationTest, EnterAndExitOnlyWithoutStayHandlers)
{
    GameObject* ground = MakeGround();
    // The ground asks for enter and exit but not for stay, so the lasting contact must add nothing
    // after the enter.
    AddScript(ground, kSupportsCollisionEnterExit);
    GameObject* box = MakeGameObject("box", Vector3f(0, 1, 0));
    Add<Rigidbody>(box);
    Add<BoxCollider>(box);
    Step(60);
    EXPECT_EQ(Folded("ground"), "OnCollisionEnter");
}

TEST_F(SimulationTest, CollisionRecordSeenFromEachSide)
{
    GameObject* ground = MakeGround();
    GameObject* box = MakeGameObject("box", Vector3f(0, 0.6f, 0));
    AddScript(box, kSupportsCollisionEnterExit);
    Rigidbody* body = Add<Rigidbody>(box);
    Add<BoxCollider>(box);
    (void)ground;
    (void)body;
    // The box starts 0.1 above its resting height and lands after about 8 steps, so 20 are enough
    // for the enter.
    Step(20);
    // The static ground has no rigidbody: its side goes to the collider's game object, and
    // the box sees the ground's collider.
    EXPECT_EQ(Count("OnCollisionEnter:box:ground"), 1);
}

TEST_F(SimulationTest, TriggerReportsEnterStayExitAndNeverPushes)
{
    GameObject* zone = MakeGameObject("zone", Vector3f(0, 0, 0));
    Add<SphereCollider>(zone)->SetIsTrigger(true);
    AddScript(zone, kSupportsTriggerStay);
    GameObject* ball = MakeGameObject("ball", Vector3f(0, 3, 0));
    // The ball's script asks for no stay messages, yet it is expected to get them below: the
    // zone's stay handler makes the pair a stay pair for both sides.
    AddScript(ball, 0);
    Rigidbody* body = Add<Rigidbody>(ball);
    Add<SphereCollider>(ball)->SetRadius(0.25f);

    // The radii 0.5 and 0.25 make the two touch while the ball is between y = 0.75 and -0.75.
    // After 2.4 s it has fallen about 28, far out of the zone.
    Step(120);
    EXPECT_LT(TransformOf(ball)->GetPosition().y, -3.0f); // fell straight through
    (void)body;
    EXPECT_EQ(Folded("zone"), "OnTriggerEnter OnTriggerStay* OnTriggerExit");
    EXPECT_EQ(Folded("ball"), "OnTriggerEnter OnTriggerStay* OnTriggerExit");
    // The exit must also remove the pair; one left behind would go on producing stay messages.
    EXPECT_TRUE(manager->GetStayPairs().empty());
    EXPECT_TRUE(manager->GetPlainPairs().empty());
}

TEST_F(SimulationTest, TriggerPairWithoutStayHandlerIsPromotedLater)
{
    GameObject* zone = MakeGameObject("zone");
    Add<BoxCollider>(zone)->SetIsTrigger(true);
    ScriptStandIn* script = AddScript(zone, 0);
    GameObject* crate = MakeGameObject("crate");
    Rigidbody* body = Add<Rigidbody>(crate);
    // Without gravity the crate stays inside the zone, so the pair lasts through the whole test.
    body->SetUseGravity(false);
    Add<BoxCollider>(crate)->SetSize(Vector3f(0.5f, 0.5f, 0.5f));

    Step(3);
    EXPECT_EQ(Folded("zone"), "OnTriggerEnter");
    // With no stay handler on either side the pair is kept in the plain map, where it gives no
    // message per step.
    EXPECT_EQ(manager->GetPlainPairs().size(), 1u);
    EXPECT_TRUE(manager->GetStayPairs().empty());

    script->supported = kSupportsTriggerStay;
    // Makes the object look at its scripts' handlers again. The touching pair moves to the stay
    // map at once, before the next step, and no second enter is sent.
    zone->CheckSupportedMessages();
    EXPECT_EQ(manager->GetStayPairs().size(), 1u);
    Step(2);
    EXPECT_EQ(Folded("zone"), "OnTriggerEnter OnTriggerStay*");
}

TEST_F(SimulationTest, DisablingATouchingTriggerEndsItsPairWithoutStay)
{
    GameObject* zone = MakeGameObject("zone");
    BoxCollider* trigger = Add<BoxCollider>(zone);
    trigger->SetIsTrigger(true);
    AddScript(zone, kSupportsTriggerStay);
    GameObject* crate = MakeGameObject("crate");
    Add<Rigidbody>(crate)->SetUseGravity(false);
    Add<BoxCollider>(crate);
    Step(2);
    ASSERT_EQ(manager->GetStayPairs().size(), 1u);

    trigger->SetEnabled(false);
    // Messages from here on belong to the time after the trigger was disabled; the earlier stays
    // are legitimate and are not scanned.
    size_t before = RecordedMessages().size();
    Step(2);
    EXPECT_TRUE(manager->GetStayPairs().empty());
    for (size_t i = before; i < RecordedMessages().size(); ++i)
        EXPECT_EQ(RecordedMessages()[i].find("OnTriggerStay"), std::string::npos) << RecordedMessages()[i];
}

TEST_F(SimulationTest, KinematicBodyFollowsItsTransformUntilSwitchedToDynamic)
{
    MakeGround();
    GameObject* box = MakeGameObject("box", Vector3f(0, 3, 0));
    Rigidbody* body = Add<Rigidbody>(box);
    Add<BoxCollider>(box);
    body->SetIsKinematic(true);
    Step(20);
    // Twenty steps of gravity must leave a kinematic body exactly where it was.
    EXPECT_FLOAT_EQ(TransformOf(box)->GetPosition().y, 3.0f);

    // Moving the transform of a kinematic body moves the body.
    TransformOf(box)->SetPosition(Vector3f(1, 4, 0));
    // The new transform position is pending until the next step carries it over to the body.
    EXPECT_TRUE(body->TransformDrivesBody());
    Step(1);
    EXPECT_NEAR(body->GetPosition().x, 1.0f, 1e-5);
    EXPECT_NEAR(body->GetPosition().y, 4.0f, 1e-5);

    // Switching to dynamic also ends the transform's hold on the body and wakes it; a sleeping
    // body would hang at y = 4.
    body->SetIsKinematic(false);
    EXPECT_FALSE(body->TransformDrivesBody());
    EXPECT_FALSE(body->IsSleeping());
    // The fall from 4 to 0.5 takes about 42 steps, which leaves the rest for settling on the
    // ground.
    Step(100);
    EXPECT_NEAR(TransformOf(box)->GetPosition().y, 0.5f, 0.03f);
    // Switching to the value it has does nothing.
    body->SetIsKinematic(false);
    EXPECT_FALSE(body->GetIsKinematic());
}

// A kinematic body moved through a zone enters and leaves its trigger whether the zone is still
// or kinematic itself; kinematic and static solid bodies still never touch.
TEST_F(SimulationTest, AKinematicBodyEntersAndLeavesTriggersButTouchesNoStaticBody)
{
    // One kind of zone and the folded messages its script must have received after the car has
    // passed through.
    struct Case
    {
        const char* name;
        bool zoneTrigger;
        bool zoneKinematic;
        const char* zoneMessages;
    };
    const Case cases[] = {
        {"still trigger", true, false, "OnTriggerEnter OnTriggerStay* OnTriggerExit"},
        {"kinematic trigger", true, true, "OnTriggerEnter OnTriggerStay* OnTriggerExit"},
        {"still solid box", false, false, ""},
    };
    // Each case runs in a lane of its own, far from the others.
    float lane = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The log is shared by the cases, so the messages of the previous one are dropped first.
        RecordedMessages().clear();
        const std::string zoneName = std::string("zone ") + c.name;
        GameObject* zone = MakeGameObject(zoneName.c_str(), Vector3f(0, 0, lane));
        Add<BoxCollider>(zone)->SetIsTrigger(c.zoneTrigger);
        // Asks for trigger and collision messages alike, so that a contact wrongly reported for
        // the solid box would show up as well.
        AddScript(zone, kSupportsTriggerStay | kSupportsCollisionStay | kSupportsCollisionEnterExit);
        if (c.zoneKinematic)
            Add<Rigidbody>(zone)->SetIsKinematic(true);
        GameObject* car = MakeGameObject("car", Vector3f(-3, 0, lane));
        Rigidbody* body = Add<Rigidbody>(car);
        body->SetIsKinematic(true);
        Add<BoxCollider>(car)->SetSize(Vector3f(0.5f, 0.5f, 0.5f));
        // Moves the car from x = -3 to 3 in steps of 0.1, with one simulation step each. The half
        // sizes 0.5 and 0.25 make it overlap the zone while x is within 0.75 of zero, from i = 23
        // to 37, so there are steps before, during and after the touch.
        for (int i = 0; i <= 60; ++i)
        {
            TransformOf(car)->SetPosition(Vector3f(-3 + 0.1f * float(i), 0, lane));
            Step(1);
        }
        EXPECT_EQ(Folded(zoneName), c.zoneMessages);
        EXPECT_NEAR(body->GetPosition().x, 3.0f, 1e-4);
        EXPECT_NEAR(body->GetPosition().z, lane, 1e-4);
        lane += 20;
    }
}

TEST_F(SimulationTest, MassAndInertiaFollowCollidersUnderLossyScale)
{
    GameObject* box = MakeGameObject("box", Vector3f(0, 10, 0));
    TransformOf(box)->SetLocalScale(Vector3f(2, 1, 1));
    Rigidbody* body = Add<Rigidbody>(box);
    body->SetUseGravity(false);
    body->SetMass(6);
    Add<BoxCollider>(box)->SetCenter(Vector3f(0.5f, 0, 0));
    // Box 2 x 1 x 1 of mass 6: diag(1, 2.5, 2.5); the centre is scaled with the transform.
    Vector3f i = body->GetInertiaTensor();
    // Sorted so that the check does not depend on which principal axis holds which value. The
    // expected ones are 6 / 12 * (1 + 1) = 1 and, twice, 6 / 12 * (4 + 1) = 2.5.
    std::vector<float> got = {i.x, i.y, i.z};
    std::sort(got.begin(), got.end());
    EXPECT_NEAR(got[0], 1.0f, 1e-4);
    EXPECT_NEAR(got[1], 2.5f, 1e-4);
    EXPECT_NEAR(got[2], 2.5f, 1e-4);
    // The collider's centre of 0.5 times the x scale of 2.
    EXPECT_NEAR(body->GetCenterOfMass().x, 1.0f, 1e-5);

    // A trigger-only body keeps its centre at the origin and unit inertia.
    GameObject* ghost = MakeGameObject("ghost");
    Rigidbody* ghostBody = Add<Rigidbody>(ghost);
    Add<SphereCollider>(ghost)->SetIsTrigger(true);
    EXPECT_NEAR(Magnitude(ghostBody->GetCenterOfMass()), 0.0f, 1e-6);
    EXPECT_NEAR(ghostBody->GetInertiaTensor().x, 1.0f, 1e-6);
    // A scripted tensor keeps its values and the mass still applies.
    ghostBody->SetInertiaTensor(Vector3f(2, 3, 4));
    // Changing the mass must not recompute a tensor that was set by hand, so its y value stays 3.
    ghostBody->SetMass(7);
    EXPECT_FLOAT_EQ(ghostBody->GetActor()->GetMass(), 7.0f);
    EXPECT_FLOAT_EQ(ghostBody->GetInertiaTensor().y, 3.0f);

    // Masses are clamped.
    body->SetMass(0);
    // The lower limit keeps the mass above zero; at the other end 1e12 comes down to 1e9.
    EXPECT_FLOAT_EQ(body->GetMass(), 1e-7f);
    body->SetMass(1e12f);
    EXPECT_FLOAT_EQ(body->GetMass(), 1e9f);
}

TEST_F(SimulationTest, FrozenRotationZeroesInertiaAndUnfreezingRecomputesIt)
{
    GameObject* box = MakeGameObject("box");
    Rigidbody* body = Add<Rigidbody>(box);
    body->SetUseGravity(false);
    Add<BoxCollider>(box);
    body->SetConstraints(kFreezeRotationX);
    // A frozen axis is expressed as zero inertia, so the value has to be worked out from the
    // collider again when the constraint goes.
    EXPECT_EQ(body->GetInertiaTensor().x, 0.0f);
    body->SetConstraints(0);
    // A unit cube of mass 1 has 1 / 12 * (1 + 1) = 1 / 6 about each axis.
    EXPECT_NEAR(body->GetInertiaTensor().x, 1.0f / 6.0f, 1e-5);
}

TEST_F(SimulationTest, PrimitiveDimensionsFollowTheirFloors)
{
    GameObject* a = MakeGameObject("a");
    BoxCollider* box = Add<BoxCollider>(a);
    box->SetSize(Vector3f(2, 0, 2));
    // A size of zero is raised to this floor, so the kit shape never gets a flat side.
    EXPECT_EQ(box->GetScaledHalfExtents().y, 1.1920929e-7f);

    GameObject* b = MakeGameObject("b");
    TransformOf(b)->SetLocalScale(Vector3f(1, 3, 2));
    SphereCollider* sphere = Add<SphereCollider>(b);
    // A sphere cannot be stretched, so it takes the largest scale component: 0.5 * 3 = 1.5.
    EXPECT_FLOAT_EQ(sphere->GetShape()->GetGeometry().radius, 1.5f);

    GameObject* c = MakeGameObject("c");
    CapsuleCollider* capsule = Add<CapsuleCollider>(c);
    EXPECT_FLOAT_EQ(capsule->GetShape()->GetGeometry().radius, 0.5f);
    // The default height 1 is used up by the two caps of radius 0.5. That leaves a half height of
    // 0, which is raised to the floor of 5e-6.
    EXPECT_FLOAT_EQ(capsule->GetShape()->GetGeometry().halfHeight, 5e-6f);
    // Changing only the radius keeps the half height; the height then uses the new radius.
    capsule->SetRadius(0.25f);
    EXPECT_FLOAT_EQ(capsule->GetShape()->GetGeometry().halfHeight, 5e-6f);
    capsule->SetHeight(2);
    // Half of the height 2 less the radius 0.25 gives 0.75.
    EXPECT_FLOAT_EQ(capsule->GetShape()->GetGeometry().halfHeight, 0.75f);
}

// Added as AddComponent adds them (attached, so with a shape, then reset): the primitives take
// the renderer's box, or their defaults without one, and the kit shapes follow.
TEST_F(SimulationTest, PrimitivesAddedBesideARendererFitItsBox)
{
    GameObject* model = MakeGameObject("model");
    GameObject* bare = MakeGameObject("bare");
    // Centre and half extents of the model's box; the size a box collider takes from it is twice
    // the extents.
    RendererBoxStandIn renderer(model, Vector3f(0, 1, 0.5f), Vector3f(0.5f, 1, 0.25f));
    for (GameObject* go : {model, bare})
    {
        const bool fits = go == model;
        SCOPED_TRACE(go->GetName());
        BoxCollider* box = Add<BoxCollider>(go);
        // These values match neither the renderer's box nor the defaults, so a field that the
        // reset misses fails on both objects.
        box->SetSize(Vector3f(3, 3, 3));
        box->SetCenter(Vector3f(3, 3, 3));
        box->ResetWithOwner();
        EXPECT_EQ(fits ? Vector3f(1, 2, 0.5f) : Vector3f(1, 1, 1), box->GetSize());
        EXPECT_EQ(fits ? Vector3f(0, 1, 0.5f) : Vector3f(0, 0, 0), box->GetCenter());
        EXPECT_FLOAT_EQ(fits ? 0.25f : 0.5f, box->GetShape()->GetGeometry().halfExtents.z);

        SphereCollider* sphere = Add<SphereCollider>(go);
        sphere->SetRadius(3);
        sphere->SetCenter(Vector3f(3, 3, 3));
        sphere->ResetWithOwner();
        EXPECT_EQ(fits ? 1.0f : 0.5f, sphere->GetRadius()) << "the largest extent";
        EXPECT_EQ(fits ? Vector3f(0, 1, 0.5f) : Vector3f(0, 0, 0), sphere->GetCenter());
        EXPECT_FLOAT_EQ(fits ? 1.0f : 0.5f, sphere->GetShape()->GetGeometry().radius);

        // A capsule lying along X comes back upright.
        CapsuleCollider* capsule = Add<CapsuleCollider>(go);
        capsule->SetDirection(0);
        capsule->SetRadius(3);
        capsule->SetHeight(9);
        capsule->SetCenter(Vector3f(3, 3, 3));
        capsule->ResetWithOwner();
        // The wanted radius is 0.5 with and without the renderer, as the larger of 0.5 and 0.25
        // equals the default. The height tells the two apart: twice the y extent, 2, against 1.
        EXPECT_EQ(0.5f, capsule->GetRadius()) << "the larger of the x and z extents";
        EXPECT_EQ(fits ? 2.0f : 1.0f, capsule->GetHeight());
        EXPECT_EQ(fits ? Vector3f(0, 1, 0.5f) : Vector3f(0, 0, 0), capsule->GetCenter());
        EXPECT_EQ(1, capsule->GetDirection());
        // The qualified call picks the base class's bounds, even where the capsule has its own
        // version.
        const AABBf kit = capsule->Collider::GetBounds();
        EXPECT_GT(kit.extents.y, kit.extents.x) << "the kit's capsule stands along Y";
    }
}

TEST_F(SimulationTest, ColliderOnChildAttachesToTheNearestBody)
{
    GameObject* parent = MakeGameObject("parent", Vector3f(0, 5, 0));
    Rigidbody* parentBody = Add<Rigidbody>(parent);
    GameObject* child = MakeGameObject("child", Vector3f(1, 5, 0), TransformOf(parent));
    BoxCollider* childBox = Add<BoxCollider>(child);
    EXPECT_EQ(childBox->GetRigidbody(), parentBody);
    PhysicsKit::Pose local = childBox->GetShape()->GetLocalPose();
    // The shape hangs on the parent's actor, so its pose is relative to the parent: the child lies
    // 1 along x from it.
    EXPECT_NEAR(local.p.x, 1.0f, 1e-5);

    // A rigidbody of its own wins over the parent's.
    Rigidbody* childBody = Add<Rigidbody>(child);
    // Builds the shape again, now that the nearest body upwards is the one on the child itself.
    childBox->ReCreate();
    EXPECT_EQ(childBox->GetRigidbody(), childBody);
}

TEST_F(SimulationTest, SameSceneGivesTheSamePositionsWithAnyWorkerCount)
{
    // 200 boxes in leaning stacks: several hundred pairs, so the narrow phase is shared out
    // in chunks when workers exist, and the piles topple into each other.
    auto run = [this](int workers) {
        // The scheduler has to exist before the scene is stepped; with 0 workers none is made and
        // the run serves as the reference.
        if (workers > 0)
            JobScheduler::Create(workers);
        std::vector<float> out;
        MakeGround();
        std::vector<GameObject*> boxes;
        for (int i = 0; i < 200; ++i)
        {
            // The boxes form a 5 by 5 grid of columns, 8 levels high. Box 57 is in column 7 at
            // level 2, so it goes to x = 2.1 + 0.2 = 2.3, y = 0.6 + 2.1 = 2.7 and z = 1.05.
            int column = i % 25, level = i / 25;
            GameObject* go = MakeGameObject("box", Vector3f(1.05f * (column % 5) + 0.1f * level, 0.6f + 1.05f * level,
                                                            1.05f * (column / 5) + 0.05f * (level % 2)));
            Add<Rigidbody>(go);
            Add<BoxCollider>(go);
            boxes.push_back(go);
        }
        // A kinematic plinth under one stack: the islands touching it are solved apart.
        GameObject* plinth = MakeGameObject("plinth", Vector3f(2.1f, 0.25f, 2.1f));
        Add<Rigidbody>(plinth)->SetIsKinematic(true);
        Add<BoxCollider>(plinth)->SetSize(Vector3f(2, 0.5f, 2));
        Step(90);
        // The positions are copied out before the teardown below, after which the objects can no
        // longer be read.
        for (GameObject* go : boxes)
        {
            Vector3f p = TransformOf(go)->GetPosition();
            out.insert(out.end(), {p.x, p.y, p.z});
        }
        // The scene is torn down while its workers still exist, and the scheduler goes next. The
        // new SetUp gives the following run a fresh scene and leaves a set-up fixture for the
        // framework's own teardown after the last run.
        TearDown();
        if (workers > 0)
            JobScheduler::Destroy();
        SetUp();
        return out;
    };
    // With workers the step runs on the waiting thread and shares its narrow phase and its
    // islands out to them.
    std::vector<float> reference = run(0);
    // The values are compared exactly, not within a tolerance: float sums depend on their order,
    // so work merged in the order the workers finish would show up here.
    for (int workers : {1, 3})
    {
        std::vector<float> other = run(workers);
        ASSERT_EQ(reference.size(), other.size());
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ(reference[i], other[i]) << "workers " << workers << ", value " << i;
    }
}

TEST_F(SimulationTest, InterpolationShowsTheMidPointHalfWayBetweenSteps)
{
    // The current time is half a step past the last fixed time: (0.03 - 0.02) / 0.02 = 0.5.
    struct HalfStep final : PhysicsTimeSource
    {
        float GetFixedDeltaTime() const override { return 0.02f; }
        double GetCurTime() const override { return 0.03; }
        double GetFixedTime() const override { return 0.02; }
        float GetDeltaTime() const override { return 0.01f; }
        float GetInvDeltaTime() const override { return 100.0f; }
    } time;
    SetPhysicsTimeSource(&time);
    GameObject* ball = MakeGameObject("ball", Vector3f(0, 10, 0));
    Rigidbody* body = Add<Rigidbody>(ball);
    Add<SphereCollider>(ball);
    body->SetInterpolation(kInterpolate);
    Step(1); // clears the teleported mark set at creation
    Step(1);
    // The entry holds the position from before the latest step, the body the one after it; the
    // transform must show their average.
    float before = body->GetInterpolationEntry()->position.y;
    float after = body->GetPosition().y;
    manager->Interpolate();
    EXPECT_NEAR(TransformOf(ball)->GetPosition().y, (before + after) / 2, 1e-5);
    // Interpolation moved the transform without moving the body.
    EXPECT_FLOAT_EQ(body->GetPosition().y, after);
    // Puts the transform back on the body's real position, so that the blended one does not remain
    // as the object's place.
    manager->ResetInterpolatedTransforms();
    EXPECT_FLOAT_EQ(TransformOf(ball)->GetPosition().y, after);
    // The time source is a local object, so it must be unhooked before the function returns.
    SetPhysicsTimeSource(nullptr);
}

TEST_F(SimulationTest, DeepHierarchyGoesToTheLastBucket)
{
    Transform* parent = nullptr;
    // Builds a chain of 70 parents, which is deeper than the depth buckets reach. The body below
    // it is put into bucket 63 and the message is logged once, when the body is added.
    for (int i = 0; i < 70; ++i)
        parent = TransformOf(MakeGameObject("link", Vector3f(), parent));
    GameObject* leaf = MakeGameObject("leaf", Vector3f(), parent);
    LogWatch watch("Too deep hierarchy");
    Rigidbody* body = Add<Rigidbody>(leaf);
    EXPECT_EQ(watch.Count(), 1);
    EXPECT_EQ(body->GetDepthBucket(), 63);
}

TEST_F(SimulationTest, KinematicMovesPlaceTheBodyAtOnceAndSetItsTarget)
{
    GameObject* box = MakeGameObject("box", Vector3f(0, 3, 0));
    Rigidbody* body = Add<Rigidbody>(box);
    Add<BoxCollider>(box);
    body->SetIsKinematic(true);
    // Leaves a pending transform change, which the explicit move below must cancel; otherwise the
    // next step could put the body back at y = 4.
    TransformOf(box)->SetPosition(Vector3f(0, 4, 0));
    ASSERT_TRUE(body->TransformDrivesBody());

    body->MovePosition(Vector3f(1, 2, 3));
    EXPECT_FALSE(body->TransformDrivesBody());
    EXPECT_NEAR(body->GetPosition().x, 1.0f, 1e-6);
    EXPECT_NEAR(body->GetPosition().z, 3.0f, 1e-6);
    PhysicsKit::Pose target;
    // The target is filled in only when the actor has one, so it is asserted before its values are
    // read.
    ASSERT_TRUE(body->GetActor()->GetKinematicTarget(target));
    EXPECT_NEAR(target.p.y, 2.0f, 1e-6);

    // A quarter turn about Y, of unit length because both parts square to 0.5.
    const Quaternionf turn(0, std::sqrt(0.5f), 0, std::sqrt(0.5f));
    body->MoveRotation(turn);
    EXPECT_NEAR(body->GetRotation().y, turn.y, 1e-6);
    ASSERT_TRUE(body->GetActor()->GetKinematicTarget(target));
    EXPECT_NEAR(target.q.y, turn.y, 1e-6);
    EXPECT_NEAR(target.p.x, 1.0f, 1e-6); // the position half of the target stays

    LogWatch watch("Rotation quaternions must be unit length.");
    // Its length is about 0.71, so the move is refused with one message and the body keeps its
    // earlier rotation.
    body->MoveRotation(Quaternionf(0, 0.5f, 0, 0.5f));
    EXPECT_EQ(watch.Count(), 1);
    EXPECT_NEAR(body->GetRotation().y, turn.y, 1e-6);
}

TEST_F(SimulationTest, BuiltinRootMotionDrivesTheBody)
{
    struct Case
    {
        const char* what;
        bool kinematic;
        bool gravity;
        // Share of the body's own vertical speed that is kept when gravity is on. A delta of 0.1
        // in 0.02 s is a speed of 5, so a weight of 0.5 with a start of -2 gives 0.5 * -2 + 0.5 *
        // 5 = 1.5. In the case without gravity the delta's speed replaces the -2 entirely.
        float weight;
        Vector3f delta;
        Vector3f startVelocity;
        Vector3f expectedVelocity; // dynamic: velocity right after the message
    };
    // The default time source runs at 50 frames a second.
    const Case cases[] = {
        {"kinematic moves by the delta", true, true, 0.5f, Vector3f(0.1f, 0.2f, 0), Vector3f(), Vector3f()},
        {"dynamic takes the delta as velocity", false, false, 0, Vector3f(0.1f, 0, 0), Vector3f(0, -2, 0), Vector3f(5, 0, 0)},
        {"gravity weight blends the vertical speed", false, true, 0.5f, Vector3f(0, 0.1f, 0), Vector3f(0, -2, 0), Vector3f(0, 1.5f, 0)},
    };
    const Quaternionf turn(0, std::sqrt(0.5f), 0, std::sqrt(0.5f));
    for (const Case& c : cases)
    {
        // The walkers of all cases share one spot, which does no harm because this test never
        // steps the scene.
        GameObject* go = MakeGameObject("walker", Vector3f(0, 1, 0));
        Rigidbody* body = Add<Rigidbody>(go);
        Add<SphereCollider>(go);
        body->SetUseGravity(c.gravity);
        body->SetIsKinematic(c.kinematic);
        body->SetVelocity(c.startVelocity);
        RootMotionData motion{c.delta, turn, c.weight, false};
        MessageData data;
        data.kind = kOnAnimatorMoveBuiltin.parameterKind;
        // The record is passed by pointer, so the receiver can set its handled mark and the test
        // can see it.
        data.pointerValue = &motion;
        go->DispatchMessage(kOnAnimatorMoveBuiltin, data);
        EXPECT_TRUE(motion.handled) << c.what;
        EXPECT_NEAR(body->GetRotation().y, turn.y, 1e-5) << c.what;
        if (c.kinematic)
        {
            // The start (0, 1, 0) plus the delta, visible on the body straight after the message.
            EXPECT_NEAR(body->GetPosition().x, 0.1f, 1e-5) << c.what;
            EXPECT_NEAR(body->GetPosition().y, 1.2f, 1e-5) << c.what;
        }
        else
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(body->GetVelocity()[i], c.expectedVelocity[i], 1e-4) << c.what << " axis " << i;

        // A record another receiver already applied is left alone.
        const Vector3f before = body->GetPosition();
        motion.handled = true;
        // A different rotation from the one already applied, so applying the record again would
        // visibly turn the body back.
        motion.rotation = Quaternionf::identity();
        go->DispatchMessage(kOnAnimatorMoveBuiltin, data);
        EXPECT_NEAR(body->GetRotation().y, turn.y, 1e-5) << c.what;
        EXPECT_NEAR(body->GetPosition().x, before.x, 1e-6) << c.what;
    }
}

TEST_F(SimulationTest, ResettingALiveBodyResetsItsActor)
{
    GameObject* box = MakeGameObject("box", Vector3f(0, 3, 0));
    Rigidbody* body = Add<Rigidbody>(box);
    Add<BoxCollider>(box);
    // Every setting here is moved away from its default, so that the reset has something to undo
    // on the actor as well as in the component.
    body->SetMass(5);
    body->SetDrag(2);
    body->SetUseGravity(false);
    body->SetIsKinematic(true);
    body->SetInterpolation(kInterpolate);
    ASSERT_NE(body->GetInterpolationEntry(), nullptr);
    // On a live body the defaults must be passed on to the actor and the interpolation entry given
    // up; changing the component's fields alone would leave the simulation running with the old
    // values.
    body->SetDefaultValues();
    EXPECT_FALSE(body->GetIsKinematic());
    EXPECT_EQ(body->GetActor()->GetRigidBodyFlags() & PhysicsKit::kRigidBodyKinematic, 0u);
    EXPECT_FLOAT_EQ(body->GetActor()->GetMass(), 1.0f);
    EXPECT_FLOAT_EQ(body->GetActor()->GetLinearDamping(), 0.0f);
    EXPECT_EQ(body->GetInterpolationEntry(), nullptr);
    Step(5);
    EXPECT_LT(body->GetPosition().y, 3.0f); // gravity acts again
}
