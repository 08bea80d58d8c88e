/*
 * Builds, deep-copies and serialises the player's record. The constructors create the containers,
 * so that a fresh record can be cloned or filled at once. Clone then picks a helper by what a
 * container holds: plain values and strings are copied as they are, records are cloned one by one,
 * and lists inside dictionaries are rebuilt per key. ToJson and FromJson share one set of JSON
 * settings, so the class names written for modifiers are also accepted on reading. A caller that
 * saves while play continues clones first and passes the clone to ToJson.
 */
#include "Game/Economy/PlayerState.h"

#include "Game/Core/GameClock.h"
#include "Platform/Vantix/VantixJson.h"

namespace Game
{
namespace
{
template<class K, class V>
DictionaryRef<K, V> NewDictionary()
{
    return Vantix::New<Vantix::Dictionary<K, V>>();
}

template<class T>
ListRef<T> NewList()
{
    return Vantix::New<Vantix::List<T>>();
}

// Plain values and immutable strings: a new container, the same values.
template<class K, class V>
DictionaryRef<K, V> CopyDictionary(const DictionaryRef<K, V>& source)
{
    // The source container must exist, as it is dereferenced unchecked. This helper does not suit
    // values that are references to mutable records, since both dictionaries would then point at
    // the same objects.
    DictionaryRef<K, V> copy = NewDictionary<K, V>();
    for (auto kv : *source)
        copy->Add(kv.key, kv.value);
    return copy;
}

template<class T>
ListRef<T> CopyList(const ListRef<T>& source)
{
    ListRef<T> copy = NewList<T>();
    for (const T& item : *source)
        copy->Add(item);
    return copy;
}

template<class T>
HashSetRef<T> CopySet(const HashSetRef<T>& source)
{
    HashSetRef<T> copy = Vantix::New<Vantix::HashSet<T>>();
    for (const T& item : *source)
        copy->Add(item);
    return copy;
}

// Records: every value cloned.
template<class K, class V>
DictionaryRef<K, Ref<V>> CloneDictionaryItems(const DictionaryRef<K, Ref<V>>& source)
{
    DictionaryRef<K, Ref<V>> copy = NewDictionary<K, Ref<V>>();
    // A null value keeps its key and stays null in the copy, so both dictionaries have the same
    // keys.
    for (auto kv : *source)
        copy->Add(kv.key, kv.value == nullptr ? Ref<V>() : kv.value->Clone());
    return copy;
}

template<class T>
ListRef<Ref<T>> CloneList(const ListRef<Ref<T>>& source)
{
    ListRef<Ref<T>> copy = NewList<Ref<T>>();
    // Null entries keep their place, so positions in the copy match the source. For modifiers
    // Clone is virtual, so a timed one stays timed and a stamped one stays stamped.
    for (const Ref<T>& item : *source)
        copy->Add(item == nullptr ? Ref<T>() : item->Clone());
    return copy;
}
} // namespace

// Like the other Clone methods here, this names each field by hand. A field added to the record
// but not here would have its default in the copy, and so in a save made from that copy.
Ref<SettingsRecord> SettingsRecord::Clone() const
{
    Ref<SettingsRecord> copy = Vantix::New<SettingsRecord>();
    copy->notificationsOff = notificationsOff;
    copy->volume1 = volume1;
    copy->volume2 = volume2;
    return copy;
}

Ref<GroupRecord> GroupRecord::Clone() const
{
    Ref<GroupRecord> copy = Vantix::New<GroupRecord>();
    copy->reachedAt = reachedAt;
    copy->secondValue = secondValue;
    return copy;
}

// The list exists from the start because Clone dereferences it through CopyList.
DiscoveryRecord::DiscoveryRecord() : knownMembers(NewList<StringRef>()) {}

Ref<DiscoveryRecord> DiscoveryRecord::Clone() const
{
    Ref<DiscoveryRecord> copy = Vantix::New<DiscoveryRecord>();
    copy->discoveredAt = discoveredAt;
    copy->flag = flag;
    // Replaces the empty list made by the copy's constructor. Assigning the reference instead
    // would let a member added to one record show up in the other.
    copy->knownMembers = CopyList(knownMembers);
    return copy;
}

AchievementRecord::AchievementRecord() : reports(NewDictionary<int32_t, AchievementReport>()) {}

Ref<AchievementRecord> AchievementRecord::Clone() const
{
    Ref<AchievementRecord> copy = Vantix::New<AchievementRecord>();
    copy->unlocked = unlocked;
    copy->unlockedAt = unlockedAt;
    // The reports are structs held by value, so copying the entries already separates the two
    // records.
    copy->reports = CopyDictionary(reports);
    copy->progress = progress;
    return copy;
}

Ref<TrunkRecord> TrunkRecord::Clone() const
{
    Ref<TrunkRecord> copy = Vantix::New<TrunkRecord>();
    copy->typeId = typeId;
    copy->windowStart = windowStart;
    copy->windowDuration = windowDuration;
    return copy;
}

// A new record starts counting from the moment it is created, which makes construction depend on
// the game clock.
RewardProgress::RewardProgress() : startTime(GameClock::NowMilliseconds()) {}

Ref<RewardProgress> RewardProgress::Clone() const
{
    Ref<RewardProgress> copy = Vantix::New<RewardProgress>();
    copy->counter1 = counter1;
    copy->counter2 = counter2;
    // Overwrites the time the constructor has just stamped; without this line each copy would seem
    // to have started when it was cloned.
    copy->startTime = startTime;
    copy->earnings = earnings;
    copy->counter3 = counter3;
    copy->counter4 = counter4;
    copy->counter5 = counter5;
    copy->counter6 = counter6;
    return copy;
}

// Every container gets an empty instance here, because Clone walks them without null checks.
// pickupProgress and currentRewardEntryId get no value, and Clone copes with a missing
// pickupProgress.
PlayerState::PlayerState()
    : settings(Vantix::New<SettingsRecord>()),
      districts(NewDictionary<StringRef, Ref<DistrictRecord>>()),
      reachedGroups(NewDictionary<StringRef, Ref<GroupRecord>>()),
      discoveries(NewDictionary<StringRef, Ref<DiscoveryRecord>>()),
      cabbies(NewDictionary<StringRef, Ref<CabbieRecord>>()),
      cabbieRevealQueue(NewList<StringRef>()),
      globalModifiers(NewList<Ref<IncomeModifier>>()),
      groupModifiers(NewDictionary<StringRef, ListRef<Ref<IncomeModifier>>>()),
      pendingTrunkTypes(NewList<StringRef>()),
      trunks(NewList<Ref<TrunkRecord>>()),
      pickupCounts(NewDictionary<StringRef, int32_t>()),
      milestoneProgress(NewDictionary<StringRef, int32_t>()),
      milestoneCursor(NewDictionary<StringRef, int32_t>()),
      milestoneCursorWrapped(NewDictionary<StringRef, bool>()),
      achievements(NewDictionary<StringRef, Ref<AchievementRecord>>()),
      pendingAchievementReports(NewDictionary<int32_t, ListRef<StringRef>>()),
      trunkItemCounts(NewDictionary<StringRef, int32_t>()),
      currentTutorialStep(Vantix::Str(kFirstTutorialStep)),
      completedTutorialSteps(NewList<StringRef>()),
      unlockedDistricts(Vantix::New<Vantix::HashSet<StringRef>>()),
      revealedDistricts(Vantix::New<Vantix::HashSet<StringRef>>()),
      idCountsD(NewDictionary<StringRef, int32_t>()),
      rewardProgress(Vantix::New<RewardProgress>()),
      claimedRewardIds(Vantix::New<Vantix::HashSet<StringRef>>())
{
    currentLocationId = Vantix::Str("");
    currentGroupId = Vantix::Str("");
    reviewPromptVersion = Vantix::Str("");
    textFieldF = Vantix::Str("");
}

// The new record first receives the constructor's defaults, then every field is replaced from this
// one. A new field needs a line here, using the helper that fits it: direct assignment for values
// and strings, a copied container for plain entries, cloned items for records.
Ref<PlayerState> PlayerState::Clone() const
{
    Ref<PlayerState> c = Vantix::New<PlayerState>();
    c->cash = cash;
    c->lifetimeEarnings = lifetimeEarnings;
    c->runEarnings = runEarnings;
    c->premium = premium;
    c->currentLocationId = currentLocationId;
    c->currentGroupId = currentGroupId;
    c->gatedEventTime = gatedEventTime;
    c->worldCounter = worldCounter;
    c->boostBonus = boostBonus;
    c->reviewPromptTime = reviewPromptTime;
    c->reviewPromptVersion = reviewPromptVersion;
    c->lastProcessingTime = lastProcessingTime;
    c->timeStampD = timeStampD;
    c->timeStampE = timeStampE;
    c->settings = settings->Clone(); // a record without settings is broken: the null raises

    // These dictionaries hold mutable records, so copying just the container would leave both
    // states pointing at the same districts, cabbies and achievements.
    c->districts = CloneDictionaryItems(districts);
    c->reachedGroups = CloneDictionaryItems(reachedGroups);
    c->discoveries = CloneDictionaryItems(discoveries);
    c->cabbies = CloneDictionaryItems(cabbies);
    c->achievements = CloneDictionaryItems(achievements);
    c->cabbieRevealQueue = CopyList(cabbieRevealQueue);
    c->globalModifiers = CloneList(globalModifiers);
    c->pendingTrunkTypes = CopyList(pendingTrunkTypes);
    c->trunks = CloneList(trunks);
    c->completedTutorialSteps = CopyList(completedTutorialSteps);
    // The values are lists themselves, so the outer dictionary is rebuilt by hand and each list
    // cloned down to its modifiers. CopyDictionary would share the inner lists with the live
    // record.
    c->groupModifiers = NewDictionary<StringRef, ListRef<Ref<IncomeModifier>>>();
    for (auto kv : *groupModifiers)
        c->groupModifiers->Add(kv.key, CloneList(kv.value));
    // Also nested, but the inner lists hold immutable strings, so copying each list is deep
    // enough.
    c->pendingAchievementReports = NewDictionary<int32_t, ListRef<StringRef>>();
    for (auto kv : *pendingAchievementReports)
        c->pendingAchievementReports->Add(kv.key, CopyList(kv.value));
    c->pickupCounts = CopyDictionary(pickupCounts);
    // Get here is the reference's own pointer access, not the static PickupProgress::Get, so a
    // state without counters is copied without them.
    c->pickupProgress = pickupProgress.Get() != nullptr ? pickupProgress->Clone() : Ref<PickupProgress>();
    c->milestoneProgress = CopyDictionary(milestoneProgress);
    c->milestoneCursor = CopyDictionary(milestoneCursor);
    c->milestoneCursorWrapped = CopyDictionary(milestoneCursorWrapped);
    c->trunkItemCounts = CopyDictionary(trunkItemCounts);
    c->idCountsD = CopyDictionary(idCountsD);
    c->unlockedDistricts = CopySet(unlockedDistricts);
    c->revealedDistricts = CopySet(revealedDistricts);
    c->claimedRewardIds = CopySet(claimedRewardIds);

    c->lastSeenTime = lastSeenTime;
    c->lastSaveTime = lastSaveTime;
    c->playTime = playTime;
    c->textFieldF = textFieldF;
    c->prestigeNoticeShown = prestigeNoticeShown;
    c->prestigeLevel = prestigeLevel;
    c->bankedEarnings = bankedEarnings;
    c->currentTutorialStep = currentTutorialStep;
    c->stat1 = stat1;
    c->stat2 = stat2;
    c->stat3 = stat3;
    c->stat4 = stat4;
    c->stat5 = stat5;
    c->stat6 = stat6;
    c->stat7 = stat7;
    c->stat8 = stat8;
    c->stat9 = stat9;
    c->stat10 = stat10;
    c->stat11 = stat11;
    c->stat12 = stat12;
    c->stat13 = stat13;
    // Despite its name this is a plain integer, not a DiscoveryRecord, so assignment copies it
    // fully.
    c->discoveryRecord = discoveryRecord;
    c->tutorialFlag1 = tutorialFlag1;
    c->socialPromptAnswered = socialPromptAnswered;
    c->socialDisabled = socialDisabled;
    c->tutorialFlag2 = tutorialFlag2;
    c->tutorialFlag3 = tutorialFlag3;
    c->tutorialFlag4 = tutorialFlag4;
    c->tutorialFlag5 = tutorialFlag5;
    c->rewardNoticeFlag = rewardNoticeFlag;
    c->automaticEarnings = automaticEarnings;
    c->buyMode = buyMode;
    c->chargeRefillTime = chargeRefillTime;
    c->boostCharges = boostCharges;
    c->timeStampC = timeStampC;
    c->screenFlag = screenFlag;
    c->launchCount = launchCount;
    c->debugTimeOffset = debugTimeOffset;
    c->currentRewardEntryId = currentRewardEntryId;
    c->fieldK = fieldK;
    // Its own copy: sharing it would let the save worker serialise a record the game is
    // changing at the same time (a torn save).
    c->rewardProgress = rewardProgress == nullptr ? Ref<RewardProgress>() : rewardProgress->Clone();
    c->rewardCycleInitialised = rewardCycleInitialised;
    c->rewardPanelExpanded = rewardPanelExpanded;
    c->completionAcknowledged = completionAcknowledged;
    c->socialFlagB = socialFlagB;
    c->flag1 = flag1;
    c->flag2 = flag2;
    c->flag3 = flag3;
    c->flag4 = flag4;
    return c;
}
namespace
{
// Type names are needed because the modifier lists are declared with the abstract IncomeModifier:
// the JSON has to say whether an entry is timed or stamped before it can be created again.
Vantix::Json::Settings SaveSettings()
{
    // Every time: a registry reset (tests) must not leave saves unreadable.
    PlayerState::AllowSaveTypes();
    Vantix::Json::Settings settings;
    settings.writeTypeNames = true;
    return settings;
}
} // namespace

// A further modifier class that is to be saved has to be added here too. The abstract base is not
// listed, since no object is ever of exactly that class.
void PlayerState::AllowSaveTypes()
{
    Vantix::Json::AllowType(Vantix::ClassOf<TimedIncomeModifier>());
    Vantix::Json::AllowType(Vantix::ClassOf<StampedIncomeModifier>());
}

// Reads the record directly and makes no copy, so the state must not change until the call
// returns.
std::string PlayerState::ToJson(Ref<PlayerState> state)
{
    return Vantix::Json::Serialize(state, SaveSettings());
}

// Uses the same settings as ToJson, which also means the modifier classes are allowed before the
// first entry is read.
Ref<PlayerState> PlayerState::FromJson(std::string_view json)
{
    return Vantix::Json::Deserialize<Ref<PlayerState>>(json, SaveSettings());
}
} // namespace Game

VANTIX_DEFINE(Game::SettingsRecord, System::Object, "Assembly-CSharp.dll", "Game", "SettingsRecord", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GroupRecord, System::Object, "Assembly-CSharp.dll", "Game", "GroupRecord", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DiscoveryRecord, System::Object, "Assembly-CSharp.dll", "Game", "DiscoveryRecord", Vantix::kTypePublic) {}
// Registered as a struct, unlike the records around it: it lives by value inside the reports
// dictionary and has no Clone of its own.
VANTIX_DEFINE_STRUCT(Game::AchievementReport, "Assembly-CSharp.dll", "Game", "AchievementReport") {}
VANTIX_DEFINE(Game::AchievementRecord, System::Object, "Assembly-CSharp.dll", "Game", "AchievementRecord", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TrunkRecord, System::Object, "Assembly-CSharp.dll", "Game", "TrunkRecord", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardProgress, System::Object, "Assembly-CSharp.dll", "Game", "RewardProgress", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PlayerState, System::Object, "Assembly-CSharp.dll", "Game", "PlayerState", Vantix::kTypePublic) {}
