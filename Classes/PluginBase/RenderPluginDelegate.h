// A render plug-in attached to the application delegate: told when the main display's surface
// exists, before and after each rebuild of it (it may change the settings about to be used), and
// when a frame of any display has been resolved. It is a life-cycle listener too: once the main
// display exists it observes the life-cycle events it implements.
#pragma once

#include "Classes/PluginBase/LifeCycleListener.h"

#include <memory>
#include <vector>

struct ZavelDisplaySurfaceBase;
struct RenderingSurfaceParams;

class RenderPluginDelegate : public virtual LifeCycleListener
{
public:

    // Stores the surface and registers for the life-cycle events.
    virtual void mainDisplayInited(ZavelDisplaySurfaceBase* surface);
    virtual void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params) {}
    virtual void onAfterMainDisplaySurfaceRecreate() {}
    virtual void onFrameResolved() {}

    ZavelDisplaySurfaceBase* mainDisplaySurface = nullptr; // not owned
};

// Forwards to every element that responds, in array order; the elements themselves are not
// registered.
class RenderPluginArrayDelegate : public RenderPluginDelegate
{
public:
    std::vector<std::shared_ptr<RenderPluginDelegate>> delegateArray;

    bool RespondsTo(ListenerMethod method) const override;
    void mainDisplayInited(ZavelDisplaySurfaceBase* surface) override;
    void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params) override;
    void onAfterMainDisplaySurfaceRecreate() override;
    void onFrameResolved() override;
    void didBecomeActive(const Notification& n) override;
    void willResignActive(const Notification& n) override;
    void didEnterBackground(const Notification& n) override;
    void willEnterForeground(const Notification& n) override;
    void willTerminate(const Notification& n) override;
};

// The application delegate's render delegate (its `renderDelegate` property), or null.
void SetAppRenderDelegate(const std::shared_ptr<RenderPluginDelegate>& delegate);
RenderPluginDelegate* GetAppRenderDelegate();
