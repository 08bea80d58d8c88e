// The achievement tracker over an in-memory achievement state: unlocks by cash and by counted
// events, immediate and once-a-minute reports, what each platform's answer leaves pending, and
// a facade that does not outlive the services it came from.
#include <map>
#include <string>
#include <vector>

#include "Game/Achievements/AchievementTracker.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Services/SocialPlatformService.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::BigInteger;
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;

namespace AchievementTest
{
// The saved state's rules: progress adds up, an unlock happens once and makes the id pending on
// both platforms, a confirmed report takes it off that platform's list.
struct MemoryFacade : System::Object
{
    VANTIX_OBJECT(MemoryFacade);
    VANTIX_IMPLEMENTS(IAchievementFacade);
    VANTIX_FIELD((Vantix::DictionaryRef<StringRef, int32_t>), progress);
    VANTIX_FIELD((Vantix::DictionaryRef<StringRef, bool>), unlocked);
    VANTIX_FIELD(ListRef<StringRef>, pending0);
    VANTIX_FIELD(ListRef<StringRef>, pending1);
    VANTIX_FIELD(ListRef<StringRef>, marks); // "platform:id:confirmed"

    MemoryFacade()
        : progress(Vantix::New<Vantix::Dictionary<StringRef, int32_t>>()), unlocked(Vantix::New<Vantix::Dictionary<StringRef, bool>>()),
          pending0(Vantix::New<Vantix::List<StringRef>>()), pending1(Vantix::New<Vantix::List<StringRef>>()),
          marks(Vantix::New<Vantix::List<StringRef>>())
    {
    }
    // Returns the list itself and not a copy, so a confirmed mark shows at once to whoever holds
    // it. Every platform number other than 0 means the second list.
    ListRef<StringRef> GetPending(int32_t platform) { return platform == 0 ? pending0 : pending1; }
    bool TryUnlockAt(Ref<AchievementDefinition> d, BigInteger amount)
    {
        bool done = false;
        // Reaching the target exactly is enough: with a target of 1000, 999 is refused and 1000
        // unlocks. An id already unlocked is refused whatever the amount, so it is not added to
        // the pending lists again.
        if ((unlocked->TryGetValue(d->id, done) && done) || amount < d->target)
            return false;
        unlocked->Set(d->id, true);
        pending0->Add(d->id);
        pending1->Add(d->id);
        return true;
    }
    bool AddProgressAndTryUnlock(Ref<AchievementDefinition> d, int32_t step)
    {
        int32_t p = 0;
        // An id without an entry counts from 0. With a target of 3 and steps of 1, the stored
        // values are 1, 2 and 3, and the third call unlocks.
        progress->TryGetValue(d->id, p);
        progress->Set(d->id, p + step);
        return TryUnlockAt(d, BigInteger(p + step));
    }
    void MarkReported(int32_t platform, StringRef id, bool confirmed)
    {
        // Unconfirmed answers are written down too, which lets a test tell "reported but refused"
        // ("1:rich:no") from "not reported" (no mark).
        marks->Add(Vantix::Str((std::to_string(platform) + ":" + id->ToUTF8() + (confirmed ? ":yes" : ":no")).c_str()));
        if (confirmed)
            (platform == 0 ? pending0 : pending1)->Remove(id);
    }
};

// The time the game clock reads during these tests; it moves only when a test changes it, so
// intervals can be checked to the millisecond.
int64_t s_Now = 0;
int64_t Now() { return s_Now; }
} // namespace AchievementTest

VANTIX_DEFINE(AchievementTest::MemoryFacade, System::Object, "Assembly-CSharp.dll", "AchievementTest", "MemoryFacade", Vantix::kTypePublic) {}

namespace
{
using AchievementTest::MemoryFacade;

// Copies to plain strings so that expectations compare the text and its order, not references.
std::vector<std::string> Texts(const ListRef<StringRef>& list)
{
    std::vector<std::string> out;
    for (StringRef s : *list)
        out.push_back(s->ToUTF8());
    return out;
}

class AchievementTrackerTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<MemoryFacade>();
        CoreApiFixture::SetUp();
        // Clears singletons left from earlier, so the master data and the trackers made below
        // start from nothing.
        ResetAllSingletons();
        // The game log writes once the environment is known.
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        AchievementTest::s_Now = 1700000000000;
        GameClock::SetTimeSource(&AchievementTest::Now);
        m_Facade = Vantix::New<MemoryFacade>();
        Ref<MemoryFacade> facade = m_Facade.Get();
        // Has to be set before a test creates its tracker; the tracker reaches its saved state
        // through this source, here always the same in-memory facade.
        AchievementTracker::SetFacadeSource(
            System::Delegate<Ref<IAchievementFacade>()>::From([facade]() { return facade.As<IAchievementFacade>(); }));
    }
    void TearDown() override
    {
        // The facade source and the time source are static and would outlive the test, so both are
        // taken back before the next one runs.
        AchievementTracker::SetFacadeSource(nullptr);
        GameClock::SetTimeSource(nullptr);
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    // The three ids differ on purpose: "rich" gets "i.rich" and "p.rich". Marks are expected to
    // carry the plain id, so a mix-up with a platform's id would fail the comparison.
    static Ref<AchievementDefinition> Def(const char* id, AchievementKind kind, int64_t target)
    {
        Ref<AchievementDefinition> d = Vantix::New<AchievementDefinition>();
        d->id = Vantix::Str(id);
        d->instantId = Vantix::Str((std::string("i.") + id).c_str());
        d->platformId = Vantix::Str((std::string("p.") + id).c_str());
        d->kind = kind;
        d->target = BigInteger(target);
        return d;
    }
    Ref<AchievementTracker> Make(std::initializer_list<Ref<AchievementDefinition>> defs)
    {
        ListRef<Ref<AchievementDefinition>> list = Vantix::New<Vantix::List<Ref<AchievementDefinition>>>();
        for (const Ref<AchievementDefinition>& d : defs)
            list->Add(d);
        return Singleton<AchievementTracker>::Create(list);
    }
    // Empties the list as it reads it, so each expectation covers just the reports since the
    // previous call.
    std::vector<std::string> TakeMarks()
    {
        std::vector<std::string> m = Texts(m_Facade->marks);
        m_Facade->marks->Clear();
        return m;
    }

    // Held through a Root because the fixture is an ordinary C++ object, not a managed one.
    Vantix::Root<MemoryFacade> m_Facade;
};

using Marks = std::vector<std::string>;

TEST_F(AchievementTrackerTest, CashUnlocksOnceAndReportsWithinTheSameCall)
{
    // The second definition has a target of 1, which any of these amounts would pass; it must stay
    // locked because cash does not count towards its kind.
    Ref<AchievementTracker> t = Make({Def("rich", AchievementKind::Cash, 1000), Def("count", AchievementKind::Prestige, 1)});
    t->OnCashChanged(BigInteger(999));
    EXPECT_TRUE(TakeMarks().empty());
    t->OnCashChanged(BigInteger(1000));
    // Platform 0 answers skipped (nothing recorded, stays pending); platform 1 is unavailable:
    // recorded as not confirmed, stays pending for the next report.
    EXPECT_EQ(TakeMarks(), (Marks{"1:rich:no"}));
    EXPECT_EQ(Texts(m_Facade->pending0), (std::vector<std::string>{"rich"}));
    EXPECT_EQ(Texts(m_Facade->pending1), (std::vector<std::string>{"rich"}));
    t->OnCashChanged(BigInteger(5000));
    EXPECT_TRUE(TakeMarks().empty()); // already unlocked: no second report
}

TEST_F(AchievementTrackerTest, CountedEventsUnlockEachDefinitionAtItsOwnTarget)
{
    // Two definitions share a kind but keep separate progress, so one event advances both. The
    // third has another kind and must stay out of every mark.
    Ref<AchievementTracker> t = Make({Def("one", AchievementKind::CabbieAssigned, 1), Def("three", AchievementKind::CabbieAssigned, 3),
                                      Def("world", AchievementKind::WorldEvent, 1)});
    t->OnCabbieAssigned();
    EXPECT_EQ(TakeMarks(), (Marks{"1:one:no"}));
    t->OnCabbieAssigned();
    // Both counts are now 2: "one" is already unlocked and "three" is one short. Nothing new
    // unlocks, so no report goes out although "one" is still pending.
    EXPECT_EQ(TakeMarks(), Marks{});
    t->OnCabbieAssigned();
    EXPECT_EQ(TakeMarks(), (Marks{"1:one:no", "1:three:no"})); // a report sends everything pending
    t->OnPrestige(); // no definition of that kind
    EXPECT_TRUE(TakeMarks().empty());
}

TEST_F(AchievementTrackerTest, ThePeriodicReportRunsAtMostOnceAMinuteAndSkipsUnknownIds)
{
    Ref<AchievementTracker> t = Make({Def("rich", AchievementKind::Cash, 1)});
    // Put on the list directly instead of through an unlock, which would send a report of its own
    // and hide the periodic one.
    m_Facade->pending1->Add(Vantix::Str("rich"));
    m_Facade->pending1->Add(Vantix::Str("gone")); // the master data no longer knows it
    std::vector<int64_t> reportedAt;
    for (int64_t ms = 0; ms <= 130000; ms += 500)
    {
        AchievementTest::s_Now = 1700000000000 + ms;
        t->Tick();
        if (!TakeMarks().empty())
            reportedAt.push_back(ms);
    }
    // The wait must be longer than a minute, not equal to it. The first tick, at 0, starts the
    // clock; 60000 is not enough, so 60500 reports. Counting again from there, 120500 is exactly a
    // minute and 121000 reports. The next would fall at 181500, beyond the loop.
    EXPECT_EQ(reportedAt, (std::vector<int64_t>{60500, 121000}));
    // The unconfirmed id and the unknown one both stay on the list: a report removes nothing
    // without a confirmation.
    EXPECT_EQ(Texts(m_Facade->pending1), (std::vector<std::string>{"rich", "gone"}));
}

TEST_F(AchievementTrackerTest, AConfirmedReportLeavesThePendingListAndSkippedOnesAreNotRecorded)
{
    Ref<AchievementTracker> t = Make({Def("a", AchievementKind::Cash, 1), Def("b", AchievementKind::Cash, 1)});
    m_Facade->pending1->Add(Vantix::Str("a"));
    m_Facade->pending1->Add(Vantix::Str("b"));
    t->OnPlatformReportResult(Vantix::Str("a"), true, false);
    // The last flag marks the answer as skipped and outweighs success: "b" gets no mark here, nor
    // from the instant result below, and so remains pending.
    t->OnPlatformReportResult(Vantix::Str("b"), true, true);
    t->OnInstantReportResult(Vantix::Str("b"), false, true);
    EXPECT_EQ(TakeMarks(), (Marks{"1:a:yes"}));
    EXPECT_EQ(Texts(m_Facade->pending1), (std::vector<std::string>{"b"}));
    // With "a" confirmed and gone, the next report holds "b" alone.
    t->ReportPending();
    EXPECT_EQ(TakeMarks(), (Marks{"1:b:no"}));
}

TEST_F(AchievementTrackerTest, PlatformOneReportsGoThroughTheSocialServiceWhenThereIsOne)
{
    Ref<AchievementTracker> t = Make({Def("rich", AchievementKind::Cash, 1)});
    m_Facade->pending1->Add(Vantix::Str("rich"));
    // The log is emptied before each report, so the counts below cover that one call.
    m_Log.messages.clear();
    t->ReportPending();
    EXPECT_EQ(m_Log.Count("the platform is unavailable"), 1);
    EXPECT_EQ(TakeMarks(), (Marks{"1:rich:no"}));

    // The service answers for a player who is not logged in: not confirmed, still pending.
    Singleton<SocialPlatformService>::Create();
    m_Log.messages.clear();
    t->ReportPending();
    // Both routes leave the same mark, so the absence of this message is what shows that the
    // report went through the service.
    EXPECT_EQ(m_Log.Count("the platform is unavailable"), 0);
    EXPECT_EQ(TakeMarks(), (Marks{"1:rich:no"}));
    EXPECT_EQ(Texts(m_Facade->pending1), (std::vector<std::string>{"rich"}));
}

TEST_F(AchievementTrackerTest, WithoutServicesNothingIsReportedAndNothingIsLost)
{
    // Replaces the source from SetUp before the tracker is made, so the tracker has no state to
    // read or write.
    AchievementTracker::SetFacadeSource(nullptr);
    Ref<AchievementTracker> t = Make({Def("rich", AchievementKind::Cash, 1)});
    m_Log.messages.clear();
    t->ReportPending();
    t->OnCashChanged(BigInteger(10));
    // Two calls, two messages, each logged once: the report and the cash change both stop early
    // without raising an exception.
    EXPECT_EQ(m_Log.Count("no game services"), 1);
    EXPECT_EQ(m_Log.Count("no achievement state yet"), 1);
    // The facade from SetUp still exists but is no longer reachable through the source, so it must
    // be untouched.
    EXPECT_TRUE(m_Facade->pending1->Count() == 0 && TakeMarks().empty());
}

TEST_F(AchievementTrackerTest, TheStartUpFormTakesTheMasterDataDefinitions)
{
    GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
    // The target is written as text and must arrive as a number: 499 stays locked and 500 unlocks.
    // Kind 0 has to be the cash kind for the calls below to unlock it.
    docs.Add("Common", "achievementSettings",
             R"({"achievements": [{"id": "rich", "instantId": "i.rich", "platformId": "p.rich", "kind": 0, "target": "500"}]})");
    // SetUp has already created the master data from the minimal documents, so it is dropped
    // first. The facade source is not a singleton and survives the reset, which is why marks still
    // arrive below.
    ResetAllSingletons();
    Singleton<MasterDataManager>::Create(GameTest::MakeSource(docs).As<MasterDataSource>());
    Ref<AchievementTracker> t = Singleton<AchievementTracker>::Create();
    t->OnCashChanged(BigInteger(499));
    EXPECT_TRUE(TakeMarks().empty());
    t->OnCashChanged(BigInteger(500));
    EXPECT_EQ(TakeMarks(), (Marks{"1:rich:no"}));

    // Without the master data there is nothing to read: the construction fails and no tracker stays.
    ResetAllSingletons();
    EXPECT_THROW(Singleton<AchievementTracker>::Create(), Vantix::ManagedException);
    EXPECT_FALSE(Singleton<AchievementTracker>::HasInstance());
}

TEST_F(AchievementTrackerTest, AnUnknownKindFailsConstructionAndLeavesNoTrackerBehind)
{
    Ref<AchievementDefinition> odd = Def("odd", AchievementKind::Cash, 1);
    // Def fills in a valid definition, then the kind alone is replaced, so the failure can come
    // from nothing else.
    odd->kind = static_cast<AchievementKind>(9);
    EXPECT_THROW(Make({odd}), Vantix::ManagedException);
    EXPECT_FALSE(Singleton<AchievementTracker>::HasInstance());
    // A failed construction must not stand in the way of the next: a valid list then gives a
    // working tracker with a live driver host.
    Ref<AchievementTracker> t = Make({Def("rich", AchievementKind::Cash, 1)});
    EXPECT_TRUE(ZavelEngine::Object::OperatorBool(t->GetDriverHost()));
}

TEST_F(AchievementTrackerTest, TheDriverTicksTheTrackerEveryFrame)
{
    // Held so it lives: the frames tick it, not the test.
    [[maybe_unused]] Ref<AchievementTracker> t = Make({Def("rich", AchievementKind::Cash, 1)});
    m_Facade->pending1->Add(Vantix::Str("rich"));
    Frame(); // first tick: the clock starts
    // One millisecond past the minute, since exactly 60000 would not yet report. The report must
    // come from the next frame, as the test does not call Tick itself.
    AchievementTest::s_Now += 60001;
    Frame();
    EXPECT_EQ(TakeMarks(), (Marks{"1:rich:no"}));
}
} // namespace
