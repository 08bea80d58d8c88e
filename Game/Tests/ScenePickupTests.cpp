// Bonus pickups, their reward draw and spawner, the premium reward and queued destinations, over
// a services root on a fixed clock and the game objects the engine makes.
#include <set>
#include <string>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Components/BonusPickup.h"
#include "Game/Components/BonusPickupSpawner.h"
#include "Game/Components/PickupTapHandler.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/UI/DistrictView.h"
#include "Game/World/Reward.h"
#include "Game/World/QueuedDestination.h"
#include "Game/World/WorldComponents.h"
#include "Game/World/WorldDirector.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using BigInt = Vantix::BigInteger;

namespace
{
// Epoch milliseconds that FixedNow hands to the game clock. Tests move time by writing here, so
// nothing waits on the real clock, and SetUp writes it again before each test.
int64_t s_Now = 0;
int64_t FixedNow() { return s_Now; }
int64_t NoOffset() { return 0; }

// Builds the services the pickup code reaches through statics and takes them down again after each
// test. The tests edit state and tables directly; PickupTables and GameServices were given these
// same objects, so an edit in the middle of a test takes effect without another Set or Create.
class ScenePickupTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        // These three are static and are cleared one by one beside the singletons. A switch such
        // as forceRare or freeze left on by one test would otherwise change the draws or the
        // flight in the next.
        PickupTables::Reset();
        PickupProgress::Reset();
        PickupDebugSwitches::Reset();
        // Large enough that a refill time of 0 lies far more than a day back, which the allowance
        // refill test relies on.
        s_Now = 1700000000000;
        // The second function pins the clock's offset to 0, so times taken at a local hour do not
        // shift with the machine's zone.
        GameClock::SetTimeSource(&FixedNow, &NoOffset);
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
        // The tests use the flow controller as a store of variables, so an empty scene map and no
        // machines are enough.
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
        settings->OnAfterRead();
        settings->machineNames = System::Array<Vantix::StringRef>::New(0);
        Singleton<FlowController>::Create(settings);
        Singleton<MessageBus>::Create();
        state = Vantix::New<PlayerState>();
        Singleton<GameServices>::Create(state.Get(), false);
        // A new settings object for each test, so whatever a test does not set keeps the class
        // defaults.
        tables = Vantix::New<BonusPickupSettings>();
        PickupTables::Set(tables.Get());
    }
    void TearDown() override
    {
        // The roots are emptied first, so the fixture no longer holds these objects while the
        // singletons and the engine side are taken down.
        state = nullptr;
        tables = nullptr;
        PickupTables::Reset();
        PickupProgress::Reset();
        PickupDebugSwitches::Reset();
        // The time source is static too, so the fixed clock is taken out here and does not outlive
        // the test.
        GameClock::SetTimeSource(nullptr);
        GameTest::ResetSingletons();
        CoreApiFixture::TearDown();
    }
    static Ref<ZE::GameObject> Object(const char* name) { return ZE::GameObject::Create(Str(name)); }
    static Ref<BonusPickup> NewPickup() { return Object("pickup")->AddComponent<BonusPickup>(); }
    // Takes the id last, unlike MakeEntry, so that kinds which need no id can leave it out.
    static Ref<BonusRewardEntry> Entry(float weight, BonusRewardKind kind, int32_t amount, const char* id = "")
    {
        return BonusPickupSettings::MakeEntry(weight, kind, Str(id), amount);
    }
    // Compares the exact class and appends the amount, so one string checks both: a CashReward of
    // 40 gives "cash:40". A class derived from one of the four would give "other", and a null
    // reward gives "none".
    static std::string KindOf(Ref<Reward> r)
    {
        if (r.Get() == nullptr)
            return "none";
        return r->GetClass() == Vantix::ClassOf<CashReward>()              ? "cash:" + r->amount.ToString()
               : r->GetClass() == Vantix::ClassOf<PremiumCurrencyReward>() ? "premium:" + r->amount.ToString()
               : r->GetClass() == Vantix::ClassOf<TrunkItemReward>()       ? "item:" + r->amount.ToString()
               : r->GetClass() == Vantix::ClassOf<TrunkReward>()           ? "trunk:" + r->amount.ToString()
                                                                           : "other";
    }

    Vantix::Root<PlayerState> state;
    Vantix::Root<BonusPickupSettings> tables;
};

// --- queued destinations ---

TEST_F(ScenePickupTest, DestinationsAnchorAtTheTargetsParentOrAnchorAndForgetADestroyedTarget)
{
    // The three objects stand at different x values, 4 for the parent, 5 for the target and -3 for
    // the anchor, so x alone tells which of them a destination took its position from.
    Ref<ZE::GameObject> kerb = Object("kerb");
    kerb->get_transform()->set_position(ZE::Vector3(4, 0, 9));
    Ref<ZE::GameObject> pin = Object("pin");
    pin->get_transform()->SetParent(kerb->get_transform());
    pin->get_transform()->set_position(ZE::Vector3(5, 2, 9));
    Ref<ZE::GameObject> anchor = Object("anchor");
    anchor->get_transform()->set_position(ZE::Vector3(-3, 0, 1));

    // The first argument is the owner and not a target, so HasTarget stays false although pin is a
    // live object.
    Ref<QueuedDestination> plain = Vantix::New<QueuedDestination>(Ref<System::Object>(pin.Get()), ZE::Vector3(1, 2, 3));
    EXPECT_FALSE(plain->HasTarget());
    EXPECT_FALSE(plain->IsParentAnchored());
    EXPECT_FALSE(plain->IsComponentAnchored());
    EXPECT_FALSE(plain->HasFixedPath());
    EXPECT_EQ(plain->GetOwner().Get(), reinterpret_cast<System::Object*>(pin.Get()));

    Ref<DestinationTarget> target = pin->AddComponent<DestinationTarget>();
    Ref<QueuedDestination> d = Vantix::New<QueuedDestination>(Ref<System::Object>());
    // Takes the position of kerb, the parent of pin: (4, 0, 9) and not pin's own (5, 2, 9).
    d->SetTargetAtParent(target);
    EXPECT_TRUE(d->IsParentAnchored());
    EXPECT_FLOAT_EQ(d->GetPosition().x, 4.0f);
    EXPECT_FLOAT_EQ(d->GetPosition().y, 0.0f);
    d->SetTargetAtComponent(target, anchor->get_transform());
    EXPECT_TRUE(d->IsParentAnchored()) << "both anchoring flags stay set";
    EXPECT_TRUE(d->IsComponentAnchored());
    EXPECT_FLOAT_EQ(d->GetPosition().x, -3.0f) << "the position set last wins";

    // Destroying pin takes its DestinationTarget component with it. Nothing is called on d, yet
    // its target and both anchoring flags read false afterwards, so code that keeps a destination
    // has to ask again and not remember an earlier answer.
    ZE::Object::DestroyImmediate(pin);
    EXPECT_FALSE(d->HasTarget());
    EXPECT_FALSE(d->IsParentAnchored());
    EXPECT_FALSE(d->IsComponentAnchored());
    EXPECT_FLOAT_EQ(d->GetPosition().z, 1.0f) << "the stored position stays";

    Vantix::ArrayRef<ZE::Vector3> path = System::Array<ZE::Vector3>::New(2);
    // The array is kept by reference and not copied, as the pointer comparison below shows, so a
    // caller that edits it afterwards edits the destination's path too.
    Ref<QueuedDestination> fixed = Vantix::New<QueuedDestination>(path, Ref<System::Object>(), ZE::Vector3(7, 0, 0));
    EXPECT_TRUE(fixed->HasFixedPath());
    EXPECT_EQ(fixed->GetFixedPath().Get(), path.Get());
}

TEST_F(ScenePickupTest, DestinationCallbacksRunOnceInOrderIncludingOnesAddedWhileRaising)
{
    Ref<QueuedDestination> d = Vantix::New<QueuedDestination>(Ref<System::Object>());
    Ref<Vantix::List<int32_t>> order = Vantix::New<Vantix::List<int32_t>>();
    // The callback that adds 2 also queues this one, which adds 3. A callback that stayed in the
    // list after running would add its number again on the second raise and break the count of 3.
    auto late = DestinationCallback::From([order](Ref<QueuedDestination>) { order->Add(3); });
    d->AddApproachCallback(DestinationCallback::From([order](Ref<QueuedDestination>) { order->Add(1); }));
    d->AddApproachCallback(DestinationCallback::From([order, late](Ref<QueuedDestination> self) {
        order->Add(2);
        self->AddApproachCallback(late);
    }));
    d->RaiseApproach();
    d->RaiseApproach();
    d->RaiseDeparture(); // an empty list does nothing
    ASSERT_EQ(order->Count(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(order->Get(i), i + 1);
    EXPECT_EQ(d->approachCallbacks->Count(), 0);
}

// --- rewards ---

TEST_F(ScenePickupTest, PremiumRewardsAddOnceAndRefuseASecondGrant)
{
    state->premium = BigInt(5);
    Ref<PremiumCurrencyReward> r = Vantix::New<PremiumCurrencyReward>(7);
    // Only the first call pays, 5 + 7 = 12. The second leaves the balance alone and writes one log
    // line.
    r->Grant();
    r->Grant();
    EXPECT_EQ(state->premium, BigInt(12));
    EXPECT_TRUE(r->granted);
    EXPECT_EQ(m_Log.Count("granted already"), 1);
    // The count is 1 and not the 7 units of currency, which are held in the amount.
    EXPECT_EQ(r->GetCount(), 1);
    EXPECT_FALSE(r->GetDescription()->ToUTF8().empty());

    // An amount of 0 still uses up the grant: the balance stays at 12 but the reward is marked as
    // granted.
    Ref<PremiumCurrencyReward> nothing = Vantix::New<PremiumCurrencyReward>(0);
    nothing->Grant();
    EXPECT_EQ(state->premium, BigInt(12));
    EXPECT_TRUE(nothing->granted);
}

// --- the reward draw ---

TEST_F(ScenePickupTest, TheDrawBuildsTheRewardOfTheEntrysKind)
{
    // The expected text has the form KindOf returns. For most kinds the amount passes through
    // unchanged, but for IncomeCash it is a number of seconds and the cash has to be worked out.
    struct Case
    {
        BonusRewardKind kind;
        int32_t amount;
        std::string expected;
    };
    const Case cases[] = {
        {BonusRewardKind::FixedCash, 40, "cash:40"},
        {BonusRewardKind::PremiumCurrency, 3, "premium:3"},
        {BonusRewardKind::TrunkItem, 2, "item:2"},
        {BonusRewardKind::Trunk, 1, "trunk:1"},
        {BonusRewardKind::IncomeCash, 60, "cash:90"}, // 60 s of the view's 5,400 an hour
    };
    // Income rewards read the district view's total; without a view the draw fails.
    {
        // This has to run before the district view is made below, because that object then stays
        // for the rest of the test and the draw would succeed.
        Ref<BonusPickup> p = NewPickup();
        tables->commonTable->Clear();
        tables->commonTable->Add(Entry(1.0f, BonusRewardKind::IncomeCash, 60));
        EXPECT_THROW(p->RollReward(tables->commonTable), Vantix::ManagedException);
    }
    // 5,400 an hour is 1.5 a second, so an IncomeCash entry of 60 seconds comes to 90.
    Object("districts")->AddComponent<DistrictView>()->SetHourlyIncome(5400.0);
    for (const Case& c : cases)
    {
        // A new pickup for each case, so a roll that built nothing would show as "none" and not as
        // the reward of the case before. With a single entry in the table the random draw has one
        // possible outcome.
        Ref<BonusPickup> p = NewPickup();
        tables->commonTable->Clear();
        tables->commonTable->Add(Entry(1.0f, c.kind, c.amount, "golden_key"));
        p->RollReward(tables->commonTable);
        EXPECT_EQ(KindOf(p->reward), c.expected);
    }
    // An unknown kind builds nothing and keeps the previous reward.
    Ref<BonusPickup> p = NewPickup();
    tables->commonTable->Clear();
    tables->commonTable->Add(Entry(1.0f, BonusRewardKind::FixedCash, 9));
    p->RollReward(tables->commonTable);
    // The entry holds its kind as a plain number, so a value outside the enum can get in. The roll
    // before this one gave the pickup a reward, so there is something that can be seen to stay.
    tables->commonTable->Get(0)->kind = 17;
    p->RollReward(tables->commonTable);
    EXPECT_EQ(KindOf(p->reward), "cash:9");
    // An empty table is an index error that leaves the reward as it was.
    tables->commonTable->Clear();
    // The roll throws before it touches the reward. Code that may pass an empty table has to
    // expect the exception.
    EXPECT_THROW(p->RollReward(tables->commonTable), Vantix::ManagedException);
    EXPECT_EQ(KindOf(p->reward), "cash:9");
}

TEST_F(ScenePickupTest, AllowancesSkipSpentKindsAndFallBackToTheLastEntry)
{
    // The settings key allowances by the number of the kind, while the saved progress keys them by
    // its name, as in the lookups at the end of this test. A kind with no entry here, such as
    // FixedCash, has no limit.
    tables->dailyAllowances->Set(static_cast<int32_t>(BonusRewardKind::PremiumCurrency), 0);
    tables->dailyAllowances->Set(static_cast<int32_t>(BonusRewardKind::Trunk), 0);
    // Every kind spent: the sum is 0 and the last entry is chosen, whatever the draw.
    tables->commonTable->Add(Entry(5.0f, BonusRewardKind::PremiumCurrency, 1));
    tables->commonTable->Add(Entry(5.0f, BonusRewardKind::Trunk, 1, "wooden"));
    // The draw is random, so it is repeated; a single roll could give the expected entry by
    // chance.
    for (int i = 0; i < 20; ++i)
    {
        Ref<BonusPickup> p = NewPickup();
        p->RollReward(tables->commonTable);
        EXPECT_EQ(KindOf(p->reward), "trunk:1");
    }
    // A spent kind first, an unlisted kind after it: the unlisted one always wins and its
    // allowance (none) is never consumed.
    tables->commonTable->Clear();
    tables->commonTable->Add(Entry(5.0f, BonusRewardKind::PremiumCurrency, 1));
    // The one open entry sits between two spent ones, so neither a rule that takes the first entry
    // nor the fallback to the last could give cash:10. Only its weight of 1 counts, not the 7 of
    // the whole table.
    tables->commonTable->Add(Entry(1.0f, BonusRewardKind::FixedCash, 10));
    tables->commonTable->Add(Entry(1.0f, BonusRewardKind::Trunk, 1, "wooden"));
    for (int i = 0; i < 20; ++i)
    {
        Ref<BonusPickup> p = NewPickup();
        p->RollReward(tables->commonTable);
        EXPECT_EQ(KindOf(p->reward), "cash:10");
    }
    Ref<PickupProgress> progress = PickupProgress::Get();
    EXPECT_FALSE(progress->allowances->ContainsKey(Str("FixedCash")));
    EXPECT_EQ(progress->allowances->Get(Str("PremiumCurrency")), 0) << "never below 0";
}

TEST_F(ScenePickupTest, ThePickupCountersAreThePlayersSavedOnes)
{
    // After a reset, Get has to reach the counters through the player state again. Counters held
    // in a separate object would be left out when the player state is saved.
    PickupProgress::Reset();
    Ref<PickupProgress> progress = PickupProgress::Get();
    EXPECT_EQ(progress.Get(), state->pickupProgress.Get()) << "kept in the saved player state";
    progress->rareStreak = 2;
    progress->nextPickupTime = 1234;
    progress->allowances->Set(Str("PremiumCurrency"), 1);
    Ref<PlayerState> copy = state->Clone();
    // The clone must have counters of its own. If both states shared one object the value checks
    // below would pass without showing that anything was copied.
    ASSERT_NE(copy->pickupProgress.Get(), progress.Get());
    EXPECT_EQ(copy->pickupProgress->rareStreak, 2);
    EXPECT_EQ(copy->pickupProgress->nextPickupTime, 1234);
    int32_t left = 0;
    EXPECT_TRUE(copy->pickupProgress->allowances->TryGetValue(Str("PremiumCurrency"), left));
    EXPECT_EQ(left, 1);
}

TEST_F(ScenePickupTest, AllowancesRefillOnlyAfterMoreThanADayAtTheRefillHour)
{
    tables->dailyAllowances->Set(static_cast<int32_t>(BonusRewardKind::PremiumCurrency), 2);
    Ref<PickupProgress> progress = PickupProgress::Get();
    // The hour is held within 0 to 23: 30 becomes 23, -5 becomes 0 and 6 stays as it is.
    for (int32_t hour : {30, -5, 6})
    {
        tables->refillHour = hour;
        // Puts the last refill far in the past, so each pass refills. Without it the second and
        // third hour would find a refill less than a day old and leave the time unchanged.
        progress->allowanceRefillTime = 0;
        BonusPickup::GetDailyAllowances();
        EXPECT_EQ(progress->allowanceRefillTime, GameClock::LastLocalHourMilliseconds(std::clamp(hour, 0, 23))) << hour;
    }
    EXPECT_EQ(progress->allowances->Get(Str("PremiumCurrency")), 2);
    // Takes the allowance from 2 to 1, so a refill can be told from no refill: it reads 1 after
    // exactly a day and 2 one millisecond later.
    BonusPickup::ConsumeAllowance(progress->allowances, static_cast<int32_t>(BonusRewardKind::PremiumCurrency));
    // The day is counted from the refill hour stored here and not from the moment
    // GetDailyAllowances was called, so the new time is set relative to it.
    const int64_t refilled = progress->allowanceRefillTime;
    s_Now = refilled + 86400000; // exactly a day: no refill
    BonusPickup::GetDailyAllowances();
    EXPECT_EQ(progress->allowances->Get(Str("PremiumCurrency")), 1);
    s_Now += 1;
    BonusPickup::GetDailyAllowances();
    EXPECT_EQ(progress->allowances->Get(Str("PremiumCurrency")), 2);
}

TEST_F(ScenePickupTest, ARarePickupIsFollowedByACommonOneUnlessRareIsForced)
{
    tables->rareChance = 101.0f; // every draw would be rare
    // The amounts 1, 100 and 1000 tell which table a reward was drawn from, separately from the
    // rare flag.
    tables->commonTable->Add(Entry(1.0f, BonusRewardKind::FixedCash, 1));
    tables->rareTable->Add(Entry(1.0f, BonusRewardKind::FixedCash, 100));
    tables->legendaryTable->Add(Entry(1.0f, BonusRewardKind::FixedCash, 1000));
    Object("registry")->AddComponent<SystemRegistry>();

    std::string seen;
    // Each draw uses a new pickup, so the memory of the last rare one has to live in the shared
    // progress. It adds a word such as "R100" for a rare pickup or "c1" for one that is not.
    auto draw = [&](bool legendary) {
        Ref<BonusPickup> p = NewPickup();
        p->legendary = legendary;
        p->ChooseReward();
        seen += (p->rare ? "R" : "c") + p->reward->amount.ToString() + " ";
    };
    draw(false);
    draw(false);
    draw(false);
    // The switch lasts for one draw, so it is set again before the next. Without it both draws
    // would be common, as each follows a rare one.
    PickupDebugSwitches::forceRare = true;
    draw(false); // forced
    PickupDebugSwitches::forceRare = true;
    draw(false); // forced rare right after a rare one
    draw(true);  // legendary: its own table, and the streak starts again
    draw(false);
    // The first three draws show the plain rule: rare, then a forced common, then rare again. The
    // legendary pickup takes 1000 from its own table but does not carry the rare flag, and the
    // draw after it is free to be rare.
    EXPECT_EQ(seen, "R100 c1 R100 R100 R100 c1000 R100 ");
    EXPECT_FALSE(PickupDebugSwitches::forceRare);

    // The developer console's switches do the same and are cleared when used.
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    seen.clear();
    console->forcePickupCommon = true;
    draw(false); // after the rare one above: common anyway
    console->forcePickupCommon = true;
    draw(false); // forced common where the draw would be rare
    console->forcePickupRare = true;
    draw(false);
    EXPECT_EQ(seen, "c1 c1 R100 ");
    EXPECT_FALSE(console->forcePickupCommon);
    EXPECT_FALSE(console->forcePickupRare);
}

// --- flight, collection and the tap ---

TEST_F(ScenePickupTest, APickupFliesAlongItsCurveAndExpiresOnTheFrameItArrives)
{
    tables->flightDuration = 10.0f;
    Ref<BonusPickup> p = NewPickup();
    // The visuals are an object apart from the pickup, so hiding them on expiry leaves the
    // pickup's own object active.
    p->visualRoot = Object("visuals");
    Ref<ZE::GameObject> idle = Object("idle");
    p->idleEffect = idle;
    p->get_transform()->set_position(ZE::Vector3(0, 0, 0));
    // A straight curve over a distance of 100 in 10 seconds makes the expected x ten times the
    // elapsed seconds.
    p->Launch(ZE::AnimationCurve::Linear(0, 0, 1, 1), ZE::Vector3(100, 0, 0));
    const float dt = ZE::Time::get_deltaTime(); // whatever the frame's step is

    // Update adds the frame's step before it works out the position. Taking the step off here
    // makes it land on 5 of 10 seconds, which is x = 50.
    p->elapsed = 5.0f - dt;
    p->Update();
    EXPECT_NEAR(p->get_transform()->get_position().x, 50.0f, 1e-3f);
    PickupDebugSwitches::freeze = true;
    // At 9 of 10 seconds the curve would give x = 90, so staying at 50 shows that the switch is
    // obeyed.
    p->elapsed = 9.0f - dt;
    p->Update();
    EXPECT_NEAR(p->get_transform()->get_position().x, 50.0f, 1e-3f) << "frozen at the middle";

    // The freeze switch is still on. It holds the position but not the time: elapsed reaches the
    // duration and the pickup expires all the same.
    p->elapsed = 10.0f;
    p->Update();
    EXPECT_TRUE(p->expired);
    EXPECT_NEAR(p->get_transform()->get_position().x, 50.0f, 1e-3f) << "not moved on the frame it expires";
    EXPECT_FALSE(p->visualRoot->get_activeSelf());
    EXPECT_EQ(p->idleEffect.Get(), nullptr);
    const float before = p->elapsed;
    p->Update();
    EXPECT_EQ(p->elapsed, before) << "an expired pickup stays";

    // A blocking flow condition or variable holds a pickup in place.
    Ref<BonusPickup> q = NewPickup();
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    flow->SetVariableBool(Str(BonusPickup::kBlockedVariable), true);
    EXPECT_FALSE(q->CanAdvance());
    flow->SetVariableBool(Str(BonusPickup::kBlockedVariable), false);
    EXPECT_TRUE(q->CanAdvance());
    // The blocking variable is already off and only this flag changes between the last two checks,
    // so the flag alone holds the pickup.
    q->legendary = true;
    EXPECT_FALSE(q->CanAdvance());
}

TEST_F(ScenePickupTest, ATapCollectsOnceAndHandsTheRewardToThePopup)
{
    namespace SM = ZE::SceneManagement;
    // Each part of this test has a scene of its own, because a tap handler looks for its context
    // through the world director of the scene its object is in.
    SM::Scene scene = SM::SceneManager::CreateScene(Str("city scene"));
    Ref<ZE::GameObject> city = Object("city");
    SM::SceneManager::MoveGameObjectToScene(city, scene);
    // Only a world director: the popup state is found through it (and made on its object).
    city->AddComponent<WorldDirector>();
    city->AddComponent<SoundEffects>();
    // One common entry and a rare chance of 0 leave a single possible reward, 25 cash.
    tables->commonTable->Add(Entry(1.0f, BonusRewardKind::FixedCash, 25));
    tables->rareChance = 0.0f;
    Object("registry")->AddComponent<SystemRegistry>();

    Ref<ZE::GameObject> go = Object("pickup");
    // The move has to come before the tap handler is added. The handler looks up its context as it
    // wakes, inside AddComponent, and would otherwise search the scene the object was created in.
    SM::SceneManager::MoveGameObjectToScene(go, scene);
    Ref<BonusPickup> p = go->AddComponent<BonusPickup>();
    p->visualRoot = Object("visuals");
    p->collectEffectPrefab = Object("effect");
    Ref<PickupTapHandler> tap = go->AddComponent<PickupTapHandler>(); // wakes: finds its context
    ASSERT_TRUE(ZE::Object::OperatorBool(tap->context));
    EXPECT_EQ(tap->context->get_gameObject().Get(), city.Get());
    EXPECT_EQ(go->AddComponent<PickupTapHandler>()->context.Get(), tap->context.Get()) << "one state per director";
    Ref<WorldDirector> director = city->GetComponent<WorldDirector>();
    // The director stores no pickup of its own: what is set here is read back from the context.
    // The slot is emptied again below, so the tap starts without a current pickup.
    director->SetCurrentPickup(p);
    EXPECT_EQ(tap->context->currentPickup.Get(), p.Get()) << "the director's slot is the popup's";
    EXPECT_EQ(director->GetCurrentPickup().Get(), p.Get());
    director->SetCurrentPickup(nullptr);

    // A director given a shared state elsewhere hands out that one.
    SM::Scene other = SM::SceneManager::CreateScene(Str("other scene"));
    Ref<ZE::GameObject> otherCity = Object("other city");
    SM::SceneManager::MoveGameObjectToScene(otherCity, other);
    Ref<PickupPopupContext> shared = Object("shared state")->AddComponent<PickupPopupContext>();
    otherCity->AddComponent<WorldDirector>()->sharedState = shared;
    Ref<ZE::GameObject> otherPickup = Object("other pickup");
    SM::SceneManager::MoveGameObjectToScene(otherPickup, other);
    otherPickup->AddComponent<BonusPickup>();
    EXPECT_EQ(otherPickup->AddComponent<PickupTapHandler>()->context.Get(), shared.Get());

    // A scene without a world director gives an ordinary pickup no context.
    SM::Scene bare = SM::SceneManager::CreateScene(Str("bare scene"));
    Ref<ZE::GameObject> stray = Object("stray pickup");
    SM::SceneManager::MoveGameObjectToScene(stray, bare);
    stray->AddComponent<BonusPickup>();
    EXPECT_FALSE(ZE::Object::OperatorBool(stray->AddComponent<PickupTapHandler>()->context));

    // The test never rolls a reward itself, so the 25 found in the info comes from the collection
    // the tap starts. The tap also raises stat12 and leaves the info in a flow variable for the
    // popup.
    tap->OnTap();
    EXPECT_TRUE(p->collected);
    EXPECT_EQ(state->stat12, BigInt(1));
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    ASSERT_TRUE(flow->HasVariable(Str(PickupTapHandler::kRewardInfoVariable)));
    PickupRewardInfo info = flow->GetVariableValue<PickupRewardInfo>(Str(PickupTapHandler::kRewardInfoVariable));
    EXPECT_EQ(info.amount, BigInt(25));
    EXPECT_TRUE(info.isCash);
    EXPECT_FALSE(info.isPremium);
    EXPECT_FALSE(info.isTrunk);
    EXPECT_EQ(info.itemId->ToUTF8(), "");

    // Overwrites the info with null, so a second write by the next tap would be seen.
    flow->SetVariable(Str(PickupTapHandler::kRewardInfoVariable), nullptr);
    tap->OnTap(); // collected: nothing happens
    EXPECT_EQ(state->stat12, BigInt(1));
    EXPECT_EQ(flow->GetVariable(Str(PickupTapHandler::kRewardInfoVariable)).Get(), nullptr);
}

TEST_F(ScenePickupTest, RewardInfoFlagsFollowTheExactRewardClass)
{
    // gc-visible: a local table of cases
    struct Case
    {
        Ref<Reward> reward;
        bool cash, premium, trunk;
        const char* item;
        const char* trunkType;
    };
    // The trunk item sets none of the three flags, so readers have to recognise it by its itemId.
    const Case cases[] = {
        {Vantix::New<CashReward>(BigInt(3)), true, false, false, "", ""},
        {Vantix::New<PremiumCurrencyReward>(2), false, true, false, "", ""},
        {Vantix::New<TrunkReward>(Str("wooden"), 1), false, false, true, "", "wooden"},
        {Vantix::New<TrunkItemReward>(Str("golden_key"), 4), false, false, false, "golden_key", ""},
    };
    for (const Case& c : cases)
    {
        Ref<BonusPickup> p = NewPickup();
        // The reward is assigned directly, so the info is checked without any draw or table.
        p->reward = c.reward;
        PickupRewardInfo info = PickupRewardInfo::FromPickup(p);
        EXPECT_EQ(info.isCash, c.cash);
        EXPECT_EQ(info.isPremium, c.premium);
        EXPECT_EQ(info.isTrunk, c.trunk);
        EXPECT_EQ(info.itemId->ToUTF8(), c.item);
        EXPECT_EQ(info.trunkTypeId->ToUTF8(), c.trunkType);
        EXPECT_EQ(info.amount, c.reward->amount);
    }
}

// --- the spawner ---

TEST_F(ScenePickupTest, TheNextSpawnTimeIsDrawnWithinTheIntervalAndSaved)
{
    Object("registry")->AddComponent<SystemRegistry>();
    struct Case
    {
        float minimum, maximum, reduction;
        int64_t low, high; // ms after now
    };
    // Settings are in seconds and the bounds in milliseconds. A reduction of 10 moves 30 to 60
    // down to 20 to 50, and one of 100 would go below zero and is cut off at 0. The upper bounds
    // leave one second more.
    const Case cases[] = {{30, 60, 0, 30000, 61000}, {30, 60, 100, 0, 1000}, {30, 60, 10, 20000, 51000}};
    for (const Case& c : cases)
    {
        tables->intervalMinimum = c.minimum;
        tables->intervalMaximum = c.maximum;
        tables->intervalReduction = c.reduction;
        for (int i = 0; i < 30; ++i)
        {
            BonusPickupSpawner::ScheduleNext();
            // The saved value is a point in time and not a delay, so the current time is taken off
            // before comparing.
            const int64_t next = PickupProgress::Get()->nextPickupTime - s_Now;
            EXPECT_GE(next, c.low);
            EXPECT_LE(next, c.high);
        }
    }
}

TEST_F(ScenePickupTest, RoutesAreChosenByWeightAndTiesGoToTheEarlierRoute)
{
    Ref<BonusPickupSpawner> spawner = Object("spawner")->AddComponent<BonusPickupSpawner>();
    spawner->routes = Vantix::New<Vantix::List<Ref<PickupRoute>>>();
    // With no routes there is nothing to choose and the result is null, which callers have to
    // check for.
    EXPECT_EQ(spawner->ChooseRoute().Get(), nullptr);
    for (float w : {0.5f, 0.5f, 0.0f})
    {
        Ref<PickupRoute> r = Object("route")->AddComponent<PickupRoute>();
        // The defaults are read before the weight is replaced on the next lines.
        EXPECT_FLOAT_EQ(r->GetWeight(), 0.5f);
        EXPECT_FLOAT_EQ(r->GetScale(), 1.0f);
        r->weight = w;
        spawner->routes->Add(r);
    }
    // Collects the index of each chosen route. At even odds, missing one of the two equal routes
    // in 200 draws is practically impossible, and a single choice of the route with weight 0 would
    // add a 2.
    std::set<int32_t> chosen;
    for (int i = 0; i < 200; ++i)
        chosen.insert(spawner->routes->IndexOf(spawner->ChooseRoute()));
    EXPECT_EQ(chosen, (std::set<int32_t>{0, 1}));
}

TEST_F(ScenePickupTest, OnePickupIsOutAtATimeAndItsRewardIsGrantedOnce)
{
    Object("registry")->AddComponent<SystemRegistry>();
    Object("sound")->AddComponent<SoundEffects>();
    Ref<ZE::GameObject> prefab = Object("pickup prefab");
    Ref<BonusPickup> template_ = prefab->AddComponent<BonusPickup>();
    template_->visualRoot = prefab;
    Ref<BonusPickupSpawner> spawner = Object("spawner")->AddComponent<BonusPickupSpawner>();
    spawner->routes = Vantix::New<Vantix::List<Ref<PickupRoute>>>();
    Ref<PickupRoute> route = Object("route")->AddComponent<PickupRoute>();
    // The route supplies all the spawner needs: what to copy, where it starts and ends, and its
    // scale. The scale of 2 and the end at z = 50 are looked for on the spawned pickup below.
    route->pickupPrefab = prefab;
    route->start = Object("start")->get_transform();
    route->end = Object("end")->get_transform();
    route->end->set_position(ZE::Vector3(0, 0, 50));
    route->scale = 2.0f;
    spawner->routes->Add(route);

    ASSERT_TRUE(spawner->TrySpawn());
    Ref<BonusPickup> first = spawner->GetCurrentPickup();
    ASSERT_TRUE(ZE::Object::OperatorBool(first));
    EXPECT_NE(first.Get(), template_.Get());
    EXPECT_FLOAT_EQ(first->scaleFactor, 2.0f);
    EXPECT_FLOAT_EQ(first->targetPosition.z, 50.0f);
    EXPECT_TRUE(spawner->IsPickupOut());
    EXPECT_FALSE(spawner->TrySpawn()) << "one is out";

    // Sets a known reward and marks the pickup as collected by hand, so the grant is tested
    // without a tap. The second grant must leave the cash at 70.
    first->reward = Vantix::New<CashReward>(BigInt(70));
    first->collected = true;
    spawner->GrantPickupReward();
    spawner->GrantPickupReward();
    EXPECT_EQ(state->cash, BigInt(70));
    EXPECT_TRUE(spawner->IsPickupOut()) << "still shown";
    // Granting does not free the slot; the report that the pickup is hidden does. Until then
    // TrySpawn goes on refusing.
    spawner->OnBonusPickupHidden(first);
    EXPECT_FALSE(spawner->IsPickupOut());

    // The slot is free at this point, so the refusal comes from the spawner being disabled.
    spawner->SetEnabled(false);
    EXPECT_FALSE(spawner->TrySpawn());
    spawner->SetEnabled(true);
    // Any one of the switches lets a new pickup come while one is out, in place of the old one.
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    // Two of the pointers lead into the console object, so it has to stay referenced while the
    // loop runs.
    bool* const switches[] = {&PickupDebugSwitches::spawnWhileOut, &console->spawnPickupWhileOut, &console->spawnPickupAlways};
    for (int i = 0; i < 3; ++i)
    {
        // Sets the state by hand, so each pass starts with a pickup out whatever the one before
        // did. Each switch is turned off again at the end of its pass, or the next refusal check
        // would fail.
        spawner->pickupOut = true;
        EXPECT_FALSE(spawner->TrySpawn()) << "no switch on";
        *switches[i] = true;
        Ref<BonusPickup> before = spawner->GetCurrentPickup();
        EXPECT_TRUE(spawner->TrySpawn()) << "switch " << i;
        EXPECT_NE(spawner->GetCurrentPickup().Get(), before.Get());
        *switches[i] = false;
    }
    console->Detach();
}
} // namespace
