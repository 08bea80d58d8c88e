// The services root: the one object through which game code reaches the player's saved state
// and the rules that change it. It owns the persistent host (GameStateHost: the record, play
// time and when the record is saved), the context every state service shares, the services in
// a fixed order, one cached facade per service and fresh handles per district or cabbie.
// Main thread only; save results come back from the save worker and are handed over through
// a locked queue the host drains on its next frame.
#pragma once

#include "Game/Economy/GameService.h"
#include "Game/Economy/Trunks.h"
#include "Game/Achievements/AchievementTracker.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct MasterData;
struct CatalogueEntry;
struct AchievementDefinition;
struct GameServices;

// ---- the services -------------------------------------------------------------------------

struct MilestoneReward;
struct CabbieHandle;
struct DistrictHandle;

// The levels one purchase buys and their total cost.
struct BulkPurchase : System::Object
{
    VANTIX_OBJECT(BulkPurchase);
    VANTIX_FIELD(int32_t, levelCount) = 0;
    VANTIX_FIELD(BigInt, totalCost);
};

// A district's milestone: the threshold level and what reaching it grants.
struct Milestone : System::Object
{
    VANTIX_OBJECT(Milestone);
    VANTIX_FIELD(int32_t, level) = 0;
    VANTIX_FIELD(Ref<MilestoneReward>, reward);
};

// Districts: ownership, unlocking, the cabbie driving each, levels (one at a time or in bulk)
// and the milestone rewards granted at threshold levels.
struct DistrictService : GameService
{
    VANTIX_OBJECT(DistrictService);
    VANTIX_FIELD((DictionaryRef<StringRef, ListRef<Ref<Milestone>>>), m_Milestones, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Ref<DistrictHandle>>, m_Handles, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_PurchaseLock, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(Vantix::ArrayRef<StringRef>, m_BuyModeLabels, Vantix::kFieldPrivate);
    // Districts already reported as asked for a cabbie they do not have (one line each).
    VANTIX_FIELD(Ref<Vantix::HashSet<StringRef>>, m_ReportedWithoutCabbie, Vantix::kFieldPrivate);

    static constexpr const char* kUnlockedMessage = "DistrictUnlocked";
    static constexpr int32_t kBuyModeCount = 4;
    // The buy modes' names, in mode order; a label's text key is the prefix and the name.
    static constexpr const char* kBuyModeNames[kBuyModeCount] = {"One", "Ten", "Hundred", "Max"};
    static constexpr const char* kBuyModeLabelPrefix = "buy_mode.";

    DistrictService() = default;
    explicit DistrictService(Ref<GameContext> c) : GameService(c) {}
    bool IsOwned(StringRef districtId);
    int32_t GetOwnedCount();
    int32_t GetHighestLevel();
    // What the owned districts pay in an hour at their current levels, before modifiers.
    double GetIncomePerHour();
    int32_t GetLevel(StringRef id);
    int32_t GetLevelIndex(StringRef id) { return State()->districts->Get(id)->level - 1; }
    // Levels run from 1 to the number of level costs + 1.
    bool IsMaxLevel(StringRef id);
    BigInt GetNextLevelCost(StringRef id);
    // A new district driven by a cabbie the player owns that drives nowhere yet; false (with a
    // warning) for an owned district, an unknown or busy cabbie or an unknown district.
    bool UnlockDistrict(StringRef id, StringRef cabbieId);
    // Pays the price, then unlocks.
    bool BuyDistrict(StringRef id, StringRef cabbieId);
    // Up to n levels while the cash covers the next cost; each level may grant its milestone.
    // Returns how many were bought.
    int32_t BuyLevels(StringRef id, int32_t n);
    // One level without payment (rewards); false at the maximum level or for a district not owned.
    bool LevelUpFree(StringRef id);
    // What a purchase in the current buy mode would buy: modes 0 to 2 count the levels whatever
    // the cash, mode 3 as many as the cash covers.
    Ref<BulkPurchase> GetBulkPurchase(StringRef id);
    int32_t CountAffordableLevelUps();
    // The next district in unlocking order can be bought now: no purchase lock, its price in
    // cash and an owned cabbie of its group free to drive it.
    bool CanBuyNextDistrict();
    static int32_t BuyCountOf(int32_t mode);
    // The mode's text in the current language, looked up once for every mode; empty for a mode
    // out of range.
    StringRef GetBuyModeLabel(int32_t mode);
    int32_t GetBuyMode() { return State()->buyMode; }
    void SetBuyMode(int32_t mode) { State()->buyMode = mode; }
    bool GetAutoEarnings() { return State()->automaticEarnings; }
    void SetAutoEarnings(bool on) { State()->automaticEarnings = on; }
    bool GetScreenFlag() { return State()->screenFlag; }
    void SetScreenFlag(bool on) { State()->screenFlag = on; }
    bool GetPurchaseLock() const { return m_PurchaseLock; }
    void SetPurchaseLock(bool on) { m_PurchaseLock = on; }
    // A district operation the game does not offer: always raises ZavelException.
    [[noreturn]] static void Unsupported();

    // The cabbie driving a district. HasAssignedCabbie raises for a district not owned.
    bool HasAssignedCabbie(StringRef id);
    // The cabbie's id; empty, with an information line (once per district), without one.
    StringRef GetAssignedCabbie(StringRef id);
    StringRef GetAssignedCabbieOrEmpty(StringRef id);
    // False (with an error) when the district has a cabbie already; restarts its earnings clock.
    bool SetAssignedCabbie(StringRef id, StringRef cabbieId);
    bool ClearAssignedCabbie(StringRef id);
    bool WasEverUnlocked(StringRef id) { return State()->unlockedDistricts->Contains(id); }
    // Owned districts only: the unlocked set and the milestone progress stay (the prestige reset).
    void ClearDistricts() { State()->districts->Clear(); }
    bool AreAllDistrictsOwned();
    // Both the district and its cabbie carry the curve; false without a cabbie.
    bool SharesCurve(StringRef id, StringRef curveId);
    // The catalogue entry that lists the district; null when none does.
    Ref<CatalogueEntry> GetCatalogueEntry(StringRef id);
    // Revealed districts show their name and picture before they are owned; owning one reveals it.
    bool IsRevealed(StringRef id) { return State()->revealedDistricts->Contains(id); }
    void RevealDistrict(StringRef id) { State()->revealedDistricts->Add(id); }
    ListRef<Ref<DistrictHandle>> GetOwnedDistrictHandles();
    // The bonus table of a kind that the district shares with its cabbie (a curve tag both list
    // whose record has that kind); null without one or without a cabbie.
    StringRef GetMilestone(StringRef id, int32_t kind);

    // Milestones, in threshold order. GetMilestones raises KeyNotFoundException for a district
    // without milestones; the counts and indexes read 0 or -1 for it.
    ListRef<Ref<Milestone>> GetMilestones(StringRef id);
    int32_t GetMilestoneCount(StringRef id);
    int32_t CountReachedMilestones(StringRef id);
    int32_t GetNextMilestoneIndex(StringRef id);
    Ref<Milestone> GetNextMilestone(StringRef id);
    int32_t GetNextMilestoneLevel(StringRef id);
    int32_t GetPreviousMilestoneLevel(StringRef id);
    float GetMilestoneProgress(StringRef id);
    int32_t GetLastRewardedMilestone(StringRef id);
    int32_t CountRewardedMilestones(StringRef id);
    ListRef<Ref<Milestone>> GetUnrewardedMilestones(StringRef id);
    int32_t GetNextUnrewardedMilestoneLevel(StringRef id);
    int32_t GetMilestoneCursor(StringRef id);
    void AdvanceMilestoneCursor(StringRef id);
    bool HasCursorWrapped(StringRef id);

    // ---- timed earnings ----
    // Milliseconds of one trip at a level, slowed or sped by the console's time scale.
    static double GetTripDuration(StringRef id, int32_t level);
    // Trips an hour with a cabbie (the assigned one in the short form), faster by the kind-0
    // table the district shares with that cabbie.
    double GetTripsPerHour(StringRef id, StringRef cabbieId, int32_t level);
    double GetTripsPerHour(StringRef id, int32_t level) { return GetTripsPerHour(id, GetAssignedCabbieOrEmpty(id), level); }
    // What one trip earns with a cabbie: its own level's value, raised by the global curve when
    // the district features that cabbie.
    float GetCabbieTripValue(StringRef id, StringRef cabbieId, int32_t level);
    // Counts the time since the district's last update (plus `extra`) through its modifiers and
    // pays whole amounts into cash. True when something was counted. `paid` receives the payment.
    bool UpdateEarnings(StringRef id, int64_t extra, bool forced);
    bool UpdateEarningsUntil(StringRef id, int64_t end, bool forced, BigInt* paid = nullptr);
    void ResetEarningsClock(StringRef id);
    int32_t GetCollectableAmount(StringRef id);
    bool IsReadyToCollect(StringRef id);
    // Pays the accrued amount (only when ready unless forced) and restarts the clock.
    BigInt Collect(StringRef id, bool forced);
    BigInt PayInstantTrips(StringRef id, int32_t trips);
    double GetTripIncome(StringRef id);
    double GetTripIncomePrestigeOnly(StringRef id);
    // The global curve at the reached milestones when the district's featured cabbie drives it; else 1.
    float GetFeaturedBonusFactor(StringRef id);
    // [from, to) cut by the district's modifiers (global, then its group's), each piece with its
    // factor and the collection bonus of the district's catalogue entry.
    static ListRef<EarningsSegment> BuildTimeSegments(StringRef id, int64_t from, int64_t to);
    // What one level-1 trip with the cabbie would earn now, through every income modifier of the
    // district's entry and the kind-3 bonus table the district shares with that cabbie.
    double GetProspectiveTripIncome(StringRef id, StringRef cabbieId);
    // Hourly income at the current level against the level-1 trip rate at the reference rate.
    double GetRateSummary(StringRef id);
    // The bonus table of a kind listed by both the district and a cabbie (any cabbie).
    StringRef GetSharedCurve(StringRef id, StringRef cabbieId, int32_t kind);

    // The flow variable that sums what forced updates paid (the catch-up's total).
    static constexpr const char* kForcedEarningsVariable = "catchUpEarnings";

private:
    double SpedUpTrip(StringRef id, StringRef cabbieId, double trip);
    ListRef<Ref<Milestone>> MilestonesOrNull(StringRef id);
    void GrantDueMilestone(StringRef id);
    void GrantReward(Ref<MilestoneReward> reward);
    void AfterLevelGained(StringRef id);
    // The district view works its totals out again after its refresh delay.
    void RequestViewRefresh();
};

// Cabbies: cards, ownership, level-ups, the district each drives in, handles by group and the
// queue of newly acquired cabbies the reveal popup shows.
struct CabbieService : GameService
{
    VANTIX_OBJECT(CabbieService);
    VANTIX_FIELD(ListRef<Ref<CabbieHandle>>, m_Handles, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, ListRef<Ref<CabbieHandle>>>), m_Groups, Vantix::kFieldPrivate);

    static constexpr const char* kAcquiredMessage = "CabbieAcquired";
    static constexpr const char* kLevelledUpMessage = "CabbieLevelledUp";

    CabbieService() = default;
    explicit CabbieService(Ref<GameContext> c);
    bool IsOwned(StringRef cabbieId);
    int32_t GetOwnedCount() { return State()->cabbies->Count(); }
    // A cabbie the player does not own yet is acquired at level 1 with the cards; a count below
    // 1 changes nothing and logs an error.
    void AddCards(StringRef cabbieId, int32_t count);
    int64_t GetAcquiredTime(StringRef cabbieId);
    int32_t GetLevel(StringRef id);
    int64_t GetCardCount(StringRef id);
    BigInt GetLevelUpCost(StringRef id);
    int32_t GetCardsRequired(StringRef id, int32_t offset);
    float GetLevelValue(StringRef id, int32_t offset);
    int32_t GetLevelUpCount(StringRef id);
    bool IsMaxLevel(StringRef id);
    bool CanLevelUp(StringRef id);
    // Pays the cost and spends the cards of one level; false (with a warning) when the cabbie
    // is not owned, at its maximum level, its definition lacks a cost for a card entry, or the
    // cash or cards fall short.
    bool TryLevelUp(StringRef id);
    bool HasAssignedDistrict(StringRef id);
    StringRef GetAssignedDistrict(StringRef id);
    void SetAssignedDistrict(StringRef id, StringRef districtId);
    StringRef GetGroupOf(StringRef id);
    ListRef<StringRef> GetAllCabbieIds();
    DictionaryRef<StringRef, int32_t> CountOwnedPerGroup();
    ListRef<StringRef> GetOwnedMembersOfGroup(StringRef groupId);
    ListRef<StringRef> GetUnownedMembersOfGroup(StringRef groupId);
    ListRef<Ref<CabbieHandle>> GetAllHandles();
    ListRef<Ref<CabbieHandle>> GetHandlesOfGroup(StringRef groupId);
    ListRef<StringRef> GetRevealQueue() { return State()->cabbieRevealQueue; }
    void EnqueueReveal(StringRef id);
    void RemoveReveal(StringRef id);
    void ClearRevealQueue();
    // Keeps only the first starting cabbie of the new-game settings (KeyNotFoundException when
    // it is not owned).
    void ResetToStartingCabbie();

private:
    void RefreshHandles();
};

struct GroupProgressService : GameService
{
    VANTIX_OBJECT(GroupProgressService);
    GroupProgressService() = default;
    explicit GroupProgressService(Ref<GameContext> c) : GameService(c) {}
    void MarkReached(StringRef groupId);
    // Fills in a missing record from the earliest discovery of the group's members; an id that
    // is neither reached nor defined raises KeyNotFoundException.
    bool IsReached(StringRef groupId);
    static ListRef<StringRef> GetDiscoveredMembers(StringRef groupId);
    void ClearAll();
};

struct DiscoveryService : GameService
{
    VANTIX_OBJECT(DiscoveryService);
    static constexpr const char* kDiscoveredMessage = "OnLocationDiscovered";
    DiscoveryService() = default;
    explicit DiscoveryService(Ref<GameContext> c) : GameService(c) {}
    void Record(StringRef id);
    bool IsRecorded(StringRef id);
    bool HasMember(StringRef id, StringRef memberId);
    void AddMember(StringRef id, StringRef memberId);
    void ClearAll();
    static Ref<CatalogueEntry> GetCurrentLocationEntry();
};

struct SettingsService : GameService
{
    VANTIX_OBJECT(SettingsService);
    // Volume 1 is the music, volume 2 the sound; the messages reach SoundEffects' handlers.
    static constexpr const char* kVolume1Message = "OnMusicVolume";
    static constexpr const char* kVolume2Message = "OnSoundVolume";
    SettingsService() = default;
    // Tells the notification service the stored switch.
    explicit SettingsService(Ref<GameContext> c);
    bool AreNotificationsEnabled();
    void SetNotificationsEnabled(bool enabled);
    int32_t GetVolume1() { return State()->settings->volume1; }
    int32_t GetVolume2() { return State()->settings->volume2; }
    void SetVolume1(int32_t level) { SetVolume(level, true); }
    void SetVolume2(int32_t level) { SetVolume(level, false); }

private:
    void SetVolume(int32_t level, bool first);
};

// One line of an income breakdown: kinds 0 (a district's collection bonus), 1 (a district's
// income bonus), 3 (another modifier), 4 (an item boost), 5 (the charge boost), 6 (prestige).
struct IncomeBreakdownEntry : System::Object
{
    VANTIX_OBJECT(IncomeBreakdownEntry);
    VANTIX_FIELD(int64_t, endTime) = 0;
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(StringRef, cabbieId);
    VANTIX_FIELD(double, value) = 0.0;
};

// The income modifiers of the record: global ones, per-group ones, the boosts and the boost bonus.
struct BoostService : GameService
{
    VANTIX_OBJECT(BoostService);
    VANTIX_FIELD((DictionaryRef<StringRef, StringRef>), m_GroupOfEntry, Vantix::kFieldPrivate);

    static constexpr const char* kChargeBoostKey = "chargeBoost";
    static constexpr const char* kItemBoostKey = "itemBoost";
    static constexpr const char* kPrestigeMultiplierKey = "prestige";
    static constexpr const char* kModifiersChangedMessage = "OnModifiersChanged";
    static constexpr const char* kBoostBonusChangedMessage = "OnBoostBonusChanged";

    BoostService() = default;
    explicit BoostService(Ref<GameContext> c) : GameService(c) {}
    ListRef<Ref<IncomeModifier>> GetGlobalModifiers() { return State()->globalModifiers; }
    ListRef<Ref<IncomeModifier>> GetGlobalModifiersExcept(HashSetRef<StringRef> keys);
    // The group's own list (a new empty one for an unknown or empty id).
    ListRef<Ref<IncomeModifier>> GetGroupModifiers(StringRef groupId);
    ListRef<Ref<IncomeModifier>> GetGroupModifiersExcept(StringRef groupId, HashSetRef<StringRef> keys);
    ListRef<Ref<IncomeModifier>> GetAllModifiers(StringRef entryId);
    // The group listing the catalogue entry; KeyNotFoundException when none does.
    StringRef GetGroupOf(StringRef entryId);
    void AddGlobalModifier(Ref<IncomeModifier> m);
    void AddGroupModifier(StringRef groupId, Ref<IncomeModifier> m);
    void RemoveGlobalModifier(Ref<IncomeModifier> m);
    double GetBoostMultiplier();
    void IncreaseBoostBonus();
    void RefreshRunningBoost();
    bool ActivateDefaultBoost();
    // Seconds the charge boost still runs; 0 without one.
    float GetRemainingSeconds();
};

// The lifetime counters of the record: stat1..stat13 are the counters 1 to 13.
struct StatsService : GameService
{
    VANTIX_OBJECT(StatsService);
    StatsService() = default;
    explicit StatsService(Ref<GameContext> c) : GameService(c) {}
    BigInt GetCounter(int32_t n);
    void SetCounter(int32_t n, const BigInt& v);
    int32_t GetDiscoveryRecord() { return State()->discoveryRecord; }
    void SetDiscoveryRecord(int32_t v) { State()->discoveryRecord = v; }
    BigInt GetLifetimeEarnings() { return State()->lifetimeEarnings; }
    BigInt GetRunEarnings() { return State()->runEarnings; }
    void IncrementKindCount(StringRef typeId);

private:
    BigInt& Counter(int32_t n);
};

struct PrestigeTable;
struct PrestigeService : GameService
{
    VANTIX_OBJECT(PrestigeService);
    static constexpr const char* kDoneCondition = "prestigeDone";
    static constexpr const char* kMultiplierBeforeVariable = "prestigeMultiplierBefore";
    static constexpr const char* kMultiplierAfterVariable = "prestigeMultiplierAfter";
    // The first ordered entry's income multiplier before the reset, without its bonuses.
    static constexpr const char* kIncomeMultiplierVariable = "prestigeIncomeMultiplier";
    // Left false after the restart, beside the results, for the screens that follow.
    static constexpr const char* kFlagVariable = "prestigeFlag";
    PrestigeService() = default;
    explicit PrestigeService(Ref<GameContext> c) : GameService(c) {}
    BigInt GetRunEarnings() { return State()->runEarnings; }
    void SetRunEarnings(const BigInt& v) { State()->runEarnings = v; }
    // The data's level table; ArgumentException for one that cannot answer every level.
    static Ref<PrestigeTable> Table();
    BigInt GetLevel() { return State()->prestigeLevel; }
    // The developer console's setters of the stored level and the banked earnings.
    void SetLevel(const BigInt& v) { State()->prestigeLevel = v; }
    BigInt GetBankedEarnings() { return State()->bankedEarnings; }
    void SetBankedEarnings(const BigInt& v) { State()->bankedEarnings = v; }
    bool GetNoticeShown() { return State()->prestigeNoticeShown; }
    void SetNoticeShown(bool v) { State()->prestigeNoticeShown = v; }
    // T, X and X + B of the stored level and the run.
    BigInt GetThreshold();
    BigInt GetExcess();
    BigInt GetTotal();
    // Banks the run's surplus and stores the reached level; returns the new banked earnings.
    BigInt Bank();
    void IncrementPrestigeCount() { State()->stat10 = State()->stat10 + BigInt(1); }
    // Cash, run earnings, location and starting districts of a new run.
    void ResetRunState();
    bool CanPrestige();
    static int32_t GetMaxLevelIndex();
    static bool IsBeyondTable(const BigInt& level);
    bool IsLevelBeyondTable(int32_t a);
    BigInt ComputeLevel();
    BigInt GetRequirement(int32_t a);
    BigInt GetBonus(int32_t a);
    // The progress bar towards level L + a + 1, L being the level a prestige would reach now.
    BigInt GetSpan(int32_t a);
    BigInt GetProgress(int32_t a);
    double GetProgressRatio();
};

enum class AchievementPlatform : int32_t
{
    Instant,
    Social,
};

struct AchievementService : GameService
{
    VANTIX_OBJECT(AchievementService);
    static constexpr const char* kUnlockedEvent = "achievement_unlocked";
    AchievementService() = default;
    explicit AchievementService(Ref<GameContext> c) : GameService(c) {}
    ListRef<StringRef> GetPending(int32_t platform);
    bool IsUnlocked(StringRef id);
    void Unlock(StringRef id);
    BigInt AddProgress(StringRef id, const BigInt& amount);
    BigInt GetProgress(StringRef id);
    void MarkReported(int32_t platform, StringRef id, bool confirmed);

private:
    Ref<AchievementRecord> RecordOf(StringRef id);
};

struct TutorialService : GameService
{
    VANTIX_OBJECT(TutorialService);
    VANTIX_FIELD(ListRef<StringRef>, pendingCompleted);
    VANTIX_FIELD(StringRef, pendingCurrent);
    VANTIX_FIELD(HashSetRef<StringRef>, shown);
    VANTIX_FIELD(bool, sessionFlagA) = false;
    VANTIX_FIELD(bool, sessionFlagB) = false;
    VANTIX_FIELD(bool, sessionFlagC) = false;

    static constexpr const char* KeyTutorialStep = "first_district";
    static constexpr const char* GateTutorialStep = "first_level_up";
    static constexpr const char* FinalTutorialStep = "tutorial_done";
    static constexpr const char* TutorialStepRemovedMessage = "OnTutorialStepRemoved";

    TutorialService() = default;
    explicit TutorialService(Ref<GameContext> c);
    StringRef GetCurrentStep();
    bool IsStepCompleted(StringRef step);
    bool IsNotStarted();
    bool IsKeyStepCompleted();
    bool IsFinished();
    void RecordCompletedStep(StringRef step, bool deferred);
    // Moves the deferred completed steps into the saved list, in order.
    void CommitPendingSteps();
    void SetCurrentStep(StringRef step, bool deferred);
    void RemoveCompletedSteps(Vantix::ArrayRef<StringRef> steps);
    bool MarkShown(StringRef id);
    bool Unmark(StringRef id);
    bool IsMarked(StringRef id);
};

struct RewardCycleEntry;
struct RewardCycleService : GameService
{
    VANTIX_OBJECT(RewardCycleService);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<RewardCycleEntry>>), table);
    VANTIX_FIELD(ListRef<StringRef>, chain);
    // The current location's income multiplier as the goal display last sampled it (goal kind 7).
    VANTIX_FIELD(BigInt, sampledIncomeMultiplier);

    RewardCycleService() = default;
    explicit RewardCycleService(Ref<GameContext> c) : GameService(c) {}
    VANTIX_OVERRIDE(void, Initialize, ());
    StringRef GetCurrentEntryId();
    Ref<RewardCycleEntry> GetCurrentEntry();
    void SetCurrentEntry(StringRef id);
    void ClaimCurrent();
    bool IsClaimed(StringRef id) { return State()->claimedRewardIds->Contains(id); }
    // The table's entry of that id; KeyNotFoundException for an id the table does not hold.
    Ref<RewardCycleEntry> GetEntry(StringRef id);
    // The goal's measured value (-1 for an unknown kind); kind 7 reads the last sample.
    BigInt GetGoalValue(int32_t kind);
    // Samples the income multiplier of the current location, truncated to a whole number.
    void SampleIncomeMultiplier();

private:
    void Build();
    // The goal after `current`: the first chain entry not yet claimed (other than `current`),
    // else a draw from the pool that avoids `current` while the pool has another id.
    StringRef ChooseNext(StringRef current);
};

// ---- facades and handles --------------------------------------------------------------------

struct DistrictFacade : System::Object
{
    VANTIX_OBJECT(DistrictFacade);
    VANTIX_FIELD(Ref<DistrictService>, service);
    static constexpr const char* kCabbieChangedMessage = "DistrictCabbieChanged";
    DistrictFacade() = default;
    explicit DistrictFacade(Ref<DistrictService> s) : service(s) {}
    bool IsOwned(StringRef id) { return service->IsOwned(id); }
    bool IsReadyToCollect(StringRef id) { return service->IsReadyToCollect(id); }
    bool IsOwnedInState(StringRef id) { return service->State()->districts->ContainsKey(id); }
    int32_t GetOwnedCount() { return service->GetOwnedCount(); }
    int32_t GetHighestLevel() { return service->GetHighestLevel(); }
    double GetIncomePerHour() { return service->GetIncomePerHour(); }
    bool UnlockDistrict(StringRef id, StringRef cabbieId) { return service->UnlockDistrict(id, cabbieId); }
    bool BuyDistrict(StringRef id, StringRef cabbieId) { return service->BuyDistrict(id, cabbieId); }
    bool HasAssignedCabbie(StringRef id) { return service->HasAssignedCabbie(id); }
    StringRef GetAssignedCabbie(StringRef id) { return service->GetAssignedCabbie(id); }
    int32_t GetLevelIndex(StringRef id) { return service->GetLevelIndex(id); }
    int32_t GetReachedMilestoneCount(StringRef id) { return service->CountReachedMilestones(id); }
    int32_t CountRewardedMilestones(StringRef id) { return service->CountRewardedMilestones(id); }
    int32_t GetMilestoneCursor(StringRef id) { return service->GetMilestoneCursor(id); }
    void AdvanceMilestoneCursor(StringRef id) { service->AdvanceMilestoneCursor(id); }
    bool HasCursorWrapped(StringRef id) { return service->HasCursorWrapped(id); }
    bool WasEverUnlocked(StringRef id) { return service->WasEverUnlocked(id); }
    void ClearDistricts() { service->ClearDistricts(); }
    bool AreAllDistrictsOwned() { return service->AreAllDistrictsOwned(); }
    bool HasDistrict(StringRef id) { return service->IsOwned(id); }
    // The player has seen the panel for owning every district and said so.
    bool IsCompletionAcknowledged() { return service->State()->completionAcknowledged; }
    void SetCompletionAcknowledged(bool v) { service->State()->completionAcknowledged = v; }
    bool IsRevealed(StringRef id) { return service->IsRevealed(id); }
    // The district's recorded level is the threshold of its last rewarded milestone.
    int32_t CountRecordedMilestones(StringRef id) { return service->CountRewardedMilestones(id); }
    int32_t CountReachedMilestones(StringRef id) { return service->CountReachedMilestones(id); }
    int32_t CountAffordableLevelUps() { return service->CountAffordableLevelUps(); }
    bool CanBuyNextDistrict() { return service->CanBuyNextDistrict(); }
    StringRef GetMilestone(StringRef id, int32_t kind) { return service->GetMilestone(id, kind); }
    ListRef<Ref<DistrictHandle>> GetOwnedDistrictHandles() { return service->GetOwnedDistrictHandles(); }
    bool GetAutoEarnings() { return service->GetAutoEarnings(); }
    void SetAutoEarnings(bool on) { service->SetAutoEarnings(on); }
    bool GetScreenFlag() { return service->GetScreenFlag(); }
    void SetScreenFlag(bool on) { service->SetScreenFlag(on); }
    // The home screen's district event: held while a screen runs the district flow, ready while
    // the cash reaches the next district's price.
    bool IsBusy() { return service->GetScreenFlag(); }
    bool IsEventReady()
    {
        StringRef next;
        return GetMinutesToNextDistrict(next) == 0 && !System::String::IsNullOrEmpty(next.Get());
    }
    bool GetPurchaseLock() { return service->GetPurchaseLock(); }
    void SetPurchaseLock(bool on) { service->SetPurchaseLock(on); }
    int32_t GetBuyMode() { return service->GetBuyMode(); }
    int32_t GetBuyCount() { return DistrictService::BuyCountOf(service->GetBuyMode()); }
    static int32_t BuyCountOf(int32_t mode) { return DistrictService::BuyCountOf(mode); }
    // The next buy mode (3 is followed by 0); flags the save.
    void CycleBuyMode();
    StringRef GetBuyModeLabel() { return service->GetBuyModeLabel(service->GetBuyMode()); }
    // Moves the cabbie here: it leaves any other district, this district's cabbie (if any) is
    // left without one, and the earnings clock restarts.
    void AssignCabbie(StringRef id, StringRef cabbieId);
    void UnassignCabbie(StringRef id);
    // Minutes until the cash reaches the next district's price at the current income per hour
    // (taken as 1 when not above 0); 0 when it is affordable or none is left (then `id` is
    // empty). Past the range of 32 bits it reads the largest 32-bit value.
    int32_t GetMinutesToNextDistrict(StringRef& id);
    double GetProspectiveHourlyIncome(StringRef id, StringRef cabbieId)
    {
        return service->GetProspectiveTripIncome(id, cabbieId) * service->GetTripsPerHour(id, cabbieId, 1);
    }
    // The hourly income the world's district view publishes, or the owned districts' sum without one.
    static double GetViewIncomePerHour();
    // The payout of `x` at the hourly payout rate (rounded half to even): the rate times x / 60
    // in whole units only. The rate is the district view's income per hour.
    static BigInt GetTimedPayout(float x);
    static BigInt GetTimedPayoutAt(float x, double payoutRate);
    // Adds the timed payout to cash and returns it.
    static BigInt PayTimedPayout(float x);
    // The districts in unlocking order: the catalogue entries' members, entry after entry.
    static ListRef<StringRef> GetOrderedDistricts();
};

struct CabbieFacade : System::Object
{
    VANTIX_OBJECT(CabbieFacade);
    VANTIX_FIELD(Ref<CabbieService>, service);
    CabbieFacade() = default;
    explicit CabbieFacade(Ref<CabbieService> s) : service(s) {}
    bool IsOwned(StringRef id) { return service->IsOwned(id); }
    void AddCards(StringRef id, int32_t count) { service->AddCards(id, count); }
    int64_t GetCardCount(StringRef id) { return service->GetCardCount(id); }
    StringRef GetGroupOf(StringRef id) { return service->GetGroupOf(id); }
    ListRef<StringRef> GetOwnedMembersOfGroup(StringRef group) { return service->GetOwnedMembersOfGroup(group); }
    ListRef<StringRef> GetUnownedMembersOfGroup(StringRef group) { return service->GetUnownedMembersOfGroup(group); }
    ListRef<Ref<CabbieHandle>> GetAllHandles() { return service->GetAllHandles(); }
    ListRef<Ref<CabbieHandle>> GetHandlesOfGroup(StringRef group) { return service->GetHandlesOfGroup(group); }
    int32_t GetOwnedCount() { return service->GetOwnedCount(); }
    float GetLevelValue(StringRef id, int32_t offset) { return service->GetLevelValue(id, offset); }
    bool CanLevelUp(StringRef id) { return service->CanLevelUp(id); }
    bool TryLevelUp(StringRef id) { return service->TryLevelUp(id); }
    ListRef<StringRef> GetRevealQueue() { return service->GetRevealQueue(); }
    void RemoveReveal(StringRef id) { service->RemoveReveal(id); }
    void EnqueueReveal(StringRef id) { service->EnqueueReveal(id); }
    void ClearRevealQueue() { service->ClearRevealQueue(); }
    void ResetToStartingCabbie() { service->ResetToStartingCabbie(); }
    // Cards the next level (plus offset) needs; 0 at the maximum level or for an unknown cabbie.
    int32_t GetCardsRequiredAt(StringRef id, int32_t offset);
    // Every owned cabbie drives nowhere (the prestige reset); the save is not flagged.
    void UnassignAll();
};

struct GroupProgressFacade : System::Object
{
    VANTIX_OBJECT(GroupProgressFacade);
    VANTIX_FIELD(Ref<GroupProgressService>, service);
    GroupProgressFacade() = default;
    explicit GroupProgressFacade(Ref<GroupProgressService> s) : service(s) {}
    void MarkReached(StringRef id) { service->MarkReached(id); }
    bool IsReached(StringRef id) { return service->IsReached(id); }
    void ClearAll() { service->ClearAll(); }
    ListRef<StringRef> GetOwnedMembers(StringRef groupId);
};

struct DiscoveryFacade : System::Object
{
    VANTIX_OBJECT(DiscoveryFacade);
    VANTIX_FIELD(Ref<DiscoveryService>, service);
    VANTIX_FIELD(Ref<DistrictFacade>, districts);
    DiscoveryFacade() = default;
    explicit DiscoveryFacade(Ref<DiscoveryService> s) : service(s) {}
    void Record(StringRef id) { service->Record(id); }
    bool IsRecorded(StringRef id) { return service->IsRecorded(id); }
    bool HasMember(StringRef id, StringRef member) { return service->HasMember(id, member); }
    void AddMember(StringRef id, StringRef member) { service->AddMember(id, member); }
    void ClearAll() { service->ClearAll(); }
    int32_t CountOwnedMembers(StringRef id);
    ListRef<StringRef> GetOwnedMembers(StringRef id);
    ListRef<StringRef> GetUnownedMembers(StringRef id);
    bool AreAllMembersOwned(StringRef id);
    // Owned members whose earnings wait to be collected.
    int32_t CountReadyMembers(StringRef id);
    // Some owned member can take its next level with the cash the player has.
    bool CanLevelAnyOwnedMember(StringRef id);
    // Members, owned or not, whose next level the cash covers.
    static int32_t CountAffordableMembers(StringRef id);
    // The entry of the current location (the service must exist).
    Ref<CatalogueEntry> GetCurrentLocationEntry();
    // Ordered entries not yet discovered whose price the cash covers, each only once the entry
    // before it is wholly owned.
    int32_t CountAffordableNewEntries();

private:
    Ref<DistrictFacade> Districts();
};

struct DiscoverySummary : System::Object
{
    VANTIX_OBJECT(DiscoverySummary);
    // The number of discoveries, at least 1.
    int32_t GetCount();
};

struct SettingsFacade : System::Object
{
    VANTIX_OBJECT(SettingsFacade);
    VANTIX_FIELD(Ref<SettingsService>, service);
    SettingsFacade() = default;
    explicit SettingsFacade(Ref<SettingsService> s) : service(s) {}
    bool AreNotificationsEnabled() { return service->AreNotificationsEnabled(); }
    void SetNotificationsEnabled(bool on) { service->SetNotificationsEnabled(on); }
    int32_t GetVolume1() { return service->GetVolume1(); }
    int32_t GetVolume2() { return service->GetVolume2(); }
    void SetVolume1(int32_t v) { service->SetVolume1(v); }
    void SetVolume2(int32_t v) { service->SetVolume2(v); }
    int32_t GetMusicVolume() { return GetVolume1(); }
    int32_t GetSoundVolume() { return GetVolume2(); }
};

struct BoostFacade : System::Object
{
    VANTIX_OBJECT(BoostFacade);
    VANTIX_FIELD(Ref<BoostService>, service);
    static constexpr const char* kBoostChangedMessage = "OnBoostChanged";
    static constexpr const char* kItemBoostChangedMessage = "OnItemBoostChanged";

    BoostFacade() = default;
    explicit BoostFacade(Ref<BoostService> s) : service(s) {}
    ListRef<Ref<IncomeModifier>> GetGlobalModifiers() { return service->GetGlobalModifiers(); }
    ListRef<Ref<IncomeModifier>> GetGroupModifiers(StringRef groupId) { return service->GetGroupModifiers(groupId); }
    ListRef<Ref<IncomeModifier>> GetGlobalModifiersExcept(HashSetRef<StringRef> keys) { return service->GetGlobalModifiersExcept(keys); }
    ListRef<Ref<IncomeModifier>> GetGroupModifiersExcept(StringRef groupId, HashSetRef<StringRef> keys)
    {
        return service->GetGroupModifiersExcept(groupId, keys);
    }
    static double SumAdditive(int64_t time, ListRef<Ref<IncomeModifier>> list) { return IncomeMath::SumAdditive(time, list); }
    static double MultiplyMultipliers(int64_t time, ListRef<Ref<IncomeModifier>> list) { return IncomeMath::MultiplyMultipliers(time, list); }
    void AddGlobalModifier(Ref<IncomeModifier> m) { service->AddGlobalModifier(m); }
    void AddGroupModifier(StringRef groupId, Ref<IncomeModifier> m) { service->AddGroupModifier(groupId, m); }
    void IncreaseBoostBonus() { service->IncreaseBoostBonus(); }
    bool ActivateDefaultBoost() { return service->ActivateDefaultBoost(); }
    double GetBoostMultiplier() { return service->GetBoostMultiplier(); }
    // The running charge boosts' multipliers added up; 1 while none runs.
    double GetTotalMultiplier();

    // Starts (or lengthens) the charge boost, spending one stored charge; false and nothing
    // changed when no charge is left.
    bool Activate(float minutes, double multiplier);
    // Starts (or lengthens) the boost of a boost item; NullReferenceException for an unknown item.
    void ActivateItemBoost(StringRef itemId);
    // Adds a boost pack's duration (art list 1: seconds, then multiplier) to the boost keyed by
    // the pack's id, starting it when none runs; NullReferenceException for an unknown pack.
    void AddBoostTime(StringRef packId);
    int64_t GetRemainingMilliseconds();
    float GetRemainingSeconds() { return static_cast<float>(GetRemainingMilliseconds()) * 0.001f; }
    float GetRemainingMinutes() { return static_cast<float>(GetRemainingMilliseconds()) / 60000.0f; }
    bool IsBoostActive();
    ListRef<Ref<IncomeModifier>> GetModifiersForDistrict(StringRef districtId);
    double GetIncomeMultiplier(StringRef districtId, int64_t time, bool skipIncomeMilestones);
    double GetEntryIncomeMultiplier(StringRef entryId, int64_t time, bool skipIncomeMilestones, double factor, double addend);
    double GetEntryIncomeMultiplierExcept(StringRef entryId, int64_t time, HashSetRef<StringRef> excludedKeys, bool skipBonuses,
                                          bool skipIncomeMilestones, double factor, double addend);
    float GetCollectionMilestoneBonus(StringRef entryId);
    float GetIncomeMilestoneMultiplier() { return MilestoneMultiplier(3); }
    float GetFareMilestoneMultiplier() { return MilestoneMultiplier(1); }
    float GetIncomeMilestoneMultiplierUnless(bool flag) { return flag ? 1.0f : GetIncomeMilestoneMultiplier(); }
    ListRef<Ref<IncomeBreakdownEntry>> GetIncomeBreakdown(int64_t time, StringRef entryId);
    static int32_t GetSourceKind(StringRef key);
    static bool HasActiveModifier(int64_t time, StringRef key, ListRef<Ref<IncomeModifier>> list);
    static bool TryFindActiveTimedModifier(Ref<TimedIncomeModifier>& found, int64_t time, StringRef key,
                                           ListRef<Ref<IncomeModifier>> list);
    ListRef<Ref<IncomeModifier>> GetGlobalModifiersWithKey(StringRef key);
    void SetPrestigeMultiplier(const BigInt& value);
    void RefreshPrestigeMultiplier();
    double GetPrestigeMultiplier();

    static double ComputeIncomeMultiplier(Ref<BoostFacade> self, ListRef<Ref<IncomeModifier>> global, ListRef<Ref<IncomeModifier>> group,
                                          StringRef entryId, int64_t time, bool skipBonuses, bool skipIncomeMilestones, double factor,
                                          double addend);

private:
    float MilestoneMultiplier(int32_t kind);
    // The group modifiers of a catalogue entry less the excluded keys; none without an entry.
    ListRef<Ref<IncomeModifier>> GroupModifiersOf(StringRef entryId, HashSetRef<StringRef> excludedKeys);
};

struct StatsFacade : System::Object
{
    VANTIX_OBJECT(StatsFacade);
    VANTIX_FIELD(Ref<StatsService>, service);
    StatsFacade() = default;
    explicit StatsFacade(Ref<StatsService> s) : service(s) {}
    BigInt GetEventTotal() { return service->GetCounter(1); }
    void SetEventTotal(const BigInt& v) { service->SetCounter(1, v); }
    BigInt GetCounterN(int32_t n) { return service->GetCounter(n); }
    void SetCounterN(int32_t n, const BigInt& v) { service->SetCounter(n, v); }
    // The counters the world's pickups and the statistics screens name.
    BigInt GetCounter2() { return service->GetCounter(2); }
    void SetCounter2(const BigInt& v) { service->SetCounter(2, v); }
    BigInt GetCounter3() { return service->GetCounter(3); }
    void SetCounter3(const BigInt& v) { service->SetCounter(3, v); }
    BigInt GetCounter12() { return service->GetCounter(12); }
    void SetCounter12(const BigInt& v) { service->SetCounter(12, v); }
    // Counter n + 1.
    void Increment(int32_t n) { service->SetCounter(n, service->GetCounter(n) + BigInt(1)); }
    int32_t GetDiscoveryRecord() { return service->GetDiscoveryRecord(); }
    void SetDiscoveryRecord(int32_t v) { service->SetDiscoveryRecord(v); }
    BigInt GetLifetimeEarnings() { return service->GetLifetimeEarnings(); }
    BigInt GetRunEarnings() { return service->GetRunEarnings(); }
    void IncrementKindCount(StringRef id) { service->IncrementKindCount(id); }
};

struct PrestigeFacade : System::Object
{
    VANTIX_OBJECT(PrestigeFacade);
    VANTIX_FIELD(Ref<PrestigeService>, service);
    PrestigeFacade() = default;
    explicit PrestigeFacade(Ref<PrestigeService> s) : service(s) {}
    BigInt GetRunEarnings() { return service->GetRunEarnings(); }
    void SetRunEarnings(const BigInt& v) { service->SetRunEarnings(v); }
    BigInt GetLevel() { return service->GetLevel(); }
    void SetLevel(int32_t v) { service->SetLevel(BigInt(v)); }
    BigInt GetBankedEarnings() { return service->GetBankedEarnings(); }
    void SetBankedEarnings(const BigInt& v) { service->SetBankedEarnings(v); }
    bool CanPrestige() { return service->CanPrestige(); }
    // A prestige would raise the stored level; announced once (the saved notice flag).
    bool IsAvailable() { return service->CanPrestige(); }
    bool GetNoticeShown() { return service->GetNoticeShown(); }
    void SetNoticeShown(bool v) { service->SetNoticeShown(v); }
    bool GetSavedFlag() { return GetNoticeShown(); }
    BigInt GetProgress() { return service->GetProgress(0); }
    BigInt GetSpan() { return service->GetSpan(0); }
    double GetProgressRatio() { return service->GetProgressRatio(); }
    // The bonus of the level a prestige would reach now, and of the levels above it.
    BigInt GetBonus() { return service->GetBonus(0); }
    BigInt GetBonusAbove(int32_t a) { return service->GetBonus(a + 1); }
    // Ends the run through every service: reports it, wipes its progress, installs the reached
    // level's bonus, banks the surplus, starts a new run from the start settings, restarts the
    // game and leaves the results in the flow for the screens the restart brings up. It does not
    // test CanPrestige: a run that reaches no new level still ends, its counted surplus banked.
    void PerformPrestige();
    void Perform() { PerformPrestige(); }
};

// What the achievement tracker reaches.
struct AchievementFacade : System::Object
{
    VANTIX_OBJECT(AchievementFacade);
    VANTIX_IMPLEMENTS(IAchievementFacade);
    VANTIX_FIELD(Ref<AchievementService>, service);
    AchievementFacade() = default;
    explicit AchievementFacade(Ref<AchievementService> s) : service(s) {}
    ListRef<StringRef> GetPending(int32_t platform) { return service->GetPending(platform); }
    bool TryUnlockAt(Ref<AchievementDefinition> definition, Vantix::BigInteger value);
    // The tracker's form adds a step; progress itself is a big integer, so any amount can be added.
    bool AddProgressAndTryUnlock(Ref<AchievementDefinition> definition, int32_t amount) { return AddProgressAndTryUnlock(definition, BigInt(amount)); }
    bool AddProgressAndTryUnlock(Ref<AchievementDefinition> definition, const BigInt& amount);
    void MarkReported(int32_t platform, StringRef id, bool confirmed) { service->MarkReported(platform, id, confirmed); }
};

struct TutorialFacade : System::Object
{
    VANTIX_OBJECT(TutorialFacade);
    VANTIX_FIELD(Ref<TutorialService>, service);
    static constexpr const char* TutorialStepDoneMessage = "OnTutorialStepDone";
    static constexpr const char* TutorialStartedEvent = "tutorial_started";
    static constexpr const char* KeyStepReachedEvent = "tutorial_key_step";
    static constexpr const char* StepCompletedEvent = "tutorial_step_completed";
    static constexpr const char* StepProgressEvent = "tutorial_progress";
    TutorialFacade() = default;
    explicit TutorialFacade(Ref<TutorialService> s) : service(s) {}
    StringRef GetCurrentStep() { return service->GetCurrentStep(); }
    bool IsStepCompleted(StringRef step) { return service->IsStepCompleted(step); }
    void RemoveCompletedSteps(Vantix::ArrayRef<StringRef> steps) { service->RemoveCompletedSteps(steps); }
    bool IsFinished() { return service->IsFinished(); }
    bool MarkShown(StringRef id) { return service->MarkShown(id); }
    bool Unmark(StringRef id) { return service->Unmark(id); }
    bool IsMarked(StringRef id) { return service->IsMarked(id); }
    bool GetFlag2() { return service->State()->tutorialFlag2; }
    void SetFlag2(bool v) { service->State()->tutorialFlag2 = v; }
    bool GetFlag3() { return service->State()->tutorialFlag3; }
    void SetFlag3(bool v) { service->State()->tutorialFlag3 = v; }
    bool GetSecondaryFlag() { return service->State()->tutorialFlag4; }
    void SetSecondaryFlag(bool v) { service->State()->tutorialFlag4 = v; }
    bool GetFlag5() { return service->State()->tutorialFlag5; }
    void SetFlag5(bool v) { service->State()->tutorialFlag5 = v; }
    bool GetSessionFlagA() { return service->sessionFlagA; }
    void SetSessionFlagA(bool v) { service->sessionFlagA = v; }
    bool GetSessionFlagB() { return service->sessionFlagB; }
    void SetSessionFlagB(bool v) { service->sessionFlagB = v; }
    bool GetSessionFlagC() { return service->sessionFlagC; }
    void SetSessionFlagC(bool v) { service->sessionFlagC = v; }
    // The next rewarded action comes without an advertisement: run flag A, the flag the
    // tutorial's screens raise (TutorialFlagAOnAction) and the trunk screen's bonus also spends.
    bool HasFreeReward() { return GetSessionFlagA(); }
    void SetFreeReward(bool v) { SetSessionFlagA(v); }
    // The HUD's attention badges stay hidden: run flag B, which the tutorial's flow raises and
    // clears (TutorialFlagBOnAction, TutorialFlagBOffAction) while a step wants the HUD quiet.
    bool GetBadgesHidden() { return GetSessionFlagB(); }
    // Moves to `step` and counts the step that was current as completed.
    void CompleteStep(StringRef step, bool deferred);
    // Saves each non-empty id once (one already saved is not listed again) and announces it.
    void MarkStepsCompleted(ListRef<StringRef> steps);
    static bool IsKeyStepCompleted();
};

struct RewardCycleFacade : System::Object
{
    VANTIX_OBJECT(RewardCycleFacade);
    VANTIX_FIELD(Ref<RewardCycleService>, service);
    RewardCycleFacade() = default;
    explicit RewardCycleFacade(Ref<RewardCycleService> s) : service(s) {}
    Ref<RewardCycleEntry> GetCurrentEntry() { return service->GetCurrentEntry(); }
    StringRef GetCurrentEntryId() { return service->GetCurrentEntryId(); }
    void SetCurrentEntry(StringRef id) { service->SetCurrentEntry(id); }
    void ClaimCurrent() { service->ClaimCurrent(); }
    bool IsClaimed(StringRef id) { return service->IsClaimed(id); }
    // Fields of any entry, read by id for the screens that show a goal other than the current one.
    StringRef GetEntryDisplayField(StringRef id);
    StringRef GetEntryExtraField(StringRef id);
    // Counters 1 to 6 of the progress record.
    BigInt GetProgressCounter(int32_t n);
    BigInt GetProgressCounter1() { return GetProgressCounter(1); }
    BigInt GetProgressCounter2() { return GetProgressCounter(2); }
    BigInt GetProgressCounter3() { return GetProgressCounter(3); }
    BigInt GetProgressCounter4() { return GetProgressCounter(4); }
    BigInt GetProgressCounter5() { return GetProgressCounter(5); }
    BigInt GetProgressCounter6() { return GetProgressCounter(6); }
    BigInt GetEarnings() { return service->State()->rewardProgress->earnings; }
    // Counters 1 and 2 mark the state dirty; 3 to 6 leave that to the caller.
    void IncrementCounter(int32_t n);
    void IncrementCounter1() { IncrementCounter(1); }
    void IncrementCounter2() { IncrementCounter(2); }
    void IncrementCounter3() { IncrementCounter(3); }
    void IncrementCounter4() { IncrementCounter(4); }
    void IncrementCounter5() { IncrementCounter(5); }
    void IncrementCounter6() { IncrementCounter(6); }
    void AddEarnings(const BigInt& amount) { service->State()->rewardProgress->earnings = service->State()->rewardProgress->earnings + amount; }
    // Whether the HUD shows the cycle as the expanded panel rather than the badge.
    bool GetPanelExpanded() { return service->State()->rewardPanelExpanded; }
    void SetPanelExpanded(bool v) { service->State()->rewardPanelExpanded = v; }
    bool GetNoticeFlag() { return service->State()->rewardNoticeFlag; }
    void SetNoticeFlag(bool v) { service->State()->rewardNoticeFlag = v; }
    // Goals post no notices while the saved reward notice is up.
    bool IsSuspended() { return service->State()->rewardNoticeFlag; }
    // The goal display's test: the measured value reached the current entry's target.
    bool IsCurrentGoalReached();
    BigInt GetCurrentGoalValue();
    void SampleIncomeMultiplier() { service->SampleIncomeMultiplier(); }
};

struct DistrictHandle : System::Object
{
    VANTIX_OBJECT(DistrictHandle);
    VANTIX_FIELD(Ref<DistrictService>, service);
    VANTIX_FIELD(StringRef, id);
    StringRef GetId() { return id; }
    void SetId(StringRef v) { id = v; }
    bool IsOwned() { return service->IsOwned(id); }
    int32_t GetLevel() { return service->GetLevel(id); }
    int32_t GetLevelIndex() { return service->GetLevelIndex(id); }
    bool IsMaxLevel() { return service->IsMaxLevel(id); }
    BigInt GetNextLevelCost() { return service->GetNextLevelCost(id); }
    bool CanLevelUp() { return !IsMaxLevel() && service->State()->cash >= GetNextLevelCost(); }
    int32_t BuyLevels(int32_t n) { return service->BuyLevels(id, n); }
    int32_t BuyMaxLevels() { return service->BuyLevels(id, 999); }
    Ref<BulkPurchase> GetBulkPurchase() { return service->GetBulkPurchase(id); }
    StringRef GetAssignedCabbie() { return service->GetAssignedCabbie(id); }
    Ref<CatalogueEntry> GetCatalogueEntry() { return service->GetCatalogueEntry(id); }
    bool SharesCurve(StringRef curveId) { return service->SharesCurve(id, curveId); }
    bool IsActive() { return IsOwned() && service->HasAssignedCabbie(id); }
    int32_t GetReachedMilestoneCount() { return service->CountReachedMilestones(id); }
    Ref<Milestone> GetNextMilestone() { return service->GetNextMilestone(id); }
    bool HasNextMilestone() { return service->GetNextMilestone(id).Get() != nullptr; }
    int32_t GetMilestoneCount() { return service->GetMilestoneCount(id); }
    float GetMilestoneProgress() { return service->GetMilestoneProgress(id); }
    int32_t GetNextMilestoneLevel() { return service->GetNextMilestoneLevel(id); }
    ListRef<Ref<Milestone>> GetMilestones() { return service->GetMilestones(id); }
    ListRef<Ref<Milestone>> GetUnrewardedMilestones() { return service->GetUnrewardedMilestones(id); }
    int32_t CountRewardedMilestones() { return service->CountRewardedMilestones(id); }
    int32_t GetNextUnrewardedMilestoneLevel() { return service->GetNextUnrewardedMilestoneLevel(id); }
    // The first threshold above the recorded level; -1 when none.
    int32_t GetNextRecordedMilestoneThreshold() { return service->GetNextUnrewardedMilestoneLevel(id); }
    // The speed-up the assigned cabbie brings (the featured cabbie's); 1 without one.
    float GetCabbieSpeedMultiplier() { return service->GetFeaturedBonusFactor(id); }
    // Whether the assigned cabbie and the district both carry the tag.
    bool CabbieHasTag(StringRef tag);
    bool IsCursorBeforeEnd() { return service->GetMilestoneCursor(id) < service->GetMilestoneCount(id); }
    StringRef GetMilestone(int32_t kind) { return service->GetMilestone(id, kind); }
    bool HasCursorWrapped() { return service->HasCursorWrapped(id); }
    bool UpdateEarnings(int64_t extra, bool forced) { return service->UpdateEarnings(id, extra, forced); }
    BigInt Collect() { return service->Collect(id, false); }
    BigInt CollectForced() { return service->Collect(id, true); }
    int32_t GetCollectableAmount() { return service->GetCollectableAmount(id); }
    bool IsReadyToCollect() { return service->IsReadyToCollect(id); }
    BigInt PayInstantTrips(int32_t trips) { return service->PayInstantTrips(id, trips); }
    double GetTripIncome() { return service->GetTripIncome(id); }
    // Trips an hour times the trip income rounded half to even; 0 when inactive.
    double GetHourlyIncome();
    double GetHourlyIncomePrestigeOnly();
    double GetBaseTripsPerHour();
    double GetBaseTripsPer60Hours();
    float GetFeaturedBonusFactor() { return service->GetFeaturedBonusFactor(id); }
    double GetTripsPerMinute() { return service->GetTripsPerHour(id, GetLevel()) / 60.0; }
    double GetTripsPerTenSeconds() { return service->GetTripsPerHour(id, GetLevel()) / 360.0; }
    double GetRateSummary() { return IsActive() ? service->GetRateSummary(id) : 0.0; }
    [[noreturn]] void Unsupported() { DistrictService::Unsupported(); }
};

struct CabbieHandle : System::Object
{
    VANTIX_OBJECT(CabbieHandle);
    VANTIX_FIELD(Ref<CabbieService>, service);
    VANTIX_FIELD(StringRef, id);
    StringRef GetId() { return id; }
    bool HasAssignedDistrict() { return service->HasAssignedDistrict(id); }
    StringRef GetAssignedDistrict() { return service->GetAssignedDistrict(id); }
    void SetAssignedDistrict(StringRef districtId) { service->SetAssignedDistrict(id, districtId); }
    int64_t GetAcquiredTime() { return service->GetAcquiredTime(id); }
    int32_t GetLevel() { return service->GetLevel(id); }
    float GetLevelValue(int32_t offset) { return service->GetLevelValue(id, offset); }
    int64_t GetCardCount() { return service->GetCardCount(id); }
    bool IsMaxLevel() { return service->IsMaxLevel(id); }
    int32_t GetLevelUpCount() { return service->GetLevelUpCount(id); }
    BigInt GetLevelUpCost() { return service->GetLevelUpCost(id); }
    int32_t GetCardsRequired(int32_t offset) { return service->GetCardsRequired(id, offset); }
    bool TryLevelUp() { return service->TryLevelUp(id); }
    bool CanLevelUp() { return service->CanLevelUp(id); }
    StringRef GetGroup() { return service->GetGroupOf(id); }
};

// ---- the host and the root --------------------------------------------------------------------

// One save outcome handed from the save worker to the main thread.
struct SaveOutcome : System::Object
{
    VANTIX_OBJECT(SaveOutcome);
    VANTIX_FIELD(bool, ok) = false;
    VANTIX_FIELD(bool, clearRequest) = false;
    VANTIX_FIELD(int32_t, code) = 0;
};

struct GameStateHost : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(GameStateHost);
    VANTIX_FIELD(int64_t, lastSaveAttempt) = INT64_MIN; // local milliseconds
    VANTIX_FIELD(Ref<PlayerState>, state);
    VANTIX_FIELD(bool, savingDisabled) = false;
    VANTIX_FIELD(bool, savePending) = false;
    VANTIX_FIELD(bool, saveRequested) = false;
    VANTIX_FIELD(bool, saveBlocked) = false;
    VANTIX_FIELD(int32_t, saveErrorCode) = 0;
    VANTIX_FIELD(int64_t, lastPlayTick) = 0;
    VANTIX_FIELD(int64_t, playGapLimitTicks) = 20000000;
    VANTIX_FIELD(int32_t, savesStarted) = 0;
    VANTIX_FIELD(ListRef<Ref<SaveOutcome>>, outcomes); // locked: the worker adds, Update drains
    // One delegate for every save, so a burst of writes queued together collapses into one.
    VANTIX_FIELD((Vantix::DelegateRef<void(int32_t, Ref<System::Object>)>), saveCallback);

    static constexpr int64_t kThrottleMilliseconds = 1000;
    static constexpr int32_t kBlockedCode = 6;
    static constexpr int32_t kDataVersion = 31;

    void Init(Ref<PlayerState> s, bool disabled);
    void Update();
    // Saves at once whatever the throttle (the game is ending).
    void SaveNow();
    void OnSaveResult(bool ok, bool clearRequest, int32_t code);
    void SetSaveErrorCode(int32_t code) { __atomic_store_n(&saveErrorCode, code, __ATOMIC_SEQ_CST); }
    int32_t GetSaveErrorCode() const { return __atomic_load_n(&saveErrorCode, __ATOMIC_SEQ_CST); }
    // Called from the save worker: queues the outcome for the main thread.
    void PostSaveResult(bool ok, bool clearRequest, int32_t code);
    // Applies the outcomes the worker posted (each frame, before anything else).
    void DrainSaveResults();

    // Where the game state is saved, and whether saves go to the worker (the start-up sets
    // both; tests may save in place).
    static void SetSavePath(StringRef path);
    static StringRef GetSavePath();
    // A save file of the earlier plain format the record was loaded from: moved out of the way
    // (".migrated") once the first save in the current format is written.
    static void SetLegacyPath(StringRef path);

private:
    void StartSave();
};

struct GameServices : System::Object
{
    VANTIX_OBJECT(GameServices);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, host);
    VANTIX_FIELD(Ref<GameStateHost>, stateHost);
    VANTIX_FIELD(Ref<GameContext>, context);
    VANTIX_FIELD(Ref<DistrictService>, districtService);
    VANTIX_FIELD(Ref<GroupProgressService>, groupProgressService);
    VANTIX_FIELD(Ref<DiscoveryService>, discoveryService);
    VANTIX_FIELD(Ref<CabbieService>, cabbieService);
    VANTIX_FIELD(Ref<SettingsService>, settingsService);
    VANTIX_FIELD(Ref<TrunkService>, trunkService);
    VANTIX_FIELD(Ref<BoostService>, boostService);
    VANTIX_FIELD(Ref<StatsService>, statsService);
    VANTIX_FIELD(Ref<PrestigeService>, prestigeService);
    VANTIX_FIELD(Ref<AchievementService>, achievementService);
    VANTIX_FIELD(Ref<TutorialService>, tutorialService);
    VANTIX_FIELD(Ref<RewardCycleService>, rewardCycleService);
    VANTIX_FIELD(Ref<DistrictFacade>, districtFacade);
    VANTIX_FIELD(Ref<DiscoveryFacade>, discoveryFacade);
    VANTIX_FIELD(Ref<GroupProgressFacade>, groupProgressFacade);
    VANTIX_FIELD(Ref<CabbieFacade>, cabbieFacade);
    VANTIX_FIELD(Ref<SettingsFacade>, settingsFacade);
    VANTIX_FIELD(Ref<DiscoverySummary>, discoverySummary);
    VANTIX_FIELD(Ref<TrunkFacade>, trunkFacade);
    VANTIX_FIELD(Ref<BoostFacade>, boostFacade);
    VANTIX_FIELD(Ref<StatsFacade>, statsFacade);
    VANTIX_FIELD(Ref<PrestigeFacade>, prestigeFacade);
    VANTIX_FIELD(Ref<AchievementFacade>, achievementFacade);
    VANTIX_FIELD(Ref<TutorialFacade>, tutorialFacade);
    VANTIX_FIELD(Ref<RewardCycleFacade>, rewardCycleFacade);

    static constexpr const char* kHostName = "GameServices";

    GameServices() = default;
    GameServices(Ref<PlayerState> state, bool savingDisabled);

    // The registered root; NullReferenceException when there is none.
    static Ref<GameServices> Get();

    Ref<DistrictFacade> GetDistricts();
    Ref<DiscoveryFacade> GetDiscoveries();
    Ref<GroupProgressFacade> GetGroupProgress();
    Ref<CabbieFacade> GetCabbies();
    Ref<SettingsFacade> GetSettings();
    Ref<DiscoverySummary> GetDiscoverySummary();
    Ref<TrunkFacade> GetTrunks();
    Ref<BoostFacade> GetBoosts();
    Ref<StatsFacade> GetStats();
    Ref<PrestigeFacade> GetPrestige();
    Ref<AchievementFacade> GetAchievements();
    Ref<TutorialFacade> GetTutorial();
    Ref<RewardCycleFacade> GetRewardCycle();
    Ref<DistrictHandle> GetDistrictHandle(StringRef districtId);
    Ref<CabbieHandle> GetCabbieHandle(StringRef cabbieId);

    Ref<GameServices> MarkDirty();
    Ref<GameServices> RequestSave();
    bool IsSaveBlocked() { return stateHost->saveBlocked; }
    int32_t GetSaveErrorCode() { return stateHost->GetSaveErrorCode(); }

    BigInt GetCash() { return context->state->cash; }
    void SetCash(BigInt value);
    BigInt GetPremiumCurrency() { return context->state->premium; }
    void SetPremiumCurrency(BigInt value);
    StringRef GetCurrentLocationId() { return context->state->currentLocationId; }
    Ref<GameServices> SetCurrentLocationId(StringRef v);
    StringRef GetCurrentGroupId() { return context->state->currentGroupId; }
    Ref<GameServices> SetCurrentGroupId(StringRef v);
    // The player's second choice about the social platform (beside its use switched off and the
    // sign-in prompt answered, below).
    bool GetSocialFlagB() { return context->state->socialFlagB; }
    void SetSocialFlagB(bool v) { context->state->socialFlagB = v; }
    bool GetTutorialFlag1() { return context->state->tutorialFlag1; }
    Ref<GameServices> SetTutorialFlag1(bool v);
    bool GetSocialPromptAnswered() { return context->state->socialPromptAnswered; }
    Ref<GameServices> SetSocialPromptAnswered(bool v);
    bool GetSocialDisabled() { return context->state->socialDisabled; }
    Ref<GameServices> SetSocialDisabled(bool v);
    int64_t GetDebugTimeOffset() { return context->state->debugTimeOffset; }
    Ref<GameServices> SetDebugTimeOffset(int64_t v);
    int64_t GetBoostCharges() { return context->state->boostCharges; }
    Ref<GameServices> SetBoostCharges(int64_t v);
    // When the rating prompt was last shown (-1: never) and the version the player rated.
    int64_t GetReviewPromptTime() { return context->state->reviewPromptTime; }
    Ref<GameServices> SetReviewPromptTime(int64_t v);
    StringRef GetReviewPromptVersion() { return context->state->reviewPromptVersion; }
    Ref<GameServices> SetReviewPromptVersion(StringRef v);
    // Plain fields of the record: stored as given, without marking the save.
    int64_t GetGatedEventTime() { return context->state->gatedEventTime; }
    Ref<GameServices> SetGatedEventTime(int64_t v);
    int64_t GetTimeStampD() { return context->state->timeStampD; }
    Ref<GameServices> SetTimeStampD(int64_t v);
    int64_t GetTimeStampE() { return context->state->timeStampE; }
    Ref<GameServices> SetTimeStampE(int64_t v);
    int32_t GetWorldCounter() { return context->state->worldCounter; }
    Ref<GameServices> SetWorldCounter(int32_t v);
    int64_t GetLastProcessTime() { return context->state->lastProcessingTime; }
    Ref<GameServices> SetLastProcessTime(int64_t v);
    int64_t GetChargeRefillTime() { return context->state->chargeRefillTime; }
    Ref<GameServices> SetChargeRefillTime(int64_t v);
    int64_t GetTimeStampC() { return context->state->timeStampC; }
    Ref<GameServices> SetTimeStampC(int64_t v);
    DictionaryRef<StringRef, int32_t> GetIdCountsD() { return context->state->idCountsD; }
    Ref<GameServices> SetIdCountsD(DictionaryRef<StringRef, int32_t> v);
    BigInt GetLaunchCount() { return context->state->launchCount; }
    Ref<GameServices> SetLaunchCount(BigInt v);
    bool GetFlag1() { return context->state->flag1; }
    Ref<GameServices> SetFlag1(bool v);
    bool GetFlag2() { return context->state->flag2; }
    Ref<GameServices> SetFlag2(bool v);
    bool GetFlag3() { return context->state->flag3; }
    Ref<GameServices> SetFlag3(bool v);
    bool GetFlag4() { return context->state->flag4; }
    Ref<GameServices> SetFlag4(bool v);
    int32_t GetOwnedDistrictCount() { return context->state->districts->Count(); }
    int32_t GetDiscoveryCount() { return context->state->discoveries->Count(); }
    Ref<PlayerState> GetState() { return context->state; }
};
} // namespace Game

VANTIX_ENUM(Game::AchievementPlatform, "Assembly-CSharp.dll", "Game", "AchievementPlatform", Instant, Social);
