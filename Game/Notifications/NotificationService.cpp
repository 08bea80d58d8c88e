#include "Game/Notifications/NotificationService.h"

#include <map>
#include <mutex>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/DevConsole/DevConsole.h"
#include "Platform/Services/NotificationService.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
constexpr int64_t kUnixTo2001Seconds = 978307200;

// Our ids to the system's notification identities (plain values: no managed references).
std::map<int32_t, uint64_t>& Identities()
{
    static std::map<int32_t, uint64_t> identities;
    return identities;
}

void ScheduleOn(double fireDate, StringRef title, StringRef text, int32_t id, int32_t badge)
{
    LocalNotification n = ::NotificationService::MakeLocalNotification();
    n.fireDate = fireDate;
    if (title.Get() != nullptr)
        n.alertAction = title->ToUTF8();
    if (text.Get() != nullptr)
        n.alertBody = text->ToUTF8();
    n.soundName = kLocalNotificationDefaultSoundName;
    n.applicationIconBadgeNumber = badge < 0 ? 0 : badge;
    auto& identities = Identities();
    if (auto it = identities.find(id); it != identities.end())
    {
        LocalNotification old;
        old.identity = it->second;
        ::NotificationService::Cancel(old);
    }
    ::NotificationService::Schedule(n);
    identities[id] = n.identity;
}

bool DebugSwitchOn()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    return console.Get() != nullptr && console->debugMessages;
}

void Report(const Vantix::ManagedException& e, StringRef what)
{
    if (!DebugSwitchOn())
        return;
    GameLog::Exception(e);
    GameLog::Error(Vantix::Format("Notification {0} failed: {1}", what, Vantix::Str(e.Message().c_str())));
}
} // namespace

Ref<LocalNotificationManager> LocalNotificationManager::GetInstance()
{
    static Ref<LocalNotificationManager> instance = Vantix::New<LocalNotificationManager>();
    return instance;
}

bool LocalNotificationManager::Initialize(bool, bool, bool) { return ::NotificationService::IsLocalNotificationClassAvailable(); }

void LocalNotificationManager::ClearAll()
{
    ::NotificationService::CancelAll();
    Identities().clear();
}

int32_t LocalNotificationManager::GetStatus(int32_t id)
{
    auto it = Identities().find(id);
    if (it == Identities().end())
        return kNotScheduled;
    for (const LocalNotification& n : ::NotificationService::GetScheduled())
        if (n.identity == it->second)
            return kScheduled;
    return kNotScheduled;
}

void LocalNotificationManager::Schedule(int32_t delaySeconds, StringRef title, StringRef text, int32_t id, StringRef, int32_t badge)
{
    if (delaySeconds < 0)
        Vantix::ThrowArgumentOutOfRange("delaySeconds", "A notification cannot be scheduled in the past.");
    const double now = static_cast<double>(GameClock::NowMilliseconds()) / 1000.0 - static_cast<double>(kUnixTo2001Seconds);
    ScheduleOn(now + delaySeconds, title, text, id, badge);
}

void LocalNotificationManager::ScheduleAt(Vantix::DateTime when, StringRef title, StringRef text, int32_t id, StringRef profile, int32_t badge)
{
    constexpr int64_t kEpochTicks = 621355968000000000LL; // 1970-01-01 in ticks since year 1
    const int64_t whenMs = (when.ToUniversalTime().Ticks() - kEpochTicks) / Vantix::kTicksPerMillisecond;
    const int64_t delayMs = whenMs - GameClock::NowMilliseconds();
    Schedule(static_cast<int32_t>(delayMs < 0 ? -1 : delayMs / 1000 > INT32_MAX ? INT32_MAX : delayMs / 1000), title, text, id, profile, badge);
}

void LocalNotificationManager::Cancel(int32_t id)
{
    auto it = Identities().find(id);
    if (it == Identities().end())
        return;
    LocalNotification n;
    n.identity = it->second;
    ::NotificationService::Cancel(n);
    Identities().erase(it);
}

NotificationService::NotificationService()
{
    Singleton<NotificationService>::Construct(this);
    m_Manager = LocalNotificationManager::GetInstance();
    if (!m_Manager->Initialize(false, false, false))
        m_Manager = nullptr;
}

void NotificationService::ClearAll()
{
    if (m_Manager.Get() == nullptr)
        return;
    try
    {
        m_Manager->ClearAll();
    }
    catch (const Vantix::ManagedException& e)
    {
        Report(e, Vantix::Str("clearing"));
    }
}

int32_t NotificationService::QueryState(int32_t id)
{
    if (m_Manager.Get() == nullptr)
        return LocalNotificationManager::kFailed;
    try
    {
        return m_Manager->GetStatus(id);
    }
    catch (const Vantix::ManagedException& e)
    {
        Report(e, Vantix::Format("state of {0}", id));
        return LocalNotificationManager::kFailed;
    }
}

void NotificationService::SetEnabled(bool enabled)
{
    m_Enabled = enabled;
    if (!enabled)
        ClearAll();
}

void NotificationService::Schedule(int32_t delaySeconds, StringRef title, StringRef text, int32_t id, StringRef profile)
{
    if (m_Manager.Get() == nullptr || !m_Enabled)
        return;
    try
    {
        m_Manager->Schedule(delaySeconds, title, text, id, profile, -1);
    }
    catch (const Vantix::ManagedException& e)
    {
        Report(e, Vantix::Str("scheduling"));
    }
}

void NotificationService::ScheduleAt(Vantix::DateTime when, StringRef title, StringRef text, int32_t id, StringRef profile)
{
    if (m_Manager.Get() == nullptr || !m_Enabled)
        return;
    try
    {
        m_Manager->ScheduleAt(when, title, text, id, profile, -1);
    }
    catch (const Vantix::ManagedException& e)
    {
        Report(e, Vantix::Str("scheduling"));
    }
}

void NotificationService::Cancel(int32_t id)
{
    if (m_Manager.Get() == nullptr)
        return;
    try
    {
        m_Manager->Cancel(id);
    }
    catch (const Vantix::ManagedException& e)
    {
        Report(e, Vantix::Str("cancelling"));
    }
}
} // namespace Game

VANTIX_DEFINE(Game::LocalNotificationManager, System::Object, "Assembly-CSharp.dll", "Game", "LocalNotificationManager", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::NotificationService, System::Object, "Assembly-CSharp.dll", "Game", "NotificationService", Vantix::kTypePublic) {}
