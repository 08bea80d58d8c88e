/*
 * Looks up the managed classes the physics fills and hands them out as one table, which the
 * scripting layer builds through FillPhysicsClasses.
 */
#include "Runtime/Physics/PhysicsScripting.h"

#include <string>

#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
void FillPhysicsClasses(PhysicsScriptingClasses& c)
{
    // False marks a class that may be missing, so its pointer can be null and users must check it;
    // only the two required ones are looked up through GetRequiredScriptingClass.
    c.clothSphereColliderPair = FindPhysicsScriptingClass("ClothSphereColliderPair", false);
    c.collision = FindPhysicsScriptingClass("Collision", true);
    c.contactPoint = FindPhysicsScriptingClass("ContactPoint", false);
    c.controllerColliderHit = FindPhysicsScriptingClass("ControllerColliderHit", true);
    c.raycastHit = FindPhysicsScriptingClass("RaycastHit", false);
}
}

ScriptingClassPtr FindPhysicsScriptingClass(const char* name, bool required)
{
    return required ? GetRequiredScriptingClass("ZavelEngine.dll", "ZavelEngine", name)
                    : Scripting::LookupClassByName("ZavelEngine.dll", "ZavelEngine", name);
}

const PhysicsScriptingClasses& GetPhysicsScriptingClasses()
{
    return Scripting::GetModuleClassTable<PhysicsScriptingClasses, &FillPhysicsClasses>();
}
