// Stands in for the platform's layers, views and windows: enough of their geometry and
// hierarchy for the shell. A view owns one layer, made by the layer factory given at
// construction (an OpenGL ES view passes one that makes a CAEAGLLayer). Views are shared
// (the platform's strong references). Main thread only.
#pragma once

#include "Platform/GLES/EAGLContext.h"
#include "Platform/UIKit/Screen.h"

#include <memory>
#include <string>
#include <vector>

namespace gles { class WindowSurface; }

class CALayer
{
public:
    virtual ~CALayer() {}
    CGRect bounds;            // points
    double contentsScale = 1; // pixels per point
    bool opaque = false;
};

// The layer an OpenGL ES renderbuffer takes its storage from. Presenting copies the
// renderbuffer onto the window surface when one is attached (and shows it); without one the
// pixels stay in the renderbuffer, where the program reads them (screenshots, tests).
class CAEAGLLayer : public CALayer, public EAGLDrawable
{
public:
    // Drawable properties.
    bool retainedBacking = false;
    std::string colorFormat = "RGBA8";

    void SetWindowSurface(gles::WindowSurface* surface) { m_Window = surface; }
    gles::WindowSurface* GetWindowSurface() const { return m_Window; }
    int GetPresentCount() const { return m_PresentCount; }

    int GetDrawablePixelWidth() const override;
    int GetDrawablePixelHeight() const override;
    void PresentRenderbuffer(EAGLContext& context, unsigned renderbuffer) override;

private:
    gles::WindowSurface* m_Window = nullptr;
    int m_PresentCount = 0;
};

typedef CALayer* (*LayerFactory)();
CALayer* MakePlainLayer();
CALayer* MakeEAGLLayer();

class UIWindow;

class UIView : public std::enable_shared_from_this<UIView>
{
public:
    explicit UIView(const CGRect& frame, LayerFactory layerFactory = nullptr);
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    CALayer* GetLayer() const { return m_Layer.get(); }
    const CGRect& GetFrame() const { return m_Frame; }
    // Origin (0, 0) and the frame's size.
    CGRect GetBounds() const;
    void SetFrame(const CGRect& frame);
    double GetContentScaleFactor() const { return m_ContentScale; }
    // Also the layer's contents scale.
    void SetContentScaleFactor(double scale);
    bool IsHidden() const { return m_Hidden; }
    void SetHidden(bool hidden) { m_Hidden = hidden; }

    void AddSubview(const std::shared_ptr<UIView>& view);
    void RemoveFromSuperview();
    UIView* GetSuperview() const { return m_Superview; }
    const std::vector<std::shared_ptr<UIView>>& GetSubviews() const { return m_Subviews; }
    // The window at the root of the hierarchy, or null.
    UIWindow* GetWindow();

    virtual void LayoutSubviews() {}

private:
    std::unique_ptr<CALayer> m_Layer;
    CGRect m_Frame;
    double m_ContentScale = 1;
    bool m_Hidden = false;
    UIView* m_Superview = nullptr;
    std::vector<std::shared_ptr<UIView>> m_Subviews;
};

class UIWindow : public UIView
{
public:
    explicit UIWindow(const CGRect& frame) : UIView(frame) { SetHidden(true); }
    UIScreen* GetScreen() const { return m_Screen; }
    void SetScreen(UIScreen* screen) { m_Screen = screen; }
    void MakeKeyAndVisible();
    bool IsKeyWindow() const;

private:
    UIScreen* m_Screen = nullptr;
};
