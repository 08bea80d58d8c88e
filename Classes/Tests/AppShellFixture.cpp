/*
 * Stands in for the engine so that shell tests can see which engine calls the application delegate
 * makes, and in what order. SetUp resets the shell's global state, installs a table of recording
 * calls and creates the delegate; StartToRunning then launches it and runs the loop until the
 * shell is ready. The table's entries write to and read from one global FakeEngine, which tests
 * also reach through the fixture to set answers before a call and read the record after it.
 * Graphics are real: the fake start creates a GLES device, so the fixture does nothing on a
 * machine without a display.
 */
#include "Classes/Tests/AppShellFixture.h"

#include <sstream>

#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Services/PushNotifications.h"
#include "Platform/GLES/GLESContext.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
// The fixture holds a reference to this object, so SetUp resets it by assignment and never
// replaces it.
FakeEngine s_Fake;
// Points at the running fixture's counter. CountingPlugin writes through it unchecked, so it is
// set before the delegate is installed and cleared only after the delegate is removed.
int* s_Rebuilds = nullptr;
GraphicsCapabilities s_SavedCaps;
const DeviceProfile kTestScreen = {"test", "iPhone8,1", "Test Phone", "iOS", "10.3.3", 48, 64, 326.0f, 25, false, true};

// Counts the main surface's rebuilds.
struct CountingPlugin : RenderPluginDelegate
{
    void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams*) override { ++*s_Rebuilds; }
};

void DestroyDevice()
{
    // The global pointer is cleared before the delete, so code run by the destructor cannot find a
    // half-destroyed device through it. If graphics never started the pointer is null and the
    // delete does nothing.
    GfxDevice* device = GetUncheckedGfxDevice();
    SetGfxDevice(nullptr);
    delete device;
}

void Record(const std::string& call) { s_Fake.calls.push_back(call); }

ShellEngineCalls FakeCalls()
{
    // Starts from the installed table, so an entry not replaced below keeps its present function.
    ShellEngineCalls c = GetShellEngine();
    c.startEngineNoGraphics = [](const char*) { Record("noGraphics"); };
    c.startEngineGraphics = [] {
        Record("graphics");
        // The device has to be in place before the notification, whose listeners may look it up.
        SetGfxDevice(CreateGlesDeviceOnSelectedContext());
        NotifyGfxInited();
    };
    c.loadEngineFirstScene = [] { Record("firstScene"); };
    c.shutdownEngine = [] {
        Record("shutdown");
        ++s_Fake.shutdowns;
    };
    c.runEngineFrame = [] {
        Record("frame");
        ++s_Fake.frames;
    };
    c.updateInputBeforeFrame = [] { Record("input"); };
    c.setEngineFocus = [](int f) { Record(f ? "focus" : "unfocus"); };
    c.setEnginePaused = [](int p) {
        Record(p ? "pause" : "resume");
        s_Fake.paused = p != 0;
    };
    c.isEnginePaused = [] { return s_Fake.paused; };
    c.flagEngineWillResignActive = [] { Record("flagResign"); };
    c.flagEngineDidBecomeActive = [] { Record("flagActive"); };
    c.showDeferredKeyboard = [] {};
    // Entries beyond the capacity are dropped and the return value is the number written: {2, 3,
    // 2, 4} with room for three gives 2, 3, 2 and returns 3.
    c.chooseRenderingApis = [](int capacity, int* out) {
        int n = 0;
        for (int api : s_Fake.apis)
            if (n < capacity)
                out[n++] = api;
        return n;
    };
    c.finishDeviceRendering = [] { Record("finish"); };
    c.updateScreenSizeAndOrientation = [](int, int, int o) { return o; };
    c.getRequestedResolution = [](int* w, int* h) {
        *w = s_Fake.requestedWidth;
        *h = s_Fake.requestedHeight;
    };
    c.getRequestedOrientation = [] { return s_Fake.requestedOrientation; };
    c.isAutoRotationRequested = [] { return s_Fake.autoRotation; };
    // Orientation o is bit o - 1, so a mask of 0x5 enables 1 and 3. The range test comes first
    // because orientation 0 would shift by a negative amount.
    c.isOrientationEnabled = [](int o) { return o >= 1 && o <= 4 && (s_Fake.enabledMask & (1 << (o - 1))) != 0; };
    c.getBackgroundBehavior = [] { return s_Fake.backgroundBehavior; };
    c.getClampedTargetFrameRate = [] { return s_Fake.targetFrameRate; };
    c.getDesiredMSAASampleCount = [](int) { return s_Fake.msaa; };
    c.getSRGBRequested = [] { return s_Fake.srgb; };
    c.getDisableDepthAndStencil = [] { return s_Fake.noDepth; };
    c.getUseOSAutorotation = [] { return true; };
    return c;
}
}

FakeEngine& GetFakeEngine() { return s_Fake; }

std::string FakeEngine::Calls() const
{
    std::string s;
    for (const std::string& c : calls)
        if (c != "input")
            s += (s.empty() ? "" : " ") + c;
    return s;
}

int FakeEngine::Count(const std::string& call) const
{
    int n = 0;
    // Adds the comparison as 0 or 1. Unlike Calls, it does count "input".
    for (const std::string& c : calls)
        n += c == call;
    return n;
}

void AppShellTest::SetUp()
{
    // Returns before any global is touched, and TearDown returns early on the same flag, so a
    // skipped test has nothing to undo.
    if (!gles::IsDisplayAvailable())
    {
        skipped = true;
        return;
    }
    s_Fake = FakeEngine();
    // Creating a device may change these capabilities, so they are saved first and written back at
    // the end of TearDown.
    s_SavedCaps = *GetGraphicsCapabilities();
    SetDeviceProfileForTests(&kTestScreen);
    UIApplication::ResetForTests();
    ResetShellForTests();
    ResetShellServiceHooks();
    ResetScreensForTests();
    ResetUIInterfaceStateForTests();
    NotificationCenter::Default().Reset();
    PushNotifications::ResetForTests();
    GetShellEngine() = FakeCalls();
    SetOsVersionFlags("10.3.3");
    s_Rebuilds = &surfaceRebuilds;
    SetAppRenderDelegate(std::make_shared<CountingPlugin>());
    // Created last, so that the constructor already meets the test profile, the recording table
    // and the reset globals.
    app = new ZavelAppController();
}

void AppShellTest::TearDown()
{
    if (skipped)
        return;
    // Users go before what they use: the controller, then the display manager, then the graphics
    // device.
    delete app;
    app = nullptr;
    DisplayManager::DestroyInstance();
    DestroyDevice();
    ResetExternalSurfaces();
    ResetSelectedRenderingAPIForTests();
    SetAppRenderDelegate(nullptr);
    s_Rebuilds = nullptr;
    UIApplication::ResetForTests();
    ResetShellEngine();
    ResetShellServiceHooks();
    ResetShellForTests();
    ResetScreensForTests();
    ResetUIInterfaceStateForTests();
    NotificationCenter::Default().Reset();
    PushNotifications::ResetForTests();
    SetDeviceProfileForTests(nullptr);
    *GetGraphicsCapabilities() = s_SavedCaps;
}

void AppShellTest::Pass(int n)
{
    for (int i = 0; i < n; ++i)
        UIApplication::Shared().RunOnePass(0);
}

void AppShellTest::StartToRunning()
{
    ASSERT_FALSE(skipped);
    UIApplication::Shared().Launch(*app, &events);
    Pass(2); // activation, then the scheduled start
    ASSERT_TRUE(GetShellState().appReady);
    ASSERT_NE(app->GetDisplayLink(), nullptr);
    app->GetDisplayLink()->SetUnthrottled(true);
}
