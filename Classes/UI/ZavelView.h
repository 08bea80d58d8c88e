// The view the game is drawn in and touched: it reports its pixel size and content orientation
// to the engine, decides when the main display's surface must be rebuilt (size, anti-aliasing,
// colour space or depth settings changed, or a rotation happened) and rebuilds it, and hands
// touches to the engine. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "Platform/UIKit/UIViews.h"
#include "Runtime/EngineServices/Input/TouchInput.h"

struct AppEvent;

class ZavelRenderingView : public UIView
{
public:
    using UIView::UIView;
    // Chooses the backing layer kind every rendering view has for the API (once, at launch).
    static void InitializeForAPI(int api);
    // "CAEAGLLayer" for OpenGL ES, "CAMetalLayer" for Metal; null before InitializeForAPI.
    static const char* LayerClass();
};

class ZavelView : public ZavelRenderingView
{
public:
    // A frame alone gives scale 1.
    ZavelView(const CGRect& frame, double scale = 1.0);
    ~ZavelView() override;
    // Frame and scale of the main screen.
    static std::shared_ptr<ZavelView> InitFromMainScreen();

    // Reports the size (points) and the content orientation to the engine.
    void OnUpdateSurfaceSize(const CGSize& size);
    void LayoutSubviews() override;
    void WillRotateToOrientation(int to, int from);
    void DidRotate();
    // Rebuilds the main surface when a wanted setting differs from what it has.
    void RecreateGLESSurfaceIfNeeded();
    void RecreateGLESSurface();

    void TouchesBegan(const std::vector<UITouch*>& touches, const UIEvent& event) override;
    void TouchesMoved(const std::vector<UITouch*>& touches, const UIEvent& event) override;
    void TouchesEnded(const std::vector<UITouch*>& touches, const UIEvent& event) override;
    void TouchesCancelled(const std::vector<UITouch*>& touches, const UIEvent& event) override;

    // A touch of the window system, as the view's touch handlers receive it.
    void DeliverTouchEvent(const AppEvent& event);

    int GetContentOrientation() const { return m_CurOrientation; }
    const CGSize& GetSurfaceSize() const { return m_SurfaceSize; }
    bool IsRecreateViewPending() const { return m_RecreateView; }
    const TouchView& GetTouchView() const { return m_TouchView; }

private:
    void SendTouches(void (*send)(const PlatformTouch*, size_t, const PlatformTouch*, size_t), const std::vector<UITouch*>& touches,
                     const UIEvent& event);

    CGSize m_SurfaceSize;
    int32_t m_CurOrientation = 0;
    bool m_RecreateView = false;
    TouchView m_TouchView;
    std::map<int64_t, UITouch> m_ActiveTouches;
};
