/*
 * Bridges the player loop, start-up, animators, director and plugin messages to the engine's
 * managers through plain function pointers. The adapters look a manager up when they are called,
 * because installation happens at start-up before the stored managers are loaded. Where a manager
 * can be absent, its adapter does nothing or returns a neutral value. InstallPlayerManagerServices
 * wires everything and calls the two narrower installers, which also work alone. Service and
 * start-up hook entries are filled only while they are null, whereas the animator delta sources,
 * the plugin message target and the loop slots are set without that test.
 */
#include "Runtime/Player/PlayerManagers.h"

#include "Runtime/Animation/Animator.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/EngineServices/Platform/GameCenter.h"
#include "Runtime/EngineServices/Platform/HardwareStatistics.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Modules/IParticleSystem.h"
#include "Runtime/EngineServices/Platform/PlatformPreferences.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Plugins/PluginMessages.h"
#include "Runtime/Loading/BackgroundWorkers.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/ScriptMessages.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// ---- input ------------------------------------------------------------------------------------
void ProcessInput()
{
    if (InputManager* input = GetInputManager())
    {
        // Input is still processed when there is no time manager; it then sees a frame of zero
        // length.
        TimeManager* time = GetTimeManagerPtr();
        input->ProcessInput(time != nullptr ? time->GetDeltaTime() : 0.0f);
    }
}
// Writes x and y only when it returns true, so a caller must test the result before using them.
bool PointerPosition(float& x, float& y)
{
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return false;
    x = input->GetMousePosition().x;
    y = input->GetMousePosition().y;
    return true;
}
bool IsTextFieldInput() { InputManager* i = GetInputManager(); return i != nullptr && i->GetTextFieldInput(); }
void EndFrameReset() { if (InputManager* i = GetInputManager()) i->EndFrameReset(); }
void ResetAllInput() { if (InputManager* i = GetInputManager()) i->ResetAllInput(); }
// NotifyPlayerQuit raises this flag, sends the quit message and then reads the flag back, so a
// script that clears it in between cancels an unforced quit. Without an input manager the answer
// is false, and only a forced quit goes on.
bool QuitFlag() { InputManager* i = GetInputManager(); return i != nullptr && i->ShouldQuit(); }
void SetQuitFlag(bool quit) { if (InputManager* i = GetInputManager()) i->SetShouldQuit(quit); }
void ClearGuiEvents() { GetGUIEventManager().Clear(); }

// ---- screen -----------------------------------------------------------------------------------
void ScreenSize(int& width, int& height)
{
    // Both outputs are always written. A size of 0 by 0 means there is no screen manager yet.
    ScreenManager* s = GetScreenManagerPtr();
    width = s ? s->GetWidth() : 0;
    height = s ? s->GetHeight() : 0;
}
int RefreshRate() { ScreenManager* s = GetScreenManagerPtr(); return s ? s->GetCurrentResolution().refreshRate : 0; }
void SetCursorInside(bool inside) { if (ScreenManager* s = GetScreenManagerPtr()) s->SetCursorInsideScreen(inside); }
void SetCursorLockAllowed(bool allowed) { if (ScreenManager* s = GetScreenManagerPtr()) s->SetCursorLockAllowed(allowed); }
void ShowCursor(bool show) { if (ScreenManager* s = GetScreenManagerPtr()) s->SetCursorVisible(show); }
void UnlockCursor() { if (ScreenManager* s = GetScreenManagerPtr()) s->LockCursorNow(false); }
void ApplyRequestedResolution() { if (ScreenManager* s = GetScreenManagerPtr()) s->ApplyRequestedResolution(); }
void SelectDisplay(int index) { if (ScreenManager* s = GetScreenManagerPtr()) s->SelectDisplayForRendering(index); }

// ---- quality ----------------------------------------------------------------------------------
int VSyncCount()
{
    QualitySettings* q = GetQualitySettings();
    return q != nullptr ? q->GetCurrent().vSyncCount : 0;
}
void AsyncUploadSettings(int& timeSliceMs, int& bufferSizeMB)
{
    // Without quality settings neither output is touched, so the caller's starting values stand
    // and must be set beforehand.
    if (QualitySettings* q = GetQualitySettings())
    {
        timeSliceMs = q->GetCurrent().asyncUploadTimeSlice;
        bufferSizeMB = q->GetCurrent().asyncUploadBufferSize;
    }
}

// ---- the one-time hardware report ----------------------------------------------------------------
// The service host is configuration: without the command-line option "hwstats-host" nothing is
// sent. The device identifier is never sent (no player setting opts in to it).
void* StartHardwareReport()
{
    // Either pointer may be null. A missing manager leaves empty strings, and without player
    // settings submitAnalytics is false.
    PlayerSettings* player = GetPlayerSettings();
    BuildSettings* build = GetBuildSettingsPtr();
    HardwareReportSettings settings;
    settings.submitAnalytics = player != nullptr && player->submitAnalytics;
    settings.bundleIdentifier = player != nullptr ? player->bundleIdentifier : std::string();
    settings.cloudProjectId = player != nullptr ? player->cloudProjectId : std::string();
    settings.buildVersion = build != nullptr ? build->version : std::string();
    settings.serviceHost = GetFirstCommandLineValue("hwstats-host");
    HardwareReportScreen screen;
    if (ScreenManager* s = GetScreenManagerPtr())
    {
        // Tells a missing screen manager apart from a screen that reports a size of zero.
        screen.hasScreenManager = true;
        screen.width = (unsigned)s->GetWidth();
        screen.height = (unsigned)s->GetHeight();
        screen.dpi = s->GetDPI();
    }
    // The holder lives on the heap because it must outlast this call: start-up keeps the pointer
    // in its player state until PlayerCleanup passes it to ReleaseHardwareReport. It travels as
    // void* so that the hook need not name the type.
    auto* holder = new HardwareStatisticsRequest();
    SendHardwareStatistics(*holder, settings, screen);
    return holder;
}
void ReleaseHardwareReport(void* request)
{
    // The pointer must be one that StartHardwareReport returned. It is dereferenced without a null
    // test here; PlayerCleanup makes that test before calling.
    auto* holder = static_cast<HardwareStatisticsRequest*>(request);
    // The request is released while its holder still exists; only then is the holder itself freed.
    ReleaseHardwareStatisticsRequest(*holder);
    delete holder;
}

// ---- director ---------------------------------------------------------------------------------
float DirectorDelta() { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetDeltaTime() : 0.0f; }
// Narrowed to float because the time source and the animators take a function returning float. The
// animators use this same function, so both follow one unscaled clock.
float DirectorUnscaledDelta() { TimeManager* t = GetTimeManagerPtr(); return t ? (float)t->GetUnscaledDeltaTime() : 0.0f; }
// The fallback is 1 and not 0, so a missing time manager means normal speed, not a stopped clock.
float DirectorTimeScale() { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetTimeScale() : 1.0f; }
// The fallback of 0.02 seconds corresponds to 1 / 0.02 = 50 fixed steps per second.
float DirectorFixedDelta() { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetFixedDeltaTime() : 0.02f; }
void DirectorPrepare()
{
    // The director learns the time manager's clocks when its manager is first used.
    DirectorManager& director = GetDirectorManager();
    // The source is filled and set again on every prepare, with the same four functions each time.
    // It has to be set before DirectorPrepareFrame, so that the first prepared frame already has
    // its clocks.
    DirectorTimeSource time;
    time.deltaTime = &DirectorDelta;
    time.unscaledDeltaTime = &DirectorUnscaledDelta;
    time.timeScale = &DirectorTimeScale;
    time.fixedDeltaTime = &DirectorFixedDelta;
    director.SetTimeSource(time);
    DirectorPrepareFrame();
}
// ---- work queued for the main thread ------------------------------------------------------------
// A pool nobody started has nothing queued: the frame never starts one.
void RunMainThreadCallbacks()
{
    if (BackgroundWorkers* workers = GetBackgroundWorkersIfExists())
        workers->RunMainThreadCallbacks();
}
// There is no loop here: each run of the service makes a single call.
void RunMainThreadJobs() { ExecuteOneMainThreadJob(); }
void DeliverPluginMessages() { GetPluginMessageQueue().Deliver(); }
// Renderers changed during the frame's updates join the scene before skinning and rendering,
// once no particle job runs any more (the particle module's pre-render step).
void PendingRendererUpdates()
{
    // The two steps must stay in this order. PostLevelLoadMaintenance calls the same service after
    // a scene load, so the renderers that the load enabled join the scene there too.
    RunParticlesPreRenderStep();
    Renderer::ProcessPendingSceneUpdates(false);
}

// What plugin messages reach: an active game object by name or path, and its scripts.
class PlayerPluginMessageTarget final : public PluginMessageTarget
{
public:
    void* FindGameObject(const char* nameOrPath) override
    {
        // A null name is searched for as an empty string. Finding nothing gives null.
        Transform* t = Transform::FindByRootPath(nameOrPath != nullptr ? nameOrPath : "");
        return t != nullptr ? t->GetGameObjectPtr() : nullptr;
    }
    bool SendMessageToScripts(void* gameObject, const char* method, void* argument) override
    {
        // The game object must be a non-null pointer from FindGameObject, since it is cast back
        // and dereferenced without a test. The argument is an object made by one of the functions
        // below, or null.
        return SendMessageToGameObject(*static_cast<GameObject*>(gameObject), method, Scripting::ObjectFromPointer(argument));
    }
    // Without a managed runtime there is nothing to hand a value to.
    void* BoxInt32(int32_t value) override
    {
        // Boxing takes the value by address, so the managed class must have the width of the C++
        // type: Int32 for int32_t here, Single for float below.
        return Vantix::IsRuntimeInitialized() ? Scripting::Box(CoreClass("Int32"), &value) : nullptr;
    }
    void* BoxFloat(float value) override
    {
        return Vantix::IsRuntimeInitialized() ? Scripting::Box(CoreClass("Single"), &value) : nullptr;
    }
    void* CreateString(const char* utf8, uint32_t length) override
    {
        // The runtime takes a signed length. A length of 2147483648 would turn negative in the
        // cast below, so anything above INT32_MAX is refused first.
        if (!Vantix::IsRuntimeInitialized() || length > (uint32_t)INT32_MAX)
            return nullptr;
        // When the text is null the length is dropped as well. Null with length 5 gives an empty
        // string; keeping the 5 would read past the end of the empty literal.
        return Scripting::NewStringWithLength(utf8 != nullptr ? utf8 : "", utf8 != nullptr ? (int32_t)length : 0);
    }
    void* CreateObjectArray(int32_t length) override
    {
        if (!Vantix::IsRuntimeInitialized() || length < 0)
            return nullptr;
        // The elements are object references, so the element size is that of a pointer, 8 bytes on
        // a 64-bit platform.
        return Scripting::NewArray(CoreClass("Object"), (int)sizeof(void*), length);
    }
    void SetArrayElement(void* array, int32_t index, void* element) override
    {
        // Negative indices are dropped before the cast to size_t, where -1 would become the
        // largest possible index.
        if (array != nullptr && index >= 0)
            Scripting::SetArrayElementRef(static_cast<ScriptingArrayPtr>(array), (size_t)index, Scripting::ObjectFromPointer(element));
    }

private:
    static ScriptingClassPtr CoreClass(const char* name) { return rt_class_from_name(rt_get_corlib(), "System", name); }
};
// The message queue is given this object's address, so it has static storage and outlives every
// start and cleanup of the player. It holds no state of its own.
PlayerPluginMessageTarget s_PluginMessageTarget;

// What the shell or a test installed first stays.
template<class F, class G> void Fill(F& slot, G function)
{
    // Null marks an empty entry. A repeated installation, such as a second player start in the
    // same process, therefore finds its own functions in place and changes nothing.
    if (slot == nullptr)
        slot = function;
}
} // namespace

void InstallPlayerQueueServices()
{
    PlayerLoopServices& sv = GetPlayerLoopServices();
    Fill(sv.runMainThreadCallbacks, &RunMainThreadCallbacks);
    Fill(sv.jobSystemMainThreadStep, &RunMainThreadJobs);
    Fill(sv.deliverPluginMessages, &DeliverPluginMessages);
    // Set outright, unlike the entries above: a target installed earlier is replaced.
    SetPluginMessageTarget(&s_PluginMessageTarget);
}

void InstallPlayerRenderingServices() { Fill(GetPlayerLoopServices().particlesPreRender, &PendingRendererUpdates); }

void InstallPlayerManagerServices()
{
    // These are the functions the director's time source uses, so animators and director advance
    // by the same deltas. They return 0 until a time manager exists.
    SetAnimatorUnscaledDeltaSource(&DirectorUnscaledDelta);
    SetAnimatorFrameDeltaSource(&DirectorDelta);
    InstallPlayerQueueServices();
    PlayerLoopServices& sv = GetPlayerLoopServices();
    Fill(sv.processInput, &ProcessInput);
    Fill(sv.getPointerPosition, &PointerPosition);
    Fill(sv.isTextFieldInput, &IsTextFieldInput);
    Fill(sv.inputEndFrameReset, &EndFrameReset);
    Fill(sv.resetAllInput, &ResetAllInput);
    Fill(sv.getQuitFlag, &QuitFlag);
    Fill(sv.setQuitFlag, &SetQuitFlag);
    Fill(sv.clearGuiEvents, &ClearGuiEvents);
    Fill(sv.getScreenSize, &ScreenSize);
    Fill(sv.getScreenRefreshRate, &RefreshRate);
    Fill(sv.setCursorInsideScreen, &SetCursorInside);
    Fill(sv.setCursorLockAllowed, &SetCursorLockAllowed);
    Fill(sv.showCursor, &ShowCursor);
    Fill(sv.unlockCursor, &UnlockCursor);
    Fill(sv.applyRequestedResolution, &ApplyRequestedResolution);
    Fill(sv.selectDisplayForRendering, &SelectDisplay);
    Fill(sv.getVSyncCount, &VSyncCount);
    Fill(sv.getAsyncUploadSettings, &AsyncUploadSettings);
    Fill(sv.deliverGameCenterCallback, &DeliverGameCenterCallback);
    InstallPlayerRenderingServices();

    // InitializeEngineNoGraphics calls some of these hooks soon after this function returns, the
    // object services right after class registration, so they have to be in place by then.
    PlayerStartupHooks& hooks = GetPlayerStartupHooks();
    Fill(hooks.createScreenManager, &CreateScreenManager);
    Fill(hooks.destroyScreenManager, &DestroyScreenManager);
    Fill(hooks.initTouchInput, &InitTouchInput);
    Fill(hooks.shutdownTouchInput, &ShutdownTouchInput);
    Fill(hooks.syncPreferences, &SyncPreferences);
    Fill(hooks.applyScreenOrientationFromSettings, &InitScreenOrientationFromSettings);
    // The component rules, the managed AddComponent that follows them, the batch-deletion worker.
    Fill(hooks.initializeBatchDelete, &InitializeObjectServices);
    // Counterpart of the hook above; PlayerCleanup runs it after all objects have been unloaded.
    Fill(hooks.cleanupBatchDelete, &CleanupObjectServices);
    Fill(hooks.startHardwareReport, &StartHardwareReport);
    Fill(hooks.releaseHardwareReport, &ReleaseHardwareReport);

    PlayerLoopCallbacks& cb = GetPlayerLoopCallbacks();
    // The director's slots go through Set, without the null test that Fill makes.
    cb.Set(kDirectorSlotPrepare, &DirectorPrepare);
    cb.Set(kDirectorSlotFixed, &DirectorFixedUpdate);
    // The animators' frame stages are the director's phase callbacks.
    void (*const phases[DirectorManager::kPhaseCount])() = {&DirectorPhase0, &DirectorPhase1, &DirectorPhase2, &DirectorPhase3,
                                                             &DirectorPhase4, &DirectorPhase5, &DirectorPhase6};
    // Phase p goes into slot kDirectorPhaseSlots[p], so both tables must keep the same order. If
    // kPhaseCount grows, the function table needs a new entry too, or its last elements are null.
    for (int p = 0; p < DirectorManager::kPhaseCount; ++p)
        cb.Set(kDirectorPhaseSlots[p], phases[p]);
    InstallPlatformPreferenceStore();
}
