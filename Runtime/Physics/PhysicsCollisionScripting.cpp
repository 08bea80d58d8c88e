/*
 * Turns one recorded contact pair into the managed Collision object that a script's collision
 * message receives. The caller first asks whether the receiver's scripts want a record, then has
 * one built for the side selected in the record. The build converts the native record to a view,
 * copies its contacts into a managed array, and fills a new managed object through structs that
 * mirror the managed field layout. A null result means there is no managed record.
 */
#include "Runtime/Physics/PhysicsCollisionScripting.h"

#include "Runtime/Objects/GameObject.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/IPhysics.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsScripting.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"

namespace
{
// ZavelEngine.ContactPoint and ZavelEngine.Collision as the record is written.
struct ManagedContactPoint
{
    // Two float triples and two ids: offsets 0, 12, 24 and 28.
    float point[3];
    float normal[3];
    int32_t thisColliderInstanceID;
    int32_t otherColliderInstanceID;
};
// This size is also the array's element stride, so a mismatch would shift each contact after the
// first.
static_assert(sizeof(ManagedContactPoint) == 32, "ContactPoint is 32 bytes");

// Laid over a live managed object by a cast, so field order and sizes must follow the managed
// class exactly.
struct ManagedCollision
{
    void* header[2];
    float impulse[3];
    float relativeVelocity[3];
    ScriptingObjectPtr rigidbody;
    ScriptingObjectPtr collider;
    ScriptingArrayPtr contacts;
};
// With 8-byte pointers: header 16, two vectors 24, three references 24, which makes 64.
static_assert(sizeof(ManagedCollision) == 64, "Collision fields follow the object header");

struct CollisionClasses
{
    ScriptingClassPtr collision = nullptr;
    ScriptingClassPtr contactPoint = nullptr;
};
// Looked up quietly: a build without the managed physics classes just sends null.
void FillCollisionClasses(CollisionClasses& c)
{
    c.collision = FindPhysicsScriptingClass("Collision", false);
    c.contactPoint = FindPhysicsScriptingClass("ContactPoint", false);
}
} // namespace

bool WantsManagedCollision(Zavel::GameObject& receiver, uint32_t supportedBits)
{
    return GetCodeManagerPtr() != nullptr && (receiver.GetSupportedMessages() & supportedBits) != 0;
}

void* CreateManagedCollision(const ContactPairRecord& record)
{
    IPhysics* physics = GetIPhysics();
    const CollisionClasses& classes = Scripting::GetModuleClassTable<CollisionClasses, &FillCollisionClasses>();
    // Checked before the conversion, so a missing class costs no allocation.
    if (physics == nullptr || classes.collision == nullptr || classes.contactPoint == nullptr)
        return nullptr;
    CollisionView view = physics->ConvertCollision(record);
    // A record without contacts gives an array of length zero, not null.
    ScriptingArrayPtr contacts = Scripting::NewArray(classes.contactPoint, sizeof(ManagedContactPoint), (intptr_t)view.contacts.size());
    for (size_t i = 0; i < view.contacts.size(); ++i)
    {
        const CollisionView::Contact& c = view.contacts[i];
        auto* out = static_cast<ManagedContactPoint*>(Scripting::GetArrayElementAddress(contacts, i, sizeof(ManagedContactPoint)));
        out->point[0] = c.point.x, out->point[1] = c.point.y, out->point[2] = c.point.z;
        out->normal[0] = c.normal.x, out->normal[1] = c.normal.y, out->normal[2] = c.normal.z;
        out->thisColliderInstanceID = c.thisCollider;
        out->otherColliderInstanceID = c.otherCollider;
    }
    auto* collision = reinterpret_cast<ManagedCollision*>(Scripting::InstantiateClass(classes.collision));
    if (collision == nullptr)
        return nullptr;
    collision->impulse[0] = view.impulse.x, collision->impulse[1] = view.impulse.y, collision->impulse[2] = view.impulse.z;
    collision->relativeVelocity[0] = view.relativeVelocity.x;
    collision->relativeVelocity[1] = view.relativeVelocity.y;
    collision->relativeVelocity[2] = view.relativeVelocity.z;
    collision->rigidbody = Scripting::GetOrCreateScriptingObject(view.otherRigidbody);
    collision->collider = Scripting::GetOrCreateScriptingObject(view.otherCollider);
    collision->contacts = contacts;
    return collision;
}
