// What the physics internal calls need of the scripting runtime: the native object behind a
// managed wrapper, the managed wrapper of an engine object, and the managed classes the physics
// fills (PhysicsScriptingClasses). Shared by the 3D and 2D internal calls. Main thread.
#pragma once

#include <cstdint>

#include "Platform/Vantix/VantixObject.h"

class Object;

namespace PhysicsScripting
{
// The native object behind a managed self or argument; a null wrapper, or one whose object is
// gone, raises System.NullReferenceException (empty message) and does not return.
template<class T> T* NativeOrThrow(Vantix::EngineObjectWrapper* wrapper)
{
    if (wrapper == nullptr || wrapper->m_CachedPtr == nullptr)
        Vantix::ThrowNullReference();
    return static_cast<T*>(wrapper->m_CachedPtr);
}

// The managed wrapper of an engine object: its cached one, else a new one of the managed class
// named after its engine class (or its nearest base that has one) in ZavelEngine.dll, bound to
// the object. Null for null and when no managed class stands for it.
Vantix::EngineObjectWrapper* WrapperOf(Object* object);

// A class of ZavelEngine.dll, namespace ZavelEngine; null when missing, with "Unable to find
// type [%s]%s.%s" logged when `required`.
Vantix::RtClass* FindEngineClass(const char* name, bool required);

// A boolean argument: any non-zero 32-bit value is true.
inline bool Bool(int32_t v) { return v != 0; }
}

// The managed classes the 3D physics fills, looked up on first use and dropped when the
// scripting classes are torn down.
struct PhysicsScriptingClasses
{
    Vantix::RtClass* clothSphereColliderPair = nullptr;
    Vantix::RtClass* collision = nullptr;
    Vantix::RtClass* contactPoint = nullptr;
    Vantix::RtClass* controllerColliderHit = nullptr;
    Vantix::RtClass* raycastHit = nullptr;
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
    Vantix::EngineObjectWrapper* collider;
};
static_assert(sizeof(ManagedRaycastHit) == 48, "RaycastHit is 48 bytes");

// The 3D physics internal calls (the generated start-up list calls this).
void RegisterPhysicsInternalCalls();
