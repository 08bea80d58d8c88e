// Internal calls of ZavelEngine.Object: naming, hide flags, destruction, search by type and
// the existence test by instance id; and the constructor and factories of ScriptableObject.
// Cloning lives with the engine's object cloning in the player layer
// (Runtime/EngineServices/Bindings/CloneBindings.cpp).
#include "Runtime/Scripting/Bindings/ObjectBindings.h"

#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptObjectOperations.h"
#include "Runtime/Scripting/ScriptingApi.h"

std::string ScriptBindings::ObjectDescription(Object* object)
{
    if (object == nullptr)
        return "null";
    std::string type;
    ScriptingClassPtr klass = object->GetCachedClassID() == CodeBehaviour::kClassID ? static_cast<CodeBehaviour*>(object)->GetClass() : nullptr;
    if (klass != nullptr)
    {
        std::string ns = Scripting::GetClassNamespace(klass);
        type = (ns.empty() ? "" : ns + ".") + Scripting::GetClassName(klass);
    }
    else
        type = std::string("ZavelEngine.") + object->GetClassName();
    return std::string(object->GetName()) + " (" + type + ")";
}

namespace
{
Object& Self(RtObject* self) { return *Scripting::ScriptingObjectToNative<Object>(self); }
Object* NativeOrNull(RtObject* wrapper) { return wrapper != nullptr ? Scripting::GetCachedPtrFromWrapper(wrapper) : nullptr; }
ScriptingStringArg Arg(RtObject* s) { return ScriptingStringArg{reinterpret_cast<ScriptingStringPtr>(s)}; }

RtObject* Object_get_name(RtObject* self) { return reinterpret_cast<RtObject*>(Scripting::NewString(Self(self).GetName())); }
void Object_set_name(RtObject* self, RtObject* name)
{
    Object& o = Self(self);
    o.SetName(Arg(name).ToStdString().c_str());
}
int32_t Object_get_hideFlags(RtObject* self) { return Self(self).GetHideFlags() & 63; }
void Object_set_hideFlags(RtObject* self, int32_t flags) { Self(self).SetHideFlags(flags); }

// No self check: a null or destroyed object is ignored.
void Object_Destroy(RtObject* object, float delay)
{
    ScriptDestroyObject(object != nullptr ? Scripting::GetInstanceIDFromWrapper(object) : 0, delay);
}
// The allow-assets flag is not passed on: the engine's immediate destroy always gets false.
void Object_DestroyImmediate(RtObject* object, int32_t)
{
    if (Object* native = NativeOrNull(object))
        ScriptDestroyObjectImmediate(native, false);
}
void Object_DontDestroyOnLoad(RtObject* object)
{
    if (Object* native = NativeOrNull(object))
        GetSceneManager().DontDestroyOnLoad(native);
}
RtObject* Object_FindObjectsOfType(RtObject* type) { return reinterpret_cast<RtObject*>(FindAllObjectsOfType(type, 1)); }
RtObject* Object_FindObjectsOfTypeIncludingAssets(RtObject* type) { return reinterpret_cast<RtObject*>(FindAllObjectsOfType(type, 0)); }
RtObject* Object_ToString(RtObject* object)
{
    return reinterpret_cast<RtObject*>(Scripting::NewString(ScriptBindings::ObjectDescription(NativeOrNull(object)).c_str()));
}
int32_t Object_DoesObjectWithInstanceIDExist(int32_t id)
{
    if (id == 0)
        return 0;
    if (Object::FindLiveObjectLocked(id) != nullptr)
        return 1;
    PersistentObjectProvider* provider = GetPersistentObjectProvider();
    return Scripting::BoolResult(provider != nullptr && provider->IsObjectLoadable(id));
}

void ScriptableObject_Internal_CreateScriptableObject(RtObject* self) { ScriptableObjectCreatedWithNew(self); }
RtObject* ScriptableObject_CreateInstance(RtObject* className)
{
    if (className == nullptr)
        Scripting::RaiseNullExceptionFormat("(null)");
    return ScriptableObjectCreateInstanceByName(Arg(className).ToStdString());
}
RtObject* ScriptableObject_CreateInstanceFromType(RtObject* type) { return ScriptableObjectCreateInstanceFromType(type, true); }
} // namespace

void RegisterObjectBindingsInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.Object::get_name", reinterpret_cast<const void*>(&Object_get_name)},
        {"ZavelEngine.Object::set_name", reinterpret_cast<const void*>(&Object_set_name)},
        {"ZavelEngine.Object::get_hideFlags", reinterpret_cast<const void*>(&Object_get_hideFlags)},
        {"ZavelEngine.Object::set_hideFlags", reinterpret_cast<const void*>(&Object_set_hideFlags)},
        {"ZavelEngine.Object::Destroy", reinterpret_cast<const void*>(&Object_Destroy)},
        {"ZavelEngine.Object::DestroyObject", reinterpret_cast<const void*>(&Object_Destroy)},
        {"ZavelEngine.Object::DestroyImmediate", reinterpret_cast<const void*>(&Object_DestroyImmediate)},
        {"ZavelEngine.Object::DontDestroyOnLoad", reinterpret_cast<const void*>(&Object_DontDestroyOnLoad)},
        {"ZavelEngine.Object::FindObjectsOfType", reinterpret_cast<const void*>(&Object_FindObjectsOfType)},
        {"ZavelEngine.Object::FindSceneObjectsOfType", reinterpret_cast<const void*>(&Object_FindObjectsOfType)},
        {"ZavelEngine.Object::FindObjectsOfTypeIncludingAssets", reinterpret_cast<const void*>(&Object_FindObjectsOfTypeIncludingAssets)},
        {"ZavelEngine.Object::ToString", reinterpret_cast<const void*>(&Object_ToString)},
        {"ZavelEngine.Object::DoesObjectWithInstanceIDExist", reinterpret_cast<const void*>(&Object_DoesObjectWithInstanceIDExist)},
        {"ZavelEngine.ScriptableObject::Internal_CreateScriptableObject",
         reinterpret_cast<const void*>(&ScriptableObject_Internal_CreateScriptableObject)},
        {"ZavelEngine.ScriptableObject::CreateInstance", reinterpret_cast<const void*>(&ScriptableObject_CreateInstance)},
        {"ZavelEngine.ScriptableObject::CreateInstanceFromType", reinterpret_cast<const void*>(&ScriptableObject_CreateInstanceFromType)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
