/*
 * Connects the input services to the engine's and the shell's hook tables, and runs the input
 * steps of a frame through the touch-frame hook installed here.
 */
#include "Classes/ShellInput.h"

#include "Classes/ShellWindowInput.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/DeterministicRun.h"
#include "Classes/Zavel/InputMonkey.h"
#include "Classes/Zavel/InputScript.h"
#include "Classes/Zavel/RunProbes.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Classes/Zavel/ShellRun.h"
#include "Classes/iPhone_Sensors.h"
#include "Platform/UIKit/Keyboard.h"
#include "Runtime/Player/EngineEntryPoints.h"

void FeedInputScriptAndPublishTouches()
{
    // Read once, so that the clock, probes, script and monkey all work with the same frame number.
    const int64_t frame = GetShellFrameCount();
    SetDeterministicFrame(frame);
    ProbeFrame(frame);
    ApplyDeferredWindowInput();
    FeedInputScript(frame);
    FeedInputMonkey(frame);
    // Comes last so that touches fed in by the steps above belong to this frame.
    PublishTouchFrameAndJoysticks();
}

void InstallShellInputServices()
{
    SetGyroscopeEnabled(false);
    SetContentOrientationSource(&GetContentOrientation);
    InstallSensorShellHooks(GetEngineShellHooks());
    GetEngineShellHooks().publishTouchFrame = &FeedInputScriptAndPublishTouches;
    // Must stay a reference: assignments to a copy would never reach the shell's table.
    ShellServiceHooks& services = GetShellServiceHooks();
    services.keyboardInitialize = &InitializeShellKeyboard;
    services.keyboardStartReorientation = &KeyboardStartReorientation;
    services.keyboardFinishReorientation = &KeyboardFinishReorientation;
    services.startMotionSensors = &StartMotionSensors;
    services.stopMotionSensors = &StopMotionSensors;
}
