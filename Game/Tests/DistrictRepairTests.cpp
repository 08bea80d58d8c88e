// Districts unlocked out of the data's order are sold back at load, with the discoveries, reached
// groups and current place that only they supported.
#include <set>
#include <string>
#include <vector>

#include "Game/Economy/StateFixups.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/GameTestSupport.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

namespace
{
// Keeps the items in the order given. That matters for orderedIds, where A standing before B is
// what makes B1 come after A3 in the progression.
template<class T> Vantix::ListRef<T> ListOf(std::initializer_list<T> items)
{
    Vantix::ListRef<T> l = Vantix::New<Vantix::List<T>>();
    for (const T& i : items)
        l->Add(i);
    return l;
}

// Entry A (A1, A2, A3) then entry B (B1, B2); group gA lists A, group gB lists B. Each district
// costs 100 times its position; cabbie c<district> drives it.
Ref<MasterData> Data()
{
    Ref<MasterData> m = Vantix::New<MasterData>();
    m->orderSettings = Vantix::New<OrderSettings>();
    m->orderSettings->orderedIds = ListOf<StringRef>({Str("A"), Str("B")});
    m->catalogueEntries = Vantix::New<Vantix::Dictionary<StringRef, Ref<CatalogueEntry>>>();
    m->districtDefinitions = Vantix::New<Vantix::Dictionary<StringRef, Ref<DistrictDefinition>>>();
    m->cabbieDefinitions = Vantix::New<Vantix::Dictionary<StringRef, Ref<CabbieDefinition>>>();
    m->groupDefinitions = Vantix::New<Vantix::Dictionary<StringRef, Ref<GroupDefinition>>>();
    // Runs on across both entries instead of starting again at B, so the prices are A1 100, A2
    // 200, A3 300, B1 400 and B2 500.
    int64_t position = 0;
    for (auto [entry, members] : {std::pair<const char*, std::vector<const char*>>{"A", {"A1", "A2", "A3"}}, {"B", {"B1", "B2"}}})
    {
        Ref<CatalogueEntry> e = Vantix::New<CatalogueEntry>();
        e->districtIds = Vantix::New<Vantix::List<StringRef>>();
        for (const char* d : members)
        {
            e->districtIds->Add(Str(d));
            Ref<DistrictDefinition> def = Vantix::New<DistrictDefinition>();
            // The increment comes before the multiplication, so even A1 has a price and selling
            // back any district shows in the refund.
            def->price = BigInt(100 * ++position);
            m->districtDefinitions->Add(Str(d), def);
            m->cabbieDefinitions->Add(Str((std::string("c") + d).c_str()), Vantix::New<CabbieDefinition>());
        }
        m->catalogueEntries->Add(Str(entry), e);
        Ref<GroupDefinition> g = Vantix::New<GroupDefinition>();
        // A group lists entry ids, not district ids: gB leads to B, and B to B1 and B2.
        g->locationIds = ListOf<StringRef>({Str(entry)});
        m->groupDefinitions->Add(Str((std::string("g") + entry).c_str()), g);
    }
    return m;
}

// Builds a state whose two sides agree: district A1 names cabbie cA1 and cabbie cA1 names district
// A1. The ids are taken as given, without a check against the progression, so a test can ask for a
// gap such as A2 without A1.
Ref<PlayerState> Owning(const std::vector<std::string>& owned)
{
    Ref<PlayerState> s = Vantix::New<PlayerState>();
    for (const std::string& d : owned)
    {
        const std::string cabbie = "c" + d;
        Ref<DistrictRecord> r = Vantix::New<DistrictRecord>();
        r->assignedCabbie = Str(cabbie.c_str());
        s->districts->Add(Str(d.c_str()), r);
        Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
        c->assignedDistrict = Str(d.c_str());
        s->cabbies->Add(Str(cabbie.c_str()), c);
    }
    // Both entries and both groups are marked whatever is owned, so a test can tell what the
    // repair removed from what was never there.
    for (const char* entry : {"A", "B"})
    {
        s->discoveries->Add(Str(entry), Vantix::New<DiscoveryRecord>());
        s->reachedGroups->Add(Str((std::string("g") + entry).c_str()), Vantix::New<GroupRecord>());
    }
    // The player stands in the later entry, so losing all of B's districts forces a move.
    s->currentLocationId = Str("B");
    s->currentGroupId = Str("gB");
    return s;
}

// Returns a sorted set, so comparisons don't depend on the order in which the dictionary yields
// its keys.
std::set<std::string> OwnedOf(Ref<PlayerState> s)
{
    std::set<std::string> out;
    for (auto kv : *s->districts)
        out.insert(kv.key->ToUTF8());
    return out;
}

using DistrictRepairTest = GameTest::GameFixture;

TEST_F(DistrictRepairTest, DistrictsOutOfOrderAreSoldBackFromTheFirstBreak)
{
    struct Case
    {
        std::vector<std::string> owned;
        std::set<std::string> kept;
        int64_t refund;
    } cases[] = {
        {{"A1", "A2", "A3", "B1"}, {"A1", "A2", "A3", "B1"}, 0}, // in order: nothing changes
        {{"A1", "A2", "A3", "B2"}, {"A1", "A2", "A3"}, 500},     // B2 before B1
        {{"A2"}, {}, 200},                                        // A1 missing: A2 goes
        {{"A1", "A3"}, {"A1"}, 300},                              // the first district always stays
        {{"A1", "A2", "B1"}, {"A1", "A2"}, 400},                  // B1 before A3
    };
    for (const Case& c : cases)
    {
        // The repair changes the state in place, so each case gets its own. The refund is compared
        // with the whole cash balance, which relies on a new state starting with none.
        Ref<PlayerState> s = Owning(c.owned);
        StateFixups::RepairDistrictProgression(s, Data());
        EXPECT_EQ(OwnedOf(s), c.kept) << c.owned.size();
        EXPECT_EQ(s->cash, BigInt(c.refund));
        for (const std::string& d : c.owned)
            if (c.kept.count(d) == 0)
            {
                // The cabbie of a sold district stays in the state and loses just the assignment,
                // which becomes null rather than an empty string.
                EXPECT_EQ(s->cabbies->Get(Str(("c" + d).c_str()))->assignedDistrict.Get(), nullptr) << d;
            }
    }
}

// A3 is missing, so B1 is sold, and with it goes the last owned district of B and gB. A1 and A2
// still support A, which leaves A and gA as the place to move to.
TEST_F(DistrictRepairTest, WhatOnlySoldDistrictsSupportedGoesWithThemAndTheCurrentPlaceMoves)
{
    Ref<PlayerState> s = Owning({"A1", "A2", "B1"});
    StateFixups::RepairDistrictProgression(s, Data());
    EXPECT_FALSE(s->discoveries->ContainsKey(Str("B")));
    EXPECT_FALSE(s->reachedGroups->ContainsKey(Str("gB")));
    EXPECT_TRUE(s->discoveries->ContainsKey(Str("A")));
    EXPECT_EQ(s->currentLocationId->ToUTF8(), "A");
    EXPECT_EQ(s->currentGroupId->ToUTF8(), "gA");
}

// A1 with B2 has a gap at A2, so with sound state and data B2 would be sold. Finding both still
// owned shows that the repair held back.
TEST_F(DistrictRepairTest, InconsistentStateOrDataIsLeftAlone)
{
    Ref<PlayerState> noCabbie = Owning({"A1", "B2"});
    // The district now names no cabbie while cabbie cB2 still names the district, so the two
    // records contradict each other.
    noCabbie->districts->Get(Str("B2"))->assignedCabbie = Str("");
    StateFixups::RepairDistrictProgression(noCabbie, Data());
    EXPECT_EQ(OwnedOf(noCabbie), (std::set<std::string>{"A1", "B2"}));

    Ref<MasterData> broken = Data();
    // This id has no catalogue entry, so the full order of districts can't be worked out from the
    // data.
    broken->orderSettings->orderedIds->Add(Str("missing"));
    Ref<PlayerState> s = Owning({"A1", "B2"});
    StateFixups::RepairDistrictProgression(s, broken);
    EXPECT_EQ(OwnedOf(s), (std::set<std::string>{"A1", "B2"}));
}
} // namespace
