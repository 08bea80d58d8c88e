// The native side of the 2D physics internal calls and the managed collision record.
#include <cmath>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Physics/PhysicsScripting.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DQueries.h"
#include "Runtime/Physics2D/Physics2DScripting.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"

typedef RtObject Wrapper;

namespace
{
// Callers use the result without a null test, so they depend on this call not returning for a
// wrapper that has no native object.
template<class T> T* NativeOrThrow(Wrapper* self) { return Scripting::ScriptingObjectToNative<T>(self); }
ScriptingObjectPtr WrapperOf(Object* object) { return Scripting::GetOrCreateScriptingObject(object); }

// Fills the table that GetPhysics2DScriptClasses returns. Users test the entries they need for
// null and then return null themselves.
void FillPhysics2DClasses(Physics2DScriptClasses& c)
{
    c.collision2D = FindPhysicsScriptingClass("Collision2D", true);
    c.contactPoint2D = FindPhysicsScriptingClass("ContactPoint2D", false);
    c.raycastHit2D = FindPhysicsScriptingClass("RaycastHit2D", false);
}

// The managed Ray: origin then direction.
struct ManagedRay
{
    // Managed code passes a pointer to its own struct, so field order and types have to match it
    // exactly.
    Vector3f origin;
    Vector3f direction;
};

// Writes straight into the managed record. Without withCentroid the centroid keeps whatever the
// caller had there; the array version sets it, since its elements are new.
void CopyHit(const RaycastHit2DRecord& hit, ManagedRaycastHit2D& out, bool withCentroid)
{
    if (withCentroid)
        out.centroid[0] = hit.centroid.x, out.centroid[1] = hit.centroid.y;
    out.point[0] = hit.point.x, out.point[1] = hit.point.y;
    out.normal[0] = hit.normal.x, out.normal[1] = hit.normal.y;
    out.distance = hit.distance;
    out.fraction = hit.fraction;
    out.collider = WrapperOf(hit.collider);
}

int32_t Icall_Physics2D_INTERNAL_CALL_Internal_Raycast(Vector2f* origin, Vector2f* direction, float distance, int32_t layerMask,
                                                       float minDepth, float maxDepth, ManagedRaycastHit2D* hit)
{
    RaycastHit2DRecord native;
    // There is room for one hit, hence the test for exactly 1 below. The cast keeps the mask's
    // bits, so -1 from managed code selects all 32 layers.
    int n = Raycast2D(*origin, *direction, (uint32_t)layerMask, false, &native, 1, distance, minDepth, maxDepth);
    // The record's first field is the caller's; without a hit nothing is written.
    if (n == 1)
        CopyHit(native, *hit, false);
    return n;
}

RtArray* Icall_Physics2D_INTERNAL_CALL_GetRayIntersectionAll(ManagedRay* ray, float distance, int32_t layerMask)
{
    std::vector<RaycastHit2DRecord> hits;
    GetRayIntersectionAll2D(ray->origin, ray->direction, (uint32_t)layerMask, hits, distance);
    ScriptingClassPtr klass = GetPhysics2DScriptClasses().raycastHit2D;
    // Null stands for a missing managed class; a ray that meets nothing asks for an array of
    // length zero instead.
    if (!klass)
        return nullptr;
    ScriptingArrayPtr array = Scripting::NewArray(klass, sizeof(ManagedRaycastHit2D), (intptr_t)hits.size());
    // The elements are structs stored inside the array, so each is filled in place. The size of
    // ManagedRaycastHit2D is the stride and must equal the managed element size.
    for (size_t i = 0; i < hits.size(); ++i)
        CopyHit(hits[i], *static_cast<ManagedRaycastHit2D*>(Scripting::GetArrayElementAddress(array, i, sizeof(ManagedRaycastHit2D))), true);
    return array;
}

Wrapper* Icall_Collider2D_get_attachedRigidbody(Wrapper* self) { return WrapperOf(NativeOrThrow<Collider2D>(self)->GetAttachedBody(true)); }

int32_t Icall_Collider2D_INTERNAL_CALL_OverlapPoint(Wrapper* self, Vector2f* point)
{
    return Scripting::BoolResult(NativeOrThrow<Collider2D>(self)->OverlapPoint(*point));
}
} // namespace

const Physics2DScriptClasses& GetPhysics2DScriptClasses()
{
    return Scripting::GetModuleClassTable<Physics2DScriptClasses, &FillPhysics2DClasses>();
}

// Builds the collision object as one receiver sees it, so the same contact needs a separate call
// with receiverIsA changed for the other side. Returns null when a class is missing or the object
// cannot be created.
void* CreateManagedCollision2D(const ContactRecord2D& record)
{
    const Physics2DScriptClasses& classes = GetPhysics2DScriptClasses();
    if (!classes.collision2D || !classes.contactPoint2D)
        return nullptr;
    // The receiver sees the other side; side A gets the normal and velocity turned round.
    bool toA = record.receiverIsA != 0;
    // For a normal of (0, 1) and a relative velocity of (3, 0), side A receives (0, -1) and (-3,
    // 0), while side B receives them unchanged.
    float sign = toA ? -1.0f : 1.0f;
    Wrapper* rigidbody = WrapperOf(toA ? record.bodyB : record.bodyA);
    Wrapper* collider = WrapperOf(toA ? record.colliderB : record.colliderA);
    // This is the receiver's own collider. In each contact point, otherCollider therefore names
    // the receiver's side and collider the side it touched.
    Wrapper* other = WrapperOf(toA ? record.colliderA : record.colliderB);
    // The record holds two points at most, so the count is limited before it sizes the array and
    // indexes points: 3 becomes 2 and -1 becomes 0.
    int count = record.pointCount < 0 ? 0 : (record.pointCount > 2 ? 2 : record.pointCount);
    ScriptingArrayPtr contacts = Scripting::NewArray(classes.contactPoint2D, sizeof(ManagedContactPoint2D), count);
    for (int i = 0; i < count; ++i)
    {
        auto* c = static_cast<ManagedContactPoint2D*>(Scripting::GetArrayElementAddress(contacts, (size_t)i, sizeof(ManagedContactPoint2D)));
        c->point[0] = record.points[i].x, c->point[1] = record.points[i].y;
        // The record has a single normal, repeated here for each point.
        c->normal[0] = sign * record.normal.x, c->normal[1] = sign * record.normal.y;
        c->collider = collider;
        c->otherCollider = other;
    }
    // The struct is laid over the new managed object, so its layout must match that of the managed
    // class.
    auto* collision = reinterpret_cast<ManagedCollision2D*>(Scripting::InstantiateClass(classes.collision2D));
    if (!collision)
        return nullptr;
    collision->rigidbody = rigidbody;
    collision->collider = collider;
    collision->contacts = contacts;
    collision->relativeVelocity[0] = sign * record.relativeVelocity.x;
    collision->relativeVelocity[1] = sign * record.relativeVelocity.y;
    collision->enabled = record.enabled;
    return collision;
}

void RegisterPhysics2DInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // The casts drop the signatures, so the compiler cannot check them: each name and parameter
    // list must agree with its managed declaration by hand.
    const Entry entries[] = {
        {"ZavelEngine.Collider2D::get_attachedRigidbody", reinterpret_cast<const void*>(&Icall_Collider2D_get_attachedRigidbody)},
        {"ZavelEngine.Collider2D::INTERNAL_CALL_OverlapPoint", reinterpret_cast<const void*>(&Icall_Collider2D_INTERNAL_CALL_OverlapPoint)},
        {"ZavelEngine.Physics2D::INTERNAL_CALL_Internal_Raycast", reinterpret_cast<const void*>(&Icall_Physics2D_INTERNAL_CALL_Internal_Raycast)},
        {"ZavelEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll",
         reinterpret_cast<const void*>(&Icall_Physics2D_INTERNAL_CALL_GetRayIntersectionAll)},
    };
    // The table is gone after this function, but the names are string literals and stay valid.
    for (const Entry& e : entries)
        rt_add_internal_call(e.name, e.fn);
}
