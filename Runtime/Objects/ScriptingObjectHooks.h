// What the object model needs of the scripting bridge to keep an object's managed wrapper:
// GC handles and the two wrapper fields it clears. The scripting layer installs the hooks;
// while they are unset a wrapper is stored without a handle and its fields are left alone.
#pragma once

#include <cstdint>

class Object;

struct ScriptingObjectHooks
{
    uint32_t (*newGCHandle)(void* wrapper) = nullptr;
    void (*freeGCHandle)(uint32_t handle) = nullptr;
    void (*setWrapperInstanceID)(void* wrapper, int instanceID) = nullptr;
    void (*setWrapperNativeObject)(void* wrapper, Object* object) = nullptr;
};

void SetScriptingObjectHooks(const ScriptingObjectHooks& hooks);
const ScriptingObjectHooks& GetScriptingObjectHooks();
