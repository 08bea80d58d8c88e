// The world's district totals over the repository's data: the 280 ms throttle, the messages that
// move them, the announcement of a changed hourly income and the delayed refresh a screen asks for.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/UI/DistrictView.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace DistrictViewTest
{
int s_Announced = 0;

struct IncomeEar : ZE::CodeBehaviour
{
    VANTIX_OBJECT(IncomeEar);
    void OnHourlyIncomeChanged() { ++s_Announced; }
};
} // namespace DistrictViewTest

VANTIX_DEFINE(DistrictViewTest::IncomeEar, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "DistrictViewTest", "IncomeEar", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnHourlyIncomeChanged);
}

namespace
{
using DistrictViewTest::s_Announced;

int64_t s_Now = 0;
int64_t FixedNow() { return s_Now; }

class DistrictViewTest_ : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<DistrictViewTest::IncomeEar>();
        CoreApiFixture::SetUp();
        GameRoot::ResetForTests();
        s_Now = 1700000000000;
        s_Announced = 0;
        GameClock::SetTimeSource(&FixedNow);
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Str(GameTest::ContentFolder().c_str());
        Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
        Ref<MessageBus> bus = Singleton<MessageBus>::Create();
        Ref<ZE::GameObject> ear = ZE::GameObject::Create(Str("ear"));
        ear->AddComponent<DistrictViewTest::IncomeEar>();
        bus->AddListener(ear);
        state = Vantix::New<PlayerState>();
        root = Singleton<GameServices>::Create(state.Get(), false);
        view = ZE::GameObject::Create(Str("districts"))->AddComponent<DistrictView>();
        state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
        Step(0.1f); // started: the first totals (no district yet) are worked out at once
    }
    void TearDown() override
    {
        view = nullptr;
        state = nullptr;
        root = nullptr;
        GameRoot::ResetForTests();
        GameClock::SetTimeSource(nullptr);
        CoreApiFixture::TearDown();
    }
    // One frame, with the game clock moving as the engine's time does.
    void Step(float seconds)
    {
        s_Now += static_cast<int64_t>(seconds * 1000.0f);
        Frame(seconds);
    }
    void Broadcast(const char* message) { Singleton<MessageBus>::GetInstance()->Broadcast(Str(message)); }
    // The market's own figure, as the district handle reckons it now.
    double MarketIncome() { return root->GetDistrictHandle(Str("market"))->GetHourlyIncome(); }
    // Raises the market's level behind the view's back: only a recomputation shows it.
    void RaiseMarketLevel() { state->districts->Get(Str("market"))->level += 1; }

    Vantix::Root<PlayerState> state;
    Vantix::Root<GameServices> root;
    Vantix::Root<DistrictView> view;
};

TEST_F(DistrictViewTest_, WithNoOwnedDistrictEveryTotalIsZero)
{
    EXPECT_FALSE(view->dirty);
    EXPECT_EQ(view->GetHourlyIncome(), 0.0);
    EXPECT_EQ(view->GetHourlyValue2(), 0.0);
    EXPECT_EQ(view->GetIncomePerSecond(), 0.0);
    EXPECT_EQ(s_Announced, 0) << "0 is what the totals were";
}

// Changes heard within 280 ms of the last recomputation wait for it to pass, then count once.
TEST_F(DistrictViewTest_, SeveralChangesWithinTheThrottleLeadToOneRecomputationAfterIt)
{
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann"))); // tells the view
    EXPECT_TRUE(view->dirty);
    s_Now += 281;
    view->Update();
    ASSERT_GT(MarketIncome(), 0.0);
    EXPECT_EQ(view->GetHourlyIncome(), MarketIncome());
    EXPECT_EQ(view->GetIncomePerSecond(), MarketIncome() / 3600.0);
    EXPECT_GT(view->GetHourlyValue2(), 0.0);
    EXPECT_EQ(s_Announced, 1);
    EXPECT_EQ(view->nextRecomputeTime, s_Now + 280);

    const double before = view->GetHourlyIncome();
    RaiseMarketLevel();
    Broadcast(DistrictFacade::kCabbieChangedMessage);
    s_Now += 100;
    view->Update();
    RaiseMarketLevel();
    Broadcast(BoostService::kModifiersChangedMessage);
    s_Now += 180; // 280 ms on: not yet past
    view->Update();
    EXPECT_EQ(view->GetHourlyIncome(), before);
    EXPECT_TRUE(view->dirty);
    s_Now += 1;
    view->Update();
    EXPECT_FALSE(view->dirty);
    EXPECT_EQ(view->GetHourlyIncome(), MarketIncome());
    EXPECT_GT(view->GetHourlyIncome(), before);
    EXPECT_EQ(s_Announced, 2) << "two changes, one announcement";
}

TEST_F(DistrictViewTest_, FourMessagesMarkTheTotalsDirtyAndTwoWorkThemOutAtOnce)
{
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    s_Now += 281;
    view->Update();
    for (const char* message : {DistrictService::kUnlockedMessage, DistrictFacade::kCabbieChangedMessage, CabbieService::kLevelledUpMessage,
                                BoostService::kModifiersChangedMessage})
    {
        view->dirty = false;
        const double before = view->GetHourlyIncome();
        RaiseMarketLevel();
        if (std::string(message) == CabbieService::kLevelledUpMessage)
            Singleton<MessageBus>::GetInstance()->Broadcast(Str(message), Str("ann").As<System::Object>()); // as the service sends it
        else
            Broadcast(message);
        EXPECT_TRUE(view->dirty) << message;
        EXPECT_EQ(view->GetHourlyIncome(), before) << message << ": waits for the next update";
        s_Now += 281;
        view->Update();
        EXPECT_EQ(view->GetHourlyIncome(), MarketIncome()) << message;
    }
    for (const char* message : {BoostService::kBoostBonusChangedMessage, "OnBoostEnded"})
    {
        view->Update(); // nothing pending, and within the throttle
        RaiseMarketLevel();
        Broadcast(message);
        EXPECT_EQ(view->GetHourlyIncome(), MarketIncome()) << message << ": at once, throttle or not";
        EXPECT_EQ(view->nextRecomputeTime, s_Now + 280) << message;
    }
    EXPECT_EQ(s_Announced, 7);
}

TEST_F(DistrictViewTest_, AnUnchangedHourlyIncomeIsNotAnnouncedThoughTheSecondTotalChanged)
{
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    s_Now += 281;
    view->Update();
    const double second = view->GetHourlyValue2();
    ASSERT_EQ(s_Announced, 1);
    view->SetHourlyValue2(second + 5.0);
    view->RecomputeNow();
    EXPECT_EQ(view->GetHourlyValue2(), second);
    EXPECT_EQ(s_Announced, 1);
}

// Timed payouts and the time to the next district read the hourly income the view publishes;
// without a view they sum the owned districts themselves.
TEST_F(DistrictViewTest_, TimedPayoutsAndTheNextDistrictReadTheViewsIncome)
{
    struct Case
    {
        double income;
        float x;
        int64_t payout;
    } cases[] = {{2.5, 90.0f, 2}, {3.5, 90.0f, 4}, {3.5, 59.0f, 0}};
    for (const Case& c : cases)
    {
        view->SetHourlyIncome(c.income);
        EXPECT_EQ(DistrictFacade::GetTimedPayout(c.x), Vantix::BigInteger(c.payout)) << c.income << " for " << c.x;
    }

    StringRef first = DistrictFacade::GetOrderedDistricts()->At(0);
    const Vantix::BigInteger price = Singleton<MasterDataManager>::GetInstance()->GetData()->GetDistrictDefinitions()->Get(first)->price;
    view->SetHourlyIncome(1200.0);
    state->cash = price - Vantix::BigInteger(600);
    StringRef next;
    EXPECT_EQ(root->GetDistricts()->GetMinutesToNextDistrict(next), 30);
    EXPECT_EQ(next->ToUTF8(), first->ToUTF8());
    state->cash = price;
    EXPECT_EQ(root->GetDistricts()->GetMinutesToNextDistrict(next), 0);
    EXPECT_EQ(next->ToUTF8(), first->ToUTF8()) << "affordable, and still named";

    ZE::Object::DestroyImmediate(view->get_gameObject());
    EXPECT_EQ(DistrictFacade::GetTimedPayout(600.0f), Vantix::BigInteger(0)) << "no district owned, no view";
}

// A level bought or given free asks the view for its delayed refresh; one refused asks nothing.
TEST_F(DistrictViewTest_, ALevelBoughtOrGivenFreeAsksTheViewToRefresh)
{
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Step(0.3f);
    ASSERT_FALSE(view->dirty);
    ASSERT_EQ(view->refreshRoutine.Get(), nullptr);
    Ref<DistrictService> districts = root->GetDistricts()->service;
    state->cash = Vantix::BigInteger(0);
    EXPECT_EQ(districts->BuyLevels(Str("market"), 1), 0);
    EXPECT_EQ(view->refreshRoutine.Get(), nullptr) << "nothing bought";

    const double before = view->GetHourlyIncome();
    ASSERT_TRUE(districts->LevelUpFree(Str("market")));
    EXPECT_NE(view->refreshRoutine.Get(), nullptr);
    for (int i = 0; i < 20 && view->GetHourlyIncome() == before; ++i)
        Step(0.1f);
    EXPECT_EQ(view->GetHourlyIncome(), MarketIncome());
    EXPECT_GT(view->GetHourlyIncome(), before);
}

// The routine waits the delay (0.5 s unless a screen sets one), then marks the totals dirty.
TEST_F(DistrictViewTest_, TheRefreshRoutineWaitsItsDelayThenMarksTheTotalsDirty)
{
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Step(0.3f);
    ASSERT_FALSE(view->dirty);
    EXPECT_EQ(view->refreshDelay, 0.5f);
    for (float delay : {0.5f, 0.8f})
    {
        view->SetRefreshDelay(delay);
        RaiseMarketLevel();
        view->StartRefreshRoutine();
        ASSERT_NE(view->refreshRoutine.Get(), nullptr) << delay;
        float waited = 0.0f;
        while (view->GetHourlyIncome() != MarketIncome() && waited < 2.0f)
        {
            Step(0.1f);
            waited += 0.1f;
        }
        // Asked once the delay is over, worked out at the update after (a frame later at most).
        EXPECT_GE(waited, delay - 0.05f);
        EXPECT_LE(waited, delay + 0.25f);
        EXPECT_EQ(view->GetHourlyIncome(), MarketIncome()) << delay;
        EXPECT_EQ(view->refreshRoutine.Get(), nullptr) << delay << ": forgotten by the recomputation";
        Step(0.3f);
    }
}

// A request while the routine waits works the totals out at the next allowed update and ends the
// routine, so it asks nothing later; a request while they are dirty starts nothing.
TEST_F(DistrictViewTest_, ASecondRequestWhileTheRoutineWaitsRecomputesSoonAndEndsTheRoutine)
{
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Step(0.3f);
    view->SetRefreshDelay(1.0f);
    view->StartRefreshRoutine();
    Step(0.1f);
    ASSERT_FALSE(view->dirty);
    RaiseMarketLevel();
    view->StartRefreshRoutine();
    EXPECT_TRUE(view->dirty);
    Step(0.3f); // past the throttle
    EXPECT_FALSE(view->dirty);
    EXPECT_EQ(view->GetHourlyIncome(), MarketIncome());
    EXPECT_EQ(view->refreshRoutine.Get(), nullptr);
    const int64_t next = view->nextRecomputeTime;
    for (int i = 0; i < 15; ++i)
        Step(0.1f);
    EXPECT_EQ(view->nextRecomputeTime, next) << "the stopped routine never asks";

    view->MarkDirty();
    view->StartRefreshRoutine();
    EXPECT_EQ(view->refreshRoutine.Get(), nullptr);
}

// Levels bought through the district service ask the view for the delayed refresh.
TEST_F(DistrictViewTest_, BoughtLevelsAreCountedAfterTheDelay)
{
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Step(0.3f);
    const double before = view->GetHourlyIncome();
    state->cash = BigInt(1000000);
    ASSERT_GT(root->GetDistrictHandle(Str("market"))->BuyLevels(3), 0);
    EXPECT_NE(view->refreshRoutine.Get(), nullptr);
    for (int i = 0; i < 7; ++i)
        Step(0.1f);
    EXPECT_GT(view->GetHourlyIncome(), before);
    EXPECT_EQ(view->GetHourlyIncome(), MarketIncome());
}
// The districts are looked up when the totals are worked out: services made anew after the view
// started (a new game's) are the ones summed.
TEST_F(DistrictViewTest_, TotalsComeFromTheServicesOfTheMomentNotThoseAtStart)
{
    Vantix::Root<PlayerState> other(Vantix::New<PlayerState>());
    other->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    Singleton<GameServices>::ClearInstance();
    root = Singleton<GameServices>::Create(other.Get(), false);
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Step(0.3f);
    EXPECT_GT(view->GetHourlyIncome(), 0.0);
    EXPECT_EQ(view->GetHourlyIncome(), MarketIncome());
}
} // namespace
