// The 2D physics as scripts see it: the four internal calls, the managed classes the 2D physics
// fills (Physics2DScriptClasses) and the managed Collision2D of a collision message. Main thread.
#pragma once

#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"

struct ContactRecord2D;

struct Physics2DScriptClasses
{
    ScriptingClassPtr collision2D = nullptr;
    ScriptingClassPtr contactPoint2D = nullptr;
    ScriptingClassPtr raycastHit2D = nullptr;
};
// Built on first use; dropped and built again with the scripting classes.
const Physics2DScriptClasses& GetPhysics2DScriptClasses();

// The managed layouts the calls write (RaycastHit2D 40 bytes, ContactPoint2D 32, Collision2D
// after the 16-byte object header).
struct ManagedRaycastHit2D
{
    float centroid[2];
    float point[2];
    float normal[2];
    float distance;
    float fraction;
    ScriptingObjectPtr collider;
};
static_assert(sizeof(ManagedRaycastHit2D) == 40, "RaycastHit2D is 40 bytes");

struct ManagedContactPoint2D
{
    float point[2];
    float normal[2];
    ScriptingObjectPtr collider;
    ScriptingObjectPtr otherCollider;
};
static_assert(sizeof(ManagedContactPoint2D) == 32, "ContactPoint2D is 32 bytes");

struct ManagedCollision2D
{
    void* header[2];
    ScriptingObjectPtr rigidbody;
    ScriptingObjectPtr collider;
    void* contacts; // ContactPoint2D[]
    float relativeVelocity[2];
    int32_t enabled; // read as its low byte
};

// The managed Collision2D that the receiving side of a collision record sees (null when the
// managed classes are missing).
void* CreateManagedCollision2D(const ContactRecord2D& record);

void RegisterPhysics2DInternalCalls();
