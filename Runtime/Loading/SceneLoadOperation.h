// Preload operation of one scene load. On the loading thread it reads the assets the scene's
// preload data lists, the whole shared-assets file and the scene file (whose objects get fresh
// ids); assets integrate in time slices, the scene's own objects wait in an awake queue and are
// activated together on the main thread, after a single-mode load destroyed the current scenes.
#pragma once

#include <string>
#include <vector>

#include "Runtime/Loading/LoadOperation.h"
#include "Runtime/Objects/PostLoadQueue.h"

struct RuntimeScene;

// What activation needs of the player loop, the audio, physics and platform layers. Null
// entries are skipped.
struct SceneActivationHooks
{
    void (*hideScreenKeyboard)() = nullptr;
    void (*audioSceneChange)() = nullptr;
    void (*postSceneLoadCleanup)() = nullptr;
    // "OnLevelWasLoaded" with the build index to every active game object.
    void (*sendMessageToActiveGameObjects)(const char* message, int argument) = nullptr;
    void (*noteLevelLoaded)() = nullptr;
    void (*physicsPostLoad)() = nullptr;
};
void SetSceneActivationHooks(const SceneActivationHooks& hooks);
const SceneActivationHooks& GetSceneActivationHooks();

class LoadSceneOperation : public LoadOperation
{
public:
    static bool IsKnownLoadMode(int mode) { return mode >= 0 && mode <= 5 && mode != 4; }
    static bool IsSceneAssetClass(int classID);

    LoadSceneOperation(RuntimeScene* scene, const std::string& scenePath, int loadMode, bool mustCompleteImmediately);

    bool GetAllowSceneActivation() override { return m_AllowSceneActivation.load(std::memory_order_acquire); }
    void SetAllowSceneActivation(bool allow) override { m_AllowSceneActivation.store(allow, std::memory_order_release); }
    void Perform() override;
    bool IntegrateTimeSliced(int timeLimitMs) override;
    void IntegrateMainThread() override;
    bool MustCompleteImmediately() override { return m_MustCompleteImmediately; }

    int GetLoadMode() const { return m_LoadMode; }
    RuntimeScene* GetScene() const { return m_Scene; }
    const std::string& GetScenePath() const { return m_ScenePath; }

protected:
    ~LoadSceneOperation() override;

private:
    void ActivateSingle();
    void ActivateAdditive();
    void ActivateFirstScene();
    void AddToScene();
    void FinishActivation();
    void UnloadCurrentScenes();
    void CloseLoadedFiles(ObjectLoadBackend& backend);
    void ReleaseLoadState();
    void ReadPreloadList(ObjectLoadBackend& backend, const std::string& sharedAssets, dynamic_array<InstanceID>& out);

    RuntimeScene* m_Scene;
    std::string m_ScenePath;
    std::string m_SharedAssetsPath; // copied at creation: the loading thread never reads the record
    PostLoadQueue m_AwakeQueue{kMemSerialization};
    int m_LoadMode;
    int32_t m_Handle = 0;
    int32_t m_BuildIndex = -1;
    std::atomic<bool> m_AllowSceneActivation{true};
    bool m_ActivationDelayed = false;
    bool m_MustCompleteImmediately;
};
