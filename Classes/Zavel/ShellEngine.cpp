#include "Classes/Zavel/ShellEngine.h"

#include "Classes/Zavel/ShellSettings.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"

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

// A threaded device client: the render thread owns the real device for the engine's frame, the
// shell between frames. The client's back buffer takes what the shell set on the real device.
void RunEngineFrameOnDeviceThread()
{
    GfxDeviceClient* client = IsGfxDevice() ? dynamic_cast<GfxDeviceClient*>(GetUncheckedGfxDevice()) : nullptr;
    if (client == nullptr || !client->IsThreaded())
    {
        RunEngineFrame();
        return;
    }
    client->SyncBackBufferFromReal();
    client->ReleaseThreadOwnership();
    RunEngineFrame();
    // An engine that quit inside the frame took the device with it.
    if (IsGfxDevice() && GetUncheckedGfxDevice() == client)
        client->AcquireThreadOwnership();
}

ShellEngineCalls RealEngine()
{
    ShellEngineCalls c;
    c.startEngineNoGraphics = &StartEngineNoGraphics;
    c.startEngineGraphics = &StartEngineGraphics;
    c.loadEngineFirstScene = &LoadEngineFirstScene;
    c.shutdownEngine = &ShutdownEngine;
    c.runEngineFrame = &RunEngineFrameOnDeviceThread;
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
