// Native plug-ins and the shell's own optional components learn about application,
// view-controller and rendering events without subclassing the application delegate: they
// implement some of these optional methods, say which through RespondsTo, and register; each
// registration becomes notification-centre observations of the matching names.
#pragma once

#include "Platform/UIKit/UIApplication.h"

// Every optional listener method, the platform's selectors.
enum ListenerMethod
{
    // LifeCycleListener
    kDidFinishLaunching,
    kDidBecomeActive,
    kWillResignActive,
    kDidEnterBackground,
    kWillEnterForeground,
    kWillTerminate,
    // AppDelegateListener
    kDidRegisterForRemoteNotificationsWithDeviceToken,
    kDidFailToRegisterForRemoteNotificationsWithError,
    kDidReceiveRemoteNotification,
    kDidReceiveLocalNotification,
    kOnOpenURL,
    kApplicationDidReceiveMemoryWarning,
    kApplicationSignificantTimeChange,
    kApplicationWillChangeStatusBarFrame,
    kApplicationWillChangeStatusBarOrientation,
    // ZavelViewControllerListener
    kViewDidLayoutSubviews,
    kViewDidDisappear,
    kViewWillDisappear,
    kViewDidAppear,
    kViewWillAppear,
    kInterfaceWillChangeOrientation,
    kInterfaceDidChangeOrientation,
    // RenderPluginDelegate (optional ones)
    kOnBeforeMainDisplaySurfaceRecreate,
    kOnAfterMainDisplaySurfaceRecreate,
    kOnFrameResolved,
    kListenerMethodCount,
};

// The notification each observer method receives (null for the render delegate's methods,
// which are called directly).
const char* GetListenerNotificationName(ListenerMethod method);

// The platform's notifications (posted by the application object).
extern const char* const kUIApplicationDidFinishLaunchingNotification;
extern const char* const kUIApplicationDidBecomeActiveNotification;
extern const char* const kUIApplicationWillResignActiveNotification;
extern const char* const kUIApplicationDidEnterBackgroundNotification;
extern const char* const kUIApplicationWillEnterForegroundNotification;
extern const char* const kUIApplicationWillTerminateNotification;
extern const char* const kUIApplicationDidReceiveMemoryWarningNotification;
extern const char* const kUIApplicationSignificantTimeChangeNotification;
extern const char* const kUIApplicationWillChangeStatusBarFrameNotification;
extern const char* const kUIApplicationWillChangeStatusBarOrientationNotification;
// The shell's own names are those of the application delegate (ZavelAppController.h) and the
// root view controller (UI/ZavelViewControllerBaseiOS.h).

// The platform's object root: whether an optional method is implemented.
class ListenerObject
{
public:
    ListenerObject() = default;
    ListenerObject(const ListenerObject&) = delete;
    ListenerObject& operator=(const ListenerObject&) = delete;
    virtual ~ListenerObject();
    virtual bool RespondsTo(ListenerMethod method) const { return false; }
};

class LifeCycleListener : public virtual ListenerObject
{
public:
    virtual void didFinishLaunching(const AppNotification&) {}
    virtual void didBecomeActive(const AppNotification&) {}
    virtual void willResignActive(const AppNotification&) {}
    virtual void didEnterBackground(const AppNotification&) {}
    virtual void willEnterForeground(const AppNotification&) {}
    virtual void willTerminate(const AppNotification&) {}
};

class AppDelegateListener : public virtual LifeCycleListener
{
public:
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const AppNotification&) {}
    virtual void didFailToRegisterForRemoteNotificationsWithError(const AppNotification&) {}
    virtual void didReceiveRemoteNotification(const AppNotification&) {}
    virtual void didReceiveLocalNotification(const AppNotification&) {}
    virtual void onOpenURL(const AppNotification&) {}
    virtual void applicationDidReceiveMemoryWarning(const AppNotification&) {}
    virtual void applicationSignificantTimeChange(const AppNotification&) {}
    virtual void applicationWillChangeStatusBarFrame(const AppNotification&) {}
    virtual void applicationWillChangeStatusBarOrientation(const AppNotification&) {}
};

class ZavelViewControllerListener : public virtual ListenerObject
{
public:
    virtual void viewDidLayoutSubviews(const AppNotification&) {}
    virtual void viewDidDisappear(const AppNotification&) {}
    virtual void viewWillDisappear(const AppNotification&) {}
    virtual void viewDidAppear(const AppNotification&) {}
    virtual void viewWillAppear(const AppNotification&) {}
    virtual void interfaceWillChangeOrientation(const AppNotification&) {}
    virtual void interfaceDidChangeOrientation(const AppNotification&) {}
};

// Each observes, on the default centre, the notification of every method of its protocol the
// object responds to. An object goes with its registrations (ListenerObject's destructor).
void RegisterLifeCycleListener(LifeCycleListener* object);
void RegisterAppDelegateListener(AppDelegateListener* object);
void RegisterViewControllerListener(ZavelViewControllerListener* object);
void UnregisterViewControllerListener(ZavelViewControllerListener* object);
// Every registration of the object.
void UnregisterListener(const ListenerObject* object);
// Whether the object observes the notification, and how many objects do.
bool IsListenerObserving(const ListenerObject* object, const char* notificationName);
int GetListenerCount(const char* notificationName);
