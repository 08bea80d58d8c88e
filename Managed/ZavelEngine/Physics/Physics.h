// The physics share of the managed engine API: the 3D and 2D component wrappers, the records the
// physics fills for collision messages and queries, and the static query entry points. Each
// operation is one internal call; the managed side only fills overload defaults, copies value
// arguments into locals it passes by address, and derives references from the records.
#pragma once

#include <cmath>
#include <limits>

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace ZavelEngine
{
// Whether queries see trigger colliders (UseGlobal: the physics settings decide).
enum class QueryTriggerInteraction : int32_t
{
    // The queries pass these numbers straight to the engine, so renumbering a value would change
    // what a query means.
    UseGlobal = 0,
    Ignore = 1,
    Collide = 2,
};

enum class ForceMode : int32_t
{
    Force = 0,
    Impulse = 1,
    VelocityChange = 2,
    // The values jump from 2 to 5, so they cannot serve as array indices or be looped over as a
    // dense range.
    Acceleration = 5,
};

// A bit mask whose lowest bit (1) has no name. An enum class has no built-in | operator, so
// combining values takes either casts or operators defined for the type.
enum class RigidbodyConstraints : int32_t
{
    None = 0,
    FreezePositionX = 2,
    FreezePositionY = 4,
    FreezePositionZ = 8,
    // The three position bits together: 2 + 4 + 8 = 14.
    FreezePosition = 14,
    FreezeRotationX = 16,
    FreezeRotationY = 32,
    FreezeRotationZ = 64,
    // The three rotation bits together: 16 + 32 + 64 = 112.
    FreezeRotation = 112,
    // Both groups together: 14 + 112 = 126. A new single-axis bit would have to be added here and
    // to its group.
    FreezeAll = 126,
};

enum class CollisionDetectionMode : int32_t
{
    Discrete = 0,
    Continuous = 1,
    ContinuousDynamic = 2,
};

// ---- 3D components -------------------------------------------------------------------------

struct Rigidbody : Component
{
    // The wrapper declares no fields of its own. Velocity, the one value that can be read back, is
    // asked of the engine at each call and is not cached.
    VANTIX_OBJECT(Rigidbody);

    Vector3 get_velocity();
    void set_velocity(Vector3 value);
    void set_drag(float value);
    void set_mass(float value);
    void set_useGravity(bool value);
    void set_isKinematic(bool value);
    void set_constraints(RigidbodyConstraints value);
    void set_collisionDetectionMode(CollisionDetectionMode value);

    void AddForce(Vector3 force, ForceMode mode);
    // The shorthands have names of their own, so AddForce stands for exactly one function, which
    // is how the registration block names it. All variants end in that function.
    void AddForce2(Vector3 force) { AddForce(force, ForceMode::Force); }
    void AddForceXYZ(float x, float y, float z, ForceMode mode) { AddForce(Vector3(x, y, z), mode); }
    void AddTorque(Vector3 torque, ForceMode mode);
    void AddTorqueXYZ(float x, float y, float z, ForceMode mode) { AddTorque(Vector3(x, y, z), mode); }
    // Upwards modifier 0 and mode Force.
    void AddExplosionForce(float explosionForce, Vector3 explosionPosition, float explosionRadius);
};

// Derives from Component and not from Behaviour, so the enabled switch is declared here with its
// own internal calls. BoxCollider and CharacterController inherit it.
struct Collider : Component
{
    VANTIX_OBJECT(Collider);

    bool get_enabled();
    void set_enabled(bool value);
    Ref<Rigidbody> get_attachedRigidbody();
    void set_isTrigger(bool value);
};

struct BoxCollider : Collider
{
    VANTIX_OBJECT(BoxCollider);
    Vector3 get_size();
};

// The receiver of "OnControllerColliderHit"; no operation of its own here.
struct CharacterController : Collider
{
    VANTIX_OBJECT(CharacterController);
};

// A behaviour: while it is switched off the body gets no force.
struct ConstantForce : Behaviour
{
    VANTIX_OBJECT(ConstantForce);
    void set_force(Vector3 value);
};

// ---- 2D components -------------------------------------------------------------------------

struct Rigidbody2D : Component
{
    VANTIX_OBJECT(Rigidbody2D);
};

// Unrelated to Collider: the 2D and 3D wrappers have only Component in common, so neither can
// stand in for the other in a record or a query.
struct Collider2D : Component
{
    VANTIX_OBJECT(Collider2D);

    Ref<Rigidbody2D> get_attachedRigidbody();
    bool OverlapPoint(Vector2 point);
};

// ---- records -------------------------------------------------------------------------------

// One contact of a 3D collision, filled by the engine.
struct ContactPoint
{
    VANTIX_STRUCT(ContactPoint);
    VANTIX_FIELD(Vector3, m_Point);
    VANTIX_FIELD(Vector3, m_Normal);
    // The two colliders are given as instance ids and not as references, so this record, unlike
    // ContactPoint2D, keeps no object alive.
    VANTIX_FIELD(int32_t, m_ThisColliderInstanceID) = 0;
    VANTIX_FIELD(int32_t, m_OtherColliderInstanceID) = 0;

    Vector3 get_point() const { return m_Point; }
    Vector3 get_normal() const { return m_Normal; }
};
// Two vectors of 12 bytes and two ids of 4 make 32. The records lie side by side in the contact
// array, so a field more or less would shift every element after the first.
static_assert(sizeof(ContactPoint) == 32, "filled by the engine");

// One contact of a 2D collision, filled by the engine.
struct ContactPoint2D
{
    VANTIX_STRUCT(ContactPoint2D);
    VANTIX_FIELD(Vector2, m_Point);
    VANTIX_FIELD(Vector2, m_Normal);
    VANTIX_FIELD(Ref<Collider2D>, m_Collider);
    VANTIX_FIELD(Ref<Collider2D>, m_OtherCollider);

    Vector2 get_point() const { return m_Point; }
    Vector2 get_normal() const { return m_Normal; }
    Ref<Collider2D> get_collider() const { return m_Collider; }
    Ref<Collider2D> get_otherCollider() const { return m_OtherCollider; }
};
// Two vectors of 8 bytes leave 16 for the two references, so the size holds only where a reference
// takes 8 bytes, that is in a 64-bit build.
static_assert(sizeof(ContactPoint2D) == 32, "filled by the engine");

// What one receiving side of a 3D collision sees; created and filled by the physics.
struct Collision : System::Object
{
    VANTIX_OBJECT(Collision);
    VANTIX_FIELD(Vector3, m_Impulse, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vector3, m_RelativeVelocity, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<Rigidbody>, m_Rigidbody, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<Collider>, m_Collider, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vantix::ArrayRef<ContactPoint>, m_Contacts, Vantix::kFieldPrivate);

    Vector3 GetImpulse() const { return m_Impulse; }
    Vector3 GetRelativeVelocity() const { return m_RelativeVelocity; }
    Ref<Rigidbody> GetRigidbody() const { return m_Rigidbody; }
    Ref<Collider> GetCollider() const { return m_Collider; }
    // Hands out the array itself. A caller that changes an element changes what later readers of
    // this collision see.
    Vantix::ArrayRef<ContactPoint> GetContacts() const { return m_Contacts; }
    // The rigid body unless it is null or destroyed, else the collider; null raises.
    Ref<Transform> GetTransform();
    // Makes the same choice as GetTransform, so both results belong to the same object.
    Ref<GameObject> GetGameObject();
    Ref<System::Object> GetEnumerator(); // the contact array's own enumerator
    // Despite the name this is the relative velocity unchanged; the stored impulse plays no part
    // in it.
    [[deprecated("Use Collision.relativeVelocity instead.")]] Vector3 get_impactForceSum() const { return m_RelativeVelocity; }
    [[deprecated("Will always return zero.")]] Vector3 get_frictionForceSum() const { return Vector3(); }
    [[deprecated("Please use Collision.rigidbody, Collision.transform or Collision.collider instead")]] Ref<Component> get_other() const
    {
        // Gives the chosen component itself, so with neither reference set it returns null, where
        // GetTransform would raise.
        return ChosenComponent();
    }

private:
    Ref<Component> ChosenComponent() const;
};

// The 2D counterpart of Collision. It has no impulse but carries an enabled flag, and each of its
// contacts holds collider references.
struct Collision2D : System::Object
{
    VANTIX_OBJECT(Collision2D);
    VANTIX_FIELD(Ref<Rigidbody2D>, m_Rigidbody, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<Collider2D>, m_Collider, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vantix::ArrayRef<ContactPoint2D>, m_Contacts, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vector2, m_RelativeVelocity, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_Enabled, Vantix::kFieldPrivate) = 0; // a bool in an int-sized slot

    // Only the low byte counts, because the bool occupies just that part of the slot and the other
    // bytes need not be zero. A slot value of 1 reads as true, while 256 has a zero low byte and
    // reads as false.
    bool GetEnabled() const { return static_cast<uint8_t>(m_Enabled) != 0; }
    Ref<Rigidbody2D> GetRigidbody() const { return m_Rigidbody; }
    Ref<Collider2D> GetCollider() const { return m_Collider; }
    Vantix::ArrayRef<ContactPoint2D> GetContacts() const { return m_Contacts; }
    Vector2 GetRelativeVelocity() const { return m_RelativeVelocity; }
    Ref<Transform> GetTransform();
    Ref<GameObject> GetGameObject();

private:
    Ref<Component> ChosenComponent() const;
};

struct ControllerColliderHit : System::Object
{
    VANTIX_OBJECT(ControllerColliderHit);
    VANTIX_FIELD(Ref<CharacterController>, m_Controller, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<Collider>, m_Collider, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vector3, m_Point, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vector3, m_Normal, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vector3, m_MoveDirection, Vantix::kFieldPrivate);
    VANTIX_FIELD(float, m_MoveLength, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_Push, Vantix::kFieldPrivate) = 0;

    Ref<CharacterController> GetController() const { return m_Controller; }
    Ref<Collider> GetCollider() const { return m_Collider; }
    // This and the next two getters go through the collider without a null test, so they need a
    // record with its collider set. The object and transform are the collider's own, even when a
    // body is attached, unlike in Collision.
    Ref<Rigidbody> GetRigidbody() { return m_Collider->get_attachedRigidbody(); }
    Ref<GameObject> GetGameObject() { return m_Collider->get_gameObject(); }
    Ref<Transform> GetTransform() { return m_Collider->get_transform(); }
    Vector3 GetPoint() const { return m_Point; }
    Vector3 GetNormal() const { return m_Normal; }
    Vector3 GetMoveDirection() const { return m_MoveDirection; }
    float GetMoveLength() const { return m_MoveLength; }
    // Tests the whole integer, unlike Collision2D::GetEnabled; SetPush stores exactly 1 or 0.
    bool GetPush() const { return m_Push != 0; }
    // The one setter method among the records here. It changes this object's field and makes no
    // engine call.
    void SetPush(bool value) { m_Push = value ? 1 : 0; }
};

// A 3D query's hit, filled by the engine.
struct RaycastHit
{
    VANTIX_STRUCT(RaycastHit);
    VANTIX_FIELD(Vector3, m_Point);
    VANTIX_FIELD(Vector3, m_Normal);
    VANTIX_FIELD(int32_t, m_FaceID) = 0;
    VANTIX_FIELD(float, m_Distance) = 0;
    VANTIX_FIELD(Vector2, m_UV); // not written by the raycasts here
    VANTIX_FIELD(Ref<Collider>, m_Collider);

    Vector3 GetPoint() const { return m_Point; }
    Vector3 GetNormal() const { return m_Normal; }
    float GetDistance() const { return m_Distance; }
    Ref<Collider> GetCollider() const { return m_Collider; }
};
// 12 + 12 for the vectors, 4 + 4 for face and distance, 8 for the UV and 8 for the reference make
// 48. m_UV has to stay, although the raycasts leave it alone, because it keeps the collider at
// offset 40.
static_assert(sizeof(RaycastHit) == 48, "filled by the engine");

// A 2D query's hit, filled by the engine; a zero record (null collider) is a miss.
struct RaycastHit2D
{
    VANTIX_STRUCT(RaycastHit2D);
    VANTIX_FIELD(Vector2, m_Centroid); // left alone by the 2D raycast
    VANTIX_FIELD(Vector2, m_Point);
    VANTIX_FIELD(Vector2, m_Normal);
    VANTIX_FIELD(float, m_Distance) = 0;
    VANTIX_FIELD(float, m_Fraction) = 0;
    VANTIX_FIELD(Ref<Collider2D>, m_Collider);

    Vector2 GetPoint() const { return m_Point; }
    Vector2 GetNormal() const { return m_Normal; }
    float GetFraction() const { return m_Fraction; }
    Ref<Collider2D> GetCollider() const { return m_Collider; }
    // Looked up through the collider at each call, since the record holds no body; null on a miss.
    Ref<Rigidbody2D> GetRigidbody() const;
    Ref<Transform> GetTransform() const;
};
// Three vectors of 8 bytes, two floats of 4 and one reference of 8 make 40. RaycastAll's 2D
// relative, GetRayIntersectionAll, returns arrays of this record, so the size is also the array's
// stride.
static_assert(sizeof(RaycastHit2D) == 40, "filled by the engine");

// ---- queries -------------------------------------------------------------------------------

constexpr float kQueryInfinity = std::numeric_limits<float>::infinity();

struct Physics : System::Object
{
    VANTIX_OBJECT(Physics);
    // A mask and not a layer number: 4 is 1 << 2, the bit of layer 2.
    static constexpr int32_t IgnoreRaycastLayer = 4;
    // -5 is ~4 in two's complement, that is, all 32 bits set except bit 2.
    static constexpr int32_t DefaultRaycastLayers = -5; // every layer but 2
    // All 32 bits set, so unlike the default mask it includes layer 2: -5 | 4 gives -1.
    static constexpr int32_t AllLayers = -1;

    static Vector3 get_gravity();

    // hitInfo is a plain reference and has no default, so a caller has to supply a record even
    // when only the yes or no matters.
    static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance = kQueryInfinity,
                        int32_t layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction queryTriggerInteraction = QueryTriggerInteraction::UseGlobal)
    {
        return Internal_Raycast(origin, direction, hitInfo, maxDistance, layerMask, queryTriggerInteraction);
    }
    static bool RaycastRay(Ray ray, RaycastHit& hitInfo, float maxDistance, int32_t layerMask)
    {
        return Raycast(ray.GetOrigin(), ray.GetDirection(), hitInfo, maxDistance, layerMask, QueryTriggerInteraction::UseGlobal);
    }
    static bool RaycastRayTrigger(Ray ray, RaycastHit& hitInfo, float maxDistance, int32_t layerMask,
                                  QueryTriggerInteraction queryTriggerInteraction)
    {
        return Raycast(ray.GetOrigin(), ray.GetDirection(), hitInfo, maxDistance, layerMask, queryTriggerInteraction);
    }
    // Passes through RaycastRay and Raycast to Internal_Raycast, picking up infinite distance and
    // the default mask here and UseGlobal in RaycastRay.
    static bool RaycastRayDefault(Ray ray, RaycastHit& hitInfo) { return RaycastRay(ray, hitInfo, kQueryInfinity, DefaultRaycastLayers); }
    static Vantix::ArrayRef<RaycastHit> RaycastAllRay(Ray ray, float maxDistance, int32_t layerMask)
    {
        // RaycastAll declares no default arguments, so the trigger setting has to be written out
        // here.
        return RaycastAll(ray.GetOrigin(), ray.GetDirection(), maxDistance, layerMask, QueryTriggerInteraction::UseGlobal);
    }
    static Vantix::ArrayRef<RaycastHit> RaycastAllRayTrigger(Ray ray, float maxDistance, int32_t layerMask,
                                                             QueryTriggerInteraction queryTriggerInteraction)
    {
        return RaycastAll(ray.GetOrigin(), ray.GetDirection(), maxDistance, layerMask, queryTriggerInteraction);
    }
    static Vantix::ArrayRef<RaycastHit> RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask,
                                                   QueryTriggerInteraction queryTriggerInteraction);
    // The single-hit 3D forms above all end here, so a change to how such a query reaches the
    // engine is made in one place.
    static bool Internal_Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance, int32_t layerMask,
                                 QueryTriggerInteraction queryTriggerInteraction);
};

struct Physics2D : System::Object
{
    VANTIX_OBJECT(Physics2D);
    // A separate constant with the same value as Physics::DefaultRaycastLayers; changing one does
    // not change the other.
    static constexpr int32_t DefaultRaycastLayers = -5;

    // The class's one static: bodies disabled last, kept for the engine; nothing here reads it.
    static Vantix::ListRef<Ref<Rigidbody2D>> LastDisabledRigidbody2D();

    static RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance = kQueryInfinity, int32_t layerMask = DefaultRaycastLayers)
    {
        // A depth range from minus to plus infinity shuts out no finite depth, so this form does
        // not filter by depth.
        return RaycastDepth(origin, direction, distance, layerMask, -kQueryInfinity, kQueryInfinity);
    }
    static RaycastHit2D RaycastDepth(Vector2 origin, Vector2 direction, float distance, int32_t layerMask, float minDepth, float maxDepth);
    // Returns nothing, so the caller should pass a fresh record and look at its collider
    // afterwards, as RaycastDepth does.
    static void Internal_Raycast(Vector2 origin, Vector2 direction, float distance, int32_t layerMask, float minDepth, float maxDepth,
                                 RaycastHit2D& raycastHit);
    static Vantix::ArrayRef<RaycastHit2D> GetRayIntersectionAll(Ray ray, float distance = kQueryInfinity,
                                                                int32_t layerMask = DefaultRaycastLayers);
};
} // namespace ZavelEngine

// These macros stand outside the namespace and so use qualified names. The enumerators are listed
// again by hand, so a value added to an enum has to be added here too.
VANTIX_ENUM(ZavelEngine::QueryTriggerInteraction, "ZavelEngine.dll", "ZavelEngine", "QueryTriggerInteraction", UseGlobal, Ignore, Collide);
VANTIX_ENUM(ZavelEngine::ForceMode, "ZavelEngine.dll", "ZavelEngine", "ForceMode", Force, Impulse, VelocityChange, Acceleration);
// The flags form is used because these values are combined. The sums FreezePosition,
// FreezeRotation and FreezeAll are listed as names in their own right.
VANTIX_FLAGS_ENUM(ZavelEngine::RigidbodyConstraints, "ZavelEngine.dll", "ZavelEngine", "RigidbodyConstraints", None, FreezePositionX,
                  FreezePositionY, FreezePositionZ, FreezePosition, FreezeRotationX, FreezeRotationY, FreezeRotationZ, FreezeRotation,
                  FreezeAll);
VANTIX_ENUM(ZavelEngine::CollisionDetectionMode, "ZavelEngine.dll", "ZavelEngine", "CollisionDetectionMode", Discrete, Continuous,
            ContinuousDynamic);
