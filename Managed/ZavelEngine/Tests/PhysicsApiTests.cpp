// The managed physics API over the engine: the query overloads and the arguments they hand to
// the engine, the force helpers, the collision records as the physics builds them for each
// receiving side, and the references derived from records and hits.
#include <cmath>
#include <functional>

#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Managed/ZavelEngine/Tests/PhysicsTestSupport.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixEnumerator.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/ConstantForce.h"
#include "Runtime/Physics/PhysicsCollisionScripting.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DScripting.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{

// What the stand-in query calls last received.
struct QueryArgs
{
    ZE::Vector3 origin, direction;
    float distance = 0;
    int32_t mask = 0;
    int32_t trigger = -1;
    float minDepth = 0, maxDepth = 0;
    int calls = 0;
};
QueryArgs s_Args;

int32_t FakeRaycast(ZE::Vector3* origin, ZE::Vector3* direction, ZE::RaycastHit* hit, float distance, int32_t mask, int32_t trigger)
{
    s_Args = {*origin, *direction, distance, mask, trigger, 0, 0, s_Args.calls + 1};
    origin->x = 99; // the engine may scribble on the copies it is given
    hit->m_Distance = 4;
    // A result of 1 tells the caller that something was hit. The distance of 4 written above lets
    // the test recognise the record as its own.
    return 1;
}
RtObject* FakeRaycastAll(ZE::Vector3* origin, ZE::Vector3* direction, float distance, int32_t mask, int32_t trigger)
{
    s_Args = {*origin, *direction, distance, mask, trigger, 0, 0, s_Args.calls + 1};
    // An empty managed array is returned, not null, so the caller gets a result it can read the
    // length of.
    return reinterpret_cast<RtObject*>(System::Array<ZE::RaycastHit>::New(0).Get());
}
int32_t FakeRaycast2D(ZE::Vector2* origin, ZE::Vector2* direction, float distance, int32_t mask, float minDepth, float maxDepth,
                      ZE::RaycastHit2D*)
{
    // The 2D vectors are widened with z = 0, so one record type serves both kinds of query.
    s_Args = {ZE::Vector3(origin->x, origin->y, 0), ZE::Vector3(direction->x, direction->y, 0), distance, mask, -1, minDepth, maxDepth,
              s_Args.calls + 1};
    return 0; // nothing hit: the record stays as the caller made it
}

// What the stand-in force calls received, one line per call.
std::vector<std::string> s_Forces;
// The components are cut to whole numbers, so 1.9 would print as 1. The force tests therefore pass
// whole numbers only.
std::string Text(const ZE::Vector3& v) { return std::to_string((int)v.x) + "," + std::to_string((int)v.y) + "," + std::to_string((int)v.z); }
void FakeAddForce(RtObject*, ZE::Vector3* f, int32_t mode) { s_Forces.push_back("force " + Text(*f) + " mode " + std::to_string(mode)); }
void FakeAddTorque(RtObject*, ZE::Vector3* f, int32_t mode) { s_Forces.push_back("torque " + Text(*f) + " mode " + std::to_string(mode)); }
void FakeExplosion(RtObject*, float force, ZE::Vector3* at, float radius, float upwards, int32_t mode)
{
    // The upwards modifier is the one value printed as a float, which is why the expected line
    // ends in "up 0.000000" and not "up 0".
    s_Forces.push_back("explosion " + std::to_string((int)force) + " at " + Text(*at) + " r " + std::to_string((int)radius) + " up " +
                       std::to_string(upwards) + " mode " + std::to_string(mode));
}
} // namespace

class PhysicsApiTests : public PhysicsApiFixture
{
protected:
    void SetUp() override
    {
        PhysicsApiFixture::SetUp();
        // The recorded arguments and force lines are globals that outlive a test, so each test
        // starts by clearing them.
        s_Args = QueryArgs();
        s_Forces.clear();
    }
    // Replaces the engine's query calls by name, so it must run before the first query of a test.
    // It isn't part of SetUp: the tests that need recorded arguments call it themselves.
    void UseQueryStandIns()
    {
        AddInternalCall("ZavelEngine.Physics::INTERNAL_CALL_Internal_Raycast", reinterpret_cast<const void*>(&FakeRaycast));
        AddInternalCall("ZavelEngine.Physics::INTERNAL_CALL_RaycastAll", reinterpret_cast<const void*>(&FakeRaycastAll));
        AddInternalCall("ZavelEngine.Physics2D::INTERNAL_CALL_Internal_Raycast", reinterpret_cast<const void*>(&FakeRaycast2D));
    }
};

TEST_F(PhysicsApiTests, QueryOverloadsHandTheirDefaultsToTheEngine)
{
    UseQueryStandIns();
    const float inf = std::numeric_limits<float>::infinity();
    // A direction of (0, 0, 2) becomes (0, 0, 1), which is the z of 1 that every row expects
    // further down.
    const ZE::Ray ray(ZE::Vector3(1, 2, 3), ZE::Vector3(0, 0, 2)); // stored normalised
    ZE::RaycastHit hit;
    struct Case
    {
        const char* name;
        std::function<void()> call;
        float distance;
        // The default mask of -5 has every bit set except bit 2 (it is the complement of 4), so a
        // query without a mask leaves out layer 2 only.
        int32_t mask;
        // The trigger setting is expected as the integer the engine receives: 0 where the overload
        // names none, 1 for Ignore and 2 for Collide.
        int32_t trigger;
    } cases[] = {
        {"Raycast", [&] { ZE::Physics::Raycast(ray.GetOrigin(), ray.GetDirection(), hit, 8, 3, ZE::QueryTriggerInteraction::Collide); }, 8, 3, 2},
        {"Raycast defaults", [&] { ZE::Physics::Raycast(ray.GetOrigin(), ray.GetDirection(), hit); }, inf, -5, 0},
        {"RaycastRay", [&] { ZE::Physics::RaycastRay(ray, hit, 7, 6); }, 7, 6, 0},
        {"RaycastRayTrigger", [&] { ZE::Physics::RaycastRayTrigger(ray, hit, 7, 6, ZE::QueryTriggerInteraction::Ignore); }, 7, 6, 1},
        {"RaycastRayDefault", [&] { ZE::Physics::RaycastRayDefault(ray, hit); }, inf, -5, 0},
        {"RaycastAllRay", [&] { ZE::Physics::RaycastAllRay(ray, 5, 1); }, 5, 1, 0},
        {"RaycastAllRayTrigger", [&] { ZE::Physics::RaycastAllRayTrigger(ray, 5, 1, ZE::QueryTriggerInteraction::Collide); }, 5, 1, 2},
        {"RaycastAll", [&] { ZE::Physics::RaycastAll(ray.GetOrigin(), ray.GetDirection(), 9, 2, ZE::QueryTriggerInteraction::Ignore); }, 9, 2, 1},
    };
    for (const Case& c : cases)
    {
        // Starting each row from a blank record means a count of 1 proves that this overload made
        // a single engine call, and no value left by the previous row can satisfy the checks.
        s_Args = QueryArgs();
        c.call();
        EXPECT_EQ(s_Args.calls, 1) << c.name;
        EXPECT_EQ(s_Args.distance, c.distance) << c.name;
        EXPECT_EQ(s_Args.mask, c.mask) << c.name;
        EXPECT_EQ(s_Args.trigger, c.trigger) << c.name;
        EXPECT_EQ(s_Args.origin.x, 1) << c.name;
        EXPECT_EQ(s_Args.direction.z, 1) << c.name;
    }
    // The engine wrote into its copy of the origin, not into the caller's vector; the hit record
    // is the caller's own.
    ZE::Vector3 origin(1, 2, 3);
    EXPECT_TRUE(ZE::Physics::Raycast(origin, ZE::Vector3(0, 0, 1), hit));
    EXPECT_EQ(origin.x, 1);
    EXPECT_EQ(hit.GetDistance(), 4);
}

TEST_F(PhysicsApiTests, TwoDimensionalRaycastReturnsAZeroRecordOnAMiss)
{
    UseQueryStandIns();
    // The depth limits are left out, so they must reach the engine as minus and plus infinity,
    // which excludes no depth.
    ZE::RaycastHit2D hit = ZE::Physics2D::Raycast(ZE::Vector2(1, 2), ZE::Vector2(0, 1), 6, 4);
    EXPECT_EQ(s_Args.calls, 1);
    EXPECT_EQ(s_Args.distance, 6);
    EXPECT_EQ(s_Args.mask, 4);
    EXPECT_EQ(s_Args.minDepth, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(s_Args.maxDepth, std::numeric_limits<float>::infinity());
    // This second call is only there for the default distance and mask. Its result is dropped, and
    // the checks on the hit record below concern the first call.
    ZE::Physics2D::Raycast(ZE::Vector2(1, 2), ZE::Vector2(0, 1));
    EXPECT_EQ(s_Args.distance, std::numeric_limits<float>::infinity());
    EXPECT_EQ(s_Args.mask, -5);
    // A miss: collider, rigid body and transform all null, every field zero.
    EXPECT_TRUE(hit.GetCollider() == nullptr);
    EXPECT_TRUE(hit.GetRigidbody() == nullptr);
    EXPECT_TRUE(hit.GetTransform() == nullptr);
    EXPECT_EQ(hit.GetFraction(), 0);
    EXPECT_EQ(hit.m_Centroid.x, 0);
    // The list exists even when no body has been disabled: it is empty, not null.
    EXPECT_NE(ZE::Physics2D::LastDisabledRigidbody2D().Get(), nullptr);
    EXPECT_EQ(ZE::Physics2D::LastDisabledRigidbody2D()->Count(), 0);
}

TEST_F(PhysicsApiTests, ForceHelpersFillModeAndUpwardsModifier)
{
    AddInternalCall("ZavelEngine.Rigidbody::INTERNAL_CALL_AddForce", reinterpret_cast<const void*>(&FakeAddForce));
    AddInternalCall("ZavelEngine.Rigidbody::INTERNAL_CALL_AddTorque", reinterpret_cast<const void*>(&FakeAddTorque));
    AddInternalCall("ZavelEngine.Rigidbody::INTERNAL_CALL_AddExplosionForce", reinterpret_cast<const void*>(&FakeExplosion));
    Zavel::GameObject* car = MakeGameObject("Car");
    Ref<ZE::Rigidbody> body = Wrapper<ZE::Rigidbody>(AddNative<Rigidbody>(car));
    // AddForce2 takes just the vector and fills in mode 0. The XYZ forms pack their three numbers
    // into a vector, so AddForceXYZ must leave the same line as the AddForce call after it.
    body->AddForce2(ZE::Vector3(1, 2, 3));
    body->AddForceXYZ(1, 2, 3, ZE::ForceMode::Impulse);
    body->AddForce(ZE::Vector3(1, 2, 3), ZE::ForceMode::Impulse);
    body->AddTorqueXYZ(4, 5, 6, ZE::ForceMode::VelocityChange);
    body->AddExplosionForce(10, ZE::Vector3(7, 8, 9), 3);
    // The whole list is compared, so the order and the number of calls are checked along with the
    // arguments: five helper calls, five lines.
    EXPECT_EQ(s_Forces, (std::vector<std::string>{"force 1,2,3 mode 0", "force 1,2,3 mode 1", "force 1,2,3 mode 1", "torque 4,5,6 mode 2",
                                                  "explosion 10 at 7,8,9 r 3 up 0.000000 mode 0"}));
}

TEST_F(PhysicsApiTests, WrappersReachTheNativeComponents)
{
    Zavel::GameObject* car = MakeGameObject("Car");
    Rigidbody* native = AddNative<Rigidbody>(car);
    BoxCollider* box = AddNative<BoxCollider>(car);
    // The size is set on the native side and read back through the wrapper, while velocity, mass
    // and the kinematic flag are set through the wrapper. The test thus covers both directions.
    box->SetSize(Vector3f(2, 3, 4));
    Ref<ZE::Rigidbody> body = Wrapper<ZE::Rigidbody>(native);
    Ref<ZE::BoxCollider> collider = Wrapper<ZE::BoxCollider>(box);

    body->set_velocity(ZE::Vector3(0, 5, 0));
    EXPECT_EQ(body->get_velocity().y, 5);
    body->set_mass(3);
    EXPECT_EQ(native->GetMass(), 3);
    body->set_isKinematic(true);
    EXPECT_TRUE(native->GetIsKinematic());
    EXPECT_EQ(collider->get_size().z, 4);
    EXPECT_TRUE(collider->get_attachedRigidbody() == body);
    collider->set_enabled(false);
    EXPECT_FALSE(collider->get_enabled());
    EXPECT_EQ(ZE::Physics::get_gravity().y, m_Physics->GetGravity().y);
    // A constant force is a behaviour: switched off, the fixed pass no longer pushes with it.
    ConstantForce* push = AddNative<ConstantForce>(car);
    Ref<ZE::ConstantForce> force = Wrapper<ZE::ConstantForce>(push);
    force->set_enabled(false);
    EXPECT_FALSE(push->GetEnabled());
    EXPECT_FALSE(push->IsAddedToManager());
    force->set_enabled(true);
    EXPECT_TRUE(force->get_enabled());

    // A destroyed rigid body: the engine reports the dead receiver.
    native->CleanupBeforeDelete();
    Object::DestroyAndFree(native);
    // The wrapper itself is still alive, but it compares equal to null because its native object
    // is gone. Using it raises, and the surviving collider no longer reports an attached body. The
    // native pointer is dangling by now, so these checks go through the wrappers alone.
    EXPECT_TRUE(body == nullptr);
    EXPECT_EQ(RaisedClass([&] { body->get_velocity(); }), "NullReferenceException");
    EXPECT_TRUE(collider->get_attachedRigidbody() == nullptr);
}

TEST_F(PhysicsApiTests, CollisionRecordOfEachSide)
{
    // The car's rigid body sits on the parent, its collider on a child: the record's component
    // choice is visible in the transform it answers.
    Zavel::GameObject* car = MakeGameObject("Car");
    Zavel::GameObject* bumper = MakeGameObject("Bumper", car);
    Zavel::GameObject* wall = MakeGameObject("Wall");
    Rigidbody* carBody = AddNative<Rigidbody>(car);
    BoxCollider* bumperBox = AddNative<BoxCollider>(bumper);
    BoxCollider* wallBox = AddNative<BoxCollider>(wall);

    ContactPairRecord pair;
    // Only body0 is filled in, since the wall has no rigid body. The wall must then be identified
    // by its collider alone.
    pair.body0 = carBody;
    pair.collider0 = bumperBox;
    pair.collider1 = wallBox;
    pair.impulse = Vector3f(0, 6, 0);
    pair.relativeVelocity = Vector3f(1, 2, 3);
    pair.contacts.push_back({bumperBox, wallBox, Vector3f(4, 5, 6), Vector3f(0, 1, 0)});
    pair.contacts.push_back({bumperBox, wallBox, Vector3f(7, 8, 9), Vector3f(1, 0, 0)});

    pair.flipped = 0; // what the car's side receives
    // Both records come from the same pair, and only the flipped flag changes between the two
    // calls. What differs between atCar and atWall is therefore the work of that flag.
    Ref<ZE::Collision> atCar(static_cast<ZE::Collision*>(CreateManagedCollision(pair)));
    pair.flipped = 1; // what the wall's side receives
    Ref<ZE::Collision> atWall(static_cast<ZE::Collision*>(CreateManagedCollision(pair)));
    ASSERT_NE(atCar.Get(), nullptr);
    ASSERT_NE(atWall.Get(), nullptr);

    EXPECT_EQ(atCar->GetImpulse().y, 6);
    // The pair's velocity x of 1 reaches the wall's side as it is and the car's side negated. The
    // normals go the other way: the car's side keeps the y of 1 and the wall's side sees -1.
    EXPECT_EQ(atCar->GetRelativeVelocity().x, -1);
    EXPECT_EQ(atWall->GetRelativeVelocity().x, 1);
    // Each record describes the opposite party: the car is told of the wall, which has a collider
    // and no body, and the wall is told of the car's body and the bumper's collider.
    EXPECT_TRUE(atCar->GetRigidbody() == nullptr);
    EXPECT_TRUE(atCar->GetCollider() == Wrapper<ZE::Collider>(wallBox));
    EXPECT_TRUE(atWall->GetRigidbody() == Wrapper<ZE::Rigidbody>(carBody));
    EXPECT_TRUE(atWall->GetCollider() == Wrapper<ZE::Collider>(bumperBox));
    ASSERT_EQ(atCar->GetContacts()->Length(), 2);
    const ZE::ContactPoint& first = (*atCar->GetContacts())[0];
    const ZE::ContactPoint& mirrored = (*atWall->GetContacts())[0];
    EXPECT_EQ(first.get_point().z, 6);
    EXPECT_EQ(first.get_normal().y, 1);
    EXPECT_EQ(mirrored.get_normal().y, -1);
    EXPECT_EQ(first.m_ThisColliderInstanceID, bumperBox->GetInstanceID());
    EXPECT_EQ(first.m_OtherColliderInstanceID, wallBox->GetInstanceID());
    // On the flipped side the two IDs change places, so "this" collider is the receiver's own in
    // both records.
    EXPECT_EQ(mirrored.m_ThisColliderInstanceID, wallBox->GetInstanceID());
    EXPECT_EQ(mirrored.m_OtherColliderInstanceID, bumperBox->GetInstanceID());

    // Rigid body first, else the collider.
    EXPECT_EQ(atCar->GetGameObject()->get_name()->ToUTF8(), "Wall");
    // The body sits on the parent, so the answer is "Car" and not "Bumper". The wall has no body,
    // so the line above it falls back to the collider.
    EXPECT_EQ(atWall->GetTransform()->get_name()->ToUTF8(), "Car");
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"");
    EXPECT_EQ(atWall->get_impactForceSum().x, 1);
    EXPECT_EQ(atWall->get_frictionForceSum().GetSqrMagnitude(), 0);
    EXPECT_TRUE(atWall->get_other() == Wrapper<ZE::Component>(carBody));
    _Pragma("GCC diagnostic pop");

    // The contacts through the enumerator, boxed records in order.
    Ref<Enumerator> contacts = atCar->GetEnumerator().As<Enumerator>();
    // The enumerator has to be advanced before the first element can be read, so the loop
    // condition moves and the body reads. Each element is a boxed contact and is unboxed to reach
    // its point; the x values 4 and 7 show the order of the pair's contacts.
    std::vector<float> xs;
    while (EnumeratorMoveNext(reinterpret_cast<RtObject*>(contacts.Get())))
        xs.push_back(static_cast<ZE::ContactPoint*>(rt_object_unbox(EnumeratorCurrent(reinterpret_cast<RtObject*>(contacts.Get()))))->m_Point.x);
    EXPECT_EQ(xs, (std::vector<float>{4, 7}));

    // A destroyed rigid body counts as none: the collider answers.
    carBody->CleanupBeforeDelete();
    Object::DestroyAndFree(carBody);
    // The same record answered "Car" before the body was destroyed. The choice between body and
    // collider is thus made at each call and not fixed when the record is built.
    EXPECT_EQ(atWall->GetTransform()->get_name()->ToUTF8(), "Bumper");
    EXPECT_EQ(atWall->GetGameObject()->get_name()->ToUTF8(), "Bumper");
}

TEST_F(PhysicsApiTests, RecordsWithoutTheirReferencesRaise)
{
    // A record created this way has no body, no collider and no contacts, so each accessor that
    // must go through one of them raises instead of returning null.
    Ref<ZE::Collision> empty = New<ZE::Collision>();
    EXPECT_EQ(RaisedClass([&] { empty->GetTransform(); }), "NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { empty->GetGameObject(); }), "NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { empty->GetEnumerator(); }), "NullReferenceException");

    Ref<ZE::ControllerColliderHit> hit = New<ZE::ControllerColliderHit>();
    EXPECT_EQ(RaisedClass([&] { hit->GetRigidbody(); }), "NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { hit->GetGameObject(); }), "NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { hit->GetTransform(); }), "NullReferenceException");
    hit->SetPush(true);
    EXPECT_TRUE(hit->GetPush());
    hit->m_Push = 2; // any non-zero value reads as set
    EXPECT_TRUE(hit->GetPush());
    Zavel::GameObject* wall = MakeGameObject("Wall");
    // With a collider in place the hit can answer. The rigid body is then a plain null, because
    // the wall has none, where the same call raised while the collider was missing.
    hit->m_Collider = Wrapper<ZE::Collider>(AddNative<BoxCollider>(wall));
    EXPECT_EQ(hit->GetGameObject()->get_name()->ToUTF8(), "Wall");
    EXPECT_TRUE(hit->GetRigidbody() == nullptr);
}

TEST_F(PhysicsApiTests, TwoDimensionalCollisionRecordReadsWhatTheEngineWrote)
{
    ContactRecord2D report;
    // Two points are filled in and the count says two, which is the length the managed contact
    // array must have.
    report.pointCount = 2;
    report.normal = Vector2f(0, 1);
    report.points[0] = Vector2f(1, 2);
    report.points[1] = Vector2f(3, 4);
    report.relativeVelocity = Vector2f(5, 6);
    report.enabled = 1;
    report.receiverIsA = 1; // side A sees normal and velocity turned round
    Ref<ZE::Collision2D> seen(static_cast<ZE::Collision2D*>(CreateManagedCollision2D(report)));
    ASSERT_NE(seen.Get(), nullptr);
    EXPECT_TRUE(seen->GetEnabled());
    // Side A gets the velocity x of 5 as -5 and the normal y of 1 as -1. The contact points are
    // positions and stay as written, so the second still has y = 4.
    EXPECT_EQ(seen->GetRelativeVelocity().x, -5);
    ASSERT_EQ(seen->GetContacts()->Length(), 2);
    EXPECT_EQ((*seen->GetContacts())[1].get_point().y, 4);
    EXPECT_EQ((*seen->GetContacts())[0].get_normal().y, -1);
    EXPECT_TRUE(seen->GetRigidbody() == nullptr);
    // With neither body nor collider to ask, the missing body is only a null, but the transform
    // has nothing to come from and raises.
    EXPECT_EQ(RaisedClass([&] { seen->GetTransform(); }), "NullReferenceException");
    seen->m_Enabled = 0x100; // only the low byte counts
    // As a whole integer 0x100 is 256, yet its low byte is 0, so the record reads as disabled.
    EXPECT_FALSE(seen->GetEnabled());
}
