// The application object, its run loop and the events that drive them. The delegate hears the
// life-cycle events the phone's application has: launch (will and did finish), become active,
// resign active, enter background and foreground, memory warning and terminate. On the desktop
// they come from the window's events (focus gained and lost, minimised and restored, closed);
// headless, or in tests, from a scripted source. Touches come from the mouse and touch screens.
//
// The run loop runs calls deferred to it (in the order given), the due display links, and the
// events of its source; it ends when the application has terminated. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/PropertyList.h"

class DisplayLink;

enum UIApplicationState
{
    kUIApplicationStateActive = 0,
    kUIApplicationStateInactive = 1,
    kUIApplicationStateBackground = 2,
};

// Keys of the launch options (a dictionary; empty for a plain launch).
constexpr const char* kUIApplicationLaunchOptionsLocalNotificationKey = "UIApplicationLaunchOptionsLocalNotificationKey";
constexpr const char* kUIApplicationLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";

// The application's notifications: posted through the default notification centre
// (Platform/Foundation/NotificationCenter) with the application as object, right after the
// delegate heard of the same event.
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

class UIApplicationDelegate
{
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool WillFinishLaunching(const PlistPtr& launchOptions) { return true; }
    virtual bool DidFinishLaunching(const PlistPtr& launchOptions) { return true; }
    virtual void DidBecomeActive() {}
    virtual void WillResignActive() {}
    virtual void DidEnterBackground() {}
    virtual void WillEnterForeground() {}
    virtual void DidReceiveMemoryWarning() {}
    virtual void WillTerminate() {}
};

// What reaches the application from outside.
enum AppEventType
{
    kAppEventNone = 0,
    kAppEventFocusGained,
    kAppEventFocusLost,
    kAppEventMinimized,
    kAppEventRestored,
    kAppEventQuit,
    kAppEventMemoryWarning,
    kAppEventTouch,
};

struct AppEvent
{
    AppEventType type = kAppEventNone;
    // kAppEventTouch: phase (UITouch::Phase), finger identity (the mouse is 1), window points.
    int touchPhase = 0;
    int64_t touchIdentity = 0;
    double x = 0.0, y = 0.0;
};

class AppEventSource
{
public:
    virtual ~AppEventSource() = default;
    // The next pending event; false when there is none now.
    virtual bool PollEvent(AppEvent& out) = 0;
};

// Events pushed by a test or the headless shell, each delivered on the first run-loop pass at
// or after the pass number given.
class ScriptedEventSource : public AppEventSource
{
public:
    void Push(const AppEvent& event, uint64_t atPass = 0);
    void Push(AppEventType type, uint64_t atPass = 0);
    bool PollEvent(AppEvent& out) override;
    bool Empty() const { return m_Events.empty(); }

private:
    struct Entry
    {
        AppEvent event;
        uint64_t atPass;
    };
    std::deque<Entry> m_Events;
};

// The desktop window system's events (SDL2): window focus, minimise and restore, close and quit,
// mouse buttons and touch fingers. Null when no window system is running.
std::unique_ptr<AppEventSource> CreateWindowEventSource();
// The shell's handler of the window's input events (given an SDL_Event*): an event it takes
// (returns true for) does not become an application event. Null: none.
using WindowInputHandler = bool (*)(const void* sdlEvent);
void SetWindowInputHandler(WindowInputHandler handler);

class UIApplication
{
public:
    static UIApplication& Shared();

    UIApplicationState GetState() const { return m_State; }
    UIApplicationDelegate* GetDelegate() const { return m_Delegate; }

    // Launches: will and did finish launching, then the first activation; then runs the loop
    // until the application terminates. Returns 0.
    int Run(UIApplicationDelegate& delegate, AppEventSource* events);
    // Leaves the loop at its next pass after the termination sequence (resign, background,
    // terminate, as far as the state still needs them).
    void Terminate();
    bool IsTerminated() const { return m_Terminated; }

    // Runs `call` on a later pass of the main run loop (after the current event or call).
    void PerformOnNextPass(std::function<void()> call);
    // The loop's display links (a link adds itself when scheduled).
    void AddDisplayLink(DisplayLink* link);
    void RemoveDisplayLink(DisplayLink* link);
    // Run-loop passes made so far.
    uint64_t GetPassCount() const { return m_Passes; }
    // Processes pending events without waiting (the frame driver lets input in between frames).
    void ProcessPendingEvents();

    // One pass: deferred calls, events, due display links; waits up to `maxWaitSeconds` for the
    // next display link when nothing was due. Tests drive the loop with it.
    void RunOnePass(double maxWaitSeconds);
    // Tests: launch without running the loop.
    void Launch(UIApplicationDelegate& delegate, AppEventSource* events);

    // Handlers of the events; public so tests and the headless shell can send them directly.
    void HandleEvent(const AppEvent& event);

    // The touches go to this view's handlers (the key window's root view by default).
    std::function<void(const AppEvent&)> touchSink;

    // Tests: back to a fresh application.
    static void ResetForTests();

private:
    void Post(const char* name);
    void BecomeActive();
    void ResignActive();
    void EnterBackground();
    void EnterForeground();

    UIApplicationDelegate* m_Delegate = nullptr;
    AppEventSource* m_Events = nullptr;
    UIApplicationState m_State = kUIApplicationStateInactive;
    bool m_Launched = false;
    bool m_Terminated = false;
    bool m_TerminateRequested = false;
    uint64_t m_Passes = 0;
    std::deque<std::function<void()>> m_Deferred;
    std::vector<DisplayLink*> m_Links;
};
