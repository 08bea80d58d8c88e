// The state services over the shared context: group progress, discoveries, settings,
// achievements, the tutorial and the reward cycle, with their facades.
#include "Game/Achievements/AchievementTracker.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Money.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Notifications/NotificationService.h"
#include "Game/Economy/GameEvents.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace
{
// The data is asked from the manager on every call and not kept here, so callers work with
// whatever data the manager holds at that moment. There is no null test: the manager must exist
// before a service uses this.
Ref<MasterData> Master() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }

// The argument is optional and stays null for messages that only say that something happened, such
// as a new discovery.
void Broadcast(const char* message, Ref<System::Object> argument = nullptr)
{
    // Without a bus the message is dropped silently, so state changes still go through when
    // nothing can listen.
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->Broadcast(Vantix::Str(message), argument);
}

// A string is a managed object already, so it is only viewed as one; no box is allocated and a
// null string stays a null argument. Plain integers do need a real box, as in SetVolume.
Ref<System::Object> Boxed(StringRef s) { return Ref<System::Object>(reinterpret_cast<System::Object*>(s.Get())); }

void LogEvent(const char* name, std::initializer_list<std::pair<const char*, Ref<System::Object>>> parameters = {})
{
    LogGameEvent(name, parameters);
}

// Compares text, not references. Two nulls are equal, but a null and an empty string are not,
// whereas IsNullOrEmpty treats both alike.
bool Same(StringRef a, StringRef b)
{
    if (a.Get() == nullptr || b.Get() == nullptr)
        return a.Get() == b.Get();
    return a->ToUTF8() == b->ToUTF8();
}
bool IsNullOrEmpty(StringRef s) { return s.Get() == nullptr || s->length == 0; }
} // namespace

// ---- group progress -------------------------------------------------------------------------

void GroupProgressService::MarkReached(StringRef groupId)
{
    // Null ids and ids without a group definition are ignored silently, so no unknown group enters
    // the saved state through here.
    if (groupId.Get() == nullptr || !Master()->GetGroupDefinitions()->ContainsKey(groupId))
        return;
    Ref<GroupRecord> record = Vantix::New<GroupRecord>();
    record->secondValue = -1;
    record->reachedAt = GameClock::NowMilliseconds();
    // Set replaces an existing record, so marking a group twice moves its reachedAt to the later
    // time. Record avoids this by testing IsReached first.
    State()->reachedGroups->Set(groupId, record);
    GameServices::Get()->MarkDirty();
}

// Not a pure read: a group with no record but with a discovered location is marked reached on the
// spot and dated from its discoveries. An id that is neither reached nor defined raises
// KeyNotFoundException.
bool GroupProgressService::IsReached(StringRef groupId)
{
    if (State()->reachedGroups->ContainsKey(groupId))
        return true;
    Ref<GroupDefinition> group = Master()->GetGroupDefinitions()->Get(groupId);
    // -1 means that no discovery of this group has been found yet; it is tested apart because
    // every real time would compare as later than it.
    int64_t earliest = -1;
    for (auto kv : *State()->discoveries)
        if (group->locationIds.Get() != nullptr && group->locationIds->Contains(kv.key))
            if (earliest == -1 || kv.value->discoveredAt < earliest)
                earliest = kv.value->discoveredAt;
    // With discoveries of the group at 500 and 300, earliest ends as 300. MarkReached stamps the
    // current time, so reachedAt is overwritten afterwards; the other order would lose the earlier
    // time.
    if (earliest != -1)
    {
        MarkReached(groupId);
        State()->reachedGroups->Get(groupId)->reachedAt = earliest;
        GameServices::Get()->MarkDirty();
    }
    return State()->reachedGroups->ContainsKey(groupId);
}

ListRef<StringRef> GroupProgressService::GetDiscoveredMembers(StringRef groupId)
{
    // The list is new on each call, so the caller may change it without touching the definition.
    // Its order is that of the group's locationIds, not the order of discovery.
    ListRef<StringRef> result = Vantix::New<Vantix::List<StringRef>>();
    Ref<GroupDefinition> group;
    // A null id, an unknown group and a group without locations all give an empty list, not an
    // error.
    if (groupId.Get() == nullptr || !Master()->GetGroupDefinitions()->TryGetValue(groupId, group) || group->locationIds.Get() == nullptr)
        return result;
    Ref<DiscoveryFacade> discoveries = GameServices::Get()->GetDiscoveries();
    for (StringRef member : *group->locationIds)
        if (discoveries->IsRecorded(member))
            result->Add(member);
    return result;
}

void GroupProgressService::ClearAll() { State()->reachedGroups->Clear(); }

// Joins the owned districts of each discovered entry of the group, in entry order. If one entry
// has A and B owned and the next has C, the result is A, B, C; nothing removes a district listed
// under two entries.
ListRef<StringRef> GroupProgressFacade::GetOwnedMembers(StringRef groupId)
{
    ListRef<StringRef> result = Vantix::New<Vantix::List<StringRef>>();
    // The service is not used as an object below, since GetDiscoveredMembers is called through the
    // class name. This test keeps a facade without a service from appearing to work.
    if (service.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>();
    Ref<DiscoveryFacade> discoveries = GameServices::Get()->GetDiscoveries();
    for (StringRef entry : *GroupProgressService::GetDiscoveredMembers(groupId))
        result->AddRange(discoveries->GetOwnedMembers(entry));
    return result;
}

// ---- discoveries ----------------------------------------------------------------------------

void DiscoveryService::Record(StringRef id)
{
    if (id.Get() == nullptr)
    {
        LogUtil::ErrorWithContext(Vantix::Str("DiscoveryService.Record"), Vantix::Str("A null location id cannot be recorded"));
        return;
    }
    // A repeated discovery keeps its first time and sends no message; an id outside the catalogue
    // is ignored.
    if (State()->discoveries->ContainsKey(id) || !Master()->GetCatalogueEntries()->ContainsKey(id))
        return;
    // The index clears its out value on a miss; the group stays empty then, so the reached test
    // below raises KeyNotFoundException and an entry without a group is never recorded.
    StringRef group = Vantix::Str("");
    if (StringRef found; Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex()->TryGetGroup(id, found))
        group = found;
    Ref<GroupProgressFacade> groups = GameServices::Get()->GetGroupProgress();
    // The group is settled before the discovery is added. For the first entry of a group IsReached
    // therefore finds nothing to date it from, and MarkReached stamps the current time.
    if (!groups->IsReached(group))
        groups->MarkReached(group);
    Ref<DiscoveryRecord> record = Vantix::New<DiscoveryRecord>();
    record->discoveredAt = GameClock::NowMilliseconds();
    State()->discoveries->Add(id, record);
    Ref<StatsFacade> stats = GameServices::Get()->GetStats();
    // The statistic only rises here: with a record of 5, a count of 5 leaves it alone and a count
    // of 6 sets it to 6. ClearAll does not lower it.
    if (stats->GetDiscoveryRecord() < State()->discoveries->Count())
        stats->SetDiscoveryRecord(State()->discoveries->Count());
    // Sent last, so listeners that read the state find the discovery, its group and the statistic
    // already updated.
    Broadcast(kDiscoveredMessage);
}

bool DiscoveryService::IsRecorded(StringRef id)
{
    if (id.Get() == nullptr)
    {
        LogUtil::ErrorWithContext(Vantix::Str("DiscoveryService.IsRecorded"), Vantix::Str("A null location id"));
        return false;
    }
    return State()->discoveries->ContainsKey(id);
}

bool DiscoveryService::HasMember(StringRef id, StringRef memberId)
{
    if (id.Get() == nullptr)
    {
        LogUtil::ErrorWithContext(Vantix::Str("DiscoveryService.HasMember"), Vantix::Str("A null location id"));
        return false;
    }
    Ref<DiscoveryRecord> record;
    // A location that is not recorded has no known members, so the answer is false and the member
    // list is not touched.
    return State()->discoveries->TryGetValue(id, record) && record->knownMembers->Contains(memberId);
}

void DiscoveryService::AddMember(StringRef id, StringRef memberId)
{
    if (id.Get() == nullptr)
    {
        LogUtil::ErrorWithContext(Vantix::Str("DiscoveryService.AddMember"), Vantix::Str("A null location id"));
        return;
    }
    Ref<DiscoveryRecord> record;
    Ref<CatalogueEntry> entry;
    if (!State()->discoveries->TryGetValue(id, record) || !Master()->GetCatalogueEntries()->TryGetValue(id, entry))
        return;
    // Only members the catalogue entry lists as discoverable are taken, each once. This is the
    // same rule that StateFixups::PruneDiscoveryMembers restores on a loaded state.
    if (entry->discoverableIds.Get() == nullptr || !entry->discoverableIds->Contains(memberId) || record->knownMembers->Contains(memberId))
        return;
    record->knownMembers->Add(memberId);
}

void DiscoveryService::ClearAll() { State()->discoveries->Clear(); }

Ref<CatalogueEntry> DiscoveryService::GetCurrentLocationEntry()
{
    // Get raises KeyNotFoundException when the current location is not in the catalogue, so
    // callers never receive a null entry for a missing id.
    return Master()->GetCatalogueEntries()->Get(GameServices::Get()->GetCurrentLocationId());
}

// Fetched on first use and then kept, so the member loops below do not go through GameServices for
// every district.
Ref<DistrictFacade> DiscoveryFacade::Districts()
{
    if (districts.Get() == nullptr)
        districts = GameServices::Get()->GetDistricts();
    return districts;
}

namespace
{
// Returns the catalogue's own list when there is one, so callers may read it but must not change
// it. An entry without districts gives an empty list; an unknown id raises KeyNotFoundException.
ListRef<StringRef> MembersOf(StringRef id)
{
    Ref<CatalogueEntry> entry = Master()->GetCatalogueEntries()->Get(id);
    return entry->districtIds.Get() != nullptr ? entry->districtIds : Vantix::New<Vantix::List<StringRef>>();
}
} // namespace

int32_t DiscoveryFacade::CountOwnedMembers(StringRef id)
{
    if (IsNullOrEmpty(id))
        return 0;
    int32_t n = 0;
    for (StringRef m : *MembersOf(id))
        n += Districts()->IsOwned(m) ? 1 : 0;
    return n;
}

// The id must name a catalogue entry: there is no early return for an empty one here, unlike in
// the methods around it.
ListRef<StringRef> DiscoveryFacade::GetOwnedMembers(StringRef id)
{
    ListRef<StringRef> result = Vantix::New<Vantix::List<StringRef>>();
    for (StringRef m : *MembersOf(id))
        if (Districts()->IsOwned(m))
            result->Add(m);
    return result;
}

ListRef<StringRef> DiscoveryFacade::GetUnownedMembers(StringRef id)
{
    ListRef<StringRef> result = Vantix::New<Vantix::List<StringRef>>();
    if (IsNullOrEmpty(id))
        return result;
    for (StringRef m : *MembersOf(id))
        if (!Districts()->IsOwned(m))
            result->Add(m);
    return result;
}

// Looks for the first district not owned. An entry without districts therefore counts as fully
// owned, while an empty id does not; CountAffordableNewEntries relies on this to open the next
// entry.
bool DiscoveryFacade::AreAllMembersOwned(StringRef id)
{
    if (IsNullOrEmpty(id))
        return false;
    for (StringRef m : *MembersOf(id))
        if (!Districts()->IsOwned(m))
            return false;
    return true;
}

int32_t DiscoveryFacade::CountReadyMembers(StringRef id)
{
    if (IsNullOrEmpty(id))
        return 0;
    int32_t n = 0;
    // Ownership is tested first, so readiness is asked only of owned districts.
    for (StringRef m : *MembersOf(id))
        n += Districts()->IsOwned(m) && Districts()->IsReadyToCollect(m) ? 1 : 0;
    return n;
}

bool DiscoveryFacade::CanLevelAnyOwnedMember(StringRef id)
{
    if (IsNullOrEmpty(id))
        return false;
    Ref<GameServices> root = GameServices::Get();
    // The cash is read once, so all districts of the entry are measured against the same amount.
    const BigInt cash = root->GetCash();
    for (StringRef m : *MembersOf(id))
    {
        if (!Districts()->IsOwned(m))
            continue;
        Ref<DistrictHandle> handle = root->GetDistrictHandle(m);
        // A cost equal to the cash is affordable. CanLevelUp comes first, so the next cost is
        // asked only where there is a next level to buy.
        if (handle->CanLevelUp() && handle->GetNextLevelCost() <= cash)
            return true;
    }
    return false;
}

// Each district is measured against the whole cash, not against what would be left after the
// others: with cash 100 and costs 60 and 70 the result is 2, though only one can be bought.
// Ownership is not tested; the handle's CanLevelUp decides.
int32_t DiscoveryFacade::CountAffordableMembers(StringRef id)
{
    if (IsNullOrEmpty(id))
        return 0;
    Ref<GameServices> root = GameServices::Get();
    const BigInt cash = root->GetCash();
    int32_t n = 0;
    for (StringRef m : *MembersOf(id))
    {
        Ref<DistrictHandle> handle = root->GetDistrictHandle(m);
        n += handle->CanLevelUp() && handle->GetNextLevelCost() <= cash ? 1 : 0;
    }
    return n;
}

Ref<CatalogueEntry> DiscoveryFacade::GetCurrentLocationEntry()
{
    Vantix::CheckNotNull(service.Get());
    return DiscoveryService::GetCurrentLocationEntry();
}

int32_t DiscoveryFacade::CountAffordableNewEntries()
{
    ListRef<StringRef> order = Master()->GetOrderSettings()->GetOrderedIds();
    // No order, or an empty one, means there is nothing to open.
    if (order.Get() == nullptr || order->Count() < 1)
        return 0;
    Ref<DefinitionIndex> index = Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex();
    const BigInt cash = GameServices::Get()->GetCash();
    int32_t count = 0;
    for (int32_t k = 0; k < order->Count(); ++k)
    {
        BigInt amount;
        // Entries without an amount in the index and entries discovered already are passed over.
        // They still count as the predecessor of the next id, because the test below looks at
        // position k - 1 in the order.
        if (!index->TryGetCatalogueAmount(order->Get(k), amount) || IsRecorded(order->Get(k)))
            continue;
        // An entry is open when it is the first or when every district of the one before it is
        // owned. With order A, B, C, A fully owned, B undiscovered at 50 and cash 80, B counts; C
        // counts only once B's districts are all owned. As above, each amount is compared with the
        // whole cash.
        if (k == 0 || AreAllMembersOwned(order->Get(k - 1)))
            count += amount <= cash ? 1 : 0;
    }
    return count;
}

int32_t DiscoverySummary::GetCount()
{
    const int32_t n = GameServices::Get()->GetDiscoveryCount();
    // The count shown is at least 1, even when nothing is recorded yet.
    return n < 1 ? 1 : n;
}

// ---- settings -------------------------------------------------------------------------------

SettingsService::SettingsService(Ref<GameContext> c) : GameService(c)
{
    // The saved choice is passed on as soon as the service is built, so notifications follow the
    // loaded state before anyone opens the settings. Without a notification service the choice
    // simply stays in the state.
    Ref<NotificationService> notifications = Singleton<NotificationService>::GetInstance();
    if (notifications.Get() != nullptr)
        notifications->SetEnabled(!State()->settings->notificationsOff);
}

bool SettingsService::AreNotificationsEnabled() { return !State()->settings->notificationsOff; }

void SettingsService::SetNotificationsEnabled(bool enabled)
{
    // The state stores the opposite of the parameter, so equal values here mean no change: enabled
    // true with notificationsOff false returns at once.
    if (State()->settings->notificationsOff == !enabled)
        return;
    State()->settings->notificationsOff = !enabled;
    if (Ref<NotificationService> notifications = Singleton<NotificationService>::GetInstance(); notifications.Get() != nullptr)
        notifications->SetEnabled(enabled);
}

void SettingsService::SetVolume(int32_t level, bool first)
{
    // Clamped before the comparison, so a request for 150 while 100 is stored counts as no change
    // and sends nothing.
    level = level < 0 ? 0 : (level > 100 ? 100 : level);
    // A reference into the saved settings, not a copy: the assignment below writes to the state
    // itself.
    int32_t& stored = first ? State()->settings->volume1 : State()->settings->volume2;
    if (stored == level)
        return;
    stored = level;
    Broadcast(first ? kVolume1Message : kVolume2Message, Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(level))));
}

// ---- achievements ---------------------------------------------------------------------------

Ref<AchievementRecord> AchievementService::RecordOf(StringRef id)
{
    // Finds the record or adds an empty one. Even GetProgress on an unknown id therefore adds a
    // record to the state, while IsUnlocked does not.
    Ref<AchievementRecord> record;
    if (!State()->achievements->TryGetValue(id, record))
    {
        record = Vantix::New<AchievementRecord>();
        State()->achievements->Add(id, record);
    }
    return record;
}

ListRef<StringRef> AchievementService::GetPending(int32_t platform)
{
    ListRef<StringRef> list;
    if (State()->pendingAchievementReports->TryGetValue(platform, list) && list.Get() != nullptr)
        return list;
    // This fallback list is not stored in the state, so adding to it queues nothing. Unlock
    // creates and stores its own list for that reason.
    return Vantix::New<Vantix::List<StringRef>>();
}

bool AchievementService::IsUnlocked(StringRef id)
{
    Ref<AchievementRecord> record;
    return State()->achievements->TryGetValue(id, record) && record->unlocked;
}

void AchievementService::Unlock(StringRef id)
{
    Ref<AchievementRecord> record = RecordOf(id);
    // A second unlock is logged and changes nothing, which keeps the first unlock time and does
    // not queue the reports again. The facade tests IsUnlocked beforehand.
    if (record->unlocked)
    {
        LogUtil::ErrorWithContext(Vantix::Str("AchievementService.Unlock"), Vantix::Format("Achievement {0} is unlocked already", id));
        return;
    }
    record->unlocked = true;
    // Taken from the local clock, unlike the other times in these services, and stored in units of
    // a ten-thousandth of a millisecond: 5 ms becomes 50000.
    record->unlockedAt = GameClock::LocalNowMilliseconds() * 10000;
    record->reports = Vantix::New<Vantix::Dictionary<int32_t, AchievementReport>>();
    // Every platform of the enum gets an empty report and a place in its own pending queue,
    // whichever platform the game runs on. MarkReported later takes the id off one queue at a
    // time.
    for (AchievementPlatform value : *Vantix::Enum::GetValues<AchievementPlatform>())
    {
        const int32_t platform = static_cast<int32_t>(value);
        record->reports->Set(platform, AchievementReport());
        ListRef<StringRef> list;
        // A saved null list is treated like a missing one and replaced, so the Add below has a
        // list that belongs to the state.
        if (!State()->pendingAchievementReports->TryGetValue(platform, list) || list.Get() == nullptr)
        {
            list = Vantix::New<Vantix::List<StringRef>>();
            State()->pendingAchievementReports->Set(platform, list);
        }
        if (!list->Contains(id))
            list->Add(id);
    }
    LogEvent(kUnlockedEvent, {{"id", Boxed(id)}});
}

BigInt AchievementService::AddProgress(StringRef id, const BigInt& amount)
{
    Ref<AchievementRecord> record = RecordOf(id);
    // The sum is not capped at the target and keeps growing after the unlock.
    record->progress = record->progress + amount;
    return record->progress;
}

BigInt AchievementService::GetProgress(StringRef id) { return RecordOf(id)->progress; }

void AchievementService::MarkReported(int32_t platform, StringRef id, bool confirmed)
{
    Ref<AchievementRecord> record;
    if (!State()->achievements->TryGetValue(id, record))
        return;
    if (record->reports.Get() == nullptr)
        record->reports = Vantix::New<Vantix::Dictionary<int32_t, AchievementReport>>();
    if (!record->reports->ContainsKey(platform))
        record->reports->Set(platform, AchievementReport());
    ListRef<StringRef> list;
    // Only a confirmed report leaves the queue; an unconfirmed one stays pending, so it can be
    // sent again.
    if (confirmed && State()->pendingAchievementReports->TryGetValue(platform, list) && list.Get() != nullptr)
        list->Remove(id);
}

// Tests a value the caller has measured and stores no progress, in contrast to
// AddProgressAndTryUnlock, which adds to the saved sum. True means that this call did the
// unlocking.
bool AchievementFacade::TryUnlockAt(Ref<AchievementDefinition> definition, Vantix::BigInteger value)
{
    StringRef id = definition->id;
    if (service->IsUnlocked(id) || value < definition->target)
        return false;
    service->Unlock(id);
    return true;
}

bool AchievementFacade::AddProgressAndTryUnlock(Ref<AchievementDefinition> definition, const BigInt& amount)
{
    StringRef id = definition->id;
    const BigInt progress = service->AddProgress(id, amount);
    // The amount has been added by now, even for an achievement unlocked earlier. Reaching the
    // target exactly is enough: 7 saved plus 3 meets a target of 10.
    if (service->IsUnlocked(id) || progress < definition->target)
        return false;
    service->Unlock(id);
    return true;
}

// ---- tutorial -------------------------------------------------------------------------------

TutorialService::TutorialService(Ref<GameContext> c) : GameService(c)
{
    // These three fields live in the service, not in the player state. Deferred steps are lost
    // with the service unless they are committed, and the shown marks last only as long as it
    // does.
    pendingCompleted = Vantix::New<Vantix::List<StringRef>>();
    pendingCurrent = Vantix::Str("");
    shown = Vantix::New<Vantix::HashSet<StringRef>>();
}

// A deferred current step hides the saved one until a step is set without deferral.
StringRef TutorialService::GetCurrentStep() { return !Same(pendingCurrent, Vantix::Str("")) ? pendingCurrent : State()->currentTutorialStep; }

bool TutorialService::IsStepCompleted(StringRef step)
{
    return State()->completedTutorialSteps->Contains(step) || pendingCompleted->Contains(step);
}

// Looks at saved steps only; deferred ones do not count before they are committed. The saved flag
// also counts as started, even with no step listed.
bool TutorialService::IsNotStarted()
{
    ListRef<StringRef> done = State()->completedTutorialSteps;
    if (done.Get() == nullptr)
        return true;
    if (done->Count() > 0)
        return false;
    return !State()->tutorialFlag1;
}

bool TutorialService::IsKeyStepCompleted() { return State()->completedTutorialSteps->Contains(Vantix::Str(KeyTutorialStep)); }
bool TutorialService::IsFinished() { return IsStepCompleted(Vantix::Str(FinalTutorialStep)) || State()->tutorialFlag1; }

void TutorialService::RecordCompletedStep(StringRef step, bool deferred)
{
    if (deferred)
    {
        pendingCompleted->Add(step);
        return;
    }
    // Earlier deferred steps go in first, so the saved list keeps the order of play: A and B
    // deferred, then C committed, gives A, B, C.
    CommitPendingSteps();
    // A list, not a set: a step completed again (after a removal) is listed again.
    State()->completedTutorialSteps->Add(step);
}

void TutorialService::CommitPendingSteps()
{
    State()->completedTutorialSteps->AddRange(pendingCompleted);
    pendingCompleted->Clear();
}

void TutorialService::SetCurrentStep(StringRef step, bool deferred)
{
    if (deferred)
    {
        pendingCurrent = step;
        return;
    }
    // The deferred step must be cleared here, otherwise GetCurrentStep would go on returning it in
    // place of the step saved below.
    pendingCurrent = Vantix::Str("");
    State()->currentTutorialStep = step;
}

void TutorialService::RemoveCompletedSteps(ArrayRef<StringRef> steps)
{
    if (steps.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>();
    for (int32_t i = 0; i < steps->Length(); ++i)
    {
        // Remove takes out one listing, so a step listed twice is still completed afterwards.
        // Deferred completions are not touched, and the message goes out whether or not the step
        // was listed.
        State()->completedTutorialSteps->Remove((*steps)[i]);
        Broadcast(TutorialStepRemovedMessage, Boxed((*steps)[i]));
    }
}

// True when the id was not marked before. An empty id also gives true but is never stored, so
// IsMarked stays false for it.
bool TutorialService::MarkShown(StringRef id) { return IsNullOrEmpty(id) || shown->Add(id); }
bool TutorialService::Unmark(StringRef id) { return IsNullOrEmpty(id) || shown->Remove(id); }
bool TutorialService::IsMarked(StringRef id) { return !IsNullOrEmpty(id) && shown->Contains(id); }

// The step passed in is the one being entered; the one recorded as completed is the step that was
// current until now.
void TutorialFacade::CompleteStep(StringRef step, bool deferred)
{
    // Both tests must run before anything is recorded, since recording changes their answers.
    if (service->IsNotStarted())
        LogEvent(TutorialStartedEvent);
    if (Same(step, Vantix::Str(TutorialService::KeyTutorialStep)) && !service->IsKeyStepCompleted())
        LogEvent(KeyStepReachedEvent);
    // Read before SetCurrentStep replaces it; the record, the message and the events below all
    // refer to this step.
    StringRef previous = service->GetCurrentStep();
    service->RecordCompletedStep(previous, deferred);
    service->SetCurrentStep(step, deferred);
    Broadcast(TutorialStepDoneMessage, Boxed(previous));
    LogEvent(StepCompletedEvent, {{"step", Boxed(previous)}});
    LogEvent(StepProgressEvent, {{"from", Boxed(previous)}, {"step", Boxed(previous)}});
    GameServices::Get()->MarkDirty();
}

// Completes steps without entering any: the current step stays as it is and no analytics events
// are logged.
void TutorialFacade::MarkStepsCompleted(ListRef<StringRef> steps)
{
    for (StringRef id : *steps)
    {
        if (IsNullOrEmpty(id))
            continue;
        // Marking is idempotent, unlike playing a step through: a step saved already is not
        // listed twice. Deferred steps are saved as by any committed completion.
        service->CommitPendingSteps();
        if (!service->State()->completedTutorialSteps->Contains(id))
            service->State()->completedTutorialSteps->Add(id);
        // Scene objects of the step react to its completion as they do to a step played through.
        Broadcast(TutorialStepDoneMessage, Boxed(id));
    }
}

bool TutorialFacade::IsKeyStepCompleted() { return GameServices::Get()->GetTutorial()->IsStepCompleted(Vantix::Str(TutorialService::GateTutorialStep)); }

// ---- reward cycle ---------------------------------------------------------------------------

void RewardCycleService::InitializeImpl()
{
    // The flag is part of the saved state, so the first goal is set once per player and a later
    // load keeps the goal in progress.
    if (State()->rewardCycleInitialised)
        return;
    SetCurrentEntry(Master()->GetRewardCycleSettings()->firstEntryId);
    State()->rewardCycleInitialised = true;
}

// Builds the lookup table and the ordered chain on first use. Methods that read either must call
// this first.
void RewardCycleService::Build()
{
    if (table.Get() != nullptr)
        return;
    Ref<RewardCycleSettings> settings = Master()->GetRewardCycleSettings();
    DictionaryRef<StringRef, Ref<RewardCycleEntry>> built = Vantix::New<Vantix::Dictionary<StringRef, Ref<RewardCycleEntry>>>();
    if (settings->entries.Get() != nullptr)
        for (Ref<RewardCycleEntry> e : *settings->entries)
        {
            // A repeated id is logged, and the entry listed last replaces the earlier one.
            if (built->ContainsKey(e->id))
                LogUtil::ErrorWithContext(Vantix::Str("RewardCycleService"), Vantix::Format("Reward entry {0} is listed twice", e->id));
            built->Set(e->id, e);
        }
    ListRef<StringRef> order = Vantix::New<Vantix::List<StringRef>>();
    StringRef id = settings->firstEntryId;
    while (true)
    {
        // Raises KeyNotFoundException when the first id or a nextId names no entry, so a broken
        // link stops the build.
        Ref<RewardCycleEntry> e = built->Get(id);
        // Without this test a loop would never end. For a chain a, b, a the order holds a and b
        // when a comes round again, and the build is refused.
        if (order->Contains(e->id))
        {
            LogUtil::ErrorWithContext(Vantix::Str("RewardCycleService"), Vantix::Format("Reward chain loops at {0}", e->id));
            Vantix::ThrowFormat(Vantix::ClassOf<System::InvalidOperationException>(), "The reward chain loops at %s", e->id->ToUTF8().c_str());
        }
        order->Add(e->id);
        if (IsNullOrEmpty(e->nextId))
            break;
        id = e->nextId;
    }
    // Stored only after the whole chain has been walked. A build that throws leaves the table
    // null, so the next call tries again instead of using half a chain.
    table = built;
    chain = order;
}

// Until a goal has been saved, the first entry of the cycle counts as current.
StringRef RewardCycleService::GetCurrentEntryId()
{
    StringRef id = State()->currentRewardEntryId;
    return IsNullOrEmpty(id) ? Master()->GetRewardCycleSettings()->firstEntryId : id;
}

Ref<RewardCycleEntry> RewardCycleService::GetCurrentEntry()
{
    Build();
    StringRef id = GetCurrentEntryId();
    if (!table->ContainsKey(id))
    {
        // A save from before a master-data change can name a goal that is gone: say so once and
        // move on to the goal a claim would have chosen, so the cycle keeps going.
        LogUtil::ErrorWithContext(Vantix::Str("RewardCycleService"), Vantix::Format("The current reward entry {0} is not in the master data", id));
        SetCurrentEntry(ChooseNext(id));
        id = GetCurrentEntryId();
    }
    return table->Get(id);
}

Ref<RewardCycleEntry> RewardCycleService::GetEntry(StringRef id)
{
    Build();
    return table->Get(id);
}

StringRef RewardCycleFacade::GetEntryDisplayField(StringRef id) { return service->GetEntry(id)->fifthText; }
StringRef RewardCycleFacade::GetEntryExtraField(StringRef id) { return service->GetEntry(id)->extraField; }

// A new goal starts with fresh progress, so counters from the previous goal do not carry over.
// Setting the goal that is already current returns early and keeps its progress.
void RewardCycleService::SetCurrentEntry(StringRef id)
{
    if (Same(id, State()->currentRewardEntryId))
        return;
    State()->currentRewardEntryId = id;
    Ref<RewardProgress> progress = Vantix::New<RewardProgress>();
    progress->startTime = GameClock::NowMilliseconds();
    State()->rewardProgress = progress;
    GameServices::Get()->MarkDirty();
}

// Takes the first unclaimed goal of the chain and, when none is left, draws at random from the
// pool. Needs Build to have run, because it reads the chain.
StringRef RewardCycleService::ChooseNext(StringRef current)
{
    Ref<Vantix::HashSet<StringRef>> claimed = State()->claimedRewardIds;
    for (StringRef id : *chain)
        if (!claimed->Contains(id) && !Same(id, current))
            return id;
    // A copy, so that taking out the current goal below does not change the master data.
    ListRef<StringRef> pool = Vantix::New<Vantix::List<StringRef>>();
    if (Master()->GetRewardCycleSettings()->pool.Get() != nullptr)
        pool->AddRange(Master()->GetRewardCycleSettings()->pool);
    if (pool->Count() == 0)
    {
        LogUtil::ErrorWithContext(Vantix::Str("RewardCycleService"), Vantix::Str("The reward pool is empty: there is no next goal to draw"));
        Vantix::ThrowFormat(Vantix::ClassOf<System::InvalidOperationException>(), "The reward pool is empty");
    }
    // The current goal is left out to avoid an immediate repeat, but only when another listing
    // remains to be drawn. A pool of one keeps it, so the draw below has at least one id.
    if (pool->Count() > 1)
        for (int32_t i = 0; i < pool->Count(); ++i)
            if (Same(pool->Get(i), current))
            {
                pool->RemoveAt(i);
                break;
            }
    return pool->Get(ZavelEngine::Random::RandomRangeInt(0, pool->Count()));
}

void RewardCycleService::ClaimCurrent()
{
    Build();
    Ref<GameServices> root = GameServices::Get();
    // This order matters: GetCurrentEntry may replace a goal missing from the data, and the id
    // read after it then belongs to the entry that is paid.
    Ref<RewardCycleEntry> entry = GetCurrentEntry();
    StringRef current = GetCurrentEntryId();
    // The next goal is chosen before anything is paid: a pool that cannot give one refuses the
    // claim whole instead of paying the same entry again on every later try.
    StringRef next = ChooseNext(current);
    if (entry->items.Get() != nullptr)
        for (Ref<RewardCycleItem> item : *entry->items)
        {
            // Kind 1 pays cash and kind 0 premium currency; items of other kinds are passed over.
            if (item->kind == 1)
                root->SetCash(root->GetCash() + BigInt(item->amount));
            else if (item->kind == 0)
                root->SetPremiumCurrency(root->GetPremiumCurrency() + BigInt(item->amount));
        }
    State()->claimedRewardIds->Add(current);
    SetCurrentEntry(next);
    // SetCurrentEntry marks nothing when the next goal equals the current one, so the payment is
    // marked here in any case.
    root->MarkDirty();
}

// Values taken from rewardProgress count from the start of the current goal; the others, such as
// cash or owned districts, include what the player had before it.
BigInt RewardCycleService::GetGoalValue(int32_t kind)
{
    Ref<PlayerState> s = State();
    Ref<RewardProgress> p = s->rewardProgress;
    Ref<GameServices> root = GameServices::Get();
    switch (kind)
    {
    case 0: return p->counter1;
    case 1: return BigInt(root->GetDistricts()->GetOwnedCount());
    case 2: return s->cash;
    case 3: return p->counter2;
    case 4: return p->earnings;
    case 5: return s->lifetimeEarnings;
    case 6: return p->counter3;
    // The value of the last SampleIncomeMultiplier call, not a live one, so a boost started since
    // then does not show.
    case 7: return sampledIncomeMultiplier;
    case 8: return p->counter4;
    case 9: return p->counter5 + p->counter6;
    case 10: return s->stat7;
    case 11: return BigInt(root->GetDistricts()->GetHighestLevel());
    // An unknown kind gives -1, which stays below any target of zero or more, so such a goal does
    // not count as reached.
    default: return BigInt(-1);
    }
}

// Counters are numbered from 1; a number outside 1 to 6 raises ArgumentOutOfRangeException.
BigInt RewardCycleFacade::GetProgressCounter(int32_t n)
{
    Ref<RewardProgress> p = service->State()->rewardProgress;
    switch (n)
    {
    case 1: return p->counter1;
    case 2: return p->counter2;
    case 3: return p->counter3;
    case 4: return p->counter4;
    case 5: return p->counter5;
    case 6: return p->counter6;
    default: Vantix::ThrowFormat(Vantix::ClassOf<System::ArgumentOutOfRangeException>(), "No progress counter %d", n);
    }
}

void RewardCycleFacade::IncrementCounter(int32_t n)
{
    Ref<RewardProgress> p = service->State()->rewardProgress;
    // Pointers into the progress object, so the increment changes the saved counter. Counter n
    // sits at index n - 1: n = 3 picks counter3.
    BigInt* counters[] = {&p->counter1, &p->counter2, &p->counter3, &p->counter4, &p->counter5, &p->counter6};
    if (n < 1 || n > 6)
        Vantix::ThrowFormat(Vantix::ClassOf<System::ArgumentOutOfRangeException>(), "No progress counter %d", n);
    *counters[n - 1] = *counters[n - 1] + BigInt(1);
    // Only counters 1 and 2 mark the state as changed; 3 to 6 change in memory and wait for
    // another change to mark it.
    if (n <= 2)
        GameServices::Get()->MarkDirty();
}

// Reaching the target exactly counts. GetCurrentEntry may first move on from a goal missing from
// the data, so this query can change the state.
bool RewardCycleFacade::IsCurrentGoalReached()
{
    Ref<RewardCycleEntry> entry = service->GetCurrentEntry();
    return service->GetGoalValue(entry->goalKind) >= entry->goalTarget;
}

BigInt RewardCycleFacade::GetCurrentGoalValue() { return service->GetGoalValue(service->GetCurrentEntry()->goalKind); }

void RewardCycleService::SampleIncomeMultiplier()
{
    Ref<GameServices> root = GameServices::Get();
    const double m = root->GetBoosts()->GetEntryIncomeMultiplier(root->GetCurrentLocationId(), GameClock::NowMilliseconds(), false, 1.0, 0.0);
    // Converted to the big number type here, so GetGoalValue can return it beside the other goal
    // values.
    sampledIncomeMultiplier = Money::FromDouble(m);
}
} // namespace Game

// These definitions stand outside the namespace, so the types carry their full names. The services
// name GameService as their base, the facades and DiscoverySummary name System::Object.
VANTIX_DEFINE(Game::GroupProgressService, Game::GameService, "Assembly-CSharp.dll", "Game", "GroupProgressService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DiscoveryService, Game::GameService, "Assembly-CSharp.dll", "Game", "DiscoveryService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SettingsService, Game::GameService, "Assembly-CSharp.dll", "Game", "SettingsService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AchievementService, Game::GameService, "Assembly-CSharp.dll", "Game", "AchievementService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TutorialService, Game::GameService, "Assembly-CSharp.dll", "Game", "TutorialService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardCycleService, Game::GameService, "Assembly-CSharp.dll", "Game", "RewardCycleService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GroupProgressFacade, System::Object, "Assembly-CSharp.dll", "Game", "GroupProgressFacade", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DiscoveryFacade, System::Object, "Assembly-CSharp.dll", "Game", "DiscoveryFacade", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DiscoverySummary, System::Object, "Assembly-CSharp.dll", "Game", "DiscoverySummary", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SettingsFacade, System::Object, "Assembly-CSharp.dll", "Game", "SettingsFacade", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AchievementFacade, System::Object, "Assembly-CSharp.dll", "Game", "AchievementFacade", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TutorialFacade, System::Object, "Assembly-CSharp.dll", "Game", "TutorialFacade", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardCycleFacade, System::Object, "Assembly-CSharp.dll", "Game", "RewardCycleFacade", Vantix::kTypePublic) {}
