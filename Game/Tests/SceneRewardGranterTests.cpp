// Rewards the server holds for the player: the request throttle, the grant per record kind, the
// clamping of counts and the popup's list, over a services root on a fixed clock.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/World/SceneRewardGranter.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
using BigInt = Vantix::BigInteger;

namespace
{
int64_t s_Now = 0;
int64_t FixedNow() { return s_Now; }

// Grants go from the granter into the player state and are announced through a flow variable, so
// the fixture holds all three, and the tests read the balances and the variable afterwards.
class SceneRewardGranterTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        s_Now = 1700000000000;
        GameClock::SetTimeSource(&FixedNow);
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
        settings->OnAfterRead();
        settings->machineNames = System::Array<Vantix::StringRef>::New(0);
        flow = Singleton<FlowController>::Create(settings);
        state = Vantix::New<PlayerState>();
        Singleton<GameServices>::Create(state.Get(), false);
        // Made last, once the state, the services and the flow controller its grants work on are
        // in place.
        granter = Singleton<RewardGranter>::Create();
    }
    void TearDown() override
    {
        state = nullptr;
        flow = nullptr;
        granter = nullptr;
        GameClock::SetTimeSource(nullptr);
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    // The amount is text, so it can hold numbers too large for an integer type or no number at
    // all. A null amount stays null, so a record without one can be tested.
    static Ref<ServerRewardRecord> Record(int32_t kind, const char* id, const char* amount)
    {
        Ref<ServerRewardRecord> r = Vantix::New<ServerRewardRecord>();
        r->kind = kind;
        r->id = Str(id);
        r->amount = amount != nullptr ? Str(amount) : nullptr;
        return r;
    }
    static Vantix::ListRef<Ref<ServerRewardRecord>> List(std::initializer_list<Ref<ServerRewardRecord>> records)
    {
        Vantix::ListRef<Ref<ServerRewardRecord>> l = Vantix::New<Vantix::List<Ref<ServerRewardRecord>>>();
        for (const Ref<ServerRewardRecord>& r : records)
            l->Add(r);
        return l;
    }
    // The popup counts as shown once its variable exists. Nothing here removes it, so a check that
    // it is not shown has to come before the first successful grant of a test.
    bool PopupShown() { return flow->HasVariable(Str(RewardGranter::kPopupVariable)); }

    Vantix::Root<FlowController> flow;
    Vantix::Root<PlayerState> state;
    Vantix::Root<RewardGranter> granter;
};

TEST_F(SceneRewardGranterTest, TheServerIsAskedAtMostEveryThirtySeconds)
{
    EXPECT_TRUE(granter->PollServerRewards());
    // One millisecond short of the limit is refused and exactly 30,000 is let through. The refused
    // call must not restart the wait, or the last poll would come only 1 ms after it.
    s_Now += 29999;
    EXPECT_FALSE(granter->PollServerRewards());
    s_Now += 1;
    EXPECT_TRUE(granter->PollServerRewards());
}

TEST_F(SceneRewardGranterTest, CurrencyIsAddedInFullAndCountsAreClamped)
{
    // The cash amount is far beyond 64 bits and has to arrive digit for digit. Of the three
    // premium records only the 12 counts; the unreadable and the null amount add nothing and do
    // not stop the grant.
    granter->GrantRewards(List({Record(0, RewardGranter::kCashId, "10000000000000000000000000000000000000000"),
                                Record(0, RewardGranter::kPremiumId, "12"), Record(0, RewardGranter::kPremiumId, "not a number"),
                                Record(0, RewardGranter::kPremiumId, nullptr)}));
    EXPECT_EQ(state->cash.ToString(), "10000000000000000000000000000000000000000");
    EXPECT_EQ(state->premium, BigInt(12));
    EXPECT_TRUE(PopupShown());

    struct Case
    {
        const char* amount;
        int32_t clamped;
    };
    // The limits are 2^30 - 1 and -2^30, each tested at the limit and one past it. The very large
    // value shows that the clamp is applied before the number is narrowed to 32 bits.
    const Case cases[] = {{"5", 5}, {"1073741823", 1073741823}, {"1073741824", 1073741823}, {"10000000000000000000000000000000000000000", 1073741823},
                          {"-1073741824", -1073741824}, {"-1073741825", -1073741824}};
    for (const Case& c : cases)
    {
        BigInt v(0);
        // A failed parse has to stop the test here, or the clamp would be checked against the 0
        // that v starts with.
        ASSERT_TRUE(BigInt::TryParse(c.amount, v));
        EXPECT_EQ(RewardGranter::ClampAmount(v), c.clamped) << c.amount;
    }
}

TEST_F(SceneRewardGranterTest, WhatWasGrantedIsSavedAndShownEvenWhenALaterRecordIsRefused)
{
    // One record each of kinds 0, 1 and 2, all with ids that are refused. With nothing granted
    // there must be neither a popup nor a pending save, which also gives the second call a clean
    // start to be compared with.
    granter->GrantRewards(List({Record(2, "nobody", "3"), Record(0, "marbles", "5"), Record(1, "no such item", "1")}));
    EXPECT_FALSE(PopupShown()) << "nothing granted";
    EXPECT_FALSE(GameServices::Get()->stateHost->savePending);

    // The record that can be granted comes first and the refused ones after it, among them an
    // unknown kind 7. Its 40 cash must still be credited, shown and marked for saving.
    granter->GrantRewards(List({Record(0, RewardGranter::kCashId, "40"), Record(2, "nobody", "3"), Record(7, "x", "1")}));
    EXPECT_EQ(state->cash, BigInt(40));
    EXPECT_TRUE(PopupShown());
    EXPECT_TRUE(GameServices::Get()->stateHost->savePending);
    granter->GrantRewards(nullptr); // nothing pending: an information line only
    EXPECT_EQ(m_Log.Count("none pending"), 1);
}

TEST_F(SceneRewardGranterTest, TheListNamesCurrencyByIdAndLeavesOutWhatNoTableKnows)
{
    // An amount of 0 does not drop a line: cash is listed with 0. Records whose person, item or
    // kind is not known are left out without a gap.
    std::string lines = RewardGranter::DescribeRewards(List({Record(0, "cash", "0"), Record(2, "nobody", "1"), Record(1, "no such item", "4"),
                                                              Record(9, "x", "1"), Record(0, "", "5"), Record(0, "gems", "3")}))
                            ->ToUTF8();
    // The line separator stands between entries only, with none after the last.
    EXPECT_EQ(lines, std::string("cash") + RewardGranter::kSeparator + "0" + RewardGranter::kLineSeparator + "gems" + RewardGranter::kSeparator + "3");
}
} // namespace
