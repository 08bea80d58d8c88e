// The district processor: one district every second call, in turn; the catch-up after an
// absence; and a simulated day of play against one catch-up on a fixed clock.
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/DistrictProcessor.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/GameTestSupport.h"
#include "Platform/Vantix/VantixFormat.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;

namespace
{
int64_t FixedNow()
{
    return 1700000000000;
}

class DistrictProcessorTest : public GameTest::GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        GameClock::SetTimeSource(FixedNow);
    }
    void TearDown() override
    {
        GameClock::SetTimeSource(nullptr);
        GameFixture::TearDown();
    }
};

// Districts "a", "b", "c" (6 s trips), each driven by its own cabbie worth 3 a trip.
Ref<MasterData> Master()
{
    Ref<MasterData> m = Vantix::New<MasterData>();
    m->districtDefinitions = Vantix::New<Vantix::Dictionary<StringRef, Ref<DistrictDefinition>>>();
    m->cabbieDefinitions = Vantix::New<Vantix::Dictionary<StringRef, Ref<CabbieDefinition>>>();
    for (const char* id : {"a", "b", "c"})
    {
        Ref<DistrictDefinition> d = Vantix::New<DistrictDefinition>();
        d->levelDurations = Vantix::New<Vantix::List<double>>();
        d->levelDurations->Add(6.0);
        m->districtDefinitions->Add(Str(id), d);
        Ref<CabbieDefinition> c = Vantix::New<CabbieDefinition>();
        c->levelValues = System::Array<float>::New(1);
        (*c->levelValues)[0] = 3.0f;
        m->cabbieDefinitions->Add(Vantix::Format("cab-{0}", Str(id)), c);
    }
    return m;
}

Ref<PlayerState> State(int32_t districts)
{
    Ref<PlayerState> s = Vantix::New<PlayerState>();
    const char* ids[] = {"a", "b", "c"};
    for (int32_t i = 0; i < districts; ++i)
    {
        Ref<DistrictRecord> d = Vantix::New<DistrictRecord>();
        d->assignedCabbie = Vantix::Format("cab-{0}", Str(ids[i]));
        s->districts->Add(Str(ids[i]), d);
        Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
        c->id = d->assignedCabbie;
        s->cabbies->Add(c->id, c);
    }
    return s;
}
} // namespace

TEST_F(DistrictProcessorTest, TicksTakeOneDistrictEverySecondCall)
{
    Ref<PlayerState> s = State(3);
    Ref<DistrictProcessor> p = Vantix::New<DistrictProcessor>(s, Master());
    const char* expected[] = {"a", nullptr, "b", nullptr, "c", nullptr, "a"};
    for (int32_t i = 0; i < 7; ++i)
    {
        const int64_t now = 1000 * (i + 1);
        p->Tick(now);
        for (const char* id : {"a", "b", "c"})
        {
            const bool touched = (*s->districts)[Str(id)]->lastUpdateTime == now;
            EXPECT_EQ(touched, expected[i] != nullptr && std::string(expected[i]) == id) << "call " << i << " " << id;
        }
    }
}

TEST_F(DistrictProcessorTest, NothingRunsWithoutDistrictsOrWithEarningsOff)
{
    Ref<PlayerState> none = State(0);
    Ref<DistrictProcessor> p = Vantix::New<DistrictProcessor>(none, Master());
    EXPECT_FALSE(p->ProcessNext(true, 5000));
    EXPECT_FALSE(p->ProcessNext(false, 6000));
    EXPECT_EQ(none->lastProcessingTime, 5000); // the second call was the skipped one
    EXPECT_EQ(none->cash, BigInt(0));

    Ref<PlayerState> off = State(3);
    off->automaticEarnings = false;
    p = Vantix::New<DistrictProcessor>(off, Master());
    p->ProcessAll(true, 60000);
    EXPECT_EQ(off->lastProcessingTime, 0);
    EXPECT_EQ(off->cash, BigInt(0));
}

TEST_F(DistrictProcessorTest, CatchUpStartsAtTheConfiguredAbsence)
{
    // The threshold is the game clock's single-precision conversion of the minutes: 0.1 minutes
    // is 6000 ms (in double precision 6000.00009, which 6000 ms would not reach).
    struct Case
    {
        float minutes;
        int64_t now;
        bool runs;
    } cases[] = {{10.0f, 600000, true}, {10.0f, 599999, false}, {0.1f, 6000, true}, {0.1f, 5999, false}};
    for (const Case& c : cases)
    {
        Ref<PlayerState> s = State(3);
        Ref<DistrictProcessor> p = Vantix::New<DistrictProcessor>(s, Master());
        EXPECT_EQ(p->CatchUp(c.now, c.minutes), c.runs) << c.now;
        EXPECT_EQ(p->lastAbsence, c.runs ? c.now : 0) << c.now;
        if (c.runs && c.minutes == 10.0f)
        {
            // 100 trips of 3 in each of the three districts.
            EXPECT_EQ(s->cash, BigInt(900));
            EXPECT_EQ(p->catchUpEarnings, BigInt(900));
            EXPECT_EQ(p->lastAbsence, c.now);
            EXPECT_EQ(s->lifetimeEarnings, BigInt(900));
            EXPECT_EQ(s->runEarnings, BigInt(900));
        }
        else if (!c.runs)
        {
            EXPECT_EQ(s->cash, BigInt(0));
        }
    }
}

TEST_F(DistrictProcessorTest, TheConsolesPauseStopsEveryStep)
{
    // A console that is not enabled (environment 2) still has the switch the processor reads.
    Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(2)).As<MasterDataSource>());
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->pauseDistrictProcessing = true;
    Ref<PlayerState> s = State(3);
    Ref<DistrictProcessor> p = Vantix::New<DistrictProcessor>(s, Master());
    p->ProcessAll(true, 60000);
    p->Tick(70000);
    EXPECT_EQ(s->lastProcessingTime, 0);
    EXPECT_EQ(s->cash, BigInt(0));
    console->pauseDistrictProcessing = false;
    p->ProcessAll(true, 60000);
    EXPECT_EQ(s->lastProcessingTime, 60000);
    // 10 trips of 3 in each district, paid or still accruing.
    double total = static_cast<double>(s->cash.ToInt64());
    for (auto kv : *s->districts)
        total += kv.value->accrued;
    EXPECT_NEAR(total, 90.0, 1e-6);
}

namespace
{
// A clock that moves 2 ms at every reading: each step takes a measurable time.
int64_t s_Ticking = 0;
int64_t TickingNow()
{
    s_Ticking += 2;
    return s_Ticking;
}
} // namespace

// The console's timing switch writes one line a step when the step took any time that shows.
TEST_F(DistrictProcessorTest, TheTimingSwitchWritesAStepsDuration)
{
    Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(2)).As<MasterDataSource>());
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    // Then a development environment, where the game log writes (its console would build a view).
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings()->environmentKind = 0;
    Ref<PlayerState> s = State(1);
    Ref<DistrictProcessor> p = Vantix::New<DistrictProcessor>(s, Master());
    s_Ticking = 1000;
    GameClock::SetTimeSource(TickingNow);
    p->ProcessNext(true, GameClock::NowMilliseconds());
    EXPECT_EQ(GameTest::CountLines("District step took"), 0); // the switch is off
    console->logDistrictTiming = true;
    p->ProcessNext(true, GameClock::NowMilliseconds());
    EXPECT_EQ(GameTest::CountLines("District step took"), 1);
    EXPECT_EQ(GameTest::CountLines("District step took 0.00"), 1); // a few milliseconds, in seconds
    GameClock::SetTimeSource(FixedNow); // a step that takes no time says nothing
    p->ProcessNext(true, GameClock::NowMilliseconds());
    EXPECT_EQ(GameTest::CountLines("District step took"), 1);
}

namespace
{
// A day of 2 s frames, with income doubled for the second hour; then every district once at
// the end so all of them have counted the whole day.
Ref<PlayerState> PlayDay(bool frames)
{
    Ref<PlayerState> s = State(3);
    Ref<TimedIncomeModifier> boost = Vantix::New<TimedIncomeModifier>();
    boost->windowStart = 3600000;
    boost->windowDuration = 3600000;
    boost->SetMultiplier(2.0);
    s->globalModifiers->Add(boost);
    Ref<DistrictProcessor> p = Vantix::New<DistrictProcessor>(s, Master());
    const int64_t day = 86400000;
    if (frames)
        for (int64_t t = 2000; t < day; t += 2000)
            p->Tick(t);
    p->ProcessAll(true, day);
    return s;
}
} // namespace

TEST_F(DistrictProcessorTest, DayOfFramesMatchesOneCatchUp)
{
    Ref<PlayerState> first = PlayDay(true);
    Ref<PlayerState> second = PlayDay(true);
    Ref<PlayerState> away = PlayDay(false);
    // The same clock gives the same state.
    EXPECT_EQ(first->cash, second->cash);
    EXPECT_EQ(PlayerState::ToJson(first), PlayerState::ToJson(second));
    // 14400 trips a day plus 600 doubled ones, at 3 each, in three districts: 135000, give or
    // take the rounding of one payment per district.
    const BigInt expected(135000);
    EXPECT_LE(BigInt::Abs(away->cash - expected), BigInt(3)) << away->cash.ToString();
    // Fractions carry from payment to payment, so the frames earn what the catch-up earns, give
    // or take the rounding of the last payment in each district.
    EXPECT_LE(BigInt::Abs(away->cash - first->cash), BigInt(3)) << first->cash.ToString() << " " << away->cash.ToString();
    EXPECT_GT(first->cash, BigInt(0));
}
