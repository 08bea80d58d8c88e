/*
 * Checks how life-cycle notifications and display surface callbacks reach plug-ins, either
 * registered directly or held in an array delegate. A recording plug-in answers RespondsTo from a
 * list given to it and appends each call it receives to one shared log. The tests post
 * notifications or call the array, then compare the log with the exact sequence expected. The log
 * and the default notification center are shared by the tests, so the fixture clears the first
 * before each test and resets the second after it.
 */
#include "Classes/PluginBase/LifeCycleListener.h"
#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/UI/ZavelViewControllerBaseiOS.h"
#include "Classes/Zavel/ZavelRendering.h"
#include "Classes/ZavelAppController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // One log for all plug-ins, so the order of calls between different instances can be compared
    // as well as the calls themselves.
    std::vector<std::string> g_Events;

    // Implements a chosen few methods and records each call with its name.
    class RecordingPlugin : public RenderPluginDelegate, public AppDelegateListener, public ZavelViewControllerListener
    {
    public:
        RecordingPlugin(std::string name, std::vector<ListenerMethod> methods) : m_Name(std::move(name)), m_Methods(std::move(methods)) {}

        // The list decides the answer, not the overrides below. Every recorder overrides all the
        // methods, so a call to one that isn't listed would show up in the log as an unexpected
        // entry.
        bool RespondsTo(ListenerMethod m) const override
        {
            for (ListenerMethod own : m_Methods)
                if (own == m)
                    return true;
            return false;
        }
        // An element that only conforms: it keeps the surface without registering itself.
        void mainDisplayInited(ZavelDisplaySurfaceBase* s) override
        {
            Record("mainDisplayInited");
            mainDisplaySurface = s;
        }
        void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* p) override
        {
            Record("before");
            p->msaaSamples = 2; // a plug-in may change the settings about to be used
        }
        void onAfterMainDisplaySurfaceRecreate() override { Record("after"); }
        void onFrameResolved() override { Record("resolved"); }
        void didBecomeActive(const Notification&) override { Record("didBecomeActive"); }
        void willTerminate(const Notification&) override { Record("willTerminate"); }
        void onOpenURL(const Notification& n) override { Record("onOpenURL"); }
        void viewDidAppear(const Notification&) override { Record("viewDidAppear"); }
        void viewDidLayoutSubviews(const Notification&) override { Record("viewDidLayoutSubviews"); }

    private:
        // Entries read name, colon, event, such as "a:resolved".
        void Record(const char* what) { g_Events.push_back(m_Name + ":" + what); }
        std::string m_Name;
        std::vector<ListenerMethod> m_Methods;
    };

    class RenderPluginTest : public ::testing::Test
    {
    protected:
        void SetUp() override { g_Events.clear(); }
        // Tests leave local plug-ins registered when they end, so the center is reset before
        // another test posts to it.
        void TearDown() override { NotificationCenter::Default().Reset(); }
        static void Post(const char* name) { NotificationCenter::Default().Post(name, nullptr); }
    };
}

TEST_F(RenderPluginTest, ArrayDelegateForwardsInOrderToElementsThatRespond)
{
    // The two lists share only kOnFrameResolved. That one event shows the order of forwarding, and
    // the others show that an element is passed over when it doesn't respond.
    auto a = std::make_shared<RecordingPlugin>("a", std::vector<ListenerMethod>{kOnFrameResolved, kDidBecomeActive,
                                                                                kOnBeforeMainDisplaySurfaceRecreate});
    auto b = std::make_shared<RecordingPlugin>("b", std::vector<ListenerMethod>{kOnFrameResolved, kWillTerminate,
                                                                                kOnAfterMainDisplaySurfaceRecreate});
    RenderPluginArrayDelegate array;
    array.delegateArray = {a, b};
    ZavelDisplaySurfaceGLES surface{};
    // Neither list names mainDisplayInited, yet both elements are expected to record it: this call
    // goes to every element without asking RespondsTo.
    array.mainDisplayInited(&surface);
    EXPECT_EQ(array.mainDisplaySurface, &surface);
    EXPECT_EQ(a->mainDisplaySurface, &surface);

    RenderingSurfaceParams params{4, 0, 0, 0, 0, 0};
    array.onBeforeMainDisplaySurfaceRecreate(&params);
    array.onAfterMainDisplaySurfaceRecreate();
    array.onFrameResolved();
    Post(kUIApplicationDidBecomeActiveNotification);
    Post(kUIApplicationWillTerminateNotification);
    // Neither element lists this event, so it must add nothing to the log.
    Post(kUIApplicationDidEnterBackgroundNotification);

    // The 2 is written by element a through the pointer it was given, which shows that the array
    // hands on the caller's own struct and not a copy.
    EXPECT_EQ(params.msaaSamples, 2);
    // The elements hear life-cycle events through the array only, never twice.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"a:mainDisplayInited", "b:mainDisplayInited", "a:before", "b:after",
                                                  "a:resolved", "b:resolved", "a:didBecomeActive", "b:willTerminate"}));
}

TEST_F(RenderPluginTest, EmptyArrayStillRegistersItself)
{
    RenderPluginArrayDelegate array;
    // With no elements and a null surface, the array must still sign itself up for the
    // notifications checked below.
    array.mainDisplayInited(nullptr);
    const ListenerObject* key = &array;
    for (const char* name : {kUIApplicationDidBecomeActiveNotification, kUIApplicationWillResignActiveNotification,
                             kUIApplicationDidEnterBackgroundNotification, kUIApplicationWillEnterForegroundNotification,
                             kUIApplicationWillTerminateNotification})
        EXPECT_TRUE(IsListenerObserving(key, name)) << name;
    // Launching is not among the events the array listens for, so it observes these five and not
    // every application notification.
    EXPECT_FALSE(IsListenerObserving(key, kUIApplicationDidFinishLaunchingNotification));
    Post(kUIApplicationDidBecomeActiveNotification);
    EXPECT_TRUE(g_Events.empty());
}

TEST_F(RenderPluginTest, ListenersObserveOnlyWhatTheyImplement)
{
    // Registering a listener that responds to nothing must add no observers. The zero counts also
    // rely on the center having been reset after earlier tests.
    RecordingPlugin none("none", {});
    RegisterAppDelegateListener(&none);
    RegisterViewControllerListener(&none);
    EXPECT_EQ(GetListenerCount(kZavelOnOpenURL), 0);
    EXPECT_EQ(GetListenerCount(kZavelViewDidAppear), 0);

    // The list mixes application and view controller events, so both registrations are needed for
    // all four to arrive.
    RecordingPlugin some("p", {kOnOpenURL, kDidBecomeActive, kViewDidAppear, kViewDidLayoutSubviews});
    RegisterAppDelegateListener(&some);
    RegisterViewControllerListener(&some);
    Post(kZavelOnOpenURL);
    Post(kUIApplicationDidBecomeActiveNotification);
    Post(kZavelViewDidAppear);
    Post(kZavelViewDidLayoutSubviews);
    // Not in the list, so it leaves no entry even though the plug-in is registered for view
    // controller events.
    Post(kZavelViewWillAppear);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"p:onOpenURL", "p:didBecomeActive", "p:viewDidAppear",
                                                  "p:viewDidLayoutSubviews"}));

    g_Events.clear();
    // Removes only the view controller side. Of the three posts that follow, the two view events
    // go unheard and onOpenURL still arrives through the application registration.
    UnregisterViewControllerListener(&some);
    Post(kZavelViewDidAppear);
    Post(kZavelViewDidLayoutSubviews);
    Post(kZavelOnOpenURL);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"p:onOpenURL"}));
}

TEST_F(RenderPluginTest, EveryMethodHasItsNotification)
{
    // Relies on the enum's order: each value from 0 up to, but not including,
    // kOnBeforeMainDisplaySurfaceRecreate must have a notification name. A method added before
    // that value without a name fails here with its number.
    for (int m = 0; m < kOnBeforeMainDisplaySurfaceRecreate; ++m)
        EXPECT_NE(GetListenerNotificationName((ListenerMethod)m), nullptr) << m;
    // The names are compared as text, because a notification reaches its observers by name and a
    // misspelt one would simply never arrive.
    EXPECT_STREQ(GetListenerNotificationName(kOnOpenURL), "kZavelOnOpenURL");
    EXPECT_STREQ(GetListenerNotificationName(kInterfaceDidChangeOrientation), "kZavelInterfaceDidChangeOrientation");
    EXPECT_STREQ(GetListenerNotificationName(kApplicationSignificantTimeChange),
                 "UIApplicationSignificantTimeChangeNotification");
}
