// The 2D physics internal calls and the managed Collision2D, against stand-ins of the managed
// engine API's classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Physics/PhysicsScripting.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DScripting.h"
#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"

using Vantix::EngineObjectWrapper;

namespace ZavelApiStandIn2D
{
struct Object : EngineObjectWrapper
{
    VANTIX_OBJECT(Object);
};
struct Component : Object
{
    VANTIX_OBJECT(Component);
};
struct Collider2D : Component
{
    VANTIX_OBJECT(Collider2D);
};
struct CircleCollider2D : Collider2D
{
    VANTIX_OBJECT(CircleCollider2D);
};
struct Rigidbody2D : Component
{
    VANTIX_OBJECT(Rigidbody2D);
};
// Holds the native record as its single member, so both sides agree on size and offsets.
struct RaycastHit2D
{
    VANTIX_STRUCT(RaycastHit2D);
    ManagedRaycastHit2D data;
};
struct ContactPoint2D
{
    VANTIX_STRUCT(ContactPoint2D);
    ManagedContactPoint2D data;
};
// The field order has to follow ManagedCollision2D, because the tests read through this type an
// object that CreateCollision2DObject returns. The references are typed as plain objects, so
// readers cast them.
struct Collision2D : System::Object
{
    VANTIX_OBJECT(Collision2D);
    VANTIX_FIELD(Vantix::Ref<System::Object>, m_Rigidbody);
    VANTIX_FIELD(Vantix::Ref<System::Object>, m_Collider);
    VANTIX_FIELD(Vantix::Ref<System::Object>, m_Contacts);
    VANTIX_FIELD(float, m_RelativeVelocityX) = 0;
    VANTIX_FIELD(float, m_RelativeVelocityY) = 0;
    VANTIX_FIELD(int32_t, m_Enabled) = 0;
};
} // namespace ZavelApiStandIn2D

VANTIX_DEFINE(ZavelApiStandIn2D::Object, System::Object, "ZavelEngine.dll", "ZavelEngine", "Object", Vantix::kTypePublic)
{
    b.Field<int32_t>("m_InstanceID", offsetof(EngineObjectWrapper, m_InstanceID));
    b.Field<void*>("m_CachedPtr", offsetof(EngineObjectWrapper, m_CachedPtr));
}
// Defines a wrapper class that adds no fields to its parent.
#define ZAVEL_WRAPPER_CLASS_2D(Name, Parent) \
    VANTIX_DEFINE(ZavelApiStandIn2D::Name, ZavelApiStandIn2D::Parent, "ZavelEngine.dll", "ZavelEngine", #Name, Vantix::kTypePublic) {}
ZAVEL_WRAPPER_CLASS_2D(Component, Object)
ZAVEL_WRAPPER_CLASS_2D(Collider2D, Component)
ZAVEL_WRAPPER_CLASS_2D(CircleCollider2D, Collider2D)
ZAVEL_WRAPPER_CLASS_2D(Rigidbody2D, Component)
VANTIX_DEFINE_STRUCT(ZavelApiStandIn2D::RaycastHit2D, "ZavelEngine.dll", "ZavelEngine", "RaycastHit2D")
{
    // The bytes before the first object reference are declared as one native range, and the
    // references follow as named fields.
    b.Native(0, offsetof(ManagedRaycastHit2D, collider));
    b.Field<Vantix::Ref<System::Object>>("m_Collider", offsetof(ManagedRaycastHit2D, collider));
}
VANTIX_DEFINE_STRUCT(ZavelApiStandIn2D::ContactPoint2D, "ZavelEngine.dll", "ZavelEngine", "ContactPoint2D")
{
    b.Native(0, offsetof(ManagedContactPoint2D, collider));
    b.Field<Vantix::Ref<System::Object>>("m_Collider", offsetof(ManagedContactPoint2D, collider));
    b.Field<Vantix::Ref<System::Object>>("m_OtherCollider", offsetof(ManagedContactPoint2D, otherCollider));
}
VANTIX_DEFINE(ZavelApiStandIn2D::Collision2D, System::Object, "ZavelEngine.dll", "ZavelEngine", "Collision2D", Vantix::kTypePublic) {}

// A field out of step with ManagedCollision2D stops the build here. Checking the last field,
// m_Enabled, also catches a shift caused by the velocity fields before it.
static_assert(offsetof(ZavelApiStandIn2D::Collision2D, m_Rigidbody) == offsetof(ManagedCollision2D, rigidbody));
static_assert(offsetof(ZavelApiStandIn2D::Collision2D, m_Contacts) == offsetof(ManagedCollision2D, contacts));
static_assert(offsetof(ZavelApiStandIn2D::Collision2D, m_Enabled) == offsetof(ManagedCollision2D, enabled));

namespace
{
// Starts the managed runtime once per process; later calls return at the flag. The core is
// initialized and the thread attached before classes are registered, and the classes are
// registered before the manifest is written and the runtime initialized from it.
void PrepareScriptingRuntime()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    Vantix::InitializeCore();
    Vantix::AttachCurrentThread();
    Vantix::RegisterManagedClass<ZavelApiStandIn2D::CircleCollider2D>();
    Vantix::RegisterManagedClass<ZavelApiStandIn2D::Rigidbody2D>();
    Vantix::RegisterManagedClass<ZavelApiStandIn2D::RaycastHit2D>();
    Vantix::RegisterManagedClass<ZavelApiStandIn2D::ContactPoint2D>();
    Vantix::RegisterManagedClass<ZavelApiStandIn2D::Collision2D>();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/zavel-physics2d-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const char* images[] = {"ZavelEngine.dll"};
    ASSERT_EQ(rt_write_managed_manifest(dir, images, 1), 1);
    ASSERT_TRUE(InitializeScriptingRuntime(dir, dir, 0, nullptr));
    // The manifest directory is needed only until initialization has returned.
    std::filesystem::remove_all(dir);
}

// Finds an internal call by its name without the parameter list, whereas TheFourNamesResolve looks
// up the full signatures. Nothing checks Fn against the registered function, so the caller's type
// must match it exactly, including the int32_t used for booleans.
template<class Fn> Fn Call(const char* name)
{
    const void* fn = rt_lookup_internal_call(name);
    EXPECT_NE(fn, nullptr) << name;
    return reinterpret_cast<Fn>(const_cast<void*>(fn));
}

// Argument layout of the ray call, which takes the ray by address: origin first, then direction.
struct ManagedRay
{
    Vector3f origin;
    Vector3f direction;
};
}

class InternalCall2DTest : public Physics2DTest
{
protected:
    void SetUp() override
    {
        PrepareScriptingRuntime();
        Physics2DTest::SetUp();
        InstallScriptingEngineHooks();
        codeManager = static_cast<CodeManager*>(MakeObject(CodeManager::kClassID));
        // The name has to match the image in the manifest and in the class definitions, and it
        // must be set before the activation below.
        codeManager->SetAssemblyNames({"ZavelEngine.dll"});
        codeManager->PostLoadActivate(0);
        // Emptying the table first leaves only the 2D calls in it, which lets a test expect
        // exactly four.
        Vantix::ResetInternalCalls();
        RegisterPhysics2DInternalCalls();
    }
    void TearDown() override
    {
        // The objects, the code manager among them, are destroyed while the scripting hooks are
        // still installed.
        Physics2DTest::TearDown();
        RemoveScriptingEngineHooks();
    }

    CodeManager* codeManager = nullptr;
};

TEST_F(InternalCall2DTest, TheFourNamesResolve)
{
    EXPECT_EQ(Vantix::InternalCallCount(), 4u);
    for (const char* name : {"ZavelEngine.Physics2D::INTERNAL_CALL_Internal_Raycast(ZavelEngine.Vector2&,ZavelEngine.Vector2&,System.Single,"
                             "System.Int32,System.Single,System.Single,ZavelEngine.RaycastHit2D&)",
                             "ZavelEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll(ZavelEngine.Ray&,System.Single,System.Int32)",
                             "ZavelEngine.Collider2D::get_attachedRigidbody()",
                             "ZavelEngine.Collider2D::INTERNAL_CALL_OverlapPoint(ZavelEngine.Collider2D,ZavelEngine.Vector2&)"})
        EXPECT_NE(rt_lookup_internal_call(name), nullptr) << name;
}

TEST_F(InternalCall2DTest, RaycastsWriteManagedHitsOnlyWhenSomethingIsHit)
{
    typedef int32_t (*RaycastFn)(Vector2f*, Vector2f*, float, int32_t, float, float, ManagedRaycastHit2D*);
    typedef RtArray* (*RayAllFn)(ManagedRay*, float, int32_t);
    CircleCollider2D* circle = AddCircle(MakeGameObject("c", Vector3f(3, 0, 0)), 0.5f);
    auto raycast = Call<RaycastFn>("ZavelEngine.Physics2D::INTERNAL_CALL_Internal_Raycast");
    ManagedRaycastHit2D hit;
    std::memset(&hit, 0, sizeof(hit));
    // Marker values: a miss must leave both as they are, and a hit must replace the fraction but
    // not the centroid.
    hit.centroid[0] = 42;
    hit.fraction = 7;
    Vector2f origin(0, 0), up(0, 1), right(1, 0);
    // The arguments after the direction are the distance, a layer mask with every bit set, and an
    // unlimited depth range. The ray goes up and passes the circle at x = 3.
    EXPECT_EQ(raycast(&origin, &up, INFINITY, -1, -INFINITY, INFINITY, &hit), 0);
    EXPECT_EQ(hit.fraction, 7); // untouched
    EXPECT_EQ(hit.collider, nullptr);
    ASSERT_EQ(raycast(&origin, &right, INFINITY, -1, -INFINITY, INFINITY, &hit), 1);
    // The circle's near edge is at 3 - 0.5 = 2.5.
    EXPECT_NEAR(hit.point[0], 2.5f, 1e-4f);
    EXPECT_NEAR(hit.fraction, 2.5f, 1e-3f); // infinite length: the fraction is scaled by 100000
    EXPECT_EQ(hit.centroid[0], 42);        // the caller's first field stays
    ASSERT_NE(hit.collider, nullptr);
    EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(hit.collider), circle);
    // The wrapper has the collider's concrete class, although the field itself is an untyped
    // reference.
    EXPECT_EQ(rt_object_get_class(hit.collider), Vantix::ClassOf<ZavelApiStandIn2D::CircleCollider2D>());

    auto all = Call<RayAllFn>("ZavelEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll");
    ManagedRay miss{Vector3f(0, 5, -10), Vector3f(0, 0, 1)};
    // A ray without hits gives an empty array, not null, so managed code can read the length
    // without a check.
    RtArray* none = all(&miss, INFINITY, -1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(rt_array_length(none), 0u);
    ManagedRay through{Vector3f(3, 0, -10), Vector3f(0, 0, 1)};
    RtArray* hits = all(&through, INFINITY, -1);
    ASSERT_EQ(rt_array_length(hits), 1u);
    // The element size passed here must be that of the array's struct, since the address is worked
    // out from it.
    auto* h = reinterpret_cast<ManagedRaycastHit2D*>(rt_array_addr_with_size(hits, sizeof(ManagedRaycastHit2D), 0));
    EXPECT_EQ(h->collider, hit.collider); // one wrapper per collider
}

TEST_F(InternalCall2DTest, ColliderCallsAndNullSelf)
{
    GameObject* go = MakeGameObject("c", Vector3f(1, 1, 0));
    CircleCollider2D* circle = AddCircle(go, 0.5f);
    RtObject* self = Scripting::GetOrCreateScriptingObject(circle);
    auto attached = Call<RtObject* (*)(RtObject*)>("ZavelEngine.Collider2D::get_attachedRigidbody");
    // Without a body the getter returns null; the same wrapper finds the body once one is
    // attached.
    EXPECT_EQ(attached(self), nullptr);
    Rigidbody2D* body = AddBody(go);
    RtObject* bodyWrapper = attached(self);
    ASSERT_NE(bodyWrapper, nullptr);
    EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(bodyWrapper), body);
    auto overlap = Call<int32_t (*)(RtObject*, Vector2f*)>("ZavelEngine.Collider2D::INTERNAL_CALL_OverlapPoint");
    // The first point is (0.2, 0.1) from the centre, about 0.22 away and within the radius of 0.5.
    // The second is about 2.8 away.
    Vector2f inside(1.2f, 1.1f), outside(3, 3);
    EXPECT_EQ(overlap(self, &inside), 1);
    EXPECT_EQ(overlap(self, &outside), 0);
    EXPECT_THROW(overlap(nullptr, &inside), Vantix::ManagedException);
    // A zeroed block acts as a wrapper whose native pointer is null. Such a self must raise a
    // managed exception just as a null reference does.
    alignas(16) unsigned char dead[32] = {};
    EXPECT_THROW(attached(reinterpret_cast<RtObject*>(dead)), Vantix::ManagedException);
}

TEST_F(InternalCall2DTest, Collision2DShowsTheOtherSideToEachReceiver)
{
    GameObject* a = MakeGameObject("a");
    GameObject* b = MakeGameObject("b", Vector3f(0, 1, 0));
    // The record is filled by hand, so no simulation step is needed and one record can be shown to
    // both receivers by changing receiverIsA.
    ContactRecord2D r;
    r.colliderA = AddCircle(a);
    r.colliderB = AddCircle(b);
    r.bodyB = AddBody(b);
    r.pointCount = 2;
    r.normal = Vector2f(0, 1);
    r.points[0] = Vector2f(0, 0.5f);
    r.points[1] = Vector2f(0.1f, 0.5f);
    r.relativeVelocity = Vector2f(0, -3);
    r.enabled = 1;
    for (uint8_t toA : {1, 0})
    {
        r.receiverIsA = toA;
        auto* c = static_cast<ZavelApiStandIn2D::Collision2D*>(GetIPhysics2D()->CreateCollision2DObject(r));
        ASSERT_NE(c, nullptr);
        Collider2D* seen = toA ? r.colliderB : r.colliderA;
        Collider2D* other = toA ? r.colliderA : r.colliderB;
        EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(reinterpret_cast<RtObject*>(c->m_Collider.Get())), seen);
        if (toA)
            EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(reinterpret_cast<RtObject*>(c->m_Rigidbody.Get())), r.bodyB);
        else
            EXPECT_EQ(c->m_Rigidbody.Get(), nullptr); // collider A has no body
        // The record's normal and velocity hold as they are for receiver B and are negated for A.
        // A velocity of -3 is read as 3 by A and -3 by B, and the normal's y as -1 and 1.
        float sign = toA ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(c->m_RelativeVelocityY, sign * -3);
        EXPECT_EQ(c->m_Enabled, 1);
        auto* contacts = reinterpret_cast<RtArray*>(c->m_Contacts.Get());
        ASSERT_EQ(rt_array_length(contacts), 2u);
        // Reading the second contact shows that each element gets its own point and not a copy of
        // the first.
        auto* p1 = reinterpret_cast<ManagedContactPoint2D*>(rt_array_addr_with_size(contacts, sizeof(ManagedContactPoint2D), 1));
        EXPECT_FLOAT_EQ(p1->point[0], 0.1f);
        EXPECT_FLOAT_EQ(p1->normal[1], sign);
        // Within a contact, collider is the other side and otherCollider the receiver's own.
        EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(p1->collider), seen);
        EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(p1->otherCollider), other);
    }
}
