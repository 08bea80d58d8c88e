// The saved game: one record holding everything the player has earned and unlocked, written
// as the body of the game-state save. The save worker gets a deep copy (Clone), so nothing it
// serialises is shared with the live record.
#pragma once

#include <string>
#include <string_view>

#include "Game/Economy/EconomyRecords.h"

namespace Game
{
using Vantix::DictionaryRef;
using BigInt = Vantix::BigInteger;
template<class T> using HashSetRef = Ref<Vantix::HashSet<T>>;

struct SettingsRecord : System::Object
{
    VANTIX_OBJECT(SettingsRecord);
    VANTIX_FIELD(bool, notificationsOff) = false;
    VANTIX_FIELD(int32_t, volume1) = 0;
    VANTIX_FIELD(int32_t, volume2) = 0;
    Ref<SettingsRecord> Clone() const;
};

struct GroupRecord : System::Object
{
    VANTIX_OBJECT(GroupRecord);
    VANTIX_FIELD(int64_t, reachedAt) = 0;
    VANTIX_FIELD(int64_t, secondValue) = -1;
    Ref<GroupRecord> Clone() const;
};

struct DiscoveryRecord : System::Object
{
    VANTIX_OBJECT(DiscoveryRecord);
    VANTIX_FIELD(int64_t, discoveredAt) = 0;
    VANTIX_FIELD(bool, flag) = false;
    VANTIX_FIELD(ListRef<StringRef>, knownMembers);
    DiscoveryRecord();
    Ref<DiscoveryRecord> Clone() const;
};

struct AchievementReport
{
    VANTIX_STRUCT(AchievementReport);
    VANTIX_FIELD(int32_t, state) = 0;
};

struct AchievementRecord : System::Object
{
    VANTIX_OBJECT(AchievementRecord);
    VANTIX_FIELD(bool, unlocked) = false;
    VANTIX_FIELD(int64_t, unlockedAt) = 0;
    VANTIX_FIELD((DictionaryRef<int32_t, AchievementReport>), reports);
    VANTIX_FIELD(BigInt, progress);
    AchievementRecord();
    Ref<AchievementRecord> Clone() const;
};

struct TrunkRecord : System::Object
{
    VANTIX_OBJECT(TrunkRecord);
    VANTIX_FIELD(StringRef, typeId);
    VANTIX_FIELD(int64_t, windowStart) = 0;
    VANTIX_FIELD(int64_t, windowDuration) = 0;
    Ref<TrunkRecord> Clone() const;
};

// Progress towards the current reward of the reward cycle.
struct RewardProgress : System::Object
{
    VANTIX_OBJECT(RewardProgress);
    VANTIX_FIELD(BigInt, counter1);
    VANTIX_FIELD(BigInt, counter2);
    VANTIX_FIELD(int64_t, startTime) = 0;
    VANTIX_FIELD(BigInt, earnings);
    VANTIX_FIELD(BigInt, counter3);
    VANTIX_FIELD(BigInt, counter4);
    VANTIX_FIELD(BigInt, counter5);
    VANTIX_FIELD(BigInt, counter6);
    RewardProgress();
    Ref<RewardProgress> Clone() const;
};

// The counters the pickups keep across sessions: the next spawn time (-1: not scheduled), the
// rare streak, the last allowance refill (local clock) and the allowances left today, keyed by
// the kind's name.
struct PickupProgress : System::Object
{
    VANTIX_OBJECT(PickupProgress);
    VANTIX_FIELD(int64_t, nextPickupTime) = -1;
    VANTIX_FIELD(int32_t, rareStreak) = 0;
    VANTIX_FIELD(int64_t, allowanceRefillTime) = 0;
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), allowances);

    PickupProgress();
    Ref<PickupProgress> Clone() const;
    // The saved player's counters when the services root is up, else the process's own (tools,
    // tests without a player).
    static Ref<PickupProgress> Get();
    static void Set(Ref<PickupProgress> progress);
    static void Reset();
};

struct PlayerState : System::Object
{
    VANTIX_OBJECT(PlayerState);
    VANTIX_FIELD(BigInt, cash);
    VANTIX_FIELD(BigInt, lifetimeEarnings);
    VANTIX_FIELD(BigInt, runEarnings);
    VANTIX_FIELD(BigInt, premium);
    VANTIX_FIELD(StringRef, currentLocationId);
    VANTIX_FIELD(StringRef, currentGroupId);
    VANTIX_FIELD(int64_t, gatedEventTime) = -1;
    VANTIX_FIELD(int32_t, worldCounter) = 0;
    VANTIX_FIELD(int64_t, reviewPromptTime) = -1;
    VANTIX_FIELD(StringRef, reviewPromptVersion);
    VANTIX_FIELD(int64_t, lastProcessingTime) = 0;
    VANTIX_FIELD(int64_t, timeStampD) = -1;
    VANTIX_FIELD(int64_t, timeStampE) = -1;
    VANTIX_FIELD(Ref<SettingsRecord>, settings);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<DistrictRecord>>), districts);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<GroupRecord>>), reachedGroups);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<DiscoveryRecord>>), discoveries);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<CabbieRecord>>), cabbies);
    VANTIX_FIELD(ListRef<StringRef>, cabbieRevealQueue);
    VANTIX_FIELD(ListRef<Ref<IncomeModifier>>, globalModifiers);
    VANTIX_FIELD((DictionaryRef<StringRef, ListRef<Ref<IncomeModifier>>>), groupModifiers);
    VANTIX_FIELD(ListRef<StringRef>, pendingTrunkTypes);
    VANTIX_FIELD(ListRef<Ref<TrunkRecord>>, trunks);
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), pickupCounts);
    VANTIX_FIELD(Ref<PickupProgress>, pickupProgress);
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), milestoneProgress);
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), milestoneCursor);
    VANTIX_FIELD((DictionaryRef<StringRef, bool>), milestoneCursorWrapped);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<AchievementRecord>>), achievements);
    VANTIX_FIELD((DictionaryRef<int32_t, ListRef<StringRef>>), pendingAchievementReports);
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), trunkItemCounts);
    VANTIX_FIELD(int64_t, lastSeenTime) = 0;
    VANTIX_FIELD(int64_t, lastSaveTime) = 0;
    VANTIX_FIELD(int64_t, playTime) = 0;
    VANTIX_FIELD(StringRef, textFieldF);
    VANTIX_FIELD(bool, prestigeNoticeShown) = false;
    VANTIX_FIELD(BigInt, prestigeLevel);
    VANTIX_FIELD(BigInt, bankedEarnings);
    VANTIX_FIELD(StringRef, currentTutorialStep);
    VANTIX_FIELD(ListRef<StringRef>, completedTutorialSteps);
    VANTIX_FIELD(BigInt, stat1);
    VANTIX_FIELD(BigInt, stat2);
    VANTIX_FIELD(BigInt, stat3);
    VANTIX_FIELD(BigInt, stat4);
    VANTIX_FIELD(BigInt, stat5);
    VANTIX_FIELD(BigInt, stat6);
    VANTIX_FIELD(BigInt, stat7);
    VANTIX_FIELD(BigInt, stat8);
    VANTIX_FIELD(BigInt, stat9);
    VANTIX_FIELD(BigInt, stat10);
    VANTIX_FIELD(BigInt, stat11);
    VANTIX_FIELD(BigInt, stat12);
    VANTIX_FIELD(BigInt, stat13);
    VANTIX_FIELD(int32_t, discoveryRecord) = 1;
    VANTIX_FIELD(HashSetRef<StringRef>, unlockedDistricts);
    VANTIX_FIELD(HashSetRef<StringRef>, revealedDistricts);
    VANTIX_FIELD(bool, tutorialFlag1) = false;
    // The social sign-in prompt was answered, and the answer was no: it is not asked again.
    VANTIX_FIELD(bool, socialPromptAnswered) = false;
    VANTIX_FIELD(bool, socialDisabled) = false;
    VANTIX_FIELD(bool, tutorialFlag2) = false;
    VANTIX_FIELD(bool, tutorialFlag3) = false;
    VANTIX_FIELD(bool, tutorialFlag4) = false;
    VANTIX_FIELD(bool, tutorialFlag5) = false;
    VANTIX_FIELD(bool, rewardNoticeFlag) = false;
    VANTIX_FIELD(bool, automaticEarnings) = true;
    VANTIX_FIELD(int32_t, buyMode) = 0;
    VANTIX_FIELD(int64_t, chargeRefillTime) = -1;
    VANTIX_FIELD(int64_t, boostCharges) = 0;
    VANTIX_FIELD(double, boostBonus) = 0.0;
    VANTIX_FIELD(int64_t, timeStampC) = 0;
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), idCountsD);
    VANTIX_FIELD(bool, screenFlag) = false;
    VANTIX_FIELD(BigInt, launchCount);
    VANTIX_FIELD(int64_t, debugTimeOffset) = 0;
    VANTIX_FIELD(StringRef, currentRewardEntryId);
    VANTIX_FIELD(int64_t, fieldK) = 0;
    VANTIX_FIELD(Ref<RewardProgress>, rewardProgress);
    VANTIX_FIELD(bool, rewardCycleInitialised) = false;
    VANTIX_FIELD(bool, rewardPanelExpanded) = false;
    VANTIX_FIELD(bool, completionAcknowledged) = false;
    VANTIX_FIELD(bool, socialFlagB) = false;
    VANTIX_FIELD(HashSetRef<StringRef>, claimedRewardIds);
    VANTIX_FIELD(bool, flag1) = false;
    VANTIX_FIELD(bool, flag2) = false;
    VANTIX_FIELD(bool, flag3) = false;
    VANTIX_FIELD(bool, flag4) = false;

    static constexpr const char* kFirstTutorialStep = "welcome";

    PlayerState();
    // A copy that shares nothing mutable with this record (the save worker serialises it
    // while the game goes on changing the live one).
    Ref<PlayerState> Clone() const;

    // The save body: modifiers are stored with their class name, which only the two modifier
    // classes may carry.
    static std::string ToJson(Ref<PlayerState> state);
    static Ref<PlayerState> FromJson(std::string_view json);
    // Lets the save JSON name the record's polymorphic member classes (before any save or load).
    static void AllowSaveTypes();

    // The game-state save file under the engine's persistent data folder.
    static StringRef GetSavePath();
    // A new player's record from the master data's start settings; a missing trunk type or start
    // settings raises and the set-up stops there.
    static void SetUpNewGame(Ref<PlayerState> state);
    // The part of the set-up a prestige repeats: the starting group, location, cash and districts.
    static void ResetRun(Ref<PlayerState> state);
};
} // namespace Game
