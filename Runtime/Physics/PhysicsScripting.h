// What the physics internal calls share over the scripting bridge: the managed classes the
// physics fills (PhysicsScriptingClasses) and the managed record layouts it writes. Self
// conversion, wrappers and arrays come from the bridge (Runtime/Scripting). Main thread.
#pragma once

#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"

// A class of ZavelEngine.dll, namespace ZavelEngine; null when missing, with "Unable to find
// type [%s]%s.%s" logged when `required`.
ScriptingClassPtr FindPhysicsScriptingClass(const char* name, bool required);

// The managed classes the 3D physics fills, looked up on first use and dropped when the
// scripting classes are torn down.
struct PhysicsScriptingClasses
{
    ScriptingClassPtr clothSphereColliderPair = nullptr;
    ScriptingClassPtr collision = nullptr;
    ScriptingClassPtr contactPoint = nullptr;
    ScriptingClassPtr controllerColliderHit = nullptr;
    ScriptingClassPtr raycastHit = nullptr;
};
const PhysicsScriptingClasses& GetPhysicsScriptingClasses();

// The managed RaycastHit (48 bytes) as the internal calls write it.
struct ManagedRaycastHit
{
    float point[3];
    float normal[3];
    int32_t faceID;
    float distance;
    float uv[2];
    ScriptingObjectPtr collider;
};
static_assert(sizeof(ManagedRaycastHit) == 48, "RaycastHit is 48 bytes");

// The 3D physics internal calls (the generated start-up list calls this).
void RegisterPhysicsInternalCalls();
