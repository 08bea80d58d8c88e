/*
 * Keeps one DisplayConnection for each known screen and runs the rendering of all of them. A
 * connection starts with only its screen; the window, view, layer and an OpenGL ES or Vulkan
 * surface come when the display is activated, and recreateSurface builds or rebuilds the buffers.
 * In a frame the manager starts, ends and presents the displays that have a surface, and a
 * requested change of resolution waits until after present. Screen notifications add and remove
 * connections, and the engine reaches the manager through the hooks its constructor installs.
 */
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/DisplayManager.h"

#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/Zavel/VulkanHelper.h"
#include "Classes/Zavel/ShellAssert.h"
#include "Classes/Zavel/ShellSettings.h"
#include "Classes/UI/ZavelView.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/GLES/EAGLContext.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Set only once the constructor has returned, so nothing the constructor runs may go through
    // Instance(): it would find null here and start building another manager.
    DisplayManager* s_Instance = nullptr;

    // The screens with a display, in the system's order.
    std::vector<UIScreen*> AvailableScreens()
    {
        std::vector<UIScreen*> screens;
        for (UIScreen* screen : UIScreen::Screens())
            if (IsDisplayAvailable(screen))
                screens.push_back(screen);
        return screens;
    }

    int DisplayCountForEngine() { return (int)GetDisplayCount(); }

    void DisplayRenderingSizeForEngine(int displayIndex, int* width, int* height)
    {
        // The engine's display index is a position in this filtered list, so it can shift when a
        // screen goes. Asking for the size of a valid index also activates that display, creating
        // its view and surface if needed; an index out of range gives 0 x 0.
        const std::vector<UIScreen*> screens = AvailableScreens();
        if (displayIndex >= 0 && displayIndex < (int)screens.size())
            GetDisplayRenderingSize(screens[displayIndex], width, height);
        else
        {
            if (width)
                *width = 0;
            if (height)
                *height = 0;
        }
    }

    // The api field is what tells the surface types apart, and the static_casts in this code rest
    // on it, so it must be set before a surface is stored in m_Surface.
    bool IsGles(const ZavelDisplaySurfaceBase* s) { return s && (s->api == apiOpenGLES2 || s->api == apiOpenGLES3); }
    bool IsVulkan(const ZavelDisplaySurfaceBase* s) { return s && s->api == apiVulkan; }
    ZavelDisplaySurfaceVK* AsVulkan(ZavelDisplaySurfaceBase* s) { return IsVulkan(s) ? static_cast<ZavelDisplaySurfaceVK*>(s) : nullptr; }

    // Pixels from points: the platform rounds the layer's size in single precision first.
    double RoundedPixels(double points, double scale)
    {
        // Whole points first, then the scale: 320.4 points at scale 2 give 640 pixels, not 640.8.
        // Halves round away from zero, so 187.5 points give 376.
        return (double)std::lround((float)points) * scale;
    }

    unsigned TruncatedPixels(double pixels)
    {
        // Negative, NaN and oversized values become 0, since converting them to unsigned would be
        // undefined; 1080.9 becomes 1080.
        return pixels > 0 && pixels < 4294967295.0 ? (unsigned)pixels : 0u;
    }

    // True while the system's own buffer is absent. recreateSurface uses this to build it even
    // when no size has changed, and ActivateDisplayForRendering to tell whether there is anything
    // to do.
    bool SurfaceIncomplete(const ZavelDisplaySurfaceBase* s)
    {
        if (s == nullptr)
            return true;
        if (IsGles(s))
            return static_cast<const ZavelDisplaySurfaceGLES*>(s)->systemFramebuffer == 0;
        if (IsVulkan(s))
            return static_cast<const ZavelDisplaySurfaceVK*>(s)->drawable == nullptr;
        return true; // no Metal layer can exist here
    }
}

// ---------------------------------------------------------------------------------------------
// DisplayConnection

DisplayConnection::DisplayConnection(UIScreen* screen) : m_Screen(screen)
{
    if (m_Screen)
    {
        // The mode is switched before the size is read, so m_ScreenSize holds the preferred mode's
        // size until a view or a surface replaces it.
        m_Screen->currentModeSize = m_Screen->preferredModeSize;
        m_Screen->overscanCompensation = 2; // no compensation
        m_ScreenSize = m_Screen->currentModeSize;
    }
}

DisplayConnection::~DisplayConnection()
{
    if (m_Surface)
    {
        if (IsGles(m_Surface))
        {
            ZavelDisplaySurfaceGLES* s = static_cast<ZavelDisplaySurfaceGLES*>(m_Surface);
            // The GL objects go first, while the context they belong to still exists.
            DestroySystemBuffersGLES(s);
            DestroyColorTargetsGLES(s);
            DestroyDepthBuffersGLES(s);
            DestroyEngineSurfacesGLES(s);
            // This context must not stay current once the surface lets go of it, so the engine's
            // selected context takes its place.
            if (EAGLContext::GetCurrentContext() == s->context.get())
                EAGLContext::SetCurrentContext(GetSelectedGlesContext());
            s->context.reset();
            s->layer = nullptr;
            delete s;
        }
        else if (ZavelDisplaySurfaceVK* s = AsVulkan(m_Surface))
        {
            DestroySystemBuffersVK(s);
            DestroyColorTargetsVK(s);
            DestroyDepthBuffersVK(s);
            DestroyEngineSurfacesVK(s);
            s->layer = nullptr;
            delete s;
        }
        m_Surface = nullptr;
    }
    // Goes after the surface, which held a plain pointer to this layer.
    m_Layer.reset();
    m_View.reset();
    m_Window.reset();
}

void DisplayConnection::createWithWindowAndView(const std::shared_ptr<UIWindow>& window, const std::shared_ptr<UIView>& view)
{
    m_Window = window;
    m_View = view;
    if (m_View)
    {
        // The view's size in pixels replaces the mode size: bounds of 375 x 667 points at scale 2
        // give 750 x 1334. Without a view the earlier size stands.
        const CGSize b = m_View->GetBounds().size;
        const double scale = m_View->contentScaleFactor;
        m_ScreenSize = CGSize{RoundedPixels(b.width, scale), RoundedPixels(b.height, scale)};
    }
}

void DisplayConnection::createView(bool forRendering, bool showRightAway)
{
    if (!SHELL_ASSERT(m_Screen != &UIScreen::MainScreen(),
                      "DisplayConnection for mainScreen should be created with createWithWindow:andView:"))
        return;
    // A second call keeps the existing view and window, and its arguments then have no effect.
    if (m_View)
        return;
    const CGRect bounds = m_Screen->bounds;
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(bounds);
    window->screen = m_Screen;
    std::shared_ptr<UIView> view = forRendering ? std::make_shared<ZavelRenderingView>(bounds) : std::make_shared<UIView>(bounds);
    view->contentScaleFactor = ScreenScaleFactor(m_Screen);
    createWithWindowAndView(window, view);
    // The view joins the window only here; otherwise both exist but the window is not shown by
    // this call.
    if (showRightAway)
    {
        window->AddSubview(view);
        window->MakeKeyAndVisible();
    }
}

// The layer is an object of its own and does not follow the view, so its size and scale are copied
// over before a surface is sized from it. Does nothing until both exist.
void DisplayConnection::SyncLayerWithView()
{
    if (!m_Layer || !m_View)
        return;
    const CGSize b = m_View->GetBounds().size;
    m_Layer->boundsWidth = b.width;
    m_Layer->boundsHeight = b.height;
    m_Layer->contentsScale = m_View->contentScaleFactor;
}

void DisplayConnection::shouldShowWindow(bool show)
{
    if (!m_Window)
        return;
    // A hidden window also lets go of its screen and gets it back when shown again.
    m_Window->hidden = !show;
    m_Window->screen = show ? m_Screen : nullptr;
}

void DisplayConnection::initRendering()
{
    // The rendering API is settled by the first successful call and holds for as long as the
    // surface does. This makes the surface record and its layer; recreateSurface makes the
    // buffers.
    if (m_Surface)
        return;
    // The device decides: a player asked for Vulkan runs the Vulkan device over the OpenGL ES
    // selection.
    if (GfxDeviceVulkan* device = GetShellVulkanDevice())
    {
        ZavelDisplaySurfaceVK* s = new ZavelDisplaySurfaceVK();
        m_Layer.reset(new CAEAGLLayer());
        SyncLayerWithView();
        // Borrowed: m_Layer owns the layer and must outlive this pointer.
        s->layer = m_Layer.get();
        s->device = device;
        s->api = apiVulkan;
        // Only the main display has a window to show its picture in.
        s->showsInWindow = m_Screen == &UIScreen::MainScreen() ? 1 : 0;
        m_Surface = s;
        return;
    }
    const int api = GetSelectedGlesAPI();
    if (api != apiOpenGLES2 && api != apiOpenGLES3)
    {
        ErrorString("DisplayConnection: neither OpenGL ES nor Vulkan is selected; this platform has no other surfaces");
        return;
    }
    ZavelDisplaySurfaceGLES* s = new ZavelDisplaySurfaceGLES();
    m_Layer.reset(new CAEAGLLayer());
    SyncLayerWithView();
    s->layer = m_Layer.get();
    // Every display shares textures and buffers with the engine's main context.
    s->context = CreateSharedGlesContext(GetSelectedGlesContext(), api);
    s->api = api;
    m_Surface = s;
}

void DisplayConnection::recreateSurface(RenderingSurfaceParams p)
{
    initRendering();
    if (!IsGles(m_Surface) && !IsVulkan(m_Surface))
        return;
    ZavelDisplaySurfaceBase* s = m_Surface;
    SyncLayerWithView();
    const double scale = ScreenScaleFactor(m_Screen);
    const CGSize size{m_Layer->boundsWidth * scale, m_Layer->boundsHeight * scale};
    m_ScreenSize = size;
    const unsigned drawableWidth = TruncatedPixels(size.width), drawableHeight = TruncatedPixels(size.height);

    // The comparisons must come before the fields are overwritten below, as they set the request
    // against what the present buffers were built with.
    const bool drawableChanged = drawableWidth != s->drawableWidth || drawableHeight != s->drawableHeight;
    // A requested size below 1 means follow the drawable. Going from a fixed width of 500 back to
    // -1 on a 1000 pixel drawable compares 500 with 1000 and counts as a change. If the drawable
    // itself grows from 1000 to 2000, this compares 1000 with 1000 and stays false, but
    // drawableChanged covers that case.
    const bool renderChanged = s->renderWidth != (p.renderWidth >= 1 ? (unsigned)p.renderWidth : s->drawableWidth) ||
                               s->renderHeight != (p.renderHeight >= 1 ? (unsigned)p.renderHeight : s->drawableHeight);
    // Vulkan surfaces multisample wherever the device does, as Metal ones do.
    const bool msaa = supportsMSAA || IsVulkan(s);
    // Without multisampling the stored count stays 0, so a request for samples does not force a
    // rebuild each time.
    const bool samplesChanged = msaa && s->msaaSamples != p.msaaSamples;
    const bool depthChanged = s->noDepthAndStencil != p.noDepthAndStencil;
    const bool textureCacheChanged = s->useTextureCache != p.useTextureCache;

    s->noDepthAndStencil = p.noDepthAndStencil;
    s->drawableWidth = drawableWidth;
    s->drawableHeight = drawableHeight;
    s->renderWidth = p.renderWidth >= 1 ? (unsigned)p.renderWidth : drawableWidth;
    s->renderHeight = p.renderHeight >= 1 ? (unsigned)p.renderHeight : drawableHeight;
    s->msaaSamples = msaa ? p.msaaSamples : 0;
    s->useTextureCache = p.useTextureCache;
    s->srgb = p.srgb;

    // Each flag rebuilds only its own group: a new render size leaves the system buffers alone, a
    // change of the depth setting touches only depth, and a new drawable size remakes everything.
    const bool systemBuffers = drawableChanged || SurfaceIncomplete(s);
    const bool colorTargets = drawableChanged || renderChanged || samplesChanged || textureCacheChanged;
    const bool depthBuffers = drawableChanged || renderChanged || samplesChanged || depthChanged;
    if (ZavelDisplaySurfaceVK* v = AsVulkan(s))
    {
        // A nonzero colour format counts as sRGB and is compared with the flag stored above. A
        // mismatch remakes the system buffers and colour targets but not the depth buffers.
        const bool srgbChanged = (v->colorFormat != 0) != (v->srgb != 0);
        if (systemBuffers || srgbChanged)
            CreateSystemBuffersVK(v);
        if (colorTargets || srgbChanged)
            CreateColorTargetsVK(v);
        if (depthBuffers)
            CreateDepthBuffersVK(v);
        // Comes last, after the buffers are in place, and runs on each call, unlike the OpenGL ES
        // path, which skips it when nothing was rebuilt.
        CreateEngineSurfacesVK(v);
        return;
    }
    ZavelDisplaySurfaceGLES* g = static_cast<ZavelDisplaySurfaceGLES*>(s);
    if (systemBuffers)
        CreateSystemBuffersGLES(g);
    if (colorTargets)
        CreateColorTargetsGLES(g);
    if (depthBuffers)
        CreateDepthBuffersGLES(g);
    // A new depth buffer needs new engine records as much as new colour buffers do: the old
    // depth record would name a deleted renderbuffer.
    if (systemBuffers || colorTargets || depthBuffers)
        CreateEngineSurfacesGLES(g);
}

void DisplayConnection::present()
{
    if (!IsGles(m_Surface) && !IsVulkan(m_Surface))
        return;
    ZavelDisplaySurfaceBase* s = m_Surface;
    if (ZavelDisplaySurfaceVK* v = AsVulkan(s))
    {
        PreparePresentVK(v);
        PresentVK(v);
    }
    else
    {
        PreparePresentGLES(static_cast<ZavelDisplaySurfaceGLES*>(s));
        PresentGLES(static_cast<ZavelDisplaySurfaceGLES*>(s));
    }
    // Waiting until the frame has been presented lets it finish on the buffers it was drawn into.
    if (m_NeedRecreateSurface)
    {
        // Everything but the size is carried over from the present surface, so a change of
        // resolution keeps its samples, sRGB and depth settings.
        RenderingSurfaceParams p = {s->msaaSamples, (int32_t)m_RequestedRenderingSize.width,
                                    (int32_t)m_RequestedRenderingSize.height, s->srgb, s->noDepthAndStencil,
                                    s->textureCache != nullptr};
        recreateSurface(p);
        m_NeedRecreateSurface = false;
        // Records the size really in use: a request of -1 x -1 on a 2048 x 1536 drawable ends up
        // as 2048 x 1536.
        m_RequestedRenderingSize = CGSize{(double)s->renderWidth, (double)s->renderHeight};
    }
}

void DisplayConnection::requestRenderingResolution(CGSize size)
{
    // Only noted here and applied by the next present; of several requests before then, the last
    // one counts.
    m_RequestedRenderingSize = size;
    m_NeedRecreateSurface = true;
}

ZavelDisplaySurfaceGLES* DisplayConnection::surfaceGLES() const
{
    if (!SHELL_ASSERT(m_Surface == nullptr || m_Surface->api != apiMetal, "_surface->api != apiMetal"))
        return nullptr;
    // Null for a Vulkan surface, which passes the assertion above, and null when there is no
    // surface yet.
    return IsVulkan(m_Surface) ? nullptr : static_cast<ZavelDisplaySurfaceGLES*>(m_Surface);
}

ZavelDisplaySurfaceVK* DisplayConnection::surfaceVK() const { return AsVulkan(m_Surface); }

ZavelDisplaySurfaceMTL* DisplayConnection::surfaceMTL() const
{
    if (!SHELL_ASSERT(m_Surface == nullptr || m_Surface->api == apiMetal, "_surface->api == apiMetal"))
        return nullptr;
    return reinterpret_cast<ZavelDisplaySurfaceMTL*>(m_Surface);
}

// ---------------------------------------------------------------------------------------------
// DisplayManager

void DisplayManager::Initialize()
{
    // Has to come before the first use of Instance(), which creates the manager by itself and
    // would make this assertion fail.
    if (!SHELL_ASSERT(s_Instance == nullptr, "[DisplayManager Initialize] called after creating handler"))
        return;
    s_Instance = new DisplayManager();
}

DisplayManager& DisplayManager::Instance()
{
    if (s_Instance == nullptr)
        s_Instance = new DisplayManager();
    return *s_Instance;
}

void DisplayManager::DestroyInstance()
{
    delete s_Instance;
    s_Instance = nullptr;
}

DisplayManager::DisplayManager()
{
    NotificationCenter& center = NotificationCenter::Default();
    // The handlers capture this, so the destructor removes them before anything else. The
    // notification carries the screen as its object.
    center.AddObserver(this, kUIScreenDidConnectNotification, [this](const Notification& n) {
        screenDidConnect(static_cast<UIScreen*>(const_cast<void*>(n.object)));
    });
    center.AddObserver(this, kUIScreenDidDisconnectNotification, [this](const Notification& n) {
        screenDidDisconnect(static_cast<UIScreen*>(const_cast<void*>(n.object)));
    });
    // Screens already attached send no connect notification to this new observer, so they are
    // registered by hand. The main display is looked up afterwards, because display() searches the
    // list filled here.
    for (UIScreen* screen : UIScreen::Screens())
        registerScreen(screen);
    m_MainDisplay = display(&UIScreen::MainScreen());

    // What the engine asks of the displays.
    GetExternalSurfaceHooks().startFrameRenderingAllDisplays = StartFrameRenderingAllDisplays;
    GetExternalSurfaceHooks().setMainScreenSize = SetMainScreenSize;
    // The player loop and the engine shell each have their own table, and both get the same two
    // functions.
    GetPlayerLoopServices().getDisplayCount = &DisplayCountForEngine;
    GetPlayerLoopServices().getDisplayRenderingSize = &DisplayRenderingSizeForEngine;
    GetEngineShellHooks().getDisplayCount = &DisplayCountForEngine;
    GetEngineShellHooks().getDisplayRenderingSize = &DisplayRenderingSizeForEngine;
}

DisplayManager::~DisplayManager()
{
    NotificationCenter::Default().RemoveObserver(this);
    // The whole set of surface hooks is cleared only while the frame-start hook is still this
    // manager's; if another owner has replaced it, that owner's hooks stay.
    if (GetExternalSurfaceHooks().startFrameRenderingAllDisplays == StartFrameRenderingAllDisplays)
        GetExternalSurfaceHooks() = ExternalSurfaceHooks();
    GetPlayerLoopServices().getDisplayCount = nullptr;
    GetPlayerLoopServices().getDisplayRenderingSize = nullptr;
    GetEngineShellHooks().getDisplayCount = nullptr;
    GetEngineShellHooks().getDisplayRenderingSize = nullptr;
    // Externals first: the main display's surface is the engine's back buffer until it goes.
    while (m_Displays.size() > 1)
        m_Displays.pop_back();
    m_Displays.clear();
    m_MainDisplay = nullptr;
}

void DisplayManager::registerScreen(UIScreen* screen)
{
    // A null screen or a repeated connect notification adds no second connection.
    if (screen == nullptr || displayAvailable(screen))
        return;
    m_Displays.push_back(Entry{screen, std::make_unique<DisplayConnection>(screen)});
}

bool DisplayManager::displayAvailable(UIScreen* screen) const { return display(screen) != nullptr; }

DisplayConnection* DisplayManager::display(UIScreen* screen) const
{
    // The returned pointer is borrowed. It stays good as the list grows, because each connection
    // is allocated separately, and ends when its entry is erased.
    for (const Entry& e : m_Displays)
        if (e.screen == screen)
            return e.connection.get();
    return nullptr;
}

void DisplayManager::updateDisplayListInZavel()
{
    const std::vector<UIScreen*> screens = AvailableScreens();
    // The screen pointers serve as opaque handles; this array is gone once the function returns.
    std::vector<void*> handles(screens.begin(), screens.end());
    SendDisplayListToManaged(handles.data(), (int)handles.size());
}

void DisplayManager::enumerateDisplaysWithBlock(const std::function<void(DisplayConnection*)>& block)
{
    // Displays without a surface are passed over, so a screen that was connected but not yet
    // activated takes no part in frames. The block must not add or remove displays, as the list is
    // being walked.
    for (const Entry& e : m_Displays)
        if (e.connection->surface())
            block(e.connection.get());
}

void DisplayManager::startFrameRendering()
{
    // The main display's buffers are the Vulkan device's back buffer for the frame.
    if (ZavelDisplaySurfaceVK* main = m_MainDisplay != nullptr ? AsVulkan(m_MainDisplay->surface()) : nullptr)
        BeginFrameRenderingVK(main);
    // Starts each display that has a surface, the main one included; with Vulkan that follows the
    // begin call above.
    enumerateDisplaysWithBlock([](DisplayConnection* c) {
        if (IsGles(c->surface()))
            StartFrameRenderingGLES(c->surfaceGLES());
        else if (ZavelDisplaySurfaceVK* v = AsVulkan(c->surface()))
            StartFrameRenderingVK(v);
    });
}

void DisplayManager::endFrameRendering()
{
    // Stays false when no display uses Vulkan, and then there is nothing to submit.
    bool vulkan = false;
    enumerateDisplaysWithBlock([&vulkan](DisplayConnection* c) {
        if (IsGles(c->surface()))
            EndFrameRenderingGLES(c->surfaceGLES());
        else if (ZavelDisplaySurfaceVK* v = AsVulkan(c->surface()))
        {
            EndFrameRenderingVK(v);
            vulkan = true;
        }
    });
    // One submission carries every display's frame.
    if (vulkan)
        CommitVulkanFrame();
}

void DisplayManager::present()
{
    enumerateDisplaysWithBlock([](DisplayConnection* c) { c->present(); });
}

void DisplayManager::screenDidConnect(UIScreen* screen)
{
    registerScreen(screen);
    updateDisplayListInZavel();
}

void DisplayManager::screenDidDisconnect(UIScreen* screen)
{
    auto it = std::find_if(m_Displays.begin(), m_Displays.end(), [screen](const Entry& e) { return e.screen == screen; });
    // Unknown screens are ignored, and the main display is kept even if its screen goes, so
    // m_MainDisplay does not dangle.
    if (it == m_Displays.end() || it->connection.get() == m_MainDisplay)
        return;
    // Cameras must let go of these buffers before the erase below destroys the connection and its
    // surface.
    if (ZavelDisplaySurfaceBase* s = it->connection->surface())
        DetachSurfacesFromCameras(s->engineColorBuffer, s->engineDepthBuffer);
    m_Displays.erase(it);
    // Sent after the erase, so the list no longer holds the lost screen.
    updateDisplayListInZavel();
}

// ---------------------------------------------------------------------------------------------
// C functions

unsigned GetDisplayCount() { return DisplayManager::Instance().displayCount(); }

bool IsDisplayAvailable(UIScreen* screen) { return DisplayManager::Instance().displayAvailable(screen); }

void GetDisplayRenderingSize(UIScreen* screen, int* width, int* height)
{
    DisplayConnection* c = DisplayManager::Instance().display(screen);
    // Activated first so that there is a surface to measure. The answer is 0 x 0 for a screen
    // without a connection or when no surface could be made, and either output pointer may be
    // null.
    if (c)
        ActivateDisplayForRendering(c);
    const ZavelDisplaySurfaceBase* s = c ? c->surface() : nullptr;
    if (width)
        *width = s ? (int)s->renderWidth : 0;
    if (height)
        *height = s ? (int)s->renderHeight : 0;
}

void ActivateDisplayForRendering(DisplayConnection* connection)
{
    if (connection == nullptr)
        return;
    // createView refuses the main screen, so the main display's view has to be supplied through
    // createWithWindowAndView.
    if (connection->view() == nullptr)
        connection->createView(true);
    // Makes repeated calls cheap: a display whose system buffer exists is left as it is.
    if (!SurfaceIncomplete(connection->surface()))
        return;
    // No multisampling, no texture cache, and -1 for both sizes so that rendering follows the
    // drawable.
    RenderingSurfaceParams p = {0, -1, -1, GetSRGBRequested(), GetDisableDepthAndStencil(), 0};
    connection->recreateSurface(p);
    if (IsGles(connection->surface()))
    {
        // Goes back to the main display's context before the new display is started. The start is
        // made here because startFrameRendering passes over displays that had no surface when it
        // ran.
        SetCurrentGlesContext(GetMainDisplayGlesContext());
        StartFrameRenderingGLES(connection->surfaceGLES());
    }
    else if (ZavelDisplaySurfaceVK* v = AsVulkan(connection->surface()))
        StartFrameRenderingVK(v);
}

EAGLContext* GetMainDisplayGlesContext()
{
    DisplayConnection* main = DisplayManager::Instance().mainDisplay();
    const ZavelDisplaySurfaceBase* s = main ? main->surface() : nullptr;
    // Null when the main display has no surface or renders with Vulkan. The surface keeps
    // ownership of the context.
    return IsGles(s) ? static_cast<const ZavelDisplaySurfaceGLES*>(s)->context.get() : nullptr;
}

EAGLContext* GetMainGlesContext() { return GetMainDisplayGlesContext(); }

void StartFrameRenderingAllDisplays() { DisplayManager::Instance().startFrameRendering(); }

float ScreenScaleFactor(UIScreen* screen)
{
    if (screen == nullptr)
        return 1.0f;
    // The native scale, where the screen answers one that is a number.
    if (screen->nativeScale > 0 || std::isnan(screen->nativeScale))
        return std::isnan(screen->nativeScale) ? 1.0f : screen->nativeScale;
    // Reached when the native scale is zero or negative. A native scale of 2.6 beside a scale of 3
    // gives 2.6, while NaN gives 1.
    return screen->scale;
}

RenderSurfaceBase* GetMainDisplayColorSurface()
{
    DisplayConnection* main = DisplayManager::Instance().mainDisplay();
    // Null until the main display has a surface, which keeps hold of the record; the depth getter
    // below works the same way.
    return main && main->surface() ? main->surface()->engineColorBuffer : nullptr;
}

RenderSurfaceBase* GetMainDisplayDepthSurface()
{
    DisplayConnection* main = DisplayManager::Instance().mainDisplay();
    return main && main->surface() ? main->surface()->engineDepthBuffer : nullptr;
}
