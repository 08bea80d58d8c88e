// Keeps the device's local notifications in step with the game: when the boost ends, when
// trunks are ready or waiting, and what the cabbies earn while the player is away. At a fixed
// interval it rebuilds a queue of entries from the state; once a second it takes one entry,
// cancels its id and, when the entry asks for it, schedules it again.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::ArrayRef;

enum class NotificationTextKind : int32_t
{
    Earnings,
    Boost,
    Unused2,
    District,
    ContainersReady,
    Unused5,
    ContainersPending,
};

struct NotificationEntry : System::Object
{
    VANTIX_OBJECT(NotificationEntry);
    VANTIX_FIELD(int64_t, delayTicks) = 0;
    VANTIX_FIELD(StringRef, title);
    VANTIX_FIELD(StringRef, body);
    VANTIX_FIELD(int32_t, id) = 0;
    VANTIX_FIELD(bool, schedule) = false;
};

struct NotificationScheduler : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(NotificationScheduler);
    VANTIX_FIELD(int64_t, lastRebuild) = 0;
    VANTIX_FIELD(int64_t, rebuildInterval) = 0;
    VANTIX_FIELD(int64_t, lastDispatch) = 0;
    VANTIX_FIELD(int64_t, dispatchInterval) = 1000;
    VANTIX_FIELD(bool, rebuildsAllowed) = false;
    VANTIX_FIELD(ListRef<Ref<NotificationEntry>>, queue);
    VANTIX_FIELD((DictionaryRef<int32_t, ListRef<ArrayRef<StringRef>>>), texts);

    static constexpr int32_t kBoostId = 1, kDistrictId = 3, kReadyId = 4, kOpeningId = 5, kPendingId = 6, kEarningsBase = 100;
    static constexpr int32_t kMaxQueue = 30;
    static constexpr const char* kKeyPrefix = "notification.";
    static constexpr const char* kDistrictToken = "{district}";
    static constexpr const char* kAmountToken = "{amount}";

    NotificationScheduler();
    void Start();
    void Update();
    void BuildTexts();
    // Title and body of a kind, drawn among its texts; empty without texts.
    void PickTexts(NotificationTextKind kind, StringRef& title, StringRef& body);
    void Rebuild();
    void DispatchNext();
    static bool IsFreeCabbie(Ref<CabbieHandle> cabbie);
    void Enable() { rebuildsAllowed = true; }
    // The planner's diagnostic line (the notifications log category), only while the developer
    // console's debug switch is on; the short form leaves out the queued entries.
    void LogState(bool shortForm);
    void CancelContainerNotifications();
    void CancelDistrictNotification() { Cancel(kDistrictId); }
    void CancelBoostNotification() { Cancel(kBoostId); }
    void CancelAll(bool all);
    // The bus calls these by the names of the messages the game broadcasts when a reminder's
    // subject changes: its pending notification is stale until the next rebuild.
    void OnTrunksChanged() { CancelContainerNotifications(); }
    void DistrictUnlocked() { CancelDistrictNotification(); }
    void OnBoostChanged() { CancelBoostNotification(); }
    void OnItemBoostChanged() { CancelBoostNotification(); }
    void OnBoostBonusChanged() { CancelBoostNotification(); }

private:
    void Cancel(int32_t id);
    Ref<NotificationEntry> Entry(int32_t id);
    // The next district's reminder (id 3); only cancels when none is due.
    Ref<NotificationEntry> DistrictEntry(Ref<GameServices> root, float rebuildSeconds);
};
} // namespace Game

VANTIX_ENUM(Game::NotificationTextKind, "Assembly-CSharp.dll", "Game", "NotificationTextKind", Earnings, Boost, Unused2, District,
            ContainersReady, Unused5, ContainersPending);
