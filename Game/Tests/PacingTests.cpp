// The pacing of a first session on the repository's own master data: a greedy player on the
// fixed clock, earning what the economy pays (the districts' timed earnings and the fares its cabs
// carry) and buying the cheapest thing it can afford the moment it can. The curve is printed
// (Content/README.md shows it) and held to the bounds a first session needs to keep a person
// playing.
//
// Fare model, as the city plays: the city starts with a cab for each owned district of the
// location and adds one for a district bought while it runs, and a cab carries one passenger at a
// time. Passengers come every mean spawn
// interval of the location while waiting passengers are fewer than the cabs less the lit
// earnables (and the location's most waiting); one spawn in 1/idleChance lights an earnable
// instead, which the player taps and which holds a cab for a ride and pays nothing here; a
// passenger left waiting past its patience walks away. A free cab is sent to a waiting passenger
// within the second. A ride is the drive from the last drop-off to a stand and on to a
// destination, both the mean shortest way along the city's streets (read from the city scene), at
// the cab's mean speed on a leg, plus its waits at the stand and at the drop-off; it pays an
// ordinary fare with its own district's multiplier. No boosts, special passengers, cabbie
// level-ups, trunk contents or reward goals are counted, so the real game pays at least this much.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/DistrictProcessor.h"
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
#include "Game/World/TaxiSettings.h"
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

// The cab's mean speed over a leg in m/s: the driving table's top speed of a trip (10) holds only
// between corners; the corner drag and the braking approach to a stop, under the physics' damping,
// take the rest. Measured in the city: seven rides of the first session at seed 7 drove their
// 141 m (mean, both legs) in 31 s, waits left out.
constexpr double kCabLegSpeed = 4.5;

struct Point
{
    double x, z;
};

// The city's streets (straight planes along x or z) and the stops a ride drives between.
struct CityMap
{
    struct Street
    {
        bool alongX;
        double at, from, to; // the street's line: z (along x) or x (along z) = at, from..to
    };
    std::vector<Street> streets;
    std::vector<Point> stands, destinations;

    static CityMap Read(const std::filesystem::path& scene)
    {
        using nlohmann::json;
        std::ifstream in(scene);
        const json city = json::parse(in);
        CityMap map;
        const json& meshes = city.at("meshes");
        auto walk = [&](auto&& self, const json& o, Point parent, const std::string& path) -> void {
            Point at = parent;
            if (o.contains("position"))
                at = {parent.x + o["position"][0].get<double>(), parent.z + o["position"][2].get<double>()};
            for (const json& c : o.value("components", json::array()))
            {
                const std::string type = c.value("type", "");
                if (type == "MeshFilter" && path.rfind("/Streets/", 0) == 0)
                {
                    const json& size = meshes.at(c.at("mesh").get<std::string>()).at("size");
                    const double sx = size[0].get<double>(), sz = size[1].get<double>();
                    if (sx > sz)
                        map.streets.push_back({true, at.z, at.x - sx / 2, at.x + sx / 2});
                    else
                        map.streets.push_back({false, at.x, at.z - sz / 2, at.z + sz / 2});
                }
                if (type == "Script" && c.value("class", "") == "OrdinaryPassengerPin")
                    map.stands.push_back(parent); // the cab drives to the pin's stand
                if (type == "Script" && c.value("class", "") == "PassengerDestination")
                    map.destinations.push_back(at);
            }
            for (const json& child : o.value("children", json::array()))
                self(self, child, at, path + "/" + child.value("name", ""));
        };
        for (const json& o : city.at("objects"))
            walk(walk, o, {0, 0}, "/" + o.value("name", ""));
        return map;
    }

    // The shortest way from a to b along the streets: each point joins the street nearest it.
    double Distance(Point a, Point b) const
    {
        auto nearest = [&](Point p) {
            size_t best = 0;
            double bestOff = std::numeric_limits<double>::max();
            for (size_t i = 0; i < streets.size(); ++i)
            {
                const Street& s = streets[i];
                const double along = std::clamp(s.alongX ? p.x : p.z, s.from, s.to);
                const double off = std::hypot((s.alongX ? p.x : p.z) - along, (s.alongX ? p.z : p.x) - s.at);
                if (off < bestOff)
                    bestOff = off, best = i;
            }
            return best;
        };
        auto onto = [&](size_t i, Point p) {
            const Street& s = streets[i];
            const double along = std::clamp(s.alongX ? p.x : p.z, s.from, s.to);
            return s.alongX ? Point{along, s.at} : Point{s.at, along};
        };
        const size_t sa = nearest(a), sb = nearest(b);
        std::vector<std::pair<size_t, Point>> points = {{sa, onto(sa, a)}, {sb, onto(sb, b)}};
        for (size_t i = 0; i < streets.size(); ++i)
            for (size_t j = 0; j < streets.size(); ++j)
            {
                const Street &s = streets[i], &t = streets[j];
                if (!s.alongX || t.alongX || t.at < s.from || t.at > s.to || s.at < t.from || s.at > t.to)
                    continue;
                points.push_back({i, {t.at, s.at}});
                points.push_back({j, {t.at, s.at}});
            }
        // Points on the same street are joined; crossings are the same point on two streets.
        const size_t n = points.size();
        std::vector<double> dist(n, std::numeric_limits<double>::max());
        std::vector<bool> done(n, false);
        dist[0] = 0;
        for (size_t round = 0; round < n; ++round)
        {
            size_t u = n;
            for (size_t i = 0; i < n; ++i)
                if (!done[i] && (u == n || dist[i] < dist[u]))
                    u = i;
            if (u == n || dist[u] == std::numeric_limits<double>::max())
                break;
            done[u] = true;
            for (size_t v = 0; v < n; ++v)
            {
                const Point p = points[u].second, q = points[v].second;
                double w = -1;
                if (points[u].first == points[v].first)
                    w = std::fabs(p.x - q.x) + std::fabs(p.z - q.z);
                else if (p.x == q.x && p.z == q.z)
                    w = 0;
                if (w >= 0 && dist[u] + w < dist[v])
                    dist[v] = dist[u] + w;
            }
        }
        return dist[1];
    }

    // The mean of the way from every point of `from` to every point of `to`.
    double MeanDistance(const std::vector<Point>& from, const std::vector<Point>& to) const
    {
        double sum = 0;
        for (Point a : from)
            for (Point b : to)
                sum += Distance(a, b);
        return sum / static_cast<double>(from.size() * to.size());
    }
};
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
    std::vector<int> faresByMinute;      // passengers delivered by the end of each minute
    double pickupLeg = 0, rideLeg = 0, rideSeconds = 0;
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

    // Plays from a new game until the first prestige, or until `end` (seconds of play).
    Curve Play(int end = kSessionEnd)
    {
        Curve curve;
        const int32_t startCabbies = root->GetCabbies()->GetOwnedCount();
        const int32_t startTrunks = state->trunks->Count() + state->pendingTrunkTypes->Count();
        Ref<DefinitionIndex> index = manager->GetDefinitionIndex();

        const CityMap city = CityMap::Read(std::filesystem::path(ZAVEL_SOURCE_DIR) / "Content/Game/Scenes/City.json");
        const bool mapped = !city.streets.empty() && !city.stands.empty() && !city.destinations.empty();
        EXPECT_TRUE(mapped) << "the city scene has no streets, stands or destinations";
        if (!mapped)
            return curve;
        curve.pickupLeg = city.MeanDistance(city.destinations, city.stands);
        curve.rideLeg = city.MeanDistance(city.stands, city.destinations);
        curve.rideSeconds = (curve.pickupLeg + curve.rideLeg) / kCabLegSpeed + 2.0 * TaxiSettings::TargetWaitTime();

        struct Cab
        {
            std::string district;
            double freeAt = 0;
            bool carrying = false;
        };
        std::vector<Cab> cabs;
        std::string cabsLocation;
        std::vector<double> waiting; // when each waiting passenger came
        int lit = 0, fares = 0;
        double untilPassenger = 0.0, idleShare = 0.0;

        BigInt minuteStart = state->runEarnings;
        for (int second = 0; second <= end && curve.prestige < 0; ++second)
        {
            StringRef location = root->GetCurrentLocationId();
            Ref<CatalogueEntry> here = manager->GetData()->GetCatalogueEntries()->Get(location);
            // The city places a cab for each owned district of the location when it starts, and
            // one more the moment a district of it is bought.
            if (cabsLocation != location->ToUTF8())
            {
                cabsLocation = location->ToUTF8();
                cabs.clear();
                waiting.clear();
                lit = 0;
            }
            for (StringRef id : *here->districtIds)
                if (root->GetDistricts()->IsOwned(id) &&
                    std::none_of(cabs.begin(), cabs.end(), [&](const Cab& c) { return c.district == id->ToUTF8(); }))
                    cabs.push_back({id->ToUTF8(), double(second), false});
            if (second > 0)
            {
                s_Now += 1000;
                for (Ref<DistrictHandle> h : *root->GetDistricts()->GetOwnedDistrictHandles())
                    h->UpdateEarnings(0, false);
                for (Cab& cab : cabs)
                    if (cab.carrying && cab.freeAt <= second)
                    {
                        cab.carrying = false;
                        TaxiFare::Earn(Str(cab.district.c_str()), here->fareRate * here->GetPassengerValue(0), true);
                        ++fares;
                    }
                const double patience = here->passengerPatience;
                if (patience >= 0)
                    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](double came) { return second - came > patience; }),
                                  waiting.end());
                untilPassenger -= 1.0;
                while (untilPassenger <= 0.0)
                {
                    untilPassenger += 0.5 * (index->GetCatalogueSpawnIntervalMin(location) + index->GetCatalogueSpawnIntervalMax(location));
                    if (int(waiting.size()) >= std::min<int>(int(cabs.size()) - lit, here->maxWaiting))
                        continue;
                    idleShare += here->idleChance;
                    if (idleShare >= 1.0)
                    {
                        idleShare -= 1.0;
                        ++lit;
                    }
                    else
                        waiting.push_back(second);
                }
                // Free cabs go to the lit earnables first (they hold a waiting place), then to
                // the passengers who have waited longest.
                for (Cab& cab : cabs)
                {
                    if (cab.freeAt > second)
                        continue;
                    if (lit > 0)
                    {
                        --lit;
                        cab.freeAt = second + curve.rideSeconds;
                    }
                    else if (!waiting.empty())
                    {
                        waiting.erase(waiting.begin());
                        cab.freeAt = second + curve.rideSeconds;
                        cab.carrying = true;
                    }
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
                curve.faresByMinute.push_back(fares);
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
    std::printf("a ride: %.0f m to the stand and %.0f m to the drop-off, %.0f s\n", c.pickupLeg, c.rideLeg, c.rideSeconds);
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
    std::printf("\nfares delivered by the end of minutes 1-15:");
    for (size_t m = 0; m < c.faresByMinute.size() && m < 15; ++m)
        std::printf(" %d", c.faresByMinute[m]);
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

TEST_F(PacingTest, TimeAwayAfterAFirstSessionPaysForTheNextSessionsFirstPurchases)
{
    // Half an hour of play, then a night away: the game's catch-up at the next start pays the
    // districts' time away, and the player comes back to more than one purchase at once.
    Play(30 * 60);
    state->lastProcessingTime = s_Now;
    const BigInt cash = Cash();
    s_Now += 8 * 3600 * 1000LL;
    Ref<DistrictProcessor> processor = Vantix::New<DistrictProcessor>(state.Get(), manager->GetData());
    ASSERT_TRUE(processor->CatchUp(s_Now, manager->GetData()->GetCatchUpSettings()->StartMinutes));
    const BigInt away = Cash() - cash;
    Curve back;
    while (BuyCheapest(30 * 60, back))
    {
    }
    std::printf("8 h away after 0:30:00 of play pays %s: %zu purchases at once on return\n", away.ToString().c_str(), back.purchases.size());
    EXPECT_GE(back.purchases.size(), 3u) << "the time away pays " << away.ToString();
}
