/*
 * Holds the running game's record and its services behind one root object, and saves the record in
 * the background when it changes. The root registers itself, creates a persistent host that owns
 * the record, then builds the services over one shared context. Cash changes pass from the root to
 * the context, which updates the earnings totals and marks the record dirty. The host's per-frame
 * update turns that mark into a throttled write on the save queue. Write results come back through
 * a locked list that the host empties on a later update or save, so the record is never changed
 * from the callback.
 */
#include "Game/Economy/GameServices.h"

#include <climits>
#include <filesystem>

#include "Game/Achievements/AchievementTracker.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Persistence/SaveRequests.h"
#include "Game/Economy/SaveMigrations.h"
#include "Game/Economy/Trunks.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Services/AnalyticsDispatcher.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace
{
// Goes through the registered root, so changing cash or premium currency without a root throws
// NullReferenceException.
void MarkDirty()
{
    GameServices::Get()->MarkDirty();
}

// Milliseconds to ticks of 100 nanoseconds: 1,500 ms becomes 15,000,000 ticks. Play time,
// last-seen time and last-save time are all kept in this unit, while the save throttle works in
// milliseconds.
int64_t UtcTicks() { return GameClock::ReadUtcMilliseconds() * 10000; }

// Static storage: scanned by the collector.
Ref<System::String> s_SavePath;
// Non-null only while an old save still has to be moved aside; the first successful write clears
// it.
Ref<System::String> s_LegacyPath;
} // namespace

// ---- context --------------------------------------------------------------------------------

void GameContext::SetCash(const BigInt& value)
{
    // A negative value is ignored here, not clamped; the root's SetCash clamps before calling.
    if (value < BigInt(0) || value == state->cash)
        return;
    const BigInt difference = value - state->cash;
    state->cash = value;
    // Only a gain counts as earnings. Going from 100 to 150 adds 50 to the lifetime, reward-cycle
    // and run totals; going from 150 to 120 changes the cash alone, so spending never lowers them.
    if (difference >= BigInt(1))
    {
        state->lifetimeEarnings = state->lifetimeEarnings + difference;
        Ref<GameServices> root = GameServices::Get();
        root->GetRewardCycle()->AddEarnings(difference);
        Ref<PrestigeFacade> prestige = root->GetPrestige();
        prestige->SetRunEarnings(prestige->GetRunEarnings() + difference);
    }
    MarkDirty();
}

void GameContext::SetPremiumCurrency(const BigInt& value)
{
    // Premium currency has no earnings totals to keep; a real change only replaces the value and
    // marks the record dirty.
    if (value < BigInt(0) || value == state->premium)
        return;
    state->premium = value;
    MarkDirty();
}

// ---- the small services ---------------------------------------------------------------------


BigInt& StatsService::Counter(int32_t n)
{
    // The reference returned points into the record itself, so assigning through it changes the
    // saved value. It stays valid after this local is gone because the context still holds the
    // record.
    Ref<PlayerState> s = State();
    switch (n)
    {
    case 1: return s->stat1;
    case 2: return s->stat2;
    case 3: return s->stat3;
    case 4: return s->stat4;
    case 5: return s->stat5;
    case 6: return s->stat6;
    case 7: return s->stat7;
    case 8: return s->stat8;
    case 9: return s->stat9;
    case 10: return s->stat10;
    case 11: return s->stat11;
    case 12: return s->stat12;
    case 13: return s->stat13;
    // Counters run from 1 to 13; 0 or 14 throws instead of touching another field.
    default: Vantix::ThrowFormat(Vantix::ClassOf<System::ArgumentOutOfRangeException>(), "No statistics counter %d", n);
    }
}
BigInt StatsService::GetCounter(int32_t n) { return Counter(n); }
// Writes into the record without marking it dirty, so the caller must do that for the change to
// trigger a save.
void StatsService::SetCounter(int32_t n, const BigInt& v) { Counter(n) = v; }

void StatsService::IncrementKindCount(StringRef typeId)
{
    int32_t count = 0;
    // A kind seen for the first time is stored as 1; a stored 4 becomes 5.
    State()->pickupCounts->Set(typeId, State()->pickupCounts->TryGetValue(typeId, count) ? count + 1 : 1);
}

// ---- the host -------------------------------------------------------------------------------

void GameStateHost::SetSavePath(StringRef path) { s_SavePath = path; }
void GameStateHost::SetLegacyPath(StringRef path) { s_LegacyPath = path; }
StringRef GameStateHost::GetSavePath() { return s_SavePath; }

void GameStateHost::Init(Ref<PlayerState> s, bool disabled)
{
    GameLog::Write(static_cast<int32_t>(LogCategory::StartUp), Vantix::Str(("Game state ready; premium currency " + s->premium.ToString()).c_str()));
    state = s;
    savingDisabled = disabled;
    // The list must exist before the first Update or save, since both begin by locking it.
    outcomes = Vantix::New<Vantix::List<Ref<SaveOutcome>>>();
    // The callback keeps a reference to the host, so a write that finishes late still has a live
    // object to post to. Each finished write, good or failed, asks for the save request to be
    // cleared.
    Ref<GameStateHost> self(this);
    saveCallback = System::Delegate<void(int32_t, Ref<System::Object>)>::From(
        [self](int32_t code, Ref<System::Object>) { self->PostSaveResult(code == kSaveOk, true, code); });
}

void GameStateHost::Update()
{
    // Results come first, so a blocked outcome disables saving before this frame can start another
    // write.
    DrainSaveResults();
    const int64_t now = UtcTicks();
    if (lastPlayTick == 0)
        lastPlayTick = now;
    // On the first frame the gap is 0. A gap that is negative or above the limit is dropped whole,
    // not cut to the limit, so a long suspension or a clock change adds no play time.
    const int64_t gap = now - lastPlayTick;
    if (gap >= 0 && gap <= playGapLimitTicks)
        state->playTime += gap;
    // Moved forward even when the gap was dropped; otherwise every later frame would measure from
    // the old tick and be dropped too.
    lastPlayTick = now;

    if (!savePending)
        return;
    // INT64_MIN stands for no attempt yet and is tested before the subtraction, which would
    // overflow with it.
    const int64_t local = GameClock::LocalNowMilliseconds();
    // A clock set back keeps the save waiting until local time passes the last attempt again.
    if (lastSaveAttempt != INT64_MIN && local - lastSaveAttempt < kThrottleMilliseconds)
        return;
    // The attempt is stamped and the mark cleared before the write starts. A change made
    // afterwards sets the mark again and gets its own save once the throttle has passed.
    lastSaveAttempt = local;
    savePending = false;
    if (savingDisabled)
        return;
    // Last-seen time only moves forward; a clock set back leaves the later value in place.
    if (state->lastSeenTime < now)
        state->lastSeenTime = now;
    StartSave();
}

void GameStateHost::SaveNow()
{
    // Saves without waiting for the throttle and without needing a dirty mark. The time of the
    // last attempt is left alone, so this save does not delay the next throttled one.
    DrainSaveResults();
    savePending = false;
    if (savingDisabled)
        return;
    const int64_t now = UtcTicks();
    if (state->lastSeenTime < now)
        state->lastSeenTime = now;
    StartSave();
}

void GameStateHost::StartSave()
{
    // Counts attempts, including those that end below without a write.
    ++savesStarted;
    if (s_SavePath.Get() == nullptr)
        return;
    const std::string path = s_SavePath->ToUTF8();
    // A file that failed to load is kept aside first: saving over it would lose it for good.
    if (GameStateFile::IsBlocked(path))
    {
        // Failures found here are applied directly instead of being posted to the list. This one
        // also disables saving, so later updates stop before reaching this method.
        OnSaveResult(false, true, kBlockedCode);
        return;
    }
    Ref<SaveRequestQueue> queue = Singleton<SaveRequestQueue>::GetInstance();
    if (queue.Get() == nullptr)
    {
        GameLog::Error(Vantix::Str("The game state cannot be saved: there is no save request queue"));
        OnSaveResult(false, true, kSaveQueueFailed);
        return;
    }
    PlayerState::AllowSaveTypes();
    try
    {
        // The queue takes the record's JSON now: the game may change the record at once.
        queue->Write(s_SavePath, state, kDataVersion, state->lastSeenTime, state->lastSaveTime, state->playTime, saveRequested,
                     saveCallback);
    }
    catch (const Vantix::ManagedException& e)
    {
        // An exception while the record is being serialized ends this attempt only; saving stays
        // enabled and the next dirty mark leads to another try.
        GameLog::Exception(e);
        OnSaveResult(false, true, kSaveSerializeFailed);
    }
}

void GameStateHost::PostSaveResult(bool ok, bool clearRequest, int32_t code)
{
    // Can run on the save worker, so it touches only the error code and the locked list; the
    // record and the save flags wait for DrainSaveResults.
    SetSaveErrorCode(code);
    Ref<SaveOutcome> outcome = Vantix::New<SaveOutcome>();
    outcome->ok = ok;
    outcome->clearRequest = clearRequest;
    outcome->code = code;
    Vantix::MonitorLock held(outcomes);
    outcomes->Add(outcome);
}

void GameStateHost::DrainSaveResults()
{
    ListRef<Ref<SaveOutcome>> taken;
    {
        // Outcomes are moved out under the lock and handled after it is released, so a posting
        // thread never waits for the logging and file rename in OnSaveResult. They are handled in
        // the order they were posted.
        Vantix::MonitorLock held(outcomes);
        if (outcomes->Count() == 0)
            return;
        taken = Vantix::New<Vantix::List<Ref<SaveOutcome>>>();
        taken->AddRange(outcomes);
        outcomes->Clear();
    }
    for (Ref<SaveOutcome> o : *taken)
        OnSaveResult(o->ok, o->clearRequest, o->code);
}

void GameStateHost::OnSaveResult(bool ok, bool clearRequest, int32_t code)
{
    const int32_t category = static_cast<int32_t>(LogCategory::StartUp);
    if (code == kBlockedCode)
    {
        // Nothing in this class switches saving back on after this.
        saveBlocked = true;
        savingDisabled = true;
        GameLog::Write(category, Vantix::Str("Saving is blocked until the next start"));
    }
    if (ok)
    {
        if (saveRequested)
            GameLog::Write(category, Vantix::Str("Requested save written"));
        saveRequested = false;
        // Set only after the write has succeeded, so the copy just written carries the time of the
        // save before it.
        state->lastSaveTime = UtcTicks();
        if (s_LegacyPath.Get() != nullptr)
        {
            const std::string legacy = s_LegacyPath->ToUTF8();
            // The path is copied, then cleared, so the move is tried once even if it fails. It
            // waits for a successful write so that the old file stays in place until a new one
            // exists: state.json becomes state.json.migrated.
            s_LegacyPath = nullptr;
            std::error_code ec;
            // With an error code the rename reports failure instead of throwing; the result is a
            // log line and the save still counts as good.
            std::filesystem::rename(legacy, legacy + ".migrated", ec);
            if (ec)
                GameLog::Write(category, Vantix::Str(("The old save " + legacy + " could not be moved: " + ec.message()).c_str()));
        }
    }
    else if (clearRequest)
        saveRequested = false;
}

// ---- the root -------------------------------------------------------------------------------

GameServices::GameServices(Ref<PlayerState> state, bool savingDisabled)
{
    // Registered before anything else is built, so code run by the constructor, such as a
    // service's Initialize, can already call GameServices::Get.
    Singleton<GameServices>::Construct(this);
    host = ZavelEngine::GameObject::Create(Vantix::Str(kHostName));
    // Keeps the host alive across scene loads; without it the saving and the play-time count would
    // end with the scene.
    ZavelEngine::Object::DontDestroyOnLoad(host);
    stateHost = host->AddComponent<GameStateHost>();
    // Must come before the context is made, which takes its record from the host.
    stateHost->Init(state, savingDisabled);
    context = Vantix::New<GameContext>(stateHost->state);
    districtService = Vantix::New<DistrictService>(context);
    groupProgressService = Vantix::New<GroupProgressService>(context);
    discoveryService = Vantix::New<DiscoveryService>(context);
    cabbieService = Vantix::New<CabbieService>(context);
    settingsService = Vantix::New<SettingsService>(context);
    trunkService = Vantix::New<TrunkService>(context);
    boostService = Vantix::New<BoostService>(context);
    statsService = Vantix::New<StatsService>(context);
    prestigeService = Vantix::New<PrestigeService>(context);
    achievementService = Vantix::New<AchievementService>(context);
    tutorialService = Vantix::New<TutorialService>(context);
    rewardCycleService = Vantix::New<RewardCycleService>(context);
    if (districtService.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>();
    // Started in this order once all services exist, so each can reach the others. The district
    // service is only checked for null above and gets no Initialize call here.
    Ref<GameService> started[] = {groupProgressService, discoveryService, cabbieService,   settingsService,
                                  trunkService,         boostService,     statsService,    prestigeService,
                                  achievementService,   tutorialService,  rewardCycleService};
    for (Ref<GameService>& s : started)
        s->Initialize();
}

Ref<GameServices> GameServices::Get()
{
    Ref<GameServices> root = Singleton<GameServices>::GetInstance();
    // Callers get a root or an exception, never null.
    if (root.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>();
    return root;
}

// Each facade is made on the first call to its getter and kept in its slot, so later calls return
// the same object. GetStats, for example, wraps statsService and stores the result in statsFacade.
#define GAME_FACADE(Getter, Type, slot, svc)                                                                                         \
    Ref<Type> GameServices::Getter()                                                                                                 \
    {                                                                                                                                \
        if (slot.Get() == nullptr)                                                                                                   \
            slot = Vantix::New<Type>(svc);                                                                                           \
        return slot;                                                                                                                 \
    }
GAME_FACADE(GetDistricts, DistrictFacade, districtFacade, districtService)
GAME_FACADE(GetDiscoveries, DiscoveryFacade, discoveryFacade, discoveryService)
GAME_FACADE(GetGroupProgress, GroupProgressFacade, groupProgressFacade, groupProgressService)
GAME_FACADE(GetCabbies, CabbieFacade, cabbieFacade, cabbieService)
GAME_FACADE(GetSettings, SettingsFacade, settingsFacade, settingsService)
GAME_FACADE(GetTrunks, TrunkFacade, trunkFacade, trunkService)
GAME_FACADE(GetBoosts, BoostFacade, boostFacade, boostService)
GAME_FACADE(GetStats, StatsFacade, statsFacade, statsService)
GAME_FACADE(GetPrestige, PrestigeFacade, prestigeFacade, prestigeService)
GAME_FACADE(GetAchievements, AchievementFacade, achievementFacade, achievementService)
GAME_FACADE(GetTutorial, TutorialFacade, tutorialFacade, tutorialService)
GAME_FACADE(GetRewardCycle, RewardCycleFacade, rewardCycleFacade, rewardCycleService)
#undef GAME_FACADE

Ref<DiscoverySummary> GameServices::GetDiscoverySummary()
{
    if (discoverySummary.Get() == nullptr)
        discoverySummary = Vantix::New<DiscoverySummary>();
    return discoverySummary;
}

Ref<DistrictHandle> GameServices::GetDistrictHandle(StringRef districtId)
{
    // A new handle on each call: two handles for one id are separate objects over the same
    // service. The id is not checked here.
    Ref<DistrictHandle> h = Vantix::New<DistrictHandle>();
    h->service = districtService;
    h->id = districtId;
    return h;
}

Ref<CabbieHandle> GameServices::GetCabbieHandle(StringRef cabbieId)
{
    Ref<CabbieHandle> h = Vantix::New<CabbieHandle>();
    h->service = cabbieService;
    h->id = cabbieId;
    return h;
}

Ref<GameServices> GameServices::MarkDirty()
{
    // Only sets a flag; the host's Update does the saving. Any number of marks within one throttle
    // period lead to a single write.
    stateHost->savePending = true;
    return Ref<GameServices>(this);
}

Ref<GameServices> GameServices::RequestSave()
{
    stateHost->savePending = true;
    // Travels with the write to the queue and is cleared when an outcome arrives. It does not
    // shorten the throttle.
    stateHost->saveRequested = true;
    return Ref<GameServices>(this);
}

void GameServices::SetCash(BigInt value)
{
    // Clamping matters because the context ignores negative values: -5 sets the cash to 0 here,
    // where passing it on would leave the old amount.
    if (value < BigInt(0))
        value = BigInt(0);
    context->SetCash(value);
    // The tracker is optional and hears the resulting cash even when the amount did not change.
    if (Ref<AchievementTracker> tracker = Singleton<AchievementTracker>::GetInstance(); tracker.Get() != nullptr)
        tracker->OnCashChanged(context->state->cash);
}

void GameServices::SetPremiumCurrency(BigInt value)
{
    if (value < BigInt(0))
        value = BigInt(0);
    context->SetPremiumCurrency(value);
}

// These setters write the field and do not mark the record dirty. They return the root so calls
// can be chained, as in SetFlag1(true)->MarkDirty(). The field can be named differently from the
// setter: SetLastProcessTime writes lastProcessingTime.
#define GAME_SETTER(Name, Type, field)                                                                                               \
    Ref<GameServices> GameServices::Set##Name(Type v)                                                                                \
    {                                                                                                                                \
        context->state->field = v;                                                                                                   \
        return Ref<GameServices>(this);                                                                                              \
    }
GAME_SETTER(CurrentLocationId, StringRef, currentLocationId)
GAME_SETTER(CurrentGroupId, StringRef, currentGroupId)
GAME_SETTER(TutorialFlag1, bool, tutorialFlag1)
GAME_SETTER(SocialPromptAnswered, bool, socialPromptAnswered)
GAME_SETTER(SocialDisabled, bool, socialDisabled)
GAME_SETTER(DebugTimeOffset, int64_t, debugTimeOffset)
GAME_SETTER(BoostCharges, int64_t, boostCharges)
GAME_SETTER(ReviewPromptTime, int64_t, reviewPromptTime)
GAME_SETTER(ReviewPromptVersion, StringRef, reviewPromptVersion)
GAME_SETTER(GatedEventTime, int64_t, gatedEventTime)
GAME_SETTER(TimeStampD, int64_t, timeStampD)
GAME_SETTER(TimeStampE, int64_t, timeStampE)
GAME_SETTER(WorldCounter, int32_t, worldCounter)
GAME_SETTER(LastProcessTime, int64_t, lastProcessingTime)
GAME_SETTER(ChargeRefillTime, int64_t, chargeRefillTime)
GAME_SETTER(TimeStampC, int64_t, timeStampC)
GAME_SETTER(LaunchCount, BigInt, launchCount)
GAME_SETTER(Flag1, bool, flag1)
GAME_SETTER(Flag2, bool, flag2)
GAME_SETTER(Flag3, bool, flag3)
GAME_SETTER(Flag4, bool, flag4)
#undef GAME_SETTER

Ref<GameServices> GameServices::SetIdCountsD(DictionaryRef<StringRef, int32_t> v)
{
    // Written out by hand because the comma in the dictionary type would split it into two macro
    // arguments.
    context->state->idCountsD = v;
    return Ref<GameServices>(this);
}
} // namespace Game

// The second argument names the base type and has to agree with the C++ declaration.
VANTIX_DEFINE(Game::GameContext, System::Object, "Assembly-CSharp.dll", "Game", "GameContext", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GameService, System::Object, "Assembly-CSharp.dll", "Game", "GameService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DistrictService, Game::GameService, "Assembly-CSharp.dll", "Game", "DistrictService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CabbieService, Game::GameService, "Assembly-CSharp.dll", "Game", "CabbieService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::BoostService, Game::GameService, "Assembly-CSharp.dll", "Game", "BoostService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::StatsService, Game::GameService, "Assembly-CSharp.dll", "Game", "StatsService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PrestigeService, Game::GameService, "Assembly-CSharp.dll", "Game", "PrestigeService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DistrictFacade, System::Object, "Assembly-CSharp.dll", "Game", "DistrictFacade", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CabbieFacade, System::Object, "Assembly-CSharp.dll", "Game", "CabbieFacade", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::BoostFacade, System::Object, "Assembly-CSharp.dll", "Game", "BoostFacade", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::StatsFacade, System::Object, "Assembly-CSharp.dll", "Game", "StatsFacade", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PrestigeFacade, System::Object, "Assembly-CSharp.dll", "Game", "PrestigeFacade", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DistrictHandle, System::Object, "Assembly-CSharp.dll", "Game", "DistrictHandle", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CabbieHandle, System::Object, "Assembly-CSharp.dll", "Game", "CabbieHandle", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SaveOutcome, System::Object, "Assembly-CSharp.dll", "Game", "SaveOutcome", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GameStateHost, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "GameStateHost", Vantix::kTypePublic)
{
    // Registers the per-frame method with the runtime by name; Init needs no entry because the
    // root calls it directly.
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::GameServices, System::Object, "Assembly-CSharp.dll", "Game", "GameServices", Vantix::kTypePublic) {}
