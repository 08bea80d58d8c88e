// Index: [shared state] [launch] [activity] [notifications] [functions for the shell]
#include "Classes/ZavelAppController.h"

#include "Classes/Zavel/WWWConnection.h"
#include "Classes/Zavel/WebCamConnection.h"

#include <stdlib.h>

#include "Classes/UI/ViewOrientation.h"
#include "Classes/UI/ZavelView.h"
#include "Classes/UI/ZavelViewControllerBaseiOS.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Services/KeychainEntryPoints.h"
#include "Platform/Services/PushNotifications.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/MainBundle.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/EngineServices/Platform/Notifications.h"

namespace
{
OsVersionFlags s_OsVersion;
// Both halves of the controller read and write this one record through GetShellState: the activity
// methods here set didResignActive, and RepaintDisplayLink and CallbackPresent test it before each
// frame and present.
ShellState s_Shell;
// Not owned. The constructor registers the newest controller, and it is null before the first one
// exists and after the registered one is destroyed, so callers of Get() check it.
ZavelAppController* s_Controller = nullptr;
}

// =====================================================================================
// [SECTION] Shared state
// =====================================================================================
OsVersionFlags& GetOsVersionFlags() { return s_OsVersion; }
ShellState& GetShellState() { return s_Shell; }

// Returns -1, 0 or 1, comparing part by part as numbers rather than as text: "10.0" is above "9.1"
// because 10 > 9, and "8" equals "8.0".
int CompareSystemVersions(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size())
    {
        // Each dot-separated part compares as a number; a missing part counts as 0.
        uint64_t x = 0, y = 0;
        // The comma binds loosest, so ++i runs for every character and the conditional only
        // decides whether x takes in a digit. Characters that are not digits are skipped. Once x
        // reaches UINT32_MAX further digits are ignored, which keeps the 64-bit product from
        // overflowing.
        while (i < a.size() && a[i] != '.')
            x = a[i] >= '0' && a[i] <= '9' && x < UINT32_MAX ? x * 10 + (uint64_t)(a[i] - '0') : x, ++i;
        while (j < b.size() && b[j] != '.')
            y = b[j] >= '0' && b[j] <= '9' && y < UINT32_MAX ? y * 10 + (uint64_t)(b[j] - '0') : y, ++j;
        if (x != y)
            return x < y ? -1 : 1;
        // Steps over the dot. A string that has run out keeps its index at the end and yields 0
        // from then on: for "8" against "8.1" the first pass finds 8 and 8, the second 0 and 1, so
        // the result is -1.
        if (i < a.size())
            ++i;
        if (j < b.size())
            ++j;
    }
    return 0;
}

// The flags are cumulative: "8.1" sets atLeast70, atLeast80 and atLeast81 and clears the other
// three. SelectRenderingAPI skips Metal without atLeast80 and OpenGL ES 3 without atLeast70, so
// the version has to be set before launch reaches that choice.
void SetOsVersionFlags(const std::string& v)
{
    s_OsVersion.atLeast70 = CompareSystemVersions(v, "7.0") >= 0;
    s_OsVersion.atLeast80 = CompareSystemVersions(v, "8.0") >= 0;
    s_OsVersion.atLeast81 = CompareSystemVersions(v, "8.1") >= 0;
    s_OsVersion.atLeast82 = CompareSystemVersions(v, "8.2") >= 0;
    s_OsVersion.atLeast90 = CompareSystemVersions(v, "9.0") >= 0;
    s_OsVersion.atLeast91 = CompareSystemVersions(v, "9.1") >= 0;
}

// __FILE__ and __LINE__ expand here, not at the caller, so the message text has to say which
// method failed. Callers that must not go on return by themselves afterwards.
void ShellAssertionFailure(const char* message) { ReportLogMessage(message, 0, __FILE__, __LINE__, kLogModeAssert, 0); }

// Assigns over the shared records in place, so references obtained earlier from GetShellState stay
// valid. Clearing the selected API lets SelectRenderingAPI run again without its "called twice"
// assertion. The registered controller is left as it is.
void ResetShellForTests()
{
    s_Shell = ShellState();
    s_OsVersion = OsVersionFlags();
    ResetSelectedRenderingAPIForTests();
}

// =====================================================================================
// [SECTION] Launch
// =====================================================================================
ZavelAppController::ZavelAppController() { s_Controller = this; }

ZavelAppController::~ZavelAppController()
{
    // A newer controller may have registered itself while this one was still alive; its
    // registration must survive this destructor.
    if (s_Controller == this)
        s_Controller = nullptr;
}

ZavelAppController* ZavelAppController::Get() { return s_Controller; }

bool ZavelAppController::WillFinishLaunching(const PlistPtr&) { return true; }

// Prepares everything that needs no graphics device: launch notifications, shell connections, the
// engine without graphics, then API, window, view and main display. The device and the first scene
// wait for StartZavel, which the first DidBecomeActive schedules.
bool ZavelAppController::DidFinishLaunching(const PlistPtr& launchOptions)
{
    ShellEngineCalls& engine = GetShellEngine();
    PlistPtr launchLocal = launchOptions ? launchOptions->Find(kUIApplicationLaunchOptionsLocalNotificationKey) : PlistPtr();
    PlistPtr launchRemote = launchOptions ? launchOptions->Find(kUIApplicationLaunchOptionsRemoteNotificationKey) : PlistPtr();
    if (launchLocal)
        PushNotifications::HandleLaunchLocal(launchLocal);
    if (launchRemote)
        PushNotifications::HandleLaunchRemote(launchRemote);
    PrintfConsole("-> applicationDidFinishLaunching()\n");
    if (launchOptions)
    {
        // The same payload goes to two receivers: PushNotifications got it above as the
        // notification that launched the application, and here it is handed on as an ordinary
        // received one.
        if (PlistPtr info = launchOptions->Find(kUIApplicationLaunchOptionsLocalNotificationKey))
        {
            LocalNotification notification;
            notification.userInfo = info;
            ReceiveLocalNotification(notification);
        }
        if (PlistPtr payload = launchOptions->Find(kUIApplicationLaunchOptionsRemoteNotificationKey))
            ReceiveRemoteNotification(payload);
    }
    GetUIInterfaceState().generatesDeviceOrientationNotifications = true;
    ConnectWebRequestsToShell();
    ConnectWebCamToShell();
    KeychainSetBundleIdentifier(GetMainBundleIdentifier().c_str());
    engine.startEngineNoGraphics(GetMainBundlePath().c_str());

    // Must come before GetRenderingAPI, which reports an assertion while nothing is selected. If
    // no candidate's probe succeeds, that assertion is reported and the view class is initialized
    // with apiNone.
    SelectRenderingAPI();
    ZavelRenderingView::InitializeForAPI(GetRenderingAPI());

    // The interface starts in the fixed orientation the engine asks for, as the application's
    // settings would launch it on a phone: the window, the view and the display surface are made
    // once at their final size instead of again when the first frame turns the interface.
    if (!engine.isAutoRotationRequested())
        SetLaunchInterfaceOrientation(ViewOrientation::EngineToIos(engine.getRequestedOrientation()));
    UIScreen& screen = UIScreen::MainScreen();
    m_Window = std::make_shared<UIWindow>(InterfaceOrientedBounds(screen));
    m_Window->screen = &screen;
    m_ZavelView = CreateZavelView();

    // The main display takes the window and view; its surface is built once the device exists.
    DisplayManager::Initialize();
    // Borrowed from DisplayManager. The pointer dies with the displays, so RenderMainDisplayFrame
    // drops it when the engine shuts down inside a frame, and users test it for null.
    m_MainDisplay = DisplayManager::Instance().mainDisplay();
    if (m_MainDisplay != nullptr)
        m_MainDisplay->createWithWindowAndView(m_Window, m_ZavelView);

    CreateUI();
    PreStartZavel();
    if (GetShellServiceHooks().keyboardInitialize)
        GetShellServiceHooks().keyboardInitialize();
    return true;
}

// Runs one pass after the first activation. The order matters: the graphics come up before the
// display list is updated and the scene loaded, and the display link is created after both, so its
// ticks never ask for a frame before the first scene has been loaded.
void ZavelAppController::StartZavel()
{
    ShellEngineCalls& engine = GetShellEngine();
    if (s_Shell.appReady)
    {
        ShellAssertionFailure("[ZavelAppController startZavel:] called after Zavel has been initialized");
        return;
    }
    engine.startEngineGraphics();
    DisplayManager::Instance().updateDisplayListInZavel();
    engine.loadEngineFirstScene();
    ShowGameUI();
    CreateDisplayLink();
    engine.setEngineFocus(1);
}

// =====================================================================================
// [SECTION] Activity
// =====================================================================================
void ZavelAppController::DidBecomeActive()
{
    ShellEngineCalls& engine = GetShellEngine();
    PrintfConsole("-> applicationDidBecomeActive()\n");
    // The snapshot that WillResignActive laid over the root view goes, uncovering the game's own
    // view again.
    if (m_SnapshotView)
    {
        m_SnapshotView->RemoveFromSuperview();
        m_SnapshotView.reset();
    }
    if (s_Shell.appReady)
    {
        // Only a pause made by WillResignActive is undone. If the game was already paused when it
        // lost focus, wasPausedExternally is true and it stays paused, regaining just the focus.
        if (engine.isEnginePaused() && !s_Shell.wasPausedExternally)
        {
            engine.setEnginePaused(0);
            engine.flagEngineDidBecomeActive();
        }
        engine.setEngineFocus(1);
    }
    else if (!s_Shell.startScheduled)
    {
        // Stops a second activation, arriving before the deferred start has run, from queuing
        // StartZavel twice. The callback captures this as a plain pointer, so the controller must
        // still exist on the next pass.
        s_Shell.startScheduled = true;
        UIApplication::Shared().PerformOnNextPass([this] { StartZavel(); });
    }
    s_Shell.didResignActive = false;
}

void ZavelAppController::WillResignActive()
{
    ShellEngineCalls& engine = GetShellEngine();
    PrintfConsole("-> applicationWillResignActive()\n");
    if (s_Shell.appReady)
    {
        engine.setEngineFocus(0);
        // Recorded before the pause below; read afterwards, the engine would look paused in either
        // case and DidBecomeActive would never resume it.
        s_Shell.wasPausedExternally = engine.isEnginePaused();
        // With behaviour 0 or 1 the engine is paused; with other values it only loses focus. The
        // display link's frames stop in both cases, because RepaintDisplayLink tests
        // didResignActive.
        const int behaviour = engine.getBackgroundBehavior();
        if (!s_Shell.wasPausedExternally && (behaviour == 0 || behaviour == 1))
        {
            // One last frame that tells scripts, then pause behind a snapshot.
            engine.flagEngineWillResignActive();
            // Has to run before setEnginePaused(1), since Repaint on a paused engine draws no game
            // frame, and before didResignActive is set, since CallbackPresent would then put
            // nothing on screen.
            Repaint();
            engine.setEnginePaused(1);
            m_SnapshotView = CreateSnapshotView();
            if (m_SnapshotView && m_RootView)
                m_RootView->AddSubview(m_SnapshotView);
        }
    }
    s_Shell.didResignActive = true;
}

void ZavelAppController::DidEnterBackground() { PrintfConsole("-> applicationDidEnterBackground()\n"); }

void ZavelAppController::WillEnterForeground()
{
    PrintfConsole("-> applicationWillEnterForeground()\n");
    // Before the engine is ready there is no surface work to do here.
    if (s_Shell.appReady && m_ZavelView)
        m_ZavelView->RecreateGLESSurfaceIfNeeded();
}

void ZavelAppController::DidReceiveMemoryWarning() { PrintfConsole("WARNING -> applicationDidReceiveMemoryWarning()\n"); }

void ZavelAppController::WillTerminate()
{
    PrintfConsole("-> applicationWillTerminate()\n");
    GetShellEngine().shutdownEngine();
    // The touch input's shutdown ends the device orientation notifications launch started.
    GetUIInterfaceState().generatesDeviceOrientationNotifications = false;
    if (GetShellServiceHooks().stopMotionSensors)
        GetShellServiceHooks().stopMotionSensors();
}

bool ZavelAppController::IsPaused() const { return GetShellEngine().isEnginePaused(); }
// Leaves wasPausedExternally alone. A pause made here is noticed by the next WillResignActive
// through isEnginePaused, and so outlasts a trip to the background.
void ZavelAppController::SetPaused(bool paused) { GetShellEngine().setEnginePaused(paused ? 1 : 0); }

// =====================================================================================
// [SECTION] Notifications
// =====================================================================================
void ZavelAppController::DidReceiveLocalNotification(const LocalNotification& notification)
{
    // Not active: the user opened the notification.
    if (UIApplication::Shared().GetState() != kUIApplicationStateActive)
        PushNotifications::HandleLocal(notification.userInfo);
    // The notification object itself travels as a dictionary of its user information.
    PostAppControllerNotification(kZavelDidReceiveLocalNotification, notification.userInfo);
    ReceiveLocalNotification(notification);
}

void ZavelAppController::DidReceiveRemoteNotification(const PlistPtr& payload)
{
    if (UIApplication::Shared().GetState() != kUIApplicationStateActive)
        PushNotifications::HandleRemote(payload);
    // Posted, and then passed to the engine, whether or not the application is active; only the
    // PushNotifications call above depends on the state.
    PostAppControllerNotification(kZavelDidReceiveRemoteNotification, payload);
    ReceiveRemoteNotification(payload);
}

void ZavelAppController::DidReceiveRemoteNotification(const PlistPtr& payload, const std::function<void(int)>& completionHandler)
{
    DidReceiveRemoteNotification(payload);
    // An empty std::function would throw when called. The handler runs before this method returns,
    // with the same result whatever the payload held.
    if (completionHandler)
        completionHandler(1); // no new data
}

void ZavelAppController::DidRegisterForRemoteNotifications(const std::string& deviceToken)
{
    PostAppControllerNotification(kZavelDidRegisterForRemoteNotificationsWithDeviceToken, PlistValue::MakeData(deviceToken));
    SetRemoteNotificationDeviceToken(&deviceToken);
}

void ZavelAppController::DidFailToRegisterForRemoteNotifications(const char* errorDescription)
{
    PostAppControllerNotification(kZavelDidFailToRegisterForRemoteNotificationsWithError,
                                  PlistValue::MakeString(errorDescription != nullptr ? errorDescription : ""));
    // Unlike the posted string, which becomes empty for a null description, this receives the
    // pointer unchanged, null included.
    SetRemoteNotificationRegistrationError(errorDescription);
}

bool ZavelAppController::OpenURL(const std::string* url, const std::string* sourceApplication, const PlistPtr& annotation)
{
    // Absent arguments leave their key out instead of storing an empty value, so an observer can
    // tell a missing source application from an empty one. The URL counts as handled in every
    // case.
    PlistPtr info = PlistValue::MakeDictionary();
    if (url != nullptr)
        info->Set("url", PlistValue::MakeString(*url));
    if (sourceApplication != nullptr)
        info->Set("sourceApplication", PlistValue::MakeString(*sourceApplication));
    if (annotation)
        info->Set("annotation", annotation);
    PostAppControllerNotification(kZavelOnOpenURL, info);
    return true;
}

// =====================================================================================
// [SECTION] Functions for the shell
// =====================================================================================
void PostAppControllerNotification(const std::string& name, const PlistPtr& value)
{
    // The notification carries a raw pointer, kept alive by the caller's PlistPtr while Post runs.
    // A null PlistPtr posts a null value, and the sender is null when no controller exists.
    NotificationCenter::Default().Post(name, ZavelAppController::Get(), value.get());
}

void PostViewControllerNotification(const std::string& name)
{
    NotificationCenter::Default().Post(name, GetRootViewController());
}

UIViewController* GetRootViewController()
{
    ZavelAppController* c = ZavelAppController::Get();
    return c != nullptr ? c->GetRootViewController() : nullptr;
}

ZavelView* GetZavelView()
{
    ZavelAppController* c = ZavelAppController::Get();
    return c != nullptr ? c->GetZavelView() : nullptr;
}

int GetContentOrientation()
{
    ZavelView* view = GetZavelView();
    // 0 stands for no controller or no view yet.
    return view != nullptr ? view->GetContentOrientation() : 0;
}

void RequestApplicationQuit()
{
    // Set first, so that if quitHandler returns, the display link draws no further frames and
    // CallbackPresent shows nothing. Without a controller or a handler the process ends here.
    s_Shell.didResignActive = true;
    ZavelAppController* c = ZavelAppController::Get();
    if (c != nullptr && c->quitHandler)
        c->quitHandler();
    else
        exit(0);
}
