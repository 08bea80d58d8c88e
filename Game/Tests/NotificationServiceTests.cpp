// The notification front over the system's notification centre stand-in: scheduling by id,
// replacing and cancelling, a component that failed to start, and failures kept from callers.
#include "Game/Common/Singleton.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Notifications/NotificationService.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Services/NotificationService.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;

namespace
{
class NotificationServiceTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        LocalNotificationManager::GetInstance()->ClearAll();
        ::NotificationService::ResetForTests();
        // The game log writes once the environment is known.
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
    }
    void TearDown() override
    {
        LocalNotificationManager::GetInstance()->ClearAll();
        ::NotificationService::ResetForTests();
        GameTest::ResetSingletons();
        CoreApiFixture::TearDown();
    }
    static Ref<Game::NotificationService> Service() { return Singleton<Game::NotificationService>::Create(); }
};

TEST_F(NotificationServiceTest, SchedulesByIdAndANewOneReplacesTheOld)
{
    Ref<Game::NotificationService> s = Service();
    ASSERT_TRUE(s->HasManager());
    EXPECT_EQ(s->QueryState(7), 0);
    s->Schedule(60, Str("Fares waiting"), Str("Your cabbies earned"), 7, Str("default"));
    s->Schedule(120, Str("Fares waiting"), Str("Still earning"), 7, Str("default"));
    s->Schedule(30, Str("Trunk"), Str("A trunk is ready"), 8, Str("default"));
    // A state of 1 would also fit two entries under id 7. The size below settles it: three calls
    // with ids 7, 7 and 8 leave two entries.
    EXPECT_EQ(s->QueryState(7), 1);
    auto scheduled = ::NotificationService::GetScheduled();
    ASSERT_EQ(scheduled.size(), 2u);
    s->Cancel(7);
    EXPECT_EQ(s->QueryState(7), 0);
    EXPECT_EQ(s->QueryState(8), 1);
    s->ClearAll();
    EXPECT_EQ(s->QueryState(8), 0);
    EXPECT_TRUE(::NotificationService::GetScheduled().empty());
}

TEST_F(NotificationServiceTest, AComponentThatFailedToStartMakesEveryCallANoOp)
{
    ::NotificationService::SetLocalNotificationClassAvailableForTests(false);
    // Must come after the switch above, since the front is to find the component already
    // unavailable when it is created.
    Ref<Game::NotificationService> s = Service();
    EXPECT_FALSE(s->HasManager());
    s->Schedule(60, Str("a"), Str("b"), 1, Str("default"));
    s->Cancel(1);
    s->ClearAll();
    // Without a manager the answer is 6, which differs from the 0 that an id with nothing
    // scheduled gets in the other tests.
    EXPECT_EQ(s->QueryState(1), 6);
    EXPECT_TRUE(::NotificationService::GetCalls().empty());
}

TEST_F(NotificationServiceTest, AFailureReachesTheLogOnlyWithTheDebugSwitchOn)
{
    Ref<Game::NotificationService> s = Service();
    // The same service runs through both rounds, so the switch has to be read when the failure
    // happens, not when the service is created.
    for (bool debug : {false, true})
    {
        Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
        if (console.Get() == nullptr)
            console = Singleton<DevConsole>::Create();
        console->debugMessages = debug;
        // Leaves only the lines of the next Schedule call to be counted.
        m_Log.messages.clear();
        s->Schedule(-5, Str("a"), Str("b"), 1, Str("default")); // the component refuses the past
        EXPECT_EQ(m_Log.Count("Notification scheduling failed"), debug ? 1 : 0);
        EXPECT_EQ(s->QueryState(1), 0);
    }
    // Without a console at all the failure stays silent too.
    Singleton<DevConsole>::GetInstance()->Detach();
    // GetInstance may return null, so Detach is called while the instance can still be looked up.
    Singleton<DevConsole>::ClearInstance();
    m_Log.messages.clear();
    s->Schedule(-5, Str("a"), Str("b"), 1, Str("default"));
    // The shorter search text also catches a line about the failure in other words.
    EXPECT_EQ(m_Log.Count("Notification"), 0);
}
} // namespace
