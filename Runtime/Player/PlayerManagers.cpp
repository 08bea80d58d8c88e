#include "Runtime/Player/PlayerManagers.h"

#include "Runtime/Player/Director/DirectorManager.h"
#include "Runtime/Player/Input/GUIEventManager.h"
#include "Runtime/Player/Input/InputManager.h"
#include "Runtime/Player/Input/TouchInput.h"
#include "Runtime/Player/Platform/PlatformPreferences.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/Screen/ScreenManager.h"
#include "Runtime/Player/TimeManager.h"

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
} // namespace

void InstallPlayerManagerServices()
{
    PlayerLoopServices& sv = GetPlayerLoopServices();
    sv.processInput = &ProcessInput;
    sv.getPointerPosition = &PointerPosition;
    sv.isTextFieldInput = &IsTextFieldInput;
    sv.inputEndFrameReset = &EndFrameReset;
    sv.resetAllInput = &ResetAllInput;
    sv.getQuitFlag = &QuitFlag;
    sv.setQuitFlag = &SetQuitFlag;
    sv.clearGuiEvents = &ClearGuiEvents;
    sv.getScreenSize = &ScreenSize;
    sv.getScreenRefreshRate = &RefreshRate;
    sv.setCursorInsideScreen = &SetCursorInside;
    sv.setCursorLockAllowed = &SetCursorLockAllowed;
    sv.showCursor = &ShowCursor;
    sv.unlockCursor = &UnlockCursor;
    sv.applyRequestedResolution = &ApplyRequestedResolution;
    sv.selectDisplayForRendering = &SelectDisplay;

    PlayerStartupHooks& hooks = GetPlayerStartupHooks();
    hooks.createScreenManager = &CreateScreenManager;
    hooks.destroyScreenManager = &DestroyScreenManager;
    hooks.initTouchInput = &InitTouchInput;
    hooks.shutdownTouchInput = &ShutdownTouchInput;
    hooks.syncPreferences = &SyncPreferences;
    hooks.applyScreenOrientationFromSettings = &InitScreenOrientationFromSettings;

    PlayerLoopCallbacks& cb = GetPlayerLoopCallbacks();
    cb.Set(kDirectorSlotPrepare, &DirectorPrepare);
    cb.Set(kDirectorSlotFixed, &DirectorFixedUpdate);
    void (*const phases[DirectorManager::kPhaseCount])() = {&DirectorPhase0, &DirectorPhase1, &DirectorPhase2, &DirectorPhase3,
                                                             &DirectorPhase4, &DirectorPhase5, &DirectorPhase6};
    for (int p = 0; p < DirectorManager::kPhaseCount; ++p)
        cb.Set(kDirectorPhaseSlots[p], phases[p]);
    InstallPlatformPreferenceStore();
}
