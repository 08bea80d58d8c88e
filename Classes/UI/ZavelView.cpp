/*
 * Keeps the engine's idea of the screen in step with the view and feeds it touches. Layout reports
 * the size and only marks the surface as out of date; the rebuild follows in DidRotate or
 * RecreateGLESSurfaceIfNeeded, so layout has to come before them. A rebuild reads the wanted
 * settings from the engine, lets the render plugin see them, replaces the main display's surface
 * and binds its buffers. Window-system touches are tracked by identity, offered to a playing movie
 * and then to the advertisements, and reach the engine only if neither takes them.
 */
#include "Classes/UI/ZavelView.h"

#include "Classes/UI/ViewOrientation.h"
#include "Classes/ZavelAppController.h"
#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/AdOverlay.h"
#include "Classes/Zavel/MoviePlayback.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"

namespace
{
// Shared by all rendering views, and null until InitializeForAPI is called with an API it knows.
const char* s_LayerClass = nullptr;
}

// =====================================================================================
// [SECTION] Layer choice
// =====================================================================================
void ZavelRenderingView::InitializeForAPI(int api)
{
    // Any other API leaves the earlier choice as it was.
    if (api == apiOpenGLES2 || api == apiOpenGLES3)
        s_LayerClass = "CAEAGLLayer";
    else if (api == apiMetal)
        s_LayerClass = "CAMetalLayer";
}

const char* ZavelRenderingView::LayerClass() { return s_LayerClass; }

// =====================================================================================
// [SECTION] Size and orientation
// =====================================================================================
ZavelView::ZavelView(const CGRect& frame, double scale) : ZavelRenderingView(frame)
{
    multipleTouchEnabled = true;
    exclusiveTouch = true;
    // Must be set before OnUpdateSurfaceSize below, which multiplies the size by it.
    contentScaleFactor = scale;
    // Assistive touch gestures reach the game directly.
    isAccessibilityElement = true;
    accessibilityTraits = kUIAccessibilityTraitAllowsDirectInteraction;
    m_TouchView.multipleTouchEnabled = true;
    // The engine gets a pointer to a member of this view, so the destructor has to take it back.
    SetTouchEngineView(&m_TouchView);
    OnUpdateSurfaceSize(frame.size);
}

ZavelView::~ZavelView()
{
    // Cleared only if the registration is still this view's; a view created later may have put its
    // own touch view there, and that one must stay.
    if (GetTouchEngineView() == &m_TouchView)
        SetTouchEngineView(nullptr);
}

std::shared_ptr<ZavelView> ZavelView::InitFromMainScreen()
{
    UIScreen& screen = UIScreen::MainScreen();
    // The native scale, as every display surface uses, so the view's pixels match its surface's.
    return std::make_shared<ZavelView>(InterfaceOrientedBounds(screen), ScreenScaleFactor(&screen));
}

// Takes points and reports pixels: 375 x 667 at scale 2 is reported as 750 x 1334. The engine
// receives the content orientation along with the size, and what it returns becomes the new
// m_CurOrientation. The touch view stays in points, the unit of the touch locations.
void ZavelView::OnUpdateSurfaceSize(const CGSize& size)
{
    m_SurfaceSize = size;
    const double w = size.width * contentScaleFactor, h = size.height * contentScaleFactor;
    // Truncated to whole pixels; a negative or absurd size reports 0.
    const unsigned pw = w > 0.0 && w < 4.0e9 ? (unsigned)w : 0u;
    const unsigned ph = h > 0.0 && h < 4.0e9 ? (unsigned)h : 0u;
    m_CurOrientation = GetShellEngine().updateScreenSizeAndOrientation((int)pw, (int)ph, m_CurOrientation);
    m_TouchView.origin = Vector2f(0.0f, 0.0f);
    m_TouchView.size = Vector2f((float)size.width, (float)size.height);
}

void ZavelView::LayoutSubviews()
{
    const CGSize bounds = GetBounds().size;
    // Compared before OnUpdateSurfaceSize, which overwrites m_SurfaceSize and would hide the
    // change. Exact comparison works because m_SurfaceSize is a copy of the size given last time.
    // Only the flag is set here; no surface is rebuilt during layout.
    if (m_SurfaceSize.width != bounds.width || m_SurfaceSize.height != bounds.height)
        m_RecreateView = true;
    OnUpdateSurfaceSize(bounds);
    // The subviews are told after the new size is recorded, so they can already read it from this
    // view.
    for (const auto& v : GetSubviews())
        v->OnZavelUpdateViewLayout();
    UIView::LayoutSubviews();
}

// With a known `from`, the content turns by the same rotation as the interface, starting from its
// own orientation: going from 1 to 2 is a half turn, so content at 1 ends at 2. With `from` 0
// there is nothing to rotate from and `to` is taken directly.
void ZavelView::WillRotateToOrientation(int to, int from)
{
    to = ViewOrientation::IosToEngine(to);
    from = ViewOrientation::IosToEngine(from);
    if (from == 0)
        m_CurOrientation = to;
    else
        m_CurOrientation = ViewOrientation::AfterTransform(m_CurOrientation, ViewOrientation::TransformBetween(from, to));
}

// Does nothing unless a layout since the last rebuild found a new size. While the game runs,
// RecreateGLESSurface has already drawn one frame without presenting it; the frame drawn here
// comes after skipPresent is cleared.
void ZavelView::DidRotate()
{
    if (!m_RecreateView)
        return;
    RecreateGLESSurface();
    if (GetShellState().appReady && !GetShellEngine().isEnginePaused())
        if (ZavelAppController* c = ZavelAppController::Get())
            c->RenderMainDisplayFrame();
}

// =====================================================================================
// [SECTION] Surface
// =====================================================================================
void ZavelView::RecreateGLESSurfaceIfNeeded()
{
    // Collects what the engine wants now and compares it with what the main surface was built
    // with. A missing delegate, display or surface counts as a difference.
    ShellEngineCalls& engine = GetShellEngine();
    int width = 0, height = 0;
    engine.getRequestedResolution(&width, &height);
    const int samples = engine.getDesiredMSAASampleCount(0);
    const bool srgb = engine.getSRGBRequested();
    const bool noDepth = engine.getDisableDepthAndStencil();
    ZavelAppController* c = ZavelAppController::Get();
    const DisplayConnection* main = c != nullptr ? c->GetMainDisplay() : nullptr;
    const ZavelDisplaySurfaceBase* s = main != nullptr ? main->surface() : nullptr;
    // Each setting must match and no layout change may be pending. The surface's flags are turned
    // into booleans first, so any nonzero value equals true. The sample count is compared only
    // where multisampling is supported; elsewhere a wanted count the device cannot give would ask
    // for a rebuild each time.
    const bool keep = !m_RecreateView && s != nullptr && (int)s->renderWidth == width && (int)s->renderHeight == height &&
                      (s->noDepthAndStencil != 0) == noDepth && (!GetShellState().supportsMSAA || s->msaaSamples == samples) &&
                      (s->srgb != 0) == srgb;
    if (!keep)
        RecreateGLESSurface();
}

// Rebuilds without checking whether it is needed. Before rendering is set up, or without a
// delegate, there is no surface work, but the pending flag is cleared all the same.
void ZavelView::RecreateGLESSurface()
{
    ShellState& state = GetShellState();
    ZavelAppController* c = ZavelAppController::Get();
    if (state.renderingInited && c != nullptr)
    {
        ShellEngineCalls& engine = GetShellEngine();
        RenderingSurfaceParams params = {};
        params.msaaSamples = engine.getDesiredMSAASampleCount(0);
        engine.getRequestedResolution(&params.renderWidth, &params.renderHeight);
        params.srgb = engine.getSRGBRequested();
        params.noDepthAndStencil = engine.getDisableDepthAndStencil();
        params.useTextureCache = 0;
        RenderPluginDelegate* plugin = GetAppRenderDelegate();
        // The plugin gets a pointer to the settings before they are used, so a change it makes
        // goes into the new surface.
        if (plugin != nullptr)
            plugin->onBeforeMainDisplaySurfaceRecreate(&params);
        if (DisplayConnection* main = c->GetMainDisplay())
        {
            main->recreateSurface(params);
            // The engine takes the new buffers and the new screen size.
            if (const ZavelDisplaySurfaceBase* s = main->surface())
                BindMainSurfaceAsBackBuffer(s->engineColorBuffer, s->engineDepthBuffer);
        }
        // Called even if there was no main display to rebuild, so the plugin's before and after
        // calls stay paired.
        if (plugin != nullptr)
            plugin->onAfterMainDisplaySurfaceRecreate();
        if (state.appReady)
        {
            // Rendered into the new surface, not presented.
            state.skipPresent = true;
            if (!engine.isEnginePaused())
                c->RenderMainDisplayFrame();
            // Cleared whether or not a frame was drawn, so that later frames are presented.
            state.skipPresent = false;
        }
    }
    m_RecreateView = false;
}

// =====================================================================================
// [SECTION] Touches
// =====================================================================================
void ZavelView::SendTouches(void (*send)(const PlatformTouch*, size_t, const PlatformTouch*, size_t), const std::vector<UITouch*>& touches,
                            const UIEvent& event)
{
    // Turns a kit touch into the engine's form. Locations stay in points, relative to the view and
    // not to the pixels of the surface.
    auto convert = [this](const UITouch& t) {
        PlatformTouch p;
        // The identity is a number carried in a pointer field, not the address of an object, and
        // must not be dereferenced.
        p.identity = reinterpret_cast<const void*>((intptr_t)t.identity);
        p.view = &m_TouchView;
        p.phase = (int32_t)t.phase;
        p.timestamp = t.timestamp;
        p.tapCount = t.tapCount;
        p.location = Vector2f((float)t.location.x, (float)t.location.y);
        p.previousLocation = Vector2f((float)t.previousLocation.x, (float)t.previousLocation.y);
        // There is no finer position to give, so the precise fields repeat the ordinary ones.
        p.preciseLocation = p.location;
        p.precisePreviousLocation = p.previousLocation;
        return p;
    };
    std::vector<PlatformTouch> these, all;
    for (const UITouch* t : touches)
        these.push_back(convert(*t));
    for (const UITouch* t : event.allTouches)
        all.push_back(convert(*t));
    // The engine gets the touches that changed and, separately, all touches now down. Both arrays
    // end with this call, so a receiver has to copy what it wants to keep.
    send(these.data(), these.size(), all.data(), all.size());
}

// The four handlers differ only in the engine function they pass on.
void ZavelView::TouchesBegan(const std::vector<UITouch*>& t, const UIEvent& e) { SendTouches(&SendTouchesBegan, t, e); }
void ZavelView::TouchesMoved(const std::vector<UITouch*>& t, const UIEvent& e) { SendTouches(&SendTouchesMoved, t, e); }
void ZavelView::TouchesEnded(const std::vector<UITouch*>& t, const UIEvent& e) { SendTouches(&SendTouchesEnded, t, e); }
void ZavelView::TouchesCancelled(const std::vector<UITouch*>& t, const UIEvent& e) { SendTouches(&SendTouchesCancelled, t, e); }

// Turns single window-system events into touches with a history. m_ActiveTouches holds a touch
// from its begin to its end or cancel, which supplies the previous location and the list of all
// touches.
void ZavelView::DeliverTouchEvent(const AppEvent& event)
{
    const double now = MonotonicSeconds();
    auto found = m_ActiveTouches.find(event.touchIdentity);
    // Only a begin creates an entry, with both locations at the same point, so a new touch starts
    // without movement.
    if (event.touchPhase == UITouch::kBegan && found == m_ActiveTouches.end())
    {
        UITouch t;
        t.identity = event.touchIdentity;
        t.location = t.previousLocation = CGPoint{event.x, event.y};
        found = m_ActiveTouches.emplace(event.touchIdentity, t).first;
    }
    if (found == m_ActiveTouches.end())
        return; // a move or end of a touch that never began here
    UITouch& touch = found->second;
    touch.phase = (UITouch::Phase)event.touchPhase;
    if (event.touchPhase != UITouch::kBegan)
    {
        // The old location is saved before the new one replaces it: a touch at (10, 20) moving to
        // (14, 20) reports those two points.
        touch.previousLocation = touch.location;
        touch.location = CGPoint{event.x, event.y};
    }
    touch.timestamp = now;
    UIEvent e;
    e.timestamp = now;
    // Pointers into the map stay valid while other entries come and go, but not once their own
    // entry is erased.
    for (auto& kv : m_ActiveTouches)
        e.allTouches.push_back(&kv.second);
    std::vector<UITouch*> these{&touch};
    // A movie playing over the game takes the touches that work its controls, and every touch
    // when a touch cancels it.
    const double w = m_TouchView.size.x > 0 ? m_TouchView.size.x : 1.0, h = m_TouchView.size.y > 0 ? m_TouchView.size.y : 1.0;
    // Position as a fraction of the view: x 75 in a width of 300 gives u = 0.25. The movie and the
    // advertisements scale it to their own size.
    const double u = (touch.location.x - m_TouchView.origin.x) / w, v = (touch.location.y - m_TouchView.origin.y) / h;
    // Advertisements over the game take the touches on them too.
    const bool caught = MoviePlayback::CatchTouch(touch.phase, u, v) || CatchAdOverlayTouch(touch.phase, u, v);
    // -1 matches no case below, so a caught touch does not reach the engine but is still tracked
    // and removed like any other.
    const int phase = caught ? -1 : touch.phase;
    switch (phase)
    {
    case UITouch::kBegan: TouchesBegan(these, e); break;
    case UITouch::kMoved: TouchesMoved(these, e); break;
    case UITouch::kEnded: TouchesEnded(these, e); break;
    case UITouch::kCancelled: TouchesCancelled(these, e); break;
    default: break;
    }
    // Erased only after the handlers have run, because the event holds pointers to the entry. An
    // ending touch is therefore still among allTouches when its end is delivered.
    if (touch.phase == UITouch::kEnded || touch.phase == UITouch::kCancelled)
        m_ActiveTouches.erase(found);
}
