#include "Classes/Tests/AppShellFixture.h"

#include <sstream>

#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/MainSurface.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIViews.h"

namespace
{
FakeEngine s_Fake;
int* s_Rebuilds = nullptr;

void Record(const std::string& call) { s_Fake.calls.push_back(call); }

ShellEngineCalls FakeCalls()
{
    ShellEngineCalls c = GetShellEngine();
    c.startEngineNoGraphics = [](const char*) { Record("noGraphics"); };
    c.startEngineGraphics = [] {
        Record("graphics");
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
    for (const std::string& c : calls)
        n += c == call;
    return n;
}

void AppShellTest::SetUp()
{
    s_Fake = FakeEngine();
    UIApplication::ResetForTests();
    ResetShellForTests();
    ResetShellServiceHooks();
    ResetScreensForTests();
    ResetUIInterfaceStateForTests();
    NotificationCenter::Default().Reset();
    GetShellEngine() = FakeCalls();
    SetOsVersionFlags("10.3.3");
    SetRenderingApiProbeForTests([](int api) { return api == apiOpenGLES3 || api == apiOpenGLES2; });
    s_Rebuilds = &surfaceRebuilds;
    GetShellServiceHooks().beforeMainDisplaySurfaceRecreate = [](MainSurfaceParams*) { ++*s_Rebuilds; };
    // The main surface as before its first build.
    MainSurface& surface = GetMainSurface();
    surface.renderWidth = surface.renderHeight = surface.msaaSamples = 0;
    surface.srgb = surface.noDepthAndStencil = surface.useTextureCache = surface.supportsMSAA = false;
    app = new ZavelAppController();
}

void AppShellTest::TearDown()
{
    delete app;
    app = nullptr;
    s_Rebuilds = nullptr;
    UIApplication::ResetForTests();
    ResetShellEngine();
    ResetShellServiceHooks();
    ResetShellForTests();
    ResetScreensForTests();
    ResetUIInterfaceStateForTests();
    NotificationCenter::Default().Reset();
}

void AppShellTest::Pass(int n)
{
    for (int i = 0; i < n; ++i)
        UIApplication::Shared().RunOnePass(0);
}

void AppShellTest::StartToRunning()
{
    UIApplication::Shared().Launch(*app, &events);
    Pass(2); // activation, then the scheduled start
    ASSERT_TRUE(GetShellState().appReady);
    ASSERT_NE(app->GetDisplayLink(), nullptr);
    app->GetDisplayLink()->SetUnthrottled(true);
}
