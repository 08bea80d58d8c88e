// The pacing of a first session on the repository's own master data: a greedy player on the
// fixed clock, earning what the economy pays (the districts' timed earnings and the fares of the
// passengers it taps) and buying the cheapest thing it can afford the moment it can. The curve is
// printed (Content/README.md shows it) and held to the bounds a first session needs to keep a
// person playing.
//
// Tap model: one ordinary passenger waits every mean spawn interval of the current location
// ((minimum + maximum) / 2 seconds) and is tapped and delivered at once, paid at the ordinary
// fare. No boosts, cabbie level-ups, trunk contents or reward goals are counted, so the real
// game pays at least this much.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/EconomyStartup.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Money.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/ProgressHelpers.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/World/TaxiFare.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

namespace
{
int64_t s_Now = 0;
int64_t FixedNow() { return s_Now; }
int64_t NoOffset() { return 0; }

constexpr int64_t kStart = 1700000000000;
constexpr int kSessionEnd = 4 * 3600; // the latest a first prestige may come

struct Purchase
{
    int second;
    std::string what;
    std::string cost;
};

// What the greedy player met and when (seconds of play; -1: never).
struct Curve
{
    std::vector<Purchase> purchases;
    std::vector<double> incomePerMinute; // cash earned in each minute
    int secondDistrict = -1, firstMilestone = -1, firstCabbie = -1, firstTrunk = -1, prestige = -1;
};

class PacingTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        GameRoot::ResetForTests();
        s_Now = kStart;
        GameClock::SetTimeSource(&FixedNow, &NoOffset);
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Str(GameTest::ContentFolder().c_str());
        manager = Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
        Singleton<MessageBus>::Create();
        state = Vantix::New<PlayerState>();
        NewGameSetup::SetUpNewGame(state.Get(), manager->GetData());
        root = Singleton<GameServices>::Create(state.Get(), false);
    }
    void TearDown() override
    {
        state = nullptr;
        root = nullptr;
        manager = nullptr;
        GameRoot::ResetForTests();
        GameClock::SetTimeSource(nullptr);
        CoreApiFixture::TearDown();
    }

    BigInt Cash() { return root->GetCash(); }

    // A free cabbie the player owns in the group of the district, or null.
    StringRef FreeCabbieFor(StringRef district)
    {
        for (Ref<CabbieHandle> c : *root->GetCabbies()->GetHandlesOfGroup(ProgressHelpers::GetGroupOfDistrict(district)))
            if (!c->HasAssignedDistrict())
                return c->GetId();
        return StringRef();
    }

    // Buys the cheapest affordable thing: a level of an owned district, the next district, or the
    // location the next district lies in. False when nothing is affordable.
    bool BuyCheapest(int second, Curve& curve)
    {
        enum Kind { Level, District, Location } kind = Level;
        BigInt best(-1);
        StringRef target, cabbie;
        auto consider = [&](const BigInt& cost, Kind k, StringRef id) {
            if (cost <= Cash() && (best < BigInt(0) || cost < best))
            {
                best = cost;
                kind = k;
                target = id;
            }
        };
        for (Ref<DistrictHandle> h : *root->GetDistricts()->GetOwnedDistrictHandles())
            if (!h->IsMaxLevel())
                consider(h->GetNextLevelCost(), Level, h->GetId());
        ListRef<StringRef> order = DistrictFacade::GetOrderedDistricts();
        const int32_t owned = root->GetDistricts()->GetOwnedCount();
        if (owned < order->Count())
        {
            StringRef next = order->Get(owned);
            StringRef entry = manager->GetDefinitionIndex()->GetCatalogueOfMember(next);
            if (!root->GetDiscoveries()->IsRecorded(entry))
                consider(manager->GetData()->GetCatalogueEntries()->Get(entry)->price, Location, entry);
            else if (FreeCabbieFor(next).Get() != nullptr)
                consider(manager->GetData()->GetDistrictDefinitions()->Get(next)->price, District, next);
        }
        if (best < BigInt(0))
            return false;
        std::string what = target->ToUTF8();
        switch (kind)
        {
        case Level:
            EXPECT_EQ(root->GetDistrictHandle(target)->BuyLevels(1), 1) << what;
            what += " level " + std::to_string(root->GetDistrictHandle(target)->GetLevel());
            break;
        case District:
            cabbie = FreeCabbieFor(target);
            EXPECT_TRUE(root->GetDistricts()->BuyDistrict(target, cabbie)) << what;
            what += " (district, " + cabbie->ToUTF8() + ")";
            break;
        case Location:
            root->SetCash(Cash() - best);
            root->GetDiscoveries()->Record(target);
            what += " (location)";
            break;
        }
        curve.purchases.push_back({second, what, best.ToString()});
        return true;
    }

    Curve Play()
    {
        Curve curve;
        const int32_t startCabbies = root->GetCabbies()->GetOwnedCount();
        const int32_t startTrunks = state->trunks->Count() + state->pendingTrunkTypes->Count();
        Ref<DefinitionIndex> index = manager->GetDefinitionIndex();
        double untilPassenger = 0.0;
        BigInt minuteStart = state->runEarnings;
        for (int second = 0; second <= kSessionEnd && curve.prestige < 0; ++second)
        {
            if (second > 0)
            {
                s_Now += 1000;
                for (Ref<DistrictHandle> h : *root->GetDistricts()->GetOwnedDistrictHandles())
                    h->UpdateEarnings(0, false);
                untilPassenger -= 1.0;
                if (untilPassenger <= 0.0)
                {
                    StringRef location = root->GetCurrentLocationId();
                    untilPassenger += 0.5 * (index->GetCatalogueSpawnIntervalMin(location) + index->GetCatalogueSpawnIntervalMax(location));
                    TaxiFare::PayDelivery(TaxiFare::ChooseCabDistrict(root.Get()), 0);
                }
            }
            while (BuyCheapest(second, curve))
            {
            }
            if (curve.secondDistrict < 0 && root->GetDistricts()->GetOwnedCount() >= 2)
                curve.secondDistrict = second;
            if (curve.firstMilestone < 0 && state->milestoneProgress->Count() > 0)
                curve.firstMilestone = second;
            if (curve.firstCabbie < 0 && root->GetCabbies()->GetOwnedCount() > startCabbies)
                curve.firstCabbie = second;
            if (curve.firstTrunk < 0 && state->trunks->Count() + state->pendingTrunkTypes->Count() > startTrunks)
                curve.firstTrunk = second;
            if (curve.prestige < 0 && root->GetPrestige()->CanPrestige())
                curve.prestige = second;
            if (second > 0 && second % 60 == 0)
            {
                curve.incomePerMinute.push_back(Money::ToDoubleCapped(state->runEarnings - minuteStart));
                minuteStart = state->runEarnings;
            }
        }
        return curve;
    }

    Vantix::Root<MasterDataManager> manager;
    Vantix::Root<PlayerState> state;
    Vantix::Root<GameServices> root;
};

std::string Clock(int second)
{
    if (second < 0)
        return "never";
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
    return text;
}

void Print(const Curve& c)
{
    std::printf("first 15 minutes' purchases (time, gap, what, cost):\n");
    int previous = 0;
    for (const Purchase& p : c.purchases)
    {
        if (p.second > 15 * 60)
            break;
        std::printf("  %s  +%3ds  %-28s %s\n", Clock(p.second).c_str(), p.second - previous, p.what.c_str(), p.cost.c_str());
        previous = p.second;
    }
    std::printf("earned per minute, minutes 1-15:");
    for (size_t m = 0; m < c.incomePerMinute.size() && m < 15; ++m)
        std::printf(" %.0f", c.incomePerMinute[m]);
    std::printf("\nearned per minute, every 30 minutes:");
    for (size_t m = 29; m < c.incomePerMinute.size(); m += 30)
        std::printf(" %s %.0f", Clock(int(m + 1) * 60).c_str(), c.incomePerMinute[m]);
    std::printf("\nlongest wait for a purchase in each half hour:");
    for (int half = 0; half * 1800 < c.prestige || (c.prestige < 0 && half * 1800 < kSessionEnd); ++half)
    {
        int longest = 0, before = 0;
        for (const Purchase& p : c.purchases)
        {
            if (p.second > half * 1800 && p.second <= (half + 1) * 1800)
                longest = std::max(longest, p.second - before);
            before = p.second;
        }
        std::printf(" %ds", longest);
    }
    std::printf("\npurchases in all: %zu\n", c.purchases.size());
    std::printf("second district %s, first milestone %s, first new cabbie %s, first trunk %s, prestige %s\n", Clock(c.secondDistrict).c_str(),
                Clock(c.firstMilestone).c_str(), Clock(c.firstCabbie).c_str(), Clock(c.firstTrunk).c_str(), Clock(c.prestige).c_str());
}
} // namespace

TEST_F(PacingTest, AFirstSessionBuysSteadilyOpensASecondDistrictAndReachesPrestigeInHours)
{
    const Curve c = Play();
    Print(c);

    // The first ten minutes: never more than 90 s without a purchase, and in every minute at
    // least one purchase and no more than two (30 s apart on average). What the starting cash
    // buys at the first second is the opening, not the pace.
    int previous = 0;
    int perMinute[10] = {};
    for (const Purchase& p : c.purchases)
    {
        if (p.second > 600)
            break;
        EXPECT_LE(p.second - previous, 90) << "no purchase between " << Clock(previous) << " and " << p.what << " at " << Clock(p.second);
        previous = p.second;
        if (p.second > 0)
            ++perMinute[std::min(9, (p.second - 1) / 60)];
    }
    EXPECT_LE(600 - previous, 90) << "the last purchase of the first ten minutes is at " << Clock(previous);
    for (int m = 0; m < 10; ++m)
    {
        EXPECT_GE(perMinute[m], 1) << "minute " << m + 1;
        EXPECT_LE(perMinute[m], 2) << "minute " << m + 1;
    }

    EXPECT_GE(c.secondDistrict, 0);
    EXPECT_LE(c.secondDistrict, 15 * 60);
    const struct
    {
        const char* what;
        int second;
    } firsts[] = {{"milestone reward", c.firstMilestone}, {"new cabbie", c.firstCabbie}, {"trunk", c.firstTrunk}};
    for (const auto& f : firsts)
    {
        EXPECT_GE(f.second, 0) << "no " << f.what;
        EXPECT_LE(f.second, 30 * 60) << "the first " << f.what << " comes late";
    }
    // The play stops at the latest bound, so a prestige found is within it.
    ASSERT_GE(c.prestige, 0) << "no prestige within " << Clock(kSessionEnd);
    EXPECT_GE(c.prestige, 2 * 3600) << "the first prestige comes too soon";
}
