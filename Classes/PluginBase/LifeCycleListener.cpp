#include "Classes/PluginBase/LifeCycleListener.h"

#include "Classes/UI/ZavelViewControllerBaseiOS.h"
#include "Classes/ZavelAppController.h"

#include <cstring>
#include <vector>

const char* const kUIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
const char* const kUIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char* const kUIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char* const kUIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char* const kUIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
const char* const kUIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
const char* const kUIApplicationDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
const char* const kUIApplicationSignificantTimeChangeNotification = "UIApplicationSignificantTimeChangeNotification";
const char* const kUIApplicationWillChangeStatusBarFrameNotification = "UIApplicationWillChangeStatusBarFrameNotification";
const char* const kUIApplicationWillChangeStatusBarOrientationNotification =
    "UIApplicationWillChangeStatusBarOrientationNotification";

namespace
{
    typedef void (LifeCycleListener::*LifeCycleMethod)(const AppNotification&);
    typedef void (AppDelegateListener::*AppDelegateMethod)(const AppNotification&);
    typedef void (ZavelViewControllerListener::*ViewControllerMethod)(const AppNotification&);

    struct Registration
    {
        const ListenerObject* object;
        const char* name;
        int token;
    };
    // Main thread, like the centre.
    std::vector<Registration>& Registrations()
    {
        static std::vector<Registration> list;
        return list;
    }

    template <class Listener, class Method>
    void Observe(Listener* object, ListenerMethod which, Method method)
    {
        // Keyed by the one ListenerObject base, whatever protocol the object registers through.
        const ListenerObject* key = object;
        const char* name = GetListenerNotificationName(which);
        if (!object->RespondsTo(which) || IsListenerObserving(key, name))
            return;
        const int token = NotificationCenter::Default().AddObserver(
            name, nullptr, [object, method](const AppNotification& n) { (object->*method)(n); });
        Registrations().push_back(Registration{key, name, token});
    }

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
    for (size_t i = 0; i < sizeof(methods) / sizeof(methods[0]); ++i)
        Observe<L, ViewControllerMethod>(object, kViewControllerMethods[i], methods[i]);
}

void UnregisterViewControllerListener(ZavelViewControllerListener* object)
{
    const ListenerObject* key = object;
    std::vector<Registration>& list = Registrations();
    for (auto it = list.begin(); it != list.end();)
    {
        bool viewController = false;
        for (ListenerMethod m : kViewControllerMethods)
            viewController = viewController || strcmp(GetListenerNotificationName(m), it->name) == 0;
        if (it->object == key && viewController)
        {
            NotificationCenter::Default().RemoveObserver(it->token);
            it = list.erase(it);
        }
        else
            ++it;
    }
}

void UnregisterListener(const ListenerObject* object)
{
    std::vector<Registration>& list = Registrations();
    for (auto it = list.begin(); it != list.end();)
        if (it->object == object)
        {
            NotificationCenter::Default().RemoveObserver(it->token);
            it = list.erase(it);
        }
        else
            ++it;
}

bool IsListenerObserving(const ListenerObject* object, const char* notificationName)
{
    for (const Registration& r : Registrations())
        if (r.object == object && strcmp(r.name, notificationName) == 0)
            return true;
    return false;
}

int GetListenerCount(const char* notificationName)
{
    int count = 0;
    for (const Registration& r : Registrations())
        count += strcmp(r.name, notificationName) == 0;
    return count;
}
