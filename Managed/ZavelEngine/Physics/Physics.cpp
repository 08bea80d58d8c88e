/*
 * Forwards the physics operations of the managed API to the engine and describes the physics types
 * to the runtime. A forwarding method names its engine function by a managed signature string and
 * spells out the native pointer type beside it, so the two have to change together. Vectors travel
 * by address: a getter passes a local for the engine to fill, a setter passes its own by-value
 * parameter. Methods on the collision and hit records pick a component from the references stored
 * there. The 2D queries share one list, created if needed before the engine is called.
 */
#include "Managed/ZavelEngine/Physics/Physics.h"

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixEnumerator.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{

// Walks a contact array, boxing each record, as the array's own enumerator does.
struct ContactEnumerator : Vantix::Enumerator
{
    VANTIX_OBJECT(ContactEnumerator);
    VANTIX_FIELD(ArrayRef<ContactPoint>, contacts, kFieldPrivate);
    // Starts before the first contact, so MoveNext has to run once before there is a current
    // element.
    VANTIX_FIELD(int32_t, index, kFieldPrivate) = -1;

    bool MoveNext()
    {
        // Tests the next position before moving. With two contacts the index goes -1, 0, 1, and
        // the third call finds 2 >= 2 and ends the walk; an empty array ends on the first call, as
        // 0 >= 0.
        if (index + 1 >= contacts->Length())
        {
            // Parks the index at the length, so any further call again fails the test above and
            // keeps returning false.
            index = contacts->Length();
            // Drops the last boxed contact, so a finished enumerator neither offers it nor keeps
            // it alive.
            _current = nullptr;
            return false;
        }
        ++index;
        // Boxing copies the contact into a new object. Each step therefore allocates one, and
        // changing the box leaves the array element as it was.
        _current = Ref<System::Object>(reinterpret_cast<System::Object*>(Box((*contacts)[index])));
        return true;
    }
};
} // namespace

// ---- Rigidbody ------------------------------------------------------------------------------
Vector3 Rigidbody::get_velocity()
{
    Vector3 v;
    // The engine writes the result through the pointer instead of returning it, hence the local.
    // Its address only has to stay valid for the length of the call.
    VANTIX_ICALL(void (*)(Rigidbody*, Vector3*), "ZavelEngine.Rigidbody::INTERNAL_get_velocity(ZavelEngine.Vector3&)")(this, &v);
    return v;
}
void Rigidbody::set_velocity(Vector3 value)
{
    // The address is that of this method's own copy, so the caller's vector cannot be changed
    // through it.
    VANTIX_ICALL(void (*)(Rigidbody*, Vector3*), "ZavelEngine.Rigidbody::INTERNAL_set_velocity(ZavelEngine.Vector3&)")(this, &value);
}
void Rigidbody::set_drag(float value)
{
    VANTIX_ICALL(void (*)(Rigidbody*, float), "ZavelEngine.Rigidbody::set_drag(System.Single)")(this, value);
}
void Rigidbody::set_mass(float value)
{
    VANTIX_ICALL(void (*)(Rigidbody*, float), "ZavelEngine.Rigidbody::set_mass(System.Single)")(this, value);
}
void Rigidbody::set_useGravity(bool value)
{
    // A managed Boolean crosses as an int32_t here, so Flag converts the argument to match the
    // pointer type. The other bool setters do the same, and bool results come back as int32_t and
    // are compared with 0.
    VANTIX_ICALL(void (*)(Rigidbody*, int32_t), "ZavelEngine.Rigidbody::set_useGravity(System.Boolean)")(this, Flag(value));
}
void Rigidbody::set_isKinematic(bool value)
{
    VANTIX_ICALL(void (*)(Rigidbody*, int32_t), "ZavelEngine.Rigidbody::set_isKinematic(System.Boolean)")(this, Flag(value));
}
void Rigidbody::set_constraints(RigidbodyConstraints value)
{
    // The enum crosses as its plain number, so a combined mask such as FreezePositionX with
    // FreezeRotationY (2 + 32) arrives as 34.
    VANTIX_ICALL(void (*)(Rigidbody*, int32_t), "ZavelEngine.Rigidbody::set_constraints(ZavelEngine.RigidbodyConstraints)")(
        this, static_cast<int32_t>(value));
}
void Rigidbody::set_collisionDetectionMode(CollisionDetectionMode value)
{
    VANTIX_ICALL(void (*)(Rigidbody*, int32_t), "ZavelEngine.Rigidbody::set_collisionDetectionMode(ZavelEngine.CollisionDetectionMode)")(
        this, static_cast<int32_t>(value));
}
void Rigidbody::AddForce(Vector3 force, ForceMode mode)
{
    // The INTERNAL_CALL_ signatures list the object as an explicit first parameter, while the
    // property signatures above leave it out. The native call is the same in both cases: the
    // object pointer goes first.
    VANTIX_ICALL(void (*)(Rigidbody*, Vector3*, int32_t),
                 "ZavelEngine.Rigidbody::INTERNAL_CALL_AddForce(ZavelEngine.Rigidbody,ZavelEngine.Vector3&,ZavelEngine.ForceMode)")(
        this, &force, static_cast<int32_t>(mode));
}
void Rigidbody::AddTorque(Vector3 torque, ForceMode mode)
{
    VANTIX_ICALL(void (*)(Rigidbody*, Vector3*, int32_t),
                 "ZavelEngine.Rigidbody::INTERNAL_CALL_AddTorque(ZavelEngine.Rigidbody,ZavelEngine.Vector3&,ZavelEngine.ForceMode)")(
        this, &torque, static_cast<int32_t>(mode));
}
void Rigidbody::AddExplosionForce(float explosionForce, Vector3 explosionPosition, float explosionRadius)
{
    // The radius and the 0.0f after it have the same type in the signature, so swapping them would
    // still compile; the order is force, position, radius, modifier, mode.
    VANTIX_ICALL(void (*)(Rigidbody*, float, Vector3*, float, float, int32_t),
                 "ZavelEngine.Rigidbody::INTERNAL_CALL_AddExplosionForce(ZavelEngine.Rigidbody,System.Single,ZavelEngine.Vector3&,"
                 "System.Single,System.Single,ZavelEngine.ForceMode)")(this, explosionForce, &explosionPosition, explosionRadius, 0.0f,
                                                                      static_cast<int32_t>(ForceMode::Force));
}

// ---- colliders and constant force -----------------------------------------------------------
bool Collider::get_enabled() { return VANTIX_ICALL(int32_t (*)(Collider*), "ZavelEngine.Collider::get_enabled()")(this) != 0; }
void Collider::set_enabled(bool value)
{
    VANTIX_ICALL(void (*)(Collider*, int32_t), "ZavelEngine.Collider::set_enabled(System.Boolean)")(this, Flag(value));
}
Ref<Rigidbody> Collider::get_attachedRigidbody()
{
    // The engine answers with an untyped runtime object, and Wrap turns it into the typed
    // reference.
    return Wrap<Rigidbody>(VANTIX_ICALL(RtObject* (*)(Collider*), "ZavelEngine.Collider::get_attachedRigidbody()")(this));
}
void Collider::set_isTrigger(bool value)
{
    VANTIX_ICALL(void (*)(Collider*, int32_t), "ZavelEngine.Collider::set_isTrigger(System.Boolean)")(this, Flag(value));
}
Vector3 BoxCollider::get_size()
{
    Vector3 v;
    VANTIX_ICALL(void (*)(BoxCollider*, Vector3*), "ZavelEngine.BoxCollider::INTERNAL_get_size(ZavelEngine.Vector3&)")(this, &v);
    return v;
}
void ConstantForce::set_force(Vector3 value)
{
    VANTIX_ICALL(void (*)(ConstantForce*, Vector3*), "ZavelEngine.ConstantForce::INTERNAL_set_force(ZavelEngine.Vector3&)")(this, &value);
}
Ref<Rigidbody2D> Collider2D::get_attachedRigidbody()
{
    return Wrap<Rigidbody2D>(VANTIX_ICALL(RtObject* (*)(Collider2D*), "ZavelEngine.Collider2D::get_attachedRigidbody()")(this));
}
bool Collider2D::OverlapPoint(Vector2 point)
{
    return VANTIX_ICALL(int32_t (*)(Collider2D*, Vector2*),
                        "ZavelEngine.Collider2D::INTERNAL_CALL_OverlapPoint(ZavelEngine.Collider2D,ZavelEngine.Vector2&)")(this, &point) != 0;
}

// ---- records --------------------------------------------------------------------------------
Ref<Component> Collision::ChosenComponent() const
{
    if (m_Rigidbody != nullptr) // a destroyed rigid body counts as none
        return m_Rigidbody;
    // Returned without a test, so when both references are null the result is null as well and the
    // caller has to cope with it.
    return m_Collider;
}
Ref<Transform> Collision::GetTransform() { return ChosenComponent()->get_transform(); }
Ref<GameObject> Collision::GetGameObject() { return ChosenComponent()->get_gameObject(); }
Ref<System::Object> Collision::GetEnumerator()
{
    Ref<ContactEnumerator> e = New<ContactEnumerator>();
    // The enumerator refers to the same array and takes no copy of it. A contact is copied only
    // when MoveNext reaches it, so an element changed before then is seen in its changed form.
    e->contacts = ArrayRef<ContactPoint>(m_Contacts.Checked());
    return e;
}

Ref<Component> Collision2D::ChosenComponent() const
{
    // The body wins over the collider. When the two sit on different objects, the transform and
    // game object below are those of the body's object.
    if (m_Rigidbody != nullptr)
        return m_Rigidbody;
    return m_Collider;
}
Ref<Transform> Collision2D::GetTransform() { return ChosenComponent()->get_transform(); }
Ref<GameObject> Collision2D::GetGameObject() { return ChosenComponent()->get_gameObject(); }

Ref<Rigidbody2D> RaycastHit2D::GetRigidbody() const
{
    // The record stores no body, so it is asked of the collider at each call and reflects the
    // attachment now, not at the time of the query. The test lets a miss give a null reference
    // instead of a call on a null collider.
    return m_Collider != nullptr ? m_Collider->get_attachedRigidbody() : Ref<Rigidbody2D>();
}
Ref<Transform> RaycastHit2D::GetTransform() const
{
    // Kept in a local, because a second GetRigidbody would mean a second internal call.
    Ref<Rigidbody2D> body = GetRigidbody();
    if (body != nullptr)
        return body->get_transform();
    // A null body has two causes, a collider without a body or no collider at all, so the collider
    // still needs its own test.
    if (m_Collider != nullptr)
        return m_Collider->get_transform();
    // A miss ends here with null, whereas Collision2D::GetTransform uses its chosen component
    // without testing it.
    return nullptr;
}

// ---- queries --------------------------------------------------------------------------------
Vector3 Physics::get_gravity()
{
    Vector3 v;
    VANTIX_ICALL(void (*)(Vector3*), "ZavelEngine.Physics::INTERNAL_get_gravity(ZavelEngine.Vector3&)")(&v);
    return v;
}

bool Physics::Internal_Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance, int32_t layerMask,
                               QueryTriggerInteraction queryTriggerInteraction)
{
    // hitInfo is the caller's own record and is filled in place, while origin and direction are
    // copies. The returned flag, not the contents of the record, tells whether something was hit.
    return VANTIX_ICALL(int32_t (*)(Vector3*, Vector3*, RaycastHit*, float, int32_t, int32_t),
                        "ZavelEngine.Physics::INTERNAL_CALL_Internal_Raycast(ZavelEngine.Vector3&,ZavelEngine.Vector3&,"
                        "ZavelEngine.RaycastHit&,System.Single,System.Int32,ZavelEngine.QueryTriggerInteraction)")(
               &origin, &direction, &hitInfo, maxDistance, layerMask, static_cast<int32_t>(queryTriggerInteraction)) != 0;
}

ArrayRef<RaycastHit> Physics::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask,
                                         QueryTriggerInteraction queryTriggerInteraction)
{
    RtObject* hits = VANTIX_ICALL(RtObject* (*)(Vector3*, Vector3*, float, int32_t, int32_t),
                                  "ZavelEngine.Physics::INTERNAL_CALL_RaycastAll(ZavelEngine.Vector3&,ZavelEngine.Vector3&,System.Single,"
                                  "System.Int32,ZavelEngine.QueryTriggerInteraction)")(&origin, &direction, maxDistance, layerMask,
                                                                                       static_cast<int32_t>(queryTriggerInteraction));
    // The cast is unchecked: it relies on the engine returning an array whose elements have
    // exactly the layout of RaycastHit.
    return ArrayRef<RaycastHit>(reinterpret_cast<System::Array<RaycastHit>*>(hits));
}

ListRef<Ref<Rigidbody2D>> Physics2D::LastDisabledRigidbody2D()
{
    // A function-local static is built once, at the first call, and C++ guards that step against
    // concurrent callers. Later calls return the same list, which this reference keeps alive for
    // the rest of the process.
    static ListRef<Ref<Rigidbody2D>> list = New<System::Collections::Generic::List<Ref<Rigidbody2D>>>();
    return list;
}

RaycastHit2D Physics2D::RaycastDepth(Vector2 origin, Vector2 direction, float distance, int32_t layerMask, float minDepth, float maxDepth)
{
    LastDisabledRigidbody2D(); // the class's static constructor
    // The record has to start out empty: the engine's own result is dropped further down, so a
    // null collider left in it is what marks a miss.
    RaycastHit2D hit{};
    Internal_Raycast(origin, direction, distance, layerMask, minDepth, maxDepth, hit);
    return hit;
}

void Physics2D::Internal_Raycast(Vector2 origin, Vector2 direction, float distance, int32_t layerMask, float minDepth, float maxDepth,
                                 RaycastHit2D& raycastHit)
{
    // Repeated because this method is public and can be called without RaycastDepth. When the list
    // already exists, the call only fetches it.
    LastDisabledRigidbody2D();
    // The int32_t result is ignored; callers learn of a hit from the collider in raycastHit.
    VANTIX_ICALL(int32_t (*)(Vector2*, Vector2*, float, int32_t, float, float, RaycastHit2D*),
                 "ZavelEngine.Physics2D::INTERNAL_CALL_Internal_Raycast(ZavelEngine.Vector2&,ZavelEngine.Vector2&,System.Single,"
                 "System.Int32,System.Single,System.Single,ZavelEngine.RaycastHit2D&)")(&origin, &direction, distance, layerMask,
                                                                                         minDepth, maxDepth, &raycastHit);
}

ArrayRef<RaycastHit2D> Physics2D::GetRayIntersectionAll(Ray ray, float distance, int32_t layerMask)
{
    LastDisabledRigidbody2D();
    // The ray goes over as one structure by address, unlike the 3D ray helpers, which split it
    // into origin and direction first.
    RtObject* hits = VANTIX_ICALL(RtObject* (*)(Ray*, float, int32_t),
                                  "ZavelEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll(ZavelEngine.Ray&,System.Single,System.Int32)")(
        &ray, distance, layerMask);
    return ArrayRef<RaycastHit2D>(reinterpret_cast<System::Array<RaycastHit2D>*>(hits));
}
} // namespace ZavelEngine

using namespace ZavelEngine;

// The enumerator sits in an unnamed namespace, so this definition can name it only from within
// this same source file. It carries no type flags, so unlike the other classes it is not marked
// public.
VANTIX_DEFINE(ZavelEngine::ContactEnumerator, Vantix::Enumerator, "ZavelEngine.dll", "ZavelEngine", "ContactEnumerator", 0)
{
    VANTIX_METHOD_AS(MoveNext, kMethodPublic | kMethodVirtual);
}
// Only velocity and AddForce are listed for the runtime; the remaining operations are C++ methods
// without an entry here. The base named in the macro repeats the C++ base and has to follow it if
// that changes.
VANTIX_DEFINE(Rigidbody, Component, "ZavelEngine.dll", "ZavelEngine", "Rigidbody", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(velocity);
    VANTIX_METHOD(AddForce);
}
VANTIX_DEFINE(Collider, Component, "ZavelEngine.dll", "ZavelEngine", "Collider", kTypePublic)
{
    VANTIX_PROPERTY(enabled);
    VANTIX_PROPERTY(attachedRigidbody);
}
VANTIX_DEFINE(BoxCollider, Collider, "ZavelEngine.dll", "ZavelEngine", "BoxCollider", kTypePublic | kTypeSealed) { VANTIX_PROPERTY(size); }
VANTIX_DEFINE(CharacterController, Collider, "ZavelEngine.dll", "ZavelEngine", "CharacterController", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ConstantForce, Behaviour, "ZavelEngine.dll", "ZavelEngine", "ConstantForce", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(Rigidbody2D, Component, "ZavelEngine.dll", "ZavelEngine", "Rigidbody2D", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(Collider2D, Component, "ZavelEngine.dll", "ZavelEngine", "Collider2D", kTypePublic) { VANTIX_PROPERTY(attachedRigidbody); }
// The body is empty because the fields are already declared with VANTIX_FIELD inside the struct;
// the same holds for the other records below.
VANTIX_DEFINE_STRUCT(ContactPoint, "ZavelEngine.dll", "ZavelEngine", "ContactPoint") {}
VANTIX_DEFINE_STRUCT(ContactPoint2D, "ZavelEngine.dll", "ZavelEngine", "ContactPoint2D") {}
VANTIX_DEFINE(Collision, System::Object, "ZavelEngine.dll", "ZavelEngine", "Collision", kTypePublic) {}
VANTIX_DEFINE(Collision2D, System::Object, "ZavelEngine.dll", "ZavelEngine", "Collision2D", kTypePublic) {}
VANTIX_DEFINE(ControllerColliderHit, System::Object, "ZavelEngine.dll", "ZavelEngine", "ControllerColliderHit", kTypePublic) {}
VANTIX_DEFINE_STRUCT(RaycastHit, "ZavelEngine.dll", "ZavelEngine", "RaycastHit") {}
VANTIX_DEFINE_STRUCT(RaycastHit2D, "ZavelEngine.dll", "ZavelEngine", "RaycastHit2D") {}
VANTIX_DEFINE(Physics, System::Object, "ZavelEngine.dll", "ZavelEngine", "Physics", kTypePublic) {}
VANTIX_DEFINE(Physics2D, System::Object, "ZavelEngine.dll", "ZavelEngine", "Physics2D", kTypePublic) {}

void RegisterZavelEnginePhysicsClasses()
{
    // The enums come first, ahead of Rigidbody, whose methods take three of them. Further down,
    // Collider precedes BoxCollider and CharacterController, so a base is listed before the types
    // derived from it.
    RegisterManagedClass<QueryTriggerInteraction>();
    RegisterManagedClass<ForceMode>();
    RegisterManagedClass<RigidbodyConstraints>();
    RegisterManagedClass<CollisionDetectionMode>();
    RegisterManagedClass<Rigidbody>();
    RegisterManagedClass<Collider>();
    RegisterManagedClass<BoxCollider>();
    RegisterManagedClass<CharacterController>();
    RegisterManagedClass<ConstantForce>();
    RegisterManagedClass<Rigidbody2D>();
    RegisterManagedClass<Collider2D>();
    RegisterManagedClass<ContactPoint>();
    RegisterManagedClass<ContactPoint2D>();
    RegisterManagedClass<Collision>();
    RegisterManagedClass<Collision2D>();
    RegisterManagedClass<ControllerColliderHit>();
    RegisterManagedClass<RaycastHit>();
    RegisterManagedClass<RaycastHit2D>();
    RegisterManagedClass<Physics>();
    RegisterManagedClass<Physics2D>();
}
