// Scenes, resources' asynchronous requests, text assets, asset bundles and the frame clock:
// ZavelEngine.SceneManagement.Scene (a handle value), SceneManager, AsyncOperation and its
// requests, TextAsset, AssetBundle, Time and Caching. Loading, scenes and time live in the
// engine; this layer checks arguments, fixes defaults and forwards.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace ZavelEngine
{
namespace SceneManagement
{
enum class LoadSceneMode : int32_t
{
    Single = 0,
    Additive = 1,
};

struct Scene
{
    VANTIX_STRUCT(Scene);
    VANTIX_FIELD(int32_t, m_Handle, Vantix::kFieldPrivate) = 0;

    int32_t get_handle() const { return m_Handle; }
    bool IsValid() const;
    Vantix::StringRef get_name() const;
    bool get_isLoaded() const;
    int32_t get_buildIndex() const;
    int32_t get_rootCount() const;
    Vantix::ArrayRef<Ref<GameObject>> GetRootGameObjects() const;
    void GetRootGameObjects(Vantix::ListRef<Ref<GameObject>> rootGameObjects) const;
    int32_t GetHashCode() const { return m_Handle; }
    bool Equals(Ref<System::Object> other) const;
    static bool OperatorEquals(Scene lhs, Scene rhs) { return lhs.m_Handle == rhs.m_Handle; }
    static bool OperatorNotEquals(Scene lhs, Scene rhs) { return lhs.m_Handle != rhs.m_Handle; }
    static Scene FromHandle(int32_t handle)
    {
        Scene s;
        s.m_Handle = handle;
        return s;
    }
};

struct SceneManager : System::Object
{
    VANTIX_OBJECT(SceneManager);
    static int32_t get_sceneCount();
    static int32_t get_sceneCountInBuildSettings();
    static bool SetActiveScene(Scene scene);
    static Scene GetSceneByName(Vantix::StringRef name);
    static Scene GetSceneAt(int32_t index);
    static void LoadScene(int32_t sceneBuildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    static void LoadScene(Vantix::StringRef sceneName, LoadSceneMode mode = LoadSceneMode::Single);
    static Ref<AsyncOperation> LoadSceneAsyncByName(Vantix::StringRef sceneName, LoadSceneMode mode = LoadSceneMode::Single);
    static Ref<AsyncOperation> LoadSceneAsync(int32_t sceneBuildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    static Scene CreateScene(Vantix::StringRef sceneName);
    static bool UnloadScene(Vantix::StringRef sceneName);
    static bool UnloadScene(int32_t sceneBuildIndex);
    static void MergeScenes(Scene sourceScene, Scene destinationScene);
    static void MoveGameObjectToScene(Ref<GameObject> go, Scene scene);
};
} // namespace SceneManagement

// Owns one reference of its native operation; released once, by the finalizer on the main thread
// (the engine clears the pointer field when it releases).
struct AsyncOperation : CoroutineInstruction
{
    VANTIX_OBJECT(AsyncOperation);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr; // the first field: the native operation

    bool get_isDone();
    float get_progress();
    int32_t get_priority();
    void set_priority(int32_t value);
    bool get_allowSceneActivation();
    void set_allowSceneActivation(bool value);
    void InternalDestroy();
    void Finalize();
};

struct ResourceRequest : AsyncOperation
{
    VANTIX_OBJECT(ResourceRequest);
    VANTIX_FIELD(Vantix::StringRef, m_Path, Vantix::kFieldPrivate);
    VANTIX_FIELD(TypeRef, m_Type, Vantix::kFieldPrivate);
    // Loads synchronously with the request's path and type: ready before the request is done.
    Ref<ZavelEngine::Object> get_asset() { return Resources::Load(m_Path, m_Type); }
};

struct AssetBundle;
struct AssetBundleRequest : AsyncOperation
{
    VANTIX_OBJECT(AssetBundleRequest);
    Ref<ZavelEngine::Object> get_asset();
    Vantix::ArrayRef<Ref<ZavelEngine::Object>> get_allAssets();
};
struct AssetBundleCreateRequest : AsyncOperation
{
    VANTIX_OBJECT(AssetBundleCreateRequest);
    Ref<AssetBundle> get_assetBundle();
    void DisableCompatibilityChecks();
};

struct AssetBundle : Object
{
    VANTIX_OBJECT(AssetBundle);
    Ref<AssetBundleRequest> LoadAssetAsync(Vantix::StringRef name, TypeRef type);
    template<class T> Ref<AssetBundleRequest> LoadAssetAsync(Vantix::StringRef name) { return LoadAssetAsync(name, TypeOf<T>()); }
};
struct Hash128;
struct AssetBundleManifest : Object
{
    VANTIX_OBJECT(AssetBundleManifest);
    Vantix::ArrayRef<Vantix::StringRef> GetAllAssetBundles();
    // The zero hash (and a warning) for a name the manifest does not list.
    Hash128 GetAssetBundleHash(Vantix::StringRef assetBundleName);
};

struct TextAsset : Object
{
    VANTIX_OBJECT(TextAsset);
    Vantix::StringRef get_text();
};

struct Time : System::Object
{
    VANTIX_OBJECT(Time);
    static float get_time();
    static float get_timeSinceLevelLoad();
    static float get_deltaTime();
    static float get_unscaledTime();
    static float get_unscaledDeltaTime();
    static float get_realtimeSinceStartup();
    static float get_fixedDeltaTime();
    static void set_fixedDeltaTime(float value);
    static float get_timeScale();
    static void set_timeScale(float value);
};

struct Caching : System::Object
{
    VANTIX_OBJECT(Caching);
    static bool get_ready();
};
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::SceneManagement::LoadSceneMode, "ZavelEngine.dll", "ZavelEngine.SceneManagement", "LoadSceneMode", Single, Additive);
