/*
 * Passes the main display's surface events and the application's life-cycle events on to a list of
 * render plug-ins. Initialisation reaches each non-null element, while later events go only to
 * elements whose RespondsTo accepts them. A single shared pointer holds the application's
 * delegate.
 */
#include "Classes/PluginBase/RenderPluginDelegate.h"

namespace
{
    std::shared_ptr<RenderPluginDelegate> s_AppRenderDelegate;
}

void RenderPluginDelegate::mainDisplayInited(ZavelDisplaySurfaceBase* surface)
{
    mainDisplaySurface = surface;
    RegisterLifeCycleListener(this);
}

// The answer doesn't depend on the elements: an empty array still says true, and FORWARD does the
// filtering. An array nested in another misses any event not listed here.
bool RenderPluginArrayDelegate::RespondsTo(ListenerMethod method) const
{
    switch (method)
    {
    case kOnBeforeMainDisplaySurfaceRecreate:
    case kOnAfterMainDisplaySurfaceRecreate:
    case kOnFrameResolved:
    case kDidBecomeActive:
    case kWillResignActive:
    case kDidEnterBackground:
    case kWillEnterForeground:
    case kWillTerminate:
        return true;
    default:
        return false;
    }
}

void RenderPluginArrayDelegate::mainDisplayInited(ZavelDisplaySurfaceBase* surface)
{
    RenderPluginDelegate::mainDisplayInited(surface);
    // No RespondsTo check here, so an element gets the surface whatever events it implements.
    for (const std::shared_ptr<RenderPluginDelegate>& d : delegateArray)
        if (d)
            d->mainDisplayInited(surface);
}

// An element must not add or remove entries of delegateArray during its call, as that would
// invalidate the loop's iterators.
#define FORWARD(selector, method, ...)                                  \
    for (const std::shared_ptr<RenderPluginDelegate>& d : delegateArray) \
        if (d && d->RespondsTo(selector))                                \
            d->method(__VA_ARGS__);

void RenderPluginArrayDelegate::onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params)
{
    // The elements share one params pointer, so a later one sees the changes of those before it.
    FORWARD(kOnBeforeMainDisplaySurfaceRecreate, onBeforeMainDisplaySurfaceRecreate, params)
}
void RenderPluginArrayDelegate::onAfterMainDisplaySurfaceRecreate()
{
    FORWARD(kOnAfterMainDisplaySurfaceRecreate, onAfterMainDisplaySurfaceRecreate)
}
void RenderPluginArrayDelegate::onFrameResolved() { FORWARD(kOnFrameResolved, onFrameResolved) }
void RenderPluginArrayDelegate::didBecomeActive(const Notification& n) { FORWARD(kDidBecomeActive, didBecomeActive, n) }
void RenderPluginArrayDelegate::willResignActive(const Notification& n) { FORWARD(kWillResignActive, willResignActive, n) }
void RenderPluginArrayDelegate::didEnterBackground(const Notification& n)
{
    FORWARD(kDidEnterBackground, didEnterBackground, n)
}
void RenderPluginArrayDelegate::willEnterForeground(const Notification& n)
{
    FORWARD(kWillEnterForeground, willEnterForeground, n)
}
void RenderPluginArrayDelegate::willTerminate(const Notification& n) { FORWARD(kWillTerminate, willTerminate, n) }
#undef FORWARD

void SetAppRenderDelegate(const std::shared_ptr<RenderPluginDelegate>& delegate) { s_AppRenderDelegate = delegate; }
// The caller borrows this pointer; replacing the delegate can destroy the object behind it.
RenderPluginDelegate* GetAppRenderDelegate() { return s_AppRenderDelegate.get(); }
