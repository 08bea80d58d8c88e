// The taxi side of the city over a stand-in navigation mesh: planning destinations, arriving,
// waiting and moving on with the destination callbacks, the idle drive to a spawn point, the stuck
// check, a whole ride from a tapped passenger to the fare, and the pin's own rules.
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/Tests/WorldNavStub.h"
#include "Game/World/WorldComponents.h"
#include "Game/World/PassengerPin.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/TaxiCab.h"
#include "Game/World/TaxiController.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

namespace WorldTaxiTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using ZE::Vector3;

// A passenger of a kind worth a fixed value, patient for a fixed time.
struct TestPin : PassengerPin
{
    VANTIX_OBJECT(TestPin);
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(float, patience) = 10.0f;
    VANTIX_FIELD(int32_t, value) = 5;
    VANTIX_OVERRIDE(float, GetLocationFactor, ()) { return patience; }
    VANTIX_OVERRIDE(BigInt, GetLocationValue, ()) { return BigInt(value); }
    VANTIX_OVERRIDE(int32_t, GetKind, ()) { return kind; }
};
} // namespace WorldTaxiTest

VANTIX_DEFINE(WorldTaxiTest::TestPin, Game::PassengerPin, "Assembly-CSharp.dll", "WorldTaxiTest", "TestPin", Vantix::kTypePublic) {}

namespace WorldTaxiTest
{
namespace
{
int64_t s_Now = 0;
int64_t FixedNow() { return s_Now; }
int64_t NoOffset() { return 0; }

// Driving table roles the tests rely on (1-based order); the rest keep the data set's values.
constexpr float kWaitMin = 2.0f, kWaitMax = 2.0f, kTargetWait = 1.0f, kArrival = 1.5f, kStuckDistance = 3.0f, kStuckTime = 4.0f;

class TaxiTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<TestPin>();
        CoreApiFixture::SetUp();
        GameRoot::ResetForTests();
        m_Nav.islands = {{-100, -100, 100, 100}};
        m_Nav.Install();
        s_Now = 1700000000000;
        GameClock::SetTimeSource(&FixedNow, &NoOffset);
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Str(GameTest::ContentFolder().c_str());
        Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
        Set(1, kWaitMin), Set(2, kWaitMax), Set(3, kTargetWait), Set(11, kArrival), Set(35, kStuckDistance), Set(36, kStuckTime);
        Set(28, 0.0f); // no cheering at corners
        Singleton<MessageBus>::Create();
        state = Vantix::New<PlayerState>();
        root = Singleton<GameServices>::Create(state.Get(), false);

        taxi = ZE::GameObject::Create(Str("taxi"));
        controller = taxi->AddComponent<TaxiController>();
        cab = taxi->AddComponent<TaxiCab>();
    }
    void TearDown() override
    {
        state = nullptr;
        root = nullptr;
        GameRoot::ResetForTests();
        GameClock::SetTimeSource(nullptr);
        CoreApiFixture::TearDown();
    }
    static void Set(int32_t order, float value)
    {
        (*Singleton<MasterDataManager>::GetInstance()->GetData()->GetDrivingSettings()->values)[order - 1] = value;
    }
    void MoveTaxi(Vector3 p) { taxi->get_transform()->set_position(p); }
    // The taxi has driven its path: it heads for the last corner.
    void AtLastCorner() { controller->cornerIndex = controller->GetCorners()->Length() - 1; }
    Ref<QueuedDestination> Plain(Vector3 p) { return Vantix::New<QueuedDestination>(Ref<System::Object>(controller.Get()), p); }
    Ref<QueuedDestination> Fixed(std::vector<Vector3> points)
    {
        Vantix::ArrayRef<Vector3> path = System::Array<Vector3>::New(static_cast<int32_t>(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            (*path)[static_cast<int32_t>(i)] = points[i];
        return Vantix::New<QueuedDestination>(path, Ref<System::Object>(controller.Get()), points.back());
    }
    // Counts the callbacks of a list by name into `log`.
    Ref<DestinationCallback> Note(const char* what)
    {
        std::vector<std::string>* log = &m_Calls;
        return DestinationCallback::From([log, what](Ref<QueuedDestination>) { log->push_back(what); });
    }
    Ref<TestPin> MakePin(Vector3 at)
    {
        Ref<ZE::GameObject> stand = ZE::GameObject::Create(Str("stand"));
        stand->get_transform()->set_position(at);
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("pin"));
        go->get_transform()->SetParent(stand->get_transform());
        go->get_transform()->set_position(at + Vector3(0, 2, 0));
        return go->AddComponent<TestPin>();
    }
    Ref<PassengerDestination> MakeDestination(Vector3 at)
    {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("destination"));
        go->get_transform()->set_position(at);
        return go->AddComponent<PassengerDestination>();
    }

    WorldTest::NavStub m_Nav;
    std::vector<std::string> m_Calls;
    Vantix::Root<PlayerState> state;
    Vantix::Root<GameServices> root;
    Vantix::Root<ZE::GameObject> taxi;
    Vantix::Root<TaxiController> controller;
    Vantix::Root<TaxiCab> cab;
};

TEST_F(TaxiTest, PlansPathsFixedPathsAndKeepsAnUnreachableDestinationPending)
{
    // A reachable point: the path's corners, the plain wait.
    ASSERT_TRUE(controller->StartDestination(Plain(Vector3(10, 0, 0)), true));
    EXPECT_EQ(controller->GetCorners()->Length(), 2);
    EXPECT_FLOAT_EQ(controller->waitTimer, kWaitMin);
    EXPECT_EQ(controller->GetQueueCount(), 0);

    // A fixed path plans nothing.
    const int queries = m_Nav.queries;
    ASSERT_TRUE(controller->StartDestination(Fixed({Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0)}), true));
    EXPECT_EQ(m_Nav.queries, queries);
    EXPECT_EQ(controller->GetCorners()->Length(), 3);
    EXPECT_FLOAT_EQ((*controller->GetCorners())[2].x, 3);

    // Off the mesh: pending, the current destination stays, a warning names the point.
    Ref<QueuedDestination> current = controller->GetCurrentDestination();
    MoveTaxi(Vector3(500, 0, 0));
    Ref<QueuedDestination> lost = Plain(Vector3(10, 0, 0));
    EXPECT_FALSE(controller->StartDestination(lost, true));
    EXPECT_EQ(controller->GetPendingDestination().Get(), lost.Get());
    EXPECT_EQ(controller->GetCurrentDestination().Get(), current.Get());
    EXPECT_EQ(CoreApiFixture::m_Log.Count("found no path to (10, 0, 0)"), 1);
}

TEST_F(TaxiTest, ArrivesWaitsAndMovesOnRaisingEachCallbackListOnce)
{
    Ref<QueuedDestination> first = Fixed({Vector3(10, 0, 0)});
    first->AddApproachCallback(Note("arrive 1"));
    first->AddDepartureCallback(Note("leave 1"));
    Ref<QueuedDestination> second = Fixed({Vector3(20, 0, 0)});
    second->AddApproachCallback(Note("arrive 2"));
    second->AddDepartureCallback(Note("leave 2"));
    controller->Enqueue(first);
    controller->Enqueue(second);
    controller->AdvanceQueue();
    ASSERT_EQ(controller->GetCurrentDestination().Get(), first.Get());
    EXPECT_FALSE(controller->IsFree()); // one more is queued

    controller->UpdateArrival(0.5f);
    EXPECT_FALSE(controller->IsArrived());
    MoveTaxi(Vector3(10.5f, 0, 0));
    controller->UpdateArrival(0.5f); // arrives; the wait starts in the same step
    controller->UpdateArrival(0.5f);
    EXPECT_EQ(m_Calls, std::vector<std::string>({"arrive 1"}));
    controller->UpdateArrival(1.0f); // 2 s of waiting: moves on, slowed
    EXPECT_EQ(m_Calls, std::vector<std::string>({"arrive 1", "leave 1"}));
    EXPECT_EQ(controller->GetCurrentDestination().Get(), second.Get());
    EXPECT_EQ(controller->GetTripState(), TripState::Slow);
    EXPECT_TRUE(controller->IsFree()); // nothing queued, no target

    // The last plain stop with nothing after it: the taxi stays; leaving the radius and coming
    // back raises the approach again (the list is empty by then, so nothing more runs).
    MoveTaxi(Vector3(20, 0, 0));
    for (int i = 0; i < 10; ++i)
        controller->UpdateArrival(1.0f);
    EXPECT_EQ(m_Calls, std::vector<std::string>({"arrive 1", "leave 1", "arrive 2"}));
    EXPECT_EQ(controller->GetCurrentDestination().Get(), second.Get());
    second->AddApproachCallback(Note("arrive 2 again"));
    MoveTaxi(Vector3(30, 0, 0));
    controller->UpdateArrival(0.1f);
    EXPECT_FALSE(controller->IsArrived());
    MoveTaxi(Vector3(20, 0, 0));
    controller->UpdateArrival(0.1f);
    EXPECT_EQ(m_Calls.back(), "arrive 2 again");
}

TEST_F(TaxiTest, AnEmptyQueueSendsTheTaxiToASpawnPointThatBecomesHome)
{
    controller->AdvanceQueue(); // no spawn points: nothing to do
    EXPECT_FALSE(controller->HasDestination());
    Ref<SpawnPointSet> points = taxi->AddComponent<SpawnPointSet>();
    points->points = System::Array<Vector3>::New(1);
    (*points->points)[0] = Vector3(40, 0, 5);
    controller->SetSpawnPoints(points);
    controller->AdvanceQueue();
    ASSERT_TRUE(controller->HasDestination());
    EXPECT_FLOAT_EQ(controller->GetDestinationPosition().x, 40);
    EXPECT_FLOAT_EQ(controller->homePosition.x, 40);
    EXPECT_FALSE(controller->HasTargetDestination());
}

TEST_F(TaxiTest, AStuckTaxiReplansEveryIntervalAndGoesHomeAtTheLimit)
{
    controller->stuckLimit = 2;
    controller->homePosition = Vector3(0, 0, 0);
    MoveTaxi(Vector3(50, 0, 0));
    ASSERT_TRUE(controller->StartDestination(Plain(Vector3(60, 0, 0)), true));
    controller->lastPosition = controller->progressPosition = Vector3(50, 0, 0);
    controller->progressTime = 0.0f;
    controller->retryTime = 0.0f;
    const int queries = m_Nav.queries;
    controller->CheckStuck(3.0f); // within the interval
    EXPECT_EQ(m_Nav.queries, queries);
    controller->CheckStuck(4.5f); // no progress for 4.5 s: re-plan
    EXPECT_EQ(m_Nav.queries, queries + 1);
    EXPECT_EQ(controller->stuckCount, 1);
    controller->CheckStuck(9.0f); // the second time: home, then a new plan from there
    EXPECT_EQ(controller->stuckCount, 0);
    EXPECT_FLOAT_EQ(taxi->get_transform()->get_position().x, 0);
    EXPECT_GE(CoreApiFixture::m_Log.Count("was stuck"), 1);
    // At home there is no stuck check.
    controller->CheckStuck(20.0f);
    EXPECT_EQ(controller->stuckCount, 0);
}

// A long leg driven a little each frame is progress, however short each frame's move.
TEST_F(TaxiTest, ATaxiDrivingALongLegIsNeverTakenForStuck)
{
    controller->stuckLimit = 2;
    controller->homePosition = Vector3(0, 0, 0);
    MoveTaxi(Vector3(10, 0, 0));
    ASSERT_TRUE(controller->StartDestination(Plain(Vector3(95, 0, 0)), true));
    controller->lastPosition = controller->progressPosition = Vector3(10, 0, 0);
    controller->progressTime = controller->retryTime = 0.0f;
    // 60 s at 1.5 m/s in frames of a tenth of a second: 0.15 m a frame, below the stuck distance.
    for (int frame = 1; frame <= 600; ++frame)
    {
        controller->lastPosition = taxi->get_transform()->get_position();
        MoveTaxi(Vector3(10 + 0.15f * frame, 0, 0));
        controller->CheckStuck(0.1f * frame);
    }
    EXPECT_EQ(controller->stuckCount, 0);
    EXPECT_EQ(CoreApiFixture::m_Log.Count("was stuck"), 0);
    EXPECT_NEAR(taxi->get_transform()->get_position().x, 100.0f, 1e-3f);
}

TEST_F(TaxiTest, TurnDragLeanAndGrip)
{
    Set(16, 0.02f); // turn drag factor
    Set(17, 10.0f); // falloff
    EXPECT_FLOAT_EQ(TaxiController::TurnDrag(0, 10, true), 2.5f);
    EXPECT_FLOAT_EQ(TaxiController::TurnDrag(90, 10, false), 0.9f);

    Set(23, 0.05f); // lean factor
    Set(25, 1.0f);  // lean from this ground speed
    struct Case
    {
        float smoothed, speed;
        bool forward;
        float ground, lean;
    } cases[] = {
        {10, 4, true, 4, 1.0f},         // lean 1: 1 x (1 - 1/2) x 2
        {-30, 4, true, 4, -1.5f},       // lean -3: -(1 - 1/4) x 2
        {0, 4, true, 4, 1.0f - 1.0f},   // zero counts as positive: 0
        {10, 4, false, 4, 0.0f},        // reversing
        {10, 4, true, 0.5f, 0.0f},      // too slow
        {1e6f, 100, true, 10, 2.0f},    // bounded by 2
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TaxiController::LeanValue(c.smoothed, c.speed, c.forward, c.ground), c.lean, 1e-5f) << c.smoothed;

    controller->SetGrip(1.7f, 2.0f);
    EXPECT_FLOAT_EQ(controller->gripFactor, 1.0f);
    controller->SetGrip(-0.5f, 2.0f);
    EXPECT_FLOAT_EQ(controller->gripFactor, 0.0f);
    controller->SetGrip(0.3f, 2.0f);
    controller->UpdateTrip(1.5f, 0.0f);
    EXPECT_FLOAT_EQ(controller->gripFactor, 0.3f);
    controller->UpdateTrip(1.0f, 0.0f);
    controller->UpdateTrip(0.1f, 0.0f);
    EXPECT_FLOAT_EQ(controller->gripFactor, 1.0f);
}

// Four cabs on a line at 30, 10, 60 and 10: the searches skip cabs with a pending destination,
// take the first of equals, and a roaming cab is measured by where it is heading.
TEST_F(TaxiTest, TheFleetPicksNearestFarthestAndRoamingCabsTakingTheFirstOfEquals)
{
    Ref<CabFleet> fleet = ZE::GameObject::Create(Str("fleet"))->AddComponent<CabFleet>();
    Vantix::RootedVector<Ref<TaxiController>> controllers;
    for (float x : {30.0f, 10.0f, 60.0f, 10.0f})
    {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("cab"));
        go->get_transform()->set_position(Vector3(x, 0, 0));
        controllers.push_back(go->AddComponent<TaxiController>());
        fleet->AddCab(go->AddComponent<TaxiCab>(), Str("market"));
    }
    auto index = [&](Ref<TaxiCab> found) {
        for (int32_t i = 0; i < fleet->GetCabCount(); ++i)
            if (fleet->cabs->At(i).Get() == found.Get())
                return i;
        return -1;
    };
    const Vector3 here(0, 0, 0);
    EXPECT_EQ(index(fleet->FindNearestFreeCab(here)), 1);
    EXPECT_EQ(index(fleet->FindFarthestFreeCab(here)), 2);
    EXPECT_EQ(index(fleet->FindNearestRoamingCab(here)), -1) << "no cab is heading anywhere";

    auto pending = [&](int32_t i) { controllers[i]->pending = Vantix::New<QueuedDestination>(Ref<System::Object>(controllers[i].Get()), here); };
    pending(1);
    pending(2);
    EXPECT_EQ(index(fleet->FindNearestFreeCab(here)), 3);
    EXPECT_EQ(index(fleet->FindFarthestFreeCab(here)), 0);

    controllers[0]->current = Vantix::New<QueuedDestination>(Ref<System::Object>(controllers[0].Get()), Vector3(50, 0, 0));
    controllers[3]->current = Vantix::New<QueuedDestination>(Ref<System::Object>(controllers[3].Get()), Vector3(4, 0, 0));
    EXPECT_EQ(index(fleet->FindNearestRoamingCab(here)), 3) << "heading for 4, though it stands at 10";
    pending(0);
    pending(3);
    EXPECT_EQ(fleet->FindNearestFreeCab(here).Get(), nullptr);
    EXPECT_EQ(fleet->FindFarthestFreeCab(here).Get(), nullptr);

    // A cab without a controller is on no delivery leg.
    fleet->AddCab(ZE::GameObject::Create(Str("bare cab"))->AddComponent<TaxiCab>(), Str("market"));
    EXPECT_EQ(fleet->CountDeliveringCabs(), 0);
    EXPECT_TRUE(fleet->NoCabDelivering());
}

// A whole ride: the passenger is tapped, a cab is sent, boards, rides and pays its fare.
TEST_F(TaxiTest, ARideTakesThePassengerToItsDestinationAndPaysTheFare)
{
    state->currentLocationId = Str("old_town");
    state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    Ref<CabFleet> fleet = ZE::GameObject::Create(Str("fleet"))->AddComponent<CabFleet>();
    fleet->AddCab(cab.Get(), Str("market"));
    Ref<TestPin> pin = MakePin(Vector3(10, 0, 0));
    pin->kind = 1;
    pin->value = 5;
    Ref<PassengerDestination> there = MakeDestination(Vector3(-30, 0, 0));
    pin->Spawn(Str("Ada"));
    Ref<SpawnPointSet> points = taxi->AddComponent<SpawnPointSet>();
    points->points = System::Array<Vector3>::New(1);
    (*points->points)[0] = Vector3(40, 0, 5);
    controller->SetSpawnPoints(points);

    ASSERT_EQ(fleet->FindNearestFreeCab(Vector3(10, 0, 0)).Get(), cab.Get().Get());
    pin->ChooseDestination();
    ASSERT_EQ(pin->chosenDestination.Get(), there.Get());
    cab->GiveRide(pin);
    EXPECT_EQ(fleet->FindNearestFreeCab(Vector3(10, 0, 0)).Get(), nullptr); // on a ride
    EXPECT_EQ(controller->GetTripState(), TripState::Trip);
    ASSERT_TRUE(controller->GetCurrentDestination()->IsParentAnchored());
    EXPECT_FLOAT_EQ(controller->GetDestinationPosition().y, 0); // the pin's parent, not the pin

    // Leg one: boarding on arrival, the ride starts when the cab moves on.
    MoveTaxi(Vector3(10, 0, 0));
    AtLastCorner();
    controller->UpdateArrival(0.1f);
    EXPECT_TRUE(pin->boarded);
    EXPECT_EQ(root->GetStats()->GetCounterN(PassengerPin::kPickedCounter), BigInt(1));
    controller->UpdateArrival(1.0f);
    EXPECT_EQ(there->CountIncoming(), 1);
    EXPECT_FLOAT_EQ(cab->GetRideTimer(), 0.0f);
    ASSERT_TRUE(controller->HasComponentAnchoredDestination());
    EXPECT_EQ(fleet->CountDeliveringCabs(), 1);

    // Leg two: the drop-off stops the ride timer, moving on pays rate 10 x value 5.
    MoveTaxi(Vector3(-30, 0, 0));
    AtLastCorner();
    controller->UpdateArrival(0.1f);
    EXPECT_FLOAT_EQ(cab->GetRideTimer(), -1.0f);
    const BigInt cash = root->GetCash();
    controller->UpdateArrival(1.0f);
    EXPECT_EQ(root->GetCash(), cash + BigInt(50));
    EXPECT_EQ(cab->rideEarnings, BigInt(50));
    EXPECT_EQ(there->CountIncoming(), 0);
    EXPECT_TRUE(controller->IsFree()); // back to roaming, towards the spawn point
    EXPECT_FLOAT_EQ(controller->GetDestinationPosition().x, 40);
}

TEST_F(TaxiTest, ADistrictUnlockedMidSessionAddsExactlyOneCab)
{
    state->currentLocationId = Str("old_town");
    state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    state->cabbies->Set(Str("bo"), Vantix::New<CabbieRecord>());
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    taxi->SetActive(false); // the fixture's taxi is the fleet's template
    Ref<ZE::GameObject> fleetObject = ZE::GameObject::Create(Str("fleet"));
    Ref<SpawnPointSet> points = fleetObject->AddComponent<SpawnPointSet>();
    points->points = System::Array<Vector3>::New(1);
    (*points->points)[0] = Vector3(40, 0, 5);
    Ref<CabFleet> fleet = fleetObject->AddComponent<CabFleet>();
    fleet->defaultCabPrefab = taxi.Get();
    fleet->spawnPoints = points;
    fleet->Start();
    ASSERT_EQ(fleet->GetCabCount(), 1);

    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("cathedral"), Str("bo")));
    EXPECT_EQ(fleet->GetCabCount(), 2);
    // Another message with nothing new to own adds nothing.
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(DistrictService::kUnlockedMessage));
    EXPECT_EQ(fleet->GetCabCount(), 2);
}

TEST_F(TaxiTest, CancellingAPinDropsItsLegsAndKeepsTheOthersInOrder)
{
    Ref<TestPin> pin = MakePin(Vector3(10, 0, 0));
    MakeDestination(Vector3(-30, 0, 0));
    pin->Spawn(Str("Bo"));
    pin->ChooseDestination();

    // Legs of the pin queued behind a plain stop: only they go, the others keep their order.
    Ref<QueuedDestination> driving = Plain(Vector3(1, 0, 1));
    ASSERT_TRUE(controller->StartDestination(driving, true));
    Ref<QueuedDestination> leg = Vantix::New<QueuedDestination>(Ref<System::Object>(controller.Get()));
    leg->SetTargetAtParent(pin);
    Ref<QueuedDestination> a = Plain(Vector3(2, 0, 2)), b = Plain(Vector3(3, 0, 3));
    controller->Enqueue(a);
    controller->Enqueue(leg);
    controller->Enqueue(b);
    cab->CancelPin(pin);
    EXPECT_EQ(controller->GetCurrentDestination().Get(), driving.Get());
    ASSERT_EQ(controller->GetQueueCount(), 2);
    EXPECT_EQ(controller->queue->At(0).Get(), a.Get());
    EXPECT_EQ(controller->queue->At(1).Get(), b.Get());
    EXPECT_TRUE(pin->get_gameObject()->get_activeSelf());

    // The pin's leg being driven: the pin is released and the taxi heads for a spawn point.
    Ref<SpawnPointSet> points = taxi->AddComponent<SpawnPointSet>();
    points->points = System::Array<Vector3>::New(1);
    (*points->points)[0] = Vector3(40, 0, 5);
    controller->SetSpawnPoints(points);
    cab->GiveRide(pin);
    ASSERT_TRUE(controller->HasTargetDestination());
    cab->CancelPin(pin);
    EXPECT_FALSE(pin->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(controller->HasTargetDestination());
    EXPECT_FLOAT_EQ(controller->GetDestinationPosition().x, 40);
    EXPECT_EQ(controller->GetQueueCount(), 0);
}

TEST_F(TaxiTest, AnUnassignedDistrictEarnsNothingAndARideTimesOut)
{
    cab->SetDistrict(Str("market")); // not owned: no cabbie
    EXPECT_EQ(cab->Earn(BigInt(100), 1, false), BigInt(0));
    EXPECT_GE(CoreApiFixture::m_Log.Count("without a cabbie in district market"), 1);

    Ref<TestPin> pin = MakePin(Vector3(10, 0, 0));
    MakeDestination(Vector3(-30, 0, 0));
    pin->Spawn(Str("Cy"));
    pin->ChooseDestination();
    cab->GiveRide(pin);
    cab->rideTimer = 0.0f;
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings()->maxRideSeconds = 40.0f; // the data's limit
    cab->TickRide(39.0f);
    EXPECT_TRUE(controller->HasTargetDestination());
    cab->TickRide(1.0f);
    EXPECT_FLOAT_EQ(cab->GetRideTimer(), -1.0f);
    EXPECT_FALSE(controller->HasTargetDestination());
    EXPECT_FALSE(pin->get_gameObject()->get_activeSelf());
}

TEST_F(TaxiTest, PinPatienceAndCandidates)
{
    EXPECT_EQ(PassengerPin::CandidateCount(3, 10), 4);
    EXPECT_EQ(PassengerPin::CandidateCount(0, 10), 1);
    EXPECT_EQ(PassengerPin::CandidateCount(3, 2), 2);
    controller->set_enabled(false);
    cab->set_enabled(false);

    Ref<TestPin> endless = MakePin(Vector3(0, 0, 0));
    endless->patience = -1.0f;
    endless->Spawn(Str("Di"));
    Ref<TestPin> brief = MakePin(Vector3(1, 0, 0));
    brief->patience = 2.0f;
    brief->Spawn(Str("Ed"));
    Frame(); // start: the candidates are built
    for (int i = 0; i < 5; ++i)
        for (Ref<TestPin> pin : {endless, brief})
            pin->Tick(0.5f);
    EXPECT_TRUE(endless->get_gameObject()->get_activeSelf());
    EXPECT_FLOAT_EQ(endless->GetPatienceFill(), 1.0f);
    EXPECT_FALSE(brief->get_gameObject()->get_activeSelf());

    // No destination in the city: one error per pin when its candidates are built at start, and
    // none later; a destination added afterwards is not seen.
    EXPECT_EQ(CoreApiFixture::m_Log.Count("no passenger destinations"), 2);
    MakeDestination(Vector3(3, 0, 0));
    EXPECT_EQ(endless->GetCandidateDestinations()->Count(), 0);
    EXPECT_EQ(CoreApiFixture::m_Log.Count("no passenger destinations"), 2);
}
} // namespace
} // namespace WorldTaxiTest
