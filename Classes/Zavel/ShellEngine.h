// The engine as the shell reaches it: the entry points of Runtime/Player/EngineEntryPoints.h and
// the screen and settings queries, gathered in one table so that the shell's ordering can be
// checked against a recording engine. The program uses the real functions (the defaults); the
// shell's other services (splash, keyboard, sensors, render plug-ins) join through
// ShellServiceHooks when they exist. Main thread.
#pragma once

struct MainSurfaceParams;
class UIWindow;
class UIView;

struct ShellEngineCalls
{
    void (*startEngineNoGraphics)(const char* applicationFolder);
    void (*startEngineGraphics)();
    void (*loadEngineFirstScene)();
    void (*shutdownEngine)();
    void (*runEngineFrame)();
    void (*updateInputBeforeFrame)();
    void (*setEngineFocus)(int focus);
    void (*setEnginePaused)(int paused);
    bool (*isEnginePaused)();
    void (*flagEngineWillResignActive)();
    void (*flagEngineDidBecomeActive)();
    void (*showDeferredKeyboard)();
    int (*chooseRenderingApis)(int capacity, int* out);
    void (*finishDeviceRendering)();
    // Screen manager.
    int (*updateScreenSizeAndOrientation)(int width, int height, int orientation);
    void (*getRequestedResolution)(int* width, int* height);
    int (*getRequestedOrientation)();
    bool (*isAutoRotationRequested)();
    bool (*isOrientationEnabled)(int orientation);
    // Settings.
    int (*getBackgroundBehavior)();
    int (*getClampedTargetFrameRate)();
    int (*getDesiredMSAASampleCount)(int defaultSamples);
    bool (*getSRGBRequested)();
    bool (*getDisableDepthAndStencil)();
    bool (*getUseOSAutorotation)();
};
// The real engine unless a test replaced entries.
ShellEngineCalls& GetShellEngine();
void ResetShellEngine();

// The shell's services that live with other parts of the shell; a null entry is skipped.
struct ShellServiceHooks
{
    void (*showSplashScreen)(UIWindow* window) = nullptr;
    void (*hideSplashScreen)() = nullptr;
    void (*showActivityIndicator)(UIView* parent, int style) = nullptr;
    void (*hideActivityIndicator)() = nullptr;
    void (*keyboardInitialize)() = nullptr;
    void (*keyboardStartReorientation)() = nullptr;
    void (*keyboardFinishReorientation)() = nullptr;
    void (*startMotionSensors)() = nullptr;
    void (*stopMotionSensors)() = nullptr;
    // Render plug-in delegate events.
    void (*mainDisplayInited)() = nullptr;
    void (*beforeMainDisplaySurfaceRecreate)(MainSurfaceParams* params) = nullptr;
    void (*afterMainDisplaySurfaceRecreate)() = nullptr;
    // The display list handed to the engine (second start-up stage).
    void (*updateDisplayList)() = nullptr;
    // After every engine frame the shell ran (the program counts frames and quits with it).
    void (*frameRendered)() = nullptr;
};
ShellServiceHooks& GetShellServiceHooks();
void ResetShellServiceHooks();
