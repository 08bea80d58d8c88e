// Re-plans of a cab that drives through an open passage, in a scene with a world director, a
// fleet of one cab and a stand-in navigation mesh of two streets that only the passage joins:
// between the passage's ends the cab is off the mesh, where no path can start.
#include "Game/Common/Singleton.h"
#include "Game/Components/WorldHelpers.h"
#include "Game/Flow/FlowController.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Tests/WorldSceneFixture.h"
#include "Game/World/TaxiSettings.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Core/Utilities/EngineRandom.h"
#include "Runtime/Scripting/Bindings/ApplicationBindings.h"

namespace WorldPassageRouteTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using ZE::Vector3;

const Vector3 kWestEnd(-35, 0, 30), kEastEnd(35, 0, 30);

class PassageRouteTest : public WorldTest::WorldSceneFixture
{
protected:
    void SetUpWorld() override
    {
        Singleton<DevConsole>::Create();
        InstallWorldTags();
        // A west and an east street; the passage between them is the only way across.
        m_Nav.islands = {{-50, -10, -30, 70}, {30, -10, 50, 70}};

        controller = PlaceCab(Vector3(40, 0, 0)).controller;

        passage = PlaceEarnable<Passage>("alley", Vector3(0, 0, 30));
        passage->endA = Place("west end", kWestEnd)->get_transform();
        passage->endB = Place("east end", kEastEnd)->get_transform();
        passage->blocker = passage->get_gameObject()->AddComponent<RoundIndicator>();
        Frame(); // starts: the director, the cab and the passage
        controller->director = director.Get();
        passage->state = 2; // tapped: open
    }
    // A ride's drop-off leg (anchored at a component: the kind that plans through passages).
    Ref<QueuedDestination> DropOff(Vector3 at)
    {
        Ref<PassengerDestination> there = Place("there", at)->AddComponent<PassengerDestination>();
        Ref<QueuedDestination> leg = Vantix::New<QueuedDestination>(Ref<System::Object>(controller.Get()));
        leg->SetTargetAtComponent(Place("rider")->AddComponent<DestinationTarget>(), there);
        return leg;
    }
    // The cab has reached the near end and drives on to the far one, now at `x` in the passage.
    void DriveIntoPassage(float x)
    {
        controller->cornerIndex = controller->firstLegCornerCount;
        controller->get_transform()->set_position(Vector3(x, 0, 30));
    }
    static void ExpectCorners(Vantix::ArrayRef<Vector3> got, std::initializer_list<Vector3> want)
    {
        ASSERT_EQ(got->Length(), static_cast<int32_t>(want.size()));
        int32_t i = 0;
        for (Vector3 p : want)
        {
            EXPECT_FLOAT_EQ((*got)[i].x, p.x) << "corner " << i;
            EXPECT_FLOAT_EQ((*got)[i].z, p.z) << "corner " << i;
            ++i;
        }
    }

    Vantix::Root<TaxiController> controller;
    Vantix::Root<Passage> passage;
};

// The stuck check re-plans every few seconds, so a cab in the passage re-plans there: before its
// trigger (the passage still reserved for it), after it (used), and once more on the re-planned
// route. Each plan keeps it going to the far end and goes on from there.
TEST_F(PassageRouteTest, ARePlanBetweenThePassageEndsGoesOnFromTheFarEnd)
{
    struct Case
    {
        const char* what;
        int32_t stateInPassage; // the passage's state while the cab is in it
        int replans;
    };
    const Vector3 home(-40, 0, 60);
    for (const Case& c : {Case{"before the trigger", 3, 1}, Case{"after the trigger", 4, 1}, Case{"twice", 3, 2}})
    {
        SCOPED_TRACE(c.what);
        passage->state = 2;
        controller->get_transform()->set_position(Vector3(40, 0, 0));
        Ref<QueuedDestination> leg = DropOff(home);
        ASSERT_TRUE(controller->StartDestination(leg, true));
        ExpectCorners(controller->GetCorners(), {Vector3(40, 0, 0), kEastEnd, kWestEnd, home});
        ASSERT_EQ(passage->GetState(), 3);

        DriveIntoPassage(-5);
        passage->state = c.stateInPassage;
        for (int r = 0; r < c.replans; ++r)
        {
            EXPECT_TRUE(controller->StartDestination(leg, false)) << "re-plan " << r;
            ExpectCorners(controller->GetCorners(), {kWestEnd, home});
            EXPECT_EQ(controller->GetCornerIndex(), 0);
        }
        EXPECT_FALSE(controller->HasPendingDestination());
        EXPECT_EQ(controller->GetCurrentDestination().Get(), leg.Get());
        EXPECT_EQ(passage->GetState(), c.stateInPassage) << "the cab keeps the passage it drives through";
        EXPECT_TRUE(controller->GetHeldPassage().Get() == passage.Get().Get());

        // Through the trigger and past the far end the cab is on the street again: a re-plan
        // there is an ordinary one.
        passage->state = 4;
        controller->cornerIndex = 1;
        controller->get_transform()->set_position(kWestEnd);
        EXPECT_TRUE(controller->StartDestination(leg, false));
        EXPECT_TRUE(controller->GetHeldPassage().Get() == nullptr);
    }
    EXPECT_EQ(m_Log.Count("found no path"), 0);
}

// A ride given up in the passage (the pin timed out) sends the cab to a spawn point from there.
TEST_F(PassageRouteTest, ANewDestinationInThePassageStartsAtTheFarEnd)
{
    const Vector3 stop(-40, 0, 0);
    ASSERT_TRUE(controller->StartDestination(DropOff(Vector3(-40, 0, 60)), true));
    DriveIntoPassage(10);
    Ref<QueuedDestination> spawn = Vantix::New<QueuedDestination>(Ref<System::Object>(controller.Get()), stop);
    EXPECT_TRUE(controller->StartDestination(spawn, true));
    ExpectCorners(controller->GetCorners(), {kWestEnd, stop});
    EXPECT_FALSE(controller->HasPendingDestination());
}
// Past the far end the cab forgets the passage it drove through, without giving it back: opened
// again and reserved by another cab, it stays that cab's when this one re-plans.
TEST_F(PassageRouteTest, PastTheFarEndTheCabForgetsThePassageItDroveThrough)
{
    Ref<QueuedDestination> leg = DropOff(Vector3(-40, 0, 60));
    ASSERT_TRUE(controller->StartDestination(leg, true));
    controller->PassCorner(0.0f); // the first corner, on the way to the passage
    EXPECT_TRUE(controller->GetHeldPassage().Get() == passage.Get().Get());
    DriveIntoPassage(-5);
    controller->PassCorner(20.0f); // between the ends, the far one not yet in reach
    EXPECT_TRUE(controller->GetHeldPassage().Get() == passage.Get().Get()) << "still between the ends";

    controller->get_transform()->set_position(kWestEnd);
    controller->PassCorner(0.0f); // the far end reached
    EXPECT_EQ(controller->GetCornerIndex(), controller->firstLegCornerCount + 1);
    EXPECT_TRUE(controller->GetHeldPassage().Get() == nullptr);

    passage->state = 3; // open again and reserved for another cab
    EXPECT_TRUE(controller->StartDestination(leg, false));
    EXPECT_EQ(passage->GetState(), 3) << "another cab's reservation is not given back";
}

// The taxi drives on the areas the flow's area variable names: read at its start for its paths and
// at every snap; with the variable unset, on every area.
TEST_F(PassageRouteTest, TheTaxiDrivesOnTheAreasTheFlowNames)
{
    ASSERT_TRUE(controller->StartDestination(DropOff(Vector3(-40, 0, 60)), true));
    EXPECT_EQ(m_Nav.lastMask, -1) << "no variable: every area";
    controller->SnapToNavMesh();
    EXPECT_EQ(m_Nav.lastSampleMask, -1);

    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
    settings->OnAfterRead();
    settings->machineNames = System::Array<Vantix::StringRef>::New(0);
    Ref<FlowController> flow = Singleton<FlowController>::Create(settings);
    controller->SnapToNavMesh();
    EXPECT_EQ(m_Nav.lastSampleMask, -1) << "a flow without the variable: every area";
    flow->SetVariable(Str(NavAreaMasks::kAreaVariable), Str("Walkable").As<System::Object>());
    const int32_t named = NavAreaMasks::FromFlowVariable();
    ASSERT_NE(named, -1);
    controller->SnapToNavMesh();
    EXPECT_EQ(m_Nav.lastSampleMask, named) << "each snap reads the variable";
    controller->Start();
    controller->get_transform()->set_position(Vector3(40, 0, 0));
    ASSERT_TRUE(controller->StartDestination(DropOff(Vector3(40, 0, 60)), true));
    EXPECT_EQ(m_Nav.lastMask, named) << "a start takes the named areas for its paths";
}

// A re-plan on the way to the passage gives it back (reserved becomes open again), so a cab that
// goes elsewhere never leaves it reserved for a cab that is not coming.
TEST_F(PassageRouteTest, ARePlanOnTheWayToThePassageGivesItBack)
{
    ASSERT_TRUE(controller->StartDestination(DropOff(Vector3(-40, 0, 60)), true));
    ASSERT_EQ(passage->GetState(), 3);
    controller->cornerIndex = 1; // past the first corner, short of the near end
    controller->get_transform()->set_position(Vector3(38, 0, 20));
    Ref<QueuedDestination> spawn = Vantix::New<QueuedDestination>(Ref<System::Object>(controller.Get()), Vector3(40, 0, 60));
    EXPECT_TRUE(controller->StartDestination(spawn, true));
    EXPECT_EQ(passage->GetState(), 2);
    EXPECT_TRUE(controller->GetHeldPassage().Get() == nullptr);
}

// Every plan draws the random wait, also for a target that then waits its fixed time: later draws
// see the same stream either way. A passage plan that fails is told once, though retried each frame.
TEST_F(PassageRouteTest, APlanDrawsItsWaitForEveryDestinationAndAFailedPassagePlanIsToldOnce)
{
    SeedEngineRandom(11);
    ASSERT_TRUE(controller->StartDestination(DropOff(Vector3(-40, 0, 60)), true));
    EXPECT_FLOAT_EQ(controller->waitTimer, TaxiSettings::TargetWaitTime());
    const float after = EngineRandomRange(0.0f, 1.0f);
    SeedEngineRandom(11);
    EngineRandomRange(TaxiSettings::WaitTimeMin(), TaxiSettings::WaitTimeMax());
    EXPECT_EQ(after, EngineRandomRange(0.0f, 1.0f));

    controller->get_transform()->set_position(Vector3(40, 0, 0));
    passage->state = 2;
    passage->endA->set_position(Vector3(0, 0, 30)); // a far end off the streets: no way on from it
    Ref<QueuedDestination> home = DropOff(Vector3(-40, 0, 60));
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(controller->StartDestination(home, true));
    EXPECT_EQ(m_Log.Count("found no path through a passage"), 1);
}
} // namespace WorldPassageRouteTest
