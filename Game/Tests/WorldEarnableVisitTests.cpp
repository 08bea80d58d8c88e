// Earnables that cabs visit, in a scene with a world director, a fleet of one cab and a stand-in
// navigation mesh, on a fixed game clock: passages that cabs plan through, road hazards that a
// sent cab sets off, drive-through gates and effect zones that pay cabs on their own routes, and
// the marker sign they all drive.
#include <string>
#include <utility>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/Tests/WorldSceneFixture.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Objects/TagManager.h"

namespace WorldVisitTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
namespace SM = ZavelEngine::SceneManagement;
using ZE::Vector3;

class VisitTest : public WorldTest::WorldSceneFixture
{
protected:
    void SetUpWorld() override
    {
        Singleton<DevConsole>::Create();
        InstallWorldTags();
        DiscoveryService::GetCurrentLocationEntry()->gateAmount = BigInt(40);

        PlacedCab placed = PlaceCab();
        controller = std::move(placed.controller);
        cab = std::move(placed.cab);
        cabObject = std::move(placed.object);
        Frame(); // starts: the director and the cab
        controller->director = director.Get();
    }
    // The earnables' signs have no animator: each state shown reports the missing animator,
    // which is how these tests count them.
    // Any behaviour will do as a blocker.
    Ref<ZE::Behaviour> Blocker(Ref<ZE::Component> owner) { return owner->get_gameObject()->AddComponent<RoundIndicator>(); }
    void MoveCab(Vector3 p) { cab->get_transform()->set_position(p); }

    Vantix::Root<TaxiController> controller;
    Vantix::Root<TaxiCab> cab;
    Vantix::Root<ZE::GameObject> cabObject;
};

TEST_F(VisitTest, AnOpenPassageIsPlannedThroughPaysTheCabThatUsesItAndClosesAfterItsOpenTime)
{
    WorldCameraSettings::Get()->passageOpenTime = 20.0f;
    Ref<Passage> passage = PlaceEarnable<Passage>("bridge", Vector3(0, 0, 50));
    Ref<ZE::GameObject> a = Place("end a", Vector3(-10, 0, 50)), b = Place("end b", Vector3(10, 0, 50));
    passage->endA = a->get_transform();
    passage->endB = b->get_transform();
    Ref<ZE::Behaviour> blocker = Blocker(passage);
    passage->blocker = blocker;
    Frame();
    ASSERT_EQ(director->GetPassages()->Count(), 1);
    Ref<EarnableMarker> sign = passage->marker.As<EarnableMarker>();

    // Lit by the manager, tapped: open; a re-lighting changes nothing while lit.
    passage->state = 5;
    passage->lastStateChange = s_Now;
    passage->Interact(false);
    EXPECT_EQ(passage->GetState(), 5) << "the cooldown since the last change has not passed";
    passage->Interact(true);
    EXPECT_EQ(passage->GetState(), 1);
    EXPECT_EQ(sign->GetState(), 0);
    for (int32_t s : {1, 4})
    {
        passage->state = s;
        EXPECT_FALSE(passage->TryReserve()) << s;
        EXPECT_EQ(passage->GetState(), s);
    }
    passage->state = 1;
    passage->Activate();
    EXPECT_TRUE(passage->IsOpen());
    EXPECT_EQ(sign->GetState(), 1);

    // A ride's drop-off leg goes through the open passage, nearer end first, and reserves it.
    MoveCab(Vector3(-30, 0, 0));
    Ref<PassengerDestination> there = Place("there", Vector3(30, 0, 60))->AddComponent<PassengerDestination>();
    Ref<QueuedDestination> leg = Vantix::New<QueuedDestination>(Ref<System::Object>(controller.Get()));
    leg->SetTargetAtComponent(Place("rider")->AddComponent<DestinationTarget>(), there);
    ASSERT_TRUE(controller->StartDestination(leg, true));
    EXPECT_EQ(passage->GetState(), 3);
    Vantix::ArrayRef<Vector3> corners = controller->GetCorners();
    ASSERT_EQ(corners->Length(), 4);
    EXPECT_FLOAT_EQ((*corners)[1].x, -10);
    EXPECT_FLOAT_EQ((*corners)[2].x, 10);
    EXPECT_EQ(controller->firstLegCornerCount, 2);

    // Only the reserved passage reacts to the cab; it pays the gate amount and opens for good.
    passage->state = 2;
    passage->OnCabEnter(cabObject.Get());
    EXPECT_EQ(root->GetCash(), BigInt(0));
    passage->state = 3;
    passage->OnCabEnter(cabObject.Get());
    EXPECT_GT(root->GetCash(), BigInt(0));
    EXPECT_EQ(passage->GetState(), 4);
    EXPECT_FALSE(blocker->get_enabled());
    EXPECT_EQ(root->GetStats()->GetCounterN(7), BigInt(1)) << "the visit is counted";

    Advance(19.0f);
    passage->Update();
    EXPECT_EQ(passage->GetState(), 4);
    Advance(1.0f);
    passage->Update();
    EXPECT_EQ(passage->GetState(), 5);
    EXPECT_TRUE(blocker->get_enabled());
}

TEST_F(VisitTest, AnInterruptedVisitIsOfferedAgainAndPassageEndsOrderByDistance)
{
    Ref<Passage> passage = PlaceEarnable<Passage>("tunnel", Vector3(0, 0, 0));
    passage->endA = Place("a", Vector3(-10, 0, 0))->get_transform();
    passage->endB = Place("b", Vector3(10, 0, 0))->get_transform();
    passage->blocker = Blocker(passage);
    Frame();
    struct Case
    {
        float x;
        float nearX;
    };
    for (const Case& c : {Case{-30, -10}, Case{30, 10}, Case{0, 10}})
    {
        Vector3 nearEnd, farEnd;
        passage->GetEnds(Vector3(c.x, 0, 0), nearEnd, farEnd);
        EXPECT_FLOAT_EQ(nearEnd.x, c.nearX) << c.x << " (a tie takes end B)";
        EXPECT_FLOAT_EQ(farEnd.x, -c.nearX) << c.x;
    }

    // An assigned visit point is where routes start even while the visit does not use it.
    EXPECT_FLOAT_EQ(passage->GetVisitPointPosition().z, 0.0f) << "no point: the object's position";
    passage->visitPoint = Place("gate", Vector3(0, 0, 7))->get_transform();
    EXPECT_FLOAT_EQ(passage->GetVisitPointPosition().z, 7.0f);
    EXPECT_FLOAT_EQ(passage->GetVisitPosition().z, 0.0f);
    passage->useVisitPoint = true;
    EXPECT_FLOAT_EQ(passage->GetVisitPosition().z, 7.0f);
    passage->useVisitPoint = false;

    // A reload in the middle of a visit (reserved): open again, interactable, the sign shown.
    passage->state = 3;
    passage->interactable = false;
    passage->activationTimer = 4.0f;
    passage->ResetAnimation();
    EXPECT_EQ(passage->GetState(), 2);
    EXPECT_TRUE(passage->IsInteractable());
    EXPECT_FLOAT_EQ(passage->activationTimer, -1.0f);
    EXPECT_EQ(passage->marker.As<EarnableMarker>()->GetState(), 0);
    EXPECT_EQ(m_Log.Count("offered again"), 1);
    passage->state = 5;
    passage->ResetAnimation();
    EXPECT_EQ(passage->marker.As<EarnableMarker>()->GetState(), 2);
}

TEST_F(VisitTest, ARoadHazardArmsSendsTheNearestCabAndGoesOffUnderIt)
{
    Ref<RoadHazard> hazard = PlaceEarnable<RoadHazard>("pothole", Vector3(40, 0, 0));
    hazard->slowCab = false; // slowing needs the cab's rigidbody
    Ref<ZE::Behaviour> armed = Blocker(hazard);
    hazard->armedBehaviour = armed;
    hazard->cameraDuration = 2.0f;
    Frame();
    EXPECT_EQ(hazard->GetState(), 5);
    ListRef<Vector3> targets = hazard->GetTargetPositions();
    ASSERT_EQ(targets->Count(), 1);
    EXPECT_FLOAT_EQ(targets->At(0).x, 40) << "no target points: the hazard itself";

    // Unlit, an interaction does nothing unless forced.
    hazard->Interact(false);
    EXPECT_EQ(hazard->GetState(), 5);
    hazard->Interact(true);
    EXPECT_EQ(hazard->GetState(), 2);
    EXPECT_TRUE(armed->get_enabled());

    // No free cab: the tap changes nothing.
    controller->Enqueue(Vantix::New<QueuedDestination>(Ref<System::Object>(controller.Get()), Vector3(0, 0, 90)));
    controller->AdvanceQueue();
    controller->Enqueue(Vantix::New<QueuedDestination>(Ref<System::Object>(controller.Get()), Vector3(0, 0, 95)));
    hazard->Activate();
    EXPECT_EQ(hazard->GetState(), 2);
    EXPECT_TRUE(armed->get_enabled());
    controller->ClearRoute();

    // With the cab free the tap triggers the sign and sends the cab after the visit delay.
    MoveCab(Vector3(-20, 0, 0));
    hazard->Activate();
    EXPECT_FALSE(armed->get_enabled());
    EXPECT_EQ(hazard->marker.As<EarnableMarker>()->GetState(), 1);
    hazard->SendCab();
    EXPECT_EQ(hazard->GetState(), 3) << "the cab's route reserves the hazard";
    Vantix::ArrayRef<Vector3> corners = controller->GetCorners();
    bool passes = false;
    for (Vector3 c : *corners)
        passes = passes || (c.x == 40 && c.z == 0);
    EXPECT_TRUE(passes) << "the route runs through the hazard";
    EXPECT_TRUE(controller->StartDestination(controller->GetCurrentDestination(), true) == false) << "the route is locked";

    const BigInt before = root->GetCash();
    hazard->OnCabEnter(cabObject.Get());
    EXPECT_EQ(root->GetCash(), before + BigInt(40));
    EXPECT_EQ(hazard->GetState(), 5);
    EXPECT_EQ(hazard->marker.As<EarnableMarker>()->GetState(), 2);
    hazard->OnCabEnter(cabObject.Get());
    EXPECT_EQ(root->GetCash(), before + BigInt(40)) << "gone off: a second entry pays nothing";
}

TEST_F(VisitTest, ADriveThroughPaysOnlyTheFirstCabAfterTheTap)
{
    Ref<DriveThroughEarnable> gate = PlaceEarnable<DriveThroughEarnable>("gate", Vector3(0, 0, 0));
    Ref<ZE::Behaviour> blocker = Blocker(gate);
    gate->blocker = blocker;
    Ref<ZE::GameObject> lit = Place("lit");
    lit->SetActive(false);
    gate->litObject = lit;
    Frame();
    gate->state = 5;
    gate->Interact(true);
    EXPECT_EQ(gate->GetState(), 1);
    EXPECT_TRUE(lit->get_activeSelf());

    gate->OnCabEnter(cabObject.Get());
    EXPECT_EQ(root->GetCash(), BigInt(0)) << "lit but not tapped";
    gate->Activate();
    EXPECT_EQ(gate->GetState(), 2);
    EXPECT_FALSE(blocker->get_enabled());
    gate->OnCabEnter(cabObject.Get());
    EXPECT_EQ(root->GetCash(), BigInt(40));
    EXPECT_EQ(gate->GetState(), 5);
    EXPECT_TRUE(blocker->get_enabled());
    EXPECT_FALSE(lit->get_activeSelf());
    gate->OnCabEnter(cabObject.Get());
    EXPECT_EQ(root->GetCash(), BigInt(40));

    // It lights again only after its cooldown since the visit.
    gate->settingsValue = 30.0f;
    gate->Interact(false);
    EXPECT_EQ(gate->GetState(), 5);
    Advance(30.0f);
    gate->Interact(false);
    EXPECT_EQ(gate->GetState(), 1);
}

TEST_F(VisitTest, AnEffectZonePaysByTheSecondsInsideAndClosesAfterItsActiveTime)
{
    struct Case
    {
        int32_t rate;
        int64_t stayMs;
        int64_t expected;
    };
    for (const Case& c : {Case{25, 1500, 37}, Case{25, 0, 0}, Case{10, 999, 9}, Case{3, 60000, 180}})
        EXPECT_EQ(EffectZone::StayEarning(c.rate, 1000, 1000 + c.stayMs), BigInt(c.expected)) << c.rate << " " << c.stayMs;

    Ref<EffectZone> zone = PlaceEarnable<EffectZone>("fountain", Vector3(0, 0, 0));
    zone->gripFactor = 0.5f;
    zone->gripDuration = 1.0f;
    zone->settingsValue = 0.0f;
    Frame();
    zone->state = 5;
    zone->interactable = true;
    Frame();
    EXPECT_EQ(zone->GetState(), 1) << "the zone lights itself after its cooldown";

    // A cab inside before the tap earns nothing for that stay.
    zone->OnObjectEnter(cabObject.Get());
    zone->Activate();
    EXPECT_EQ(zone->GetState(), 2);
    EXPECT_FALSE(zone->IsInteractable()) << "the tap marks the zone discovered";
    Advance(2.0f);
    zone->OnObjectExit(cabObject.Get());
    EXPECT_EQ(root->GetCash(), BigInt(0));

    // Entered while active, left after the zone closed: the whole stay is paid.
    zone->OnObjectEnter(cabObject.Get());
    Frame();
    EXPECT_FLOAT_EQ(controller->gripFactor, 0.5f) << "the cab inside gets the zone's grip";
    Advance(9.0f);
    Frame();
    EXPECT_EQ(zone->GetState(), 5) << "closed after 10 s although no longer interactable";
    Advance(1.5f);
    zone->OnObjectExit(cabObject.Get());
    EXPECT_EQ(root->GetCash(), BigInt(25 * 10500 / 1000));
}

TEST_F(VisitTest, TheSignShowsTheRoundIndicatorOnlyOnAvailableAndTriggeredStates)
{
    Ref<ZE::GameObject> go = Place("sign");
    Ref<EarnableMarker> sign = go->AddComponent<EarnableMarker>();
    Ref<ZE::GameObject> badge = ZE::GameObject::Create(Str("badge"));
    badge->get_transform()->SetParent(go->get_transform());
    sign->indicator = badge->AddComponent<RoundIndicator>();
    Ref<ZE::GameObject> hintA = Place("hint a"), hintB = Place("hint b");
    sign->hintA = hintA;
    sign->hintB = hintB;
    Frame();
    director->BeginRound();

    sign->Show();
    EXPECT_TRUE(badge->get_activeSelf());
    sign->Trigger();
    EXPECT_EQ(sign->GetState(), 1);
    EXPECT_TRUE(badge->get_activeSelf());
    sign->Finish();
    EXPECT_FALSE(badge->get_activeSelf());
    sign->OnShowHints();
    EXPECT_FALSE(badge->get_activeSelf()) << "done: the hints come back, the badge does not";
    EXPECT_TRUE(hintA->get_activeSelf());
    sign->OnRoundEnded();
    sign->OnRoundStarted();
    EXPECT_FALSE(badge->get_activeSelf()) << "a round that starts over a done sign leaves its badge hidden";
    sign->Show();
    EXPECT_TRUE(badge->get_activeSelf());
    sign->OnRoundEnded();
    EXPECT_FALSE(badge->get_activeSelf());
    sign->OnRoundStarted();
    EXPECT_TRUE(badge->get_activeSelf()) << "available: the round's start shows it";
    sign->Finish();

    // Suppressed hints stay hidden when the sign is shown again.
    sign->SuppressHints();
    EXPECT_FALSE(hintA->get_activeSelf());
    sign->Show();
    EXPECT_FALSE(hintA->get_activeSelf());
    EXPECT_FALSE(hintB->get_activeSelf());
    EXPECT_EQ(sign->GetState(), 0);
}
} // namespace WorldVisitTest
