// Internal calls of the scene manager and of scene handles. Scenes are named on the managed side
// by their int32 handle (by address in the INTERNAL_CALL_ forms); 0 never names a scene.
#include "Runtime/Scripting/Bindings/SceneBindings.h"

#include <string>

#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Loading/SceneLoadOperation.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"

ScriptingObjectPtr WrapAsyncOperation(AsyncOperation* operation)
{
    return operation != nullptr ? WrapAsyncOperationAs(operation, GetCommonScriptingClasses().asyncOperation) : nullptr;
}

ScriptingObjectPtr WrapAsyncOperationAs(AsyncOperation* operation, ScriptingClassPtr klass)
{
    if (operation == nullptr)
        return nullptr;
    ScriptingObjectPtr wrapper = klass != nullptr ? Scripting::InstantiateClass(klass) : nullptr;
    if (wrapper == nullptr)
    {
        operation->Release();
        return nullptr;
    }
    Scripting::SetHandle(wrapper, operation);
    return wrapper;
}

namespace
{
RuntimeSceneManager& Scenes() { return GetSceneManager(); }
RuntimeScene* Find(int32_t handle) { return handle != 0 ? Scenes().GetSceneByHandle(handle) : nullptr; }
std::string Text(RtObject* s) { return Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s)); }

int32_t SceneManager_get_sceneCount() { return Scenes().GetSceneCount(); }
int32_t SceneManager_get_sceneCountInBuildSettings()
{
    const SceneManagerHooks& hooks = GetSceneManagerHooks();
    return hooks.getBuildSceneCount != nullptr ? hooks.getBuildSceneCount() : 0;
}
void SceneManager_GetSceneAt(int32_t index, int32_t* handle)
{
    if (index < 0 || index >= Scenes().GetSceneCount())
        Scripting::RaiseIndexOutOfRangeException("Scene index \"%d\" is out of range.", index);
    *handle = Scenes().GetSceneAt(index)->handle;
}
void SceneManager_GetSceneByName(RtObject* name, int32_t* handle)
{
    RuntimeScene* scene = Scenes().GetSceneByName(Text(name));
    *handle = scene != nullptr ? scene->handle : 0;
}
int32_t SceneManager_SetActiveScene(int32_t* handle)
{
    RuntimeScene* scene = Find(*handle);
    if (scene == nullptr)
        Scripting::RaiseArgumentException("SceneManager.SetActiveScene failed; invalid scene");
    if (scene->loadingState == kSceneNotLoaded)
        Scripting::RaiseArgumentException("SceneManager.SetActiveScene failed; scene '%s' is not loaded and therefore cannot be set active",
                                          scene->name.c_str());
    return Scripting::BoolResult(Scenes().SetActiveScene(scene));
}
RtObject* SceneManager_LoadSceneAsyncNameIndexInternal(RtObject* name, int32_t index, int32_t additive, int32_t mustCompleteNextFrame)
{
    const std::string sceneName = Text(name);
    SceneLoadInfo info;
    if (!Scenes().ResolveSceneToLoad(sceneName, index, info))
        return nullptr;
    RuntimeScene* scene = nullptr;
    const uint8_t guid[16] = {};
    LoadSceneOperation* op = Scenes().LoadSceneAsync(info.scenePath, info.sceneFile, info.sharedAssetsFile, guid, info.buildIndex,
                                                     Scripting::BoolArg(additive) ? kSceneLoadAdditive : kSceneLoadSingle,
                                                     Scripting::BoolArg(mustCompleteNextFrame), &scene);
    if (op == nullptr)
        return nullptr;
    if (index == -1 && scene != nullptr)
        scene->name = sceneName;
    return WrapAsyncOperation(op);
}
void SceneManager_CreateScene(RtObject* name, int32_t* handle)
{
    if (name == nullptr)
        Scripting::RaiseArgumentNullException("The input scene name cannot be null");
    const std::string sceneName = Text(name);
    if (sceneName.empty())
        Scripting::RaiseArgumentException("The input scene name cannot be empty");
    if (Scenes().GetSceneByName(sceneName) != nullptr)
        Scripting::RaiseArgumentException("Scene with name \"%s\" already exists", sceneName.c_str());
    RuntimeScene* scene = Scenes().CreateScene();
    scene->name = sceneName;
    *handle = scene->handle;
}
int32_t SceneManager_UnloadSceneNameIndexInternal(RtObject* name, int32_t index)
{
    RuntimeScene* scene = index == -1 ? Scenes().GetSceneByName(Text(name)) : Scenes().GetSceneByBuildIndex(index);
    return Scripting::BoolResult(scene != nullptr && Scenes().UnloadScene(scene));
}
void SceneManager_MergeScenes(int32_t* source, int32_t* destination)
{
    RuntimeScene* to = Find(*destination);
    if (to == nullptr)
        Scripting::RaiseArgumentException("DestinationScene is invalid");
    if (to->loadingState != kSceneLoaded)
        Scripting::RaiseArgumentException("Destination scene is not loaded");
    RuntimeScene* from = Find(*source);
    if (from == nullptr)
        Scripting::RaiseArgumentException("Source scene is invalid");
    if (from->loadingState != kSceneLoaded)
        Scripting::RaiseArgumentException("Source scene is not loaded");
    if (from != to)
        Scenes().MergeScenes(from, to);
}
void SceneManager_MoveGameObjectToScene(RtObject* gameObject, int32_t* handle)
{
    RuntimeScene* scene = Find(*handle);
    if (scene == nullptr)
        Scripting::RaiseArgumentException("Destination scene is not valid");
    if (scene->loadingState == kSceneNotLoaded)
        Scripting::RaiseArgumentException("Destination scene is not loaded");
    GameObject& go = *Scripting::ScriptingObjectToNative<GameObject>(gameObject);
    Transform* t = go.GetTransformPtr();
    if (t == nullptr || t->GetParent() != nullptr)
        Scripting::RaiseArgumentException("Gameobject is not a root in a scene");
    Scenes().RemoveRoot(t);
    Scenes().AddRoot(scene, t);
}

int32_t Scene_IsValidInternal(int32_t handle) { return Scripting::BoolResult(Find(handle) != nullptr); }
RtObject* Scene_GetNameInternal(int32_t handle)
{
    RuntimeScene* scene = Find(handle);
    return scene != nullptr ? reinterpret_cast<RtObject*>(Scripting::NewString(scene->name.c_str())) : nullptr;
}
int32_t Scene_GetIsLoadedInternal(int32_t handle)
{
    RuntimeScene* scene = Find(handle);
    return Scripting::BoolResult(scene != nullptr && scene->loadingState == kSceneLoaded);
}
int32_t Scene_GetBuildIndexInternal(int32_t handle)
{
    RuntimeScene* scene = Find(handle);
    return scene != nullptr ? scene->buildIndex : -1;
}
int32_t Scene_GetRootCountInternal(int32_t handle)
{
    RuntimeScene* scene = Find(handle);
    return scene != nullptr ? Scenes().GetRootCount(scene) : 0;
}
// The managed caller made the list's capacity at least the root count; the backing array is not
// grown here, and roots past its length are not stored.
void Scene_GetRootGameObjectsInternal(int32_t handle, RtObject* list)
{
    RuntimeScene* scene = Find(handle);
    if (scene == nullptr || list == nullptr)
        return;
    dynamic_array<GameObject*> roots(kMemDynamicArray);
    Scenes().GetRootGameObjects(scene, roots);
    std::vector<RtObject*> wrappers;
    for (GameObject* go : roots)
        if (go != nullptr)
            wrappers.push_back(Scripting::GetOrCreateScriptingObject(go));
    ScriptingArrayPtr items = *reinterpret_cast<ScriptingArrayPtr*>(reinterpret_cast<char*>(list) + Scripting::kHandleOffset);
    const size_t capacity = items != nullptr ? Scripting::GetArrayLengthNoCheck(items) : 0;
    if (wrappers.size() > capacity)
        wrappers.resize(capacity);
    Scripting::FillCallerList(list, Scripting::GetManagedClassForClassID(GameObject::kClassID), wrappers.data(), wrappers.size());
}
} // namespace

void RegisterSceneBindingsInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.SceneManagement.SceneManager::get_sceneCount", reinterpret_cast<const void*>(&SceneManager_get_sceneCount)},
        {"ZavelEngine.SceneManagement.SceneManager::get_sceneCountInBuildSettings",
         reinterpret_cast<const void*>(&SceneManager_get_sceneCountInBuildSettings)},
        {"ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetSceneAt", reinterpret_cast<const void*>(&SceneManager_GetSceneAt)},
        {"ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetSceneByName", reinterpret_cast<const void*>(&SceneManager_GetSceneByName)},
        {"ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_SetActiveScene", reinterpret_cast<const void*>(&SceneManager_SetActiveScene)},
        {"ZavelEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal",
         reinterpret_cast<const void*>(&SceneManager_LoadSceneAsyncNameIndexInternal)},
        {"ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_CreateScene", reinterpret_cast<const void*>(&SceneManager_CreateScene)},
        {"ZavelEngine.SceneManagement.SceneManager::UnloadSceneNameIndexInternal",
         reinterpret_cast<const void*>(&SceneManager_UnloadSceneNameIndexInternal)},
        {"ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_MergeScenes", reinterpret_cast<const void*>(&SceneManager_MergeScenes)},
        {"ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_MoveGameObjectToScene",
         reinterpret_cast<const void*>(&SceneManager_MoveGameObjectToScene)},
        {"ZavelEngine.SceneManagement.Scene::IsValidInternal", reinterpret_cast<const void*>(&Scene_IsValidInternal)},
        {"ZavelEngine.SceneManagement.Scene::GetNameInternal", reinterpret_cast<const void*>(&Scene_GetNameInternal)},
        {"ZavelEngine.SceneManagement.Scene::GetIsLoadedInternal", reinterpret_cast<const void*>(&Scene_GetIsLoadedInternal)},
        {"ZavelEngine.SceneManagement.Scene::GetBuildIndexInternal", reinterpret_cast<const void*>(&Scene_GetBuildIndexInternal)},
        {"ZavelEngine.SceneManagement.Scene::GetRootCountInternal", reinterpret_cast<const void*>(&Scene_GetRootCountInternal)},
        {"ZavelEngine.SceneManagement.Scene::GetRootGameObjectsInternal", reinterpret_cast<const void*>(&Scene_GetRootGameObjectsInternal)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
