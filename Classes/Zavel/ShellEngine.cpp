#include "Classes/Zavel/ShellEngine.h"

#include "Classes/Zavel/ShellSettings.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"

namespace
{
// The shell lays its view out at start and after each turn of the interface: the on-screen
// cameras take the screen's new shape before the next frame draws, not the old one squeezed.
int UpdateScreenAndCameraAspects(int viewWidth, int viewHeight, int orientation)
{
    const IPhoneScreenState& screen = GetIPhoneScreenState();
    const int width = screen.screenWidth, height = screen.screenHeight;
    const int result = UpdateScreenSizeAndOrientation(viewWidth, viewHeight, orientation);
    if (screen.screenWidth != width || screen.screenHeight != height)
        GetCameraRegistry().NotifyScreenSizeChanged();
    return result;
}

ShellEngineCalls RealEngine()
{
    ShellEngineCalls c;
    c.startEngineNoGraphics = &StartEngineNoGraphics;
    c.startEngineGraphics = &StartEngineGraphics;
    c.loadEngineFirstScene = &LoadEngineFirstScene;
    c.shutdownEngine = &ShutdownEngine;
    c.runEngineFrame = &RunEngineFrame;
    c.updateInputBeforeFrame = &UpdateInputBeforeFrame;
    c.setEngineFocus = &SetEngineFocus;
    c.setEnginePaused = &SetEnginePaused;
    c.isEnginePaused = &IsEnginePaused;
    c.flagEngineWillResignActive = &FlagEngineWillResignActive;
    c.flagEngineDidBecomeActive = &FlagEngineDidBecomeActive;
    c.showDeferredKeyboard = &ShowDeferredKeyboard;
    c.chooseRenderingApis = &ChooseRenderingApis;
    c.finishDeviceRendering = &FinishDeviceRendering;
    c.updateScreenSizeAndOrientation = &UpdateScreenAndCameraAspects;
    c.getRequestedResolution = &GetRequestedResolution;
    c.getRequestedOrientation = &GetRequestedOrientation;
    c.isAutoRotationRequested = &IsAutoRotationRequested;
    c.isOrientationEnabled = &IsOrientationEnabled;
    c.getBackgroundBehavior = &GetBackgroundBehavior;
    c.getClampedTargetFrameRate = &GetClampedTargetFrameRate;
    c.getDesiredMSAASampleCount = &GetDesiredMSAASampleCount;
    c.getSRGBRequested = &GetSRGBRequested;
    c.getDisableDepthAndStencil = &GetDisableDepthAndStencil;
    c.getUseOSAutorotation = &GetUseOSAutorotation;
    return c;
}

ShellEngineCalls s_Engine = RealEngine();
ShellServiceHooks s_Services;
}

ShellEngineCalls& GetShellEngine() { return s_Engine; }
void ResetShellEngine() { s_Engine = RealEngine(); }
ShellServiceHooks& GetShellServiceHooks() { return s_Services; }
void ResetShellServiceHooks() { s_Services = ShellServiceHooks(); }
