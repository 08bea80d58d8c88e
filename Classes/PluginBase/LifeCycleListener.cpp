/*
 * Turns the optional methods of a listener into observers on the default notification centre. The
 * register functions pair method ids with member pointers and hand them to Observe, which looks up
 * the notification name, skips what the object doesn't answer to or already observes, and stores a
 * callback. Registration, removal and queries all meet on the ListenerObject address as key. The
 * callbacks hold a plain pointer to the listener and don't keep it alive, so its entries are
 * removed when it is destroyed.
 */
#include "Classes/PluginBase/LifeCycleListener.h"

#include "Classes/UI/ZavelViewControllerBaseiOS.h"
#include "Classes/ZavelAppController.h"


namespace
{
    // Each protocol has its own pointer type because the listener classes inherit virtually, and
    // C++ doesn't convert a pointer to member of a virtual base into one of the derived class.
    typedef void (LifeCycleListener::*LifeCycleMethod)(const Notification&);
    typedef void (AppDelegateListener::*AppDelegateMethod)(const Notification&);
    typedef void (ZavelViewControllerListener::*ViewControllerMethod)(const Notification&);

    // RespondsTo is asked once, at registration. A listener whose answer later changes to true has
    // to register again, which adds just the missing observers.
    template <class Listener, class Method>
    void Observe(Listener* object, ListenerMethod which, Method method)
    {
        // Keyed by the one ListenerObject base, whatever protocol the object registers through.
        const ListenerObject* key = object;
        const char* name = GetListenerNotificationName(which);
        NotificationCenter& center = NotificationCenter::Default();
        // The second test keeps one observer per object and name, so an object registered both as
        // a life-cycle and as an app-delegate listener still gets didBecomeActive once per
        // notification.
        if (!object->RespondsTo(which) || center.IsObserving(key, name))
            return;
        // The call through the member pointer is still virtual, so it reaches the override in the
        // listener's own class even though the pointer names the base method.
        center.AddObserver(key, name, [object, method](const Notification& n) { (object->*method)(n); });
    }

    // Paired by index with the methods array in RegisterViewControllerListener, so both must keep
    // the same order and length. UnregisterViewControllerListener walks this list too.
    const ListenerMethod kViewControllerMethods[] = {
        kViewDidLayoutSubviews, kViewDidDisappear, kViewWillDisappear, kViewDidAppear,
        kViewWillAppear, kInterfaceWillChangeOrientation, kInterfaceDidChangeOrientation,
    };
}

ListenerObject::~ListenerObject() { UnregisterListener(this); }

const char* GetListenerNotificationName(ListenerMethod method)
{
    switch (method)
    {
    case kDidFinishLaunching: return kUIApplicationDidFinishLaunchingNotification;
    case kDidBecomeActive: return kUIApplicationDidBecomeActiveNotification;
    case kWillResignActive: return kUIApplicationWillResignActiveNotification;
    case kDidEnterBackground: return kUIApplicationDidEnterBackgroundNotification;
    case kWillEnterForeground: return kUIApplicationWillEnterForegroundNotification;
    case kWillTerminate: return kUIApplicationWillTerminateNotification;
    case kDidRegisterForRemoteNotificationsWithDeviceToken: return kZavelDidRegisterForRemoteNotificationsWithDeviceToken;
    case kDidFailToRegisterForRemoteNotificationsWithError: return kZavelDidFailToRegisterForRemoteNotificationsWithError;
    case kDidReceiveRemoteNotification: return kZavelDidReceiveRemoteNotification;
    case kDidReceiveLocalNotification: return kZavelDidReceiveLocalNotification;
    case kOnOpenURL: return kZavelOnOpenURL;
    case kApplicationDidReceiveMemoryWarning: return kUIApplicationDidReceiveMemoryWarningNotification;
    case kApplicationSignificantTimeChange: return kUIApplicationSignificantTimeChangeNotification;
    case kApplicationWillChangeStatusBarFrame: return kUIApplicationWillChangeStatusBarFrameNotification;
    case kApplicationWillChangeStatusBarOrientation: return kUIApplicationWillChangeStatusBarOrientationNotification;
    case kViewDidLayoutSubviews: return kZavelViewDidLayoutSubviews;
    case kViewDidDisappear: return kZavelViewDidDisappear;
    case kViewWillDisappear: return kZavelViewWillDisappear;
    case kViewDidAppear: return kZavelViewDidAppear;
    case kViewWillAppear: return kZavelViewWillAppear;
    case kInterfaceWillChangeOrientation: return kZavelInterfaceWillChangeOrientation;
    case kInterfaceDidChangeOrientation: return kZavelInterfaceDidChangeOrientation;
    // Covers the render delegate's ids and kListenerMethodCount. A new id without its own case
    // also ends here and has no notification to observe.
    default: return nullptr;
    }
}

void RegisterLifeCycleListener(LifeCycleListener* object)
{
    if (object == nullptr)
        return;
    Observe<LifeCycleListener, LifeCycleMethod>(object, kDidFinishLaunching, &LifeCycleListener::didFinishLaunching);
    Observe<LifeCycleListener, LifeCycleMethod>(object, kDidBecomeActive, &LifeCycleListener::didBecomeActive);
    Observe<LifeCycleListener, LifeCycleMethod>(object, kWillResignActive, &LifeCycleListener::willResignActive);
    Observe<LifeCycleListener, LifeCycleMethod>(object, kDidEnterBackground, &LifeCycleListener::didEnterBackground);
    Observe<LifeCycleListener, LifeCycleMethod>(object, kWillEnterForeground, &LifeCycleListener::willEnterForeground);
    Observe<LifeCycleListener, LifeCycleMethod>(object, kWillTerminate, &LifeCycleListener::willTerminate);
}

void RegisterAppDelegateListener(AppDelegateListener* object)
{
    if (object == nullptr)
        return;
    // An app-delegate listener gets the life-cycle events as well. The virtual base makes the key
    // the same through either type, so the two sets of observers belong to one object.
    RegisterLifeCycleListener(object);
    typedef AppDelegateListener L;
    Observe<L, AppDelegateMethod>(object, kDidRegisterForRemoteNotificationsWithDeviceToken,
                                  &L::didRegisterForRemoteNotificationsWithDeviceToken);
    Observe<L, AppDelegateMethod>(object, kDidFailToRegisterForRemoteNotificationsWithError,
                                  &L::didFailToRegisterForRemoteNotificationsWithError);
    Observe<L, AppDelegateMethod>(object, kDidReceiveRemoteNotification, &L::didReceiveRemoteNotification);
    Observe<L, AppDelegateMethod>(object, kDidReceiveLocalNotification, &L::didReceiveLocalNotification);
    Observe<L, AppDelegateMethod>(object, kOnOpenURL, &L::onOpenURL);
    Observe<L, AppDelegateMethod>(object, kApplicationDidReceiveMemoryWarning, &L::applicationDidReceiveMemoryWarning);
    Observe<L, AppDelegateMethod>(object, kApplicationSignificantTimeChange, &L::applicationSignificantTimeChange);
    Observe<L, AppDelegateMethod>(object, kApplicationWillChangeStatusBarFrame, &L::applicationWillChangeStatusBarFrame);
    Observe<L, AppDelegateMethod>(object, kApplicationWillChangeStatusBarOrientation,
                                  &L::applicationWillChangeStatusBarOrientation);
}

void RegisterViewControllerListener(ZavelViewControllerListener* object)
{
    if (object == nullptr)
        return;
    typedef ZavelViewControllerListener L;
    const ViewControllerMethod methods[] = {
        &L::viewDidLayoutSubviews, &L::viewDidDisappear, &L::viewWillDisappear, &L::viewDidAppear,
        &L::viewWillAppear, &L::interfaceWillChangeOrientation, &L::interfaceDidChangeOrientation,
    };
    // Index 0 joins kViewDidLayoutSubviews to viewDidLayoutSubviews, and so on to index 6, the end
    // of the orientation change.
    for (size_t i = 0; i < sizeof(methods) / sizeof(methods[0]); ++i)
        Observe<L, ViewControllerMethod>(object, kViewControllerMethods[i], methods[i]);
}

void UnregisterViewControllerListener(ZavelViewControllerListener* object)
{
    const ListenerObject* key = object;
    // Removes just the seven view-controller names, so an object that also listens for application
    // events keeps those registrations, unlike with UnregisterListener.
    for (ListenerMethod m : kViewControllerMethods)
        NotificationCenter::Default().RemoveObserver(key, GetListenerNotificationName(m));
}

void UnregisterListener(const ListenerObject* object) { NotificationCenter::Default().RemoveObserver(object); }

bool IsListenerObserving(const ListenerObject* object, const char* notificationName)
{
    return NotificationCenter::Default().IsObserving(object, notificationName);
}

int GetListenerCount(const char* notificationName)
{
    return (int)NotificationCenter::Default().GetObserverCount(notificationName);
}
