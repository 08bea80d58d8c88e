/*
 * Turns outside events, deferred calls and display links into life-cycle calls on the delegate and
 * notifications. Launch keeps the delegate and the event source as plain pointers, so both must
 * outlive the loop, and it defers the first activation. RunOnePass then works in a fixed order:
 * deferred calls, events, termination if requested, display links, and perhaps a short sleep.
 * Nothing here locks, so all of it belongs on one thread.
 */
#include "Platform/UIKit/UIApplication.h"

#include <algorithm>
#include <thread>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/DisplayLink.h"

namespace
{
// Created on first use by Shared and destroyed by ResetForTests, after which earlier references
// dangle.
std::unique_ptr<UIApplication> s_Application;
}

// =====================================================================================
// [SECTION] Scripted events
// =====================================================================================
void ScriptedEventSource::Push(const AppEvent& event, uint64_t atPass) { m_Events.push_back(Entry{event, atPass}); }

void ScriptedEventSource::Push(AppEventType type, uint64_t atPass)
{
    AppEvent e;
    e.type = type;
    Push(e, atPass);
}

bool ScriptedEventSource::PollEvent(AppEvent& out)
{
    if (m_Events.empty())
        return false;
    const uint64_t pass = UIApplication::Shared().GetPassCount();
    // Only the front entry is looked at, so events leave in the order pushed: one for pass 5 holds
    // back a later one for pass 2 until pass 5. RunOnePass raises the count before polling, so
    // entries for 0 and 1 are both due in the first pass.
    if (m_Events.front().atPass > pass)
        return false;
    out = m_Events.front().event;
    m_Events.pop_front();
    return true;
}

// =====================================================================================
// [SECTION] Application
// =====================================================================================
UIApplication& UIApplication::Shared()
{
    if (!s_Application)
        s_Application.reset(new UIApplication());
    return *s_Application;
}

void UIApplication::ResetForTests()
{
    // Goes over a copy because Invalidate may take the link out of m_Links. The application still
    // exists here for links that reach it through Shared.
    if (s_Application)
        for (DisplayLink* link : std::vector<DisplayLink*>(s_Application->m_Links))
            link->Invalidate();
    s_Application.reset();
}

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

void UIApplication::Launch(UIApplicationDelegate& delegate, AppEventSource* events)
{
    m_Delegate = &delegate;
    m_Events = events;
    m_State = kUIApplicationStateInactive;
    m_Launched = true;
    PlistPtr options = PlistValue::MakeDictionary();
    delegate.WillFinishLaunching(options);
    delegate.DidFinishLaunching(options);
    Post(kUIApplicationDidFinishLaunchingNotification);
    // The first activation follows on the run loop, as on the phone.
    PerformOnNextPass([this] {
        // Tested when the call runs, not when it is queued: by then a focus event may have
        // activated the application, or a launch handler may have asked to terminate.
        if (m_State == kUIApplicationStateInactive && !m_TerminateRequested)
            BecomeActive();
    });
}

int UIApplication::Run(UIApplicationDelegate& delegate, AppEventSource* events)
{
    Launch(delegate, events);
    // Launch does not clear m_Terminated, so one application object runs its loop once.
    while (!m_Terminated)
        RunOnePass(0.25);
    return 0;
}

// Only sets a flag. The sequence itself runs in RunOnePass after the events, so a delegate may
// call this from a handler without re-entering the life cycle.
void UIApplication::Terminate() { m_TerminateRequested = true; }

void UIApplication::PerformOnNextPass(std::function<void()> call) { m_Deferred.push_back(std::move(call)); }

void UIApplication::AddDisplayLink(DisplayLink* link)
{
    if (std::find(m_Links.begin(), m_Links.end(), link) == m_Links.end())
        m_Links.push_back(link);
}

// The list does not own its links: a link must be removed before it is destroyed, or the next pass
// would use a dangling pointer. Removing an absent link does nothing.
void UIApplication::RemoveDisplayLink(DisplayLink* link) { m_Links.erase(std::remove(m_Links.begin(), m_Links.end(), link), m_Links.end()); }

void UIApplication::ProcessPendingEvents()
{
    AppEvent e;
    // A quit event only requests termination, so events queued behind it are still handled here.
    while (m_Events != nullptr && !m_Terminated && m_Events->PollEvent(e))
        HandleEvent(e);
}

void UIApplication::RunOnePass(double maxWaitSeconds)
{
    if (m_Terminated || !m_Launched)
        return;
    ++m_Passes;
    // Calls deferred before this pass; ones they defer wait for the next.
    std::deque<std::function<void()>> calls;
    calls.swap(m_Deferred);
    for (auto& call : calls)
        call();
    ProcessPendingEvents();
    if (m_TerminateRequested)
    {
        // Adds the steps the state still lacks: an active application resigns and enters the
        // background, an inactive one only enters the background, and one already there goes
        // straight to WillTerminate.
        if (m_State == kUIApplicationStateActive)
            ResignActive();
        if (m_State != kUIApplicationStateBackground)
            EnterBackground();
        // Set before the delegate and the observers hear of it, so IsTerminated already returns
        // true for them.
        m_Terminated = true;
        if (m_Delegate)
            m_Delegate->WillTerminate();
        Post(kUIApplicationWillTerminateNotification);
        return;
    }
    const double now = MonotonicSeconds();
    bool fired = false;
    double next = now + maxWaitSeconds;
    // A copy, since an action may add or remove links; one added meanwhile is first considered on
    // the next pass.
    for (DisplayLink* link : std::vector<DisplayLink*>(m_Links))
    {
        if (std::find(m_Links.begin(), m_Links.end(), link) == m_Links.end())
            continue; // removed by an earlier link's action
        if (link->IsDue(now))
        {
            link->Fire(now);
            fired = true;
        }
        // Looked up again because Fire may have removed this very link, which may then no longer
        // exist.
        if (std::find(m_Links.begin(), m_Links.end(), link) != m_Links.end())
            next = std::min(next, link->GetNextFireTime());
    }
    // Sleeps at most 10 ms, so events are polled again soon: with the next link 0.2 s away it
    // still returns after about 0.01 s. There is no sleep when the next pass already has work.
    if (!fired && m_Deferred.empty() && !m_TerminateRequested && next > now)
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(next - now, 0.01)));
}

void UIApplication::HandleEvent(const AppEvent& event)
{
    switch (event.type)
    {
    case kAppEventFocusGained:
        // Focus is ignored in the background; there, a restore event has to come first.
        if (m_State == kUIApplicationStateInactive)
            BecomeActive();
        break;
    case kAppEventFocusLost:
        if (m_State == kUIApplicationStateActive)
            ResignActive();
        break;
    case kAppEventMinimized:
        // ResignActive leaves the state inactive, which the second test then sees, so an active
        // application goes through both steps and an inactive one only through the last.
        if (m_State == kUIApplicationStateActive)
            ResignActive();
        if (m_State == kUIApplicationStateInactive)
            EnterBackground();
        break;
    case kAppEventRestored:
        if (m_State == kUIApplicationStateBackground)
        {
            EnterForeground();
            BecomeActive();
        }
        break;
    case kAppEventQuit:
        Terminate();
        break;
    case kAppEventMemoryWarning:
        if (m_Delegate)
            m_Delegate->DidReceiveMemoryWarning();
        Post(kUIApplicationDidReceiveMemoryWarningNotification);
        break;
    case kAppEventTouch:
        if (touchSink)
            touchSink(event);
        break;
    case kAppEventNone:
        break;
    }
}

void UIApplication::BecomeActive()
{
    m_State = kUIApplicationStateActive;
    if (m_Delegate)
        m_Delegate->DidBecomeActive();
    Post(kUIApplicationDidBecomeActiveNotification);
}

void UIApplication::ResignActive()
{
    if (m_Delegate)
        m_Delegate->WillResignActive();
    Post(kUIApplicationWillResignActiveNotification);
    // Changed only after the delegate and observers were told, so they still read active;
    // EnterForeground does likewise. BecomeActive and EnterBackground set the state first, as
    // their events report something done.
    m_State = kUIApplicationStateInactive;
}

void UIApplication::EnterBackground()
{
    m_State = kUIApplicationStateBackground;
    if (m_Delegate)
        m_Delegate->DidEnterBackground();
    Post(kUIApplicationDidEnterBackgroundNotification);
}

void UIApplication::EnterForeground()
{
    if (m_Delegate)
        m_Delegate->WillEnterForeground();
    Post(kUIApplicationWillEnterForegroundNotification);
    m_State = kUIApplicationStateInactive;
}

void UIApplication::Post(const char* name) { NotificationCenter::Default().Post(name, this); }
