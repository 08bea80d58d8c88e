/*
 * Keeps scheduled notifications in memory and calls the installed delegate synchronously when
 * something is presented, delivered or registered. No timer runs here: a scheduled entry waits
 * until DeliverDue is called with a time. All functions share one state object without locking,
 * and a missing delegate or a null callback is skipped quietly.
 */
#include "Platform/Services/NotificationService.h"

#include <algorithm>

namespace
{
struct ServiceState
{
    const NotificationDelegate* delegate = nullptr;
    bool classAvailable = true;
    // Starts at 1, so identities handed out by MakeLocalNotification differ from the 0 of a
    // default-constructed notification.
    uint64_t nextIdentity = 1;
    std::vector<LocalNotification> scheduled;
    bool registeredRemote = false;
    bool answerWithToken = false;
    std::string token;
    bool errorHasDescription = true;
    std::string error = "remote notifications are not available on this system";
    std::vector<std::string> calls;
};

// Built on first use, so a call made during another file's static initialization still finds a
// constructed state.
ServiceState& State()
{
    static ServiceState s_State;
    return s_State;
}

void Record(std::string call)
{
    // A bounded log: a game that schedules in a loop must not grow it forever.
    if (State().calls.size() >= 4096)
        State().calls.erase(State().calls.begin(), State().calls.begin() + 1024);
    // With 4096 lines stored, the oldest 1024 go first, leaving 3072 plus this one. Positions in
    // the log therefore shift, and an index remembered across calls may point at a different line.
    State().calls.push_back(std::move(call));
}
}

namespace NotificationService
{
void SetDelegate(const NotificationDelegate* delegate) { State().delegate = delegate; }
bool IsLocalNotificationClassAvailable() { return State().classAvailable; }

LocalNotification MakeLocalNotification()
{
    LocalNotification n;
    n.identity = State().nextIdentity++;
    return n;
}

// Stores a copy without looking for duplicates: scheduling the same notification twice gives two
// entries, which one Cancel removes together.
void Schedule(const LocalNotification& notification)
{
    Record("schedule");
    State().scheduled.push_back(notification);
}

void PresentNow(const LocalNotification& notification)
{
    Record("presentNow");
    if (State().delegate != nullptr && State().delegate->didReceiveLocal != nullptr)
        State().delegate->didReceiveLocal(notification);
}

void Cancel(const LocalNotification& notification)
{
    Record("cancel");
    auto& list = State().scheduled;
    // Matches on identity alone, so edits made to a copy's text or date do not matter. An unknown
    // identity removes nothing.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const LocalNotification& n) { return n.identity == notification.identity; }),
               list.end());
}

void CancelAll()
{
    Record("cancelAll");
    State().scheduled.clear();
}

std::vector<LocalNotification> GetScheduled() { return State().scheduled; }

int DeliverDue(double now)
{
    // Due entries are moved out before any callback runs, because a handler may schedule or cancel
    // and so invalidate an iterator into the list. Cancelling from a handler thus cannot stop an
    // entry already collected, and one scheduled there waits for the next call. With now at 100
    // and dates 90, none, 100 and 101, three are delivered in list order, 101 stays, and the
    // result is 3.
    std::vector<LocalNotification> due;
    auto& list = State().scheduled;
    for (auto it = list.begin(); it != list.end();)
    {
        if (!it->fireDate || *it->fireDate <= now)
        {
            due.push_back(*it);
            it = list.erase(it);
        }
        else
            ++it;
    }
    for (const LocalNotification& n : due)
        if (State().delegate != nullptr && State().delegate->didReceiveLocal != nullptr)
            State().delegate->didReceiveLocal(n);
    // Counts what was taken off the list, even if no delegate was there to receive it.
    return (int)due.size();
}

void RegisterUserNotificationSettings(int types) { Record("registerSettings " + std::to_string(types)); }

void RegisterForRemoteNotifications(int types)
{
    Record("registerRemote " + std::to_string(types));
    const NotificationDelegate* d = State().delegate;
    if (State().answerWithToken)
    {
        // Set ahead of the callback, so a handler that asks IsRegisteredForRemoteNotifications
        // gets true.
        State().registeredRemote = true;
        if (d != nullptr && d->didRegister != nullptr)
            d->didRegister(State().token);
    }
    else if (d != nullptr && d->didFailToRegister != nullptr)
        d->didFailToRegister(State().errorHasDescription ? State().error.c_str() : nullptr);
}

void UnregisterForRemoteNotifications()
{
    Record("unregisterRemote");
    State().registeredRemote = false;
}

bool IsRegisteredForRemoteNotifications() { return State().registeredRemote; }

void DeliverRemoteNotification(const PlistPtr& payload)
{
    if (State().delegate != nullptr && State().delegate->didReceiveRemote != nullptr)
        State().delegate->didReceiveRemote(payload);
}

void ScriptRegistrationToken(const std::string& token)
{
    State().answerWithToken = true;
    State().token = token;
}

void ScriptRegistrationError(const char* description)
{
    State().answerWithToken = false;
    // Kept apart from the text so that a null description reaches the delegate as null, while an
    // empty one arrives as an empty string.
    State().errorHasDescription = description != nullptr;
    State().error = description != nullptr ? description : "";
}

void SetLocalNotificationClassAvailableForTests(bool available) { State().classAvailable = available; }
const std::vector<std::string>& GetCalls() { return State().calls; }

void ResetForTests()
{
    // The delegate is saved across the wipe; everything else returns to its starting value,
    // including the identity counter, so a notification kept from before a reset can share its
    // identity with a new one.
    const NotificationDelegate* delegate = State().delegate;
    State() = ServiceState();
    State().delegate = delegate; // installed by the engine, which outlives tests
}
}
