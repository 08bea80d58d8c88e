// Stand-in for the system's notification centre: local notifications are scheduled, presented
// and cancelled here, and remote registration answers with what a test or the shell scripted.
// Nothing leaves the process. Every call is recorded. Deliveries reach the application through
// the delegate the engine installs. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/PropertyList.h"

// The system's local-notification object. Copies keep the identity, so cancelling a copy
// cancels the scheduled original.
struct LocalNotification
{
    uint64_t identity = 0;
    std::optional<double> fireDate; // seconds since 2001-01-01 00:00 UTC
    std::optional<std::string> timeZone;
    int64_t repeatInterval = 0;     // calendar unit, 0 none
    std::optional<std::string> repeatCalendar; // calendar identifier
    std::optional<std::string> alertBody, alertAction, alertLaunchImage, soundName;
    bool hasAction = true;
    int64_t applicationIconBadgeNumber = 0;
    PlistPtr userInfo; // a dictionary or null
};

// The default sound's name as the system gives it.
constexpr const char* kLocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

struct NotificationDelegate
{
    void (*didReceiveLocal)(const LocalNotification& notification);
    void (*didReceiveRemote)(const PlistPtr& payload);
    // Registration succeeded with this token (raw bytes).
    void (*didRegister)(const std::string& token);
    // Registration failed; null when the error has no description.
    void (*didFailToRegister)(const char* description);
};

namespace NotificationService
{
void SetDelegate(const NotificationDelegate* delegate);

// False makes the local-notification class absent (handles then hold nothing).
bool IsLocalNotificationClassAvailable();
// A new notification with a fresh identity.
LocalNotification MakeLocalNotification();

void Schedule(const LocalNotification& notification);
// Delivered to the delegate at once, as while the application runs in the foreground.
void PresentNow(const LocalNotification& notification);
void Cancel(const LocalNotification& notification);
void CancelAll();
std::vector<LocalNotification> GetScheduled();
// Delivers (and unschedules) every notification whose fire date is at or before `now`
// (seconds since 2001); a notification without a date is due at once. Returns how many.
int DeliverDue(double now);

void RegisterUserNotificationSettings(int types);
// Answers with the scripted token or error through the delegate, at once.
void RegisterForRemoteNotifications(int types);
void UnregisterForRemoteNotifications();
bool IsRegisteredForRemoteNotifications();

// A push arriving from the network (the shell or a test).
void DeliverRemoteNotification(const PlistPtr& payload);

// Tests: the answer to the next registrations. A token answers success; with no token the
// error text (null: an error without a description) answers failure. The start answer is
// failure with "remote notifications are not available on this system".
void ScriptRegistrationToken(const std::string& token);
void ScriptRegistrationError(const char* description);
void SetLocalNotificationClassAvailableForTests(bool available);
// Every call, one line each ("schedule", "presentNow", "cancel", "cancelAll",
// "registerSettings 7", "registerRemote 7", "unregisterRemote").
const std::vector<std::string>& GetCalls();
void ResetForTests();
}
