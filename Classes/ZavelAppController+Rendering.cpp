// The rendering half of the application delegate: the choice of rendering API, the display link
// and the frame it drives, and the callbacks through which the engine reaches the shell.
// Index: [API selection] [display link and frames] [engine callbacks]
#include "Classes/ZavelAppController.h"

#include <dlfcn.h>

#include <cmath>
#include <memory>

#include "Classes/UI/ZavelView.h"
#include "Classes/Zavel/MainSurface.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Platform/GLES/GLESContext.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/Player/EngineEntryPoints.h"

namespace
{
int s_SelectedAPI = apiNone;
std::unique_ptr<gles::Context> s_SelectionContext;
void* s_MetalDevice = nullptr;

bool ProbeContext(int major)
{
    gles::ContextDesc desc;
    desc.majorVersion = major;
    desc.allowFallbackToES2 = false;
    std::unique_ptr<gles::Context> context(new gles::Context());
    if (!context->Create(desc) || context->GetMajorVersion() != major)
        return false;
    // The selection context is the last one made.
    s_SelectionContext = std::move(context);
    return true;
}

bool ProbeOnMachine(int api)
{
    switch (api)
    {
    case apiMetal:
    {
        // The system's default device, looked up at run time; this platform has none.
        typedef void* (*CreateDeviceFunc)();
        CreateDeviceFunc create = reinterpret_cast<CreateDeviceFunc>(dlsym(RTLD_DEFAULT, "MTLCreateSystemDefaultDevice"));
        s_MetalDevice = create != nullptr ? create() : nullptr;
        return s_MetalDevice != nullptr;
    }
    case apiOpenGLES3: return ProbeContext(3);
    case apiOpenGLES2: return ProbeContext(2);
    default: return false;
    }
}

RenderingApiProbe s_Probe = &ProbeOnMachine;
}

// =====================================================================================
// [SECTION] API selection
// =====================================================================================
void ResetSelectedRenderingAPIForTests()
{
    s_SelectedAPI = apiNone;
    s_SelectionContext.reset();
    s_MetalDevice = nullptr;
    s_Probe = &ProbeOnMachine;
}

void SetRenderingApiProbeForTests(RenderingApiProbe probe) { s_Probe = probe != nullptr ? probe : &ProbeOnMachine; }

int ZavelSelectedRenderingAPI() { return s_SelectedAPI; }

void ZavelAppController::SelectRenderingAPI()
{
    if (s_SelectedAPI != apiNone)
    {
        ShellAssertionFailure("[ZavelAppController selectRenderingApi] called twice");
        return;
    }
    int apis[3] = {};
    const int count = GetShellEngine().chooseRenderingApis(3, apis);
    const OsVersionFlags& os = GetOsVersionFlags();
    for (int i = 0; i < count && i < 3; ++i)
    {
        const int api = apis[i];
        if (api == apiMetal && !os.atLeast80)
            continue;
        if (api == apiOpenGLES3 && !os.atLeast70)
            continue;
        if (api != apiMetal && api != apiOpenGLES3 && api != apiOpenGLES2)
            continue;
        if (s_Probe(api))
        {
            s_SelectedAPI = api;
            break;
        }
    }
    GetEngineShellHooks().selectedRenderingAPI = s_SelectedAPI;
}

int ZavelAppController::GetRenderingAPI() const
{
    if (s_SelectedAPI == apiNone)
        ShellAssertionFailure("[ZavelAppController renderingAPI] called before [ZavelAppController selectRenderingApi]");
    return s_SelectedAPI;
}

// =====================================================================================
// [SECTION] Display link and frames
// =====================================================================================
void ZavelAppController::CreateDisplayLink()
{
    const float interval = 60.0f / (float)GetShellEngine().getClampedTargetFrameRate();
    const int frameInterval = (int)interval;
    if (frameInterval < 1)
        ShellAssertionFailure("animationFrameInterval >= 1");
    m_DisplayLink.reset(new DisplayLink([this] { RepaintDisplayLink(); }));
    m_DisplayLink->SetFrameInterval(frameInterval);
    m_DisplayLink->SetRefreshRate(UIScreen::MainScreen().maximumFramesPerSecond);
    m_DisplayLink->AddToRunLoop(UIApplication::Shared());
    m_PumpInputAfterFrame = frameInterval == 1 && GetMachineProcessorCount() > 1;
}

void ZavelAppController::RepaintDisplayLink()
{
    m_DisplayLink->SetPaused(true);
    if (!GetShellState().didResignActive)
        Repaint();
    m_DisplayLink->SetPaused(false);
}

void ZavelAppController::Repaint()
{
    ShellEngineCalls& engine = GetShellEngine();
    CheckOrientationRequest();
    if (m_ZavelView)
        m_ZavelView->RecreateGLESSurfaceIfNeeded();
    engine.showDeferredKeyboard();
    if (!engine.isEnginePaused())
        RenderMainDisplayFrame();
}

void ZavelAppController::RenderMainDisplayFrame()
{
    ShellEngineCalls& engine = GetShellEngine();
    engine.updateInputBeforeFrame();
    engine.runEngineFrame();
    if (GetShellServiceHooks().frameRendered)
        GetShellServiceHooks().frameRendered();
    // Input that arrived during the frame is handled now, without waiting for the next pass.
    if (m_PumpInputAfterFrame)
        UIApplication::Shared().ProcessPendingEvents();
}

void ZavelAppController::CallbackFramerateChange(int targetFrameRate)
{
    if (!m_DisplayLink)
        return;
    int interval = 1;
    if (targetFrameRate >= 1)
        interval = std::max(1, (int)(60.0 / targetFrameRate));
    m_DisplayLink->SetFrameInterval(interval);
}

// =====================================================================================
// [SECTION] Engine callbacks
// =====================================================================================
void ZavelAppController::CallbackGfxInited()
{
    GetShellState().supportsMSAA = m_MainDisplay != nullptr && m_MainDisplay->supportsMSAA;
    GetShellState().renderingInited = true;
    ShouldAttachRenderDelegate();
    if (GetShellServiceHooks().mainDisplayInited)
        GetShellServiceHooks().mainDisplayInited();
    if (m_ZavelView)
        m_ZavelView->RecreateGLESSurface();
}

void NotifyGfxInited()
{
    if (ZavelAppController* c = ZavelAppController::Get())
        c->CallbackGfxInited();
}
