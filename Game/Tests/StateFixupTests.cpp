// Load-time repairs of the game state and the charge boost.
#include "Game/Economy/StateFixups.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/GameTestSupport.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;

namespace
{
// Checks the repairs made to a loaded player state and the boost paid for with charges, on small
// states built by hand. Pruning compares the end of each timed window with the newest district
// update time. The catalogue test sends one state through RunAll twice and reads the returned
// number of failed repairs. The boost test calls ActivateChargeBoost at rising times on one state,
// so each step depends on the one before.
class StateFixupTest : public GameTest::GameFixture
{
};

Ref<TimedIncomeModifier> Timed(const char* key, int64_t start, int64_t duration)
{
    Ref<TimedIncomeModifier> m = Vantix::New<TimedIncomeModifier>();
    m->key = Str(key);
    m->windowStart = start;
    m->windowDuration = duration;
    return m;
}

// Joins the keys in list order, so one string comparison checks both which modifiers remain and
// where they stand.
std::string Keys(ListRef<Ref<IncomeModifier>> list)
{
    std::string out;
    for (Ref<IncomeModifier> m : *list)
        out += m->key->ToUTF8();
    return out;
}

Ref<DistrictRecord> CountedUntil(int64_t t)
{
    Ref<DistrictRecord> d = Vantix::New<DistrictRecord>();
    d->lastUpdateTime = t;
    return d;
}
} // namespace

TEST_F(StateFixupTest, ExpiredTimedModifiersArePruned)
{
    Ref<PlayerState> s = Vantix::New<PlayerState>();
    s->districts->Add(Str("x"), CountedUntil(500));
    s->districts->Add(Str("y"), CountedUntil(2000)); // the latest count decides
    // A and C ended before 2000; B runs on; D is stamped (never expires).
    s->globalModifiers->Add(Timed("A", 0, 1000));
    s->globalModifiers->Add(Timed("B", 0, 5000));
    s->globalModifiers->Add(Timed("C", 1000, 999));
    s->globalModifiers->Add(Vantix::New<StampedIncomeModifier>(0, Str("D")));
    auto group = Vantix::New<Vantix::List<Ref<IncomeModifier>>>();
    group->Add(Timed("E", 0, 10));
    group->Add(Timed("F", 0, 2000)); // ends exactly at the last count: still kept
    s->groupModifiers->Add(Str("north"), group);

    StateFixups::PruneExpiredModifiers(s);
    // Survivors need not keep their order. The result fits a removal that fills the gap from the
    // end: D moves into A's slot, then C, by now the last, drops off, leaving D, B.
    EXPECT_EQ(Keys(s->globalModifiers), "DB");
    // The group list is pruned in place, so the reference taken before the call shows the result.
    EXPECT_EQ(Keys(group), "F");

    // Without districts nothing has counted past anything: all stay.
    Ref<PlayerState> empty = Vantix::New<PlayerState>();
    empty->globalModifiers->Add(Timed("A", 0, 1));
    StateFixups::PruneExpiredModifiers(empty);
    EXPECT_EQ(Keys(empty->globalModifiers), "A");
}

TEST_F(StateFixupTest, DiscoveryMembersFollowTheCatalogueAndOneFailureStopsOnlyItself)
{
    Ref<MasterData> master = Vantix::New<MasterData>();
    master->catalogueEntries = Vantix::New<Vantix::Dictionary<StringRef, Ref<CatalogueEntry>>>();
    Ref<CatalogueEntry> harbour = Vantix::New<CatalogueEntry>();
    harbour->discoverableIds = Vantix::New<Vantix::List<StringRef>>();
    harbour->discoverableIds->Add(Str("dock"));
    harbour->discoverableIds->Add(Str("pier"));
    master->catalogueEntries->Add(Str("harbour"), harbour);
    master->orderSettings = Vantix::New<OrderSettings>();
    master->orderSettings->orderedIds = Vantix::New<Vantix::List<StringRef>>();

    Ref<PlayerState> s = Vantix::New<PlayerState>();
    Ref<DiscoveryRecord> d = Vantix::New<DiscoveryRecord>();
    for (const char* id : {"dock", "gone", "pier", "old"})
        d->knownMembers->Add(Str(id));
    s->discoveries->Add(Str("harbour"), d);
    EXPECT_EQ(StateFixups::RunAll(s, master), 0);
    // Two entries with both names found means exactly dock and pier; gone and old are not in
    // harbour's list and were removed.
    ASSERT_EQ(d->knownMembers->Count(), 2);
    EXPECT_TRUE(d->knownMembers->Contains(Str("dock")) && d->knownMembers->Contains(Str("pier")));

    // An entry the data dropped fails that repair; the modifier prune still ran.
    s->discoveries->Add(Str("removed"), Vantix::New<DiscoveryRecord>());
    // The newest count is now 100, so A, which ends at 1, is due for pruning.
    s->districts->Add(Str("x"), CountedUntil(100));
    s->globalModifiers->Add(Timed("A", 0, 1));
    EXPECT_EQ(StateFixups::RunAll(s, master), 1);
    EXPECT_EQ(s->globalModifiers->Count(), 0);

    // the repairs are the class's marked methods, in declaration order
    ASSERT_EQ(StateFixups::Marked()->Count(), 3);
    EXPECT_EQ(StateFixups::CollectMarked(Vantix::ClassOf<StateFixupAttribute>())->Count(), 0);
}

TEST_F(StateFixupTest, ChargeBoostSpendsOneChargeAndNeverGoesBelowZero)
{
    Ref<PlayerState> s = Vantix::New<PlayerState>();
    s->boostCharges = 2;
    EXPECT_TRUE(Boosts::ActivateChargeBoost(s, 1000, 60000, 2.0));
    EXPECT_TRUE(Boosts::ActivateChargeBoost(s, 30000, 60000, 3.0)); // while it runs: one longer boost
    ASSERT_EQ(s->globalModifiers->Count(), 1);
    Ref<TimedIncomeModifier> boost = (*s->globalModifiers)[0].As<TimedIncomeModifier>();
    // The second call came at 30000, inside the window of 1000 to 61000, so its 60000 was added to
    // the running modifier and no second one appeared.
    EXPECT_EQ(boost->windowDuration, 120000);
    EXPECT_EQ(boost->multiplier, 3.0);
    EXPECT_EQ(s->boostCharges, 0);

    // With no charge left the call must change nothing, neither the length nor the multiplier.
    EXPECT_FALSE(Boosts::ActivateChargeBoost(s, 40000, 60000, 5.0));
    EXPECT_EQ(s->boostCharges, 0);
    EXPECT_EQ(boost->windowDuration, 120000);
    EXPECT_EQ(boost->multiplier, 3.0);

    // After it ended a new one starts.
    s->boostCharges = 1;
    EXPECT_TRUE(Boosts::ActivateChargeBoost(s, 500000, 1000, 2.0));
    // The extended window ended at 121000, well before 500000. The ended modifier stays in the
    // list beside the new one, because activation does not prune.
    EXPECT_EQ(s->globalModifiers->Count(), 2);
}
