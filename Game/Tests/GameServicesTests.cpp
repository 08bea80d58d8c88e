// The services root over a player record and the repository's data: cash bookkeeping, the save
// throttle and save results, play time, facades, and the state services (groups, discoveries,
// settings, achievements, the tutorial, trunks and the reward cycle). Trunk costs, minutes and
// incomes expected here are reckoned independently by Game/Tests/economy_expected.py.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/DistrictProcessor.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Rewards.h"
#include "Game/Economy/SaveMigrations.h"
#include "Game/Flow/FlowController.h"
#include "Game/Persistence/SaveFileStore.h"
#include "Game/Persistence/SaveRequests.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Notifications/NotificationService.h"
#include "Game/Services/Analytics.h"
#include "Platform/Services/AnalyticsBridge.h"
#include "Platform/Services/NotificationService.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/UI/DistrictView.h"
#include "Game/World/TaxiFare.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Utilities/EngineRandom.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;
namespace ZE = ZavelEngine;

namespace ServicesTest
{
std::vector<std::string> s_Heard;

struct Ear : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Ear);
    void OnLocationDiscovered() { s_Heard.push_back("discovered"); }
    void OnMusicVolume(Ref<System::Object> level) { s_Heard.push_back("music " + std::to_string(Vantix::Unbox<int32_t>(level.Get()))); }
    void OnRewardNotice(Ref<System::Object> argument)
    {
        Ref<Game::RewardNotice> notice = argument.As<Game::RewardNotice>();
        s_Heard.push_back("notice " + std::to_string(notice->kind) + " " + (notice->id.Get() != nullptr ? notice->id->ToUTF8() : "-") + " " +
                          std::to_string(static_cast<int64_t>(notice->amount)));
    }
};
} // namespace ServicesTest

VANTIX_DEFINE(ServicesTest::Ear, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "ServicesTest", "Ear", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnLocationDiscovered);
    VANTIX_METHOD(OnMusicVolume);
    VANTIX_METHOD(OnRewardNotice);
}

namespace
{
int64_t s_Now = 0;
int64_t s_Offset = 0;
int64_t FixedNow() { return s_Now; }
int64_t FixedOffset() { return s_Offset; }

BigInt Big(int64_t v) { return BigInt(v); }

class GameServicesTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<ServicesTest::Ear>();
        CoreApiFixture::SetUp();
        GameRoot::ResetForTests();
        s_Now = 1700000000000;
        s_Offset = 0;
        GameClock::SetTimeSource(&FixedNow, &FixedOffset);
        ServicesTest::s_Heard.clear();
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Str(GameTest::ContentFolder().c_str());
        Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
        Ref<MessageBus> bus = Singleton<MessageBus>::Create();
        Ref<ZE::GameObject> ear = ZE::GameObject::Create(Str("ear"));
        ear->AddComponent<ServicesTest::Ear>();
        bus->AddListener(ear);
        state = Vantix::New<PlayerState>();
        root = Singleton<GameServices>::Create(state.Get(), false);
    }
    void TearDown() override
    {
        state = nullptr;
        root = nullptr;
        GameStateHost::SetSavePath(nullptr);
        GameRoot::ResetForTests();
        GameClock::SetTimeSource(nullptr);
        CoreApiFixture::TearDown();
    }
    static Vantix::ArrayRef<uint8_t> Key()
    {
        Vantix::ArrayRef<uint8_t> key = System::Array<uint8_t>::New(16);
        for (int32_t i = 0; i < 16; ++i)
            key->Data()[i] = static_cast<uint8_t>(i * 7 + 1);
        return key;
    }
    // The record in a save container, as the next start reads it.
    static Ref<PlayerState> ReadBack(const std::string& path)
    {
        const MigrationTable table = GameStateMigrations::Table(MigrationData());
        DecodedSave decoded;
        Vantix::ArrayRef<uint8_t> key = Key();
        const int32_t code = SaveFileStore::Read(path, std::vector<uint8_t>(key->Data(), key->Data() + 16), GameStateHost::kDataVersion,
                                                 &table, decoded);
        EXPECT_EQ(code, kSaveOk) << decoded.message;
        return code == kSaveOk ? PlayerState::FromJson(decoded.payload) : Ref<PlayerState>();
    }
    // One frame of the state host after `ms` milliseconds.
    void Step(int64_t ms)
    {
        s_Now += ms;
        root->stateHost->Update();
    }
    void Own(const char* district, int32_t level = 1)
    {
        Ref<DistrictRecord> d = Vantix::New<DistrictRecord>();
        d->level = level;
        state->districts->Set(Str(district), d);
    }

    Vantix::Root<PlayerState> state;
    Vantix::Root<GameServices> root;
};

TEST_F(GameServicesTest, CashChangesCountOnlyGainsAsEarningsAndAlwaysTellTheTracker)
{
    struct Case
    {
        int64_t from, to, cash, earned;
        bool dirty;
    } cases[] = {
        {100, 250, 250, 150, true}, // a gain
        {100, 40, 40, 0, true},     // a loss: stored, not earned
        {100, 100, 100, 0, false},  // no change
        {100, -5, 0, 0, true},      // negative: stored as 0
    };
    for (const Case& c : cases)
    {
        state->cash = Big(c.from);
        state->lifetimeEarnings = Big(0);
        state->runEarnings = Big(0);
        state->rewardProgress->earnings = Big(0);
        root->stateHost->savePending = false;
        root->SetCash(Big(c.to));
        EXPECT_EQ(root->GetCash(), Big(c.cash)) << c.from << " -> " << c.to;
        EXPECT_EQ(state->lifetimeEarnings, Big(c.earned));
        EXPECT_EQ(state->runEarnings, Big(c.earned));
        EXPECT_EQ(root->GetRewardCycle()->GetEarnings(), Big(c.earned));
        EXPECT_EQ(root->stateHost->savePending, c.dirty);
    }
    root->SetPremiumCurrency(Big(-3));
    EXPECT_EQ(root->GetPremiumCurrency(), Big(0));
}

TEST_F(GameServicesTest, SavesAreThrottledToOnePerSecondAndReadBack)
{
    char pattern[] = "/tmp/zavel-services-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/game.sav";
    GameStateHost::SetSavePath(Str(path.c_str()));
    Ref<SaveRequestQueue> saves = Singleton<SaveRequestQueue>::Create(Key());

    Ref<GameStateHost> host = root->stateHost;
    root->SetCash(Big(777));
    root->MarkDirty();
    Step(16);
    EXPECT_EQ(host->savesStarted, 1);
    root->MarkDirty();
    Step(500); // within a second of the first: waits
    EXPECT_EQ(host->savesStarted, 1);
    EXPECT_TRUE(host->savePending);
    Step(600);
    EXPECT_EQ(host->savesStarted, 2);
    ASSERT_TRUE(saves->WaitUntilIdle(5000));
    Step(16); // the results reach the main thread
    EXPECT_GT(state->lastSaveTime, 0);

    // The local clock set back: the save waits until local time passes the last attempt again.
    root->MarkDirty();
    s_Offset = -60000;
    Step(2000);
    EXPECT_EQ(host->savesStarted, 2);
    s_Offset = 0;
    Step(16);
    EXPECT_EQ(host->savesStarted, 3);

    ASSERT_TRUE(saves->WaitUntilIdle(5000));
    Ref<PlayerState> loaded = ReadBack(path);
    ASSERT_NE(loaded.Get(), nullptr);
    EXPECT_EQ(loaded->cash, Big(777));
    std::filesystem::remove_all(pattern);
}

TEST_F(GameServicesTest, SaveResultsFromTheWorkerLandOnTheMainThreadAndABlockedFileStopsSaving)
{
    char pattern[] = "/tmp/zavel-services-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/game.sav";
    GameStateHost::SetSavePath(Str(path.c_str()));
    Ref<SaveRequestQueue> saves = Singleton<SaveRequestQueue>::Create(Key());
    Ref<GameStateHost> host = root->stateHost;

    root->RequestSave();
    Step(16);
    ASSERT_TRUE(saves->WaitUntilIdle(5000));
    EXPECT_EQ(state->lastSaveTime, 0) << "the worker's result must wait for the main thread";
    EXPECT_TRUE(host->saveRequested);
    Step(16);
    EXPECT_GT(state->lastSaveTime, 0);
    EXPECT_FALSE(host->saveRequested);
    EXPECT_TRUE(std::filesystem::exists(path));

    // A result with the blocking code ends saving for this run.
    host->OnSaveResult(false, true, GameStateHost::kBlockedCode);
    EXPECT_TRUE(root->IsSaveBlocked());
    const int32_t before = host->savesStarted;
    root->MarkDirty();
    Step(2000);
    EXPECT_EQ(host->savesStarted, before);
    std::filesystem::remove_all(pattern);
}

TEST_F(GameServicesTest, PlayTimeSkipsGapsLongerThanTwoSeconds)
{
    Step(16); // first sample
    const int64_t start = state->playTime;
    Step(3000);
    EXPECT_EQ(state->playTime, start);
    Step(1500);
    EXPECT_EQ(state->playTime, start + 1500 * 10000);
}

TEST_F(GameServicesTest, FacadesAreCachedAndHandlesAreNew)
{
    EXPECT_EQ(root->GetDiscoveries().Get(), root->GetDiscoveries().Get());
    EXPECT_EQ(root->GetTrunks().Get(), root->GetTrunks().Get());
    EXPECT_NE(root->GetDistrictHandle(Str("market")).Get(), root->GetDistrictHandle(Str("market")).Get());
    EXPECT_THROW(Singleton<GameServices>::Create(state.Get(), false), Vantix::ManagedException);
    EXPECT_EQ(Singleton<GameServices>::GetInstance().Get(), root.Get().Get());
}

// The record's plain fields are stored as given, chain back to the root and mark nothing.
TEST_F(GameServicesTest, PlainRecordFieldsAreStoredWithoutMarkingTheSave)
{
    root->stateHost->savePending = false;
    Ref<GameServices> self = root.Get();
    EXPECT_EQ(root->SetGatedEventTime(11)->SetTimeStampD(12)->SetTimeStampE(13)->SetLastProcessTime(14).Get(), self.Get());
    EXPECT_EQ(root->SetChargeRefillTime(15)->SetTimeStampC(16)->SetWorldCounter(17).Get(), self.Get());
    Vantix::DictionaryRef<Vantix::StringRef, int32_t> counts = Vantix::New<Vantix::Dictionary<Vantix::StringRef, int32_t>>();
    root->SetIdCountsD(counts)->SetLaunchCount(Vantix::BigInteger(18))->SetFlag1(true)->SetFlag3(true);
    EXPECT_EQ(state->gatedEventTime, 11);
    EXPECT_EQ(state->timeStampD, 12);
    EXPECT_EQ(state->timeStampE, 13);
    EXPECT_EQ(state->lastProcessingTime, 14);
    EXPECT_EQ(root->GetChargeRefillTime(), 15);
    EXPECT_EQ(root->GetTimeStampC(), 16);
    EXPECT_EQ(root->GetWorldCounter(), 17);
    EXPECT_EQ(root->GetIdCountsD().Get(), counts.Get());
    EXPECT_EQ(root->GetLaunchCount(), Vantix::BigInteger(18));
    EXPECT_TRUE(state->flag1 && state->flag3);
    EXPECT_FALSE(root->GetFlag2() || root->GetFlag4());
    EXPECT_FALSE(root->stateHost->savePending);
}

TEST_F(GameServicesTest, DiscoveriesReachTheirGroupAndRaiseTheRecordOnce)
{
    Ref<DiscoveryFacade> discoveries = root->GetDiscoveries();
    Ref<GroupProgressFacade> groups = root->GetGroupProgress();
    EXPECT_FALSE(groups->IsReached(Str("harbour")));
    EXPECT_TRUE(state->reachedGroups->Count() == 0);

    discoveries->Record(Str("docks"));
    discoveries->Record(Str("docks"));
    discoveries->Record(Str("nowhere")); // not in the catalogue
    EXPECT_EQ(root->GetDiscoveryCount(), 1);
    EXPECT_EQ(ServicesTest::s_Heard, std::vector<std::string>{"discovered"});
    ASSERT_TRUE(state->reachedGroups->ContainsKey(Str("harbour")));
    EXPECT_EQ(state->reachedGroups->Get(Str("harbour"))->reachedAt, s_Now);
    EXPECT_EQ(root->GetStats()->GetDiscoveryRecord(), 1);

    // A group missing its record takes the earliest discovery of its members.
    state->reachedGroups->Clear();
    state->discoveries->Get(Str("docks"))->discoveredAt = 3000;
    EXPECT_TRUE(groups->IsReached(Str("harbour")));
    EXPECT_EQ(state->reachedGroups->Get(Str("harbour"))->reachedAt, 3000);

    // Members are known only when the entry allows them, once.
    discoveries->AddMember(Str("old_town"), Str("fountain")); // not recorded yet
    EXPECT_EQ(discoveries->CountAffordableNewEntries(), 1); // old_town: first in order, free
    discoveries->Record(Str("old_town"));
    discoveries->AddMember(Str("old_town"), Str("fountain"));
    discoveries->AddMember(Str("old_town"), Str("fountain"));
    discoveries->AddMember(Str("old_town"), Str("not-a-member"));
    EXPECT_EQ(state->discoveries->Get(Str("old_town"))->knownMembers->Count(), 1);
    EXPECT_EQ(root->GetStats()->GetDiscoveryRecord(), 2);

    // The record statistic only rises: a higher record stays, a lower one takes the count.
    struct RecordCase
    {
        int32_t before, after;
    } records[] = {{5, 5}, {1, 2}};
    for (const RecordCase& r : records)
    {
        state->discoveries->Remove(Str("old_town"));
        root->GetStats()->SetDiscoveryRecord(r.before);
        discoveries->Record(Str("old_town"));
        EXPECT_EQ(root->GetStats()->GetDiscoveryRecord(), r.after) << r.before;
    }

    // An entry no group lists is refused by the reached test of the empty group, unrecorded.
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    data->GetCatalogueEntries()->Set(Str("island"), Vantix::New<CatalogueEntry>());
    bool keyNotFound = false;
    try
    {
        discoveries->Record(Str("island"));
    }
    catch (const Vantix::ManagedException& e)
    {
        keyNotFound = e.Is<System::KeyNotFoundException>();
    }
    EXPECT_TRUE(keyNotFound);
    EXPECT_FALSE(discoveries->IsRecorded(Str("island")));
    data->GetCatalogueEntries()->Remove(Str("island"));

    // Ownership questions and the affordable entries along the order.
    EXPECT_FALSE(discoveries->AreAllMembersOwned(Str("docks")));
    Own("piers");
    Own("warehouses");
    EXPECT_TRUE(discoveries->AreAllMembersOwned(Str("docks")));
    EXPECT_EQ(discoveries->CountOwnedMembers(Str("docks")), 2);
    EXPECT_EQ(groups->GetOwnedMembers(Str("harbour"))->Count(), 2);
    EXPECT_EQ(discoveries->CountAffordableNewEntries(), 0); // both recorded
    state->discoveries->Remove(Str("docks"));
    state->cash = Big(1000000); // the docks' price
    EXPECT_EQ(discoveries->CountAffordableNewEntries(), 0); // old_town is not wholly owned
    Own("market");
    Own("cathedral");
    EXPECT_EQ(discoveries->CountAffordableNewEntries(), 1);
    state->cash = Big(999999);
    EXPECT_EQ(discoveries->CountAffordableNewEntries(), 0);

    // Levelling and collecting over an entry's members: the market's next level costs 100, the
    // cathedral's 39000; both collect from nothing accrued.
    struct Levels
    {
        int64_t cash;
        bool canLevel;
        int32_t affordable;
    } levels[] = {{99, false, 0}, {100, true, 1}, {39000, true, 2}};
    for (const Levels& l : levels)
    {
        state->cash = Big(l.cash);
        EXPECT_EQ(discoveries->CanLevelAnyOwnedMember(Str("old_town")), l.canLevel) << l.cash;
        EXPECT_EQ(DiscoveryFacade::CountAffordableMembers(Str("old_town")), l.affordable) << l.cash;
    }
    EXPECT_EQ(discoveries->CountReadyMembers(Str("old_town")), 2);
    state->districts->Remove(Str("market"));
    state->cash = Big(100);
    EXPECT_FALSE(discoveries->CanLevelAnyOwnedMember(Str("old_town"))) << "only owned members count";
    EXPECT_EQ(discoveries->CountReadyMembers(Str("old_town")), 1);
    EXPECT_FALSE(discoveries->CanLevelAnyOwnedMember(Str("")));
    EXPECT_EQ(discoveries->CountReadyMembers(nullptr), 0);
    EXPECT_EQ(DiscoveryFacade::CountAffordableMembers(Str("")), 0);
    EXPECT_THROW(discoveries->CountReadyMembers(Str("nowhere")), Vantix::ManagedException);
}

TEST_F(GameServicesTest, StatisticsStartAtZeroAndCountThroughTheFacade)
{
    Ref<StatsFacade> stats = root->GetStats();
    for (int32_t n = 1; n <= 13; ++n)
        EXPECT_EQ(stats->GetCounterN(n), Big(0)) << n;
    EXPECT_EQ(stats->GetDiscoveryRecord(), 1);
    EXPECT_EQ(state->pickupCounts->Count(), 0);
    EXPECT_THROW(stats->GetCounterN(14), Vantix::ManagedException);

    stats->IncrementKindCount(Str("coin"));
    stats->IncrementKindCount(Str("coin"));
    stats->IncrementKindCount(Str("gem"));
    EXPECT_EQ(state->pickupCounts->Get(Str("coin")), 2);
    EXPECT_EQ(state->pickupCounts->Get(Str("gem")), 1);

    stats->SetCounter2(Big(5));
    stats->SetCounter3(Big(6));
    stats->SetCounter12(Big(7));
    EXPECT_EQ(stats->GetCounterN(2), Big(5));
    EXPECT_EQ(stats->GetCounter3(), Big(6));
    EXPECT_EQ(stats->GetCounter12(), Big(7));
    stats->Increment(6);
    stats->Increment(7);
    stats->SetCounterN(6, Big(0)); // the screen's reset of one counter
    EXPECT_EQ(stats->GetCounterN(6), Big(0));
    EXPECT_EQ(stats->GetCounterN(7), Big(1));
}

TEST_F(GameServicesTest, VolumesClampAndAnnounceOnlyChanges)
{
    Ref<SettingsFacade> settings = root->GetSettings();
    settings->SetVolume1(150);
    settings->SetVolume1(120);
    settings->SetVolume1(-4);
    EXPECT_EQ(settings->GetVolume1(), 0);
    EXPECT_EQ(ServicesTest::s_Heard, (std::vector<std::string>{"music 100", "music 0"}));
    settings->SetNotificationsEnabled(false);
    EXPECT_TRUE(state->settings->notificationsOff);
    EXPECT_FALSE(settings->AreNotificationsEnabled());
}

TEST_F(GameServicesTest, AchievementsUnlockAtTheirTargetAndWaitOnEachPlatform)
{
    Ref<AchievementFacade> achievements = root->GetAchievements();
    Ref<AchievementDefinition> rich = Vantix::New<AchievementDefinition>();
    rich->id = Str("rich");
    rich->target = Big(1000);
    EXPECT_EQ(achievements->service->GetProgress(Str("rich")), Big(0));
    EXPECT_FALSE(achievements->service->IsUnlocked(Str("rich"))); // a record, not unlocked
    EXPECT_FALSE(achievements->TryUnlockAt(rich, Big(999)));
    EXPECT_TRUE(achievements->TryUnlockAt(rich, Big(1000)));
    EXPECT_FALSE(achievements->TryUnlockAt(rich, Big(5000)));
    for (int32_t platform : {0, 1})
        EXPECT_EQ(achievements->GetPending(platform)->Count(), 1);
    achievements->MarkReported(0, Str("rich"), false);
    EXPECT_EQ(achievements->GetPending(0)->Count(), 1);
    achievements->MarkReported(0, Str("rich"), true);
    EXPECT_EQ(achievements->GetPending(0)->Count(), 0);
    EXPECT_EQ(achievements->GetPending(1)->Count(), 1);

    Ref<AchievementDefinition> rides = Vantix::New<AchievementDefinition>();
    rides->id = Str("rides");
    rides->target = Big(3);
    EXPECT_FALSE(achievements->AddProgressAndTryUnlock(rides, 2));
    EXPECT_TRUE(achievements->AddProgressAndTryUnlock(rides, 1));

    // Progress beyond any machine integer still reaches a big target.
    Ref<AchievementDefinition> tycoon = Vantix::New<AchievementDefinition>();
    tycoon->id = Str("tycoon");
    tycoon->target = BigInt::Parse("100000000000000000000");
    EXPECT_FALSE(achievements->AddProgressAndTryUnlock(tycoon, BigInt::Parse("99999999999999999999")));
    EXPECT_TRUE(achievements->AddProgressAndTryUnlock(tycoon, 1));
    EXPECT_THROW(achievements->AddProgressAndTryUnlock(Ref<AchievementDefinition>(), 1), Vantix::ManagedException);

    // A second unlock changes nothing: the stamp stays and a reported platform is not asked again.
    const int64_t unlockedAt = state->achievements->Get(Str("rich"))->unlockedAt;
    s_Now += 60000;
    achievements->service->Unlock(Str("rich"));
    EXPECT_EQ(state->achievements->Get(Str("rich"))->unlockedAt, unlockedAt);
    EXPECT_FALSE(achievements->GetPending(0)->Contains(Str("rich")));
    // A platform without a list gives a list whose changes are lost.
    achievements->GetPending(7)->Add(Str("x"));
    EXPECT_EQ(achievements->GetPending(7)->Count(), 0);
}

TEST_F(GameServicesTest, DeferredTutorialStepsCountOnlyOnceACommittedStepFollows)
{
    Ref<TutorialFacade> tutorial = root->GetTutorial();
    EXPECT_EQ(tutorial->GetCurrentStep()->ToUTF8(), PlayerState::kFirstTutorialStep);
    EXPECT_TRUE(tutorial->service->IsNotStarted());
    EXPECT_FALSE(tutorial->IsFinished());

    tutorial->CompleteStep(Str("b"), true);
    EXPECT_TRUE(tutorial->IsStepCompleted(Str(PlayerState::kFirstTutorialStep))); // pending
    tutorial->CompleteStep(Str("c"), true);
    tutorial->CompleteStep(Str("d"), false);
    std::vector<std::string> saved;
    for (StringRef s : *state->completedTutorialSteps)
        saved.push_back(s->ToUTF8());
    EXPECT_EQ(saved, (std::vector<std::string>{PlayerState::kFirstTutorialStep, "b", "c"}));
    EXPECT_EQ(state->currentTutorialStep->ToUTF8(), "d");
    EXPECT_EQ(tutorial->service->pendingCompleted->Count(), 0);

    // A deferred step alone is lost with the service.
    tutorial->CompleteStep(Str("e"), true);
    Ref<TutorialService> fresh = Vantix::New<TutorialService>(root->context);
    EXPECT_EQ(fresh->GetCurrentStep()->ToUTF8(), "d");
    EXPECT_FALSE(fresh->IsStepCompleted(Str("d")));

    EXPECT_TRUE(tutorial->MarkShown(Str("hint")));
    EXPECT_FALSE(tutorial->MarkShown(Str("hint")));
    EXPECT_TRUE(tutorial->Unmark(Str("hint")));
    EXPECT_FALSE(tutorial->Unmark(Str("hint")));
    EXPECT_TRUE(tutorial->MarkShown(Str("")));
    EXPECT_FALSE(tutorial->IsMarked(Str("")));
}

// The saved steps are a list: a step played through again after its removal is listed again, and
// each removal takes one occurrence away.
TEST_F(GameServicesTest, AStepCompletedTwiceIsListedTwiceAndRemovedOnceAtATime)
{
    Ref<TutorialFacade> tutorial = root->GetTutorial();
    auto saved = [&] {
        std::vector<std::string> out;
        for (StringRef s : *state->completedTutorialSteps)
            out.push_back(s->ToUTF8());
        return out;
    };
    tutorial->CompleteStep(Str("b"), false); // the first step done
    tutorial->service->SetCurrentStep(Str("a"), false);
    tutorial->CompleteStep(Str("c"), false); // a done
    tutorial->service->SetCurrentStep(Str("a"), false);
    tutorial->CompleteStep(Str("c"), false); // a done again
    EXPECT_EQ(saved(), (std::vector<std::string>{PlayerState::kFirstTutorialStep, "a", "a"}));

    Vantix::ArrayRef<StringRef> steps = System::Array<StringRef>::New(1);
    (*steps)[0] = Str("a");
    tutorial->RemoveCompletedSteps(steps);
    EXPECT_EQ(saved(), (std::vector<std::string>{PlayerState::kFirstTutorialStep, "a"}));
    EXPECT_TRUE(tutorial->IsStepCompleted(Str("a")));
    tutorial->RemoveCompletedSteps(steps);
    EXPECT_FALSE(tutorial->IsStepCompleted(Str("a")));
    EXPECT_THROW(tutorial->RemoveCompletedSteps(nullptr), Vantix::ManagedException);

    // Marking steps done from a scene saves each once, and deferred steps with them.
    tutorial->CompleteStep(Str("d"), true); // c done, deferred
    ListRef<StringRef> marked = Vantix::New<Vantix::List<StringRef>>();
    for (const char* id : {"e", "e", ""})
        marked->Add(Str(id));
    tutorial->MarkStepsCompleted(marked);
    EXPECT_EQ(saved(), (std::vector<std::string>{PlayerState::kFirstTutorialStep, "c", "e"}));
}

TEST_F(GameServicesTest, TrunksOpenOneAtATimeAndCostLessAsTheyOpen)
{
    Ref<TrunkFacade> trunks = root->GetTrunks();
    state->pendingTrunkTypes->Clear();
    state->trunks->Clear();
    EXPECT_TRUE(trunks->AddTrunk(Str("wooden"))); // 600 s: pending
    EXPECT_TRUE(trunks->AddTrunk(Str("wooden")));
    EXPECT_TRUE(trunks->AddTrunk(Str("paper"))); // no time: ready at once
    EXPECT_EQ(state->pendingTrunkTypes->Count(), 2);
    EXPECT_EQ(trunks->CountReady(), 1);
    EXPECT_EQ(root->GetStats()->GetCounterN(13), Big(2));

    EXPECT_TRUE(trunks->StartOpening(0));
    EXPECT_FALSE(trunks->StartOpening(0)); // the one slot is taken (a ready record takes none)
    EXPECT_FALSE(trunks->StartOpening(5));
    Ref<TrunkRecord> opening = state->trunks->Get(1);

    struct Cost
    {
        float minutes;
        int32_t cost;
    } costs[] = {{10.0f, 10}, {5.0f, 6}, {0.01f, 1}, {0.0f, 0}};
    for (const Cost& c : costs)
        EXPECT_EQ(TrunkRules::ComputeOpenNowCost(Str("wooden"), c.minutes), c.cost) << c.minutes;

    // The console's time scale shortens every running window.
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = true;
    console->timeScale = 2.0f;
    s_Now += 299999;
    EXPECT_FALSE(TrunkRules::IsReady(opening));
    s_Now += 1;
    EXPECT_TRUE(TrunkRules::IsReady(opening));
    console->timeScale = 1.0f;
    TrunkRules::SpeedUp(opening, 10000.0f);
    EXPECT_EQ(opening->windowDuration, 0);

    // An item pays before premium currency; without one the price must be covered.
    state->premium = Big(5);
    trunks->AddItems(Str("key"), 1);
    trunks->AddItems(Str("key"), 0); // refused
    EXPECT_TRUE(trunks->SpendItemOrPremium(Str("key"), 5));
    EXPECT_EQ(root->GetPremiumCurrency(), Big(5));
    EXPECT_TRUE(trunks->SpendItemOrPremium(Str("key"), 5));
    EXPECT_EQ(root->GetPremiumCurrency(), Big(0));
    EXPECT_FALSE(trunks->SpendItemOrPremium(Str("key"), 1));

    trunks->ReturnAllToPending();
    EXPECT_EQ(state->trunks->Count(), 0);
    EXPECT_EQ(state->pendingTrunkTypes->Count(), 3);
    EXPECT_EQ(state->pendingTrunkTypes->Get(1)->ToUTF8(), "paper");
}

TEST_F(GameServicesTest, ANewGameStartsFromTheStartSettings)
{
    Ref<NewGameSettings> start = Singleton<MasterDataManager>::GetInstance()->GetData()->GetNewGameSettings();
    start->startingTrunkTypes = Vantix::New<Vantix::List<StringRef>>();
    start->startingTrunkTypes->Add(Str("wooden")); // needs time: waits
    start->startingTrunkTypes->Add(Str("paper"));  // opens at once: a ready record
    start->startingDistricts->Set(Str("dock"), Str("ghost")); // a cabbie the player does not get

    struct Volume
    {
        float start;
        int32_t stored;
    } volumes[] = {{130.7f, 100}, {42.9f, 42}, {-3.0f, 0}, {0.5f, 0}};
    for (const Volume& v : volumes)
    {
        start->startVolume1 = v.start;
        start->startVolume2 = v.start;
        Ref<PlayerState> fresh = Vantix::New<PlayerState>();
        PlayerState::SetUpNewGame(fresh);
        EXPECT_EQ(fresh->settings->volume1, v.stored) << v.start;
        EXPECT_EQ(fresh->settings->volume2, v.stored) << v.start;
    }

    Ref<PlayerState> s = Vantix::New<PlayerState>();
    PlayerState::SetUpNewGame(s);
    EXPECT_EQ(s->cash, start->startingCash);
    EXPECT_EQ(s->runEarnings, s->cash);
    EXPECT_EQ(s->lifetimeEarnings, s->cash);
    EXPECT_EQ(s->premium, start->startingPremium);
    // The amounts are decimal texts of any size.
    ASSERT_TRUE(BigInt::TryParse("123456789012345678901234567890", start->startingCash));
    Ref<PlayerState> rich = Vantix::New<PlayerState>();
    PlayerState::SetUpNewGame(rich);
    EXPECT_EQ(rich->cash.ToString(), "123456789012345678901234567890");
    EXPECT_EQ(s->currentLocationId->ToUTF8(), start->startingLocationId->ToUTF8());
    EXPECT_EQ(s->currentGroupId->ToUTF8(), start->startingGroupId->ToUTF8());
    EXPECT_TRUE(s->discoveries->ContainsKey(start->startingLocationId));

    ASSERT_EQ(s->pendingTrunkTypes->Count(), 1);
    EXPECT_EQ((*s->pendingTrunkTypes)[0]->ToUTF8(), "wooden");
    ASSERT_EQ(s->trunks->Count(), 1);
    EXPECT_EQ((*s->trunks)[0]->typeId->ToUTF8(), "paper");
    EXPECT_EQ((*s->trunks)[0]->windowStart, s_Now);

    Ref<CabbieRecord> ann = (*s->cabbies)[Str("ann")];
    EXPECT_EQ(ann->cardCount, 1);
    EXPECT_EQ(ann->level, 1);
    EXPECT_EQ(ann->acquiredTime, s_Now);
    EXPECT_EQ(ann->assignedDistrict->ToUTF8(), "market");
    Ref<DistrictRecord> market = (*s->districts)[Str("market")];
    EXPECT_EQ(market->assignedCabbie->ToUTF8(), "ann");
    EXPECT_EQ(market->lastUpdateTime, s_Now);
    // The district whose cabbie is missing is kept, without a cabbie.
    Ref<DistrictRecord> dock = (*s->districts)[Str("dock")];
    EXPECT_FALSE(dock->HasCabbie());
    EXPECT_TRUE(s->unlockedDistricts->Contains(Str("dock")));

    // A run reset on a record that still holds the start location's discovery is refused by the
    // dictionary (a prestige clears the discoveries first), and so is a starting cabbie listed twice.
    EXPECT_THROW(PlayerState::ResetRun(s), Vantix::ManagedException);
    start->startingCabbies->Add((*start->startingCabbies)[0]);
    EXPECT_THROW(PlayerState::SetUpNewGame(Vantix::New<PlayerState>()), Vantix::ManagedException);
}

TEST_F(GameServicesTest, TheRewardCycleFollowsItsChainThenDrawsFromThePool)
{
    Ref<RewardCycleFacade> cycle = root->GetRewardCycle();
    EXPECT_EQ(cycle->GetCurrentEntryId()->ToUTF8(), "first_fares");
    EXPECT_TRUE(state->rewardCycleInitialised);
    EXPECT_FALSE(cycle->IsCurrentGoalReached());
    for (int i = 0; i < 5; ++i)
        cycle->IncrementCounter(4);
    EXPECT_TRUE(cycle->IsCurrentGoalReached());

    state->cash = Big(100);
    cycle->ClaimCurrent(); // pays 500 cash
    EXPECT_EQ(root->GetCash(), Big(600));
    EXPECT_EQ(cycle->GetCurrentEntryId()->ToUTF8(), "two_districts");
    EXPECT_EQ(cycle->GetProgressCounter(4), Big(0));

    cycle->IncrementCounter(1);
    cycle->SetCurrentEntry(Str("two_districts")); // the same id keeps the progress
    EXPECT_EQ(cycle->GetProgressCounter(1), Big(1));

    state->premium = Big(0);
    cycle->ClaimCurrent(); // 2000 cash and 3 premium; the chain is done
    EXPECT_EQ(root->GetPremiumCurrency(), Big(3));
    for (int i = 0; i < 10; ++i)
    {
        const std::string before = cycle->GetCurrentEntryId()->ToUTF8();
        EXPECT_TRUE(before == "earn_more" || before == "more_pickups") << before;
        cycle->ClaimCurrent();
        EXPECT_NE(cycle->GetCurrentEntryId()->ToUTF8(), before) << "the pool never repeats the claimed goal";
    }
    EXPECT_TRUE(cycle->IsClaimed(Str("first_fares")));
}

// A reward cycle of its own in place of the repository's: entries "id>next:kind,amount;..." in
// order, then the pool.
Ref<RewardCycleSettings> CycleOf(const char* first, std::vector<std::string> entries, std::vector<std::string> pool)
{
    Ref<RewardCycleSettings> settings = Vantix::New<RewardCycleSettings>();
    settings->firstEntryId = Str(first);
    settings->entries = Vantix::New<Vantix::List<Ref<RewardCycleEntry>>>();
    for (const std::string& text : entries)
    {
        Ref<RewardCycleEntry> e = Vantix::New<RewardCycleEntry>();
        const size_t arrow = text.find('>'), colon = text.find(':');
        e->id = Str(text.substr(0, arrow).c_str());
        e->nextId = Str(text.substr(arrow + 1, colon - arrow - 1).c_str());
        e->items = Vantix::New<Vantix::List<Ref<RewardCycleItem>>>();
        for (size_t at = colon + 1; colon != std::string::npos && at < text.size();)
        {
            const size_t end = std::min(text.find(';', at), text.size());
            const std::string item = text.substr(at, end - at);
            Ref<RewardCycleItem> i = Vantix::New<RewardCycleItem>();
            i->kind = std::stoi(item.substr(0, item.find(',')));
            i->amount = std::stoll(item.substr(item.find(',') + 1));
            e->items->Add(i);
            at = end + 1;
        }
        settings->entries->Add(e);
    }
    settings->pool = Vantix::New<Vantix::List<StringRef>>();
    for (const std::string& id : pool)
        settings->pool->Add(Str(id.c_str()));
    return settings;
}

struct RewardCycleRulesTest : GameServicesTest
{
    void Use(Ref<RewardCycleSettings> settings, const char* current)
    {
        Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
        saved = data->rewardCycleSettings;
        data->rewardCycleSettings = settings;
        state->currentRewardEntryId = Str(current);
        // A fresh service: the table and chain are built on first use.
        cycle = Vantix::New<RewardCycleFacade>(Vantix::New<RewardCycleService>(root->context));
    }
    void TearDown() override
    {
        if (saved.Get() != nullptr)
            Singleton<MasterDataManager>::GetInstance()->GetData()->rewardCycleSettings = saved.Get();
        saved = nullptr;
        cycle = nullptr;
        GameServicesTest::TearDown();
    }
    std::string Current() { return cycle->GetCurrentEntryId()->ToUTF8(); }
    Vantix::Root<RewardCycleSettings> saved;
    Vantix::Root<RewardCycleFacade> cycle;
};

TEST_F(RewardCycleRulesTest, ClaimsPayCashAndPremiumWalkTheChainThenDrawFromThePool)
{
    Use(CycleOf("a", {"a>b:1,500;0,3;2,9", "b>c:", "c>:1,1", "p>:0,1"}, {"p"}), "a");
    state->cash = Big(0);
    state->premium = Big(0);
    cycle->ClaimCurrent();
    EXPECT_EQ(root->GetCash(), Big(500)) << "kind 2 pays nothing";
    EXPECT_EQ(root->GetPremiumCurrency(), Big(3));
    EXPECT_EQ(Current(), "b");
    cycle->ClaimCurrent();
    EXPECT_EQ(Current(), "c");
    cycle->ClaimCurrent();
    EXPECT_EQ(Current(), "p");
    cycle->IncrementCounter(4);
    cycle->ClaimCurrent(); // the pool's only id comes back and keeps its progress
    EXPECT_EQ(Current(), "p");
    EXPECT_EQ(cycle->GetProgressCounter(4), Big(1));
    EXPECT_TRUE(cycle->IsClaimed(Str("p")));
    EXPECT_EQ(root->GetPremiumCurrency(), Big(4));
}

TEST_F(RewardCycleRulesTest, BadCyclesAreNamedAndPayNothing)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> entries;
        std::vector<std::string> pool;
        const char* current;
        const char* logged;
        bool throws;
        const char* after; // the current id afterwards ("" when the claim threw)
        int64_t paid;
    } cases[] = {
        {"a later duplicate wins", {"a>:1,5", "a>b:1,7", "b>:1,9"}, {"b"}, "a", "listed twice", false, "b", 7},
        {"a loop in the chain", {"a>b:1,5", "b>a:1,5"}, {"a"}, "a", "loops at a", true, "", 0},
        {"an empty pool once the chain is done", {"a>:1,5"}, {}, "a", "pool is empty", true, "", 0},
        {"a stored goal the data lost goes on with the chain", {"a>b:1,5", "b>:1,7"}, {"a"}, "gone", "gone is not in the master data", false, "b", 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Use(CycleOf("a", c.entries, c.pool), c.current);
        state->cash = Big(0);
        const int before = m_Log.Count(c.logged);
        if (c.throws)
        {
            EXPECT_THROW(cycle->ClaimCurrent(), Vantix::ManagedException);
            EXPECT_EQ(state->claimedRewardIds->Count(), 0) << "a claim that cannot choose a next goal is refused whole";
        }
        else
        {
            cycle->ClaimCurrent();
            EXPECT_EQ(Current(), c.after);
        }
        EXPECT_EQ(root->GetCash(), Big(c.paid));
        EXPECT_EQ(m_Log.Count(c.logged), before + 1);
        state->claimedRewardIds->Clear();
    }
}

TEST_F(GameServicesTest, ThePrestigeServiceBanksTheRunSurplusAndCountsPrestiges)
{
    Ref<PrestigeService> service = root->GetPrestige()->service;
    state->runEarnings = Big(150000000);
    state->bankedEarnings = Big(7);
    const BigInt level = service->ComputeLevel();
    ASSERT_GT(level, Big(0)) << "the run reaches a level";
    const BigInt excess = service->GetExcess();
    EXPECT_EQ(excess, state->runEarnings - service->GetThreshold());
    EXPECT_EQ(service->GetTotal(), excess + Big(7));

    EXPECT_EQ(service->Bank(), excess + Big(7));
    EXPECT_EQ(root->GetPrestige()->GetBankedEarnings(), excess + Big(7));
    EXPECT_EQ(service->GetLevel(), level);

    const BigInt count = state->stat10;
    service->IncrementPrestigeCount();
    EXPECT_EQ(state->stat10, count + Big(1));
    root->GetPrestige()->SetLevel(0);
    EXPECT_EQ(service->GetLevel(), Big(0));
}

// A prestige through the services: the report shows the ended run, the run's progress goes, the
// counted surplus is banked and the next run starts from the settings (level 1 needs 80000000
// counted; it holds back 8000000 of a run once stored).
TEST_F(GameServicesTest, APrestigeReportsTheEndedRunWipesItAndStartsTheNextFromTheSettings)
{
    struct Case
    {
        const char* what;
        int64_t run, stored, banked;
        int64_t levelAfter, bankedAfter;
        double multiplierAfter;
    } cases[] = {
        {"a new level", 150000000, 0, 7, 1, 150000007, 2.0},
        {"below the threshold", 5000000, 1, 90000000, 1, 90000000, 2.0}, // level and bank stay, the run still ends
    };
    for (const Case& c : cases)
    {
        state->runEarnings = Big(c.run);
        state->prestigeLevel = Big(c.stored);
        state->bankedEarnings = Big(c.banked);
        state->cash = Big(777);
        state->stat10 = Big(4);
        state->prestigeNoticeShown = true;
        state->tutorialFlag3 = false;
        Own("piers");
        state->unlockedDistricts->Add(Str("piers"));
        Ref<CabbieRecord> cab = Vantix::New<CabbieRecord>();
        cab->assignedDistrict = Str("piers");
        cab->level = 5;
        state->cabbies->Set(Str("ann"), cab);
        root->GetDiscoveries()->Record(Str("docks"));
        ASSERT_TRUE(state->reachedGroups->ContainsKey(Str("harbour")));
        root->GetBoosts()->SetPrestigeMultiplier(Big(c.stored + 1));
        const BigInt counter2 = root->GetRewardCycle()->GetProgressCounter2();
        ResetAnalyticsBridgeForTests();
        Singleton<Analytics>::ClearInstance();
        Singleton<Analytics>::Create(true);

        root->GetPrestige()->PerformPrestige();

        ASSERT_EQ(AnalyticsSdkCalls().events.size(), 1u) << c.what;
        EXPECT_EQ(AnalyticsSdkCalls().events[0].second,
                  (std::vector<std::pair<std::string, std::string>>{{"prestiges", "4"}, {"level", std::to_string(c.stored)},
                                                                    {"banked", std::to_string(c.banked)}, {"run", std::to_string(c.run)}}))
            << c.what << ": the values before the prestige";
        EXPECT_EQ(state->prestigeLevel, Big(c.levelAfter)) << c.what;
        EXPECT_EQ(state->bankedEarnings, Big(c.bankedAfter)) << c.what;
        EXPECT_DOUBLE_EQ(root->GetBoosts()->GetPrestigeMultiplier(), c.multiplierAfter) << c.what;
        EXPECT_EQ(state->stat10, Big(5)) << c.what;
        EXPECT_EQ(root->GetRewardCycle()->GetProgressCounter2(), counter2 + Big(1)) << c.what;
        EXPECT_FALSE(state->prestigeNoticeShown) << c.what;
        EXPECT_TRUE(state->tutorialFlag3) << c.what;
        // The next run: the settings' cash counted as its earnings, at the starting place.
        EXPECT_EQ(root->GetCash(), Big(2500)) << c.what;
        EXPECT_EQ(state->runEarnings, Big(2500)) << c.what;
        EXPECT_FALSE(root->GetDistricts()->IsOwned(Str("piers"))) << c.what;
        EXPECT_TRUE(state->unlockedDistricts->Contains(Str("piers"))) << c.what << ": once unlocked stays unlocked";
        EXPECT_TRUE(root->GetDistricts()->IsOwned(Str("market"))) << c.what;
        EXPECT_FALSE(root->GetDiscoveries()->IsRecorded(Str("docks"))) << c.what;
        ASSERT_TRUE(root->GetDiscoveries()->IsRecorded(Str("old_town"))) << c.what;
        EXPECT_EQ(state->discoveries->Get(Str("old_town"))->discoveredAt, s_Now) << c.what;
        EXPECT_EQ(state->discoveries->Count(), 1) << c.what;
        EXPECT_FALSE(state->reachedGroups->ContainsKey(Str("harbour"))) << c.what;
        EXPECT_EQ(state->currentLocationId->ToUTF8(), "old_town") << c.what;
        EXPECT_EQ(cab->level, 5) << c.what; // cabbies are kept, free of their district
        ASSERT_NE(cab->assignedDistrict.Get(), nullptr) << c.what;
        EXPECT_EQ(cab->assignedDistrict->ToUTF8(), "market") << c.what << ": freed, then given the starting district";
        state->districts->Clear();
    }
    Singleton<Analytics>::ClearInstance();
    ResetAnalyticsBridgeForTests();
}

TEST_F(GameServicesTest, RewardEntryFieldsAreReadByIdWhateverEntryIsCurrent)
{
    Ref<RewardCycleFacade> cycle = root->GetRewardCycle();
    for (Ref<RewardCycleEntry> e : *Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardCycleSettings()->entries)
        if (e->id->ToUTF8() == "two_districts")
        {
            e->fifthText = Str("badge");
            e->extraField = Str("screen");
        }
    ASSERT_EQ(cycle->GetCurrentEntryId()->ToUTF8(), "first_fares");
    EXPECT_EQ(cycle->GetEntryDisplayField(Str("two_districts"))->ToUTF8(), "badge");
    EXPECT_EQ(cycle->GetEntryExtraField(Str("two_districts"))->ToUTF8(), "screen");
    EXPECT_THROW(cycle->GetEntryExtraField(Str("no_such_goal")), Vantix::ManagedException);
}
} // namespace

#include "Game/Economy/Usage.h"

namespace
{
TEST_F(GameServicesTest, ForegroundPeriodsCountWhenTheyEndAndMinutesRoundHalvesToEven)
{
    GameTest::ScratchDataFolder folder;
    Ref<SaveRequestQueue> saves = Singleton<SaveRequestQueue>::Create(Key());
    Ref<UsageRoot> usage = Singleton<UsageRoot>::Create(Vantix::New<UsageRecord>(), false);
    Ref<UsageTracker> tracker = usage->hostObject->GetComponent<UsageTracker>();
    struct Period
    {
        int64_t seconds;
        double total;
    } periods[] = {{90, 90.0}, {150, 240.0}, {210, 450.0}};
    for (const Period& p : periods)
    {
        s_Now += p.seconds * 1000;
        tracker->OnApplicationPause(true);
        tracker->OnApplicationPause(true); // a repeated pause is ignored
        EXPECT_DOUBLE_EQ(usage->GetTotalSeconds(), p.total);
        tracker->OnApplicationPause(false);
    }
    EXPECT_EQ(usage->GetPeriodCount(), 3);
    tracker->OnApplicationPause(true);
    tracker->OnApplicationQuit(); // already paused: not counted again
    EXPECT_EQ(usage->GetPeriodCount(), 4);

    // The saved record is a container read back through the queue; the result reaches the host
    // on its next frame, not on the worker.
    ASSERT_TRUE(saves->WaitUntilIdle(5000));
    EXPECT_EQ(usage->host->savesWritten, 0);
    usage->host->Update();
    EXPECT_EQ(usage->host->savesWritten, 1);
    const Ref<UsageRecord> back = UsageRecord::Load(UsageRecord::GetSavePath());
    EXPECT_EQ(back->periodCount, 4);
    EXPECT_DOUBLE_EQ(back->totalSeconds, 450.0);

    struct Minutes
    {
        double seconds;
        int32_t minutes;
    } minutes[] = {{5430.0, 90}, {5370.0, 90}, {5430.1, 91}, {90.0, 2}, {150.0, 2}};
    for (const Minutes& m : minutes)
    {
        usage->SetTotalSeconds(m.seconds);
        EXPECT_EQ(usage->GetPlayerMinutes(), m.minutes) << m.seconds;
    }
}

// The four user properties reach the analytics SDK whenever a foreground period ends or starts.
TEST_F(GameServicesTest, UsageUserPropertiesReachAnalyticsAsPeriodsEndAndStart)
{
    GameTest::ScratchDataFolder folder;
    Singleton<SaveRequestQueue>::Create(Key());
    ResetAnalyticsBridgeForTests();
    Singleton<Analytics>::Create(true); // the game's analytics entry point: configures the SDK
    Own("market");
    Ref<UsageRoot> usage = Singleton<UsageRoot>::Create(Vantix::New<UsageRecord>(), false);
    Ref<UsageTracker> tracker = usage->hostObject->GetComponent<UsageTracker>();
    auto last = [](const char* name) {
        std::string value = "-";
        for (const auto& [n, v] : AnalyticsSdkCalls().userProperties)
            if (n == name)
                value = v;
        return value;
    };
    s_Now += 90 * 1000;
    tracker->OnApplicationPause(true);
    EXPECT_EQ(last("player_sessions"), "1");
    EXPECT_EQ(last("player_minutes"), "2"); // 1.5 minutes, halves to even
    EXPECT_EQ(last("player_taxis"), "1");
    EXPECT_EQ(last("player_districts"), std::to_string(root->GetDiscoveryCount()));
    // The period's length goes out as an event through the same entry point.
    ASSERT_EQ(AnalyticsSdkCalls().events.size(), 1u);
    EXPECT_EQ(AnalyticsSdkCalls().events[0].first, UsageTracker::kSessionEvent);
    EXPECT_EQ(AnalyticsSdkCalls().events[0].second, (std::vector<std::pair<std::string, std::string>>{{"minutes", "2"}}));
    const size_t sent = AnalyticsSdkCalls().userProperties.size();
    tracker->OnApplicationPause(false);
    EXPECT_GT(AnalyticsSdkCalls().userProperties.size(), sent); // a new period sends them too
    ResetAnalyticsBridgeForTests();
}

TEST_F(GameServicesTest, TheOldPlainUsageRecordIsMigratedOnceAndADamagedOneIsKeptAside)
{
    GameTest::ScratchDataFolder folder;
    Ref<SaveRequestQueue> saves = Singleton<SaveRequestQueue>::Create(Key());
    const std::string path = UsageRecord::GetSavePath();
    const std::string legacy = UsageRecord::GetLegacySavePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The earlier builds' plain file, written by hand.
    std::ofstream(legacy) << R"({"text":null,"totalSeconds":5400.5,"periodCount":7,"lastSeenTime":638000000000000000,)"
                             R"("lastSaveTime":637999999990000000,"playTime":36000000000})";

    bool migrated = false;
    Ref<UsageRecord> record = UsageRecord::Load(path, &migrated);
    EXPECT_TRUE(migrated);
    EXPECT_EQ(record->periodCount, 7);
    EXPECT_DOUBLE_EQ(record->totalSeconds, 5400.5);
    EXPECT_EQ(record->playTime, 36000000000);
    Ref<UsageRoot> usage = Singleton<UsageRoot>::Create(record, false);
    usage->MarkDirty();
    usage->host->Update();
    ASSERT_TRUE(saves->WaitUntilIdle(5000));
    EXPECT_TRUE(std::filesystem::exists(legacy)) << "the old file stays until the new one is written";
    usage->host->Update();
    EXPECT_FALSE(std::filesystem::exists(legacy));
    EXPECT_TRUE(std::filesystem::exists(legacy + ".migrated"));

    // The next start reads the container and migrates nothing.
    Ref<UsageRecord> again = UsageRecord::Load(path, &migrated);
    EXPECT_FALSE(migrated);
    EXPECT_EQ(again->periodCount, 7);
    EXPECT_EQ(again->lastSeenTime, record->lastSeenTime);

    // A container of the first data version (0) reads through the usage record's one step.
    {
        const Vantix::ArrayRef<uint8_t> key = Key();
        std::vector<uint8_t> bytes;
        ASSERT_EQ(SaveContainer::Encode(R"({"text":null,"totalSeconds":12.5,"periodCount":3,"lastSeenTime":638000000000000000,)"
                                        R"("lastSaveTime":637999999990000000,"playTime":5})",
                                        0, 1, 2, std::vector<uint8_t>(key->Data(), key->Data() + key->Length()), bytes),
                  0);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Ref<UsageRecord> first = UsageRecord::Load(path, &migrated);
    EXPECT_EQ(first->periodCount, 3);
    EXPECT_DOUBLE_EQ(first->totalSeconds, 12.5);

    // A damaged container is set aside, not saved over, and a new record starts.
    std::ofstream(path, std::ios::trunc) << "not a save";
    Ref<UsageRecord> fresh = UsageRecord::Load(path, &migrated);
    EXPECT_FALSE(migrated);
    EXPECT_EQ(fresh->periodCount, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        if (entry.path().filename().string().rfind("usage.sav", 0) == 0 && entry.path() != path)
        {
            std::ifstream in(entry.path());
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            kept = kept || text == "not a save";
        }
    EXPECT_TRUE(kept) << "the damaged file was not kept";
}
} // namespace

#include "Game/Core/Localization.h"
#include "Game/Economy/Rewards.h"

namespace
{
TEST_F(GameServicesTest, BuyModeLabelsFollowTheModeAsItCyclesAndComeFromTheCurrentLanguage)
{
    Ref<DistrictFacade> districts = root->GetDistricts();
    EXPECT_EQ(districts->GetBuyModeLabel()->ToUTF8(), "") << "no texts yet";
    Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
    texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
    Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("German"), 8);
    const char* labels[] = {"10x", "100x", "Max.", "1x", "10x"};
    for (const char* label : labels)
    {
        districts->CycleBuyMode();
        EXPECT_EQ(districts->GetBuyModeLabel()->ToUTF8(), label) << state->buyMode;
    }
    EXPECT_EQ(root->districtService->GetBuyModeLabel(4)->ToUTF8(), "");
    EXPECT_EQ(root->districtService->GetBuyModeLabel(-1)->ToUTF8(), "");
}

TEST_F(GameServicesTest, RewardTextsAndCardRewards)
{
    Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
    texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
    Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);

    struct Line
    {
        int32_t kind;
        const char* cabbie;
        double amount;
        const char* text;
    } lines[] = {
        {0, "ann", 3, "Ann x3"}, // no "1 cards" for a single card
        {1, "nobody", 1, "nobody levels up by 1"}, // no such cabbie: its id stands in
        {2, nullptr, 2.5, "2.5 cash"},             // the invariant decimal point on any device
        {7, nullptr, 1, ""},
        {-1, nullptr, 1, ""},
    };
    for (const Line& l : lines)
    {
        RewardLine line;
        line.kind = l.kind;
        line.cabbieId = l.cabbie != nullptr ? Str(l.cabbie) : StringRef();
        line.amount = l.amount;
        EXPECT_EQ(line.GetText()->ToUTF8(), l.text) << l.kind;
    }

    // A card reward for a cabbie the player does not own is new; granting twice adds once.
    Ref<CabbieCardReward> cards = Vantix::New<CabbieCardReward>(Str("bo"), 4);
    EXPECT_TRUE(cards->isNew);
    EXPECT_EQ(cards->GetDescription()->ToUTF8(), "Rare cabbie Bo");
    EXPECT_EQ(cards->GetAmountText()->ToUTF8(), std::string("4") + CabbieCardReward::kSeparator + "Bo"); // whole cards
    cards->Grant();
    cards->Grant();
    ASSERT_TRUE(state->cabbies->ContainsKey(Str("bo")));
    Ref<CabbieCardReward> more = Vantix::New<CabbieCardReward>(Str("bo"), 4);
    EXPECT_FALSE(more->isNew);
    more->Grant();
    EXPECT_EQ(state->cabbies->Get(Str("bo"))->cardCount, 8);

    // Orderings: by acquisition, and the district's own cabbies first.
    ListRef<Ref<CabbieHandle>> handles = Vantix::New<Vantix::List<Ref<CabbieHandle>>>();
    int64_t t = 30;
    for (const char* id : {"ann", "bo", "cy"})
    {
        Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
        c->acquiredTime = t;
        t -= 10;
        state->cabbies->Set(Str(id), c);
        handles->Add(root->GetCabbieHandle(Str(id)));
    }
    CabbieOrdering::Sort(handles, 1, 1);
    EXPECT_EQ(handles->Get(0)->id->ToUTF8(), "cy");
    CabbieOrdering::Sort(handles, 2, 1); // no such key: unchanged
    EXPECT_EQ(handles->Get(0)->id->ToUTF8(), "cy");
    CabbieOrdering::SortForDistrict(handles, Str("market"));
    EXPECT_EQ(handles->Get(0)->id->ToUTF8(), "ann"); // the market's featured cabbie

    // A tag the market shares with Bo but that has no bonus table puts Bo in no group of his
    // own: Cy (20 a trip) still goes before him (3 a trip).
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    data->GetDistrictDefinitions()->Get(Str("market"))->tags->Add(Str("plain"));
    data->GetCabbieDefinitions()->Get(Str("bo"))->tags->Add(Str("plain"));
    CabbieOrdering::SortForDistrict(handles, Str("market"));
    std::vector<std::string> order;
    for (Ref<CabbieHandle> h : *handles)
        order.push_back(h->id->ToUTF8());
    EXPECT_EQ(order, (std::vector<std::string>{"ann", "cy", "bo"}));
    CabbieOrdering::SortForDistrict(handles, Str("nowhere")); // no definition: by level value alone
    EXPECT_EQ(handles->Get(0)->id->ToUTF8(), "cy");
    // A handle of a cabbie with neither a record nor a definition sorts as 0 instead of failing.
    handles->Add(root->GetCabbieHandle(Str("zed")));
    ASSERT_NO_THROW(CabbieOrdering::SortForDistrict(handles, Str("market")));
    ASSERT_EQ(handles->Count(), 4);
    EXPECT_EQ(handles->Get(0)->id->ToUTF8(), "ann");
}
} // namespace

namespace
{
TEST_F(GameServicesTest, ConsoleCommandsChangeTheStateThroughTheServices)
{
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = false;
    console->AddCash(Big(500)); // switched off: nothing happens
    EXPECT_EQ(root->GetCash(), Big(0));
    console->isEnabled = true;

    struct Cards
    {
        int64_t asked;
        int64_t each;
        int32_t owned; // no cards acquire nobody
    } cards[] = {{3000000000LL, INT32_MAX, 3}, {-5, 0, 0}, {7, 7, 3}};
    for (const Cards& c : cards)
    {
        state->cabbies->Clear();
        console->AddCardsToAllCabbies(Big(c.asked));
        EXPECT_EQ(state->cabbies->Count(), c.owned);
        for (auto kv : *state->cabbies)
            EXPECT_EQ(kv.value->cardCount, c.each) << c.asked;
    }
    const int32_t owned = state->cabbies->Count();
    root->stateHost->savePending = false;
    console->AddCabbieCards(Str("nobody"), Big(3));
    EXPECT_FALSE(root->stateHost->savePending);
    EXPECT_EQ(state->cabbies->Count(), owned);

    // A market cabbie at level 1 with the market's featured bonus earns 26.25 a 5 s trip: 18900
    // an hour, 5 whole hundredths a second.
    state->cash = Big(0);
    Own("market");
    state->districts->Get(Str("market"))->assignedCabbie = Str("ann");
    console->AdvanceTime(3600);
    EXPECT_EQ(root->GetCash(), Big(18000));
    EXPECT_EQ(state->debugTimeOffset, 3600000);
    EXPECT_EQ(console->GetTimeOffsetMilliseconds(), 3600000);
    EXPECT_FLOAT_EQ(console->GetTimeOffsetDays(), 1.0f / 24.0f);
    console->isEnabled = false; // a switched-off console shifts no clock
    EXPECT_EQ(console->GetTimeOffsetMilliseconds(), 0);
    console->isEnabled = true;
    // At level 4 with a level-3 cabbie: 22 a second.
    state->districts->Get(Str("market"))->level = 4;
    state->cabbies->Get(Str("ann"))->level = 3;
    console->AdvanceTime(10);
    EXPECT_EQ(root->GetCash(), Big(18220));
    // With the world's district view up, its published rate is the one paid, in whole units a
    // second: 7200 an hour pays 2 a second, 1800 an hour half a unit, which pays nothing.
    Ref<DistrictView> view = ZE::GameObject::Create(Str("districts"))->AddComponent<DistrictView>();
    for (const auto& [rate, paid] : {std::pair{7200.0, 7200}, std::pair{1800.0, 0}})
    {
        view->SetHourlyIncome(rate);
        const BigInt before = root->GetCash();
        console->AdvanceTime(3600);
        EXPECT_EQ(root->GetCash(), before + Big(paid)) << rate;
    }
    ZE::Object::DestroyImmediate(view->get_gameObject());

    state->cash = Big(0);
    console->AddCash(Big(-50)); // a result below 0 is stored as 0
    EXPECT_EQ(root->GetCash(), Big(0));
    console->SetCash(Big(1234));
    EXPECT_EQ(root->GetCash(), Big(1234));
    console->AddPremiumCurrency(7);
    EXPECT_EQ(root->GetPremiumCurrency(), Big(7));

    // The screens' switch for the districts' processing is saved with the state.
    root->stateHost->savePending = false;
    DistrictProcessor::SetAutoEarnings(false);
    EXPECT_FALSE(root->GetDistricts()->GetAutoEarnings());
    EXPECT_TRUE(root->stateHost->savePending);
    DistrictProcessor::SetAutoEarnings(true);
    EXPECT_TRUE(root->GetDistricts()->GetAutoEarnings());

    console->AdjustDiscoveryOffset(-10); // never below one discovery shown
    EXPECT_EQ(console->GetEffectiveDiscoveryCount(), 1);
    console->AdjustDiscoveryOffset(4);
    EXPECT_EQ(console->GetEffectiveDiscoveryCount(), 5);

    state->pendingTrunkTypes->Add(Str("wooden"));
    console->ClearPendingTrunks();
    EXPECT_EQ(state->pendingTrunkTypes->Count(), 0);
    console->RequestSave();
    EXPECT_TRUE(root->stateHost->saveRequested);
}
} // namespace

#include "Game/Components/TutorialTriggers.h"

namespace
{
TEST_F(GameServicesTest, APickupTotalCompletesTheNextTutorialStepOnce)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("tutorial"));
    Ref<TutorialStep> step = go->AddComponent<TutorialStep>();
    step->stepId = Str(PlayerState::kFirstTutorialStep);
    step->nextStepId = Str("first_ride");
    Ref<PickupTotalTutorialTrigger> trigger = go->AddComponent<PickupTotalTutorialTrigger>();
    trigger->step = step;
    trigger->threshold = 3;
    Frame();
    EXPECT_EQ(root->GetTutorial()->GetCurrentStep()->ToUTF8(), PlayerState::kFirstTutorialStep);
    state->stat1 = Big(3);
    Frame();
    EXPECT_EQ(root->GetTutorial()->GetCurrentStep()->ToUTF8(), "first_ride");
    Frame();
    Frame();
    EXPECT_EQ(state->completedTutorialSteps->Count(), 1);
    EXPECT_FALSE(ZE::Object::OperatorBool(go->GetComponent<PickupTotalTutorialTrigger>()));
}

TEST_F(GameServicesTest, TutorialTriggersFireWhileTheirStepIsCurrent)
{
    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}, "machineNames": ["main"]})");
    settings->OnAfterRead();
    Ref<FlowController> flow = Singleton<FlowController>::Create(settings);
    auto defs = Vantix::New<Vantix::Dictionary<StringRef, Ref<FlowMachineDefinition>>>();
    Ref<FlowMachineDefinition> main = Vantix::Json::Deserialize<Ref<FlowMachineDefinition>>(R"({"initialState": "home", "states": {
        "home": {"transitions": [{"trigger": "stateGo", "target": "next"}, {"trigger": "stepGo", "target": "stepped"}]},
        "stepped": {"transitions": [{"trigger": "stepGo", "target": "home"}]}, "next": {}}})");
    main->OnAfterRead();
    defs->Set(Str(FlowController::kFixedMachine), main);
    flow->CreateStateMachines(defs);
    auto current = [&]() { return flow->Machines()->Get(0)->CurrentStateName()->ToUTF8(); };

    // Without a step id the trigger says so and goes.
    Ref<ZE::GameObject> broken = ZE::GameObject::Create(Str("broken"));
    broken->AddComponent<TutorialStepTrigger>()->triggerName = Str("stepGo");
    m_Log.messages.clear();
    Frame();
    Frame();
    EXPECT_EQ(m_Log.Count("has no step id"), 1);
    EXPECT_FALSE(ZE::Object::OperatorBool(broken));
    EXPECT_EQ(current(), "home");

    // At its step the trigger fires every frame.
    Ref<ZE::GameObject> stepObject = ZE::GameObject::Create(Str("step"));
    Ref<TutorialStepTrigger> step = stepObject->AddComponent<TutorialStepTrigger>();
    step->stepId = Str(PlayerState::kFirstTutorialStep);
    step->triggerName = Str("stepGo");
    Frame();
    EXPECT_EQ(current(), "stepped");
    Frame();
    EXPECT_EQ(current(), "home");
    ZE::Object::DestroyImmediate(stepObject);

    // The state trigger waits for the fixed machine's state and fires one frame later.
    Ref<TutorialStateTrigger> state = ZE::GameObject::Create(Str("state"))->AddComponent<TutorialStateTrigger>();
    state->stepId = Str(PlayerState::kFirstTutorialStep);
    state->stateName = Str("home");
    state->triggerName = Str("stateGo");
    Frame();
    EXPECT_EQ(current(), "home");
    EXPECT_TRUE(state->started);
    Frame();
    EXPECT_EQ(current(), "next");
    EXPECT_FALSE(state->started);
}
} // namespace

#include "Game/World/PassengerSpawner.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace
{
TEST(PassengerSpawnerRules, TheDrawChoosesTheKindAndOnlyOneSpecialPassengerWaits)
{
    struct Case
    {
        float r;
        bool specialWaiting;
        int32_t kind;
        bool marked;
    } cases[] = {
        {0.05f, false, 2, true}, {0.25f, false, 2, false}, {0.6f, false, 1, false}, {0.9f, false, 0, false},
        {0.05f, true, 1, false}, {0.25f, true, 1, false},
    };
    for (const Case& c : cases)
    {
        const SpawnChoice choice = PassengerSpawner::ChooseKind(c.r, 0.5f, 0.2f, 0.1f, c.specialWaiting, false);
        EXPECT_EQ(choice.kind, c.kind) << c.r << " " << c.specialWaiting;
        EXPECT_EQ(choice.marked, c.marked) << c.r;
    }
    EXPECT_EQ(PassengerSpawner::ChooseKind(0.99f, 0.5f, 0.2f, 0.1f, true, true).kind, 2);
}

TEST_F(GameServicesTest, TheSpawnerPlacesPassengersAwayFromThoseWaitingAndCountsThem)
{
    state->currentLocationId = Str("old_town");
    state->tutorialFlag1 = true; // the tutorial is done: every kind may come
    Ref<ZE::GameObject> city = ZE::GameObject::Create(Str("city"));
    Ref<SpawnPointSet> points = city->AddComponent<SpawnPointSet>();
    points->points = System::Array<ZE::Vector3>::New(3);
    for (int32_t i = 0; i < 3; ++i)
        (*points->points)[i] = ZE::Vector3(static_cast<float>(i) * 100.0f, 0, 0);
    Ref<PassengerSpawner> spawner = city->AddComponent<PassengerSpawner>();
    spawner->spawnPoints = points;
    spawner->enabled = false; // driven by hand below, not by frames
    auto passenger = [&](const char* name, int32_t kind, float x) {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str(name));
        go->get_transform()->set_position(ZE::Vector3(x, 0, 0));
        Ref<Passenger> p = go->AddComponent<Passenger>();
        p->kind = kind;
        p->typeIds = Vantix::New<Vantix::List<StringRef>>();
        p->typeIds->Add(Str("suit"));
        p->typeIds->Add(Str("coat"));
        p->typeIds->Add(Str("hat"));
        spawner->AddToPool(p);
        return p;
    };
    Ref<Passenger> near = passenger("near", 0, 10);
    Ref<Passenger> far = passenger("far", 0, 200);
    passenger("vip", 2, 100);
    spawner->enabled = true;

    spawner->Tick(100.0f, 0.99f, 0.99f); // kind 0
    ASSERT_EQ(spawner->waiting->Count(), 1);
    Ref<Passenger> first = spawner->waiting->Get(0);
    // The next plain passenger keeps its distance from the first when it can.
    spawner->Tick(100.0f, 0.99f, 0.99f);
    ASSERT_EQ(spawner->waiting->Count(), 2);
    EXPECT_NE(spawner->waiting->Get(1).Get(), first.Get());
    EXPECT_NE(spawner->waiting->Get(0)->typeId->ToUTF8(), spawner->waiting->Get(1)->typeId->ToUTF8());
    EXPECT_EQ(root->GetStats()->GetCounterN(6), Big(2));
    EXPECT_EQ(root->GetStats()->GetCounterN(7), Big(0));

    // Nothing while the timer runs; the special passenger on a low draw.
    spawner->timer = 5.0f;
    spawner->Tick(1.0f, 0.99f, 0.0f);
    EXPECT_EQ(spawner->waiting->Count(), 2);
    spawner->Tick(10.0f, 0.99f, 0.0f);
    EXPECT_EQ(spawner->waiting->Count(), 3);
    ASSERT_EQ(spawner->waiting->Count(), 3);
    EXPECT_TRUE(spawner->waiting->Get(2)->marked);
    EXPECT_EQ(spawner->waiting->Get(2)->typeId->ToUTF8(), "hat"); // the looks in use are taken
    EXPECT_EQ(root->GetStats()->GetCounterN(7), Big(1));

    // Every point taken: nothing more. A dismissed passenger frees its point and its look.
    spawner->Tick(100.0f, 0.99f, 0.99f);
    EXPECT_EQ(spawner->waiting->Count(), 3);
    first->Dismiss();
    EXPECT_EQ(spawner->waiting->Count(), 2);
    EXPECT_FALSE(spawner->usedTypeIds->Contains(first->typeId));
    EXPECT_TRUE(spawner->pool0->Contains(first));
    (void)near;
    (void)far;
}

TEST_F(GameServicesTest, TheSpawnerFindsItsTaxiWorldAndDrawsOnlyWhatAStepUses)
{
    state->currentLocationId = Str("old_town");
    namespace SM = ZE::SceneManagement;
    const SM::Scene scene = SM::SceneManager::CreateScene(Str("city scene"));
    auto inScene = [&](const char* name) {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str(name));
        SM::SceneManager::MoveGameObjectToScene(go, scene);
        return go;
    };
    Ref<WorldController> taxiWorld = inScene("taxi world")->AddComponent<WorldController>();
    Ref<PassengerSpawner> spawner = inScene("city")->AddComponent<PassengerSpawner>();
    EXPECT_EQ(spawner->world.Get(), taxiWorld.Get()) << "found among the scene's roots on waking";

    // A frame whose timer still runs takes nothing from the engine's random source.
    spawner->timer = 100.0f;
    const EngineRandomState kept = GetEngineRandomState();
    SeedEngineRandom(11);
    const float expected = ZE::Random::get_value();
    SeedEngineRandom(11);
    spawner->Update();
    EXPECT_FLOAT_EQ(ZE::Random::get_value(), expected);
    GetEngineRandomState() = kept;
}
} // namespace

#include "Game/Economy/IncomeModifiers.h"
#include "Game/Notifications/NotificationScheduler.h"

namespace
{
TEST_F(GameServicesTest, TheNotificationQueueFollowsTheState)
{
    Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
    texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
    Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("notifications"));
    Ref<NotificationScheduler> scheduler = go->AddComponent<NotificationScheduler>();

    auto entry = [&](int32_t id) {
        for (Ref<NotificationEntry> e : *scheduler->queue)
            if (e->id == id)
                return e;
        return Ref<NotificationEntry>();
    };
    const int64_t second = 10000000;

    // A boost with 20 s left and a 60 s rebuild is told after 120 s; with 500 s left after 500 s.
    for (auto [left, told] : {std::pair<int64_t, int64_t>{20, 120}, {500, 500}})
    {
        state->globalModifiers->Clear();
        Ref<TimedIncomeModifier> boost = Vantix::New<TimedIncomeModifier>();
        boost->key = Str("chargeBoost");
        boost->windowStart = s_Now;
        boost->windowDuration = left * 1000;
        state->globalModifiers->Add(boost);
        scheduler->Rebuild();
        ASSERT_TRUE(entry(NotificationScheduler::kBoostId)->schedule);
        EXPECT_EQ(entry(NotificationScheduler::kBoostId)->delayTicks, told * second) << left;
        EXPECT_EQ(entry(NotificationScheduler::kBoostId)->title->ToUTF8(), "Your boost is over");
    }

    // Ready trunks and one opening: only the ready ones are told.
    state->trunks->Clear();
    state->pendingTrunkTypes->Clear();
    root->GetTrunks()->AddTrunk(Str("paper"));
    state->trunks->Add(TrunkRules::NewRecord(Str("wooden")));
    scheduler->Rebuild();
    EXPECT_TRUE(entry(NotificationScheduler::kReadyId)->schedule);
    EXPECT_FALSE(entry(NotificationScheduler::kOpeningId)->schedule);
    EXPECT_FALSE(entry(NotificationScheduler::kPendingId)->schedule);

    // No records and two pending: the pending reminder after the configured delay.
    state->trunks->Clear();
    state->pendingTrunkTypes->Add(Str("wooden"));
    state->pendingTrunkTypes->Add(Str("wooden"));
    scheduler->Rebuild();
    EXPECT_FALSE(entry(NotificationScheduler::kReadyId)->schedule);
    ASSERT_TRUE(entry(NotificationScheduler::kPendingId)->schedule);
    EXPECT_EQ(entry(NotificationScheduler::kPendingId)->delayTicks, 120 * 60 * second);

    // Reminder hours [0, 8, 24]: the first only cancels, the others carry that many hours of income.
    Own("market");
    state->districts->Get(Str("market"))->assignedCabbie = Str("ann");
    state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    scheduler->Rebuild();
    EXPECT_FALSE(entry(100)->schedule);
    ASSERT_TRUE(entry(101)->schedule);
    EXPECT_EQ(entry(101)->delayTicks, 8 * 3600 * second);
    // 18900 an hour (5 s trips at 1 and the market's featured bonus) for 8 hours, written in
    // hundredths as the money texts are: what the districts' hourly income says an hour pays.
    EXPECT_NE(entry(101)->body->ToUTF8().find("1512.00"), std::string::npos) << entry(101)->body->ToUTF8();
    EXPECT_EQ(entry(101)->body->ToUTF8().find("{amount}"), std::string::npos);

    // The next district (the cathedral, 30000) waits for a free cabbie of its group.
    state->cabbies->Get(Str("ann"))->assignedDistrict = Str("market");
    scheduler->Rebuild();
    EXPECT_FALSE(entry(NotificationScheduler::kDistrictId)->schedule); // Ann drives the market
    state->cabbies->Set(Str("bo"), Vantix::New<CabbieRecord>());
    struct DistrictCase
    {
        int64_t cash, minutes;
    } districtCases[] = {
        {0, 95},      // 30000 at 18900 an hour: 95.2 minutes, whole ones
        {29000, 30},  // 1000 of it: 3.2 minutes, under the configured minimum
        {30000, 30},  // affordable now: the configured minimum
        {29999, 30},
    };
    for (const DistrictCase& c : districtCases)
    {
        state->cash = Big(c.cash);
        scheduler->Rebuild();
        ASSERT_TRUE(entry(NotificationScheduler::kDistrictId)->schedule) << c.cash;
        EXPECT_EQ(entry(NotificationScheduler::kDistrictId)->delayTicks, c.minutes * 60 * second) << c.cash;
    }
    EXPECT_EQ(entry(NotificationScheduler::kDistrictId)->body->ToUTF8(), "You can afford Cathedral now.");
    StringRef next;
    state->cash = Big(1) - Big(INT64_MAX) * Big(INT64_MAX); // far away: the largest count, not an overflow
    EXPECT_EQ(root->GetDistricts()->GetMinutesToNextDistrict(next), INT32_MAX);
    EXPECT_EQ(next->ToUTF8(), "cathedral");

    // One entry a dispatch; an unknown kind's texts are empty.
    const int32_t queued = scheduler->queue->Count();
    scheduler->DispatchNext();
    EXPECT_EQ(scheduler->queue->Count(), queued - 1);
    StringRef title, body;
    scheduler->PickTexts(NotificationTextKind::Unused2, title, body);
    EXPECT_EQ(title->ToUTF8(), "");
    EXPECT_EQ(body->ToUTF8(), "");

    // A queue longer than any rebuild makes is a fault: it is dropped, nothing is sent.
    scheduler->queue->Clear();
    for (int i = 0; i <= NotificationScheduler::kMaxQueue; ++i)
        scheduler->queue->Add(Vantix::New<NotificationEntry>());
    scheduler->DispatchNext();
    EXPECT_EQ(scheduler->queue->Count(), 0);
}

// A reminder whose subject changed is cancelled at once, by the message the game broadcasts; the
// next rebuild schedules it again.
TEST_F(GameServicesTest, ChangeMessagesCancelTheirStaleReminders)
{
    LocalNotificationManager::GetInstance()->ClearAll();
    ::NotificationService::ResetForTests();
    Ref<Game::NotificationService> notifications = Singleton<Game::NotificationService>::Create();
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("notifications"));
    Ref<NotificationScheduler> scheduler = go->AddComponent<NotificationScheduler>();
    scheduler->Start(); // listens on the message bus
    struct Case
    {
        const char* message;
        std::vector<int32_t> cancelled;
    } cases[] = {
        {TrunkService::TrunksChangedMessage, {4, 5, 6}},
        {DistrictService::kUnlockedMessage, {3}},
        {BoostFacade::kBoostChangedMessage, {1}},
        {BoostFacade::kItemBoostChangedMessage, {1}},
        {BoostService::kBoostBonusChangedMessage, {1}},
    };
    for (const Case& c : cases)
    {
        for (int32_t id : {1, 3, 4, 5, 6})
            notifications->Schedule(600, Str("title"), Str("body"), id, nullptr);
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(c.message));
        for (int32_t id : {1, 3, 4, 5, 6})
        {
            const bool gone = std::find(c.cancelled.begin(), c.cancelled.end(), id) != c.cancelled.end();
            EXPECT_EQ(notifications->QueryState(id), gone ? 0 : 1) << c.message << " " << id;
        }
    }
    LocalNotificationManager::GetInstance()->ClearAll();
    ::NotificationService::ResetForTests();
}

// A rebuild that fails half-way dispatches nothing of what it had built.
TEST_F(GameServicesTest, AFailedNotificationRebuildLeavesTheQueueEmpty)
{
    Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
    texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
    Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("notifications"));
    Ref<NotificationScheduler> scheduler = go->AddComponent<NotificationScheduler>();
    scheduler->Start();
    scheduler->Enable();
    state->trunks->Add(nullptr); // a damaged record: counting the ready trunks fails
    scheduler->lastRebuild = s_Now - scheduler->rebuildInterval;
    scheduler->Update();
    EXPECT_EQ(scheduler->lastRebuild, s_Now); // the rebuild ran
    EXPECT_EQ(scheduler->queue->Count(), 0);
    state->trunks->Clear();
    scheduler->lastRebuild = s_Now - scheduler->rebuildInterval;
    scheduler->Update();
    EXPECT_GT(scheduler->queue->Count(), 0); // the next rebuild fills it
}
} // namespace

namespace
{
TEST_F(GameServicesTest, DistrictsUnlockWithAFreeOwnedCabbieAndBuyLevelsWhileCashLasts)
{
    Ref<DistrictFacade> districts = root->GetDistricts();
    state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    EXPECT_FALSE(districts->UnlockDistrict(Str("market"), Str("nobody")));
    EXPECT_FALSE(districts->UnlockDistrict(Str("market"), Str("bo"))); // not the player's
    EXPECT_FALSE(districts->UnlockDistrict(Str("nowhere"), Str("ann")));
    ASSERT_TRUE(districts->UnlockDistrict(Str("market"), Str("ann")));
    EXPECT_FALSE(districts->UnlockDistrict(Str("market"), Str("ann"))); // owned
    EXPECT_EQ(state->cabbies->Get(Str("ann"))->assignedDistrict->ToUTF8(), "market");
    state->cabbies->Set(Str("bo"), Vantix::New<CabbieRecord>());
    EXPECT_FALSE(districts->UnlockDistrict(Str("cathedral"), Str("ann"))); // ann drives already

    // Costs 100, 250, 900 first, thirty levels in all. Cash for two of five.
    Ref<DistrictHandle> market = root->GetDistrictHandle(Str("market"));
    Ref<DistrictView> view = ZE::GameObject::Create(Str("districts"))->AddComponent<DistrictView>();
    state->cash = Big(360);
    root->stateHost->savePending = false;
    EXPECT_EQ(market->BuyLevels(5), 2);
    EXPECT_NE(view->refreshRoutine.Get(), nullptr); // the new levels are drawn after the delay
    EXPECT_EQ(market->GetLevel(), 3);
    EXPECT_EQ(root->GetCash(), Big(10));
    EXPECT_TRUE(root->stateHost->savePending);
    EXPECT_EQ(root->GetStats()->GetCounterN(8), Big(2));
    EXPECT_EQ(root->GetRewardCycle()->GetProgressCounter(3), Big(2));
    EXPECT_FALSE(market->CanLevelUp());
    state->districts->Get(Str("market"))->level = 29;
    state->cash = Big(450000); // the last level's cost
    EXPECT_EQ(market->BuyMaxLevels(), 1);
    EXPECT_TRUE(market->IsMaxLevel());
    EXPECT_EQ(market->GetNextLevelCost(), Big(0));
    root->stateHost->savePending = false;
    view->dirty = false; // with the routine waiting, a further request would mark the totals dirty
    EXPECT_EQ(market->BuyLevels(1), 0);
    EXPECT_FALSE(root->stateHost->savePending);
    EXPECT_FALSE(view->dirty);
}

TEST_F(GameServicesTest, TheNextDistrictCanBeBoughtWithItsPriceAFreeCabbieOfItsGroupAndNoLock)
{
    Ref<DistrictFacade> districts = root->GetDistricts();
    state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    ASSERT_TRUE(districts->UnlockDistrict(Str("market"), Str("ann")));
    // Next in order: the cathedral, 30000.
    struct Case
    {
        int64_t cash;
        bool freeCabbie, locked, can;
    } cases[] = {
        {30000, true, false, true},
        {29999, true, false, false},
        {30000, false, false, false}, // Ann drives the market already
        {30000, true, true, false},
    };
    for (const Case& c : cases)
    {
        state->cash = Big(c.cash);
        if (c.freeCabbie)
            state->cabbies->Set(Str("bo"), Vantix::New<CabbieRecord>());
        else
            state->cabbies->Remove(Str("bo"));
        districts->SetPurchaseLock(c.locked);
        EXPECT_EQ(districts->CanBuyNextDistrict(), c.can) << c.cash << " " << c.freeCabbie << " " << c.locked;
    }
}

TEST_F(GameServicesTest, DistrictsKnowTheirCatalogueEntryWhenAllAreOwnedAndClearOnlyTheOwnedOnes)
{
    Ref<DistrictFacade> districts = root->GetDistricts();
    Ref<CatalogueEntry> entry = root->GetDistrictHandle(Str("market"))->GetCatalogueEntry();
    ASSERT_NE(entry.Get(), nullptr);
    EXPECT_TRUE(entry->districtIds->Contains(Str("market")));
    EXPECT_EQ(root->GetDistrictHandle(Str("nowhere"))->GetCatalogueEntry().Get(), nullptr);

    state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    ASSERT_TRUE(districts->UnlockDistrict(Str("market"), Str("ann")));
    EXPECT_FALSE(districts->AreAllDistrictsOwned());
    for (StringRef id : *DistrictFacade::GetOrderedDistricts())
        if (!districts->IsOwned(id))
            state->districts->Set(id, Vantix::New<DistrictRecord>());
    EXPECT_TRUE(districts->AreAllDistrictsOwned());

    districts->ClearDistricts();
    EXPECT_EQ(districts->GetOwnedCount(), 0);
    EXPECT_TRUE(districts->WasEverUnlocked(Str("market"))) << "the unlocked set stays";
}
} // namespace

#include "Game/DevConsole/ConsoleButtons.h"

namespace
{
TEST_F(GameServicesTest, PanelButtonsCallTheirCommandWithTheirArgument)
{
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = true;
    Ref<ZE::GameObject> panel = ZE::GameObject::Create(Str("panel"));
    Ref<AddCashButton> cash = panel->AddComponent<AddCashButton>();
    cash->amount = Str(" 1234 ");
    cash->OnClick();
    EXPECT_EQ(root->GetCash(), Big(1234));
    cash->amount = Str("lots");
    EXPECT_THROW(cash->OnClick(), Vantix::ManagedException);
    EXPECT_EQ(root->GetCash(), Big(1234));

    Ref<TimeScaleStepButton> faster = panel->AddComponent<TimeScaleStepButton>();
    Ref<TimeScaleStepButton> slower = panel->AddComponent<TimeScaleStepButton>();
    slower->step = -1.0f;
    faster->OnClick();
    faster->OnClick();
    EXPECT_FLOAT_EQ(console->GetTimeScale(), 3.0f);
    slower->OnClick();
    EXPECT_FLOAT_EQ(console->GetTimeScale(), 2.0f);

    Ref<AdjustDiscoveryOffsetButton> more = panel->AddComponent<AdjustDiscoveryOffsetButton>();
    more->OnClick(); // one by default
    EXPECT_EQ(console->discoveryOffset, 1);
    panel->AddComponent<GatedEventButtons>()->OnClickB();
    EXPECT_TRUE(console->forceGatedEventB);
    EXPECT_EQ(state->gatedEventTime, s_Now);
}
} // namespace

namespace ServicesTest
{
std::vector<std::string> s_Messages;

struct CabbieEar : ZE::CodeBehaviour
{
    VANTIX_OBJECT(CabbieEar);
    void CabbieAcquired(Ref<System::Object> id) { s_Messages.push_back("acquired " + reinterpret_cast<System::String*>(id.Get())->ToUTF8()); }
    void CabbieLevelledUp(Ref<System::Object> id) { s_Messages.push_back("levelled " + reinterpret_cast<System::String*>(id.Get())->ToUTF8()); }
    void DistrictCabbieChanged() { s_Messages.push_back("district cabbie"); }
};
} // namespace ServicesTest

VANTIX_DEFINE(ServicesTest::CabbieEar, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "ServicesTest", "CabbieEar", Vantix::kTypePublic)
{
    VANTIX_METHOD(CabbieAcquired);
    VANTIX_METHOD(CabbieLevelledUp);
    VANTIX_METHOD(DistrictCabbieChanged);
}

namespace
{
class CabbieDistrictTest : public GameServicesTest
{
protected:
    void SetUp() override
    {
        Vantix::RegisterManagedClass<ServicesTest::CabbieEar>();
        GameServicesTest::SetUp();
        Ref<ZE::GameObject> ear = ZE::GameObject::Create(Str("cabbie ear"));
        ear->AddComponent<ServicesTest::CabbieEar>();
        Singleton<MessageBus>::GetInstance()->AddListener(ear);
        ServicesTest::s_Messages.clear();
    }
    Ref<CabbieRecord> Cabbie(const char* id, int32_t level, int64_t cards)
    {
        Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
        c->id = Str(id);
        c->level = level;
        c->cardCount = cards;
        state->cabbies->Set(Str(id), c);
        return c;
    }
};

// Ann (data): cards 2 then 5, costs 500 then 2500, levels 1 to 3.
TEST_F(CabbieDistrictTest, CabbieLevelUpsPayTheCostSpendTheCardsAndStopAtTheTop)
{
    struct Case
    {
        const char* what;
        int32_t level;
        int64_t cards, cash;
        bool shortCosts; // the definition lacks the cost of its last card entry
        bool done;
        int32_t levelAfter;
        int64_t cardsAfter, cashAfter;
    } cases[] = {
        {"exactly enough", 1, 2, 500, false, true, 2, 0, 0},
        {"second level", 2, 6, 3000, false, true, 3, 1, 500},
        {"short of cash", 1, 2, 499, false, false, 1, 2, 499},
        {"short of cards", 2, 4, 9999, false, false, 2, 4, 9999},
        {"at the top", 3, 99, 99999, false, false, 3, 99, 99999},
        {"cost list shorter than the card list", 2, 99, 99999, true, false, 2, 99, 99999},
    };
    Ref<CabbieDefinition> ann = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(Str("ann"));
    Vantix::ArrayRef<BigInt> costs = ann->levelUpCosts;
    Ref<CabbieFacade> cabbies = root->GetCabbies();
    for (const Case& c : cases)
    {
        ann->levelUpCosts = costs;
        if (c.shortCosts)
        {
            ann->levelUpCosts = System::Array<BigInt>::New(1);
            (*ann->levelUpCosts)[0] = Big(500);
        }
        Ref<CabbieRecord> r = Cabbie("ann", c.level, c.cards);
        state->cash = Big(c.cash);
        ServicesTest::s_Messages.clear();
        EXPECT_EQ(cabbies->CanLevelUp(Str("ann")), c.done) << c.what;
        EXPECT_EQ(cabbies->TryLevelUp(Str("ann")), c.done) << c.what;
        EXPECT_EQ(r->level, c.levelAfter) << c.what;
        EXPECT_EQ(r->cardCount, c.cardsAfter) << c.what;
        EXPECT_EQ(root->GetCash(), Big(c.cashAfter)) << c.what;
        EXPECT_EQ(ServicesTest::s_Messages.size(), c.done ? 1u : 0u) << c.what;
    }
    ann->levelUpCosts = costs;
    EXPECT_FALSE(cabbies->TryLevelUp(Str("cy"))); // not owned
    Ref<CabbieHandle> handle = root->GetCabbieHandle(Str("ann"));
    Cabbie("ann", 3, 0);
    EXPECT_TRUE(handle->IsMaxLevel());
    EXPECT_EQ(cabbies->GetCardsRequiredAt(Str("ann"), 0), 0);
    Cabbie("ann", 1, 0);
    EXPECT_EQ(handle->GetLevelUpCost(), Big(500));
    EXPECT_EQ(handle->GetCardsRequired(1), 5);
    EXPECT_EQ(handle->GetLevelUpCount(), 2);
}

TEST_F(CabbieDistrictTest, FirstCardsAcquireACabbieOnceAndHandlesFollowTheGroups)
{
    Ref<CabbieFacade> cabbies = root->GetCabbies();
    cabbies->AddCards(Str("bo"), 0);
    cabbies->AddCards(Str("bo"), -3);
    EXPECT_FALSE(cabbies->IsOwned(Str("bo")));
    root->stateHost->savePending = false;
    cabbies->AddCards(Str("bo"), 2);
    cabbies->AddCards(Str("bo"), 3);
    EXPECT_EQ(cabbies->GetCardCount(Str("bo")), 5);
    EXPECT_EQ(root->GetCabbieHandle(Str("bo"))->GetLevel(), 1);
    EXPECT_EQ(ServicesTest::s_Messages, std::vector<std::string>{"acquired bo"});
    ASSERT_EQ(cabbies->GetRevealQueue()->Count(), 1);
    EXPECT_TRUE(root->stateHost->savePending);
    root->stateHost->savePending = false;
    cabbies->EnqueueReveal(Str("bo")); // queued already: nothing to save
    EXPECT_FALSE(root->stateHost->savePending);
    cabbies->RemoveReveal(Str("bo"));
    EXPECT_EQ(cabbies->GetRevealQueue()->Count(), 0);

    cabbies->AddCards(Str("cy"), 1);
    EXPECT_EQ(cabbies->GetAllHandles()->Count(), 2);
    EXPECT_EQ(cabbies->GetHandlesOfGroup(Str("downtown"))->Count(), 1);
    EXPECT_EQ(cabbies->GetHandlesOfGroup(Str("harbour"))->Count(), 1);
    EXPECT_EQ(cabbies->GetUnownedMembersOfGroup(Str("downtown"))->Count(), 1); // ann
    EXPECT_THROW(cabbies->GetHandlesOfGroup(Str("nowhere")), Vantix::ManagedException);
}

// Market (data): costs 100, 250, 900 first, 450000 last, thirty levels.
TEST_F(CabbieDistrictTest, BulkPurchasesFollowTheBuyMode)
{
    Cabbie("ann", 1, 0);
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Ref<DistrictHandle> market = root->GetDistrictHandle(Str("market"));
    struct Case
    {
        int32_t mode, level;
        int64_t cash;
        int32_t levels;
        int64_t total;
    } cases[] = {
        {1, 1, 0, 10, 26870},     // ten asked, whatever the cash
        {1, 22, 0, 8, 1871400},   // ten asked, eight left
        {0, 2, 0, 1, 250},
        {3, 1, 400, 2, 350},      // as many as the cash covers
        {3, 1, 99, 0, 0},
        {0, 30, 0, 1, 450000},    // at the top the last cost stands in
        {7, 1, 9999, 0, 0},   // no such mode
    };
    for (const Case& c : cases)
    {
        state->buyMode = c.mode;
        state->districts->Get(Str("market"))->level = c.level;
        state->cash = Big(c.cash);
        Ref<BulkPurchase> p = market->GetBulkPurchase();
        EXPECT_EQ(p->levelCount, c.levels) << c.mode << "/" << c.level;
        EXPECT_EQ(p->totalCost, Big(c.total)) << c.mode << "/" << c.level;
    }
    state->buyMode = 3;
    root->GetDistricts()->CycleBuyMode();
    EXPECT_EQ(root->GetDistricts()->GetBuyMode(), 0);
    EXPECT_EQ(root->GetDistricts()->GetBuyCount(), 1);
}

// Market's milestones (data): level 2 gives Bo two cards; level 5 a wooden container and 5 premium;
// seven in all, the last at the top level 30.
TEST_F(CabbieDistrictTest, MilestonesAreGrantedOnceAsTheLevelsPassThem)
{
    Cabbie("ann", 1, 0);
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Ref<DistrictHandle> market = root->GetDistrictHandle(Str("market"));
    EXPECT_EQ(market->GetMilestoneCount(), 7);
    EXPECT_EQ(market->GetNextMilestoneLevel(), 2);
    state->cash = Big(350);
    EXPECT_EQ(market->BuyLevels(5), 2);
    EXPECT_EQ(root->GetCabbies()->GetCardCount(Str("bo")), 2);
    EXPECT_EQ(ServicesTest::s_Heard, std::vector<std::string>{"notice 0 bo 2"});
    EXPECT_EQ((*state->milestoneProgress)[Str("market")], 2); // the threshold, not a count
    EXPECT_EQ(market->GetNextMilestoneLevel(), 5);
    EXPECT_FLOAT_EQ(market->GetMilestoneProgress(), 1.0f / 3.0f);
    EXPECT_EQ(market->CountRewardedMilestones(), 1);

    const BigInt premium = root->GetPremiumCurrency();
    const int32_t trunks = state->trunks->Count() + state->pendingTrunkTypes->Count();
    EXPECT_TRUE(root->GetDistricts()->service->LevelUpFree(Str("market"))); // level 4: no milestone
    EXPECT_EQ(root->GetPremiumCurrency(), premium);
    EXPECT_EQ(ServicesTest::s_Heard.size(), 1u);
    EXPECT_TRUE(root->GetDistricts()->service->LevelUpFree(Str("market")));
    EXPECT_EQ(root->GetPremiumCurrency(), premium + Big(5));
    EXPECT_EQ(state->trunks->Count() + state->pendingTrunkTypes->Count(), trunks + 1);
    ASSERT_EQ(ServicesTest::s_Heard.size(), 3u);
    EXPECT_EQ(ServicesTest::s_Heard[1].rfind("notice 1 ", 0), 0u) << ServicesTest::s_Heard[1]; // the container
    EXPECT_EQ(ServicesTest::s_Heard[2], "notice 2 - 5");
    EXPECT_EQ(market->GetUnrewardedMilestones()->Count(), 5);
    state->districts->Get(Str("market"))->level = 30;
    EXPECT_FALSE(root->GetDistricts()->service->LevelUpFree(Str("market"))); // the top

    // A record whose progress is ahead (a level lowered by a repair) is not paid again.
    state->districts->Get(Str("market"))->level = 1;
    state->cash = Big(100);
    EXPECT_EQ(market->BuyLevels(1), 1);
    EXPECT_EQ(root->GetCabbies()->GetCardCount(Str("bo")), 2);

    // The screens' walk through the milestones.
    const int32_t expected[] = {1, 2, 3, 4, 5, 6, 7, 1};
    const bool wrapped[] = {false, false, false, false, false, false, true, true};
    for (int i = 0; i < 8; ++i)
    {
        root->GetDistricts()->AdvanceMilestoneCursor(Str("market"));
        EXPECT_EQ(root->GetDistricts()->GetMilestoneCursor(Str("market")), expected[i]) << i;
        EXPECT_EQ(root->GetDistricts()->HasCursorWrapped(Str("market")), wrapped[i]) << i;
    }
    EXPECT_THROW(root->GetDistricts()->AdvanceMilestoneCursor(Str("nowhere")), Vantix::ManagedException); // no milestones
}

TEST_F(CabbieDistrictTest, AssigningACabbieMovesItAndFreesTheOthers)
{
    Cabbie("ann", 1, 0);
    Cabbie("bo", 1, 0);
    Cabbie("cy", 1, 0);
    Ref<DistrictFacade> districts = root->GetDistricts();
    ASSERT_TRUE(districts->UnlockDistrict(Str("market"), Str("ann")));
    ASSERT_TRUE(districts->UnlockDistrict(Str("cathedral"), Str("bo")));
    // An unlock assigns its cabbie as any assignment does, and says so.
    EXPECT_EQ(ServicesTest::s_Messages, (std::vector<std::string>{"district cabbie", "district cabbie"}));
    ServicesTest::s_Messages.clear();
    s_Now += 5000;
    districts->AssignCabbie(Str("cathedral"), Str("ann"));
    EXPECT_FALSE(districts->HasAssignedCabbie(Str("market")));
    // Asked for the cabbie it no longer has, the district answers empty and says so once.
    m_Log.messages.clear();
    EXPECT_EQ(districts->GetAssignedCabbie(Str("market"))->ToUTF8(), "");
    EXPECT_EQ(root->GetDistrictHandle(Str("market"))->GetAssignedCabbie()->ToUTF8(), "");
    EXPECT_EQ(m_Log.Count("The district market has no cabbie"), 1);
    EXPECT_EQ(districts->GetAssignedCabbie(Str("cathedral"))->ToUTF8(), "ann");
    EXPECT_EQ(state->cabbies->Get(Str("ann"))->assignedDistrict->ToUTF8(), "cathedral");
    EXPECT_FALSE(root->GetCabbieHandle(Str("bo"))->HasAssignedDistrict());
    EXPECT_EQ(state->districts->Get(Str("cathedral"))->lastResetTime, s_Now); // a new earnings clock
    EXPECT_EQ(ServicesTest::s_Messages, std::vector<std::string>{"district cabbie"});
    districts->AssignCabbie(Str("cathedral"), Str("ann")); // the same: nothing
    EXPECT_EQ(ServicesTest::s_Messages.size(), 1u);
    EXPECT_THROW(districts->HasAssignedCabbie(Str("piers")), Vantix::ManagedException); // not owned
    EXPECT_THROW(root->GetCabbieHandle(Str("bo"))->GetAssignedDistrict(), Vantix::ManagedException);
    root->GetCabbies()->UnassignAll();
    EXPECT_FALSE(root->GetCabbieHandle(Str("ann"))->HasAssignedDistrict());
}

TEST_F(CabbieDistrictTest, AnOperationTheGameDoesNotOfferRaisesTheEnginesExceptionAndChangesNothing)
{
    Cabbie("ann", 1, 0);
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Ref<DistrictHandle> market = root->GetDistrictHandle(Str("market"));
    const int32_t level = market->GetLevel();
    try
    {
        market->Unsupported();
        ADD_FAILURE() << "no exception";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_TRUE(e.Is<Vantix::ZavelException>()) << e.Message();
        EXPECT_FALSE(e.Message().empty());
    }
    EXPECT_EQ(market->GetLevel(), level);
    EXPECT_EQ(market->GetAssignedCabbie()->ToUTF8(), "ann");
}
} // namespace

namespace
{
class BoostTest : public CabbieDistrictTest
{
protected:
    Ref<BoostFacade> Boosts() { return root->GetBoosts(); }
    Ref<StampedIncomeModifier> Stamped(const char* key, double multiplier, double additive, int32_t kind)
    {
        Ref<StampedIncomeModifier> m = Vantix::New<StampedIncomeModifier>(0, Str(key));
        m->multiplier = multiplier;
        m->additive = additive;
        m->valueKind = kind;
        return m;
    }
};

// Boost settings (data): 30 minutes, base multiplier 2, bonus step 0.5.
TEST_F(BoostTest, ChargeBoostsSpendOneChargeEachLengthenTheRunningOneAndNeverGoBelowZero)
{
    EXPECT_FALSE(Boosts()->ActivateDefaultBoost()); // no charge
    EXPECT_EQ(state->globalModifiers->Count(), 0);
    EXPECT_EQ(state->boostCharges, 0);

    state->boostCharges = 2;
    ASSERT_TRUE(Boosts()->Activate(30.0f, 2.0));
    s_Now += 60000;
    ASSERT_TRUE(Boosts()->Activate(10.0f, 3.0));
    ASSERT_EQ(state->globalModifiers->Count(), 1);
    Ref<TimedIncomeModifier> boost = (*state->globalModifiers)[0].As<TimedIncomeModifier>();
    EXPECT_EQ(boost->windowDuration, 40 * 60000);
    EXPECT_EQ(boost->multiplier, 3.0);
    EXPECT_EQ(state->boostCharges, 0);
    EXPECT_FALSE(Boosts()->Activate(10.0f, 3.0));
    EXPECT_EQ(state->boostCharges, 0);
    EXPECT_EQ(Boosts()->GetRemainingMilliseconds(), 39 * 60000);
    EXPECT_TRUE(Boosts()->IsBoostActive());

    // A bonus raises the running boost's multiplier with it.
    Boosts()->IncreaseBoostBonus();
    EXPECT_EQ(Boosts()->GetBoostMultiplier(), 2.5);
    EXPECT_EQ(boost->multiplier, 2.5);

    s_Now += 39 * 60000;
    EXPECT_FALSE(Boosts()->IsBoostActive());
    EXPECT_EQ(Boosts()->GetRemainingMilliseconds(), 0);
}

TEST_F(BoostTest, ItemBoostsRunBesideTheChargeBoostAndKeepTheirMultiplier)
{
    Boosts()->ActivateItemBoost(Str("espresso")); // data: 10 minutes at 3
    Boosts()->ActivateItemBoost(Str("espresso"));
    ASSERT_EQ(state->globalModifiers->Count(), 1);
    Ref<TimedIncomeModifier> item = (*state->globalModifiers)[0].As<TimedIncomeModifier>();
    EXPECT_EQ(item->windowDuration, 20 * 60000);
    EXPECT_EQ(item->multiplier, 3.0);
    EXPECT_FALSE(Boosts()->IsBoostActive()); // not the charge boost
    EXPECT_THROW(Boosts()->ActivateItemBoost(Str("nothing")), Vantix::ManagedException);
    EXPECT_EQ(state->globalModifiers->Count(), 1);
}

TEST_F(BoostTest, TheIncomeMultiplierAddsThenMultipliesTheActiveModifiers)
{
    // Old town is the downtown group's entry (data).
    EXPECT_EQ(Boosts()->GetEntryIncomeMultiplier(Str("old_town"), s_Now, false, 1.0, 0.0), 1.0);
    Boosts()->AddGlobalModifier(Stamped("bonus", 1.0, 0.5, 1));
    Boosts()->AddGroupModifier(Str("downtown"), Stamped("group", 2.0, 0.25, 0));
    Boosts()->AddGroupModifier(Str("harbour"), Stamped("other group", 10.0, 0.0, 0));
    Ref<StampedIncomeModifier> off = Stamped("off", 100.0, 100.0, 0);
    off->enabled = false;
    Boosts()->AddGlobalModifier(off);
    // ((0.5 + 1) + 0.25 + addend 0.25) x (2 x factor 1.5)
    EXPECT_DOUBLE_EQ(Boosts()->GetEntryIncomeMultiplier(Str("old_town"), s_Now, false, 1.5, 0.25), 6.0);
    EXPECT_TRUE(BoostFacade::HasActiveModifier(s_Now, Str("off"), state->globalModifiers)); // found, though off

    HashSetRef<StringRef> except = Vantix::New<Vantix::HashSet<StringRef>>();
    except->Add(Str("group"));
    EXPECT_DOUBLE_EQ(Boosts()->GetEntryIncomeMultiplierExcept(Str("old_town"), s_Now, except, true, true, 1.0, 0.0), 1.5);
    EXPECT_EQ(Boosts()->GetGroupModifiers(Str(""))->Count(), 0);
    EXPECT_THROW(Boosts()->GetEntryIncomeMultiplier(Str("no_entry"), s_Now, false, 1.0, 0.0), Vantix::ManagedException);

    // A multiplier past the largest double is capped there.
    Boosts()->AddGlobalModifier(Stamped("huge", 1e308, 0.0, 0));
    Boosts()->AddGlobalModifier(Stamped("huge too", 1e308, 0.0, 0));
    EXPECT_EQ(Boosts()->GetEntryIncomeMultiplier(Str("old_town"), s_Now, false, 1.0, 0.0), DBL_MAX);

    // The breakdown lists the enabled, active modifiers with their kinds and values.
    ListRef<Ref<IncomeBreakdownEntry>> lines = Boosts()->GetIncomeBreakdown(s_Now, Str("old_town"));
    ASSERT_EQ(lines->Count(), 4);
    EXPECT_EQ((*lines)[0]->kind, 3);
    EXPECT_EQ((*lines)[0]->value, 0.5); // an additive one shows its additive
    EXPECT_EQ((*lines)[3]->value, 2.0);
}

TEST_F(BoostTest, MilestoneBonusesComeFromTheCurveADistrictSharesWithItsCabbie)
{
    Cabbie("ann", 1, 0);
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    EXPECT_EQ(Boosts()->GetIncomeMilestoneMultiplier(), 1.0f); // the shared curve is of kind 0
    Ref<LevelCurveRecord> market =
        Singleton<MasterDataManager>::GetInstance()->GetData()->GetLevelCurveTables()->tagRecords->Get(Str("market"));
    market->displayKind = 3; // an income bonus
    state->districts->Get(Str("market"))->level = 2; // one milestone reached
    Ref<LevelCurves> curves = Singleton<MasterDataManager>::GetInstance()->GetLevelCurves();
    const float bonus = curves->GetValue(Str("market"), 1);
    EXPECT_FLOAT_EQ(Boosts()->GetIncomeMilestoneMultiplier(), 1.0f + bonus);
    EXPECT_FLOAT_EQ(Boosts()->GetFareMilestoneMultiplier(), 1.0f);
    EXPECT_NEAR(Boosts()->GetIncomeMultiplier(Str("market"), s_Now, false), 1.0 + bonus, 1e-6); // single precision bonus
    EXPECT_DOUBLE_EQ(Boosts()->GetIncomeMultiplier(Str("market"), s_Now, true), 1.0);
    root->GetDistricts()->UnassignCabbie(Str("market"));
    EXPECT_EQ(Boosts()->GetIncomeMilestoneMultiplier(), 1.0f); // no cabbie, no shared curve
    market->displayKind = 0;
}

TEST_F(BoostTest, ADistrictSharesACurveOnlyThroughItsCabbie)
{
    Cabbie("ann", 1, 0);
    Ref<DistrictHandle> market = root->GetDistrictHandle(Str("market"));
    EXPECT_FALSE(market->SharesCurve(Str("market"))) << "not owned, no cabbie";
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    EXPECT_TRUE(market->SharesCurve(Str("market")));
    EXPECT_FALSE(market->SharesCurve(Str("no such curve")));
    root->GetDistricts()->UnassignCabbie(Str("market"));
    EXPECT_FALSE(market->SharesCurve(Str("market")));
}

// The market and Ann already share the kind-0 "market" table; two more of the kind are listed in
// the opposite orders: the first of the cabbie's list that both hold is the one.
TEST_F(BoostTest, OfSeveralSharedTablesOfAKindTheCabbiesFirstIsTaken)
{
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    for (const char* tag : {"early", "late"})
    {
        Ref<LevelCurveRecord> table = Vantix::New<LevelCurveRecord>();
        table->values = Vantix::New<Vantix::List<float>>();
        table->values->Add(1.0f);
        data->GetLevelCurveTables()->tagRecords->Set(Str(tag), table);
        data->GetDistrictDefinitions()->Get(Str("market"))->tags->Add(Str(tag));
    }
    ListRef<StringRef> cabbieTags = data->GetCabbieDefinitions()->Get(Str("ann"))->tags;
    cabbieTags->Insert(0, Str("late"));
    cabbieTags->Add(Str("early"));
    StringRef shared = root->districtService->GetSharedCurve(Str("market"), Str("ann"), 0);
    ASSERT_NE(shared.Get(), nullptr);
    EXPECT_EQ(shared->ToUTF8(), "late");
    EXPECT_EQ(root->districtService->GetSharedCurve(Str("market"), Str("ann"), 5).Get(), nullptr);
}

TEST_F(BoostTest, ThePrestigeMultiplierIsOneModifierReplacedOnEachSet)
{
    EXPECT_EQ(Boosts()->GetPrestigeMultiplier(), 1.0);
    Boosts()->SetPrestigeMultiplier(Big(3));
    Boosts()->SetPrestigeMultiplier(Big(4));
    EXPECT_EQ(Boosts()->GetPrestigeMultiplier(), 4.0);
    EXPECT_EQ(Boosts()->GetGlobalModifiersWithKey(Str(BoostService::kPrestigeMultiplierKey))->Count(), 1);
    EXPECT_EQ(BoostFacade::GetSourceKind(Str(BoostService::kPrestigeMultiplierKey)), 6);
    EXPECT_EQ(BoostFacade::GetSourceKind(nullptr), 3);
}
} // namespace

namespace
{
// The discovery offset applies to the recorded count floored at one, and an adjustment never
// lets the shown count drop below one.
TEST_F(GameServicesTest, TheConsoleDiscoveryOffsetKeepsAtLeastOneShown)
{
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = true;
    struct Case
    {
        int recorded;
        int32_t delta;
        int32_t offset;
        int32_t shown;
    } cases[] = {{3, -5, -2, 1}, {3, 2, 2, 5}, {0, 3, 3, 4}, {0, -1, 0, 1}, {1, -1, 0, 1}, {5, INT32_MAX, INT32_MAX, INT32_MAX}};
    for (const Case& c : cases)
    {
        state->discoveries->Clear();
        for (int i = 0; i < c.recorded; ++i)
            state->discoveries->Set(Str(("d" + std::to_string(i)).c_str()), Vantix::New<DiscoveryRecord>());
        console->discoveryOffset = 0;
        console->AdjustDiscoveryOffset(c.delta);
        EXPECT_EQ(console->discoveryOffset, c.offset) << c.recorded << " " << c.delta;
        EXPECT_EQ(console->GetEffectiveDiscoveryCount(), c.shown) << c.recorded << " " << c.delta;
    }
    console->isEnabled = false;
    console->discoveryOffset = 0;
    console->AdjustDiscoveryOffset(4);
    EXPECT_EQ(console->discoveryOffset, 0) << "switched off";
}

TEST_F(GameServicesTest, TheConsoleAddsEveryItemTheContainersKnow)
{
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = true;
    ListRef<StringRef> ids = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->GetAllItemIds();
    std::vector<std::string> names;
    for (StringRef id : *ids)
        names.push_back(id->ToUTF8());
    // Data: the counted item, the two container types, the key item, the boost item.
    EXPECT_EQ(names, (std::vector<std::string>{"golden_key", "wooden", "paper", "skeleton_key", "espresso"}));
    console->AddAllItems(2);
    console->AddAllItems(-4); // nothing
    for (const std::string& n : names)
        EXPECT_EQ(root->GetTrunks()->GetItemCount(Str(n.c_str())), 2) << n;
}
} // namespace

namespace
{
// Market driven by ann, its featured cabbie (level 1: 1 a trip, 25 times over with no milestone
// reached): its 5 s trips are sped up by the "market" table the two share (0.05 with no milestone
// reached, 0.1 with one), so an hour holds 5000 / 1.05 ms trips: 756 of them. The figures are
// reckoned by hand from the repository's data.
TEST_F(GameServicesTest, DistrictEarningsCountTheSharedSpeedUpTheGroupModifiersAndCarryFractions)
{
    state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Ref<DistrictHandle> market = root->GetDistrictHandle(Str("market"));
    Ref<DistrictService> service = root->districtService;
    EXPECT_DOUBLE_EQ(service->GetTripDuration(Str("market"), 1), 5000.0);
    EXPECT_NEAR(market->GetTripsPerMinute() * 60.0, 756.0, 1e-4); // seconds through the single-precision 0.001
    EXPECT_FLOAT_EQ(market->GetFeaturedBonusFactor(), 25.0f); // ann is the featured cabbie: 25 a trip

    s_Now += 3600000;
    EXPECT_TRUE(market->UpdateEarnings(0, false));
    EXPECT_EQ(root->GetCash(), Big(18900));
    EXPECT_EQ(state->districts->Get(Str("market"))->lastUpdateTime, s_Now);

    // A doubling modifier of the district's group counts as much as a global one.
    Ref<StampedIncomeModifier> doubling = Vantix::New<StampedIncomeModifier>(s_Now, Str("test"));
    doubling->SetMultiplier(2.0);
    root->GetBoosts()->AddGroupModifier(Str("downtown"), doubling);
    state->cash = Big(0);
    s_Now += 1000; // 0.21 trips at 25, doubled: 10.5
    EXPECT_TRUE(market->UpdateEarnings(0, false));
    EXPECT_EQ(root->GetCash(), Big(10));
    s_Now += 1000; // another 10.5 and the half carried: 11
    EXPECT_TRUE(market->UpdateEarnings(0, false));
    EXPECT_EQ(root->GetCash(), Big(21));

    // Collecting pays what is accrued (nothing here) and restarts the clock.
    EXPECT_EQ(market->CollectForced(), Big(0));
    EXPECT_EQ(market->GetCollectableAmount(), 0);
    EXPECT_THROW(service->Collect(Str("cathedral"), true), Vantix::ManagedException); // not owned

    // Three instant trips at 25 a trip, doubled: 150.
    state->cash = Big(0);
    EXPECT_EQ(market->PayInstantTrips(3), Big(150));
    EXPECT_EQ(market->PayInstantTrips(0), Big(0));
    EXPECT_EQ(root->GetCash(), Big(150));
    // A district not owned: the error line, then trips are refused by the cabbie test's raise.
    const int notOwned = m_Log.Count("cathedral is not owned");
    EXPECT_EQ(service->PayInstantTrips(Str("cathedral"), 0), Big(0));
    EXPECT_THROW(service->PayInstantTrips(Str("cathedral"), 3), Vantix::ManagedException);
    EXPECT_GE(m_Log.Count("cathedral is not owned"), notOwned + 2);
    EXPECT_EQ(root->GetCash(), Big(150));

    // Without a cabbie nothing is counted and the clock stays.
    root->GetDistricts()->UnassignCabbie(Str("market"));
    const int64_t before = state->districts->Get(Str("market"))->lastUpdateTime;
    s_Now += 60000;
    EXPECT_FALSE(market->UpdateEarnings(0, false));
    EXPECT_EQ(state->districts->Get(Str("market"))->lastUpdateTime, before);
    EXPECT_EQ(market->GetHourlyIncome(), 0.0);
}

// The market's featured cabbie (ann) earns the global curve's value at the number of milestone
// thresholds (2, 5, 10, ... in the data) the level has reached, the one at the level itself
// included: 25 below 2, 50 from 2, 100 from 5, 200 from 10. Timed trips, the district card and instant trips
// all price a trip so.
TEST_F(GameServicesTest, TheFeaturedCabbieEarnsTheMilestoneAtItsLevelAlike)
{
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetDistrictDefinitions()->Get(Str("market"))->firstKey = Str("ann");
    state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Ref<DistrictHandle> market = root->GetDistrictHandle(Str("market"));
    Ref<DistrictService> service = root->districtService;
    const struct
    {
        int32_t level;
        float factor;
    } cases[] = {{1, 25.0f}, {2, 50.0f}, {4, 50.0f}, {5, 100.0f}, {10, 200.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        state->districts->Get(Str("market"))->level = c.level;
        EXPECT_FLOAT_EQ(service->GetCabbieTripValue(Str("market"), Str("ann"), c.level), c.factor);
        EXPECT_FLOAT_EQ(market->GetFeaturedBonusFactor(), c.factor);
        EXPECT_NEAR(service->GetTripIncome(Str("market")), c.factor, 1e-6);
        state->cash = Big(0);
        EXPECT_EQ(market->PayInstantTrips(100), Big(static_cast<int64_t>(100.0f * c.factor)));
    }
}

// Fares in the old town: rate 10 times the passenger's value (2, 5, 20 by kind), times the
// cab's multiplier, made whole once.
TEST_F(GameServicesTest, FaresPayTheRateTimesTheValueTimesTheWholeMultiplier)
{
    state->currentLocationId = Str("old_town");
    state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    // Without a cabbie (here: without the district) the cab earns nothing.
    EXPECT_EQ(TaxiFare::PayDelivery(Str("market"), 0), Big(0));
    EXPECT_EQ(root->GetCash(), Big(0));
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    EXPECT_EQ(TaxiFare::ChooseCabDistrict(root.Get())->ToUTF8(), "market");

    struct Case
    {
        int32_t passengerKind;
        double globalMultiplier; // 0: none
        int32_t cabbieLevel;
        int64_t expected;
    } cases[] = {
        {0, 0.0, 1, 20},   // 10 x 2 x 1
        {1, 0.0, 1, 50},   // 10 x 5
        {2, 0.0, 1, 200},  // 10 x 20
        {1, 3.0, 1, 150},  // tripled
        {1, -1.0, 1, 50},  // a boost that is not positive counts as 1
        {1, 0.0, 3, 50},   // ann's 1.5 at level 3 is made whole: 1
        {1, 2.0, 3, 150},  // 1.5 x 2 = 3
    };
    for (const Case& c : cases)
    {
        state->globalModifiers->Clear();
        if (c.globalMultiplier != 0.0)
        {
            Ref<StampedIncomeModifier> m = Vantix::New<StampedIncomeModifier>(0, Str("test"));
            m->SetMultiplier(c.globalMultiplier);
            state->globalModifiers->Add(m);
        }
        state->cabbies->Get(Str("ann"))->level = c.cabbieLevel;
        const BigInt fareCounter = root->GetStats()->GetCounterN(TaxiFare::kFareCounter);
        const BigInt cash = root->GetCash();
        root->stateHost->savePending = false;
        EXPECT_EQ(TaxiFare::PayDelivery(Str("market"), c.passengerKind), Big(c.expected)) << c.passengerKind << " " << c.globalMultiplier;
        EXPECT_EQ(root->GetCash(), cash + Big(c.expected));
        EXPECT_EQ(root->GetStats()->GetCounterN(TaxiFare::kFareCounter), fareCounter + Big(c.expected));
        EXPECT_TRUE(root->stateHost->savePending);
    }
    EXPECT_EQ(TaxiFare::KindOfPassenger(1), TaxiFare::kKindOneFare);
    EXPECT_EQ(TaxiFare::KindOfPassenger(2), TaxiFare::kSpecialFare);
    EXPECT_EQ(TaxiFare::KindOfPassenger(0), TaxiFare::kOrdinaryFare);
    EXPECT_EQ(TaxiFare::Apply(Big(7), std::nan("")), Big(0));
}
} // namespace

namespace
{
TEST_F(GameServicesTest, ConsoleCommandsForLevelsPrestigeAndBoosts)
{
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = true;

    // Market's levels cost 100, 250 and 900: 1000 in cash buys two of three.
    state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    state->cash = Big(1000);
    Ref<FlowSettings> flowSettings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
    flowSettings->OnAfterRead();
    flowSettings->machineNames = System::Array<StringRef>::New(0);
    Ref<FlowController> flow = Singleton<FlowController>::Create(flowSettings);
    flow->SetVariableBool(Str(PrestigeService::kFlagVariable), true);
    console->MaxOwnedDistricts();
    EXPECT_EQ(state->districts->Get(Str("market"))->level, 3);
    EXPECT_EQ(root->GetCash(), Big(650));
    EXPECT_FALSE(flow->GetVariableBool(Str(PrestigeService::kFlagVariable)));

    // Levels give bonuses 1, 2, 3 at requirements 0, 80000000, 800000000.
    struct Case
    {
        int64_t bonus;
        int64_t level;
        const char* banked;
        double multiplier;
    } cases[] = {{2, 1, "80000001", 2.0}, {0, 0, "1", 1.0}, {3, 2, "800000001", 3.0}, {50, 2, "800000001", 3.0}};
    for (const Case& c : cases)
    {
        console->SetPrestigeForBonus(Big(c.bonus));
        EXPECT_EQ(state->prestigeLevel, Big(c.level)) << c.bonus;
        EXPECT_EQ(state->bankedEarnings.ToString(), c.banked) << c.bonus;
        EXPECT_DOUBLE_EQ(root->GetBoosts()->GetPrestigeMultiplier(), c.multiplier) << c.bonus;
    }

    // A boost of 10 minutes from a charge; asking 4 minutes shortens the running one.
    state->boostCharges = 2;
    console->SetBoostMinutes(10);
    EXPECT_EQ(state->boostCharges, 1);
    EXPECT_NEAR(root->GetBoosts()->GetRemainingMinutes(), 10.0f, 1e-3f);
    console->SetBoostMinutes(4);
    EXPECT_NEAR(root->GetBoosts()->GetRemainingMinutes(), 4.0f, 1e-3f);
    EXPECT_EQ(state->boostCharges, 0);
    // No charge left: nothing changes.
    console->SetBoostMinutes(30);
    EXPECT_NEAR(root->GetBoosts()->GetRemainingMinutes(), 4.0f, 1e-3f);
}
} // namespace

#include "Game/Components/BoostTimeMeter.h"

namespace
{
// The data refills up to 3 charges every 240 minutes.
TEST_F(GameServicesTest, BoostChargesRefillOncePerPeriodBoundaryOnTheirGrid)
{
    const int64_t dayStart = GameClock::TodayStartMilliseconds();
    const int64_t period = 240 * 60000;
    // A first run: the grid starts at the start of the day with full charges, and moves on to
    // the last boundary passed since (22.2 hours in: five periods).
    EXPECT_EQ(BoostTimeMeter::RefillCharges(), 3);
    EXPECT_EQ(state->chargeRefillTime, dayStart + (s_Now - dayStart) / period * period);

    // Spent down to 1, then 2.5 periods later: the grid moves by two periods, one top-up.
    state->boostCharges = 1;
    state->chargeRefillTime = s_Now - period * 5 / 2;
    const int64_t grid = state->chargeRefillTime + 2 * period;
    EXPECT_EQ(BoostTimeMeter::RefillCharges(), 3);
    EXPECT_EQ(state->chargeRefillTime, grid);
    // Within the same period nothing changes; charges above the maximum are kept.
    state->boostCharges = 0;
    EXPECT_EQ(BoostTimeMeter::RefillCharges(), 0);
    s_Now = grid + period;
    state->boostCharges = 7;
    EXPECT_EQ(BoostTimeMeter::RefillCharges(), 7);
    EXPECT_EQ(state->chargeRefillTime, grid + period);

    // The period is the clock's single-precision minutes: 0.7 minutes is 42000 ms (41999 when
    // widened first), so 41999 ms after the last refill is still inside the period.
    Ref<BoostSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetBoostSettings();
    const float minutes = settings->refillMinutes;
    settings->refillMinutes = 0.7f;
    state->boostCharges = 0;
    state->chargeRefillTime = s_Now - 41999;
    EXPECT_EQ(BoostTimeMeter::RefillCharges(), 0);
    s_Now += 1;
    EXPECT_EQ(BoostTimeMeter::RefillCharges(), 3);
    settings->refillMinutes = minutes;
}

TEST_F(GameServicesTest, TheBoostMeterShowsTheRemainingBoostAsPartOfADay)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("meter"));
    Ref<BoostTimeMeter> meter = go->AddComponent<BoostTimeMeter>();
    EXPECT_EQ(meter->GetDayFraction(), 0.0f); // not started
    meter->Initialize();
    EXPECT_EQ(meter->GetDayFraction(), 0.0f); // no boost
    state->boostCharges = 2;
    ASSERT_TRUE(root->GetBoosts()->Activate(720.0f, 2.0));
    EXPECT_FLOAT_EQ(meter->GetDayFraction(), 0.5f);
    ASSERT_TRUE(root->GetBoosts()->Activate(3000.0f, 2.0));
    EXPECT_FLOAT_EQ(meter->GetDayFraction(), 1.0f);
}
} // namespace

#include "Game/Economy/RewardGoalDisplay.h"

namespace
{
// Market (data): 12 s trips at level 1, sped up by the 0.05 of the kind-0 "market" table that
// ann shares with it; ann earns 1 a trip at level 1; the reference rate is 10. Old town (the
// market's entry) is in the downtown group.
TEST_F(BoostTest, DistrictRatesAndProspectiveIncomeFollowTheDataAndTheModifiers)
{
    Cabbie("ann", 1, 0);
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Ref<DistrictHandle> market = root->GetDistrictHandle(Str("market"));
    EXPECT_DOUBLE_EQ(market->GetBaseTripsPer60Hours(), 43200.0);              // 216000 / 5
    EXPECT_NEAR(market->GetTripsPerTenSeconds(), 2.1, 1e-6);                   // 756 an hour / 360
    EXPECT_NEAR(market->GetRateSummary(), 2.625, 1e-8);                        // (25 x 756) / ((3600 / 5) x 10)
    struct Case
    {
        const char* what;
        const char* group; // where a x2 modifier goes (null: nowhere)
        double additive;   // a global additive on top
        double trip;       // prospective income of one level-1 trip with ann, the featured cabbie (25)
    } cases[] = {
        {"no modifiers", nullptr, 0.0, 25.0},
        {"the district's group doubles", "downtown", 0.0, 50.0},
        {"another group's modifier does not count", "harbour", 0.0, 25.0},
        {"a global +0.5 then the group's x2", "downtown", 0.5, 75.0},
    };
    for (const Case& c : cases)
    {
        state->globalModifiers->Clear();
        state->groupModifiers->Clear();
        if (c.group != nullptr)
            Boosts()->AddGroupModifier(Str(c.group), Stamped("double", 2.0, 0.0, 0));
        if (c.additive != 0.0)
            Boosts()->AddGlobalModifier(Stamped("plus", 1.0, c.additive, 1));
        EXPECT_DOUBLE_EQ(root->districtService->GetProspectiveTripIncome(Str("market"), Str("ann")), c.trip) << c.what;
        EXPECT_NEAR(root->GetDistricts()->GetProspectiveHourlyIncome(Str("market"), Str("ann")), c.trip * 756.0, 1e-2) << c.what;
    }
    // Without a cabbie the district's rate views read nothing.
    root->GetDistricts()->UnassignCabbie(Str("market"));
    EXPECT_EQ(market->GetRateSummary(), 0.0);
}

TEST_F(GameServicesTest, TimedPayoutsPayTheRoundedRateForWholeUnitsOnly)
{
    struct Case
    {
        float x;
        double rate;
        int64_t payout;
    } cases[] = {{90.0f, 2.5, 2}, {90.0f, 3.5, 4}, {59.0f, 2.5, 0}, {150.0f, 2.0, 4}, {60.0f, 2.4999, 2}, {120.0f, 0.0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DistrictFacade::GetTimedPayoutAt(c.x, c.rate), Big(c.payout)) << c.x << " at " << c.rate;
    // Paying adds the same amount to cash.
    state->cash = Big(10);
    const Vantix::BigInteger pay = DistrictFacade::PayTimedPayout(600.0f);
    EXPECT_EQ(pay, DistrictFacade::GetTimedPayout(600.0f));
    EXPECT_EQ(root->GetCash(), Big(10) + pay);
}

TEST_F(GameServicesTest, ADistrictNoCatalogueEntryListsEarnsWithoutAnEntrysBonuses)
{
    Ref<DistrictDefinition> lonely = Vantix::New<DistrictDefinition>();
    lonely->levelDurations = Vantix::New<Vantix::List<double>>();
    lonely->levelDurations->Add(10.0);
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetDistrictDefinitions()->Add(Str("lonely"), lonely);
    state->cabbies->Set(Str("bo"), Vantix::New<CabbieRecord>());
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("lonely"), Str("bo")));
    Ref<StampedIncomeModifier> global = Vantix::New<StampedIncomeModifier>(s_Now, Str("global"));
    global->SetMultiplier(2.0);
    root->GetBoosts()->AddGlobalModifier(global);
    Ref<StampedIncomeModifier> group = Vantix::New<StampedIncomeModifier>(s_Now, Str("group"));
    group->SetMultiplier(10.0);
    root->GetBoosts()->AddGroupModifier(Str("downtown"), group);
    const float value = root->GetCabbieHandle(Str("bo"))->GetLevelValue(0);
    s_Now += 60000; // 6 trips, doubled by the global modifier only
    EXPECT_TRUE(root->GetDistrictHandle(Str("lonely"))->UpdateEarnings(0, false));
    EXPECT_EQ(root->GetCash(), Vantix::BigInteger::FromDouble(12.0 * value));
    EXPECT_DOUBLE_EQ(root->GetBoosts()->GetIncomeMultiplier(Str("lonely"), s_Now, false), 2.0);
    ListRef<EarningsSegment> segments = DistrictService::BuildTimeSegments(Str("lonely"), s_Now - 1000, s_Now);
    ASSERT_EQ(segments->Count(), 1);
    EXPECT_EQ((*segments)[0].factor, 2.0);
}

// A timed modifier from 1000 for 500 ms, read at the console's time scale (the window is divided
// by it, as every saved window is).
TEST_F(BoostTest, TimedModifiersAndSegmentsFollowTheConsoleTimeScale)
{
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = true;
    struct Case
    {
        float scale;
        int64_t end;
    } cases[] = {{1.0f, 1500}, {2.0f, 1250}, {0.5f, 2000}};
    for (const Case& c : cases)
    {
        console->timeScale = c.scale;
        Ref<TimedIncomeModifier> m = Vantix::New<TimedIncomeModifier>();
        m->windowStart = 1000;
        m->windowDuration = 500;
        m->SetMultiplier(3.0);
        EXPECT_EQ(m->GetEndTime(), c.end) << c.scale;
        EXPECT_TRUE(m->IsActiveAt(1000)) << c.scale;
        EXPECT_TRUE(m->IsActiveAt(c.end - 1)) << c.scale;
        EXPECT_FALSE(m->IsActiveAt(c.end)) << c.scale;
        auto list = Vantix::New<Vantix::List<Ref<IncomeModifier>>>();
        list->Add(m);
        ListRef<EarningsSegment> segments = IncomeMath::BuildTimeSegments(list, 0, 3000, 0.0f);
        ASSERT_EQ(segments->Count(), 2) << c.scale;
        EXPECT_EQ((*segments)[0].duration, c.end - 1000) << c.scale;
        EXPECT_EQ((*segments)[0].factor, 3.0) << c.scale;
        EXPECT_EQ((*segments)[1].duration, 3000 - (c.end - 1000)) << c.scale;
    }
    console->timeScale = 1.0f;
}

// Minutes become milliseconds as the game clock converts them: the single-precision product,
// truncated (0.7 minutes in double precision would give 41999).
TEST_F(BoostTest, BoostWindowsTakeTheClocksConversionOfMinutes)
{
    state->boostCharges = 1;
    ASSERT_TRUE(Boosts()->Activate(0.7f, 2.0));
    EXPECT_EQ((*state->globalModifiers)[0].As<TimedIncomeModifier>()->windowDuration, 42000);
    EXPECT_EQ(GameClock::MinutesToMilliseconds(0.7f), 42000);
    Ref<BoostItemDefinition> item = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->FindBoostItem(Str("espresso"));
    ASSERT_NE(item.Get(), nullptr);
    item->durationMinutes = 0.7f;
    Boosts()->ActivateItemBoost(Str("espresso"));
    EXPECT_EQ((*state->globalModifiers)[1].As<TimedIncomeModifier>()->windowDuration, 42000);
    item->durationMinutes = 10.0f;
}

// Goal kind 7 measures the current location's income multiplier as the goal display last
// sampled it, truncated.
TEST_F(BoostTest, TheGoalDisplaySamplesTheIncomeMultiplierForGoalKindSeven)
{
    Ref<RewardCycleEntry> entry = Vantix::New<RewardCycleEntry>();
    entry->id = Str("multiplied");
    entry->goalKind = 7;
    entry->goalTarget = Big(3);
    Ref<RewardCycleItem> cash = Vantix::New<RewardCycleItem>();
    cash->kind = 1;
    cash->amount = 700;
    entry->items = Vantix::New<Vantix::List<Ref<RewardCycleItem>>>();
    entry->items->Add(cash);
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardCycleSettings()->entries->Add(entry);
    state->currentLocationId = Str("old_town");
    Ref<RewardCycleFacade> cycle = root->GetRewardCycle();
    cycle->SetCurrentEntry(Str("multiplied"));

    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("goal"));
    Ref<RewardGoalDisplay> display = go->AddComponent<RewardGoalDisplay>();
    struct Case
    {
        double multiplier; // a global multiplier installed before the sample
        int64_t value;
        bool reached;
    } cases[] = {{1.0, 1, false}, {2.9, 2, false}, {3.0, 3, true}, {3.99, 3, true}};
    for (const Case& c : cases)
    {
        state->globalModifiers->Clear();
        Boosts()->AddGlobalModifier(Stamped("m", c.multiplier, 0.0, 0));
        display->Refresh();
        EXPECT_EQ(cycle->GetCurrentGoalValue(), Big(c.value)) << c.multiplier;
        EXPECT_EQ(display->IsReached(), c.reached) << c.multiplier;
    }
    // The value follows the samples only: a change waits for the next refresh of the display.
    state->globalModifiers->Clear();
    Boosts()->AddGlobalModifier(Stamped("m", 5.0, 0.0, 0));
    display->Update(); // within the interval of the last refresh
    EXPECT_EQ(cycle->GetCurrentGoalValue(), Big(3));
    s_Now += 1000;
    display->Update();
    EXPECT_EQ(cycle->GetCurrentGoalValue(), Big(5));
    // Reached: the claim pays and the cycle moves on.
    state->cash = Big(0);
    ASSERT_TRUE(display->Claim());
    EXPECT_EQ(root->GetCash(), Big(700));
    EXPECT_NE(cycle->GetCurrentEntryId()->ToUTF8(), "multiplied");
}
} // namespace
