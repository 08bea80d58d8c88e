/*
 * Drives the engine's life for the platform shell: start without graphics, start graphics, load
 * the first scene, run frames, shut down. The shell places optional callbacks in s_Shell; they are
 * tested before each call, and some have an engine default. s_ShutDown makes the shutdown run once
 * and stops later frames. Application events are raised as deferred flags instead of being handled
 * on the spot. The file also picks rendering APIs, reports displays to managed code, and
 * implements NativeSurfaceMap, an open-addressing hash table from integers to pointers.
 */
#include "Runtime/Player/EngineEntryPoints.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Platform/PlatformServices.h"
#include "Runtime/Files/AssetCatalogFileSystem.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"

namespace
{
EngineShellHooks s_Shell;
bool s_ShutDown = false;
// ShutdownEngine leaves this set, so a second start in the same process does not install the
// registration again.
bool s_BuiltinRegistrationInstalled = false;
// The "res:" paths (the application's asset catalog: the folder "AssetCatalog" in the data
// folder here), pushed by the start without graphics and popped by the shutdown.
FolderDataAssetSource* s_ResSource = nullptr;
// Non-null means "res:" is mounted. The handler sits in MemAlloc memory and the source comes from
// plain new, so the two are released differently.
AssetCatalogFileSystemHandler* s_ResHandler = nullptr;

void PushResFileSystem(const std::string& dataFolder)
{
    FileSystem* fs = GetFileSystem();
    if (s_ResHandler != nullptr || fs == nullptr)
        return;
    void* memory = MemAlloc(sizeof(AssetCatalogFileSystemHandler), alignof(AssetCatalogFileSystemHandler), kMemPermanent, 0,
                            __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    // The source is created only after the handler's memory is secured, so the early return above
    // leaves nothing to free.
    s_ResSource = new FolderDataAssetSource(dataFolder + "/AssetCatalog");
    s_ResHandler = new (memory) AssetCatalogFileSystemHandler("res:", s_ResSource);
    fs->Mount(s_ResHandler);
}

void PopResFileSystem()
{
    if (s_ResHandler == nullptr)
        return;
    // Unmounting comes first so that the file system cannot reach a handler that is being
    // destroyed. The handler then goes before the source it was built on.
    if (FileSystem* fs = GetFileSystem())
        fs->Unmount(s_ResHandler);
    // An object made by placement new needs an explicit destructor call, and its memory goes back
    // under the label it was allocated with.
    s_ResHandler->~AssetCatalogFileSystemHandler();
    MemFree(s_ResHandler, kMemPermanent);
    s_ResHandler = nullptr;
    delete s_ResSource;
    s_ResSource = nullptr;
}

void Fatal(const char* message)
{
    printf("   %s\n", message);
    // Flushed before leaving, because a shell's exitProcess may end the process without flushing
    // stdio. That hook may also return, which is why callers return right after Fatal.
    fflush(stdout);
    if (s_Shell.exitProcess)
        s_Shell.exitProcess(1);
    else
        exit(1);
}
}

EngineShellHooks& GetEngineShellHooks() { return s_Shell; }
void ResetEngineShellHooks() { s_Shell = EngineShellHooks(); }

// =====================================================================================
// [SECTION] Start-up and shutdown
// =====================================================================================
void StartEngineNoGraphics(const char* applicationFolder)
{
    // Clearing the flag lets frames run again when the engine is started after a shutdown.
    s_ShutDown = false;
    const std::string application = applicationFolder != nullptr ? applicationFolder : "";
    // For "/game" the paths become "/game/Data" and "/game/Data/Managed".
    const std::string data = application + "/Data";
    const std::string managed = data + "/Managed";
    InitializeEngineRuntime();
    if (!s_BuiltinRegistrationInstalled)
    {
        // Internal calls are registered before the managed runtime starts.
        InstallBuiltinRegistration();
        s_BuiltinRegistrationInstalled = true;
    }
    const char* arguments[] = {""};
    if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 1, arguments))
    {
        Fatal("Vantix intialization failed");
        return;
    }
    // Mounted before the player initialises, so "res:" paths are already in place during that
    // step.
    PushResFileSystem(data);
    if (!PlayerInitEngineNoGraphics(data, application))
    {
        Fatal("engine intialization failed");
        return;
    }
    // The player settings' allowed orientations and default orientation.
    if (PlayerStartupHooks& hooks = GetPlayerStartupHooks(); hooks.applyScreenOrientationFromSettings)
        hooks.applyScreenOrientationFromSettings();
}

void StartEngineGraphics()
{
    // A factory supplied by the shell replaces the engine's own device creation.
    GfxDevice* device = s_Shell.createGfxDevice ? s_Shell.createGfxDevice(s_Shell.selectedRenderingAPI)
                                                : InitializeGfxDevice(s_Shell.selectedRenderingAPI, kGfxCreateRealDirectly);
    if (device == nullptr)
    {
        Fatal("gfx device intialization failed");
        return;
    }
    // Creation may already have made this device current; setting it is then skipped.
    if (GetUncheckedGfxDevice() != device)
        SetGfxDevice(device);
    // The shell hears of the device once it is current, but before the player's graphics
    // initialisation, which can still fail.
    if (s_Shell.notifyGfxInited)
        s_Shell.notifyGfxInited();
    if (!PlayerInitEngineGraphics())
    {
        Fatal("gfx intialization failed");
        return;
    }
    if (s_Shell.startMotionSensors)
        s_Shell.startMotionSensors();
    if (PlayerStartupHooks& hooks = GetPlayerStartupHooks(); hooks.initTouchInput)
        hooks.initTouchInput();
}

void LoadEngineFirstScene()
{
    PlayerLoadStartScene();
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->BeginFrameStats();
}

void ShutdownEngine()
{
    if (s_ShutDown)
        return;
    // Raised before any work, so a nested call during cleanup returns at once. That can happen
    // because this function is also the unhandled-exception hook.
    s_ShutDown = true;
    // The order matters: "res:" is unmounted first, the player is cleaned up while the graphics
    // device still exists, and the runtime goes last.
    PopResFileSystem();
    PlayerCleanup(true);
    if (s_Shell.destroyGfxDevice)
        s_Shell.destroyGfxDevice();
    CleanupEngineRuntime();
}

bool IsEngineShutDown() { return s_ShutDown; }

// =====================================================================================
// [SECTION] Frames and application state
// =====================================================================================
void RunEngineFrame()
{
    if (s_ShutDown)
        return;
    PlayerLoop();
    PlayerLoopServices& sv = GetPlayerLoopServices();
    // The quit flag is read after the loop, so the frame that asked to quit completes. The engine
    // is down before the shell is asked to close the application.
    if (sv.getQuitFlag && sv.getQuitFlag())
    {
        ShutdownEngine();
        if (s_Shell.requestApplicationQuit)
            s_Shell.requestApplicationQuit();
    }
}

void UpdateInputBeforeFrame()
{
    if (GetPlayerPause() != kPlayerRunning)
        return;
    if (s_Shell.sampleMotionSensors)
        s_Shell.sampleMotionSensors();
    // The shell's hook replaces the default publisher, so touches are published once per call.
    if (s_Shell.publishTouchFrame)
        s_Shell.publishTouchFrame();
    else
        PublishTouchFrame();
}

void SetEngineFocus(int focus) { SetPlayerFocus(focus != 0); }

void SetEnginePaused(int paused)
{
    SetPlayerPause(paused ? kPlayerPaused : kPlayerRunning, true);
    // Preferences are synced on resuming as well as on pausing.
    if (PlayerStartupHooks& hooks = GetPlayerStartupHooks(); hooks.syncPreferences)
        hooks.syncPreferences();
}

bool IsEnginePaused() { return GetPlayerPause() == kPlayerPaused; }
// This and the calls below only raise a deferred event to be acted on later, as
// ShowDeferredKeyboard does with the keyboard request.
void FlagEngineWillResignActive() { RaiseDeferredShellEvent(kShellEventWillResignActive); }
void FlagEngineDidBecomeActive() { RaiseDeferredShellEvent(kShellEventDidBecomeActive); }
void FlagAdBannerActionFinished() { RaiseDeferredShellEvent(kShellEventBannerActionFinished); }
void FlagAdBannerLoaded() { RaiseDeferredShellEvent(kShellEventBannerLoaded); }
void FlagAdBannerFailedToLoad() { RaiseDeferredShellEvent(kShellEventBannerFailedToLoad); }
void FlagInterstitialLoaded() { RaiseDeferredShellEvent(kShellEventInterstitialLoaded); }
void FlagInterstitialActionBegan() { RaiseDeferredShellEvent(kShellEventInterstitialActionBegan); }
void RequestDeferredKeyboard() { RaiseDeferredShellEvent(kShellEventKeyboardShowRequested); }

void ShowDeferredKeyboard()
{
    // A touch keyboard the engine opened since the last frame comes up now: until it does it
    // takes no keys, and a field waiting for its text hears nothing.
    ShowDeferredTouchKeyboard();
    if (!IsDeferredShellEventRaised(kShellEventKeyboardShowRequested))
        return;
    if (s_Shell.showKeyboard)
        s_Shell.showKeyboard();
    // Cleared even when the shell has no showKeyboard hook, so one request is not taken up again
    // on the next call.
    ClearDeferredShellEvent(kShellEventKeyboardShowRequested);
}

// =====================================================================================
// [SECTION] Rendering API
// =====================================================================================
int ChooseRenderingApis(int capacity, int* out)
{
    int written = 0;
    if (BuildSettings* build = GetBuildSettingsPtr())
    {
        // Capacity limits the entries examined, not only those written: with capacity 2 and the
        // list {5, 11, 8}, only 5 and 11 are read and the result is {3}. Zero or negative capacity
        // reads nothing.
        const size_t walk = capacity > 0 ? std::min((size_t)capacity, build->graphicsAPIs.size()) : 0;
        for (size_t i = 0; i < walk; ++i)
        {
            const int code = build->graphicsAPIs[i];
            // Unlisted codes map to 0 and are skipped, and the build's order is kept: {8, 3, 16}
            // with capacity 3 gives {2, 4}.
            const int api = code == 16 ? 4 : code == 11 ? 3 : code == 8 ? 2 : 0;
            if (api != 0)
                out[written++] = api;
        }
    }
    // A caller with room gets at least one API, even without build settings or a known code.
    if (written == 0 && capacity > 0)
        out[written++] = 2;
    return written;
}

int QuerySelectedRenderingApi() { return s_Shell.selectedRenderingAPI; }

void FinishDeviceRendering()
{
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->FinishRendering();
}

void SetLogOutputCallback(LogOutputCallback callback) { SetConsoleHook(callback); }
bool IsDisplayIndexRendered(int displayIndex) { return displayIndex == 0; }

namespace
{
// Static storage keeps returned pointers valid; a later GetDisplayInfo for the same index may
// update the record in place.
DisplayInfoRecord s_DisplayRecords[kMaxDisplayRecords];
}

DisplayInfoRecord* GetDisplayRecord(int displayIndex)
{
    return displayIndex >= 0 && displayIndex < kMaxDisplayRecords ? &s_DisplayRecords[displayIndex] : nullptr;
}

const DisplayInfoRecord* GetDisplayInfo(int displayIndex)
{
    // Without a count hook there are no displays, so GetDisplayInfo returns null for every index
    // while GetDisplayRecord still answers.
    const int count = s_Shell.getDisplayCount ? s_Shell.getDisplayCount() : 0;
    DisplayInfoRecord* record = GetDisplayRecord(displayIndex);
    if (record == nullptr || displayIndex >= count)
        return nullptr;
    if (s_Shell.getDisplayRenderingSize)
        s_Shell.getDisplayRenderingSize(displayIndex, &record->renderingWidth, &record->renderingHeight);
    return record;
}

void InvokeRecreateDisplayList(Vantix::RtMethod* method, void* const* screens, int count)
{
    ScriptingClassPtr intPtr = Scripting::ClassFromName(rt_get_corlib(), "System", "IntPtr");
    if (method == nullptr || intPtr == nullptr || count < 0)
        return;
    ScriptingArrayPtr list = Scripting::NewArray(intPtr, sizeof(void*), count);
    // Each element is pointer-sized, so the native screen pointer itself is written into the
    // managed IntPtr array.
    for (int i = 0; i < count; ++i)
        *static_cast<void**>(Scripting::GetArrayElementAddress(list, i, sizeof(void*))) = screens[i];
    ScriptingInvocation invocation(method);
    invocation.arguments.AddArray(list);
    invocation.Invoke(nullptr);
}

void SendDisplayListToManaged(void* const* screens, int count)
{
    // The event is raised even if the managed classes are not available yet; only the direct call
    // is then skipped.
    RaiseDeferredShellEvent(kShellEventDisplayListChanged);
    if (const CommonScriptingClasses* common = PeekCommonScriptingClasses())
        InvokeRecreateDisplayList(common->displayRecreateDisplayList, screens, count);
}

// =====================================================================================
// [SECTION] Native surface map
// =====================================================================================
NativeSurfaceMap::NativeSurfaceMap() { Rehash(32); }
// Frees the bucket array only; the stored pointers are not owned by the map.
NativeSurfaceMap::~NativeSurfaceMap() { delete[] m_Buckets; }

// Spreads the key's bits into the low ones, which are all the bucket mask keeps. Unsigned overflow
// wraps and is part of the mixing.
uint32_t NativeSurfaceMap::Hash(uint32_t a)
{
    a = (a + 0x7ed55d16u) + (a << 12);
    a = (a ^ 0xc761c23cu) ^ (a >> 19);
    a = (a + 0x165667b1u) + (a << 5);
    a = (a + 0xd3a2646cu) ^ (a << 9);
    a = (a + 0xfd7046c5u) + (a << 3);
    a = (a ^ 0xb55a4f09u) ^ (a >> 16);
    return a;
}

// Capacity must be a power of two, because probing masks with capacity - 1. Deleted markers are
// not carried over, so m_Used equals m_Live afterwards.
void NativeSurfaceMap::Rehash(size_t capacity)
{
    Bucket* old = m_Buckets;
    const size_t oldCapacity = m_Capacity;
    m_Buckets = new Bucket[capacity];
    m_Capacity = capacity;
    for (size_t i = 0; i < capacity; ++i)
        m_Buckets[i] = Bucket{kEmptyKey, nullptr};
    // Reset first, because Insert counts every entry again.
    m_Live = m_Used = 0;
    for (size_t i = 0; i < oldCapacity; ++i)
        if (old[i].key != kEmptyKey && old[i].key != kDeletedKey)
            Insert(old[i].key, old[i].value);
    delete[] old;
}

bool NativeSurfaceMap::Insert(int32_t key, void* value)
{
    // These two values mark buckets and cannot be stored as keys.
    if (key == kEmptyKey || key == kDeletedKey)
        return false;
    // Shrinking waits for the next insert, so Erase never moves buckets. With 10 live entries,
    // capacity 256 drops to 128 (10 < 25.6), then to 64 (10 < 12.8), the floor.
    if (m_Erased)
    {
        m_Erased = false;
        size_t capacity = m_Capacity;
        while (capacity > 64 && (double)m_Live < (double)(capacity / 2) * 0.2)
            capacity /= 2;
        if (capacity != m_Capacity)
            Rehash(capacity);
    }
    // m_Used includes deleted buckets. At capacity 32 the check trips with 16 used: 16 live
    // entries lead to capacity 64, while 5 live ones rebuild at 32 and just clear the deleted
    // markers.
    if ((double)(m_Used + 1) > (double)m_Capacity * 0.5)
    {
        size_t capacity = 32;
        while ((double)(m_Live + 1) >= (double)capacity * 0.5)
            capacity *= 2;
        Rehash(capacity);
    }
    const size_t mask = m_Capacity - 1;
    size_t i = Hash((uint32_t)key) & mask;
    Bucket* reuse = nullptr;
    // No bound is needed: at most half the buckets are used, and steps of 1, 2, 3 and so on reach
    // every bucket of a power-of-two table, so an empty one is found.
    for (size_t step = 1;; ++step)
    {
        Bucket& b = m_Buckets[i];
        if (b.key == key)
        {
            b.value = value;
            return true;
        }
        // The first deleted bucket is only remembered, because the key may still lie further
        // along; filling it at once could store the key twice.
        if (b.key == kDeletedKey && reuse == nullptr)
            reuse = &b;
        if (b.key == kEmptyKey)
        {
            Bucket& target = reuse != nullptr ? *reuse : b;
            // A reused deleted bucket is already counted in m_Used.
            if (&target == &b)
                ++m_Used;
            target = Bucket{key, value};
            ++m_Live;
            return true;
        }
        i = (i + step) & mask;
    }
}

// Follows the same probe path as Insert, passing over deleted buckets and stopping at an empty
// one. A stored null value looks the same as a missing key.
void* NativeSurfaceMap::Find(int32_t key) const
{
    if (key == kEmptyKey || key == kDeletedKey)
        return nullptr;
    const size_t mask = m_Capacity - 1;
    size_t i = Hash((uint32_t)key) & mask;
    for (size_t step = 1; step <= m_Capacity; ++step)
    {
        const Bucket& b = m_Buckets[i];
        if (b.key == key)
            return b.value;
        if (b.key == kEmptyKey)
            return nullptr;
        i = (i + step) & mask;
    }
    return nullptr;
}

bool NativeSurfaceMap::Erase(int32_t key)
{
    if (key == kEmptyKey || key == kDeletedKey)
        return false;
    const size_t mask = m_Capacity - 1;
    size_t i = Hash((uint32_t)key) & mask;
    for (size_t step = 1; step <= m_Capacity; ++step)
    {
        Bucket& b = m_Buckets[i];
        if (b.key == key)
        {
            // Marked deleted, not empty, since an empty bucket would end the search for keys that
            // collided here and were placed further on. m_Used therefore stays unchanged.
            b = Bucket{kDeletedKey, nullptr};
            --m_Live;
            // Tells the next Insert to consider shrinking.
            m_Erased = true;
            return true;
        }
        if (b.key == kEmptyKey)
            return false;
        i = (i + step) & mask;
    }
    return false;
}
