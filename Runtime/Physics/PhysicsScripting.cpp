#include "Runtime/Physics/PhysicsScripting.h"

#include <string>

#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
struct ClassCache
{
    PhysicsScriptingClasses classes;
    bool built = false;
    bool callbacksRegistered = false;
};
ClassCache& Cache()
{
    static ClassCache s;
    return s;
}

void Build()
{
    PhysicsScriptingClasses& c = Cache().classes;
    c.clothSphereColliderPair = FindPhysicsScriptingClass("ClothSphereColliderPair", false);
    c.collision = FindPhysicsScriptingClass("Collision", true);
    c.contactPoint = FindPhysicsScriptingClass("ContactPoint", false);
    c.controllerColliderHit = FindPhysicsScriptingClass("ControllerColliderHit", true);
    c.raycastHit = FindPhysicsScriptingClass("RaycastHit", false);
    Cache().built = true;
}
void BuildCallback(void*) { Build(); }
void ReleaseCallback()
{
    Cache().classes = PhysicsScriptingClasses();
    Cache().built = false;
}
}

ScriptingClassPtr FindPhysicsScriptingClass(const char* name, bool required)
{
    return required ? GetRequiredScriptingClass("ZavelEngine.dll", "ZavelEngine", name)
                    : Scripting::LookupClassByName("ZavelEngine.dll", "ZavelEngine", name);
}

const PhysicsScriptingClasses& GetPhysicsScriptingClasses()
{
    ClassCache& cache = Cache();
    if (!cache.callbacksRegistered)
    {
        Scripting::RegisterCommonClassCallbacks(&BuildCallback, &ReleaseCallback);
        cache.callbacksRegistered = true;
    }
    if (!cache.built)
        Build();
    return cache.classes;
}
