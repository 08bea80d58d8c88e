// Jumps, boost gates and special passengers in a scene with a world director, a fleet of one cab
// and a stand-in navigation mesh, on a fixed game clock: a path that crosses a tapped jump is
// woven over it and the landing pays; a gate rewards each district once per opening and only
// cabs driving its way; a special passenger takes its names and worth from the location.
#include <string>
#include <utility>

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/WorldSceneFixture.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Objects/TagManager.h"

namespace WorldJumpTest
{
using namespace Game;
// The camera requests heard on the message bus: what the last one looks at.
int s_Requests = 0;
ZavelEngine::GameObject* s_LastLook = nullptr;
struct CameraEar : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CameraEar);
    void OnAtTransformRequest(CameraModeRequest request)
    {
        ++s_Requests;
        s_LastLook = request.lookTarget.Get();
    }
};
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using ZE::Vector3;

class JumpGateTest : public WorldTest::WorldSceneFixture
{
protected:
    void SetUpWorld() override
    {
        Singleton<DevConsole>::Create();
        InstallWorldTags();
        DiscoveryService::GetCurrentLocationEntry()->gateAmount = BigInt(40);
        DiscoveryService::GetCurrentLocationEntry()->jumpAmount = BigInt(70);
        PlacedCab placed = PlaceCab();
        controller = std::move(placed.controller);
        cab = std::move(placed.cab);
        cabObject = std::move(placed.object);
        Frame();
        controller->director = director.Get();
    }
    Ref<ZE::Transform> Point(const char* name, Vector3 at) { return Place(name, at)->get_transform(); }
    // A jump along +x from -5 to 5 (exit at 10) whose zone covers the stretch between.
    Ref<TaxiJump> Jump()
    {
        Ref<TaxiJump> jump = PlaceEarnable<TaxiJump>("ramp", Vector3(0, 0, 0));
        jump->takeOffPoint = Point("take off", Vector3(-5, 0, 0));
        jump->landingPoint = Point("landing", Vector3(5, 0, 0));
        jump->exitPoint = Point("exit", Vector3(10, 0, 0));
        Ref<BoxZone> zone = Place("zone")->AddComponent<BoxZone>();
        zone->size = Vector3(10, 4, 4);
        jump->triggerZone = zone;
        return jump;
    }

    Vantix::Root<TaxiController> controller;
    Vantix::Root<TaxiCab> cab;
    Vantix::Root<ZE::GameObject> cabObject;
};

TEST_F(JumpGateTest, APathCrossingATappedJumpIsWovenOverItAndTheLandingPaysOnce)
{
    Ref<TaxiJump> jump = Jump();
    jump->landingValueA = 0.0f;
    jump->landingValueB = 1.5f;
    Frame();
    ASSERT_EQ(director->GetJumps()->Count(), 1);
    EXPECT_FLOAT_EQ(jump->GetLandingValueA(), 0.01f) << "corrected at the start";
    EXPECT_FLOAT_EQ(jump->GetLandingValueB(), 1.0f);

    // Lit and not yet tapped: not available, so a crossing path stays straight.
    jump->state = 5;
    jump->Light(true, Vector3(), Vector3());
    EXPECT_EQ(jump->GetState(), 1);
    cab->get_transform()->set_position(Vector3(-30, 0, 0));
    ASSERT_TRUE(controller->StartDestination(Vantix::New<QueuedDestination>(Ref<System::Object>(controller.Get()), Vector3(30, 0, 0)), true));
    EXPECT_EQ(controller->GetCorners()->Length(), 2);

    // Tapped (a cab is found), the jump is woven in: corners before the crossing, take-off,
    // landing, exit, then the way on; the landing index points at the landing point.
    jump->OnTapped();
    ASSERT_EQ(jump->GetState(), 2);
    ASSERT_TRUE(controller->StartDestination(Vantix::New<QueuedDestination>(Ref<System::Object>(controller.Get()), Vector3(30, 0, 0)), true));
    EXPECT_EQ(jump->GetState(), 3) << "reserved for this cab";
    Vantix::ArrayRef<Vector3> corners = controller->GetCorners();
    ASSERT_EQ(corners->Length(), 6);
    const float xs[] = {-30, -5, 5, 10, 10, 30};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ((*corners)[i].x, xs[i]) << i;
    EXPECT_EQ(controller->GetLandingIndex(), 2);
    EXPECT_EQ(controller->GetCurrentJump().Get(), jump.Get());

    // Landing in any state but reserved does nothing; reserved, it pays the location's jump
    // amount (not its gate amount) once.
    jump->state = 2;
    jump->OnLanded(cab.Get());
    EXPECT_EQ(root->GetCash(), BigInt(0));
    jump->state = 3;
    jump->OnLanded(cab.Get());
    EXPECT_EQ(root->GetCash(), BigInt(70));
    EXPECT_EQ(jump->GetState(), 5);
    jump->OnLanded(cab.Get());
    EXPECT_EQ(root->GetCash(), BigInt(70));
    EXPECT_EQ(root->GetStats()->GetCounterN(7), BigInt(1)) << "the visit is counted";
}

// With look-at-cab set, the landing's camera request looks at the cab's own look object when it
// has one, else at the cab; without it the request looks at nothing.
TEST_F(JumpGateTest, TheLandingsCameraLooksAtTheCabsLookObjectWhenItHasOne)
{
    Vantix::RegisterManagedClass<CameraEar>();
    Ref<ZE::GameObject> ear = Place("ear");
    ear->AddComponent<CameraEar>();
    Singleton<MessageBus>::GetInstance()->AddListener(ear);
    Ref<ZE::GameObject> look = Place("look");
    struct Case
    {
        bool lookAtCab;
        bool hasLookObject;
        ZE::GameObject* want;
    };
    for (const Case& c : {Case{true, true, look.Get()}, Case{true, false, cabObject.Get().Get()}, Case{false, true, nullptr}})
    {
        Ref<TaxiJump> jump = Jump();
        jump->cameraTarget = Place("camera target");
        jump->lookAtCab = c.lookAtCab;
        cab->lookObject = c.hasLookObject ? look : nullptr;
        jump->state = 3;
        s_Requests = 0;
        s_LastLook = reinterpret_cast<ZE::GameObject*>(1);
        jump->OnLanded(cab.Get());
        EXPECT_EQ(s_Requests, 1);
        EXPECT_EQ(s_LastLook, c.want) << c.lookAtCab << " " << c.hasLookObject;
    }
}

TEST_F(JumpGateTest, ASegmentCrossesAJumpWithin25DegreesOfItsDirectionThroughItsZone)
{
    Ref<TaxiJump> jump = Jump();
    Frame();
    struct Case
    {
        float degrees;
        float offset; // of the segment's middle from the zone, sideways
        bool crosses;
    };
    for (const Case& c : {Case{0, 0, true}, Case{25, 0, true}, Case{25.1f, 0, false}, Case{0, 5, false}, Case{180, 0, false}})
    {
        const float r = c.degrees * 3.14159265f / 180.0f;
        const Vector3 along(std::cos(r) * 20.0f, 0, std::sin(r) * 20.0f);
        const Vector3 middle(0, 0, c.offset);
        EXPECT_EQ(jump->CrossesSegment(middle - along * 0.5f, middle + along * 0.5f), c.crosses) << c.degrees << " " << c.offset;
    }
}

TEST_F(JumpGateTest, AnOpenBoostGateRewardsEachDistrictOnceAlongItsDirectionThenLightsAgain)
{
    Ref<BoostGate> gate = PlaceEarnable<BoostGate>("gate", Vector3(0, 0, 0));
    EXPECT_NO_THROW(gate->Step()) << "a gate that is not open never reads its direction";
    gate->directionStart = Point("ahead", Vector3(2, 0, 0));
    gate->directionEnd = Point("behind", Vector3(-2, 0, 0));
    gate->openTime = 10.0f;
    Frame();
    gate->settingsValue = 30.0f;
    gate->closedTime = s_Now;
    gate->state = 5;
    gate->OnBodyEnter(cabObject.Get()); // tagged by its controller link
    gate->OnBodyEnter(Place("untagged"));
    ASSERT_EQ(gate->CountInside(), 1);

    // Idle: nothing paid. Tapped while idle: nothing opens.
    gate->Step();
    gate->Activate();
    EXPECT_EQ(gate->GetState(), 5);
    EXPECT_EQ(root->GetCash(), BigInt(0));

    // After the cooldown it lights itself; the tap opens it.
    Advance(30.0f);
    gate->Step();
    ASSERT_EQ(gate->GetState(), 1);
    gate->Activate();
    ASSERT_EQ(gate->GetState(), 2);

    // Facing against the gate's way: nothing. Along it: paid once, boosted.
    cabObject->get_transform()->set_rotation(ZE::Quaternion::FromEulerDegrees(0, -90, 0));
    gate->Step();
    EXPECT_EQ(root->GetCash(), BigInt(0));
    cabObject->get_transform()->set_rotation(ZE::Quaternion::FromEulerDegrees(0, 90, 0));
    gate->Step();
    EXPECT_EQ(root->GetCash(), BigInt(40));
    EXPECT_TRUE(controller->IsBoosted());
    gate->Step();
    EXPECT_EQ(root->GetCash(), BigInt(40)) << "the district was rewarded in this opening";

    // It closes after its open time; the next opening rewards the district again.
    Advance(10.0f);
    gate->Step();
    EXPECT_EQ(gate->GetState(), 5);
    Advance(30.0f);
    gate->Step();
    gate->Activate();
    gate->Step();
    EXPECT_EQ(root->GetCash(), BigInt(80));

    // A cab destroyed inside is dropped on the next step.
    ZE::Object::DestroyImmediate(cabObject.Get());
    gate->Step();
    EXPECT_EQ(gate->CountInside(), 0);
}

TEST_F(JumpGateTest, ASpecialPassengerTakesItsLocationsNamesAndWorth)
{
    Ref<SpecialPassengerPin> pin = Place("special")->AddComponent<SpecialPassengerPin>();
    EXPECT_EQ(pin->GetKind(), 2);
    EXPECT_EQ(pin->GetLocationValue(), BigInt(20)) << "the old town's kind-2 value";
    pin->spawnMark = true;
    EXPECT_EQ(pin->GetLocationValue(), BigInt(50)) << "a marked passenger takes the value after it";

    Ref<Vantix::HashSet<StringRef>> exclude = Vantix::New<Vantix::HashSet<StringRef>>();
    exclude->Add(Str("The Mayor"));
    EXPECT_EQ(SpecialPassengerPin::PickPassengerName(exclude, false)->ToUTF8(), "The Bishop");
    exclude->Add(Str("The Bishop"));
    const std::string any = SpecialPassengerPin::PickPassengerName(exclude, false)->ToUTF8();
    EXPECT_TRUE(any == "The Mayor" || any == "The Bishop") << any;
    EXPECT_EQ(exclude->Count(), 0) << "every name was taken: the exclusions start over";
    EXPECT_EQ(SpecialPassengerPin::PickPassengerName(exclude, true)->ToUTF8(), "The Duchess");

    // No list for the location and an empty default list: the empty name, with an error line.
    Ref<PickupSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings();
    const Vantix::DictionaryRef<StringRef, ListRef<StringRef>> normal = settings->normalNameTable;
    const ListRef<StringRef> fallback = settings->kind2Candidates;
    settings->normalNameTable = Vantix::New<Vantix::Dictionary<StringRef, ListRef<StringRef>>>();
    settings->kind2Candidates = Vantix::New<Vantix::List<StringRef>>();
    m_Log.messages.clear();
    EXPECT_EQ(SpecialPassengerPin::PickPassengerName(exclude, false)->ToUTF8(), "");
    EXPECT_EQ(m_Log.Count("name list is empty"), 1);
    settings->normalNameTable = normal;
    settings->kind2Candidates = fallback;
}
} // namespace WorldJumpTest

VANTIX_DEFINE(WorldJumpTest::CameraEar, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "WorldJumpTest", "CameraEar", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnAtTransformRequest);
}
