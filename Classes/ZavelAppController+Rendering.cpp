// The rendering half of the application delegate: the choice of rendering API, the display link
// and the frame it drives, and the callbacks through which the engine reaches the shell.
// Index: [API selection] [display link and frames] [engine callbacks]
#include "Classes/ZavelAppController.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/UI/ZavelView.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/Zavel/AdOverlay.h"
#include "Classes/Zavel/VulkanHelper.h"
#include "Classes/Zavel/MoviePlayback.h"
#include "Runtime/Textures/WebCamTexture.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Platform/GLES/EAGLContext.h"
#include "Platform/GLES/GLESWindow.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkanCreate.h"
#include "Runtime/Player/EngineEntryPoints.h"

namespace
{
int s_SelectedAPI = apiNone;
// The OpenGL ES API a player asked for Vulkan falls back on; its context waits until needed.
int s_DeferredGlesAPI = apiNone;
void* s_MetalDevice = nullptr;
bool s_WindowAllowed = false;
std::unique_ptr<gles::WindowSurface> s_Window;
SDL_Window* s_SdlWindow = nullptr; // the window of s_Window, to turn it with the interface

// The window's size in points for a frame of w x h pixels: the screen's size in the frame's
// orientation, so that a landscape frame is not squeezed into a portrait window.
void WindowSizeForFrame(int frameWidth, int frameHeight, int& width, int& height)
{
    const UIScreen& screen = UIScreen::MainScreen();
    const int a = (int)screen.bounds.size.width, b = (int)screen.bounds.size.height;
    const bool landscape = frameWidth > frameHeight;
    width = landscape ? std::max(a, b) : std::min(a, b);
    height = landscape ? std::min(a, b) : std::max(a, b);
}

// The window's GL libraries (SDL's GLES library, the Mesa driver) are unloaded when the window
// goes, and what they keep for themselves then looks leaked to the leak checker, with no module
// left to name. They stay loaded for the process instead, as the headless context's do.
int PinGraphicsLibrary(struct dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    if (name != nullptr && (strstr(name, "/dri/") != nullptr || strstr(name, "libGLESv2") != nullptr))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}
void KeepGraphicsLibrariesLoaded() { dl_iterate_phdr(&PinGraphicsLibrary, nullptr); }

// Turns the window when the main display's frame changed between portrait and landscape.
void FitWindowToFrame(int frameWidth, int frameHeight)
{
    if (s_SdlWindow == nullptr || frameWidth <= 0 || frameHeight <= 0)
        return;
    int width = 0, height = 0, current = 0, currentHeight = 0;
    WindowSizeForFrame(frameWidth, frameHeight, width, height);
    SDL_GetWindowSize(s_SdlWindow, &current, &currentHeight);
    if ((current > currentHeight) == (width > height) || width <= 0 || height <= 0)
        return;
    SDL_SetWindowSize(s_SdlWindow, width, height);
    PrintfConsole("-> window %dx%d\n", width, height);
}

// A player asked for Vulkan on a machine that has it renders without OpenGL ES: the selection
// only keeps the API, and its context is made should the Vulkan device fail
// (MakeDeferredGlesContext). Nothing else on that path (text, images, the interface) uses it.
bool VulkanAskedAndAvailable() { return GetFirstCommandLineValue("device-api") == "vulkan" && IsGfxDeviceVulkanAvailable(); }

// The selection context: the window's when the shell shows one, else an off-screen one. It
// becomes the engine's main context, which every display shares.
bool ProbeContext(int api)
{
    if (VulkanAskedAndAvailable())
    {
        if (s_WindowAllowed && gles::IsWindowSystemAvailable())
        {
            const int orientation = GetShellEngine().getRequestedOrientation ? GetShellEngine().getRequestedOrientation() : 1;
            const bool landscape = orientation == 3 || orientation == 4;
            int width = 0, height = 0;
            WindowSizeForFrame(landscape ? 2 : 1, landscape ? 1 : 2, width, height);
            if (SDL_Window* vulkan = static_cast<SDL_Window*>(OpenShellVulkanWindowIfAsked("", width, height)))
            {
                s_SdlWindow = vulkan;
                PrintfConsole("-> window %dx%d\n", width, height);
            }
        }
        s_DeferredGlesAPI = api;
        return true;
    }
    if (s_WindowAllowed && gles::IsWindowSystemAvailable())
    {
        std::unique_ptr<gles::WindowSurface> window(new gles::WindowSurface());
        gles::SurfaceDesc desc;
        // The orientation the engine asks for at start-up (the player settings'), landscape
        // for the landscape ones (3 and 4).
        const int orientation = GetShellEngine().getRequestedOrientation ? GetShellEngine().getRequestedOrientation() : 1;
        const bool landscape = orientation == 3 || orientation == 4;
        WindowSizeForFrame(landscape ? 2 : 1, landscape ? 1 : 2, desc.width, desc.height);
        desc.context.majorVersion = api == apiOpenGLES3 ? 3 : 2;
        desc.context.allowFallbackToES2 = false;
        if (window->Create(desc) && window->GetKind() == gles::kSurfaceWindow && window->GetMajorVersion() == desc.context.majorVersion)
        {
            if (std::shared_ptr<EAGLContext> context = EAGLContext::CreateOnWindowSurface(*window, api))
            {
                SetSelectedGlesContext(context, api);
                s_Window = std::move(window);
                s_SdlWindow = SDL_GL_GetCurrentWindow();
                KeepGraphicsLibrariesLoaded();
                if (s_SdlWindow != nullptr)
                    PrintfConsole("-> window %dx%d\n", desc.width, desc.height);
                return true;
            }
        }
        // No window for this API: off screen like a headless run.
    }
    std::shared_ptr<EAGLContext> context = EAGLContext::Create(api);
    if (!context)
        return false;
    SetSelectedGlesContext(context, api);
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
    case apiOpenGLES3:
    case apiOpenGLES2: return ProbeContext(api);
    default: return false;
    }
}

RenderingApiProbe s_Probe = &ProbeOnMachine;
}

bool MakeDeferredGlesContext()
{
    if (GetSelectedGlesContext() != nullptr)
        return true;
    if (s_DeferredGlesAPI == apiNone)
        return false;
    std::shared_ptr<EAGLContext> context = EAGLContext::Create(s_DeferredGlesAPI);
    if (!context)
    {
        PrintfConsole("OpenGL ES: no context can be made for the fall-back either\n");
        return false;
    }
    SetSelectedGlesContext(context, s_DeferredGlesAPI);
    return true;
}

// =====================================================================================
// [SECTION] API selection
// =====================================================================================
void ResetSelectedRenderingAPIForTests()
{
    s_SelectedAPI = apiNone;
    s_DeferredGlesAPI = apiNone;
    SetSelectedGlesContext(nullptr, apiNone);
    s_Window.reset();
    s_SdlWindow = nullptr;
    s_MetalDevice = nullptr;
    s_Probe = &ProbeOnMachine;
}

void SetRenderingWindowAllowed(bool allowed) { s_WindowAllowed = allowed; }
gles::WindowSurface* GetRenderingWindow() { return s_Window.get(); }

void ReleaseRenderingSelection()
{
    s_DeferredGlesAPI = apiNone;
    SetSelectedGlesContext(nullptr, apiNone);
    s_SdlWindow = nullptr;
    s_Window.reset();
    CloseShellVulkanWindow();
}

void ShutdownShellGraphics()
{
    // The displays' surfaces go while the device's context is still there; the selection's
    // context and window last.
    GetShellState().renderingInited = false;
    DisplayManager::DestroyInstance();
    if (IsGfxDevice())
        DestroyGfxDevice();
    ResetExternalSurfaces();
    ReleaseRenderingSelection();
    if (ZavelAppController* c = ZavelAppController::Get())
        c->ForgetMainDisplay();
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
    // A presented interstitial covers the screen from now: the root view counts as gone.
    UpdateAdOverlay();
    if (!engine.isEnginePaused())
        RenderMainDisplayFrame();
    else if (MoviePlayback::Current() != nullptr)
        RenderMovieFrame();
    else if (IsAdOverlayCovering())
        RenderShellOverlayFrame(false);
}

// Over the paused game only the shell's own pictures change: the advertisement covering it.
// `overGame`: the engine drew a frame just now, and the advertisements go over it.
void ZavelAppController::RenderShellOverlayFrame(bool overGame)
{
    ZavelDisplaySurfaceBase* surface = m_MainDisplay != nullptr ? m_MainDisplay->surface() : nullptr;
    if (surface == nullptr || surface->api == apiMetal || surface->engineColorBuffer == nullptr || !IsGfxDevice() ||
        !AdOverlayHasContent())
        return;
    EAGLContext* previous = EAGLContext::GetCurrentContext();
    // A Vulkan surface has no context (its record is not the OpenGL ES one).
    const bool gles = surface->api == apiOpenGLES2 || surface->api == apiOpenGLES3;
    EAGLContext* context = gles ? static_cast<ZavelDisplaySurfaceGLES*>(surface)->context.get() : nullptr;
    if (context != nullptr && context != previous)
        EAGLContext::SetCurrentContext(context);
    if (!overGame)
        SetFrameBackBuffer(surface->engineColorBuffer, surface->engineDepthBuffer);
    BindMainSurfaceAsBackBuffer(surface->engineColorBuffer, surface->engineDepthBuffer);
    const bool drew = DrawAdOverlay(GetGfxDevice(), surface->engineColorBuffer->width, surface->engineColorBuffer->height);
    if (!overGame)
    {
        if (drew)
            CallbackPresent();
        DisplayManager::Instance().endFrameRendering();
    }
    if (context != nullptr && context != previous)
        EAGLContext::SetCurrentContext(previous);
}

// A movie plays over the paused engine: its frame goes on the main display in place of the game's.
void ZavelAppController::RenderMovieFrame()
{
    MoviePlayback* movie = MoviePlayback::Current();
    ZavelDisplaySurfaceBase* surface = m_MainDisplay != nullptr ? m_MainDisplay->surface() : nullptr;
    if (movie == nullptr || surface == nullptr || (surface->api != apiOpenGLES2 && surface->api != apiOpenGLES3) || surface->engineColorBuffer == nullptr ||
        !IsGfxDevice())
        return;
    EAGLContext* previous = EAGLContext::GetCurrentContext();
    EAGLContext* context = static_cast<ZavelDisplaySurfaceGLES*>(surface)->context.get();
    if (context != nullptr && context != previous)
        EAGLContext::SetCurrentContext(context);
    SetFrameBackBuffer(surface->engineColorBuffer, surface->engineDepthBuffer);
    BindMainSurfaceAsBackBuffer(surface->engineColorBuffer, surface->engineDepthBuffer);
    if (movie->DrawFrame(GetGfxDevice(), surface->engineColorBuffer->width, surface->engineColorBuffer->height))
        CallbackPresent();
    DisplayManager::Instance().endFrameRendering();
    if (context != nullptr && context != previous)
        EAGLContext::SetCurrentContext(previous);
}

void ZavelAppController::RenderMainDisplayFrame()
{
    ShellEngineCalls& engine = GetShellEngine();
    ZavelDisplaySurfaceBase* surface = m_MainDisplay != nullptr ? m_MainDisplay->surface() : nullptr;
    // The main display's context for the frame; the previous one comes back afterwards. Not a
    // scoped guard: an engine that quits inside the frame takes the contexts with it.
    EAGLContext* previous = EAGLContext::GetCurrentContext();
    EAGLContext* frameContext =
        surface != nullptr && (surface->api == apiOpenGLES2 || surface->api == apiOpenGLES3) ? static_cast<ZavelDisplaySurfaceGLES*>(surface)->context.get() : nullptr;
    if (frameContext != nullptr && frameContext != previous)
        EAGLContext::SetCurrentContext(frameContext);
    engine.updateInputBeforeFrame();
    if (surface != nullptr)
        SetFrameBackBuffer(surface->engineColorBuffer, surface->engineDepthBuffer);
    engine.runEngineFrame();
    // The camera frames that came before this frame have been seen by it.
    ClearWebCamFrameFlags();
    if (!GetShellState().renderingInited)
    {
        // The engine shut down during the frame: the device and the displays are gone.
        m_MainDisplay = nullptr;
        return;
    }
    // The device leaves presenting to the shell: the frame goes on screen now, in a window
    // turned the way the interface is.
    if (m_MainDisplay != nullptr && m_MainDisplay->layer() != nullptr)
        FitWindowToFrame(m_MainDisplay->layer()->GetDrawablePixelWidth(), m_MainDisplay->layer()->GetDrawablePixelHeight());
    // The advertisements on screen go over the game's frame.
    RenderShellOverlayFrame(true);
    CallbackPresent();
    if (m_MainDisplay != nullptr)
        DisplayManager::Instance().endFrameRendering();
    if (frameContext != nullptr && frameContext != previous)
        EAGLContext::SetCurrentContext(previous);
    if (GetShellServiceHooks().frameRendered)
        GetShellServiceHooks().frameRendered();
    // Input that arrived during the frame is handled now, without waiting for the next pass.
    if (m_PumpInputAfterFrame)
        UIApplication::Shared().ProcessPendingEvents();
}

void ZavelAppController::CallbackPresent()
{
    const ShellState& state = GetShellState();
    if (state.skipPresent || state.didResignActive || m_MainDisplay == nullptr)
        return;
    DisplayManager::Instance().present();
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
    ShellState& state = GetShellState();
    // Metal and Vulkan surfaces multisample; the OpenGL ES ones by the context's extensions.
    if (s_SelectedAPI == apiMetal || GetShellVulkanDevice() != nullptr)
        state.supportsMSAA = true;
    else
    {
        InitRenderingGLES();
        state.supportsMSAA = supportsMSAA;
    }
    state.renderingInited = true;
    ShouldAttachRenderDelegate();
    if (m_MainDisplay != nullptr)
    {
        m_MainDisplay->initRendering();
        // A window shows what the main display presents.
        if (m_MainDisplay->layer() != nullptr)
            m_MainDisplay->layer()->SetWindowSurface(s_Window.get());
    }
    if (RenderPluginDelegate* d = GetAppRenderDelegate())
        d->mainDisplayInited(m_MainDisplay != nullptr ? m_MainDisplay->surface() : nullptr);
    if (m_ZavelView)
        m_ZavelView->RecreateGLESSurface();
    if (m_MainDisplay != nullptr && m_MainDisplay->surface() != nullptr)
        m_MainDisplay->surface()->screenshotAllowed = 1;
}

void NotifyGfxInited()
{
    if (ZavelAppController* c = ZavelAppController::Get())
        c->CallbackGfxInited();
}

void NotifyPresent()
{
    if (ZavelAppController* c = ZavelAppController::Get())
        c->CallbackPresent();
}

void InitMainDisplayRendering()
{
    ZavelAppController* c = ZavelAppController::Get();
    if (c != nullptr && c->GetMainDisplay() != nullptr)
        c->GetMainDisplay()->initRendering();
}
