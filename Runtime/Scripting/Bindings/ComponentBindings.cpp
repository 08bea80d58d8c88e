// Internal calls of ZavelEngine.Component, all answered on the component's game object.
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Scripting/Bindings/GameObjectBindings.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptComponentQueries.h"
#include "Runtime/Scripting/ScriptMessages.h"
#include "Runtime/Scripting/ScriptObjectOperations.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
Component& Self(RtObject* self) { return *Scripting::ScriptingObjectToNative<Component>(self); }
std::string Text(RtObject* s) { return Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s)); }

// The component's game object; a component without one cannot answer for it.
GameObject& OwnGameObject(RtObject* self)
{
    GameObject* go = Self(self).GetGameObjectPtr();
    if (go == nullptr)
        Scripting::RaiseEngineException("The component is not attached to any game object!");
    return *go;
}

RtObject* Component_get_transform(RtObject* self)
{
    GameObject& go = OwnGameObject(self);
    if (go.GetComponentCount() == 0)
        return nullptr;
    return Scripting::GetOrCreateScriptingObject(&go.GetComponentAtIndex(0));
}
RtObject* Component_get_gameObject(RtObject* self)
{
    GameObject* go = Self(self).GetGameObjectPtr();
    return go != nullptr ? Scripting::GetOrCreateScriptingObject(go) : nullptr;
}
void Component_GetComponentFastPath(RtObject* self, RtObject* type, void* afterSlot)
{
    Component* component = self != nullptr ? static_cast<Component*>(Scripting::GetCachedPtrFromWrapper(self)) : nullptr;
    if (component == nullptr)
    {
        Scripting::StoreFastPathResult(afterSlot, nullptr);
        Scripting::RaiseNullException();
    }
    GameObject* go = component->GetGameObjectPtr();
    Scripting::StoreFastPathResult(afterSlot, go != nullptr ? GetComponentFastPath(*go, type) : nullptr);
}
RtObject* Component_GetComponent(RtObject* self, RtObject* typeName)
{
    GameObject& go = OwnGameObject(self);
    return GetComponentByTypeName(go, Text(typeName));
}
void Component_GetComponentsForListInternal(RtObject* self, RtObject* type, RtObject* list)
{
    ComponentQuery q;
    q.gameObject = &OwnGameObject(self);
    q.type = type;
    q.includeInactive = true;
    q.resultList = list;
    FindComponentsOfType(q);
}
int32_t Component_CompareTag(RtObject* self, RtObject* tag)
{
    GameObject& go = OwnGameObject(self);
    return Scripting::BoolResult(ScriptBindings::TagFromScriptingString(reinterpret_cast<ScriptingStringPtr>(tag)) == go.GetTag());
}
// The option is taken and not acted on; a receiver's exception is reported by the call and the
// send goes on.
void Component_SendMessage(RtObject* self, RtObject* name, RtObject* value, int32_t)
{
    SendMessageToGameObject(OwnGameObject(self), Text(name).c_str(), value);
}
void Component_SendMessageUpwards(RtObject* self, RtObject* name, RtObject* value, int32_t)
{
    SendMessageUpwardsFromGameObject(OwnGameObject(self), Text(name).c_str(), value);
}
void Component_BroadcastMessage(RtObject* self, RtObject* name, RtObject* value, int32_t)
{
    BroadcastMessageFromGameObject(OwnGameObject(self), Text(name).c_str(), value);
}
} // namespace

void RegisterComponentBindingsInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.Component::get_transform", reinterpret_cast<const void*>(&Component_get_transform)},
        {"ZavelEngine.Component::get_gameObject", reinterpret_cast<const void*>(&Component_get_gameObject)},
        {"ZavelEngine.Component::GetComponentFastPath", reinterpret_cast<const void*>(&Component_GetComponentFastPath)},
        {"ZavelEngine.Component::GetComponent", reinterpret_cast<const void*>(&Component_GetComponent)},
        {"ZavelEngine.Component::GetComponentsForListInternal", reinterpret_cast<const void*>(&Component_GetComponentsForListInternal)},
        {"ZavelEngine.Component::CompareTag", reinterpret_cast<const void*>(&Component_CompareTag)},
        {"ZavelEngine.Component::SendMessage", reinterpret_cast<const void*>(&Component_SendMessage)},
        {"ZavelEngine.Component::SendMessageUpwards", reinterpret_cast<const void*>(&Component_SendMessageUpwards)},
        {"ZavelEngine.Component::BroadcastMessage", reinterpret_cast<const void*>(&Component_BroadcastMessage)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
