/*
 * Brings the economy up at start, from the save on disk to districts that earn. QueueStateRead
 * asks for the save with its migration steps, and FinishStateRead turns the answer into a loaded
 * state, a file set aside or nothing, in which case NewGameSetup can fill a fresh state.
 * BuildServices then creates the services root over that state. StartDistrictProcessor must come
 * after it, because it takes the state from the root; it creates the object whose Update and
 * OnApplicationPause keep the earnings running.
 */
#include "Game/Economy/EconomyStartup.h"

#include <filesystem>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/SaveMigrations.h"
#include "Game/Economy/StateFixups.h"
#include "Game/Economy/Trunks.h"
#include "Game/Economy/Usage.h"
#include "Game/Flow/FlowController.h"
#include "Game/Notifications/NotificationScheduler.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Persistence/SaveRequests.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixThreading.h"

namespace Game
{
namespace
{
Ref<MasterData> Master() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }

// Static storage: scanned by the collector.
Ref<ZavelEngine::GameObject> s_ProcessorHost;

// Copies what the migration steps need out of the master data into plain strings and lists.
// Settings that are missing leave their lists empty. Thresholds and bonuses travel as text.
MigrationData MigrationDataOf(Ref<MasterData> master)
{
    MigrationData data;
    if (Ref<RewardCycleSettings> cycle = master->GetRewardCycleSettings(); cycle.Get() != nullptr)
    {
        if (cycle->firstEntryId.Get() != nullptr)
            data.firstRewardEntry = cycle->firstEntryId->ToUTF8();
        // An entry without a successor is stored with an empty string as its next id.
        if (cycle->entries.Get() != nullptr)
            for (Ref<RewardCycleEntry> e : *cycle->entries)
                data.rewardEntries.emplace_back(e->id->ToUTF8(), e->nextId.Get() != nullptr ? e->nextId->ToUTF8() : std::string());
        if (cycle->pool.Get() != nullptr)
            for (StringRef id : *cycle->pool)
                data.rewardPool.push_back(id->ToUTF8());
    }
    // The prestige table the recomputing steps walk: (threshold, bonus) of each level, in order.
    if (Ref<PrestigeSettings> prestige = master->GetPrestigeSettings(); prestige.Get() != nullptr && prestige->levels.Get() != nullptr)
        for (Ref<PrestigeTier> tier : *prestige->levels)
            if (tier.Get() != nullptr)
                data.prestigeLevels.emplace_back(tier->threshold.ToString(), tier->bonus.ToString());
    // The milestone thresholds the 28 to 29 step turns counts back into.
    if (Ref<MilestoneSettings> milestones = master->GetMilestoneSettings(); milestones.Get() != nullptr && milestones->districts.Get() != nullptr)
        for (auto district : *milestones->districts)
            if (district.value.Get() != nullptr)
                for (auto entry : *district.value)
                    data.milestoneLevels[district.key->ToUTF8()].push_back(entry.key);
    return data;
}

// The read's migration steps; the table outlives the request (one read at a time, at start).
MigrationTable& ReadTable()
{
    static MigrationTable table;
    return table;
}

} // namespace

void EconomyStartup::QueueStateRead(SaveCallbackRef callback)
{
    Ref<SaveRequestQueue> queue = Singleton<SaveRequestQueue>::GetInstance();
    // Without the queue there would be nobody to run the callback, so the start stops here with an
    // exception.
    if (queue.Get() == nullptr)
        Vantix::Throw<System::InvalidOperationException>("the game state cannot be loaded: there is no save request queue");
    const std::string path = SavePath();
    std::error_code ec;
    // The error_code overload does not throw when the folder cannot be made, and a folder that
    // already exists is no error.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    PlayerState::AllowSaveTypes();
    // Filled before the read is queued, since the queue receives a pointer to this table.
    // Assigning into the static object keeps its address the same.
    ReadTable() = GameStateMigrations::Table(MigrationDataOf(Master()));
    queue->Read<PlayerState>(Vantix::Str(path.c_str()), GameStateHost::kDataVersion, callback, &ReadTable());
}

// The container, else the plain file of earlier builds, else nothing (a new game). A file that
// cannot be used is set aside, never overwritten.
GameStateLoad EconomyStartup::FinishStateRead(int32_t code, Ref<System::Object> payload)
{
    const std::string path = SavePath();
    // Tested first: a negative code stands for a read that did not finish in time, and payload is
    // not looked at.
    if (code < 0)
        return GameStateFile::SetAside(path, "reading it took too long");
    if (code == kSaveMissing)
    {
        const std::string legacy = LegacySavePath();
        GameStateLoad old = GameStateFile::Load(legacy, MigrationDataOf(Master()));
        // Any other outcome of the old file is returned as it is, including that there was none.
        if (old.status == GameStateLoadStatus::Loaded)
        {
            GameLog::Info(Vantix::Str("Loaded the save of the earlier format"));
            // The host learns where the old file lies only once that file has really been loaded.
            GameStateHost::SetLegacyPath(Vantix::Str(legacy.c_str()));
            old.rewrite = true;
        }
        return old;
    }
    if (code == kSaveQueueFailed) // nothing was read: the file stays where it is
        return GameStateLoad();
    // Must come before the general test below, which would otherwise report a file from a newer
    // game as damaged.
    if (code == kSaveVersionTooNew)
        return GameStateFile::SetAside(path, "it comes from a newer version of the game");
    if (code != kSaveOk)
        return GameStateFile::SetAside(path, "it is damaged, error " + std::to_string(code));
    Ref<PlayerState> state = payload.As<PlayerState>();
    // A file can be read without error and still hold values that cannot occur in play; such a
    // state is refused like a damaged one.
    if (const char* impossible = GameStateFile::FindImpossibleValue(state))
        return GameStateFile::SetAside(path, impossible);
    GameStateLoad loaded;
    loaded.status = GameStateLoadStatus::Loaded;
    loaded.state = state;
    return loaded;
}

namespace
{
// Turns a float setting into a whole number from 0 to 100: 79.9 gives 79, and anything from 100 up
// gives 100. The negated test also sends NaN to 0, and both limits are checked before the cast.
int32_t ClampVolume(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 100.0f ? 100 : static_cast<int32_t>(v);
}
} // namespace

// ---- a new game -------------------------------------------------------------------------------

void NewGameSetup::SetUpNewGame(Ref<PlayerState> state, Ref<MasterData> master)
{
    // The order of the steps below matters. The starting cabbies are added before ResetRun,
    // because AddStartingDistricts looks them up in the state to assign them, and lifetimeEarnings
    // is set after it, because ResetRun sets the cash.
    Ref<NewGameSettings> start = master->GetNewGameSettings();
    state->premium = BigInt(start->startingPremium);
    if (start->startingTrunkTypes.Get() != nullptr)
        for (StringRef type : *start->startingTrunkTypes)
        {
            Ref<TrunkDefinition> def = master->GetTrunkSettings()->GetTrunkTypes()->Get(type);
            // A type with an opening time waits in the pending list. One without gets its trunk
            // record at once, with a window that begins now and has no length to wait for.
            if (def->openSeconds > 0.0f)
                state->pendingTrunkTypes->Add(type);
            else
            {
                Ref<TrunkRecord> r = Vantix::New<TrunkRecord>();
                r->typeId = type;
                r->windowStart = GameClock::NowMilliseconds();
                r->windowDuration = GameClock::SecondsToMilliseconds(def->openSeconds);
                state->trunks->Add(r);
            }
        }
    if (start->startingCabbies.Get() != nullptr)
        for (Ref<TextAndNumber> entry : *start->startingCabbies)
        {
            Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
            c->id = entry->text;
            c->acquiredTime = GameClock::NowMilliseconds();
            state->cabbies->Add(entry->text, c);
            // Adds to the record's default of 0, so the new cabbie starts with the configured
            // number of cards at level 1.
            c->cardCount += entry->number;
        }
    state->settings->volume1 = ClampVolume(start->startVolume1);
    state->settings->volume2 = ClampVolume(start->startVolume2);
    ResetRun(state, master);
    // The starting cash counts as earned, so lifetime and run earnings begin equal.
    state->lifetimeEarnings = state->cash;
    // A new player has been away for no time: nothing to catch up.
    state->lastProcessingTime = GameClock::NowMilliseconds();
}

// Sets the location, group, cash and run earnings to their starting values and adds the starting
// discovery and districts. It leaves lifetimeEarnings alone and empties no collection itself.
void NewGameSetup::ResetRun(Ref<PlayerState> state, Ref<MasterData> master)
{
    Ref<NewGameSettings> start = master->GetNewGameSettings();
    state->currentGroupId = start->startingGroupId;
    state->cash = BigInt(start->startingCash);
    state->runEarnings = state->cash;
    state->currentLocationId = start->startingLocationId;
    Ref<DiscoveryRecord> discovery = Vantix::New<DiscoveryRecord>();
    discovery->discoveredAt = GameClock::NowMilliseconds();
    state->discoveries->Add(start->startingLocationId, discovery);
    AddStartingDistricts(state, master);
}

StringRef PlayerState::GetSavePath() { return Vantix::Str(EconomyStartup::SavePath().c_str()); }
void PlayerState::SetUpNewGame(Ref<PlayerState> state) { NewGameSetup::SetUpNewGame(state, Singleton<MasterDataManager>::GetInstance()->GetData()); }
void PlayerState::ResetRun(Ref<PlayerState> state) { NewGameSetup::ResetRun(state, Singleton<MasterDataManager>::GetInstance()->GetData()); }

// Each entry pairs a district id with the id of its starting cabbie. The link is written on both
// records, and code that changes one side must change the other.
void NewGameSetup::AddStartingDistricts(Ref<PlayerState> state, Ref<MasterData> master)
{
    Ref<NewGameSettings> start = master->GetNewGameSettings();
    if (start->startingDistricts.Get() == nullptr)
        return;
    for (auto kv : *start->startingDistricts)
    {
        Ref<DistrictRecord> d = Vantix::New<DistrictRecord>();
        d->unlockTime = GameClock::NowMilliseconds();
        state->districts->Add(kv.key, d);
        state->unlockedDistricts->Add(kv.key);
        Ref<CabbieRecord> cabbie;
        // If the cabbie is not among the owned ones, the district is still added but has no
        // cabbie, so it earns nothing until one is assigned.
        if (state->cabbies->TryGetValue(kv.value, cabbie))
        {
            d->assignedCabbie = kv.value;
            cabbie->assignedDistrict = kv.key;
        }
        else
            LogUtil::ErrorWithContext(Vantix::Str("NewGameSetup"), Vantix::Format("Starting cabbie {0} is not owned", kv.value));
        // Left at its default of 0, the first earnings update would count all the time since the
        // clock's zero point.
        d->lastUpdateTime = GameClock::NowMilliseconds();
        d->lastResetTime = GameClock::NowMilliseconds();
    }
}

// ---- the processor host -----------------------------------------------------------------------

void DistrictProcessorHost::Update()
{
    // Nothing runs until the processor is set and the services exist; the component is added to
    // its object before StartDistrictProcessor gives it a processor.
    if (processor.Get() == nullptr || !Singleton<GameServices>::HasInstance())
        return;
    // The state is marked for saving only when the step counted something, so calls that were
    // skipped or earned nothing cause no save.
    if (processor->ProcessNext(false, GameClock::NowMilliseconds()))
        GameServices::Get()->MarkDirty();
}

// Runs the processor's catch-up and publishes its outcome. False means the absence was below the
// threshold and neither the flow variables nor the cash changed.
bool DistrictProcessorHost::CatchUp(int64_t thresholdMilliseconds)
{
    // Taken before the catch-up, which already adds the earnings to the cash.
    const BigInt before = processor->state->cash;
    if (!processor->CatchUpAfter(GameClock::NowMilliseconds(), thresholdMilliseconds))
        return false;
    if (Ref<FlowController> flow = Singleton<FlowController>::GetInstance(); flow.Get() != nullptr)
    {
        // The absence goes to the flow in milliseconds, while the log line below shows whole
        // seconds.
        flow->SetVariableLong(Vantix::Str(kAbsenceVariable), processor->lastAbsence);
        flow->SetVariableBigInt(Vantix::Str(kCashBeforeVariable), before);
    }
    GameLog::Write(static_cast<int32_t>(LogCategory::General),
                   Vantix::Str(("Caught up " + std::to_string(processor->lastAbsence / 1000) + " s away: earned " + processor->catchUpEarnings.ToString()).c_str()));
    GameServices::Get()->MarkDirty();
    return true;
}

void DistrictProcessorHost::OnApplicationPause(bool paused)
{
    // Acts on the return to the game, not on leaving it; the time away is measured from the last
    // processing step, so nothing has to be stored when the pause begins.
    if (paused || processor.Get() == nullptr || !Singleton<GameServices>::HasInstance())
        return;
    // An absence too short for a catch-up gets one ordinary step instead.
    if (!CatchUp(GameClock::MinutesToMilliseconds(Master()->GetCatchUpSettings()->ResumeMinutes)))
        Update();
}

// ---- start-up ---------------------------------------------------------------------------------

std::string EconomyStartup::SavePath()
{
    const std::filesystem::path root(ZavelEngine::Application::get_persistentDataPath()->ToUTF8());
    return (root / kSaveFolder / kSaveFile).string();
}

std::string EconomyStartup::LegacySavePath()
{
    const std::filesystem::path root(ZavelEngine::Application::get_persistentDataPath()->ToUTF8());
    return (root / kSaveFolder / kLegacySaveFile).string();
}

Ref<GameServices> EconomyStartup::BuildServices(Ref<PlayerState> state, bool markDirty)
{
    // The path is set before the root is created, so it is already in place when the services
    // start to work with the state.
    GameStateHost::SetSavePath(Vantix::Str(SavePath().c_str()));
    // The tracker reaches the saved achievements through whichever root is current.
    AchievementTracker::SetFacadeSource(System::Delegate<Ref<IAchievementFacade>()>::From([]() {
        // Looked up on each call instead of being captured, so a root that is replaced later is
        // followed; with no root the tracker gets a null facade.
        Ref<GameServices> current = Singleton<GameServices>::GetInstance();
        return current.Get() != nullptr ? current->GetAchievements().As<IAchievementFacade>() : Ref<IAchievementFacade>();
    }));
    Ref<GameServices> root = Singleton<GameServices>::Create(state, false);
    // Lets the caller have a state saved that differs from what is on disk.
    if (markDirty)
        root->MarkDirty();
    return root;
}

// Needs the services root to exist already, as the state is taken from it.
void EconomyStartup::StartDistrictProcessor()
{
    Ref<MasterData> master = Master();
    Ref<PlayerState> state = GameServices::Get()->GetState();
    s_ProcessorHost = ZavelEngine::GameObject::Create(Vantix::Str(DistrictProcessorHost::kHostName));
    // The object has to outlive scene changes, or the districts would stop earning with the first
    // new scene.
    ZavelEngine::Object::DontDestroyOnLoad(s_ProcessorHost);
    Ref<DistrictProcessorHost> host = s_ProcessorHost->AddComponent<DistrictProcessorHost>();
    // The processor gets the very state object the services hold. UpdateDistrict compares the two
    // and therefore goes through the services, with their group modifiers and bonuses.
    host->processor = Vantix::New<DistrictProcessor>(state, master);
    // Set here as well so that the variable has a value even when the absence is too short and
    // CatchUp does not write it.
    if (Ref<FlowController> flow = Singleton<FlowController>::GetInstance(); flow.Get() != nullptr)
        flow->SetVariableBigInt(Vantix::Str(DistrictProcessorHost::kCashBeforeVariable), state->cash);
    // The minutes are widened to 64 bits before the multiplication, so a large setting cannot
    // overflow 32 bits; 5 minutes give 300000 ms.
    host->CatchUp(static_cast<int64_t>(master->GetCatchUpSettings()->StartMinutes) * 60000);
}

// Lets go of the static references that start-up made: the processor's host object, the old save's
// path and the delegate through which the tracker finds the achievements.
void EconomyStartup::Reset()
{
    s_ProcessorHost = nullptr;
    GameStateHost::SetLegacyPath(nullptr);
    UsageRecord::Reset();
    AchievementTracker::SetFacadeSource(nullptr);
}
} // namespace Game

VANTIX_DEFINE(Game::StateReadResult, System::Object, "Assembly-CSharp.dll", "Game", "StateReadResult", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DistrictProcessorHost, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictProcessorHost", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnApplicationPause);
}
