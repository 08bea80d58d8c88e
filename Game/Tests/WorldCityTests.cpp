// The city around the taxis: passenger rounds of the world director and its dispatch stand, the
// reward notices the screens receive, and traffic cars following their paths.
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/World/AreaMeshBuilder.h"
#include "Game/World/EnvironmentCycler.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"

namespace WorldCityTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using ZE::Vector3;

// Counts the director's messages by kind.
struct NoticeListener : ZE::CodeBehaviour
{
    // The counters are raised by handlers named after the messages; the bus finds a handler by
    // that name, so a renamed message needs the same change here and in the method registration
    // below.
    VANTIX_OBJECT(NoticeListener);
    VANTIX_FIELD(int32_t, floating) = 0;
    VANTIX_FIELD(int32_t, fly) = 0;
    VANTIX_FIELD(int32_t, bonus) = 0;
    VANTIX_FIELD(int32_t, started) = 0;
    VANTIX_FIELD(int32_t, ended) = 0;
    // Starts at -1, a kind that no test here posts, so a value of 0 or more means a fly notice has
    // arrived.
    VANTIX_FIELD(int32_t, lastKind) = -1;
    void OnRewardFloatingText(Ref<System::Object>) { ++floating; }
    void OnRewardFlyToCounter(Ref<System::Object> notice)
    {
        // This is the one handler that looks inside its notice. It records the kind for bonus
        // rewards too, because those also send a fly notice, and the earning test depends on that.
        ++fly;
        lastKind = notice.As<EarningNotice>()->kind;
    }
    void OnRewardBonus(Ref<System::Object>) { ++bonus; }
    void OnRoundStarted(Ref<System::Object>) { ++started; }
    void OnRoundEnded() { ++ended; }
};
} // namespace WorldCityTest

VANTIX_DEFINE(WorldCityTest::NoticeListener, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "WorldCityTest", "NoticeListener", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnRewardFloatingText);
    VANTIX_METHOD(OnRewardFlyToCounter);
    VANTIX_METHOD(OnRewardBonus);
    VANTIX_METHOD(OnRoundStarted);
    VANTIX_METHOD(OnRoundEnded);
}

namespace WorldCityTest
{
namespace
{
// The time handed to the game clock through FixedNow. It stands still unless a test changes it, so
// nothing in these tests depends on how long they take to run.
int64_t s_Now = 0;
int64_t FixedNow() { return s_Now; }
int64_t NoOffset() { return 0; }

// Gives each test a small working city: master data, a message bus, services over a bare player
// state, a listening object and a director. The tests then change fields and call tick methods
// directly, so the passing of time is chosen by the test and not by the frame loop.
class CityTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        // The game's classes and this file's own listener are registered before the base fixture
        // starts and before any object of them is created. The listener needs its own call because
        // it belongs to the tests.
        RegisterGameClasses();
        Vantix::RegisterManagedClass<NoticeListener>();
        CoreApiFixture::SetUp();
        // The reset comes before the singletons are created, so that each test builds its own and
        // does not meet those of the test before it.
        GameRoot::ResetForTests();
        s_Now = 1700000000000;
        GameClock::SetTimeSource(&FixedNow, &NoOffset);
        // The master data is read from the test content folder. Tests that name places such as
        // "docks", or that use the passenger name candidates, depend on what that folder holds.
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Str(GameTest::ContentFolder().c_str());
        Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
        Singleton<MessageBus>::Create();
        state = Vantix::New<PlayerState>();
        // The services work on the same player state object the fixture keeps, so a test can
        // switch location by writing to state and the services and the director see it at once.
        root = Singleton<GameServices>::Create(state.Get(), false);
        Ref<ZE::GameObject> ear = ZE::GameObject::Create(Str("ear"));
        listener = ear->AddComponent<NoticeListener>();
        // The object is registered, not the component: the bus reaches the listener through the
        // object that carries it. This happens before the director exists, so no message of the
        // director can be missed.
        Singleton<MessageBus>::GetInstance()->AddListener(ear);
        director = ZE::GameObject::Create(Str("director"))->AddComponent<WorldDirector>();
    }
    void TearDown() override
    {
        // The fixture's handles to the state and the services are dropped before the root is
        // reset, and the clock gives up FixedNow before the base fixture ends. Otherwise a later
        // fixture would go on reading the frozen time of this one.
        state = nullptr;
        root = nullptr;
        GameRoot::ResetForTests();
        GameClock::SetTimeSource(nullptr);
        CoreApiFixture::TearDown();
    }
    // The rounds read the master data's world timing table.
    static void SetRoundTiming(float intervalMin, float intervalMax, float length, float fareMultiplier)
    {
        // The four slots are, in order, the shortest interval, the longest interval, the round
        // length and the fare multiplier. The loaded table itself is overwritten, so a call holds
        // for the rest of the test; the next SetUp creates a new data manager.
        Ref<WorldTimingSettings> timing = Singleton<MasterDataManager>::GetInstance()->GetData()->GetWorldTimingSettings();
        (*timing->values)[0] = intervalMin;
        (*timing->values)[1] = intervalMax;
        (*timing->values)[2] = length;
        (*timing->values)[3] = fareMultiplier;
    }
    // These are Root handles and not plain Ref ones, as they are members that live from SetUp
    // through the whole test body.
    Vantix::Root<PlayerState> state;
    Vantix::Root<GameServices> root;
    Vantix::Root<NoticeListener> listener;
    Vantix::Root<WorldDirector> director;
};

TEST_F(CityTest, RoundIntervalsAndWhenARoundMayStart)
{
    // Each row leaves a single possible result, so the random draw cannot make the test flicker.
    // With 50 and 10 the maximum lies below the minimum and the minimum wins; with -5 and -1 the
    // negative range is raised to 0; with 7 and 7 the range has no width.
    struct Interval
    {
        float min, max, expected;
    } intervals[] = {{50, 10, 50}, {-5, -1, 0}, {7, 7, 7}};
    for (const Interval& c : intervals)
    {
        SetRoundTiming(c.min, c.max, 20.0f, 2.0f);
        EXPECT_FLOAT_EQ(director->DrawRoundInterval(), c.expected) << c.min << " " << c.max;
    }

    // Without the flag, a round needs both a location past the first one and the switch. With the
    // flag the location stops counting, which is why "old_town" passes in the fourth row. The
    // force setting overrides everything: the last row passes with the first location, no flag and
    // the switch off.
    struct Start
    {
        const char* location;
        bool tutorialFlag, enabled, forced, expected;
    } starts[] = {
        {"old_town", false, true, false, false}, // the first location of the order: no rounds
        {"docks", false, true, false, true},
        {"docks", false, false, false, false},
        {"old_town", true, true, false, true},   // past the tutorial's flag only the switch counts
        {"old_town", true, false, false, false},
        {"old_town", false, false, true, true},  // forced
    };
    for (const Start& c : starts)
    {
        // One director serves all rows, so every input is written again for each row. Leaving one
        // out would let the value of the row before decide the result.
        state->currentLocationId = Str(c.location);
        state->tutorialFlag4 = c.tutorialFlag;
        director->roundsEnabled = c.enabled;
        director->SetForceRound(c.forced);
        EXPECT_EQ(director->CanStartRound(), c.expected) << c.location << c.tutorialFlag << c.enabled << c.forced;
    }
}

TEST_F(CityTest, TheStandOpensWhenARoundMayStartAndATapRunsTheRound)
{
    state->currentLocationId = Str("docks");
    // Equal limits make the drawn interval certain: 5. The round lasts 3 and multiplies fares by
    // 3, so the fare checks below can tell a running round from the plain factor of 1.
    SetRoundTiming(5.0f, 5.0f, 3.0f, 3.0f);
    // The countdown is set by hand because the timing table was changed after the director was
    // made. Ticking 4 leaves 1 and the stand stays shut; ticking 2 more passes zero and the stand
    // opens.
    director->untilNextRound = 5.0f;
    Ref<DispatchStand> stand = ZE::GameObject::Create(Str("stand"))->AddComponent<DispatchStand>();
    // The link is needed in both directions: the director tells its stand when a round may start,
    // and the stand tells its director when it has been tapped.
    director->SetStand(stand);
    stand->director = director.Get();
    stand->Close();

    director->TickRounds(4.0f);
    EXPECT_EQ(stand->state, static_cast<int32_t>(StandState::Closed));
    director->TickRounds(2.0f); // the interval has run out
    EXPECT_TRUE(stand->IsOpen());
    EXPECT_EQ(stand->openedSounds, 1);
    director->TickRounds(1.0f); // asked once only
    stand->Open();             // opening an open stand plays nothing
    EXPECT_EQ(stand->openedSounds, 1);

    // A release over another object is no tap on the stand; a release over the stand is.
    stand->OnObjectReleased(ZE::GameObject::Create(Str("lamp")));
    EXPECT_FALSE(director->IsRoundActive());
    // One tap runs the whole chain: the stand passes from open to triggered, the director starts
    // the round and sends the message the listener counts, and the rounds counter in the
    // statistics goes up by one.
    stand->OnObjectReleased(stand->get_gameObject());
    EXPECT_TRUE(director->IsRoundActive());
    EXPECT_EQ(listener->started, 1);
    EXPECT_EQ(stand->state, static_cast<int32_t>(StandState::Triggered));
    EXPECT_EQ(root->GetStats()->GetCounterN(DispatchStand::kRoundsCounter), BigInt(1));
    EXPECT_DOUBLE_EQ(director->GetRoundFareMultiplier(), 3.0);
    // Of the round's length of 3, this tick uses 2 and leaves 1, so the round still runs. The next
    // tick of 1.5 goes past the end, which sends the end message and sets the fare factor back to
    // 1.
    director->TickRounds(2.0f);
    EXPECT_TRUE(director->IsRoundActive());
    director->TickRounds(1.5f); // past the round's length
    EXPECT_FALSE(director->IsRoundActive());
    EXPECT_EQ(listener->ended, 1);
    EXPECT_DOUBLE_EQ(director->GetRoundFareMultiplier(), 1.0);
    stand->OnObjectReleased(stand->get_gameObject()); // the triggered stand is not open: no second round
    EXPECT_EQ(listener->started, 1);
}

// The flow can hold the stand shut: a blocking condition always, a switch variable only while
// it exists and is set.
TEST_F(CityTest, TheFlowGateKeepsTheStandClosed)
{
    // The settings are the smallest that can be read, with no scenes. OnAfterRead is called by
    // hand after reading and has to come before the controller takes the settings.
    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
    settings->OnAfterRead();
    Ref<FlowController> flow = Singleton<FlowController>::Create(settings);
    Ref<DispatchStand> stand = ZE::GameObject::Create(Str("stand"))->AddComponent<DispatchStand>();
    stand->Close();
    // The order of the rows matters. A variable once set stays in the flow, so the two rows that
    // need it absent come before the rows that set it. The last row has the variable off and is
    // still shut, which shows that the condition is enough alone.
    struct Case
    {
        bool blocked;
        int variable; // -1 absent (the flow never had it), else its value
        bool opens;
    } cases[] = {{false, -1, true}, {true, -1, false}, {false, 0, true}, {false, 1, false}, {true, 0, false}};
    for (const Case& c : cases)
    {
        // The condition is written in every row, as false too, so a true from the row before is
        // replaced and does not linger.
        auto conditions = Vantix::New<Vantix::Dictionary<StringRef, bool>>();
        conditions->Set(Str(DispatchStand::kBlockCondition), c.blocked);
        flow->ApplyConditions(conditions);
        if (c.variable >= 0)
            flow->SetVariableBool(Str(DispatchStand::kBlockVariable), c.variable != 0);
        // Closing first undoes the opening of the row before. Without it, IsOpen could be true
        // from an earlier row although TryStart was refused in this one.
        stand->Close();
        EXPECT_EQ(stand->TryStart(), c.opens) << c.blocked << c.variable;
        EXPECT_EQ(stand->IsOpen(), c.opens) << c.blocked << c.variable;
    }
}

// Either hint message brings the hints back; the indicator comes with them unless the stand is shut.
TEST_F(CityTest, TheStandTakesBothHintMessages)
{
    // The stand here has no director. Opening, closing and the hint messages work without one, so
    // the object only has to be registered on the bus.
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("stand"));
    Ref<DispatchStand> stand = go->AddComponent<DispatchStand>();
    stand->hintA = ZE::GameObject::Create(Str("hintA"));
    stand->hintB = ZE::GameObject::Create(Str("hintB"));
    stand->indicator = ZE::GameObject::Create(Str("indicator"));
    Singleton<MessageBus>::GetInstance()->AddListener(go);
    for (const char* message : {"OnShowHints", "OnHintsReturned"})
    {
        for (bool open : {false, true})
        {
            if (open)
                stand->Open();
            else
                stand->Close();
            // The hints are hidden and the pending mark is set after Open or Close, so what is
            // seen after the broadcast comes from the message and not from the change of state
            // before it.
            stand->HideHints();
            stand->hintPending = true;
            Singleton<MessageBus>::GetInstance()->Broadcast(Str(message));
            EXPECT_TRUE(stand->hintA->get_activeSelf()) << message << open;
            EXPECT_TRUE(stand->hintB->get_activeSelf()) << message << open;
            EXPECT_FALSE(stand->hintPending) << message << open;
            // The expected value is the loop variable itself: an open stand shows the indicator, a
            // shut one keeps it hidden even though both hints are back.
            EXPECT_EQ(stand->indicator->get_activeSelf(), open) << message;
        }
    }
}

TEST_F(CityTest, EarningKindsTwoAndEightGetNoFloatingText)
{
    Ref<ZE::GameObject> source = ZE::GameObject::Create(Str("seat"));
    // Every kind sends one fly notice; kinds 2 and 8 just leave out the floating text. Kinds 1, 3
    // and 10 stand for those that send both.
    struct Case
    {
        int32_t kind, floating;
    } cases[] = {{1, 1}, {2, 0}, {8, 0}, {10, 1}, {3, 1}};
    for (const Case& c : cases)
    {
        // The bonus counter is left out of this reset on purpose of the last check: a total of 1
        // after the loop shows that no ordinary reward raised it.
        listener->floating = listener->fly = 0;
        director->PostRewardNotice(source, BigInt(5), c.kind, 0);
        EXPECT_EQ(listener->floating, c.floating) << c.kind;
        EXPECT_EQ(listener->fly, 1) << c.kind;
        EXPECT_EQ(listener->lastKind, c.kind);
    }
    // A bonus sends its own message and a fly notice of kind 8 as well. The loop ended with kind
    // 3, so the 8 checked below can only come from this call.
    director->PostBonusNotice(source, BigInt(5), 0);
    EXPECT_EQ(listener->bonus, 1);
    EXPECT_EQ(listener->lastKind, 8);
}

TEST_F(CityTest, TrafficFollowsItsFixedPathAndGivesWay)
{
    Ref<ZE::GameObject> car = ZE::GameObject::Create(Str("car"));
    Ref<TrafficDriver> driver = car->AddComponent<TrafficDriver>();
    // Cruise and current speed are equal, so the car is at full pace from its first step. At 10
    // for a time of 0.1 it covers about 1 unit, well past the 0.5 the check asks for.
    driver->cruiseSpeed = 10.0f;
    driver->currentSpeed = 10.0f;
    driver->heading = Vector3(0, 0, 1);

    // A destination without a fixed path is ignored.
    driver->SetDestination(Vantix::New<QueuedDestination>(Ref<System::Object>(driver), Vector3(5, 0, 5)));
    EXPECT_FALSE(driver->HasDestination());
    // The path goes 10 ahead and then 10 to the side. The car's heading already points at the
    // first point, so the first step runs along z with no turn to slow it.
    Vantix::ArrayRef<Vector3> path = System::Array<Vector3>::New(2);
    (*path)[0] = Vector3(0, 0, 10);
    (*path)[1] = Vector3(10, 0, 10);
    Ref<QueuedDestination> road = Vantix::New<QueuedDestination>(path, Ref<System::Object>(driver), Vector3(10, 0, 10));
    int departures = 0;
    // The callback holds a pointer to this local variable, so it may be raised only while the test
    // body runs. It is raised by the NextDestination call further down.
    int* counter = &departures;
    road->AddDepartureCallback(DestinationCallback::From([counter](Ref<QueuedDestination>) { ++*counter; }));
    // Enqueue just puts the road in the queue. The car has a destination once a step has taken the
    // road out of it.
    driver->Enqueue(road);
    driver->Step(0.1f, 0.5f); // takes the road; the walk's middle draw keeps the offset
    ASSERT_TRUE(driver->HasDestination());
    EXPECT_FLOAT_EQ(driver->speedOffset, 0.0f);
    EXPECT_GT(car->get_transform()->get_position().z, 0.5f);

    // Too slow to move: turns only.
    const Vector3 before = car->get_transform()->get_position();
    // A hundredth of the cruise speed, here 0.1, counts as standing still: Move may still turn the
    // car but must leave its position alone.
    driver->currentSpeed = driver->cruiseSpeed / 100.0f;
    driver->Move(0.1f);
    EXPECT_FLOAT_EQ(car->get_transform()->get_position().z, before.z);

    // Stopped behind a car, a brake changes nothing; the blocker shows only while stopped.
    Ref<ZE::GameObject> other = ZE::GameObject::Create(Str("other"));
    driver->StopBehind(other);
    driver->Brake();
    EXPECT_TRUE(driver->IsStopped());
    EXPECT_EQ(driver->GetBlocker().Get(), other.Get());
    // A single step of 0.6 is enough to end the stop, and the blocker disappears with it. The same
    // Brake call that had no effect while stopped now changes the state.
    driver->Step(0.6f, 0.5f);
    EXPECT_FALSE(driver->IsStopped());
    EXPECT_EQ(driver->GetBlocker().Get(), nullptr);
    driver->Brake();
    EXPECT_EQ(driver->state, static_cast<int32_t>(TrafficDriver::kBraking));

    // Leaving a destination raises its departure callbacks.
    driver->NextDestination();
    EXPECT_EQ(departures, 1);

    // Angles are brought to the short way round: 350 minus 360 is -10 and -350 plus 360 is 10,
    // while 90 is already short and stays. Without this a car would turn almost a full circle for
    // a small correction.
    EXPECT_FLOAT_EQ(TrafficDriver::WrapYaw(350.0f), -10.0f);
    EXPECT_FLOAT_EQ(TrafficDriver::WrapYaw(-350.0f), 10.0f);
    EXPECT_FLOAT_EQ(TrafficDriver::WrapYaw(90.0f), 90.0f);
    driver->ScaleSpeeds(0.5f);
    EXPECT_FLOAT_EQ(driver->cruiseSpeed, 5.0f);
}
// Cuts each UTF-16 unit down to one char, which is right for the plain ASCII texts used here and
// for nothing beyond them.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST_F(CityTest, TypewriterCutsNeverShowAPartialTag)
{
    // The number counts characters of the raw text, tags included. The hidden rest stays in the
    // string, wrapped in a colour with zero alpha. In "a<b>bold</b>" a count of 3 ends inside the
    // tag, so the visible part falls back to "a" and the unfinished "<b" is dropped. A count past
    // the end, such as 9 for "Hello", gives the text without any wrapping.
    struct Case
    {
        const char16_t* text;
        int32_t n;
        const char* expected;
    } cases[] = {
        {u"Hello", 9, "Hello"},
        {u"Hello", 2, "He<color=#00000000>llo</color>"},
        {u"a<b>bold</b>", 3, "a<color=#00000000>>bold</b></color>"}, // inside the tag: shown up to it
        {u"a<b>bold</b>", 5, "a<b>b<color=#00000000>old</b></color>"},
        {u"ab<pause>cd", 1, "a<color=#00000000>bcd</color>"}, // the marker goes from the hidden part
        {u"x<i", 2, "x<color=#00000000>i</color>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(TypewriterText::Cut(c.text, c.n)), c.expected) << Narrow(c.text) << " " << c.n;

    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("words"));
    Ref<TypewriterText> typewriter = go->AddComponent<TypewriterText>();
    // The text is filled in before OnStart, which begins the effect with nothing shown.
    typewriter->text = go->AddComponent<TextKit::KitText>();
    typewriter->text->SetText(Str("Welcome"));
    typewriter->OnStart();
    EXPECT_EQ(typewriter->shown, 0);
    typewriter->Tick(1.0f / 60.0f); // 120 a second: two in a frame
    EXPECT_EQ(typewriter->shown, 2);
    EXPECT_EQ(typewriter->text->get_text()->ToUTF8(), "We<color=#00000000>lcome</color>");
    // Ten more frames would allow 20 characters, but only 5 of the 7 are left. The count stops at
    // the text's length, and the finished text carries no colour tags.
    for (int i = 0; i < 10; ++i)
        typewriter->Tick(1.0f / 60.0f);
    EXPECT_EQ(typewriter->text->get_text()->ToUTF8(), "Welcome");
    typewriter->Replay(); // not requested: nothing
    EXPECT_EQ(typewriter->shown, 7);
    // Replay acts on a request made before it. With the request the count goes back to 0; the call
    // without one, just above, left it at 7.
    typewriter->RequestReplay();
    typewriter->Replay();
    EXPECT_EQ(typewriter->shown, 0);
}

TEST_F(CityTest, APassengerFigureCarriesItsPassengerAndShowsTheRoundBadgeOnlyInARound)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("figure"));
    // A scale other than 1 is set before the figure starts, so that the check after Shrink can
    // tell the figure's own base scale from a default.
    go->get_transform()->set_localScale(Vector3(2, 2, 2));
    Ref<PassengerFigure> figure = go->AddComponent<PassengerFigure>();
    Ref<RoundIndicator> badge = ZE::GameObject::Create(Str("badge"))->AddComponent<RoundIndicator>();
    // Switched off before the first frame, so that a shown badge afterwards can only be the work
    // of the figure's start.
    badge->get_gameObject()->SetActive(false);
    figure->indicator = badge;
    Frame();
    EXPECT_TRUE(badge->IsShown()) << "the badge's object is switched on at start";

    figure->ShowPassenger(Str("Mara"));
    EXPECT_TRUE(figure->carrying);
    EXPECT_EQ(figure->passengerName->ToUTF8(), "Mara");
    EXPECT_FALSE(badge->IsShown()) << "no round runs";
    figure->director = director.Get(); // the fixture's objects sit in no scene to find it in
    director->roundActive = true;
    figure->RefreshIndicator();
    figure->Update(); // a frame of the director would end its round (the test data has no round length)
    EXPECT_TRUE(badge->IsShown());

    // The shrink holds until the next frame, which puts the base scale back. Code that wants the
    // figure to stay small has to ask again in every frame.
    figure->Shrink();
    EXPECT_FLOAT_EQ(go->get_transform()->get_localScale().x, 0.5f);
    Frame();
    EXPECT_FLOAT_EQ(go->get_transform()->get_localScale().x, 2.0f) << "each frame restores the base scale";

    // Clear marks the figure as done, empties the name to an empty string and hides the badge, but
    // leaves carrying set. To learn whether a figure is finished, look at done and not at
    // carrying.
    figure->Clear();
    EXPECT_TRUE(figure->done);
    EXPECT_EQ(figure->passengerName->ToUTF8(), "");
    EXPECT_FALSE(badge->IsShown());
    figure->ShowIndicator();
    EXPECT_TRUE(badge->IsShown()) << "carrying is never cleared";
    figure->HideIndicator();
    EXPECT_FALSE(badge->IsShown());
}

// A cab takes its figure from the figure prefab by the base type: each passenger kind's figure
// is found and behaves as the base does.
TEST_F(CityTest, EveryKindsPassengerFigureIsFoundAsAFigureAndStartsWithoutAName)
{
    Ref<ZE::GameObject> made[] = {ZE::GameObject::Create(Str("ordinary")), ZE::GameObject::Create(Str("kind one")),
                                  ZE::GameObject::Create(Str("special"))};
    Ref<PassengerFigure> figures[] = {made[0]->AddComponent<OrdinaryPassengerFigure>(), made[1]->AddComponent<KindOnePassengerFigure>(),
                                      made[2]->AddComponent<SpecialPassengerFigure>()};
    for (int i = 0; i < 3; ++i)
    {
        Ref<ZE::GameObject> holder = ZE::GameObject::Create(Str("figure prefab"));
        made[i]->get_transform()->SetParent(holder->get_transform());
        // The search asks for the base type and must return the very object of the derived type.
        // The pointers are compared, so a match with another figure would not pass.
        EXPECT_EQ(holder->GetComponentInChildren<PassengerFigure>(true).Get(), figures[i].Get()) << i;
        // Before a passenger is set the name is an empty string and not null, so callers may
        // convert it without a check.
        EXPECT_EQ(figures[i]->GetPassengerName()->ToUTF8(), "") << i;
        figures[i]->ShowPassenger(Str("Mara"));
        EXPECT_TRUE(figures[i]->carrying) << i;
        EXPECT_EQ(figures[i]->GetPassengerName()->ToUTF8(), "Mara") << i;
    }
}

TEST_F(CityTest, ATimedPopupShowsItsTextInBothFieldsUntilItsDisplayTimeHasPassed)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("popup"));
    Ref<TimedPopup> popup = go->AddComponent<TimedPopup>();
    popup->first = ZE::GameObject::Create(Str("text"))->AddComponent<TextKit::KitText>();
    popup->second = ZE::GameObject::Create(Str("shadow"))->AddComponent<TextKit::KitText>();
    // The first frame runs the popup's start, which hides it. Showing it before that frame would
    // let the start hide it again.
    Frame();
    EXPECT_FALSE(go->get_activeSelf()) << "hidden from the start";

    popup->Show(Str("+25").As<System::Object>());
    EXPECT_TRUE(go->get_activeSelf());
    EXPECT_EQ(popup->first->get_text()->ToUTF8(), "+25");
    EXPECT_EQ(popup->second->get_text()->ToUTF8(), "+25");
    // Check is given the time to judge by, so the test names moments relative to shownAt and does
    // not wait. At 2.4 the popup is still up; at 2.5 it goes, so the limit itself counts as
    // passed.
    popup->Check(popup->shownAt + 2.4f);
    EXPECT_TRUE(go->get_activeSelf());
    popup->Check(popup->shownAt + 2.5f);
    EXPECT_FALSE(go->get_activeSelf()) << "the display time reached";
}

TEST_F(CityTest, TheWanderSpawnerSendsAgentsAndForgetsThemWhenTheyLeave)
{
    Ref<ZE::GameObject> prefab = ZE::GameObject::Create(Str("walker"));
    prefab->AddComponent<TrafficDriver>();
    Ref<WanderSpawner> spawner = ZE::GameObject::Create(Str("wander"))->AddComponent<WanderSpawner>();
    spawner->agentPrefab = prefab;
    spawner->spawnInterval = 1.0f;
    spawner->Tick(5.0f);
    spawner->Tick(5.0f);
    EXPECT_EQ(spawner->GetAgentCount(), 0); // no points: nothing

    Ref<ZE::GameObject> point = ZE::GameObject::Create(Str("corner"));
    point->get_transform()->set_position(Vector3(3, 0, 4));
    spawner->AddPoint(point->get_transform());
    // An agent comes after 0.5 although the interval is 1. The long ticks above had already used
    // up the wait, and finding no points did not start it again. The next 0.5 falls within the new
    // interval and brings nobody.
    spawner->Tick(0.5f);
    ASSERT_EQ(spawner->GetAgentCount(), 1);
    Ref<QueuedDestination> destination;
    Ref<ZE::GameObject> agent;
    // The agents are kept under their destination, so that the destination that is left leads to
    // the agent to remove. There is one pair at this point, so the loop simply picks it out.
    for (auto pair : *spawner->agents)
        destination = pair.Key(), agent = pair.Value();
    EXPECT_FLOAT_EQ(agent->get_transform()->get_position().x, 3); // starts and ends at the one point
    EXPECT_FLOAT_EQ(destination->GetPosition().z, 4);
    spawner->Tick(0.5f); // within the interval
    EXPECT_EQ(spawner->GetAgentCount(), 1);
    // Switched off by the director: nothing new.
    spawner->director = director.Get();
    director->wanderEnabled = false;
    spawner->Tick(5.0f);
    spawner->Tick(5.0f);
    EXPECT_EQ(spawner->GetAgentCount(), 1);

    // The driver is given its destination directly and not by stepping, so that NextDestination
    // has one to leave. Leaving it is what tells the spawner to forget the agent.
    agent->GetComponent<TrafficDriver>()->SetDestination(destination);
    agent->GetComponent<TrafficDriver>()->NextDestination(); // leaves: destroyed and forgotten
    EXPECT_EQ(spawner->GetAgentCount(), 0);
    // The spawner forgets the agent at once, but the object is checked as destroyed after a frame
    // has run. The handle itself is not null then, hence the test through OperatorBool.
    Frame();
    EXPECT_FALSE(ZE::Object::OperatorBool(agent));
}
TEST_F(CityTest, KindOneNamesStartOverWhenAllAreTakenAndDeliveriesCountTwice)
{
    ListRef<StringRef> names = Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings()->kind1Candidates;
    ASSERT_GT(names->Count(), 0);
    Ref<Vantix::HashSet<StringRef>> taken = Vantix::New<Vantix::HashSet<StringRef>>();
    // The loop starts at 1 and leaves the first name free, which makes the random pick certain.
    for (int32_t i = 1; i < names->Count(); ++i)
        taken->Add(names->At(i));
    // Only the first is free.
    EXPECT_EQ(KindOnePassengerPin::PickPassengerName(taken)->ToUTF8(), names->At(0)->ToUTF8());
    // Now no name is free. The pick empties the caller's set, writes a log line and still returns
    // a name. The set is left with 0 entries, so the chosen name is not entered by the method: the
    // caller has to add it.
    taken->Add(names->At(0));
    EXPECT_NE(KindOnePassengerPin::PickPassengerName(taken).Get(), nullptr);
    EXPECT_EQ(taken->Count(), 0);
    EXPECT_GE(CoreApiFixture::m_Log.Count("Every passenger name is taken"), 1);

    Ref<KindOnePassengerPin> pin = ZE::GameObject::Create(Str("pin"))->AddComponent<KindOnePassengerPin>();
    // Two deliveries raise both the pin's second counter and the overall event total to 2. The
    // argument may be null here.
    for (int i = 0; i < 2; ++i)
        pin->OnDelivered(nullptr);
    EXPECT_EQ(root->GetStats()->GetCounterN(KindOnePassengerPin::kSecondCounter), BigInt(2));
    EXPECT_EQ(root->GetStats()->GetEventTotal(), BigInt(2));
    EXPECT_EQ(pin->GetKind(), 1);
    // The location is set before the entry is fetched, since the current entry is looked up by it.
    // The entry is changed in place, and the pin reads the same one. The value 12.5 has an exact
    // binary form, so an exact comparison holds.
    state->currentLocationId = Str("docks");
    Ref<CatalogueEntry> docks = DiscoveryService::GetCurrentLocationEntry();
    docks->passengerPatience = 12.5f;
    EXPECT_EQ(pin->GetLocationFactor(), 12.5f) << "the location's patience";
}

TEST_F(CityTest, PanelTintsRestoreTheFirstLookAndNumbersAreCapped)
{
    Ref<ZE::GameObject> panel = ZE::GameObject::Create(Str("panel"));
    Ref<InteractableTint> tint = panel->AddComponent<InteractableTint>();
    Ref<TextKit::KitUiText> label = panel->AddComponent<TextKit::KitUiText>();
    // The red has to be in place before the first SetInteractable, because the look to restore is
    // the one found before the first change. The red part goes from 1 to 0.2 and back to 1.
    label->SetColor(ZE::Color(1, 0, 0, 1));
    Ref<InteractableTintEntry> entry = Vantix::New<InteractableTintEntry>();
    entry->text = label;
    entry->disabledColor = ZE::Color(0.2f, 0.2f, 0.2f, 1);
    tint->entries = System::Array<Ref<InteractableTintEntry>>::New(1);
    (*tint->entries)[0] = entry;
    tint->SetInteractable(false); // no target: the texts are still recoloured
    EXPECT_FLOAT_EQ(label->GetColor().r, 0.2f);
    tint->target = panel->AddComponent<ZE::UI::Selectable>();
    tint->SetInteractable(true);
    EXPECT_FLOAT_EQ(label->GetColor().r, 1.0f);
    EXPECT_TRUE(tint->IsInteractable());
    tint->SetInteractable(false);
    EXPECT_FALSE(tint->IsInteractable());

    // Engine sprites (the image and the selectable compare them as engine objects); their
    // textures go to a device that records.
    static RecordingGfxDevice* device = new RecordingGfxDevice();
    // The device is set before the first sprite is made and taken away after the last sprite
    // check. It is static, so it outlives the test and is made once.
    SetGfxDevice(device);
    auto sprite = [] { return ZE::Sprite::Create(ZE::Texture2D::Create(2, 2), ZE::Rect(0, 0, 2, 2), ZE::Vector2(0.5f, 0.5f)); };

    // Within this test the name state means this tint and hides the fixture's player state.
    Ref<StateTint> state = panel->AddComponent<StateTint>();
    Ref<StateTintEntry> look = Vantix::New<StateTintEntry>();
    look->image = panel->AddComponent<ZE::UI::Image>();
    Ref<ZE::Sprite> first = sprite(), lit = sprite();
    look->image->SetSprite(first);
    look->onLook.image = lit;
    state->entries = System::Array<Ref<StateTintEntry>>::New(1);
    (*state->entries)[0] = look;
    // Switching off something that was never on must not write back a look that was never stored;
    // that would replace the image's sprite with nothing.
    state->SetActiveState(false); // never on: nothing changes
    EXPECT_EQ(look->image->GetSprite().Get(), first.Get());
    state->SetActiveState(true);
    EXPECT_EQ(look->image->GetSprite().Get(), lit.Get());
    state->SetActiveState(false);
    EXPECT_EQ(look->image->GetSprite().Get(), first.Get());

    // The selectable's state sprites switch with the image and come back as they were.
    Ref<StateTint> states = panel->AddComponent<StateTint>();
    Ref<StateTintEntry> button = Vantix::New<StateTintEntry>();
    button->selectable = tint->target;
    ZE::UI::StateSprites before = button->selectable->GetSpriteState();
    Ref<ZE::Sprite> pressed = sprite(), litPressed = sprite(), litDisabled = sprite();
    // The sprite state is a value: it is read into a local, changed there and written back.
    // Changing the local alone would not reach the selectable.
    before.SetPressedSprite(pressed);
    button->selectable->SetSpriteState(before);
    button->onLook.pressed = litPressed;
    button->onLook.disabled = litDisabled;
    states->entries = System::Array<Ref<StateTintEntry>>::New(1);
    (*states->entries)[0] = button;
    states->SetActiveState(true);
    EXPECT_EQ(button->selectable->GetSpriteState().GetPressedSprite().Get(), litPressed.Get());
    EXPECT_EQ(button->selectable->GetSpriteState().GetDisabledSprite().Get(), litDisabled.Get());
    states->SetActiveState(false);
    EXPECT_EQ(button->selectable->GetSpriteState().GetPressedSprite().Get(), pressed.Get());
    // The selectable had no sprite for its disabled state before, so restoring means going back to
    // null and not keeping the lit one.
    EXPECT_EQ(button->selectable->GetSpriteState().GetDisabledSprite().Get(), nullptr);

    // An entry naming only its selectable restyles the selectable's own image.
    Ref<ZE::GameObject> face = ZE::GameObject::Create(Str("face"));
    Ref<ZE::UI::Image> faceImage = face->AddComponent<ZE::UI::Image>();
    faceImage->SetSprite(first);
    Ref<StateTint> own = face->AddComponent<StateTint>();
    Ref<StateTintEntry> bare = Vantix::New<StateTintEntry>();
    // The entry's image field stays empty, so the tint has to find the image through the
    // selectable.
    bare->selectable = face->AddComponent<ZE::UI::Button>().As<ZE::UI::Selectable>();
    bare->onLook.image = lit;
    own->entries = System::Array<Ref<StateTintEntry>>::New(1);
    (*own->entries)[0] = bare;
    own->SetActiveState(true);
    EXPECT_EQ(faceImage->GetSprite().Get(), lit.Get());
    own->SetActiveState(false);
    EXPECT_EQ(faceImage->GetSprite().Get(), first.Get());
    SetGfxDevice(nullptr);

    Ref<CappedNumberLabel> number = panel->AddComponent<CappedNumberLabel>();
    number->text = panel->AddComponent<TextKit::KitText>();
    // Values above 99 are shown as 99; smaller ones such as 42 pass unchanged.
    number->SetValue(150);
    EXPECT_EQ(number->text->get_text()->ToUTF8(), "99");
    number->SetValue(42);
    EXPECT_EQ(number->text->get_text()->ToUTF8(), "42");
}

TEST_F(CityTest, SmallHelpersGateFlattenAndStrip)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("helper"));
    // The gate works in reverse: a condition that holds switches the behaviour off, and one that
    // does not hold switches it on. The flattener serves merely as something to switch.
    Ref<ConditionGatedBehaviour> gate = go->AddComponent<ConditionGatedBehaviour>();
    gate->behaviour = go->AddComponent<GroundFlattener>();
    gate->Apply(true);
    EXPECT_FALSE(gate->behaviour->get_enabled());
    gate->Apply(false);
    EXPECT_TRUE(gate->behaviour->get_enabled());

    go->get_transform()->set_localPosition(Vector3(1, 7, 2));
    go->GetComponent<GroundFlattener>()->Flatten();
    EXPECT_FLOAT_EQ(go->get_transform()->get_localPosition().y, 0);
    EXPECT_FLOAT_EQ(go->get_transform()->get_localPosition().z, 2);

    // Without a link the getter returns null and writes a log line, so a caller has to be ready
    // for null.
    Ref<TaxiControllerLink> link = go->AddComponent<TaxiControllerLink>();
    EXPECT_EQ(link->GetController().Get(), nullptr);
    EXPECT_GE(CoreApiFixture::m_Log.Count("controller is not linked"), 1);
    // With a count of 1 just one result is possible, which shows that the sound names are numbered
    // from 1.
    EXPECT_EQ(TaxiControllerLink::RandomSoundId(1)->ToUTF8(), "taxi_horn_1");

    // The angle is measured from the forward direction z towards x: straight ahead is 0 and x is
    // 90. The results are compared with a tolerance because the angle is computed in floating
    // point.
    EXPECT_NEAR(NavAgentAnimator::TurnAngle(Vector3(1, 0, 0)), 90.0f, 1e-3f);
    EXPECT_NEAR(NavAgentAnimator::TurnAngle(Vector3(0, 0, 1)), 0.0f, 1e-6f);

    Ref<ComponentStripper> stripper = go->AddComponent<ComponentStripper>();
    // Two updates bring the countdown to 0 without any other effect. The third removes the
    // component, which is seen as gone after a frame.
    stripper->Update();
    stripper->Update();
    EXPECT_EQ(stripper->countdown, 0);
    stripper->Update(); // the third update acts
    Frame();
    EXPECT_FALSE(ZE::Object::OperatorBool(stripper));
}
TEST_F(CityTest, TrafficCarsGiveWayInTheirLaneAndCrashOnlyAboveTheirSpeed)
{
    // Two cars in one lane, the front one stopped behind the back one: the back one brakes
    // rather than stopping too. A car beside the lane is ignored.
    auto car = [](const char* name, Vector3 at) {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str(name));
        go->get_transform()->set_position(at);
        Ref<TrafficCar> c = go->AddComponent<TrafficCar>();
        c->driver = go->AddComponent<TrafficDriver>();
        return c;
    };
    Ref<TrafficCar> back = car("back", Vector3(0, 0, 0));
    Ref<TrafficCar> front = car("front", Vector3(0, 0, 6));
    // This car is nearer along the lane than the front one, 3 against 6, but stands 8 to the side.
    // If the sideways distance were not checked, it would be taken for the car ahead.
    Ref<TrafficCar> beside = car("beside", Vector3(8, 0, 3));
    front->driver->speedOffset = -2.0f;
    // The front car waits for the back one. If the back car stopped as well, each would wait for
    // the other and neither could go on, so it brakes and takes over the front car's speed offset
    // of -2.
    front->driver->StopBehind(back->get_gameObject());
    back->Track(front->get_gameObject());
    back->Track(beside->get_gameObject());
    back->SenseLane();
    EXPECT_EQ(back->driver->state, static_cast<int32_t>(TrafficDriver::kBraking));
    EXPECT_FLOAT_EQ(back->driver->GetSpeedOffset(), -2.0f);
    // Stopped behind something else: the back car stops behind the front one.
    front->driver->StopBehind(beside->get_gameObject());
    // Puts back the state that the first pass changed, so that the stop below comes from the
    // second pass.
    back->driver->state = TrafficDriver::kCruising;
    back->SenseLane();
    EXPECT_TRUE(back->driver->IsStopped());
    EXPECT_EQ(back->driver->GetBlocker().Get(), front->get_gameObject().Get());
    // A destroyed car leaves the list.
    ZE::Object::DestroyImmediate(beside->get_gameObject());
    // The destroyed car is still in the list when the pass begins; the pass removes it, and the
    // count drops from 2 to 1.
    back->SenseLane();
    EXPECT_EQ(back->tracked->Count(), 1);

    // The speed must be above the limit: exactly 2 is not enough, 2.01 is.
    EXPECT_FALSE(TrafficCar::FastEnough(2.0f, 2.0f));
    EXPECT_TRUE(TrafficCar::FastEnough(2.01f, 2.0f));
    // The first draw is held against 0.5 for a launch and the second against 0.3 for the district
    // show. In the third row both draws are low and the launch wins. In the first row a draw of 0
    // would launch, but with one district there is none, and 0.9 misses the show.
    struct Case
    {
        int32_t districts;
        float r1, r2;
        TrafficCar::Outcome outcome;
    } cases[] = {
        {1, 0.0f, 0.9f, TrafficCar::kPlain},        // one district: never launched
        {1, 0.0f, 0.1f, TrafficCar::kDistrictShow},
        {2, 0.1f, 0.1f, TrafficCar::kLaunch},
        {2, 0.6f, 0.1f, TrafficCar::kDistrictShow},
        {2, 0.6f, 0.9f, TrafficCar::kPlain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrafficCar::ChooseOutcome(c.districts, c.r1, c.r2, 0.5f, 0.3f), c.outcome) << c.districts << c.r1 << c.r2;
}
TEST_F(CityTest, AreaFansFaceBothWaysAndWeldingKeepsOneVertexPerPosition)
{
    // Four points give two triangles, 0 1 2 and 0 2 3, followed by the same two in reverse order
    // with their winding turned, so the area can be seen from above and below. Fewer than three
    // points make no area and give an empty list.
    EXPECT_EQ(AreaMeshBuilder::FanTriangles(4), (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 2, 0, 2, 1}));
    EXPECT_TRUE(AreaMeshBuilder::FanTriangles(2).empty());
    ListRef<int32_t> list = Vantix::New<Vantix::List<int32_t>>();
    // The fan's positions are replaced by the list's values: 0, 1 and 2 become 7, 3 and 5. The
    // values are out of order to show that they are not sorted.
    for (int32_t v : {7, 3, 5})
        list->Add(v);
    Vantix::ArrayRef<int32_t> fan = AreaMeshBuilder::BuildFanTrianglesFor(list);
    EXPECT_EQ(std::vector<int32_t>(fan->begin(), fan->end()), (std::vector<int32_t>{7, 3, 5, 7, 5, 3}));

    // Two quads sharing an edge: six distinct corners out of eight.
    std::vector<Vector3> vertices = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 0, 1), Vector3(0, 0, 1),
                                     Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(2, 0, 1), Vector3(1, 0, 1)};
    // Corners 4 and 7 lie on the same spots as 1 and 2 and are merged into them. The remaining
    // corners close the gaps, so 5 becomes 4 and 6 becomes 5, and the second quad's 4 5 6 turns
    // into 1 4 5. Vertices and triangles are both changed in place and have to stay together.
    std::vector<int32_t> triangles = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    AreaMeshBuilder::Weld(vertices, triangles);
    EXPECT_EQ(vertices.size(), 6u);
    EXPECT_EQ(triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2}));

    // The first point moves the builder; later points are kept relative to it.
    Ref<AreaMeshBuilder> builder = ZE::GameObject::Create(Str("area"))->AddComponent<AreaMeshBuilder>();
    // The height offset is set before the first point, because that point places the builder.
    // Later points leave the offset out: the second is stored as 2 along x with a height of 0, not
    // -0.5.
    builder->heightOffset = 0.5f;
    builder->AddPoint(Vector3(10, 0, 10));
    builder->AddPoint(Vector3(12, 0, 10));
    EXPECT_FLOAT_EQ(builder->get_transform()->get_position().x, 10);
    EXPECT_FLOAT_EQ(builder->points->At(1).x, 2);
    EXPECT_FLOAT_EQ(builder->points->At(1).y, 0);
    builder->Rebuild(); // no mesh yet, two points: nothing
    EXPECT_EQ(builder->BuildFanTriangles()->Length(), 0);

    // World points become the section mesh's vertices in the section's own space.
    Ref<ZE::GameObject> section = builder->NewSection();
    Vantix::ArrayRef<Vector3> world = System::Array<Vector3>::New(2);
    (*world)[0] = Vector3(10, 0, 10);
    (*world)[1] = Vector3(13, 1, 12);
    AreaMeshBuilder::SetVertices(section->get_transform(), world);
    EXPECT_FLOAT_EQ((*world)[1].x, 3) << "converted in place";
    Vantix::ArrayRef<Vector3> set = section->GetComponent<ZE::MeshFilter>()->get_sharedMesh()->get_vertices();
    ASSERT_EQ(set->Length(), 2);
    EXPECT_FLOAT_EQ((*set)[1].x, 3);
    EXPECT_FLOAT_EQ((*set)[1].y, 0.5f) << "the section sits at the builder, half a unit up";
    EXPECT_FLOAT_EQ((*set)[1].z, 2);
}
TEST_F(CityTest, EnvironmentPresetsCycleAndTransitionsEndExactlyOnTheirValues)
{
    // The arguments are start, duration and present time: one unit into a duration of 4 gives
    // 0.25. The result is held at 1 beyond the end, so a late frame lands on the target and does
    // not run past it.
    EXPECT_FLOAT_EQ(EnvironmentCycler::Progress(10, 4, 11), 0.25f);
    EXPECT_FLOAT_EQ(EnvironmentCycler::Progress(10, 4, 14), 1.0f);
    EXPECT_FLOAT_EQ(EnvironmentCycler::Progress(10, 4, 99), 1.0f);

    Ref<EnvironmentCycler> cycler = ZE::GameObject::Create(Str("sky"))->AddComponent<EnvironmentCycler>();
    cycler->OnNextEnvironment(); // no presets: nothing
    EXPECT_EQ(cycler->index, -1);
    // The id 4 appears twice so that the lookup has to choose between two presets.
    for (int32_t id : {4, 9, 4})
    {
        Ref<EnvironmentPreset> p = Vantix::New<EnvironmentPreset>();
        p->id = id;
        p->fogEnd = static_cast<float>(id * 10);
        cycler->presets->Add(p);
    }
    Ref<EnvironmentPreset> found;
    ASSERT_TRUE(cycler->TryGetPreset(4, found));
    EXPECT_EQ(found.Get(), cycler->presets->At(0).Get()); // the first with the id
    EXPECT_FALSE(cycler->TryGetPreset(5, found));
    // Index 2 is the last of three presets, so the next one would be 3 and goes round to 0.
    cycler->index = 2;
    cycler->OnNextEnvironment(); // wraps to the first
    EXPECT_EQ(cycler->index, 0);
}
} // namespace
} // namespace WorldCityTest

namespace WorldCityTest
{
namespace
{
TEST_F(CityTest, TheTrafficSpawnerKeepsItsCarsBelowTheMaximumAndFreesAPlaceWhenOneIsGone)
{
    // The car template: a driver and its car, kept inactive as in a scene.
    Ref<ZE::GameObject> prefab = ZE::GameObject::Create(Str("car template"));
    prefab->SetActive(false);
    // The driver is added before the car, since the next line looks it up on the template to link
    // the two.
    prefab->AddComponent<TrafficDriver>()->cruiseSpeed = 10.0f;
    prefab->AddComponent<TrafficCar>()->driver = prefab->GetComponent<TrafficDriver>();

    Ref<TrafficSpawner> spawner = ZE::GameObject::Create(Str("traffic"))->AddComponent<TrafficSpawner>();
    spawner->prefabs = Vantix::New<Vantix::List<Ref<ZE::GameObject>>>();
    spawner->prefabs->Add(prefab);
    spawner->pathPoints = Vantix::New<Vantix::List<Ref<ZE::Transform>>>();
    for (float x : {0.0f, 20.0f})
    {
        Ref<ZE::GameObject> p = ZE::GameObject::Create(Str("point"));
        p->get_transform()->set_position(Vector3(x, 0, 0));
        spawner->pathPoints->Add(p->get_transform());
    }
    spawner->maxCars = 2;
    spawner->rewardMultiplier = 3.0f;
    spawner->intervalBase = 4.0f;
    spawner->intervalSpread = 1.0f;
    // The interval is random within the base plus or minus the spread, 4 and 1 here. The draws are
    // repeated and checked against the limits 3 and 5 instead of a fixed value.
    for (int i = 0; i < 50; ++i)
    {
        const float interval = spawner->DrawInterval();
        EXPECT_GE(interval, 3.0f);
        EXPECT_LE(interval, 5.0f);
    }

    // A car comes out at each interval while fewer than the maximum drive.
    spawner->untilNext = 0.0f;
    spawner->Tick(0.1f);
    spawner->untilNext = 0.0f;
    spawner->Tick(0.1f);
    spawner->untilNext = 0.0f;
    spawner->Tick(0.1f);
    EXPECT_EQ(spawner->GetLiveCars(), 2);
    EXPECT_EQ(spawner->spawnedCount, 2);
    // Cars are placed under the spawner's own transform, so child 0 is a car it made.
    Ref<TrafficCar> first = spawner->get_transform()->GetChild(0)->get_gameObject()->GetComponent<TrafficCar>();
    ASSERT_TRUE(ZE::Object::OperatorBool(first));
    EXPECT_TRUE(first->get_gameObject()->get_activeSelf()) << "a copy of the inactive template drives";
    EXPECT_FLOAT_EQ(first->rewardMultiplier, 3.0f);
    EXPECT_EQ(first->spawner.Get(), static_cast<ZE::CodeBehaviour*>(spawner.Get()));
    // Spawning queues the path and a step of the driver takes it from there. The check accepts
    // both stages, so it does not depend on whether the car has already moved.
    EXPECT_TRUE(first->GetDriver()->HasDestination() || first->GetDriver()->queue->Count() == 1) << "its fixed path is queued";

    // A crashed car tells the spawner once; a new car may come.
    spawner->OnCarDestroyed();
    EXPECT_EQ(spawner->GetLiveCars(), 1);
    spawner->untilNext = 0.0f;
    spawner->Tick(0.1f);
    EXPECT_EQ(spawner->GetLiveCars(), 2);
    EXPECT_EQ(spawner->spawnedCount, 3);
}
} // namespace
} // namespace WorldCityTest
