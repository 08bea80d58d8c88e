// Prestige levels from run earnings, banked earnings and the stored level (values by hand).
#include "Game/Economy/Prestige.h"
#include "Game/Tests/GameTestSupport.h"

using namespace Game;
using Vantix::Ref;

namespace
{
class PrestigeTest : public GameTest::GameFixture
{
};

Ref<PrestigeLevelEntry> Entry(int64_t bonus, int64_t threshold, int64_t requirement)
{
    Ref<PrestigeLevelEntry> e = Vantix::New<PrestigeLevelEntry>();
    e->bonus = BigInt(bonus);
    e->threshold = BigInt(threshold);
    e->requirement = BigInt(requirement);
    return e;
}

// Levels 0..3: requirements 0, 100, 300, 1000; bonuses 1, 2, 4, 8; thresholds 0, 50, 100,
// 200; then 500 more per level, bonus 3 more.
Ref<PrestigeTable> SmallTable()
{
    Ref<PrestigeTable> t = Vantix::New<PrestigeTable>();
    t->levels = Vantix::New<Vantix::List<Ref<PrestigeLevelEntry>>>();
    t->levels->Add(Entry(1, 0, 0));
    t->levels->Add(Entry(2, 50, 100));
    t->levels->Add(Entry(4, 100, 300));
    t->levels->Add(Entry(8, 200, 1000));
    t->bonusStep = BigInt(3);
    t->requirementStep = BigInt(500);
    return t;
}

Ref<PlayerState> State(int64_t run, int64_t stored, int64_t banked)
{
    Ref<PlayerState> s = Vantix::New<PlayerState>();
    s->runEarnings = BigInt(run);
    s->prestigeLevel = BigInt(stored);
    s->bankedEarnings = BigInt(banked);
    return s;
}
} // namespace

TEST_F(PrestigeTest, LevelFromEarnings)
{
    struct Case
    {
        int64_t run, stored, banked, level;
    } cases[] = {
        {0, 0, 0, 0},
        {100, 0, 0, 1},     // exactly a requirement reaches it
        {999, 0, 0, 2},
        {1000, 0, 0, 3},
        {2600, 0, 0, 6},    // 3 + 1600 / 500
        {40, 1, 500, 1},    // below the stored level's threshold: no surplus, whatever is banked
        {150, 1, 200, 2},   // 100 over the threshold + 200 banked = 300
        {10, 5, 100, 5},    // past the table with a total short of its end: stays at the stored level
        {3000, 5, 0, 7},    // 3 + 2000 / 500
    };
    for (const Case& c : cases)
    {
        Ref<PlayerState> s = State(c.run, c.stored, c.banked);
        EXPECT_EQ(Prestige::ComputeLevel(SmallTable(), s), BigInt(c.level)) << c.run << " " << c.stored << " " << c.banked;
        EXPECT_EQ(Prestige::CanPrestige(SmallTable(), s), c.level > c.stored) << c.run;
    }
    Ref<PrestigeTable> t = SmallTable();
    EXPECT_EQ(t->Requirement(BigInt(2)), BigInt(300));
    EXPECT_EQ(t->Requirement(BigInt(5)), BigInt(2000));
    EXPECT_EQ(t->Bonus(BigInt(3)), BigInt(8));
    EXPECT_EQ(t->Bonus(BigInt(5)), BigInt(14));
}

TEST_F(PrestigeTest, LongTableIsSearchedInStrides)
{
    Ref<PrestigeTable> t = Vantix::New<PrestigeTable>();
    t->levels = Vantix::New<Vantix::List<Ref<PrestigeLevelEntry>>>();
    for (int64_t i = 0; i < 250; ++i)
        t->levels->Add(Entry(i, 0, i * 10));
    t->requirementStep = BigInt(1);
    struct Case
    {
        int64_t total, level;
    } cases[] = {{1805, 180}, {1810, 181}, {9, 0}, {2490, 249}, {2495, 254},
                 {1005, 100}, {1000, 100}, {1010, 101}, {2005, 200}, {1009, 100}}; // a stride lands on level 100, not past it
    for (const Case& c : cases)
        EXPECT_EQ(Prestige::ComputeLevel(t, State(c.total, 0, 0)), BigInt(c.level)) << c.total;
}

TEST_F(PrestigeTest, TableThatCannotAnswerEveryLevelIsRefused)
{
    Ref<PrestigeTable> zeroStep = SmallTable();
    zeroStep->requirementStep = BigInt(0);
    Ref<PrestigeTable> falling = SmallTable();
    (*falling->levels)[2]->requirement = BigInt(50);
    Ref<PrestigeTable> empty = SmallTable();
    empty->levels->Clear();
    for (Ref<PrestigeTable> t : {zeroStep, falling, empty})
        EXPECT_THROW(Prestige::ComputeLevel(t, State(5000, 0, 0)), Vantix::ManagedException);
}

TEST_F(PrestigeTest, BankingKeepsTheSurplusAndStoresTheLevel)
{
    Ref<PlayerState> s = State(150, 1, 200);
    EXPECT_EQ(Prestige::Bank(SmallTable(), s), BigInt(300));
    EXPECT_EQ(s->prestigeLevel, BigInt(2));
    EXPECT_EQ(s->bankedEarnings, BigInt(300));
}

// The bar towards the next level: progress over span fills exactly as the level is reached, with
// the stored level's threshold on both sides while the reached level is the stored one.
TEST_F(PrestigeTest, ProgressAndSpanOfTheNextLevel)
{
    struct Case
    {
        const char* what;
        int64_t run, stored, banked;
        int32_t a;
        int64_t level, span, progress;
    } cases[] = {
        {"first run", 60, 0, 0, 0, 0, 100, 60},
        {"level 1 reached in the first run", 150, 0, 0, 0, 1, 200, 50},
        {"stored level 1: its threshold 50 counts in both", 120, 1, 0, 0, 1, 250, 20},
        {"run below the threshold", 40, 2, 300, 0, 2, 800, 40},
        {"stored 1, reached 2", 250, 1, 200, 0, 2, 700, 100},
        {"past the table", 2600, 0, 0, 0, 6, 500, 100},
        {"two levels ahead, across the table's end", 150, 0, 0, 2, 1, 1400, 50},
    };
    for (const Case& c : cases)
    {
        Ref<PlayerState> s = State(c.run, c.stored, c.banked);
        EXPECT_EQ(Prestige::ComputeLevel(SmallTable(), s), BigInt(c.level)) << c.what;
        EXPECT_EQ(Prestige::GetSpan(SmallTable(), s, c.a), BigInt(c.span)) << c.what;
        EXPECT_EQ(Prestige::GetProgress(SmallTable(), s, c.a), BigInt(c.progress)) << c.what;
        if (c.a == 0)
        {
            EXPECT_NEAR(Prestige::GetProgressRatio(SmallTable(), s), static_cast<double>(c.progress) / static_cast<double>(c.span), 1e-12) << c.what;
        }
    }
    // One unit short of level 2 from stored level 1 fills the bar but one unit; the next unit
    // reaches level 2 and the bar starts again from nothing.
    Ref<PlayerState> s = State(349, 1, 0);
    EXPECT_EQ(Prestige::GetSpan(SmallTable(), s, 0) - Prestige::GetProgress(SmallTable(), s, 0), BigInt(1));
    s->runEarnings = BigInt(350);
    EXPECT_EQ(Prestige::ComputeLevel(SmallTable(), s), BigInt(2));
    EXPECT_EQ(Prestige::GetProgress(SmallTable(), s, 0), BigInt(0));

    struct Beyond
    {
        int64_t level;
        bool beyond;
    } beyond[] = {{0, false}, {3, false}, {4, true}, {100, true}};
    for (const Beyond& b : beyond)
        EXPECT_EQ(Prestige::IsBeyondTable(SmallTable(), BigInt(b.level)), b.beyond) << b.level;
}
