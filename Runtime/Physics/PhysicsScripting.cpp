#include "Runtime/Physics/PhysicsScripting.h"

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"

namespace
{
const char* const kImage = "ZavelEngine.dll";
const char* const kNamespace = "ZavelEngine";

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
    c.clothSphereColliderPair = PhysicsScripting::FindEngineClass("ClothSphereColliderPair", false);
    c.collision = PhysicsScripting::FindEngineClass("Collision", true);
    c.contactPoint = PhysicsScripting::FindEngineClass("ContactPoint", false);
    c.controllerColliderHit = PhysicsScripting::FindEngineClass("ControllerColliderHit", true);
    c.raycastHit = PhysicsScripting::FindEngineClass("RaycastHit", false);
    Cache().built = true;
}
void BuildCallback(void*) { Build(); }
void ReleaseCallback()
{
    Cache().classes = PhysicsScriptingClasses();
    Cache().built = false;
}
}

namespace PhysicsScripting
{
Vantix::RtClass* FindEngineClass(const char* name, bool required)
{
    Vantix::RtImage* image = rt_domain_loaded_image(rt_get_root_domain(), kImage);
    Vantix::RtClass* klass = image ? rt_class_from_name(image, kNamespace, name) : nullptr;
    if (!klass && required)
        ErrorStringMsg("Unable to find type [%s]%s.%s", kImage, kNamespace, name);
    return klass;
}

Vantix::EngineObjectWrapper* WrapperOf(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (void* cached = object->GetCachedScriptingObject())
        return static_cast<Vantix::EngineObjectWrapper*>(cached);
    Vantix::RtClass* klass = nullptr;
    for (const ClassInfo* info = ClassRegistry::FindClass(object->GetDynamicClassID()); info && !klass; info = info->base)
        klass = FindEngineClass(info->name, false);
    if (!klass)
        return nullptr;
    auto* wrapper = reinterpret_cast<Vantix::EngineObjectWrapper*>(rt_api_object_new(klass));
    if (!wrapper)
        return nullptr;
    wrapper->m_InstanceID = object->GetInstanceID();
    wrapper->m_CachedPtr = object;
    object->SetCachedScriptingObject(wrapper);
    return wrapper;
}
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
