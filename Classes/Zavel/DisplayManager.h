// One DisplayConnection per screen (the device screen and any external screen): its window, its
// view and its rendering surface. The manager builds and rebuilds surfaces, starts and ends each
// frame on every display, presents them, follows screens being connected and disconnected and
// tells the engine which displays exist. Main thread only; screen notifications arrive there.
#pragma once

#include "Classes/Zavel/ZavelRendering.h"
#include "Platform/UIKit/UIViews.h"

#include <functional>
#include <memory>
#include <vector>

class CAEAGLLayer;
struct RenderSurfaceBase;

class DisplayConnection
{
public:
    explicit DisplayConnection(UIScreen* screen); // init:
    ~DisplayConnection();                          // dealloc
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    // Adopts the window and the view; the screen size becomes the view layer's size in pixels.
    void createWithWindowAndView(const std::shared_ptr<UIWindow>& window, const std::shared_ptr<UIView>& view);
    void createView(bool forRendering) { createView(forRendering, true); }
    void createView(bool forRendering, bool showRightAway);
    void shouldShowWindow(bool show);
    // Creates the surface record once (nothing when it exists).
    void initRendering();
    void recreateSurface(RenderingSurfaceParams params);
    void present();
    // Takes effect after the next present.
    void requestRenderingResolution(CGSize size);

    UIScreen* screen() const { return m_Screen; }
    UIWindow* window() const { return m_Window.get(); }
    UIView* view() const { return m_View.get(); }
    // The OpenGL ES layer of the view (made with the surface; it follows the view's size).
    CAEAGLLayer* layer() const { return m_Layer.get(); }
    CGSize screenSize() const { return m_ScreenSize; }
    ZavelDisplaySurfaceBase* surface() const { return m_Surface; }
    ZavelDisplaySurfaceGLES* surfaceGLES() const;
    ZavelDisplaySurfaceMTL* surfaceMTL() const;
    ZavelDisplaySurfaceVK* surfaceVK() const; // null unless the surface is Vulkan
    bool needRecreateSurface() const { return m_NeedRecreateSurface; }
    CGSize requestedRenderingSize() const { return m_RequestedRenderingSize; }

private:
    bool m_NeedRecreateSurface = false;
    CGSize m_RequestedRenderingSize{-1, -1};
    UIScreen* m_Screen = nullptr;
    std::shared_ptr<UIWindow> m_Window;
    std::shared_ptr<UIView> m_View;
    CGSize m_ScreenSize;
    ZavelDisplaySurfaceBase* m_Surface = nullptr;
    std::unique_ptr<CAEAGLLayer> m_Layer;

    void SyncLayerWithView();
};

class DisplayManager
{
public:
    // Creates the instance; a second call is an assertion failure.
    static void Initialize();
    // The instance, created on first use.
    static DisplayManager& Instance();
    // Tests: destroys the instance (and every connection with its surface).
    static void DestroyInstance();

    DisplayConnection* mainDisplay() const { return m_MainDisplay; }
    unsigned displayCount() const { return (unsigned)m_Displays.size(); }

    void registerScreen(UIScreen* screen);
    bool displayAvailable(UIScreen* screen) const;
    // The connection of the screen, or null.
    DisplayConnection* display(UIScreen* screen) const;
    DisplayConnection* operator[](UIScreen* screen) const { return display(screen); }

    void updateDisplayListInZavel();
    // Every connection that has a surface, in registration order.
    void enumerateDisplaysWithBlock(const std::function<void(DisplayConnection*)>& block);
    void startFrameRendering();
    void endFrameRendering();
    void present();

    void screenDidConnect(UIScreen* screen);
    void screenDidDisconnect(UIScreen* screen);

    ~DisplayManager();
    DisplayManager(const DisplayManager&) = delete;
    DisplayManager& operator=(const DisplayManager&) = delete;

private:
    DisplayManager(); // init
    struct Entry
    {
        UIScreen* screen;
        std::unique_ptr<DisplayConnection> connection;
    };
    std::vector<Entry> m_Displays; // keyed by screen identity, in registration order
    DisplayConnection* m_MainDisplay = nullptr;
};

// C functions for the engine and the shell.
unsigned GetDisplayCount();
bool IsDisplayAvailable(UIScreen* screen);
void GetDisplayRenderingSize(UIScreen* screen, int* width, int* height);
void ActivateDisplayForRendering(DisplayConnection* connection);
EAGLContext* GetMainDisplayGlesContext();
EAGLContext* GetMainGlesContext();
void StartFrameRenderingAllDisplays();
float ScreenScaleFactor(UIScreen* screen);
// The main display surface's engine colour and depth buffers.
RenderSurfaceBase* GetMainDisplayColorSurface();
RenderSurfaceBase* GetMainDisplayDepthSurface();
