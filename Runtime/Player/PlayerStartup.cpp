#include "Runtime/Player/PlayerStartup.h"

#include <algorithm>
#include <pthread.h>
#include <stdio.h>

#include <cstring>

#include "Runtime/Animation/AnimatorControllerPlayable.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/MemoryManagerClass.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Core/Utilities/EngineRandom.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Vulkan/SpirvProgramStore.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Loading/BackgroundWorkers.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Loading/PersistentManagerBridge.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SceneLoadOperation.h"
#include "Runtime/Loading/SceneLoadingBridge.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Core/Authorization/UserAuthorizationDialog.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/EngineServices/Platform/GameCenter.h"
#include "Runtime/EngineServices/Platform/PlatformServices.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Player/GameCenterImages.h"
#include "Runtime/EngineServices/PlayerClock.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerManagers.h"
#include "Runtime/Player/PlayerModule.h"
#include "Runtime/Player/ScreenshotWriter.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/Objects/CloneObject.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "Runtime/TextRendering/ITextRendering.h"
#include "Runtime/Textures/Texture.h"

// =====================================================================================
// [SECTION] State
// =====================================================================================
namespace
{
struct PlayerState
{
    int pause = kPlayerRunning;
    void* hardwareReport = nullptr;
    int focusMessages = -1; // -1 undecided, 0 never, 1 sent
};
PlayerState s_Player;
PlayerStartupOptions s_Options;
bool s_RuntimeInitialized = false;
bool s_GraphicsInitialized = false;
bool s_OwnsJobScheduler = false;
bool s_NoGraphicsInitialized = false;
pthread_t s_MainThread;

const char* const kEngineVersion = "5.3.4f1 (d8101c3ea4f0)";

PlayerSettings* Settings()
{
    Object* o = GetManagerRegistry().Get(kPlayerSettingsSlot);
    return o != nullptr && o->IsDerivedFrom(PlayerSettings::kClassID) ? static_cast<PlayerSettings*>(o) : nullptr;
}

void DestroyImmediate(Object* o)
{
    if (GetPlayerStartupHooks().destroyObjectImmediate)
        GetPlayerStartupHooks().destroyObjectImmediate(o);
    else
        DestroyObjectImmediate(o);
}

// ---- what the loading services need of the player ----------------------------------------
bool CollectPreloadIDs(Object* preload, dynamic_array<InstanceID>& out)
{
    if (preload == nullptr || !preload->IsDerivedFrom(PreloadData::kClassID))
        return false;
    for (const PPtr<Object>& asset : static_cast<PreloadData*>(preload)->m_Assets)
        if (asset.GetInstanceID() != 0)
            out.push_back(asset.GetInstanceID());
    return true;
}
void LoadObjectsByInstanceID(const InstanceID* ids, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        Object::FindOrLoadByInstanceID(ids[i]);
}
bool LoadWholeFile(const char* path) { return GetPersistentManager().LoadFile(path) == 0; }
void ReserveInstanceIDRanges() { GetPersistentManager().ReserveInstanceIDRanges(); }

int BuildSceneCount() { BuildSettings* b = GetBuildSettingsPtr(); return b ? b->GetSceneCount() : 0; }
std::string BuildScenePath(int index) { BuildSettings* b = GetBuildSettingsPtr(); return b ? b->GetScenePathAt(index) : std::string(); }
int BuildSceneIndexByName(const std::string& name) { BuildSettings* b = GetBuildSettingsPtr(); return b ? b->FindSceneIndexByName(name) : -1; }

void NoteLevelLoaded()
{
    if (TimeManager* t = GetTimeManagerPtr())
        t->DidFinishLoadingLevel();
}

void SendNamedMessage(const char* name, int argument)
{
    for (int i = 0; i < NativeMessageList::Count(); ++i)
    {
        NativeMessage* m = NativeMessageList::At(i);
        if (m != nullptr && std::strcmp(m->name, name) == 0)
        {
            MessageData data = MessageData::Int(argument);
            SendMessageToEveryActiveGameObject(*m, data);
            return;
        }
    }
}

// The active quality level's upload slice and staging buffer, for the upload manager.
void QualityUploadSettings(int& timeSliceMs, int& bufferSizeMB)
{
    if (QualitySettings* q = GetQualitySettings())
    {
        timeSliceMs = q->GetCurrent().asyncUploadTimeSlice;
        bufferSizeMB = q->GetCurrent().asyncUploadBufferSize;
    }
}

// Uploads: the quality settings reach the upload manager (each player-loop step and each
// preload step), and scene loads wait for the textures they read to finish uploading.
void InstallUploadServices()
{
    SetAsyncUploadQualitySource(&QualityUploadSettings);
    PreloadManagerHooks preload = GetPreloadManagerHooks();
    preload.applyAsyncUploadSettings = &AsyncUploadManager::ApplyQualitySettings;
    SetPreloadManagerHooks(preload);
    SceneLoadingUploadQuery uploads;
    uploads.getPendingUpload = &GetPendingUploadHandle;
    uploads.isUploadComplete = &IsPendingUploadComplete;
    SetSceneLoadingUploadQuery(uploads);
}

void RemoveUploadServices()
{
    SetAsyncUploadQualitySource(nullptr);
    PreloadManagerHooks preload = GetPreloadManagerHooks();
    preload.applyAsyncUploadSettings = nullptr;
    SetPreloadManagerHooks(preload);
    SetSceneLoadingUploadQuery(SceneLoadingUploadQuery());
}

void PhysicsPostLoad()
{
    if (PhysicsManager* physics = GetPhysicsManagerPtr())
        physics->PostLoadActivate(0);
}

void InstallLoadingServices()
{
    GlobalManagerLoadingHooks loading;
    loading.collectPreloadIDs = &CollectPreloadIDs;
    loading.loadObjectsByInstanceID = &LoadObjectsByInstanceID;
    loading.loadFile = &LoadWholeFile;
    loading.reserveInstanceIDRanges = &ReserveInstanceIDRanges;
    SetGlobalManagerLoadingHooks(loading);

    SceneManagerHooks scenes = GetSceneManagerHooks();
    scenes.destroyObjectImmediate = &DestroyImmediate;
    scenes.getBuildSceneCount = &BuildSceneCount;
    scenes.getBuildScenePath = &BuildScenePath;
    scenes.getBuildSceneIndexByName = &BuildSceneIndexByName;
    SetSceneManagerHooks(scenes);

    SceneActivationHooks activation = GetSceneActivationHooks();
    activation.postSceneLoadCleanup = &PostLevelLoadMaintenance;
    activation.noteLevelLoaded = &NoteLevelLoaded;
    activation.sendMessageToActiveGameObjects = &SendNamedMessage;
    // A scene change closes an open on-screen keyboard; the first scene gives the physics
    // manager its post-load activation once the scene's objects are there.
    activation.hideScreenKeyboard = &HideTouchKeyboard;
    activation.physicsPostLoad = &PhysicsPostLoad;
    SetSceneActivationHooks(activation);
    InstallUploadServices();
}

void RemoveLoadingServices()
{
    RemoveUploadServices();
    SetGlobalManagerLoadingHooks(GlobalManagerLoadingHooks());
    SetSceneManagerHooks(SceneManagerHooks());
    SetSceneActivationHooks(SceneActivationHooks());
}

// Quality levels reach the textures and the LOD groups; the player settings see the device; a
// game-services view takes the player's focus while it shows. Services below the player name
// these needs as hooks because they cannot include the modules that answer them.
void SetGlobalAnisotropicMode(int mode) { SetAnisotropicFiltering(mode); }
void SetGlobalLODBias(float bias) { GetLODGroupManager().m_LODBias = bias; }
void SetGlobalMaximumLODLevel(int level) { GetLODGroupManager().m_MaximumLODLevel = level; }
bool DeviceSupportsSRGBReadWrite() { return IsGfxDevice() && GetGraphicsCaps().hasSRGBReadWrite; }

// A user-authorization dialog left behind when no request is pending goes at once.
void DestroyAuthorizationDialogObject(int32_t instanceID)
{
    Object* o = Object::FindOrLoadByInstanceID(instanceID);
    if (o != nullptr && o->IsDerivedFrom(GameObject::kClassID))
        DestroyImmediate(o);
}

void InstallEngineBridges()
{
    QualityApplyHooks quality;
    quality.setAnisotropicFilteringMode = &SetGlobalAnisotropicMode;
    quality.setGlobalTextureQuality = &SetMasterTextureLimit;
    quality.setLODBias = &SetGlobalLODBias;
    quality.setMaximumLODLevel = &SetGlobalMaximumLODLevel;
    SetQualityApplyHooks(quality);
    SetPlayerSettingsGraphicsHooks({&IsGfxDevice, &DeviceSupportsSRGBReadWrite});
    SetGameCenterFocusHook(&SetPlayerFocus);
    SetGameCenterImageTextureHook(&GameCenterImageTexture);
    SetUserAuthorizationDestroyFunction(&DestroyAuthorizationDialogObject);
    SetStateMachineBehaviourCopyFunction(&CloneObject);
}

void RemoveEngineBridges()
{
    SetQualityApplyHooks(QualityApplyHooks());
    SetPlayerSettingsGraphicsHooks(PlayerSettingsGraphicsHooks());
    SetGameCenterFocusHook(nullptr);
    SetGameCenterImageTextureHook(nullptr);
    SetUserAuthorizationDestroyFunction(nullptr);
    SetStateMachineBehaviourCopyFunction(nullptr);
}

// Loads one manager slot from "globalgamemanagers" (path id = slot + 1). A slot whose class is
// not part of this build stays empty; a missing object or one of another class clears the slot.
bool LoadManagerSlot(int slot)
{
    ManagerRegistry& r = GetManagerRegistry();
    if (r.classIDs[slot] == -1)
        return true;
    InstanceID id = GetPersistentManager().GetInstanceIDForPath("globalgamemanagers", slot + 1);
    Object* o = id != 0 ? Object::FindOrLoadByInstanceID(id) : nullptr;
    if (o == nullptr || !o->IsDerivedFrom(r.classIDs[slot]))
    {
        r.Set(slot, nullptr);
        return false;
    }
    r.Set(slot, o);
    return true;
}

std::string LoadFailureText(int slot)
{
    return FormatLogString("Failed to load %s (internal index #%i).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.",
                           ManagerRegistry::SlotClassName(slot), slot);
}
} // namespace

void SetPlayerStartupOptions(const PlayerStartupOptions& options) { s_Options = options; }
const PlayerStartupOptions& GetPlayerStartupOptions() { return s_Options; }
bool IsEngineRuntimeInitialized() { return s_RuntimeInitialized; }
bool IsEngineGraphicsInitialized() { return s_GraphicsInitialized; }
const char* GetEngineVersionString() { return kEngineVersion; }

// =====================================================================================
// [SECTION] Start-up without graphics
// =====================================================================================
bool InitializeEngineRuntime()
{
    if (s_RuntimeInitialized)
        return true;
    // The allocators serve the thread recorded as main first (its TempAlloc stack, their
    // creation), so the record comes before them. Blocks the bootstrap heap handed out until now
    // stay its own: a free finds their owner. Once active the allocators stay for the process:
    // threads outside the engine (audio output, the device thread, static destructors) still
    // allocate after engine shutdown. A second start finds them active and changes nothing.
    Thread::RecordMainThreadID();
    s_MainThread = pthread_self();
    InitializeMemory();
    s_RuntimeInitialized = true;
    CreateFileSystem();
    // The modules' globals, now that their allocators and the file system exist. The first raise
    // of the module callbacks runs the registry again for what registered since.
    StaticInitRegistry::ExecuteInitializations();
    return true;
}

namespace
{
// The engine's own resource files live beside the data, not in the data folder itself.
void RegisterBuiltinResourceFiles(const std::string& applicationFolder)
{
    PersistentManager& pm = GetPersistentManager();
    pm.SetPathRemap("library/zavel default resources", JoinPath(applicationFolder, "Data/zavel default resources"));
    pm.SetPathRemap("Resources/zavel_builtin_extra", "Resources/zavel_builtin_extra");
}

bool InitializeEngineNoGraphics()
{
    s_MainThread = pthread_self();
    InstallPlayerManagerServices();
    ClassRegistry::StaticInitialize();
    // Registers every class, runs their init callbacks (the update managers are created there)
    // and fills the manager slots' class ids; the post-init callbacks wait for graphics.
    QueueBuiltinClassRegistrations();
    RegisterQueuedClassesWithoutGraphics();
    // The component rules name registered classes, so the object services start after them.
    if (GetPlayerStartupHooks().initializeBatchDelete)
        GetPlayerStartupHooks().initializeBatchDelete();
    if (!HasAsyncReadManager())
        CreateAsyncReadManager();
    CreateTempBufferPool();
    GlobalCallbacks::Get().RaiseInitialize();
    if (GetPlayerStartupHooks().createScreenManager)
        GetPlayerStartupHooks().createScreenManager();
    FillPlayerLoopCallbacksFromModules();
    return true;
}
}

bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& applicationFolder)
{
    InitializeEngineRuntime();
    if (s_Options.batchMode == false && HasCommandLineOption("batchmode"))
        s_Options.batchMode = true;
    SeedEngineRandom(s_Options.hasRandomSeed ? s_Options.randomSeed : (uint32_t)(int64_t)GetWallClockSeconds());

    SetCurrentDirectory(dataFolder);
    CreatePersistentManager();
    // Serialized files open through the virtual file system (relative names against the data
    // folder, archives mounted in front of it).
    InstallLoadingPersistence();
    InstallSceneLoadingBridge(GetPersistentManager());
    InstallLoadingServices();
    InstallEngineBridges();
    RegisterBuiltinResourceFiles(applicationFolder);

    InitializeEngineNoGraphics();
    s_NoGraphicsInitialized = true;

    const std::string archive = dataFolder + "/data.zavel3d";
    if (FileEntry(archive).Exists())
        GetFileSystem()->MountPlayerDataArchive(dataFolder.c_str(), archive.c_str());

    FileEntry managers(GetFileSystem()->ToAbsolute("globalgamemanagers"));
    if (!managers.Exists() || managers.IsDirectory())
    {
        printf("No GlobalGameManagers file was found, quitting player!\n");
        return false;
    }
    for (int slot : {kPlayerSettingsSlot, kInputManagerSlot, kBuildSettingsSlot, kGraphicsSettingsSlot,
                     kQualitySettingsSlot, kRuntimeInitializeOnLoadManagerSlot})
        if (!LoadManagerSlot(slot))
        {
            printf("PlayerInitEngineNoGraphics settings: %s\n", LoadFailureText(slot).c_str());
            return false;
        }
    // The first scene and the rendering choice need the build settings; a build without them
    // cannot start.
    if (GetBuildSettingsPtr() == nullptr)
    {
        printf("PlayerInitEngineNoGraphics settings: %s\n", LoadFailureText(kBuildSettingsSlot).c_str());
        return false;
    }
    GetEngineCallbacks()[kCallbackInitNoGraphics].Invoke();
    return true;
}

// =====================================================================================
// [SECTION] Start-up with graphics
// =====================================================================================
// The data's SPIR-V programs, which the Vulkan device takes instead of compiling GLSL. Data
// built without them leaves the store empty (the device says so once).
static void LoadShaderProgramStore()
{
    const std::string path = GetFileSystem()->ToAbsolute(spirv::kProgramStoreFileName);
    const uint64_t size = GetFileLength(path.c_str());
    std::vector<uint8_t> bytes((size_t)std::min<uint64_t>(size, 256ull << 20));
    if (size == 0 || size > bytes.size() || !ReadFromFile(path.c_str(), bytes.data(), 0, size))
    {
        spirv::SetProgramStore(nullptr);
        return;
    }
    spirv::LoadProgramStore(bytes.data(), bytes.size());
}

bool PlayerInitEngineGraphics()
{
    if (!s_GraphicsInitialized)
    {
        printf("Initialize engine version: %s\n", kEngineVersion);
        // A scheduler made before start-up (a test's, with its own worker count) stays its owner's.
        if (JobScheduler::Get() == nullptr)
        {
            JobScheduler::Create();
            s_OwnsJobScheduler = true;
        }
        CompleteClassRegistrationWithGraphics();
        InitializeBuiltinResources();
        // Scripts find the shaders the build always includes by name, loaded or not.
        // The preloaded variant collections are warm before anything hears that graphics is up.
        if (GraphicsSettings* graphics = GetGraphicsSettings())
        {
            graphics->LoadAlwaysIncludedShaders();
            graphics->WarmUpPreloadedShaders();
        }
        s_GraphicsInitialized = true;
        GetEngineCallbacks()[kCallbackInitGraphicsEnd].Invoke();
    }

    const std::string gpu = IsGfxDevice() ? GetUnsupportedGraphicsAPIMessage() : std::string();
    if (!gpu.empty())
    {
        printf("PlayerInitEngineGraphics: GPU not supported; %s\n", gpu.c_str());
        return false;
    }
    if (IsGfxDevice() && GetGfxDevice().GetRenderer() == kGfxRendererVulkan)
        LoadShaderProgramStore();

    if (!s_Options.batchMode && GetPlayerStartupHooks().startHardwareReport && s_Player.hardwareReport == nullptr)
        s_Player.hardwareReport = GetPlayerStartupHooks().startHardwareReport();

    // Every remaining global manager, then the preload data and the assets it lists.
    ManagerRegistry& r = GetManagerRegistry();
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
        if (r.classIDs[slot] != -1 && !r.Has(slot))
            LoadManagerSlot(slot);
    const std::string error = LoadGlobalManagersWithGraphics("globalgamemanagers", "globalgamemanagers.assets", 0);
    if (!error.empty())
    {
        printf("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    // The loop needs a clock and a scheduler even when the build stored neither.
    if (GetTimeManagerPtr() == nullptr)
    {
        Object* t = ClassRegistry::CreateObject(TimeManager::kClassID, 0, kMemManager, kCreateObjectDefault);
        t->SetDefaultValues();
        t->PostLoadActivate(0);
        r.Set(kTimeManagerSlot, t);
    }
    GetDelayedCallManager();
    InstallTimeManagerClocks();
    // Anything drawn before the first frame (a splash, a loading view) sees the clock too.
    if (IsGfxDevice())
        if (const TimeManager* t = GetTimeManagerPtr())
            Quarnelle::UpdateTimeValues(GetGfxDevice().GetBuiltinParamValues(), float(t->GetCurTime()), t->GetDeltaTime(),
                                        t->GetSmoothDeltaTime(), Shaders::ActiveColorSpace() == 1);
    return true;
}

// =====================================================================================
// [SECTION] First scene
// =====================================================================================
void PlayerLoadStartScene()
{
    GetSceneManager().CreateEmptyActiveScene();
    PlayerLoadFirstScene(false);
}

LoadSceneOperation* PlayerLoadFirstScene(bool asynchronous)
{
    if (TimeManager* t = GetTimeManagerPtr())
        t->ResetTime(true);
    RuntimeScene* scene = nullptr;
    return GetSceneManager().LoadFirstScene(!asynchronous, &scene);
}

void PostLevelLoadMaintenance()
{
    GetEngineCallbacks()[kCallbackSceneLoadStepEnd].Invoke();
    // What the old scene rendered with goes now, not when the pool ages it out; the loaded
    // scene's first draw finds no device state cached from before.
    if (TempBufferPool* pool = FindTempBufferPool())
        pool->UpdateTempBuffers(0);
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->InvalidateState();
    ClearReportedOnceMessages();
    Scripting::CollectGarbage();
    // The particles' pre-render step, then the renderers the load enabled join the scene.
    if (PlayerLoopServices& sv = GetPlayerLoopServices(); sv.particlesPreRender)
        sv.particlesPreRender();
    PhysicsPostLoad();
    if (Object* m = GetManagerRegistry().Get(kDelayedCallManagerSlot))
        static_cast<DelayedCallManager*>(m)->Update(kAfterLoadingCompleted);
    if (QualitySettings* quality = GetQualitySettings())
        quality->ApplySettings();
}

// =====================================================================================
// [SECTION] Application state
// =====================================================================================
void SetPlayerPause(int state, bool notify)
{
    if (state == s_Player.pause || (state == kPlayerPausedWithoutNotifications && s_Player.pause == kPlayerPaused))
        return;
    if (GetBuildSettingsPtr() == nullptr)
        return;
    if (IAudio* audio = GetIAudio())
        audio->SetPlayerPause(state != kPlayerRunning);
    if (TimeManager* t = GetTimeManagerPtr())
        t->NotifyPauseChanged();
    if (state == kPlayerPaused)
    {
        PlayerLoopServices& sv = GetPlayerLoopServices();
        if (sv.setCursorInsideScreen)
            sv.setCursorInsideScreen(false);
        if (sv.setCursorLockAllowed)
            sv.setCursorLockAllowed(false);
    }
    s_Player.pause = state;
    if ((state == kPlayerRunning || state == kPlayerPaused) && notify)
        GetEngineCallbacks()[kCallbackPlayerPause].Invoke(state == kPlayerPaused);
}

int GetPlayerPause() { return s_Player.pause; }

void SetPlayerFocus(bool focus)
{
    BuildSettings* build = GetBuildSettingsPtr();
    if (build == nullptr)
        return;
    if (s_Player.focusMessages == -1)
        s_Player.focusMessages = build->versionNumber > VersionStringToNumber("2.6.1f3") ? 1 : 0;
    if (s_Player.focusMessages == 1)
        SendBoolMessageToAllActiveGameObjects(kOnApplicationFocus, focus);
}

bool NotifyPlayerQuit(bool force)
{
    if (Settings() == nullptr)
        return true;
    PlayerLoopServices& sv = GetPlayerLoopServices();
    if (sv.setQuitFlag)
        sv.setQuitFlag(true);
    MessageData none;
    SendMessageToEveryActiveGameObject(kOnApplicationQuit, none);
    const bool stillQuitting = sv.getQuitFlag ? sv.getQuitFlag() : true;
    if (!force && !stillQuitting)
        return false;
    // The audio module's quit hook: it stops the movies it plays (none in this system).
    if (IAudio* audio = GetIAudio())
        audio->StopMovies();
    if (GetPlayerStartupHooks().disconnectNetwork)
        GetPlayerStartupHooks().disconnectNetwork();
    if (sv.showCursor)
        sv.showCursor(true);
    if (sv.setCursorInsideScreen)
        sv.setCursorInsideScreen(false);
    if (sv.unlockCursor)
        sv.unlockCursor();
    if (sv.setCursorLockAllowed)
        sv.setCursorLockAllowed(false);
    StopPreloadManager();
    return true;
}

void SetRunInBackground(bool run)
{
    PlayerSettings* settings = Settings();
    if (settings == nullptr || settings->runInBackground == run)
        return;
    settings->runInBackground = run;
    if (run && s_Player.pause != kPlayerRunning)
        SetPlayerPause(kPlayerRunning, true);
}

// =====================================================================================
// [SECTION] Shutdown
// =====================================================================================
void CollectSceneGameObjects(dynamic_array<InstanceID>& out)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindAllObjectsOfClass(GameObject::kClassID, objects, false);
    for (Object* o : objects)
        if (!o->IsPersistent() && (o->GetHideFlags() & 4) == 0)
            out.push_back(o->GetInstanceID());
}

namespace
{
// Ids first, objects looked up again before each step: a destroy may take others with it.
template<class Keep, class Act> void ForEachLiveObject(int classID, Keep keep, Act act)
{
    dynamic_array<InstanceID> ids(kMemTempAlloc);
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindAllObjectsOfClass(classID, objects, false);
        for (Object* o : objects)
            if (keep(o))
                ids.push_back(o->GetInstanceID());
    }
    for (InstanceID id : ids)
        if (Object* o = Object::FindLiveObjectLocked(id))
            act(o);
}
}

void UnloadAllObjects()
{
    GetEngineCallbacks()[kCallbackCleanupStart].Invoke();
    ForEachLiveObject(GameObject::kClassID, [](Object* o) { return !o->IsPersistent() && (o->GetHideFlags() & 4) == 0; },
                      [](Object* o) { DestroyImmediate(o); });
    ForEachLiveObject(GameObject::kClassID, [](Object* o) { return !o->IsPersistent(); }, [](Object* o) { DestroyImmediate(o); });

    // The freeing passes hold the creation lock, so no loading thread makes objects meanwhile.
    // Freeing takes the persistent manager's file lock, which a load takes before the creation
    // lock: it is taken first here as well, so the two are never taken in the other order.
    PersistentManager* files = GetPersistentManagerPtr();
    if (files)
        files->Lock();
    ObjectRegistryAutoLock lock;
    if (TextRendering::ITextRendering* text = GetITextRendering())
        text->ClearTextMeshGenerators();
    if (TempBufferPool* pool = FindTempBufferPool())
        pool->ReleaseAllTempBuffers();

    auto notManager = [](Object* o) { return !o->IsDerivedFrom(GameManager::kClassID); };
    ForEachLiveObject(0, [&](Object* o) { return notManager(o) && (o->GetHideFlags() & 4) == 0; },
                      [](Object* o) { Object::DestroyAndFree(o); });
    ForEachLiveObject(0, notManager, [](Object* o) { Object::DestroyAndFree(o); });

    ManagerRegistry& r = GetManagerRegistry();
    for (int slot = kManagerSlotCount - 1; slot >= 1; --slot)
        if (Object* m = r.Get(slot))
        {
            if (PersistentManager* pm = GetPersistentManagerPtr())
                pm->MakeObjectUnpersistent(m->GetInstanceID(), 0);
            Object::DestroyAndFree(m);
            r.Set(slot, nullptr);
        }
    ForEachLiveObject(0, [](Object*) { return true; }, [](Object* o) { Object::DestroyAndFree(o); });
    r.ClearAll();
    // A screenshot still being written is stored before the engine goes on tearing down; the
    // writer never takes the registry lock held here.
    JoinScreenshotWriter();
    if (files)
        files->Unlock();
}

bool PlayerCleanup(bool force)
{
    s_Player.pause = kPlayerPaused;
    if (!NotifyPlayerQuit(force))
    {
        s_Player.pause = kPlayerRunning;
        return false;
    }
    GetEngineCallbacks()[kCallbackPlayerShutdown].Invoke();
    ReleasePreloadManager();
    if (GetPlayerStartupHooks().syncPreferences)
        GetPlayerStartupHooks().syncPreferences();

    // The engine.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->FinishRendering();
    RemoveTimeManagerClocks();
    UnloadAllObjects();
    // The player settings made it at start-up; a later start makes its own.
    DestroyCursorState();
    ClassRegistry::CallCleanupCallbacks();
    GlobalCallbacks::Get().RaiseCleanup();
    if (s_GraphicsInitialized)
        DestroyBuiltinResourceManager(); // its loaded resources went with every other object
    s_GraphicsInitialized = false;
    spirv::SetProgramStore(nullptr);
    if (GetPlayerStartupHooks().cleanupBatchDelete)
        GetPlayerStartupHooks().cleanupBatchDelete();
    ReleaseSceneManager();
    if (HasAsyncReadManager())
        ReleaseAsyncReadManager();
    // The background pool and its main-thread callbacks end with this start: a callback still
    // queued points into the engine just torn down, so it must not reach a later start's frame.
    DestroyBackgroundWorkers();
    if (s_OwnsJobScheduler)
        JobScheduler::Destroy();
    s_OwnsJobScheduler = false;
    if (GetPlayerStartupHooks().destroyScreenManager)
        GetPlayerStartupHooks().destroyScreenManager();

    ShutdownScriptingRuntime();
    if (GetPlayerStartupHooks().shutdownTouchInput)
        GetPlayerStartupHooks().shutdownTouchInput();
    RemoveLoadingServices();
    RemoveEngineBridges();
    UninstallSceneLoadingBridge();
    UninstallLoadingPersistence();
    CleanupPersistentManager();
    if (s_Player.hardwareReport != nullptr && GetPlayerStartupHooks().releaseHardwareReport)
        GetPlayerStartupHooks().releaseHardwareReport(s_Player.hardwareReport);
    s_Player.hardwareReport = nullptr;
    s_NoGraphicsInitialized = false;
    return true;
}

void CleanupEngineRuntime()
{
    if (!s_RuntimeInitialized)
        return;
    // The modules' globals go first, in reverse order of their set-up, while the file system
    // and the allocators they were made with still stand.
    StaticInitRegistry::ExecuteCleanup();
    // Mounted archives go with it; a later start makes a fresh one.
    DestroyFileSystem();
    // The data folder belonged to this start; a later one sets its own.
    SetCurrentDirectory(std::string());
    // The last maintenance reports job-temporary blocks still held. The allocators themselves
    // stay: threads outside the engine still allocate after it.
    GetMemoryManager().FrameMaintenance(true);
    s_RuntimeInitialized = false;
}
