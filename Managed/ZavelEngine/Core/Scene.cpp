/*
 * Forwards scene, resource, asset bundle and clock calls to the engine. A method turns its
 * references into raw objects with Raw and its booleans into integers with Flag, names the native
 * function by its full managed signature, and wraps what comes back. A Scene carries just an
 * integer handle, so its queries ask the engine afresh, and calls that yield a scene let the
 * engine fill a local one through a pointer. Scene loads meet in one helper that takes either a
 * name or a build index. The definitions at the end, outside the namespace, describe the types to
 * the runtime.
 */
#include "Managed/ZavelEngine/Core/Scene.h"

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Math/Color.h"

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
using ObjectArray = ArrayRef<Ref<ZavelEngine::Object>>;
// Reinterprets the returned array in place, with no copy and no look at the element type. The
// receiver sees elements typed as plain Object and has to cast them to the type it asked for.
ObjectArray WrapArray(RtObject* a) { return ObjectArray(reinterpret_cast<System::Array<Ref<ZavelEngine::Object>>*>(a)); }

// The four load methods end here. A scene is picked either by name with index -1 or by build index
// with a null name, so a caller fills one and neutralises the other. LoadScene("Menu") sends
// ("Menu", -1, 0, 1), while LoadSceneAsync(2, Additive) sends (null, 2, 1, 0). The last flag is
// what separates the plain loads from the asynchronous ones.
RtObject* LoadSceneInternal(StringRef name, int32_t index, bool additive, bool mustCompleteNextFrame)
{
    // The function pointer type is matched to the signature text by hand, and the compiler cannot
    // tell when the two disagree, so change them together. A System.Boolean travels as int32_t,
    // which is why the booleans go through Flag and why boolean results elsewhere are compared
    // with 0.
    return VANTIX_ICALL(RtObject* (*)(RtObject*, int32_t, int32_t, int32_t),
                        "ZavelEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal(System.String,System.Int32,System.Boolean,"
                        "System.Boolean)")(Raw(name), index, Flag(additive), Flag(mustCompleteNextFrame));
}
} // namespace

namespace SceneManagement
{
// ---- Scene ----------------------------------------------------------------------------------
bool Scene::IsValid() const
{
    // Only the handle crosses over, so copies of a Scene get the same answer. The value itself
    // does not change when the engine's scene does, so validity has to be asked again rather than
    // remembered.
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.SceneManagement.Scene::IsValidInternal(System.Int32)")(m_Handle) != 0;
}
StringRef Scene::get_name() const
{
    return Wrap<System::String>(
        VANTIX_ICALL(RtObject* (*)(int32_t), "ZavelEngine.SceneManagement.Scene::GetNameInternal(System.Int32)")(m_Handle));
}
bool Scene::get_isLoaded() const
{
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.SceneManagement.Scene::GetIsLoadedInternal(System.Int32)")(m_Handle) != 0;
}
int32_t Scene::get_buildIndex() const
{
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.SceneManagement.Scene::GetBuildIndexInternal(System.Int32)")(m_Handle);
}
int32_t Scene::get_rootCount() const
{
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.SceneManagement.Scene::GetRootCountInternal(System.Int32)")(m_Handle);
}

// Replaces the content of the caller's list, which can be reused from call to call without growing
// once its capacity covers the root count. The order of steps shows on failure: the list is
// emptied before the scene is checked, so a caller that catches the ArgumentException finds it
// empty rather than holding earlier results.
void Scene::GetRootGameObjects(ListRef<Ref<GameObject>> rootGameObjects) const
{
    if (rootGameObjects.Get() == nullptr)
        ThrowNullReference();
    // Read once, ahead of the validity checks, and used both for the capacity and for the early
    // return.
    const int32_t count = get_rootCount();
    // Capacity is raised here but not lowered. With 10 roots, a capacity of 4 becomes 10 and a
    // capacity of 16 stays 16.
    if (rootGameObjects->Capacity() < count)
        rootGameObjects->SetCapacity(count);
    rootGameObjects->Clear();
    if (!IsValid())
        Throw<System::ArgumentException>("The scene is invalid.");
    // A valid handle may still name a scene that is not loaded, so this case has its own message.
    if (!get_isLoaded())
        Throw<System::ArgumentException>("The scene is not loaded.");
    if (count == 0)
        return;
    // The engine fills the list object itself. The signature says just System.Object, so the
    // guarantee that a list of GameObject arrives comes from this method's parameter type.
    VANTIX_ICALL(void (*)(int32_t, RtObject*), "ZavelEngine.SceneManagement.Scene::GetRootGameObjectsInternal(System.Int32,System.Object)")(
        m_Handle, Raw(rootGameObjects));
}

// Collects through the list overload, so an invalid or unloaded scene throws the same exceptions,
// then copies into a new array. The array is sized from the list after the fill, not from the root
// count read earlier, so it has no unused slots. A scene without roots gives a zero-length array.
ArrayRef<Ref<GameObject>> Scene::GetRootGameObjects() const
{
    ListRef<Ref<GameObject>> list = Vantix::New<System::Collections::Generic::List<Ref<GameObject>>>();
    list->SetCapacity(get_rootCount());
    GetRootGameObjects(list);
    ArrayRef<Ref<GameObject>> out = System::Array<Ref<GameObject>>::New(list->Count());
    for (int32_t i = 0; i < list->Count(); ++i)
        (*out)[i] = list->At(i);
    return out;
}

bool Scene::Equals(Ref<System::Object> other) const
{
    RtObject* o = Raw(other);
    // The class is compared before unboxing because the payload is then read as a Scene. Null and
    // a box of another type are simply unequal. Equality rests on the handle alone, as in
    // OperatorEquals and GetHashCode, so equal scenes also hash alike.
    if (o == nullptr || o->klass != ClassOf<Scene>())
        return false;
    return static_cast<const Scene*>(UnboxRaw(o))->m_Handle == m_Handle;
}

// ---- SceneManager ---------------------------------------------------------------------------
int32_t SceneManager::get_sceneCount()
{
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.SceneManagement.SceneManager::get_sceneCount()")();
}
int32_t SceneManager::get_sceneCountInBuildSettings()
{
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.SceneManagement.SceneManager::get_sceneCountInBuildSettings()")();
}
// The scene comes in by value, so the engine receives the address of this call's own copy and
// cannot alter the caller's variable.
bool SceneManager::SetActiveScene(Scene scene)
{
    return VANTIX_ICALL(int32_t (*)(Scene*), "ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_SetActiveScene(ZavelEngine.SceneManagement.Scene&)")(
               &scene) != 0;
}
// The native call returns nothing and writes the scene through the pointer. The local starts with
// handle 0 from the field's initializer, and that is what the caller gets if the engine leaves it
// untouched. GetSceneAt and CreateScene work the same way.
Scene SceneManager::GetSceneByName(StringRef name)
{
    Scene result;
    VANTIX_ICALL(void (*)(RtObject*, Scene*),
                 "ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetSceneByName(System.String,ZavelEngine.SceneManagement.Scene&)")(
        Raw(name), &result);
    return result;
}
Scene SceneManager::GetSceneAt(int32_t index)
{
    Scene result;
    VANTIX_ICALL(void (*)(int32_t, Scene*),
                 "ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetSceneAt(System.Int32,ZavelEngine.SceneManagement.Scene&)")(index,
                                                                                                                                       &result);
    return result;
}
// The operation object that the helper returns is dropped, so the plain loads give the caller no
// progress to watch; the asynchronous forms hand it over. A mode other than Additive is sent as a
// non-additive load.
void SceneManager::LoadScene(int32_t sceneBuildIndex, LoadSceneMode mode)
{
    LoadSceneInternal(nullptr, sceneBuildIndex, mode == LoadSceneMode::Additive, true);
}
void SceneManager::LoadScene(StringRef sceneName, LoadSceneMode mode)
{
    LoadSceneInternal(sceneName, -1, mode == LoadSceneMode::Additive, true);
}
Ref<AsyncOperation> SceneManager::LoadSceneAsyncByName(StringRef sceneName, LoadSceneMode mode)
{
    // Wrap changes the static type only: the object is the one the engine returned, and a null
    // result stays a null reference.
    return Wrap<AsyncOperation>(LoadSceneInternal(sceneName, -1, mode == LoadSceneMode::Additive, false));
}
Ref<AsyncOperation> SceneManager::LoadSceneAsync(int32_t sceneBuildIndex, LoadSceneMode mode)
{
    return Wrap<AsyncOperation>(LoadSceneInternal(nullptr, sceneBuildIndex, mode == LoadSceneMode::Additive, false));
}
Scene SceneManager::CreateScene(StringRef sceneName)
{
    Scene result;
    VANTIX_ICALL(void (*)(RtObject*, Scene*),
                 "ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_CreateScene(System.String,ZavelEngine.SceneManagement.Scene&)")(
        Raw(sceneName), &result);
    return result;
}
// Both overloads use one native function and the same convention as loading: a name goes with
// index -1, and an index goes with a null name.
bool SceneManager::UnloadScene(StringRef sceneName)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*, int32_t),
                        "ZavelEngine.SceneManagement.SceneManager::UnloadSceneNameIndexInternal(System.String,System.Int32)")(Raw(sceneName), -1) != 0;
}
bool SceneManager::UnloadScene(int32_t sceneBuildIndex)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*, int32_t),
                        "ZavelEngine.SceneManagement.SceneManager::UnloadSceneNameIndexInternal(System.String,System.Int32)")(nullptr,
                                                                                                                              sceneBuildIndex) != 0;
}
// Both scenes are copies, so the caller's variables keep their handles after the merge, including
// the one for the source.
void SceneManager::MergeScenes(Scene sourceScene, Scene destinationScene)
{
    VANTIX_ICALL(void (*)(Scene*, Scene*),
                 "ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_MergeScenes(ZavelEngine.SceneManagement.Scene&,"
                 "ZavelEngine.SceneManagement.Scene&)")(&sourceScene, &destinationScene);
}
void SceneManager::MoveGameObjectToScene(Ref<GameObject> go, Scene scene)
{
    VANTIX_ICALL(void (*)(RtObject*, Scene*),
                 "ZavelEngine.SceneManagement.SceneManager::INTERNAL_CALL_MoveGameObjectToScene(ZavelEngine.GameObject,"
                 "ZavelEngine.SceneManagement.Scene&)")(Raw(go), &scene);
}
} // namespace SceneManagement

// ---- Resources ------------------------------------------------------------------------------
Ref<ZavelEngine::Object> Resources::Load(StringRef path, TypeRef systemTypeInstance)
{
    // The result is typed as the base Object even when a narrower type was asked for, so the
    // caller casts it. ResourceRequest::get_asset also comes through here, with its stored path
    // and type.
    return Wrap<ZavelEngine::Object>(
        VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*), "ZavelEngine.Resources::Load(System.String,System.Type)")(Raw(path), Raw(systemTypeInstance)));
}
// Asking for the base class Object stands for no particular type. LoadAsync and LoadAll use the
// same default.
Ref<ZavelEngine::Object> Resources::Load(StringRef path) { return Load(path, TypeOf<ZavelEngine::Object>()); }
Ref<ResourceRequest> Resources::LoadAsync(StringRef path, TypeRef type)
{
    return Wrap<ResourceRequest>(
        VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*), "ZavelEngine.Resources::LoadAsync(System.String,System.Type)")(Raw(path), Raw(type)));
}
Ref<ResourceRequest> Resources::LoadAsync(StringRef path) { return LoadAsync(path, TypeOf<ZavelEngine::Object>()); }
ArrayRef<Ref<ZavelEngine::Object>> Resources::LoadAll(StringRef path, TypeRef systemTypeInstance)
{
    return WrapArray(VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*), "ZavelEngine.Resources::LoadAll(System.String,System.Type)")(
        Raw(path), Raw(systemTypeInstance)));
}
ArrayRef<Ref<ZavelEngine::Object>> Resources::LoadAll(StringRef path) { return LoadAll(path, TypeOf<ZavelEngine::Object>()); }
ArrayRef<Ref<ZavelEngine::Object>> Resources::FindObjectsOfTypeAll(TypeRef type)
{
    return WrapArray(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Resources::FindObjectsOfTypeAll(System.Type)")(Raw(type)));
}
void Resources::UnloadAsset(Ref<ZavelEngine::Object> assetToUnload)
{
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.Resources::UnloadAsset(ZavelEngine.Object)")(Raw(assetToUnload));
}
// The result is an operation to wait on, not a sign that the work is finished; get_isDone tells
// when it is.
Ref<AsyncOperation> Resources::UnloadUnusedAssets()
{
    return Wrap<AsyncOperation>(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.Resources::UnloadUnusedAssets()")());
}

// ---- AsyncOperation -------------------------------------------------------------------------
bool AsyncOperation::get_isDone() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.AsyncOperation::get_isDone()")(this) != 0; }
// Calls on an operation pass the wrapper object rather than m_Ptr, so the engine reaches its
// native operation through the object. The position of m_Ptr as the first field is therefore worth
// keeping.
float AsyncOperation::get_progress() { return VANTIX_ICALL(float (*)(RtObject*), "ZavelEngine.AsyncOperation::get_progress()")(this); }
int32_t AsyncOperation::get_priority() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.AsyncOperation::get_priority()")(this); }
void AsyncOperation::set_priority(int32_t value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.AsyncOperation::set_priority(System.Int32)")(this, value);
}
bool AsyncOperation::get_allowSceneActivation()
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.AsyncOperation::get_allowSceneActivation()")(this) != 0;
}
void AsyncOperation::set_allowSceneActivation(bool value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.AsyncOperation::set_allowSceneActivation(System.Boolean)")(this, Flag(value));
}
// Nothing on this side clears m_Ptr; that is left to the engine's release. The null test in
// Finalize depends on it to avoid releasing the same operation twice.
void AsyncOperation::InternalDestroy() { VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.AsyncOperation::InternalDestroy()")(this); }

// An operation already released (or never bound) has nothing left to free.
void AsyncOperation::Finalize()
{
    if (m_Ptr != nullptr)
        InternalDestroy();
}

Ref<ZavelEngine::Object> AssetBundleRequest::get_asset()
{
    return Wrap<ZavelEngine::Object>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.AssetBundleRequest::get_asset()")(this));
}
ArrayRef<Ref<ZavelEngine::Object>> AssetBundleRequest::get_allAssets()
{
    return WrapArray(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.AssetBundleRequest::get_allAssets()")(this));
}
Ref<AssetBundle> AssetBundleCreateRequest::get_assetBundle()
{
    return Wrap<AssetBundle>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.AssetBundleCreateRequest::get_assetBundle()")(this));
}
void AssetBundleCreateRequest::DisableCompatibilityChecks()
{
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.AssetBundleCreateRequest::DisableCompatibilityChecks()")(this);
}

// The first failing check decides the exception: with both arguments null, the error names "name".
// The length may be read only after the null test. The templated overload in the header calls this
// one and so gets the same checks.
Ref<AssetBundleRequest> AssetBundle::LoadAssetAsync(StringRef name, TypeRef type)
{
    if (name.Get() == nullptr)
        ThrowArgumentNull("name");
    if (name->length == 0)
        Throw<System::ArgumentException>("The input asset name cannot be empty.");
    if (type.Get() == nullptr)
        ThrowArgumentNull("type");
    // The receiver is passed first but does not appear in the signature text, so the function type
    // has three parameters where the text lists two. In GetAssetBundleHash the text names the
    // manifest itself, and both have three.
    return Wrap<AssetBundleRequest>(VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*, RtObject*),
                                                 "ZavelEngine.AssetBundle::LoadAssetAsync_Internal(System.String,System.Type)")(this, Raw(name),
                                                                                                                          Raw(type)));
}
ArrayRef<StringRef> AssetBundleManifest::GetAllAssetBundles()
{
    // WrapArray does not fit here because it types the elements as engine objects; these are
    // strings, so the array is reinterpreted directly.
    return ArrayRef<StringRef>(reinterpret_cast<System::Array<StringRef>*>(
        VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.AssetBundleManifest::GetAllAssetBundles()")(this)));
}

Hash128 AssetBundleManifest::GetAssetBundleHash(StringRef assetBundleName)
{
    // The header merely declares Hash128, so this local needs the full type from an include. The
    // engine fills it through the last pointer.
    Hash128 result;
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, Hash128*),
                 "ZavelEngine.AssetBundleManifest::INTERNAL_CALL_GetAssetBundleHash(ZavelEngine.AssetBundleManifest,System.String,"
                 "ZavelEngine.Hash128&)")(this, Raw(assetBundleName), &result);
    return result;
}

StringRef TextAsset::get_text()
{
    return Wrap<System::String>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.TextAsset::get_text()")(this));
}

// ---- Time and Caching -----------------------------------------------------------------------
float Time::get_time() { return VANTIX_ICALL(float (*)(), "ZavelEngine.Time::get_time()")(); }
// The clock getters cache nothing: each read is a call into the engine. Code that needs one
// consistent value through a calculation should read it once and keep it.
float Time::get_timeSinceLevelLoad() { return VANTIX_ICALL(float (*)(), "ZavelEngine.Time::get_timeSinceLevelLoad()")(); }
float Time::get_deltaTime() { return VANTIX_ICALL(float (*)(), "ZavelEngine.Time::get_deltaTime()")(); }
float Time::get_unscaledTime() { return VANTIX_ICALL(float (*)(), "ZavelEngine.Time::get_unscaledTime()")(); }
float Time::get_unscaledDeltaTime() { return VANTIX_ICALL(float (*)(), "ZavelEngine.Time::get_unscaledDeltaTime()")(); }
float Time::get_realtimeSinceStartup() { return VANTIX_ICALL(float (*)(), "ZavelEngine.Time::get_realtimeSinceStartup()")(); }
float Time::get_fixedDeltaTime() { return VANTIX_ICALL(float (*)(), "ZavelEngine.Time::get_fixedDeltaTime()")(); }
// The value goes to the engine as given, with no clamping on this side; set_timeScale does the
// same.
void Time::set_fixedDeltaTime(float value) { VANTIX_ICALL(void (*)(float), "ZavelEngine.Time::set_fixedDeltaTime(System.Single)")(value); }
float Time::get_timeScale() { return VANTIX_ICALL(float (*)(), "ZavelEngine.Time::get_timeScale()")(); }
void Time::set_timeScale(float value) { VANTIX_ICALL(void (*)(float), "ZavelEngine.Time::set_timeScale(System.Single)")(value); }
bool Caching::get_ready() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Caching::get_ready()")() != 0; }
} // namespace ZavelEngine

using namespace ZavelEngine;
using namespace ZavelEngine::SceneManagement;

// The strings give the assembly, namespace and managed type name. The same full name stands in the
// signature texts above, so a rename has to touch both.
VANTIX_DEFINE_STRUCT(ZavelEngine::SceneManagement::Scene, "ZavelEngine.dll", "ZavelEngine.SceneManagement", "Scene")
{}
VANTIX_DEFINE(ZavelEngine::SceneManagement::SceneManager, System::Object, "ZavelEngine.dll", "ZavelEngine.SceneManagement", "SceneManager",
              kTypePublic | kTypeSealed) {}
// The listed properties correspond to the accessors above; isDone and progress have a getter
// alone. The three request types name this class as their base and so share its accessors.
VANTIX_DEFINE(ZavelEngine::AsyncOperation, ZavelEngine::CoroutineInstruction, "ZavelEngine.dll", "ZavelEngine", "AsyncOperation", kTypePublic)
{
    VANTIX_PROPERTY(isDone);
    VANTIX_PROPERTY(progress);
    VANTIX_PROPERTY(priority);
    VANTIX_PROPERTY(allowSceneActivation);
}
// The asset getter is written inline in the header because it calls Resources::Load instead of a
// native getter, unlike those of the bundle requests.
VANTIX_DEFINE(ZavelEngine::ResourceRequest, ZavelEngine::AsyncOperation, "ZavelEngine.dll", "ZavelEngine", "ResourceRequest", kTypePublic)
{
    VANTIX_PROPERTY(asset);
}
VANTIX_DEFINE(ZavelEngine::AssetBundleRequest, ZavelEngine::AsyncOperation, "ZavelEngine.dll", "ZavelEngine", "AssetBundleRequest",
              kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::AssetBundleCreateRequest, ZavelEngine::AsyncOperation, "ZavelEngine.dll", "ZavelEngine", "AssetBundleCreateRequest",
              kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::AssetBundle, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "AssetBundle", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::AssetBundleManifest, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "AssetBundleManifest",
              kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::TextAsset, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "TextAsset", kTypePublic) { VANTIX_PROPERTY(text); }
VANTIX_DEFINE(ZavelEngine::Time, System::Object, "ZavelEngine.dll", "ZavelEngine", "Time", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::Caching, System::Object, "ZavelEngine.dll", "ZavelEngine", "Caching", kTypePublic | kTypeSealed) {}
