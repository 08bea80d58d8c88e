// The 3D physics internal calls as managed code reaches them: by name (with or without the
// parameter list), with wrappers as self, value types by address and booleans as 32-bit values.
// Managed classes of the engine API stand in here for the ones the managed engine API defines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "Runtime/Physics/ConstantForce.h"
#include "Runtime/Physics/IPhysics.h"
#include "Runtime/Physics/PhysicsScripting.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

using Vantix::EngineObjectWrapper;

namespace ZavelApiStandIn
{
// The wrapper classes below declare no fields of their own. They exist for their place in the
// tree, so that a test can tell a BoxCollider wrapper from a plain Collider one by its class.
struct Object : EngineObjectWrapper
{
    VANTIX_OBJECT(Object);
};
struct Component : Object
{
    VANTIX_OBJECT(Component);
};
struct Collider : Component
{
    VANTIX_OBJECT(Collider);
};
struct BoxCollider : Collider
{
    VANTIX_OBJECT(BoxCollider);
};
struct Rigidbody : Component
{
    VANTIX_OBJECT(Rigidbody);
};
struct ConstantForce : Component
{
    VANTIX_OBJECT(ConstantForce);
};
// The only member is a ManagedRaycastHit, so an element of a managed RaycastHit array can be read
// straight through a ManagedRaycastHit pointer, as the raycast test does.
struct RaycastHit
{
    VANTIX_STRUCT(RaycastHit);
    ManagedRaycastHit data;
};
// Two vectors of 12 bytes and two 32-bit IDs make 32 bytes. The order and size matter, because the
// collision test casts raw array elements to this type.
struct ContactPoint
{
    VANTIX_STRUCT(ContactPoint);
    float point[3];
    float normal[3];
    int32_t thisColliderInstanceID;
    int32_t otherColliderInstanceID;
};
// The order of the fields is part of the contract: ConvertCollisionToScripting hands back an
// object that the test casts to this type. The three references are typed as System::Object, so
// readers cast them to RtObject or RtArray.
struct Collision : System::Object
{
    VANTIX_OBJECT(Collision);
    VANTIX_FIELD(float, m_ImpulseX) = 0;
    VANTIX_FIELD(float, m_ImpulseY) = 0;
    VANTIX_FIELD(float, m_ImpulseZ) = 0;
    VANTIX_FIELD(float, m_RelativeVelocityX) = 0;
    VANTIX_FIELD(float, m_RelativeVelocityY) = 0;
    VANTIX_FIELD(float, m_RelativeVelocityZ) = 0;
    VANTIX_FIELD(Vantix::Ref<System::Object>, m_Rigidbody);
    VANTIX_FIELD(Vantix::Ref<System::Object>, m_Collider);
    VANTIX_FIELD(Vantix::Ref<System::Object>, m_Contacts);
};
} // namespace ZavelApiStandIn

// The wrapper fields are inherited from EngineObjectWrapper, so their names and offsets are given
// to the runtime here, once, at the root of the tree.
VANTIX_DEFINE(ZavelApiStandIn::Object, System::Object, "ZavelEngine.dll", "ZavelEngine", "Object", Vantix::kTypePublic)
{
    b.Field<int32_t>("m_InstanceID", offsetof(EngineObjectWrapper, m_InstanceID));
    b.Field<void*>("m_CachedPtr", offsetof(EngineObjectWrapper, m_CachedPtr));
}
// The body is empty because these classes add no fields. #Name makes the managed class name equal
// to the C++ one, so the two cannot drift apart.
#define ZAVEL_WRAPPER_CLASS(Name, Parent) \
    VANTIX_DEFINE(ZavelApiStandIn::Name, ZavelApiStandIn::Parent, "ZavelEngine.dll", "ZavelEngine", #Name, Vantix::kTypePublic) {}
ZAVEL_WRAPPER_CLASS(Component, Object)
ZAVEL_WRAPPER_CLASS(Collider, Component)
ZAVEL_WRAPPER_CLASS(BoxCollider, Collider)
ZAVEL_WRAPPER_CLASS(Rigidbody, Component)
ZAVEL_WRAPPER_CLASS(ConstantForce, Component)
VANTIX_DEFINE_STRUCT(ZavelApiStandIn::RaycastHit, "ZavelEngine.dll", "ZavelEngine", "RaycastHit")
{
    b.Native(0, offsetof(ManagedRaycastHit, collider));
    // The collider is the one member of the hit described as a managed reference. Its offset comes
    // from ManagedRaycastHit itself, so a change of that layout carries over to here.
    b.Field<Vantix::Ref<System::Object>>("m_Collider", offsetof(ManagedRaycastHit, collider));
}

VANTIX_DEFINE_STRUCT(ZavelApiStandIn::ContactPoint, "ZavelEngine.dll", "ZavelEngine", "ContactPoint") {}
VANTIX_DEFINE(ZavelApiStandIn::Collision, System::Object, "ZavelEngine.dll", "ZavelEngine", "Collision", Vantix::kTypePublic) {}
// The collision test passes 32 as the element size when it addresses the contact array, so a
// change of size has to stop the build here.
static_assert(sizeof(ZavelApiStandIn::ContactPoint) == 32);
// Six four-byte floats lie before m_Rigidbody at 40, and two references of eight bytes each,
// m_Rigidbody and m_Collider, bring m_Contacts to 56. Adding or reordering a field above breaks
// these asserts.
static_assert(offsetof(ZavelApiStandIn::Collision, m_Rigidbody) == 40);
static_assert(offsetof(ZavelApiStandIn::Collision, m_Contacts) == 56);

namespace
{
// Names without a parameter list. The registration test looks up each entry and also compares the
// total with 20, so a call added to the module needs a line here and a new count there.
const char* const kNames[] = {
    "ZavelEngine.Physics::INTERNAL_get_gravity",          "ZavelEngine.Physics::INTERNAL_CALL_RaycastAll",
    "ZavelEngine.Physics::INTERNAL_CALL_Internal_Raycast", "ZavelEngine.Rigidbody::INTERNAL_get_velocity",
    "ZavelEngine.Rigidbody::INTERNAL_set_velocity",       "ZavelEngine.Rigidbody::set_drag",
    "ZavelEngine.Rigidbody::set_mass",                    "ZavelEngine.Rigidbody::set_useGravity",
    "ZavelEngine.Rigidbody::set_isKinematic",             "ZavelEngine.Rigidbody::set_constraints",
    "ZavelEngine.Rigidbody::set_collisionDetectionMode",  "ZavelEngine.Rigidbody::INTERNAL_CALL_AddForce",
    "ZavelEngine.Rigidbody::INTERNAL_CALL_AddTorque",     "ZavelEngine.Rigidbody::INTERNAL_CALL_AddExplosionForce",
    "ZavelEngine.ConstantForce::INTERNAL_set_force",      "ZavelEngine.Collider::get_enabled",
    "ZavelEngine.Collider::set_enabled",                  "ZavelEngine.Collider::get_attachedRigidbody",
    "ZavelEngine.Collider::set_isTrigger",                "ZavelEngine.BoxCollider::INTERNAL_get_size",
};

// The managed runtime with the engine assembly, once per process, as the scripting module
// starts it.
void PrepareScriptingRuntime()
{
    // SetUp runs for each test, but the runtime is started for the first one only. The flag is set
    // before the work, so a start that failed is not tried again by later tests.
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    Vantix::InitializeCore();
    Vantix::AttachCurrentThread();
    // Only the leaves of the wrapper tree and the separate value and collision types are
    // registered by name; Object, Component and Collider appear as their parents. This comes
    // before the manifest is written and the runtime initialised.
    Vantix::RegisterManagedClass<ZavelApiStandIn::BoxCollider>();
    Vantix::RegisterManagedClass<ZavelApiStandIn::Rigidbody>();
    Vantix::RegisterManagedClass<ZavelApiStandIn::ConstantForce>();
    Vantix::RegisterManagedClass<ZavelApiStandIn::RaycastHit>();
    Vantix::RegisterManagedClass<ZavelApiStandIn::ContactPoint>();
    Vantix::RegisterManagedClass<ZavelApiStandIn::Collision>();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array, and
    // dir points into it.
    char pattern[] = "/tmp/zavel-physics-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const char* images[] = {"ZavelEngine.dll"};
    ASSERT_EQ(rt_write_managed_manifest(dir, images, 1), 1);
    ASSERT_TRUE(InitializeScriptingRuntime(dir, dir, 0, nullptr));
    // The folder is needed only up to here. Nothing that runs later in the process may expect to
    // read the manifest from it.
    std::filesystem::remove_all(dir);
}

// Looks up an internal call and casts it to the signature the caller names. Nothing checks that
// signature, so Fn has to match the native function exactly. A missing name is reported with
// EXPECT, since ASSERT cannot return from a function with a result; the null pointer is then
// returned.
template<class Fn> Fn Call(const char* name)
{
    const void* fn = rt_lookup_internal_call(name);
    EXPECT_NE(fn, nullptr) << name;
    return reinterpret_cast<Fn>(const_cast<void*>(fn));
}

// A wrapper of the layout the calls read, bound to nothing (a destroyed object).
struct DeadWrapper
{
    // All bytes are zero, so the instance ID and the cached pointer read as 0 and null. Unlike a
    // null self, the pointer itself is valid, which takes the calls past a plain null check.
    alignas(16) unsigned char bytes[32] = {};
    RtObject* Get() { return reinterpret_cast<RtObject*>(bytes); }
};
}

// Adds the scripting side to the physics fixture: the runtime once per process, and the engine
// hooks, a CodeManager and the registered calls for each test.
class PhysicsInternalCallTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        // The runtime has to be up before the hooks are installed and the CodeManager is
        // activated.
        PrepareScriptingRuntime();
        PhysicsTest::SetUp();
        InstallScriptingEngineHooks();
        codeManager = static_cast<CodeManager*>(MakeObject(CodeManager::kClassID));
        // The name is the same as the image in the manifest, and it is set before
        // PostLoadActivate, which does its work with the names it finds.
        codeManager->SetAssemblyNames({"ZavelEngine.dll"});
        codeManager->PostLoadActivate(0);
        RegisterPhysicsInternalCalls();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the hooks stay installed while the base fixture tears down, and
        // are removed after it.
        PhysicsTest::TearDown();
        RemoveScriptingEngineHooks();
    }
    // Gets the existing wrapper or makes one. The tests compare wrapper pointers, which works
    // because asking twice for the same object gives the same wrapper.
    ScriptingObjectPtr WrapperOf(Object* o) { return Scripting::GetOrCreateScriptingObject(o); }

    CodeManager* codeManager = nullptr;
};

TEST_F(PhysicsInternalCallTest, ExactlyTheTwentyNamesAreRegisteredAndResolve)
{
    // SetUp has already registered the calls. Emptying the table first makes the count cover what
    // this one registration adds and nothing else.
    Vantix::ResetInternalCalls();
    RegisterPhysicsInternalCalls();
    EXPECT_EQ(Vantix::InternalCallCount(), 20u);
    for (const char* name : kNames)
        EXPECT_NE(rt_lookup_internal_call(name), nullptr) << name;
    // Managed code asks with the parameter list.
    EXPECT_EQ(rt_lookup_internal_call("ZavelEngine.Rigidbody::set_isKinematic(System.Boolean)"),
              rt_lookup_internal_call("ZavelEngine.Rigidbody::set_isKinematic"));
}

TEST_F(PhysicsInternalCallTest, RaycastsFillManagedHitsWithTheCollidersWrapper)
{
    // These signatures show the calling convention: vectors go in by address, the hit is filled
    // through a pointer, and the result is a 32-bit value rather than a bool.
    typedef int32_t (*RaycastFn)(Vector3f*, Vector3f*, ManagedRaycastHit*, float, int32_t, int32_t);
    typedef RtArray* (*RaycastAllFn)(Vector3f*, Vector3f*, float, int32_t, int32_t);
    BoxCollider* near = Add<BoxCollider>(MakeGameObject("near", Vector3f(0, 0, 5)));
    BoxCollider* far = Add<BoxCollider>(MakeGameObject("far", Vector3f(0, 0, 9)));
    // The direction has length 2 on purpose. The near box is centred at z = 5 with half size 0.5,
    // so its front face is at 4.5, and the distance must be 4.5 as well, not 2.25: it is measured
    // in world units, not in multiples of the direction.
    Vector3f origin(0, 0, 0), direction(0, 0, 2);
    ManagedRaycastHit hit = {};
    auto raycast = Call<RaycastFn>("ZavelEngine.Physics::INTERNAL_CALL_Internal_Raycast");
    ASSERT_EQ(raycast(&origin, &direction, &hit, INFINITY, -1, 0), 1);
    EXPECT_NEAR(hit.point[2], 4.5f, 1e-3f);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    EXPECT_NEAR(hit.normal[2], -1, 1e-4f);
    ASSERT_NE(hit.collider, nullptr);
    EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(hit.collider), near);
    EXPECT_EQ(Scripting::GetInstanceIDFromWrapper(hit.collider), near->GetInstanceID());
    // The wrapper has the class of the concrete component, BoxCollider, although the hit knows it
    // as a collider.
    EXPECT_EQ(rt_object_get_class(hit.collider), Vantix::ClassOf<ZavelApiStandIn::BoxCollider>());
    // Kept for the comparison with the array below, because the next call clears hit.collider.
    RtObject* first = hit.collider;

    // A direction of (0, 0, 0) asks nothing and clears the collider.
    Vector3f none(0, 0, 0);
    // The same hit is passed again with the near collider still in it, so the null below proves
    // that the call writes the field even when it returns 0.
    EXPECT_EQ(raycast(&origin, &none, &hit, INFINITY, -1, 0), 0);
    EXPECT_EQ(hit.collider, nullptr);

    auto all = Call<RaycastAllFn>("ZavelEngine.Physics::INTERNAL_CALL_RaycastAll");
    RtArray* hits = all(&origin, &direction, INFINITY, -1, 0);
    ASSERT_NE(hits, nullptr);
    // ASSERT, because the element addresses taken next are valid only if there are two. The near
    // box is expected at index 0 and the far one at index 1.
    ASSERT_EQ(rt_array_length(hits), 2u);
    auto* h0 = reinterpret_cast<ManagedRaycastHit*>(rt_array_addr_with_size(hits, sizeof(ManagedRaycastHit), 0));
    auto* h1 = reinterpret_cast<ManagedRaycastHit*>(rt_array_addr_with_size(hits, sizeof(ManagedRaycastHit), 1));
    EXPECT_EQ(h0->collider, first); // one wrapper per engine object
    EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(h1->collider), far);
    // Not zero, but too short to be used as a direction. The result is an empty array rather than
    // null, so a managed caller can loop over it without a check.
    Vector3f tiny(0, 0, 1e-6f);
    RtArray* empty = all(&origin, &tiny, INFINITY, -1, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(rt_array_length(empty), 0u);
}

TEST_F(PhysicsInternalCallTest, BodyColliderAndForceCallsReachTheirComponents)
{
    GameObject* go = MakeGameObject("body");
    Rigidbody* body = Add<Rigidbody>(go);
    BoxCollider* box = Add<BoxCollider>(go);
    // Three different sizes, so that reading z back as 3 at the end also shows that the axes are
    // not mixed up.
    box->SetSize(Vector3f(1, 2, 3));
    ConstantForce* force = Add<ConstantForce>(go);
    RtObject* self = WrapperOf(body);
    RtObject* boxSelf = WrapperOf(box);

    // The value 2 would fail in a call that compares with 1 or looks at the lowest bit only.
    Call<void (*)(RtObject*, int32_t)>("ZavelEngine.Rigidbody::set_isKinematic")(self, 2); // any non-zero is true
    EXPECT_TRUE(body->GetIsKinematic());
    // Back to a dynamic body, which the velocity, force and torque calls below depend on.
    Call<void (*)(RtObject*, int32_t)>("ZavelEngine.Rigidbody::set_isKinematic")(self, 0);
    Call<void (*)(RtObject*, float)>("ZavelEngine.Rigidbody::set_mass")(self, 4);
    EXPECT_FLOAT_EQ(body->GetMass(), 4);
    Call<void (*)(RtObject*, float)>("ZavelEngine.Rigidbody::set_drag")(self, 0.5f);
    EXPECT_FLOAT_EQ(body->GetDrag(), 0.5f);
    Call<void (*)(RtObject*, int32_t)>("ZavelEngine.Rigidbody::set_useGravity")(self, 0);
    EXPECT_FALSE(body->GetUseGravity());
    Call<void (*)(RtObject*, int32_t)>("ZavelEngine.Rigidbody::set_constraints")(self, kFreezeRotation);
    EXPECT_EQ(body->GetConstraints(), kFreezeRotation);
    Call<void (*)(RtObject*, int32_t)>("ZavelEngine.Rigidbody::set_collisionDetectionMode")(self, 1);
    EXPECT_EQ(body->GetCollisionDetectionMode(), 1);
    Vector3f v(1, 2, 0), out;
    Call<void (*)(RtObject*, Vector3f*)>("ZavelEngine.Rigidbody::INTERNAL_set_velocity")(self, &v);
    Call<void (*)(RtObject*, Vector3f*)>("ZavelEngine.Rigidbody::INTERNAL_get_velocity")(self, &out);
    EXPECT_FLOAT_EQ(out.y, 2);
    Vector3f push(0, 8, 0);
    Call<void (*)(RtObject*, Vector3f*, int32_t)>("ZavelEngine.Rigidbody::INTERNAL_CALL_AddForce")(self, &push, kForceModeImpulse);
    Call<void (*)(RtObject*, Vector3f*)>("ZavelEngine.Rigidbody::INTERNAL_get_velocity")(self, &out);
    EXPECT_FLOAT_EQ(out.y, 4); // 8 impulse on 4 kg, on top of 2
    // A velocity change ignores mass and inertia, so 1 goes in and 1 comes out. Rotation is still
    // frozen from the constraints call, but no simulation step runs in this test, so the added
    // value is read back as it is.
    Vector3f spin(0, 0, 1);
    Call<void (*)(RtObject*, Vector3f*, int32_t)>("ZavelEngine.Rigidbody::INTERNAL_CALL_AddTorque")(self, &spin, kForceModeVelocityChange);
    EXPECT_FLOAT_EQ(body->GetAngularVelocity().z, 1);
    // The explosion is centred below the body and so pushes it upwards. Only the direction of the
    // change is checked: y has to rise above the 4 reached before.
    Vector3f at(0, -1, 0);
    Call<void (*)(RtObject*, float, Vector3f*, float, float, int32_t)>("ZavelEngine.Rigidbody::INTERNAL_CALL_AddExplosionForce")(
        self, 40, &at, 10, 0, kForceModeImpulse);
    Call<void (*)(RtObject*, Vector3f*)>("ZavelEngine.Rigidbody::INTERNAL_get_velocity")(self, &out);
    EXPECT_GT(out.y, 4);

    Vector3f f(0, 3, 0);
    Call<void (*)(RtObject*, Vector3f*)>("ZavelEngine.ConstantForce::INTERNAL_set_force")(WrapperOf(force), &f);
    EXPECT_FLOAT_EQ(force->m_Force.y, 3);

    // Pointer equality: the call has to return the wrapper made for the body at the start, not a
    // second one.
    EXPECT_EQ(Call<RtObject* (*)(RtObject*)>("ZavelEngine.Collider::get_attachedRigidbody")(boxSelf), self);
    Call<void (*)(RtObject*, int32_t)>("ZavelEngine.Collider::set_isTrigger")(boxSelf, -1);
    EXPECT_TRUE(box->GetIsTrigger());
    Call<void (*)(RtObject*, int32_t)>("ZavelEngine.Collider::set_enabled")(boxSelf, 0);
    EXPECT_EQ(Call<int32_t (*)(RtObject*)>("ZavelEngine.Collider::get_enabled")(boxSelf), 0);
    Call<void (*)(RtObject*, Vector3f*)>("ZavelEngine.BoxCollider::INTERNAL_get_size")(boxSelf, &out);
    EXPECT_FLOAT_EQ(out.z, 3);
    // A static call: there is no self, only the address for the result.
    Call<void (*)(Vector3f*)>("ZavelEngine.Physics::INTERNAL_get_gravity")(&out);
    EXPECT_FLOAT_EQ(out.y, -9.81f);
}

TEST_F(PhysicsInternalCallTest, DestroyedOrNullSelfRaisesAndChangesNothing)
{
    Rigidbody* body = Add<Rigidbody>(MakeGameObject("body"));
    RtObject* self = WrapperOf(body);
    DeadWrapper dead;
    auto setKinematic = Call<void (*)(RtObject*, int32_t)>("ZavelEngine.Rigidbody::set_isKinematic");
    // Two different ways to have no object: a wrapper that is there but bound to nothing, and no
    // wrapper at all. Both have to raise, and the live body must stay as it was.
    EXPECT_THROW(setKinematic(dead.Get(), 1), Vantix::ManagedException);
    EXPECT_THROW(setKinematic(nullptr, 1), Vantix::ManagedException);
    EXPECT_FALSE(body->GetIsKinematic());
    // Destroying the body unbinds its wrapper: the call raises instead of reaching freed memory.
    InstanceID id = body->GetInstanceID();
    // The ID was read first because the body must not be touched once it is freed. The cleanup
    // runs before the object is destroyed.
    body->CleanupBeforeDelete();
    Object::DestroyAndFree(body);
    EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
    EXPECT_THROW(setKinematic(self, 1), Vantix::ManagedException);
}

// The module's managed collision shows the receiving side the other side: its body and collider
// wrappers, the impulse as stored, and the velocity or the normals turned round by side.
TEST_F(PhysicsInternalCallTest, TheModuleBuildsTheManagedCollisionForEachSide)
{
    GameObject* a = MakeGameObject("a");
    Rigidbody* body = Add<Rigidbody>(a);
    BoxCollider* ca = Add<BoxCollider>(a);
    GameObject* b = MakeGameObject("b", Vector3f(0, 1, 0));
    BoxCollider* cb = Add<BoxCollider>(b);
    // The record is filled by hand, so no step is needed. body1 is left unset because b has no
    // Rigidbody.
    ContactPairRecord r;
    r.body0 = body;
    r.collider0 = ca;
    r.collider1 = cb;
    r.impulse = Vector3f(0, 5, 0);
    r.relativeVelocity = Vector3f(0, -2, 0);
    r.contacts.push_back({ca, cb, Vector3f(0, 0.5f, 0), Vector3f(0, 1, 0)});
    // The second contact has no second collider. Its ID has to come out as 0, on the other side
    // when unflipped and on the receiving side when flipped.
    r.contacts.push_back({ca, nullptr, Vector3f(0.5f, 0.5f, 0), Vector3f(0, 1, 0)});
    // Unflipped, the receiver is a and the other side is b, which has no body; flipped, it is the
    // reverse. The stored velocity of -2 becomes 2 unflipped and stays -2 flipped, while the
    // stored normal of 1 stays unflipped and becomes -1 flipped.
    const struct
    {
        uint8_t flipped;
        Object* otherBody;
        Collider* otherCollider;
        float velocityY, normalY;
        InstanceID self, other;
    } cases[] = {{0, nullptr, cb, 2, 1, ca->GetInstanceID(), cb->GetInstanceID()},
                 {1, body, ca, -2, -1, cb->GetInstanceID(), ca->GetInstanceID()}};
    for (const auto& c : cases)
    {
        // Only the flag changes between the passes. The conversion has to leave the rest of the
        // record alone: a velocity turned round in place by the first pass would give the second
        // one 2 instead of -2.
        r.flipped = c.flipped;
        auto* m = static_cast<ZavelApiStandIn::Collision*>(GetIPhysics()->ConvertCollisionToScripting(r));
        ASSERT_NE(m, nullptr) << (int)c.flipped;
        EXPECT_EQ(m->m_ImpulseY, 5) << (int)c.flipped;
        EXPECT_EQ(m->m_RelativeVelocityY, c.velocityY) << (int)c.flipped;
        RtObject* otherBody = reinterpret_cast<RtObject*>(m->m_Rigidbody.Get());
        // The reference is null when the other side has no body, so it is unwrapped only after a
        // check.
        EXPECT_EQ(otherBody ? Scripting::GetCachedPtrFromWrapper(otherBody) : nullptr, c.otherBody) << (int)c.flipped;
        EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(reinterpret_cast<RtObject*>(m->m_Collider.Get())), c.otherCollider);
        auto* contacts = reinterpret_cast<RtArray*>(m->m_Contacts.Get());
        ASSERT_EQ(rt_array_length(contacts), 2u);
        auto* first = reinterpret_cast<ZavelApiStandIn::ContactPoint*>(rt_array_addr_with_size(contacts, 32, 0));
        auto* second = reinterpret_cast<ZavelApiStandIn::ContactPoint*>(rt_array_addr_with_size(contacts, 32, 1));
        EXPECT_EQ(first->normal[1], c.normalY) << (int)c.flipped;
        EXPECT_EQ(first->thisColliderInstanceID, c.self) << (int)c.flipped;
        EXPECT_EQ(first->otherColliderInstanceID, c.other) << (int)c.flipped;
        EXPECT_EQ(second->point[0], 0.5f);
        EXPECT_EQ(c.flipped ? second->thisColliderInstanceID : second->otherColliderInstanceID, 0); // missing collider
    }
}
