// The native side of the 3D physics internal calls: exactly the twenty the managed engine API
// calls, each under its managed name. Instance calls map their wrapper to the native object
// first (null or destroyed: NullReferenceException); value types travel by address; booleans
// arrive as 32-bit values. Main thread (managed code runs there).
#include <cmath>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/ConstantForce.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsQuery.h"
#include "Runtime/Physics/PhysicsScripting.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"

using Scripting::BoolArg;
using Scripting::BoolResult;
typedef RtObject Wrapper;

namespace
{
// The calls below dereference the result without a test and rely on the exception for null or
// destroyed objects.
template<class T> T* NativeOrThrow(Wrapper* self) { return Scripting::ScriptingObjectToNative<T>(self); }
ScriptingObjectPtr WrapperOf(Object* object) { return Scripting::GetOrCreateScriptingObject(object); }
}

namespace
{
// A direction of length at most 1e-5 asks nothing; otherwise the query runs along its unit.
bool UnitRay(const Vector3f& origin, const Vector3f& direction, Ray& ray)
{
    // Written as a negated comparison so that a NaN length is rejected too. The ray is left unset
    // on false, so callers must not use it then. Direction (0, 0, 5) has length 5 and becomes (0,
    // 0, 1), which makes distances independent of the length the script passed.
    float length = Magnitude(direction);
    if (!(length > 1e-5f))
        return false;
    ray.origin = origin;
    ray.direction = direction / length;
    return true;
}

// Writes into memory the caller supplies, either an array element or the script's own struct.
// Vectors are copied by component, and the native collider pointer is replaced by its managed
// wrapper.
void FillHit(const RaycastHit& hit, ManagedRaycastHit& out)
{
    out.point[0] = hit.point.x, out.point[1] = hit.point.y, out.point[2] = hit.point.z;
    out.normal[0] = hit.normal.x, out.normal[1] = hit.normal.y, out.normal[2] = hit.normal.z;
    out.faceID = (int32_t)hit.faceID;
    out.distance = hit.distance;
    out.uv[0] = hit.uv.x, out.uv[1] = hit.uv.y;
    out.collider = WrapperOf(hit.collider);
}

void Icall_Physics_INTERNAL_get_gravity(Vector3f* out)
{
    // Without a physics manager the script still gets a usable value, (0, -9.81, 0).
    PhysicsManager* manager = GetPhysicsManagerPtr();
    *out = manager ? manager->GetGravity() : Vector3f(0, -9.81f, 0);
}

// The query runs first because the managed array needs the final hit count. A direction that is
// too short skips the query and gives an empty array; null is returned just when the managed hit
// class is missing.
RtArray* Icall_Physics_INTERNAL_CALL_RaycastAll(Vector3f* origin, Vector3f* direction, float maxDistance, int32_t layerMask,
                                                        int32_t triggerInteraction)
{
    std::vector<RaycastHit> hits;
    Ray ray;
    if (UnitRay(*origin, *direction, ray))
        PhysicsQuery::RaycastAll(ray, (uint32_t)layerMask, triggerInteraction, maxDistance, hits);
    ScriptingClassPtr klass = GetPhysicsScriptingClasses().raycastHit;
    if (!klass)
        return nullptr;
    // The element size given here must equal the stride used in the loop, or hits would land at
    // wrong offsets.
    ScriptingArrayPtr array = Scripting::NewArray(klass, sizeof(ManagedRaycastHit), (intptr_t)hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
        FillHit(hits[i], *static_cast<ManagedRaycastHit*>(Scripting::GetArrayElementAddress(array, i, sizeof(ManagedRaycastHit))));
    return array;
}

// Returns 1 and fills the hit, or returns 0 for a miss or a direction that is too short.
int32_t Icall_Physics_INTERNAL_CALL_Internal_Raycast(Vector3f* origin, Vector3f* direction, ManagedRaycastHit* hit, float maxDistance,
                                                     int32_t layerMask, int32_t triggerInteraction)
{
    // Cleared up front so that both failure returns leave no stale collider in the script's
    // struct. The other fields keep what they held.
    hit->collider = nullptr;
    Ray ray;
    if (!UnitRay(*origin, *direction, ray))
        return 0;
    RaycastHit native;
    if (!PhysicsQuery::Raycast(ray, native, (uint32_t)layerMask, triggerInteraction, maxDistance))
        return 0;
    FillHit(native, *hit);
    return 1;
}

// The lookup comes before the write, so a failed lookup leaves the script's output untouched.
void Icall_Rigidbody_INTERNAL_get_velocity(Wrapper* self, Vector3f* out) { *out = NativeOrThrow<Rigidbody>(self)->GetVelocity(); }
void Icall_Rigidbody_INTERNAL_set_velocity(Wrapper* self, Vector3f* v) { NativeOrThrow<Rigidbody>(self)->SetVelocity(*v); }
void Icall_Rigidbody_set_drag(Wrapper* self, float v) { NativeOrThrow<Rigidbody>(self)->SetDrag(v); }
void Icall_Rigidbody_set_mass(Wrapper* self, float v) { NativeOrThrow<Rigidbody>(self)->SetMass(v); }
// BoolArg turns the 32-bit managed value into a native bool; the boolean setters below do the
// same.
void Icall_Rigidbody_set_useGravity(Wrapper* self, int32_t v) { NativeOrThrow<Rigidbody>(self)->SetUseGravity(BoolArg(v)); }
void Icall_Rigidbody_set_isKinematic(Wrapper* self, int32_t v) { NativeOrThrow<Rigidbody>(self)->SetIsKinematic(BoolArg(v)); }
// Constraint bits and modes pass through as plain integers, with no range check at this level, so
// any handling of odd values is up to Rigidbody.
void Icall_Rigidbody_set_constraints(Wrapper* self, int32_t v) { NativeOrThrow<Rigidbody>(self)->SetConstraints(v); }
void Icall_Rigidbody_set_collisionDetectionMode(Wrapper* self, int32_t v)
{
    NativeOrThrow<Rigidbody>(self)->SetCollisionDetectionMode(v);
}
// The vector is read through its address during the call, and the mode goes on unchanged.
void Icall_Rigidbody_INTERNAL_CALL_AddForce(Wrapper* self, Vector3f* force, int32_t mode)
{
    NativeOrThrow<Rigidbody>(self)->AddForce(*force, mode);
}
void Icall_Rigidbody_INTERNAL_CALL_AddTorque(Wrapper* self, Vector3f* torque, int32_t mode)
{
    NativeOrThrow<Rigidbody>(self)->AddTorque(*torque, mode);
}
// The position is the one argument passed by address, being a value type; the scalars arrive
// directly. The parameter order must match the managed declaration.
void Icall_Rigidbody_INTERNAL_CALL_AddExplosionForce(Wrapper* self, float force, Vector3f* position, float radius, float upwards,
                                                     int32_t mode)
{
    NativeOrThrow<Rigidbody>(self)->AddExplosionForce(force, *position, radius, upwards, mode);
}
// Writes the field directly instead of going through a setter, so nothing else happens at this
// moment.
void Icall_ConstantForce_INTERNAL_set_force(Wrapper* self, Vector3f* force) { NativeOrThrow<ConstantForce>(self)->m_Force = *force; }
// BoolResult widens the native bool to the 32-bit value managed code expects back.
int32_t Icall_Collider_get_enabled(Wrapper* self) { return BoolResult(NativeOrThrow<Collider>(self)->GetEnabled()); }
void Icall_Collider_set_enabled(Wrapper* self, int32_t v) { NativeOrThrow<Collider>(self)->SetEnabled(BoolArg(v)); }
// Returns the managed wrapper of the body, not the native pointer.
Wrapper* Icall_Collider_get_attachedRigidbody(Wrapper* self) { return WrapperOf(NativeOrThrow<Collider>(self)->GetRigidbody()); }
void Icall_Collider_set_isTrigger(Wrapper* self, int32_t v) { NativeOrThrow<Collider>(self)->SetIsTrigger(BoolArg(v)); }
void Icall_BoxCollider_INTERNAL_get_size(Wrapper* self, Vector3f* out) { *out = NativeOrThrow<BoxCollider>(self)->GetSize(); }

} // namespace

// Binds each managed method name to its native function. To add a call, write the function and
// give it a row in the table; without a row the managed method has nothing to bind to here.
void RegisterPhysicsInternalCalls()
{
    struct Entry
    {
        const char* name;
        // The cast to an untyped pointer erases the signature, so the compiler can't notice a
        // mismatch with the managed declaration. A changed parameter or return type has to be
        // changed on both sides.
        const void* fn;
    };
    // The table is local and gone after the return, but the names are string literals and the
    // functions are static code, so the pointers handed over stay valid.
    const Entry entries[] = {
        {"ZavelEngine.Physics::INTERNAL_get_gravity", reinterpret_cast<const void*>(&Icall_Physics_INTERNAL_get_gravity)},
        {"ZavelEngine.Physics::INTERNAL_CALL_RaycastAll", reinterpret_cast<const void*>(&Icall_Physics_INTERNAL_CALL_RaycastAll)},
        {"ZavelEngine.Physics::INTERNAL_CALL_Internal_Raycast", reinterpret_cast<const void*>(&Icall_Physics_INTERNAL_CALL_Internal_Raycast)},
        {"ZavelEngine.Rigidbody::INTERNAL_get_velocity", reinterpret_cast<const void*>(&Icall_Rigidbody_INTERNAL_get_velocity)},
        {"ZavelEngine.Rigidbody::INTERNAL_set_velocity", reinterpret_cast<const void*>(&Icall_Rigidbody_INTERNAL_set_velocity)},
        {"ZavelEngine.Rigidbody::set_drag", reinterpret_cast<const void*>(&Icall_Rigidbody_set_drag)},
        {"ZavelEngine.Rigidbody::set_mass", reinterpret_cast<const void*>(&Icall_Rigidbody_set_mass)},
        {"ZavelEngine.Rigidbody::set_useGravity", reinterpret_cast<const void*>(&Icall_Rigidbody_set_useGravity)},
        {"ZavelEngine.Rigidbody::set_isKinematic", reinterpret_cast<const void*>(&Icall_Rigidbody_set_isKinematic)},
        {"ZavelEngine.Rigidbody::set_constraints", reinterpret_cast<const void*>(&Icall_Rigidbody_set_constraints)},
        {"ZavelEngine.Rigidbody::set_collisionDetectionMode", reinterpret_cast<const void*>(&Icall_Rigidbody_set_collisionDetectionMode)},
        {"ZavelEngine.Rigidbody::INTERNAL_CALL_AddForce", reinterpret_cast<const void*>(&Icall_Rigidbody_INTERNAL_CALL_AddForce)},
        {"ZavelEngine.Rigidbody::INTERNAL_CALL_AddTorque", reinterpret_cast<const void*>(&Icall_Rigidbody_INTERNAL_CALL_AddTorque)},
        {"ZavelEngine.Rigidbody::INTERNAL_CALL_AddExplosionForce",
         reinterpret_cast<const void*>(&Icall_Rigidbody_INTERNAL_CALL_AddExplosionForce)},
        {"ZavelEngine.ConstantForce::INTERNAL_set_force", reinterpret_cast<const void*>(&Icall_ConstantForce_INTERNAL_set_force)},
        {"ZavelEngine.Collider::get_enabled", reinterpret_cast<const void*>(&Icall_Collider_get_enabled)},
        {"ZavelEngine.Collider::set_enabled", reinterpret_cast<const void*>(&Icall_Collider_set_enabled)},
        {"ZavelEngine.Collider::get_attachedRigidbody", reinterpret_cast<const void*>(&Icall_Collider_get_attachedRigidbody)},
        {"ZavelEngine.Collider::set_isTrigger", reinterpret_cast<const void*>(&Icall_Collider_set_isTrigger)},
        {"ZavelEngine.BoxCollider::INTERNAL_get_size", reinterpret_cast<const void*>(&Icall_BoxCollider_INTERNAL_get_size)},
    };
    for (const Entry& e : entries)
        rt_add_internal_call(e.name, e.fn);
}
