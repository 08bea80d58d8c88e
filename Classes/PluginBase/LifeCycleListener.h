// Native plug-ins and the shell's own optional components learn about application,
// view-controller and rendering events without subclassing the application delegate: they
// implement some of these optional methods, say which through RespondsTo, and register; each
// registration becomes notification-centre observations of the matching names.
#pragma once

#include "Platform/UIKit/UIApplication.h"

#include "Platform/Foundation/NotificationCenter.h"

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

// The platform's notifications are the application kit's (Platform/UIKit/UIApplication.h).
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
    virtual void didFinishLaunching(const Notification&) {}
    virtual void didBecomeActive(const Notification&) {}
    virtual void willResignActive(const Notification&) {}
    virtual void didEnterBackground(const Notification&) {}
    virtual void willEnterForeground(const Notification&) {}
    virtual void willTerminate(const Notification&) {}
};

class AppDelegateListener : public virtual LifeCycleListener
{
public:
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const Notification&) {}
    virtual void didFailToRegisterForRemoteNotificationsWithError(const Notification&) {}
    virtual void didReceiveRemoteNotification(const Notification&) {}
    virtual void didReceiveLocalNotification(const Notification&) {}
    virtual void onOpenURL(const Notification&) {}
    virtual void applicationDidReceiveMemoryWarning(const Notification&) {}
    virtual void applicationSignificantTimeChange(const Notification&) {}
    virtual void applicationWillChangeStatusBarFrame(const Notification&) {}
    virtual void applicationWillChangeStatusBarOrientation(const Notification&) {}
};

class ZavelViewControllerListener : public virtual ListenerObject
{
public:
    virtual void viewDidLayoutSubviews(const Notification&) {}
    virtual void viewDidDisappear(const Notification&) {}
    virtual void viewWillDisappear(const Notification&) {}
    virtual void viewDidAppear(const Notification&) {}
    virtual void viewWillAppear(const Notification&) {}
    virtual void interfaceWillChangeOrientation(const Notification&) {}
    virtual void interfaceDidChangeOrientation(const Notification&) {}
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
