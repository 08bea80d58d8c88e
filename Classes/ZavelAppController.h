// The application delegate: brings the engine up in two stages (without graphics while the
// application finishes launching, with graphics on the first activation), owns the window, the
// engine view and the root view controller, turns life-cycle events into pause, focus and
// snapshot handling, drives one engine frame per display-link tick and forwards notifications
// and URL openings. Main thread only.
//
// Start-up: main -> DidFinishLaunching (engine without graphics, rendering API, window, view,
// display, UI) -> DidBecomeActive (schedules StartZavel once) -> StartZavel (graphics, first
// scene, game view, display link, focus) -> display-link ticks.
//
// Sources: this file (life cycle), ZavelAppController+Rendering.cpp (API selection, display
// link, frames), UI/ZavelAppController+ViewHandling.cpp (view controllers, orientation).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Classes/Zavel/ZavelRendering.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/UIKit/UIApplication.h"

class DisplayLink;
class UIView;
class UIViewController;
class UIWindow;
class ZavelView;
class ZavelViewControllerBase;
class DisplayConnection;
namespace gles { class WindowSurface; }
struct LocalNotification;


// Set once in main from the device's system version.
struct OsVersionFlags
{
    bool atLeast70 = false, atLeast80 = false, atLeast81 = false, atLeast82 = false, atLeast90 = false, atLeast91 = false;
};
OsVersionFlags& GetOsVersionFlags();
// Sets the flags from a system version such as "10.3.3" (numeric, part by part).
void SetOsVersionFlags(const std::string& systemVersion);
// -1, 0 or 1 as version a is lower than, equal to or higher than b ("9.3.5" < "10.0").
int CompareSystemVersions(const std::string& a, const std::string& b);

struct ShellState
{
    bool renderingInited = false;     // the graphics device exists
    bool appReady = false;            // the game view has been shown
    bool wasPausedExternally = false; // the engine was already paused when the application resigned
    bool skipPresent = false;         // a frame the shell runs itself is not presented
    bool didResignActive = false;     // inactive or quitting: ticks and presents do nothing
    bool supportsMSAA = false;
    bool startScheduled = false;      // the second start-up stage has been scheduled once
};
ShellState& GetShellState();

// Notification names the delegate posts (object: the delegate; user info: a `const PlistValue*`
// valid during the post, or null).
constexpr const char* kZavelDidRegisterForRemoteNotificationsWithDeviceToken = "kZavelDidRegisterForRemoteNotificationsWithDeviceToken";
constexpr const char* kZavelDidFailToRegisterForRemoteNotificationsWithError = "kZavelDidFailToRegisterForRemoteNotificationsWithError";
constexpr const char* kZavelDidReceiveLocalNotification = "kZavelDidReceiveLocalNotification";
constexpr const char* kZavelDidReceiveRemoteNotification = "kZavelDidReceiveRemoteNotification";
constexpr const char* kZavelOnOpenURL = "kZavelOnOpenURL";

class ZavelAppController : public UIApplicationDelegate
{
public:
    ZavelAppController();
    ~ZavelAppController() override;

    // The application's delegate, or null before one exists.
    static ZavelAppController* Get();

    // [life cycle]
    bool WillFinishLaunching(const PlistPtr& launchOptions) override;
    bool DidFinishLaunching(const PlistPtr& launchOptions) override;
    void DidBecomeActive() override;
    void WillResignActive() override;
    void DidEnterBackground() override;
    void WillEnterForeground() override;
    void DidReceiveMemoryWarning() override;
    void WillTerminate() override;
    int SupportedInterfaceOrientationsForWindow(UIWindow* window) { return 30; }

    // [notifications and URLs]
    void DidReceiveLocalNotification(const LocalNotification& notification);
    void DidReceiveRemoteNotification(const PlistPtr& payload);
    void DidReceiveRemoteNotification(const PlistPtr& payload, const std::function<void(int)>& completionHandler);
    void DidRegisterForRemoteNotifications(const std::string& deviceToken);
    void DidFailToRegisterForRemoteNotifications(const char* errorDescription);
    // Null arguments are left out of the posted dictionary.
    bool OpenURL(const std::string* url, const std::string* sourceApplication, const PlistPtr& annotation);

    // [overridable steps]
    virtual void PreStartZavel() {}
    virtual void ShouldAttachRenderDelegate() {}
    // The second start-up stage (runs once).
    virtual void StartZavel();

    // [properties]
    bool IsPaused() const;
    void SetPaused(bool paused);
    int GetRenderingAPI() const;
    UIWindow* GetWindow() const { return m_Window.get(); }
    // The window is the delegate's own; one offered from outside is not adopted.
    void SetWindow(const std::shared_ptr<UIWindow>& window) {}
    ZavelView* GetZavelView() const { return m_ZavelView.get(); }
    UIView* GetRootView() const { return m_RootView.get(); }
    UIViewController* GetRootViewController() const { return m_RootController.get(); }
    DisplayConnection* GetMainDisplay() const { return m_MainDisplay; }
    // The displays are gone (the engine shut its graphics down).
    void ForgetMainDisplay() { m_MainDisplay = nullptr; }
    int GetInterfaceOrientation() const { return (int)m_CurOrientation; }
    UIView* GetSnapshotView() const { return m_SnapshotView.get(); }
    DisplayLink* GetDisplayLink() const { return m_DisplayLink.get(); }
    // Run instead of ending the process when the engine quits.
    std::function<void()> quitHandler;

    // [rendering]
    void SelectRenderingAPI();
    void CreateDisplayLink();
    void RepaintDisplayLink();
    void Repaint();
    void CallbackGfxInited();
    // The engine's frame is ready: every display presents (not while the shell renders a frame
    // of its own or the application is inactive).
    void CallbackPresent();
    void CallbackFramerateChange(int targetFrameRate);
    // One engine frame on the main display (also run outside the display link).
    void RenderMainDisplayFrame();
    void RenderMovieFrame();
    void RenderShellOverlayFrame(bool overGame);
    bool GetPumpInputAfterFrame() const { return m_PumpInputAfterFrame; }

    // [view handling]
    virtual std::shared_ptr<ZavelView> CreateZavelView();
    virtual std::shared_ptr<ZavelViewControllerBase> CreateAutorotatingZavelViewController();
    virtual std::shared_ptr<ZavelViewControllerBase> CreateZavelViewControllerForOrientation(int orientation);
    std::shared_ptr<ZavelViewControllerBase> CreateRootViewControllerForOrientation(int orientation);
    std::shared_ptr<ZavelViewControllerBase> CreateRootViewController();
    virtual void WillStartWithViewController(UIViewController* controller);
    virtual void WillTransitionToViewController(UIViewController* to, UIViewController* from);
    void TransitionToViewController(const std::shared_ptr<UIViewController>& controller);
    virtual void InterfaceWillChangeOrientationTo(int orientation);
    virtual void InterfaceDidChangeOrientationFrom(int orientation);
    void UpdateAppOrientation(int orientation);
    virtual std::shared_ptr<UIView> CreateSnapshotView();
    virtual void CreateUI();
    virtual void ShowGameUI();
    void OrientInterface(int orientation);
    void OrientZavel(int orientation) { OrientInterface(orientation); }
    void CheckOrientationRequest();
    UIViewController* TopMostController() const;
    ZavelViewControllerBase* GetViewControllerForOrientation(int slot) const;

protected:
    std::shared_ptr<ZavelView> m_ZavelView;
    std::unique_ptr<DisplayLink> m_DisplayLink;
    std::shared_ptr<UIWindow> m_Window;
    std::shared_ptr<UIView> m_RootView;
    std::shared_ptr<UIViewController> m_RootController;
    std::shared_ptr<UIView> m_SnapshotView;
    DisplayConnection* m_MainDisplay = nullptr;
    std::shared_ptr<ZavelViewControllerBase> m_ViewControllerForOrientation[5];
    int64_t m_CurOrientation = 0;

private:
    bool m_PumpInputAfterFrame = false;
};

// For the other parts of the shell. The value travels as the notification's `const PlistValue*`.
void PostAppControllerNotification(const std::string& name, const PlistPtr& value);
void PostViewControllerNotification(const std::string& name);
UIViewController* GetRootViewController();
ZavelView* GetZavelView();
int GetContentOrientation();
// The engine has shut down on a quit request: no further frame; the quit handler runs, or the
// process ends with status 0.
void RequestApplicationQuit();

// Rendering functions for the engine.
void NotifyGfxInited();
void NotifyPresent();
void InitMainDisplayRendering();
int ZavelSelectedRenderingAPI();
// Whether the selection may open a window for its context (the program's choice; off headless).
void SetRenderingWindowAllowed(bool allowed);
// The window the selection opened, or null (off screen).
gles::WindowSurface* GetRenderingWindow();
// Drops the selection context and the window (after the device and the displays are gone).
void ReleaseRenderingSelection();
// The displays, the device and the selection go, in that order (the engine's shutdown).
void ShutdownShellGraphics();
// Tests: forget the selection.
void ResetSelectedRenderingAPIForTests();
// Tries one API as the shell would on this machine (the platform has no Metal).
typedef bool (*RenderingApiProbe)(int api);
void SetRenderingApiProbeForTests(RenderingApiProbe probe);

// Asserts through the engine's log (assertion mode); the shell carries on.
void ShellAssertionFailure(const char* message);

// Tests: back to the start values of every shell flag and the delegate pointer.
void ResetShellForTests();

// The older interface's hooks. None is called any more: a subclass that still defines one has
// code that silently never runs, so the delegate's creation says which to override instead.
template<class T>
void CheckAppControllerInterface()
{
    if constexpr (requires { &T::CreateZavelViewImpl; })
        ShellAssertionFailure("createZavelViewImpl is deprecated and will not be called. Override createZavelView");
    if constexpr (requires { &T::CreateViewHierarchyImpl; })
        ShellAssertionFailure("createViewHierarchyImpl is deprecated and will not be called. Override willStartWithViewController");
    if constexpr (requires { &T::CreateViewHierarchy; })
        ShellAssertionFailure("createViewHierarchy is deprecated and will not be implemented. Use createUI");
}

// The application delegate as the program makes it: constructed, then checked against the older
// interface.
template<class T, class... A>
std::unique_ptr<T> CreateAppController(A&&... arguments)
{
    std::unique_ptr<T> controller(new T(std::forward<A>(arguments)...));
    CheckAppControllerInterface<T>();
    return controller;
}
