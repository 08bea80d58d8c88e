// ZavelEngine.iOS.LocalNotification, RemoteNotification and NotificationServices: scripts' local
// and remote notifications. The managed objects hold no notification data: every value lives in
// the native holder (LocalNotification) or record (RemoteNotification) behind the handle in the
// first field (zero once destroyed), reached through internal calls. The managed side converts
// fire dates between date-times and seconds since 2001-01-01 UTC, builds the received arrays from
// count-and-index calls, and releases the native side in its finalizers.
#pragma once

#include <cstdint>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"
#include "Platform/Vantix/VantixTime.h"

namespace ZavelEngine::iOS
{
// The platform's calendar-unit bits, used unchanged as a repeat interval.
enum class CalendarUnit : int32_t
{
    Era = 2,
    Year = 4,
    Month = 8,
    Day = 16,
    Hour = 32,
    Minute = 64,
    Second = 128,
    Week = 256,
    Weekday = 512,
    WeekdayOrdinal = 1024,
    Quarter = 2048,
};

// An index into the platform's table of calendars (see the native repeat-calendar calls).
enum class CalendarIdentifier : int32_t
{
    GregorianCalendar = 0,
    BuddhistCalendar,
    ChineseCalendar,
    HebrewCalendar,
    IslamicCalendar,
    IslamicCivilCalendar,
    JapaneseCalendar,
    RepublicOfChinaCalendar,
    PersianCalendar,
    IndianCalendar,
    ISO8601Calendar,
};

// The platform's user-notification type bits.
enum class NotificationType : int32_t
{
    None = 0,
    Badge = 1,
    Sound = 2,
    Alert = 4,
};

struct LocalNotification : System::Object
{
    VANTIX_OBJECT(LocalNotification);
    VANTIX_FIELD(intptr_t, m_Ptr, Vantix::kFieldPrivate) = 0;

    // The ticks of 2001-01-01 00:00:00 UTC, the platform's reference date.
    static constexpr int64_t kReferenceTicks = 631139040000000000LL;

    // new LocalNotification(): a new, empty platform notification.
    static Vantix::Ref<LocalNotification> Create();

    Vantix::DateTime get_fireDate();
    void set_fireDate(Vantix::DateTime value);
    Vantix::StringRef get_timeZone();
    void set_timeZone(Vantix::StringRef value);
    CalendarUnit get_repeatInterval();
    void set_repeatInterval(CalendarUnit value);
    CalendarIdentifier get_repeatCalendar();
    void set_repeatCalendar(CalendarIdentifier value);
    Vantix::StringRef get_alertBody();
    void set_alertBody(Vantix::StringRef value);
    Vantix::StringRef get_alertAction();
    void set_alertAction(Vantix::StringRef value);
    bool get_hasAction();
    void set_hasAction(bool value);
    Vantix::StringRef get_alertLaunchImage();
    void set_alertLaunchImage(Vantix::StringRef value);
    int32_t get_applicationIconBadgeNumber();
    void set_applicationIconBadgeNumber(int32_t value);
    Vantix::StringRef get_soundName();
    void set_soundName(Vantix::StringRef value);
    static Vantix::StringRef get_defaultSoundName();
    // A System.Collections.IDictionary (a Hashtable when read).
    Vantix::Ref<System::Object> get_userInfo();
    void set_userInfo(Vantix::Ref<System::Object> value);

    void Finalize();
};

struct RemoteNotification : System::Object
{
    VANTIX_OBJECT(RemoteNotification);
    VANTIX_FIELD(intptr_t, m_Ptr, Vantix::kFieldPrivate) = 0;

    Vantix::StringRef get_alertBody();
    bool get_hasAction();
    int32_t get_applicationIconBadgeNumber();
    Vantix::StringRef get_soundName();
    Vantix::Ref<System::Object> get_userInfo();

    void Finalize();
};

struct NotificationServices : System::Object
{
    VANTIX_OBJECT(NotificationServices);

    static int32_t get_localNotificationCount();
    // Raises ZavelException "Index out of bounds." outside [0, count).
    static Vantix::Ref<LocalNotification> GetLocalNotification(int32_t index);
    static Vantix::ArrayRef<Vantix::Ref<LocalNotification>> get_localNotifications();
    // A null notification raises NullReferenceException.
    static void ScheduleLocalNotification(Vantix::Ref<LocalNotification> notification);
    static void PresentLocalNotificationNow(Vantix::Ref<LocalNotification> notification);
    static void CancelLocalNotification(Vantix::Ref<LocalNotification> notification);
    static void CancelAllLocalNotifications();
    static Vantix::ArrayRef<Vantix::Ref<LocalNotification>> get_scheduledLocalNotifications();

    static int32_t get_remoteNotificationCount();
    static Vantix::Ref<RemoteNotification> GetRemoteNotification(int32_t index);
    static Vantix::ArrayRef<Vantix::Ref<RemoteNotification>> get_remoteNotifications();
    static void ClearLocalNotifications();
    static void ClearRemoteNotifications();

    static void RegisterForNotifications(NotificationType types, bool registerForRemote);
    static void UnregisterForRemoteNotifications();
    static Vantix::ArrayRef<uint8_t> get_deviceToken();
    static Vantix::StringRef get_registrationError();
};
} // namespace ZavelEngine::iOS

VANTIX_ENUM(ZavelEngine::iOS::CalendarUnit, "ZavelEngine.dll", "ZavelEngine.iOS", "CalendarUnit", Era, Year, Month, Day, Hour, Minute,
            Second, Week, Weekday, WeekdayOrdinal, Quarter);
VANTIX_ENUM(ZavelEngine::iOS::CalendarIdentifier, "ZavelEngine.dll", "ZavelEngine.iOS", "CalendarIdentifier", GregorianCalendar,
            BuddhistCalendar, ChineseCalendar, HebrewCalendar, IslamicCalendar, IslamicCivilCalendar, JapaneseCalendar,
            RepublicOfChinaCalendar, PersianCalendar, IndianCalendar, ISO8601Calendar);
VANTIX_FLAGS_ENUM(ZavelEngine::iOS::NotificationType, "ZavelEngine.dll", "ZavelEngine.iOS", "NotificationType", None, Badge, Sound,
                  Alert);
