// The saved player record: defaults of a fresh record, its JSON body and the deep copy the
// save worker gets.
#include "Game/Economy/PlayerState.h"
#include "Game/Tests/GameTestSupport.h"
#include "Platform/Vantix/VantixJson.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;

namespace
{
class PlayerStateTest : public GameTest::GameFixture
{
};

// Turns a null string into visible text, so a missing value fails a comparison with a readable
// message instead of being dereferenced.
std::string Text(StringRef s)
{
    return s == nullptr ? std::string("<null>") : s->ToUTF8();
}
} // namespace

TEST_F(PlayerStateTest, FreshRecordHasItsDefaults)
{
    Ref<PlayerState> s = Vantix::New<PlayerState>();
    EXPECT_EQ(Text(s->currentTutorialStep), PlayerState::kFirstTutorialStep);
    EXPECT_EQ(s->discoveryRecord, 1);
    EXPECT_TRUE(s->automaticEarnings);
    // These times start at -1, while lastProcessingTime below starts at 0; a change of either
    // default fails here.
    for (int64_t v : {s->gatedEventTime, s->reviewPromptTime, s->timeStampD, s->timeStampE, s->chargeRefillTime})
        EXPECT_EQ(v, -1);
    EXPECT_EQ(s->lastProcessingTime, 0);
    EXPECT_EQ(s->currentRewardEntryId, nullptr);
    // Counts cannot be negative, so a sum of 0 proves that each of these collections is empty.
    EXPECT_EQ(s->districts->Count() + s->cabbies->Count() + s->globalModifiers->Count() + s->unlockedDistricts->Count() +
                  s->claimedRewardIds->Count() + s->achievements->Count(),
              0);
    ASSERT_NE(s->rewardProgress, nullptr);
    // Clone() depends on this object: the last check of the next test shows it throwing when
    // settings is null.
    ASSERT_NE(s->settings, nullptr);

    // Money is written as decimal text, so amounts past 64 bits survive the save body.
    s->cash = BigInt::Parse("123456789012345678901234567890");
    Ref<TimedIncomeModifier> boost = Vantix::New<TimedIncomeModifier>();
    boost->windowDuration = 60000;
    boost->SetMultiplier(2.5);
    // The list is typed by the base modifier but gets two different derived kinds. The body has to
    // keep both the kind and the order, as the checks below read entry 0 as timed and entry 1 as
    // stamped.
    s->globalModifiers->Add(boost);
    s->globalModifiers->Add(Vantix::New<StampedIncomeModifier>(77, Str("prestige")));
    const std::string json = PlayerState::ToJson(s);
    EXPECT_NE(json.find("\"cash\":\"123456789012345678901234567890\""), std::string::npos) << json;
    Ref<PlayerState> back = PlayerState::FromJson(json);
    // Fatal on purpose: the lines below index entries 0 and 1.
    ASSERT_EQ(back->globalModifiers->Count(), 2);
    EXPECT_EQ((*back->globalModifiers)[0].As<TimedIncomeModifier>()->windowDuration, 60000);
    // 2.5 has an exact binary form, so plain equality is enough after the trip through text.
    EXPECT_EQ((*back->globalModifiers)[0]->multiplier, 2.5);
    EXPECT_EQ((*back->globalModifiers)[1].As<StampedIncomeModifier>()->stamp, 77);
    EXPECT_EQ(back->cash, s->cash);
    EXPECT_EQ(Text(back->currentTutorialStep), PlayerState::kFirstTutorialStep);
    EXPECT_EQ(back->gatedEventTime, -1);
}

// Fills the record, clones it, changes the original through the references still held here, then
// checks that the copy kept the old values. A new mutable member of the record needs a line in
// each of these steps.
TEST_F(PlayerStateTest, CloneSharesNothingTheGameChanges)
{
    Ref<PlayerState> s = Vantix::New<PlayerState>();
    s->cash = BigInt(500);
    Ref<CabbieRecord> cabbie = Vantix::New<CabbieRecord>();
    cabbie->id = Str("ann");
    cabbie->level = 3;
    s->cabbies->Add(Str("ann"), cabbie);
    Ref<DistrictRecord> district = Vantix::New<DistrictRecord>();
    district->accrued = 0.25;
    s->districts->Add(Str("dock"), district);
    Ref<TimedIncomeModifier> boost = Vantix::New<TimedIncomeModifier>();
    boost->windowDuration = 60000;
    s->globalModifiers->Add(boost);
    // A list inside a dictionary: copying only the dictionary would leave both records pointing at
    // this same list.
    auto groupList = Vantix::New<Vantix::List<Ref<IncomeModifier>>>();
    groupList->Add(Vantix::New<StampedIncomeModifier>(5, Str("prestige")));
    s->groupModifiers->Add(Str("north"), groupList);
    Ref<DiscoveryRecord> found = Vantix::New<DiscoveryRecord>();
    found->knownMembers->Add(Str("dock"));
    s->discoveries->Add(Str("harbour"), found);
    s->unlockedDistricts->Add(Str("dock"));
    s->milestoneProgress->Add(Str("dock"), 2);
    s->rewardProgress->earnings = BigInt(40);
    s->settings->volume1 = 70;

    // The copy is checked once before anything changes, so a value that was never copied is told
    // apart from one that is shared.
    Ref<PlayerState> c = s->Clone();
    EXPECT_EQ(c->cash, BigInt(500));
    EXPECT_EQ((*c->cabbies)[Str("ann")]->level, 3);
    EXPECT_EQ(c->rewardProgress->earnings, BigInt(40));
    EXPECT_EQ(c->settings->volume1, 70);

    // The game changes the live record while the worker serialises the copy.
    cabbie->level = 4;
    district->accrued = 9.0;
    boost->windowDuration = 1;
    // Reaches the live record through the list it holds. The copy must still count 1 entry there,
    // not 2.
    groupList->Add(Vantix::New<StampedIncomeModifier>(6, Str("more")));
    found->knownMembers->Add(Str("pier"));
    s->unlockedDistricts->Add(Str("pier"));
    s->milestoneProgress->Set(Str("dock"), 7);
    s->rewardProgress->earnings = BigInt(41);
    // Not set before the clone, so the copy has to show the default 0 rather than 3.
    s->rewardProgress->counter1 = BigInt(3);
    s->settings->volume1 = 10;

    EXPECT_EQ((*c->cabbies)[Str("ann")]->level, 3);
    // 0.25 is exact in binary, so a shared district would show up plainly as 9.0.
    EXPECT_EQ((*c->districts)[Str("dock")]->accrued, 0.25);
    EXPECT_EQ((*c->globalModifiers)[0].As<TimedIncomeModifier>()->windowDuration, 60000);
    EXPECT_EQ((*c->groupModifiers)[Str("north")]->Count(), 1);
    EXPECT_EQ((*c->discoveries)[Str("harbour")]->knownMembers->Count(), 1);
    EXPECT_FALSE(c->unlockedDistricts->Contains(Str("pier")));
    EXPECT_EQ((*c->milestoneProgress)[Str("dock")], 2);
    EXPECT_EQ(c->rewardProgress->earnings, BigInt(40));
    EXPECT_EQ(c->rewardProgress->counter1, BigInt(0));
    EXPECT_EQ(c->settings->volume1, 70);

    // Done last, because the live record cannot be cloned any more after this.
    s->settings = nullptr;
    EXPECT_THROW(s->Clone(), Vantix::ManagedException);
}
