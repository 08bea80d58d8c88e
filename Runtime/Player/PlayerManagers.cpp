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
#include "Runtime/EngineServices/Platform/PlatformPreferences.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/EngineServices/TimeManager.h"

namespace
{
// ---- input ------------------------------------------------------------------------------------
void ProcessInput()
{
    if (InputManager* input = GetInputManager())
    {
        TimeManager* time = GetTimeManagerPtr();
        input->ProcessInput(time != nullptr ? time->GetDeltaTime() : 0.0f);
    }
}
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
bool QuitFlag() { InputManager* i = GetInputManager(); return i != nullptr && i->ShouldQuit(); }
void SetQuitFlag(bool quit) { if (InputManager* i = GetInputManager()) i->SetShouldQuit(quit); }
void ClearGuiEvents() { GetGUIEventManager().Clear(); }

// ---- screen -----------------------------------------------------------------------------------
void ScreenSize(int& width, int& height)
{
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
        screen.hasScreenManager = true;
        screen.width = (unsigned)s->GetWidth();
        screen.height = (unsigned)s->GetHeight();
        screen.dpi = s->GetDPI();
    }
    auto* holder = new HardwareStatisticsRequest();
    SendHardwareStatistics(*holder, settings, screen);
    return holder;
}
void ReleaseHardwareReport(void* request)
{
    auto* holder = static_cast<HardwareStatisticsRequest*>(request);
    ReleaseHardwareStatisticsRequest(*holder);
    delete holder;
}

// ---- director ---------------------------------------------------------------------------------
float DirectorDelta() { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetDeltaTime() : 0.0f; }
float DirectorUnscaledDelta() { TimeManager* t = GetTimeManagerPtr(); return t ? (float)t->GetUnscaledDeltaTime() : 0.0f; }
float DirectorTimeScale() { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetTimeScale() : 1.0f; }
float DirectorFixedDelta() { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetFixedDeltaTime() : 0.02f; }
void DirectorPrepare()
{
    // The director learns the time manager's clocks when its manager is first used.
    DirectorManager& director = GetDirectorManager();
    DirectorTimeSource time;
    time.deltaTime = &DirectorDelta;
    time.unscaledDeltaTime = &DirectorUnscaledDelta;
    time.timeScale = &DirectorTimeScale;
    time.fixedDeltaTime = &DirectorFixedDelta;
    director.SetTimeSource(time);
    DirectorPrepareFrame();
}
// The animators run in the director's phases: frame-time ones right after the Update pass
// (phase 2), fixed-time ones next to the physics step (phase 1).
void DirectorPhase2AndAnimators()
{
    DirectorPhase2();
    TimeManager* t = GetTimeManagerPtr();
    UpdateAnimators(t ? t->GetDeltaTime() : 0.0f, t ? (float)t->GetUnscaledDeltaTime() : 0.0f);
}
void DirectorPhase1AndAnimators()
{
    DirectorPhase1();
    TimeManager* t = GetTimeManagerPtr();
    FixedUpdateAnimators(t ? t->GetFixedDeltaTime() : 0.02f);
}
// What the shell or a test installed first stays.
template<class F, class G> void Fill(F& slot, G function)
{
    if (slot == nullptr)
        slot = function;
}
} // namespace

void InstallPlayerManagerServices()
{
    SetAnimatorUnscaledDeltaSource(&DirectorUnscaledDelta);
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

    PlayerStartupHooks& hooks = GetPlayerStartupHooks();
    Fill(hooks.createScreenManager, &CreateScreenManager);
    Fill(hooks.destroyScreenManager, &DestroyScreenManager);
    Fill(hooks.initTouchInput, &InitTouchInput);
    Fill(hooks.shutdownTouchInput, &ShutdownTouchInput);
    Fill(hooks.syncPreferences, &SyncPreferences);
    Fill(hooks.applyScreenOrientationFromSettings, &InitScreenOrientationFromSettings);
    // The component rules, the managed AddComponent that follows them, the batch-deletion worker.
    Fill(hooks.initializeBatchDelete, &InitializeObjectServices);
    Fill(hooks.cleanupBatchDelete, &CleanupObjectServices);
    Fill(hooks.startHardwareReport, &StartHardwareReport);
    Fill(hooks.releaseHardwareReport, &ReleaseHardwareReport);

    PlayerLoopCallbacks& cb = GetPlayerLoopCallbacks();
    cb.Set(kDirectorSlotPrepare, &DirectorPrepare);
    cb.Set(kDirectorSlotFixed, &DirectorFixedUpdate);
    void (*const phases[DirectorManager::kPhaseCount])() = {&DirectorPhase0, &DirectorPhase1AndAnimators, &DirectorPhase2AndAnimators, &DirectorPhase3,
                                                             &DirectorPhase4, &DirectorPhase5, &DirectorPhase6};
    for (int p = 0; p < DirectorManager::kPhaseCount; ++p)
        cb.Set(kDirectorPhaseSlots[p], phases[p]);
    InstallPlatformPreferenceStore();
}
