/*
 * Keeps the idle-timer flag, the status-bar flag and the opened URLs in one static record that the
 * functions read and change directly.
 */
#include "Platform/UIKit/ApplicationState.h"

#include "Runtime/Core/Log/LogReport.h"

namespace
{
struct ApplicationState
{
    bool idleTimerDisabled = false;
    bool statusBarHidden = true;
    std::vector<std::string> openedURLs;
};

ApplicationState& State()
{
    static ApplicationState s_State;
    return s_State;
}
}

bool IsIdleTimerDisabled() { return State().idleTimerDisabled; }
void SetIdleTimerDisabled(bool disabled) { State().idleTimerDisabled = disabled; }
bool IsStatusBarHidden() { return State().statusBarHidden; }
void SetStatusBarHidden(bool hidden) { State().statusBarHidden = hidden; }

bool OpenURL(const std::string& url)
{
    if (url.empty())
        return false;
    // Bounded: a script that opens URLs in a loop must not grow memory without end.
    if (State().openedURLs.size() >= 64)
        State().openedURLs.erase(State().openedURLs.begin());
    // With 64 URLs kept, the 65th pushes out the first, so the list holds the latest 64 in order.
    State().openedURLs.push_back(url);
    std::string message = "OpenURL: " + url;
    LogString(message.c_str());
    return true;
}

const std::vector<std::string>& GetOpenedURLs() { return State().openedURLs; }

// Assigning a fresh record brings back the member defaults, so the status bar is hidden again and
// the URL list is empty.
void ResetApplicationStateForTests() { State() = ApplicationState(); }
