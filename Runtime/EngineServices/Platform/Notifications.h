// The native side of the managed local and remote notification classes: handles around the
// notification centre's local notifications, records parsed from remote payloads, the
// notifications received while the game runs, registration, the device token and the last
// registration error, and user-information conversion between property lists and managed
// collections. Main thread.
//
// Received notifications are kept until managed code clears them, but at most
// kMaxReceivedNotifications of each kind: beyond that the oldest is dropped (and reported once),
// so a game that never clears cannot grow memory without bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Services/NotificationService.h"
#include "Platform/Vantix/VantixObject.h"

constexpr size_t kMaxReceivedNotifications = 256;

// A heap cell with one local notification, or none (no notification class). Accessors on an
// empty handle do nothing and give zero, null or empty results.
struct LocalNotificationHandle
{
    bool hasNotification = false;
    LocalNotification notification;
};

struct RemoteNotificationRecord
{
    std::string alertBody;
    int32_t hasAction = 1;
    int32_t badgeNumber = 0;
    std::string soundName;
    PlistPtr userInfo; // every payload key except "aps"; null until the first
};

// Entry points for the application delegate (installed with the notification centre by
// InstallNotificationDelegate, which every operation below runs first).
void InstallNotificationDelegate();
void ReceiveLocalNotification(const LocalNotification& notification);
void ReceiveRemoteNotification(const PlistPtr& payload);
// Null clears the token.
void SetRemoteNotificationDeviceToken(const std::string* data);
// Null description gives "unknown error".
void SetRemoteNotificationRegistrationError(const char* description);

RemoteNotificationRecord ParseRemoteNotificationPayload(const PlistPtr& payload);

// Local notification handles.
LocalNotificationHandle* CreateLocalNotificationHandle();
void DestroyLocalNotificationHandle(LocalNotificationHandle* handle);
double GetLocalNotificationFireDate(const LocalNotificationHandle* h);
void SetLocalNotificationFireDate(LocalNotificationHandle* h, double secondsSince2001);
// Null when there is no zone.
const char* GetLocalNotificationTimeZone(const LocalNotificationHandle* h);
void SetLocalNotificationTimeZone(LocalNotificationHandle* h, const char* name);
int64_t GetLocalNotificationRepeatInterval(const LocalNotificationHandle* h);
void SetLocalNotificationRepeatInterval(LocalNotificationHandle* h, int64_t unit);
int GetLocalNotificationRepeatCalendar(const LocalNotificationHandle* h);
void SetLocalNotificationRepeatCalendar(LocalNotificationHandle* h, int code);
enum LocalNotificationText
{
    kNotificationAlertBody,
    kNotificationAlertAction,
    kNotificationAlertLaunchImage,
    kNotificationSoundName,
};
const char* GetLocalNotificationText(const LocalNotificationHandle* h, LocalNotificationText which);
void SetLocalNotificationText(LocalNotificationHandle* h, LocalNotificationText which, const char* text);
bool GetLocalNotificationHasAction(const LocalNotificationHandle* h);
void SetLocalNotificationHasAction(LocalNotificationHandle* h, bool hasAction);
int64_t GetLocalNotificationBadgeNumber(const LocalNotificationHandle* h);
void SetLocalNotificationBadgeNumber(LocalNotificationHandle* h, int64_t badge);
const char* GetLocalNotificationDefaultSoundName();
PlistPtr GetLocalNotificationUserInfo(const LocalNotificationHandle* h);
void SetLocalNotificationUserInfo(LocalNotificationHandle* h, const PlistPtr& userInfo);
void ScheduleLocalNotification(const LocalNotificationHandle* h);
void PresentLocalNotificationNow(const LocalNotificationHandle* h);
void CancelLocalNotification(const LocalNotificationHandle* h);
void CancelAllLocalNotifications();
std::vector<LocalNotificationHandle*> CopyScheduledLocalNotifications();

int GetReceivedLocalNotificationCount();
LocalNotificationHandle* CopyReceivedLocalNotification(int index); // null when out of range
int GetReceivedRemoteNotificationCount();
RemoteNotificationRecord* CopyReceivedRemoteNotification(int index); // null when out of range
void DestroyRemoteNotificationRecord(RemoteNotificationRecord* record);
void ClearReceivedLocalNotifications();
void ClearReceivedRemoteNotifications();

void RegisterForNotifications(int types, bool alsoRemote);
void RegisterForRemoteNotifications(int types);
void UnregisterForRemoteNotifications();
// Null and 0 when there is no token.
const uint8_t* GetDeviceTokenBytes();
int GetDeviceTokenLength();
// Null when there is no error.
const char* GetRemoteNotificationRegistrationError();

// Calendar codes 0..10 and their identifiers; 7..10 only on system version 4.0 or later.
const char* CalendarIdentifierFromCode(int code); // null when unknown
int CalendarCodeFromIdentifier(const std::string& identifier); // 0 when unknown

// Managed conversions of user information. Unsupported values raise the managed engine
// exception "Invalid key/value type."; nesting deeper than kPlistMaxDepth raises it too (the
// values come from outside the process). Numbers with other type codes become null and are
// skipped.
Vantix::Ref<System::Object> ManagedObjectFromFoundation(const PlistPtr& value);
Vantix::Ref<System::Object> ManagedDictionaryFromFoundation(const PlistPtr& dictionary);
PlistPtr FoundationObjectFromManaged(Vantix::Ref<System::Object> value);
PlistPtr FoundationDictionaryFromManaged(Vantix::Ref<System::Object> dictionary);

// Tests: empty lists, no token, no error.
void ResetNotificationsForTests();
