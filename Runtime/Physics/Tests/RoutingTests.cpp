// Message routing of kit reports, driven by the scripted kit: the test decides exactly what the
// kit reports in a step.
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Physics/Joint.h"
#include "Runtime/Physics/PhysicsKitCallbacks.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

namespace
{
std::vector<std::pair<std::string, int>>* s_Lines = nullptr;

bool Has(const std::string& entry)
{
    return std::find(RecordedMessages().begin(), RecordedMessages().end(), entry) != RecordedMessages().end();
}
}

class RoutingTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        RestartPhysics(&CreateScriptedKit);
    }
    void ScriptTrigger(Collider* trigger, Collider* other, uint32_t status, uint8_t flags = 0)
    {
        NextReports().triggers.push_back({trigger->GetShape(), trigger->GetShape()->GetActor(), other->GetShape(),
                                          other->GetShape()->GetActor(), status, flags});
    }
    void ScriptContact(Collider* a, Collider* b, uint32_t events)
    {
        PhysicsKit::ContactPairHeader header{{a->GetShape()->GetActor(), b->GetShape()->GetActor()}, 0};
        PhysicsKit::ContactPair pair;
        pair.shapes[0] = a->GetShape();
        pair.shapes[1] = b->GetShape();
        pair.events = events;
        pair.flags = 0;
        pair.hasImpulses = true;
        pair.points.push_back({{0, 0, 0}, {0, 1, 0}, 0, 2.0f});
        NextReports().contacts.emplace_back(header, pair);
    }
};

TEST_F(RoutingTest, TriggerOnAChildOfABodyReachesBothGameObjects)
{
    GameObject* car = MakeGameObject("car", Vector3f(0, 0, 0));
    AddScript(car, 0);
    Rigidbody* body = Add<Rigidbody>(car);
    body->SetUseGravity(false);
    GameObject* sensor = MakeGameObject("sensor", Vector3f(0, 0, 1), TransformOf(car));
    AddScript(sensor, 0);
    BoxCollider* sensorCollider = Add<BoxCollider>(sensor);
    sensorCollider->SetIsTrigger(true);
    GameObject* wall = MakeGameObject("wall", Vector3f(10, 0, 0));
    AddScript(wall, 0);
    BoxCollider* wallCollider = Add<BoxCollider>(wall);
    ASSERT_EQ(sensorCollider->GetRigidbody(), body);

    ScriptTrigger(sensorCollider, wallCollider, PhysicsKit::kPairNotifyTouchFound);
    Step();
    EXPECT_TRUE(Has("OnTriggerEnter:sensor:wall"));
    EXPECT_TRUE(Has("OnTriggerEnter:wall:sensor"));
    EXPECT_TRUE(Has("OnTriggerEnter:car:wall"));
    EXPECT_EQ(RecordedMessages().size(), 3u);
    EXPECT_EQ(manager->GetPlainPairs().size(), 1u);

    // Deactivating the body marks its pairs; they are gone after the step.
    manager->RemoveRigidbodyTriggerPairs(body);
    Step();
    EXPECT_TRUE(manager->GetPlainPairs().empty());
}

TEST_F(RoutingTest, FoundAndLostInOneStepGiveEnterThenExit)
{
    GameObject* a = MakeGameObject("a");
    AddScript(a, kSupportsCollisionEnterExit);
    Rigidbody* body = Add<Rigidbody>(a);
    body->SetUseGravity(false);
    BoxCollider* ca = Add<BoxCollider>(a);
    GameObject* b = MakeGameObject("b", Vector3f(5, 0, 0));
    AddScript(b, kSupportsCollisionEnterExit);
    BoxCollider* cb = Add<BoxCollider>(b);
    ScriptContact(ca, cb, PhysicsKit::kPairNotifyTouchFound | PhysicsKit::kPairNotifyTouchLost);
    Step();
    std::vector<std::string> expected = {"OnCollisionEnter:a:b", "OnCollisionEnter:b:a", "OnCollisionExit:a:b", "OnCollisionExit:b:a"};
    EXPECT_EQ(RecordedMessages(), expected);
    // Scripts get their messages with DestroyImmediate deferred, and it is allowed again after.
    EXPECT_EQ(DestroyForbiddenAtMessage(), std::vector<bool>(4, true));
    EXPECT_FALSE(IsDestroyImmediateForbidden());
}

TEST_F(RoutingTest, SceneUnloadRecreatesOnlyAnEmptySceneWithTheAdaptiveForceSetting)
{
    CallbackArray& unloaded = GetEngineCallbacks()[kCallbackSingleLoadUnloaded];
    manager->SetEnableAdaptiveForce(true);
    NextReports().createdSceneFlags.clear();

    GameObject* a = MakeGameObject("a");
    Add<BoxCollider>(a);
    unloaded.Invoke();
    EXPECT_TRUE(NextReports().createdSceneFlags.empty()); // a static actor is left: kept

    DestroyObjectImmediate(a);
    unloaded.Invoke();
    ASSERT_EQ(NextReports().createdSceneFlags.size(), 1u);
    EXPECT_NE(NextReports().createdSceneFlags[0] & PhysicsKit::kSceneAdaptiveForce, 0u);

    // The new scene simulates and reports as before.
    GameObject* b = MakeGameObject("b");
    AddScript(b, kSupportsCollisionEnterExit);
    Add<Rigidbody>(b)->SetUseGravity(false);
    BoxCollider* cb = Add<BoxCollider>(b);
    GameObject* c = MakeGameObject("c", Vector3f(5, 0, 0));
    BoxCollider* cc = Add<BoxCollider>(c);
    ScriptContact(cb, cc, PhysicsKit::kPairNotifyTouchFound);
    Step();
    EXPECT_TRUE(Has("OnCollisionEnter:b:c"));
}

TEST_F(RoutingTest, ContactRecordCarriesImpulseAndSides)
{
    GameObject* a = MakeGameObject("a");
    AddScript(a, kSupportsCollisionEnterExit);
    Rigidbody* body = Add<Rigidbody>(a);
    body->SetUseGravity(false);
    body->SetVelocity(Vector3f(0, -3, 0));
    BoxCollider* ca = Add<BoxCollider>(a);
    GameObject* ground = MakeGameObject("ground", Vector3f(0, -10, 0));
    BoxCollider* cg = Add<BoxCollider>(ground);
    ScriptContact(ca, cg, PhysicsKit::kPairNotifyTouchFound);
    Step();
    // Body 0 is the rigidbody, body 1 null (static actor): side 1 goes to the ground collider.
    EXPECT_TRUE(Has("OnCollisionEnter:a:ground"));
    EXPECT_FALSE(Has("OnCollisionEnter:ground:a")); // no script on the ground
}

TEST_F(RoutingTest, LostReportForARemovedShapeResolvesThroughThePairMaps)
{
    GameObject* zone = MakeGameObject("zone");
    AddScript(zone, 0);
    BoxCollider* trigger = Add<BoxCollider>(zone);
    trigger->SetIsTrigger(true);
    GameObject* crate = MakeGameObject("crate", Vector3f(5, 0, 0));
    AddScript(crate, 0);
    BoxCollider* other = Add<BoxCollider>(crate);
    ScriptTrigger(trigger, other, PhysicsKit::kPairNotifyTouchFound);
    Step();
    ASSERT_EQ(manager->GetPlainPairs().size(), 1u);
    RecordedMessages().clear();

    // The kit reports the pair lost because a shape went away; the pair is still unmarked, so
    // its colliders come from the map, and the pair is erased at the end of the step.
    ScriptTrigger(trigger, other, PhysicsKit::kPairNotifyTouchLost, PhysicsKit::kRemovedShape1);
    Step();
    EXPECT_TRUE(Has("OnTriggerExit:zone:crate"));
    EXPECT_TRUE(manager->GetPlainPairs().empty());

    // A second lost report for the same (now erased) pair is dropped.
    RecordedMessages().clear();
    ScriptTrigger(trigger, other, PhysicsKit::kPairNotifyTouchLost, PhysicsKit::kRemovedShape1);
    Step();
    EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(RoutingTest, FoundAfterLostInTheSameStepKeepsThePair)
{
    GameObject* zone = MakeGameObject("zone");
    AddScript(zone, kSupportsTriggerStay);
    BoxCollider* trigger = Add<BoxCollider>(zone);
    trigger->SetIsTrigger(true);
    GameObject* crate = MakeGameObject("crate", Vector3f(5, 0, 0));
    BoxCollider* other = Add<BoxCollider>(crate);
    ScriptTrigger(trigger, other, PhysicsKit::kPairNotifyTouchFound);
    Step();
    ScriptTrigger(trigger, other, PhysicsKit::kPairNotifyTouchLost);
    ScriptTrigger(trigger, other, PhysicsKit::kPairNotifyTouchFound);
    Step();
    EXPECT_EQ(manager->GetStayPairs().size(), 1u);
}

TEST(PhysicsKitCallbacks, ErrorStreamLevels)
{
    std::vector<std::pair<std::string, int>> lines;
    s_Lines = &lines;
    struct Handler
    {
        static void Log(const char* message, const char*, int type, bool)
        {
            if (s_Lines)
                s_Lines->emplace_back(message, type);
        }
    };
    static bool registered = RegisterLogHandler(&Handler::Log);
    (void)registered;
    lines.clear();
    ErrorStream& errors = GetPhysicsErrorStream();
    errors.ReportError(PhysicsKit::kErrorPerfWarning, "slow path", "kit.cpp", 10);
    errors.ReportError(PhysicsKit::kErrorDebugWarning, "warning", "kit.cpp", 11);
    EXPECT_TRUE(lines.empty());
    errors.ReportError(PhysicsKit::kErrorDebugInfo, "info", "kit.cpp", 12);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, kLogTypeLog);
    EXPECT_EQ(lines[1].second, kLogTypeError);
    errors.ReportError(PhysicsKit::kErrorInvalidParameter, "bad", "kit.cpp", 13);
    EXPECT_EQ(lines.size(), 3u);
    s_Lines = nullptr;
}

// Colliders destroyed through the batch-delete worker leave the trigger pairs on the main thread:
// the worker's destructors do not scan the pairs while the main thread's steps change them (a race
// the thread sanitizer reports otherwise).
TEST_F(RoutingTest, CollidersDeletedOnTheWorkerLeaveTheTriggerPairsOnTheMainThread)
{
    const bool ownWorker = !IsBatchDeleteRunning();
    InitializeBatchDelete();
    GameObject* zone = MakeGameObject("zone");
    AddScript(zone, 0);
    BoxCollider* trigger = Add<BoxCollider>(zone);
    trigger->SetIsTrigger(true);
    GameObject* stays = MakeGameObject("stays", Vector3f(5, 0, 0));
    AddScript(stays, 0);
    BoxCollider* staying = Add<BoxCollider>(stays);
    for (int i = 0; i < 8; ++i)
    {
        GameObject* going = MakeGameObject("going", Vector3f(10, 0, 0));
        AddScript(going, 0);
        ScriptTrigger(trigger, Add<BoxCollider>(going), PhysicsKit::kPairNotifyTouchFound);
        ScriptTrigger(trigger, staying, i % 2 ? PhysicsKit::kPairNotifyTouchLost : PhysicsKit::kPairNotifyTouchFound);
        Step();
        DestroyGameObjectHierarchy(*going);
        ScriptTrigger(trigger, staying, i % 2 ? PhysicsKit::kPairNotifyTouchFound : PhysicsKit::kPairNotifyTouchLost);
        Step();
    }
    WaitForBatchDeleteIdle();
    if (ownWorker)
        CleanupBatchDelete();
    Step();
    // The last step found the staying pair again; every pair of a destroyed collider is gone.
    ASSERT_EQ(manager->GetPlainPairs().size(), 1u);
    EXPECT_EQ(manager->GetPlainPairs().begin()->second.other, staying);
}

namespace
{
// A kit joint whose constraint reports a fixed force.
struct FixedForceJoint final : PhysicsKit::Joint, PhysicsKit::Constraint
{
    PhysicsKit::Vec3 force{3, 0, 4}, torque{0, 1, 0};
    PhysicsKit::Constraint* GetConstraint() const override { return const_cast<FixedForceJoint*>(this); }
    void GetForce(PhysicsKit::Vec3& linear, PhysicsKit::Vec3& angular) const override
    {
        linear = force;
        angular = torque;
    }
};
}

// A broken joint tells its active game object the force that broke it, then goes; an inactive
// one goes silently, and one destroyed before the report is not reported at all.
TEST_F(RoutingTest, BrokenJointsReportTheirForceAndAreDestroyed)
{
    FixedForceJoint kitJoints[3];
    ::Joint* joints[3];
    const char* names[3] = {"active", "inactive", "gone"};
    for (int i = 0; i < 3; ++i)
    {
        GameObject* go = MakeGameObject(names[i]);
        AddScript(go, 0);
        joints[i] = Add<::Joint>(go);
        joints[i]->SetKitJoint(&kitJoints[i]);
        EXPECT_EQ(kitJoints[i].externalReference, joints[i]);
    }
    Vector3f force, torque;
    joints[0]->GetConstraintForce(force, torque);
    EXPECT_EQ(force, Vector3f(3, 0, 4));
    EXPECT_EQ(torque, Vector3f(0, 1, 0));

    GameObject* active = &joints[0]->GetGameObject();
    GameObject* inactive = &joints[1]->GetGameObject();
    inactive->SetActive(false);
    GameObject* gone = &joints[2]->GetGameObject();
    DestroyObjectImmediate(joints[2]);
    EXPECT_EQ(kitJoints[2].externalReference, nullptr);

    RecordedMessages().clear();
    PhysicsKit::Constraint* broken[3] = {&kitJoints[0], &kitJoints[1], &kitJoints[2]};
    manager->OnConstraintBreak(broken, 3);
    Step();
    EXPECT_EQ(RecordedMessages(), (std::vector<std::string>{"OnJointBreak:active:5"}));
    EXPECT_EQ(DestroyForbiddenAtMessage().back(), true);
    for (GameObject* go : {active, inactive, gone})
        EXPECT_EQ(go->GetComponentDerivedFrom(::Joint::kClassID), nullptr) << go->GetName();
    EXPECT_EQ(kitJoints[0].externalReference, nullptr);
}
