// Internal calls of ZavelEngine.Resources (loading assets of the built-in resources by path)
// and ZavelEngine.TextAsset.
#include "Runtime/Scripting/Bindings/ResourceBindings.h"

#include <algorithm>
#include <vector>

#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Loading/LoadOperation.h"
#include "Runtime/Loading/ResourceLoadOperation.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Loading/UnloadUnusedAssetsOperation.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Scripting/Bindings/SceneBindings.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptComponentQueries.h"
#include "Runtime/Scripting/ScriptObjectOperations.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/TextAsset.h"

namespace
{
void (*s_ResourceLoadWait)() = nullptr;

void WaitAfterResourceLoad()
{
    if (s_ResourceLoadWait != nullptr)
        s_ResourceLoadWait();
}

std::string SlashPath(RtObject* s)
{
    std::string path = Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The entry's object as the requested type: its own wrapper, or a game object's first component
// of that type; null when it is neither.
ScriptingObjectPtr Matching(const ResourceManager& resources, InstanceID id, ScriptingObjectPtr type, ScriptingClassPtr klass)
{
    Object* o = Object::FindOrLoadByInstanceID(id);
    if (o == nullptr)
        return nullptr;
    resources.PreloadDependencies(id);
    ScriptingObjectPtr wrapper = Scripting::GetOrCreateScriptingObject(o);
    if (wrapper != nullptr)
    {
        ScriptingClassPtr own = Scripting::GetObjectClass(wrapper);
        if (own == klass || Scripting::IsSubclassOf(own, klass))
            return wrapper;
    }
    if (o->IsDerivedFrom(GameObject::kClassID))
    {
        ComponentQuery q;
        q.gameObject = static_cast<GameObject*>(o);
        q.type = type;
        q.singleResult = true;
        q.includeInactive = true;
        return FindComponentsOfType(q);
    }
    return nullptr;
}

RtObject* Resources_Load(RtObject* path, RtObject* type)
{
    if (type == nullptr)
        Scripting::RaiseNullExceptionFormat("(null)");
    ScriptingClassPtr klass = Scripting::ClassFromSystemType(type);
    ResourceManager* resources = GetResourceManager();
    if (resources == nullptr || klass == nullptr)
        return nullptr;
    ScriptingObjectPtr found = nullptr;
    ResourceManager::Range range = resources->FindAll(SlashPath(path));
    for (auto it = range.first; it != range.second && found == nullptr; ++it)
        found = Matching(*resources, it->second.GetInstanceID(), type, klass);
    WaitAfterResourceLoad();
    return found;
}

RtObject* Resources_LoadAll(RtObject* path, RtObject* type)
{
    if (path == nullptr)
        Scripting::RaiseArgumentException("Input path is null.");
    if (type == nullptr)
        Scripting::RaiseNullExceptionFormat("(null)");
    ScriptingClassPtr klass = Scripting::ClassFromSystemType(type);
    const std::string folder = SlashPath(path);
    std::vector<InstanceID> kept;
    ResourceManager* resources = GetResourceManager();
    if (resources != nullptr && klass != nullptr)
    {
        ResourceManager::Range all = resources->GetAll();
        for (auto it = all.first; it != all.second; ++it)
        {
            if (!IsPathInFolderIgnoreCase(it->first, folder))
                continue;
            if (ScriptingObjectPtr found = Matching(*resources, it->second.GetInstanceID(), type, klass))
                kept.push_back(Scripting::GetInstanceIDFromWrapper(found));
        }
        WaitAfterResourceLoad();
    }
    // Wrappers are taken again at the end: an object gone in between leaves a null element.
    ScriptingArrayPtr array = Scripting::NewArray(Scripting::GetManagedClassForClassID(Object::kClassID), sizeof(void*),
                                                  static_cast<intptr_t>(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i)
        Scripting::SetArrayElementRef(array, i, Scripting::GetScriptingObjectForInstanceID(kept[i]));
    return reinterpret_cast<RtObject*>(array);
}

// The request keeps the path and type it was made with: its asset is a synchronous load of them.
RtObject* Resources_LoadAsync(RtObject* path, RtObject* type)
{
    ScriptingClassPtr klass = GetCommonScriptingClasses().resourceRequest;
    ScriptingObjectPtr request = WrapAsyncOperationAs(CreateLoadResourceOperation(SlashPath(path)), klass);
    if (request == nullptr)
        return nullptr;
    char* fields = reinterpret_cast<char*>(request) + Scripting::kHandleOffset + sizeof(void*);
    reinterpret_cast<RtObject**>(fields)[0] = path;
    reinterpret_cast<RtObject**>(fields)[1] = type;
    return request;
}

RtObject* Resources_FindObjectsOfTypeAll(RtObject* type) { return reinterpret_cast<RtObject*>(FindAllObjectsOfType(type, 2)); }
void Resources_UnloadAsset(RtObject* object)
{
    if (Object* native = object != nullptr ? Scripting::GetCachedPtrFromWrapper(object) : nullptr)
        ScriptUnloadAsset(native);
}
RtObject* Resources_UnloadUnusedAssets() { return WrapAsyncOperation(QueueUnloadUnusedAssets(true)); }

// The text ends at the first NUL byte.
RtObject* TextAsset_get_text(RtObject* self)
{
    TextAsset& asset = *Scripting::ScriptingObjectToNative<TextAsset>(self);
    return reinterpret_cast<RtObject*>(Scripting::NewString(asset.GetScript().c_str()));
}
} // namespace

void SetResourceLoadWait(void (*wait)()) { s_ResourceLoadWait = wait; }
void (*GetResourceLoadWait())() { return s_ResourceLoadWait; }

void RegisterResourceBindingsInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.Resources::Load", reinterpret_cast<const void*>(&Resources_Load)},
        {"ZavelEngine.Resources::LoadAll", reinterpret_cast<const void*>(&Resources_LoadAll)},
        {"ZavelEngine.Resources::LoadAsync", reinterpret_cast<const void*>(&Resources_LoadAsync)},
        {"ZavelEngine.Resources::FindObjectsOfTypeAll", reinterpret_cast<const void*>(&Resources_FindObjectsOfTypeAll)},
        {"ZavelEngine.Resources::UnloadAsset", reinterpret_cast<const void*>(&Resources_UnloadAsset)},
        {"ZavelEngine.Resources::UnloadUnusedAssets", reinterpret_cast<const void*>(&Resources_UnloadUnusedAssets)},
        {"ZavelEngine.TextAsset::get_text", reinterpret_cast<const void*>(&TextAsset_get_text)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
