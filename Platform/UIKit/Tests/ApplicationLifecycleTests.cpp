/*
 * Feeds scripted window events to the application object one run-loop pass at a time and checks
 * the delegate calls, notifications and state that result. A recording delegate turns each
 * callback into a word, so a whole sequence is compared as one string. Events and deferred calls
 * take effect only when RunOnePass runs, so the tests queue first, run a pass, then look. The
 * application is a process-wide singleton and is reset around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIViews.h"

namespace
{
struct RecordingDelegate : UIApplicationDelegate
{
    std::vector<std::string> calls;
    bool WillFinishLaunching(const PlistPtr&) override { return calls.push_back("willFinish"), true; }
    bool DidFinishLaunching(const PlistPtr&) override { return calls.push_back("didFinish"), true; }
    void DidBecomeActive() override { calls.push_back("active"); }
    void WillResignActive() override { calls.push_back("resign"); }
    void DidEnterBackground() override { calls.push_back("background"); }
    void WillEnterForeground() override { calls.push_back("foreground"); }
    void DidReceiveMemoryWarning() override { calls.push_back("memory"); }
    void WillTerminate() override { calls.push_back("terminate"); }
};

std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

class ApplicationTest : public testing::Test
{
protected:
    void SetUp() override { UIApplication::ResetForTests(); }
    // This reset runs while delegate and events still exist, because the fixture's members are
    // destroyed only after TearDown. The singleton was handed both at launch.
    void TearDown() override { UIApplication::ResetForTests(); }
    // Launches, lets the first activation through, and forgets the launch calls.
    void LaunchActive()
    {
        UIApplication::Shared().Launch(delegate, &events);
        UIApplication::Shared().RunOnePass(0);
        // A failed ASSERT returns from this helper only, not from the calling test, which would
        // then go on with the launch calls still in the list.
        ASSERT_EQ(Join(delegate.calls), "willFinish didFinish active");
        delegate.calls.clear();
    }
    RecordingDelegate delegate;
    ScriptedEventSource events;
};
}

TEST_F(ApplicationTest, LaunchFinishesThenBecomesActiveOnTheRunLoop)
{
    UIApplication& app = UIApplication::Shared();
    app.Launch(delegate, &events);
    EXPECT_EQ(Join(delegate.calls), "willFinish didFinish");
    EXPECT_EQ(app.GetState(), kUIApplicationStateInactive);
    app.RunOnePass(0);
    EXPECT_EQ(Join(delegate.calls), "willFinish didFinish active");
    EXPECT_EQ(app.GetState(), kUIApplicationStateActive);
}

TEST_F(ApplicationTest, WindowEventsBecomeLifeCycleEvents)
{
    // Each row starts from an active app. Minimizing passes through inactive, giving "resign
    // background", but after a focus loss only "background" is added. Repeated events add nothing,
    // and quitting an already minimized app adds just "terminate". The state stays at background
    // after a quit.
    const struct
    {
        std::vector<AppEventType> events;
        const char* calls;
        UIApplicationState state;
    } cases[] = {
        {{kAppEventFocusLost, kAppEventFocusGained}, "resign active", kUIApplicationStateActive},
        {{kAppEventFocusGained, kAppEventFocusGained}, "", kUIApplicationStateActive},
        {{kAppEventFocusLost, kAppEventFocusLost}, "resign", kUIApplicationStateInactive},
        {{kAppEventMinimized, kAppEventRestored}, "resign background foreground active", kUIApplicationStateActive},
        {{kAppEventFocusLost, kAppEventMinimized}, "resign background", kUIApplicationStateBackground},
        {{kAppEventRestored}, "", kUIApplicationStateActive},
        {{kAppEventMemoryWarning}, "memory", kUIApplicationStateActive},
        {{kAppEventQuit}, "resign background terminate", kUIApplicationStateBackground},
        {{kAppEventMinimized, kAppEventQuit}, "resign background terminate", kUIApplicationStateBackground},
    };
    for (const auto& c : cases)
    {
        // SetUp ran once for the whole table, so each row resets the app itself. The calls are
        // cleared too, because LaunchActive expects exactly the launch sequence.
        UIApplication::ResetForTests();
        delegate.calls.clear();
        LaunchActive();
        for (AppEventType e : c.events)
            events.Push(e);
        UIApplication::Shared().RunOnePass(0);
        EXPECT_EQ(Join(delegate.calls), c.calls) << "events: " << c.events.size();
        EXPECT_EQ(UIApplication::Shared().GetState(), c.state) << c.calls;
    }
}

TEST_F(ApplicationTest, ObserversHearEachLifeCycleEventAfterTheDelegate)
{
    struct Entry { const char* name; const char* call; };
    static const Entry kNames[] = {
        {kUIApplicationDidFinishLaunchingNotification, "didFinish"}, {kUIApplicationDidBecomeActiveNotification, "active"},
        {kUIApplicationWillResignActiveNotification, "resign"},      {kUIApplicationDidEnterBackgroundNotification, "background"},
        {kUIApplicationWillEnterForegroundNotification, "foreground"}, {kUIApplicationDidReceiveMemoryWarningNotification, "memory"},
        {kUIApplicationWillTerminateNotification, "terminate"},
    };
    std::vector<std::string> heard;
    const void* sender = nullptr;
    // The address of heard is the key that registers every observer here and later removes them in
    // one call. Each closure copies e, but reaches heard and sender by reference.
    for (const Entry& e : kNames)
        NotificationCenter::Default().AddObserver(&heard, e.name, [&, e](const Notification& n) {
            // The delegate has already been told.
            EXPECT_EQ(delegate.calls.empty() ? std::string() : delegate.calls.back(), e.call);
            heard.push_back(e.call);
            sender = n.object;
        });
    // The observers must be in place before Launch, which already produces didFinish.
    UIApplication& app = UIApplication::Shared();
    app.Launch(delegate, &events);
    app.RunOnePass(0);
    for (AppEventType e : {kAppEventMinimized, kAppEventRestored, kAppEventMemoryWarning, kAppEventQuit})
        events.Push(e);
    app.RunOnePass(0);
    // The closures refer to locals of this test, so they are removed before those locals go out of
    // scope.
    NotificationCenter::Default().RemoveObserver(&heard);
    EXPECT_EQ(Join(heard), "didFinish active resign background foreground active memory resign background terminate");
    EXPECT_EQ(sender, &app);
}

TEST_F(ApplicationTest, TerminationEndsTheLoopOnceAndQuietsLaterEvents)
{
    LaunchActive();
    UIApplication& app = UIApplication::Shared();
    app.Terminate();
    app.Terminate();
    app.RunOnePass(0);
    EXPECT_TRUE(app.IsTerminated());
    // A focus gain would normally bring "active". After termination it must leave the recorded
    // list unchanged, just as the second Terminate did.
    events.Push(kAppEventFocusGained);
    app.RunOnePass(0);
    EXPECT_EQ(Join(delegate.calls), "resign background terminate");
}

TEST_F(ApplicationTest, DeferredCallsRunOnTheNextPassInOrder)
{
    LaunchActive();
    UIApplication& app = UIApplication::Shared();
    std::string order;
    // The inner call is queued while the first pass is running, behind "b". The first pass
    // therefore gives "ab" and the second appends "c". The closures write to a local, so all of
    // them have to run before the test returns.
    app.PerformOnNextPass([&] {
        order += "a";
        app.PerformOnNextPass([&] { order += "c"; });
    });
    app.PerformOnNextPass([&] { order += "b"; });
    EXPECT_EQ(order, "");
    app.RunOnePass(0);
    EXPECT_EQ(order, "ab") << "a call deferred while the loop runs waits for the next pass";
    app.RunOnePass(0);
    EXPECT_EQ(order, "abc");
}

TEST_F(ApplicationTest, ScriptedEventsWaitForTheirPass)
{
    LaunchActive();
    UIApplication& app = UIApplication::Shared();
    // The second argument is the pass the event waits for. With a count of n, the first pass below
    // does not reach n + 2 and the second one does.
    events.Push(kAppEventFocusLost, app.GetPassCount() + 2);
    app.RunOnePass(0);
    EXPECT_EQ(app.GetState(), kUIApplicationStateActive);
    app.RunOnePass(0);
    EXPECT_EQ(app.GetState(), kUIApplicationStateInactive);
}

TEST_F(ApplicationTest, DisplayLinkFiresOnItsIntervalAndNotWhilePaused)
{
    LaunchActive();
    UIApplication& app = UIApplication::Shared();
    int ticks = 0;
    DisplayLink link([&] { ++ticks; });
    link.SetFrameInterval(2);
    EXPECT_DOUBLE_EQ(link.GetPeriod(), 2.0 / 60.0);
    link.AddToRunLoop(app);
    // On the refresh grid: due at once, then one period later.
    EXPECT_TRUE(link.IsDue(100.0));
    link.Fire(100.0);
    // Times are passed in, so no real clock is involved here. Firing at 100 puts the next call
    // 2/60 s later, which makes 1/60 s too early.
    EXPECT_FALSE(link.IsDue(100.0 + 1.0 / 60.0));
    EXPECT_TRUE(link.IsDue(100.0 + 2.0 / 60.0));
    // A late frame is not caught up in a burst.
    link.Fire(105.0);
    // Five seconds hold about 150 periods, yet the one Fire adds one tick and the next is counted
    // from 105.
    EXPECT_FALSE(link.IsDue(105.0 + 1.0 / 60.0));
    EXPECT_EQ(ticks, 2);

    link.SetPaused(true);
    link.Fire(200.0);
    EXPECT_EQ(ticks, 2) << "a paused link keeps its schedule but does not call";
    link.SetPaused(false);

    // Unthrottled, every pass of the loop fires it.
    link.SetUnthrottled(true);
    for (int i = 0; i < 5; ++i)
        app.RunOnePass(0);
    // Two earlier ticks plus one for each of five passes.
    EXPECT_EQ(ticks, 7);
    link.Invalidate();
    app.RunOnePass(0);
    EXPECT_EQ(ticks, 7);
}

TEST_F(ApplicationTest, TouchesGoToTheSink)
{
    LaunchActive();
    std::vector<AppEvent> seen;
    UIApplication::Shared().touchSink = [&](const AppEvent& e) { seen.push_back(e); };
    AppEvent touch;
    touch.type = kAppEventTouch;
    touch.touchPhase = UITouch::kMoved;
    touch.x = 10;
    touch.y = 20;
    events.Push(touch);
    UIApplication::Shared().RunOnePass(0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].touchPhase, (int)UITouch::kMoved);
    EXPECT_EQ(seen[0].y, 20.0);
}
