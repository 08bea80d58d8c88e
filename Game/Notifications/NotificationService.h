// The game's front to local notifications. LocalNotificationManager is the notification
// component over the system's notification centre; NotificationService starts it once, forgets
// it when its start fails, and keeps every failure of the component from the caller (logged
// only while the developer console's debug switch is on). Main thread.
#pragma once

#include <cstdint>

#include "Platform/Vantix/VantixString.h"
#include "Platform/Vantix/VantixTime.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct LocalNotificationManager : System::Object
{
    VANTIX_OBJECT(LocalNotificationManager);

    enum Status : int32_t
    {
        kNotScheduled = 0,
        kScheduled = 1,
        kFailed = 6,
    };

    // Made on first request and kept for the process.
    static Ref<LocalNotificationManager> GetInstance();
    // False when the system has no local notifications.
    bool Initialize(bool remote, bool badges, bool sounds);
    void ClearAll();
    int32_t GetStatus(int32_t id);
    // A negative delay raises ArgumentOutOfRangeException. A new notification replaces the one
    // with the same id.
    void Schedule(int32_t delaySeconds, StringRef title, StringRef text, int32_t id, StringRef profile, int32_t badge);
    void ScheduleAt(Vantix::DateTime when, StringRef title, StringRef text, int32_t id, StringRef profile, int32_t badge);
    void Cancel(int32_t id);
};

struct NotificationService : System::Object
{
    VANTIX_OBJECT(NotificationService);
    VANTIX_FIELD(Ref<LocalNotificationManager>, m_Manager, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_Enabled, Vantix::kFieldPrivate) = true;

    NotificationService();

    // The player's switch: switched off, every scheduled notification is cancelled and new
    // ones are dropped.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_Enabled; }

    void ClearAll();
    // The component's status of the id; 6 without a component or when it failed.
    int32_t QueryState(int32_t id);
    void Schedule(int32_t delaySeconds, StringRef title, StringRef text, int32_t id, StringRef profile);
    void ScheduleAt(Vantix::DateTime when, StringRef title, StringRef text, int32_t id, StringRef profile);
    void Cancel(int32_t id);
    bool HasManager() const { return m_Manager.Get() != nullptr; }
};
} // namespace Game
