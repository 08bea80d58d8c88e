// The cab fleet over the world fixture: spawn points placed in the scenes, each district's cab
// made from the prefab its name loads (the default standing in), the assigned cabbie's decoration
// on a new cab, the camera held on a special passenger's cab, a district's income paid through its
// cab, and the draws of a traffic car's crash. Loads run the preload manager's main-thread step
// before each frame, as the player's loop on a fixed clock does.
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Components/CameraController.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/WorldSceneFixture.h"
#include "Game/World/CurvedWorld.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Core/Utilities/EngineRandom.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Scripting/TextAsset.h"

namespace WorldFleetTest
{
namespace
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using ZE::Vector3;

class FleetTest : public WorldTest::WorldSceneFixture
{
protected:
    void SetUpWorld() override
    {
        m_Resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, m_Resources);
        points = fleet->get_gameObject()->AddComponent<SpawnPointSet>();
        points->points = System::Array<Vector3>::New(1);
        (*points->points)[0] = Vector3(40, 0, 5);
        fleet->spawnPoints = points.Get();
    }
    void TearDown() override
    {
        points = nullptr;
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        WorldSceneFixture::TearDown();
    }
    // An inactive cab as a scene keeps its template: a controller left off (no rigidbody here)
    // and the cab with two decoration points.
    Ref<ZE::GameObject> CabTemplate(const char* name)
    {
        Ref<ZE::GameObject> go = Place(name);
        go->SetActive(false);
        go->AddComponent<TaxiController>()->set_enabled(false);
        Ref<TaxiCab> cab = go->AddComponent<TaxiCab>();
        cab->decorationPoints = Vantix::New<Vantix::List<Ref<ZE::GameObject>>>();
        for (const char* point : {"roof", "boot"})
        {
            Ref<ZE::GameObject> p = ZE::GameObject::Create(Str(point));
            p->get_transform()->SetParent(go->get_transform());
            p->get_transform()->set_localPosition(Vector3(0, 1, 0));
            cab->decorationPoints->Add(p);
        }
        return go;
    }
    // An object among the resources under the path (the table keeps paths in lower case).
    void AddResource(const std::string& path, Ref<ZE::Object> object) { m_Resources->AddResource(path, PPtr<Object>(object->GetInstanceID())); }
    // A frame of the loop with the loads' main-thread step first: a load queued before a frame is
    // done in it.
    void LoopFrame()
    {
        GetPreloadManager()->SetCompleteLoadsEachFrame(true);
        GetPreloadManager()->UpdateFrame();
        Frame();
    }

    ResourceManager* m_Resources = nullptr;
    Vantix::Root<SpawnPointSet> points;
};

TEST_F(FleetTest, SpawnPointsPlacedInTheScenesJoinTheListedOnesAndInactiveOnesAreLeftOut)
{
    Place("point", Vector3(10, 0, 0))->AddComponent<SpawnPoint>();
    Ref<ZE::GameObject> off = Place("parked point", Vector3(20, 0, 0));
    off->AddComponent<SpawnPoint>();
    off->SetActive(false);
    fleet->Start();
    ASSERT_EQ(points->GetCapacity(), 2);
    EXPECT_FLOAT_EQ((*points->points)[0].x, 40) << "the listed point stays first";
    EXPECT_FLOAT_EQ((*points->points)[1].x, 10);

    // A fleet given no set makes one of the points it finds.
    Ref<CabFleet> bare = Place("bare fleet")->AddComponent<CabFleet>();
    bare->Start();
    ASSERT_NE(bare->spawnPoints.Get(), nullptr);
    ASSERT_EQ(bare->spawnPoints->GetCapacity(), 1);
    EXPECT_FLOAT_EQ((*bare->spawnPoints->points)[0].x, 10);
}

// The master data names no cab prefab for any district, so each owned district gets the default
// at the fleet's start, without a load; a named prefab is placed once its load is done, and a
// name that loads no game object falls back to the default.
TEST_F(FleetTest, ADistrictsCabComesFromItsNamedPrefabOnceLoadedAndFromTheDefaultOtherwise)
{
    fleet->defaultCabPrefab = CabTemplate("default cab");
    Frame();
    ASSERT_EQ(fleet->GetCabCount(), 1) << "the owned market's cab, at once";
    EXPECT_EQ(fleet->pendingLoads->Count(), 0);
    EXPECT_EQ(fleet->cabs->At(0)->get_gameObject()->get_name()->ToUTF8(), "default cab(Clone)");
    EXPECT_EQ(fleet->cabs->At(0)->GetDistrictId()->ToUTF8(), "market");
    EXPECT_FLOAT_EQ(fleet->cabs->At(0)->get_transform()->get_position().x, 40) << "at the spawn point";

    AddResource("cabs/market", CabTemplate("market cab"));
    TextAsset* text = static_cast<TextAsset*>(MakeObject(TextAsset::kClassID));
    text->SetName("text");
    m_Resources->AddResource("cabs/text", PPtr<Object>(text));
    struct Case
    {
        const char* name;
        const char* made;
    } cases[] = {
        {"cabs/market", "market cab(Clone)"},
        {"cabs/text", "default cab(Clone)"},
        {"cabs/nothing", "default cab(Clone)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int32_t before = fleet->GetCabCount();
        fleet->RequestCab(Str("market"), Str(c.name));
        EXPECT_EQ(fleet->GetCabCount(), before) << "not before its load is done";
        for (int i = 0; i < 4 && fleet->GetCabCount() == before; ++i)
            LoopFrame();
        ASSERT_EQ(fleet->GetCabCount(), before + 1);
        EXPECT_EQ(fleet->pendingLoads->Count(), 0);
        Ref<TaxiCab> cab = fleet->cabs->At(before);
        EXPECT_EQ(cab->get_gameObject()->get_name()->ToUTF8(), c.made);
        EXPECT_EQ(cab->GetOwner().Get(), fleet.Get().Get());
        EXPECT_EQ(cab->get_transform()->get_parent().Get(), fleet->get_transform().Get());
        EXPECT_TRUE(cab->get_gameObject()->get_activeSelf());
    }
}

// A district whose definition names a cab prefab gets that cab once its load is done, not the
// default at once.
TEST_F(FleetTest, ADistrictsDefinitionNamesTheCabPrefabTheFleetLoadsForIt)
{
    fleet->defaultCabPrefab = CabTemplate("default cab");
    AddResource("cabs/market", CabTemplate("market cab"));
    Ref<DistrictDefinition> market =
        Singleton<MasterDataManager>::GetInstance()->GetData()->GetDistrictDefinitions()->Get(Str("market"));
    market->thirdKey = Str("cabs/market");
    EXPECT_EQ(CabFleet::CabPrefabName(Str("market"))->ToUTF8(), "cabs/market");
    EXPECT_EQ(CabFleet::CabPrefabName(Str("nowhere"))->ToUTF8(), "");
    Frame();
    EXPECT_EQ(fleet->GetCabCount(), 0) << "not before its load is done";
    EXPECT_EQ(fleet->pendingLoads->Count(), 1);
    for (int i = 0; i < 4 && fleet->GetCabCount() == 0; ++i)
        LoopFrame();
    ASSERT_EQ(fleet->GetCabCount(), 1);
    EXPECT_EQ(fleet->cabs->At(0)->get_gameObject()->get_name()->ToUTF8(), "market cab(Clone)");
    EXPECT_EQ(fleet->cabs->At(0)->GetDistrictId()->ToUTF8(), "market");
}

TEST_F(FleetTest, ANewCabWearsItsCabbiesDecorationOnEveryPointOnceTheDecorationIsLoaded)
{
    const std::string decoration = Singleton<MasterDataManager>::GetInstance()->GetNameLookup()->GetCabbieArtName(Str("ann"))->ToUTF8();
    ASSERT_FALSE(decoration.empty());
    Ref<ZE::GameObject> ribbon = Place("ribbon", Vector3(7, 7, 7));
    AddResource(decoration, ribbon);
    fleet->defaultCabPrefab = CabTemplate("default cab");
    Frame();
    ASSERT_EQ(fleet->GetCabCount(), 1);
    Ref<TaxiCab> cab = fleet->cabs->At(0);
    for (int i = 0; i < 4 && cab->decorationRequest.Get() != nullptr; ++i)
        LoopFrame();
    EXPECT_EQ(cab->decorationRequest.Get(), nullptr) << "taken once";
    for (Ref<ZE::GameObject> point : *cab->decorationPoints)
    {
        ASSERT_EQ(point->get_transform()->get_childCount(), 1) << point->get_name()->ToUTF8();
        Ref<ZE::Transform> made = point->get_transform()->GetChild(0);
        EXPECT_EQ(made->get_gameObject()->get_name()->ToUTF8(), "ribbon(Clone)");
        EXPECT_FLOAT_EQ(Vector3::Magnitude(made->get_localPosition()), 0.0f);
    }
    LoopFrame();
    EXPECT_EQ(cab->decorationPoints->At(0)->get_transform()->get_childCount(), 1) << "dressed once";

    // A district nobody drives asks for no decoration; a load of no game object dresses nothing.
    Ref<TaxiCab> idle = fleet->SpawnCab(CabTemplate("spare cab"), Str("piers"));
    EXPECT_EQ(idle->decorationRequest.Get(), nullptr);
    idle->SetDecorationRequest(ZE::Resources::LoadAsync(Str("nothing/here"), ZE::TypeOf<ZE::GameObject>()));
    for (int i = 0; i < 4 && idle->decorationRequest.Get() != nullptr; ++i)
        LoopFrame();
    EXPECT_EQ(idle->decorationRequest.Get(), nullptr);
    EXPECT_EQ(idle->decorationPoints->At(0)->get_transform()->get_childCount(), 0);
}

// The camera holds on the cab that picks up a special passenger and lets go a while after the
// ride starts; other passengers leave the camera alone.
TEST_F(FleetTest, TheCameraFollowsTheCabOfASpecialPassengerUntilAfterTheRideStarts)
{
    InstallWorldTags();
    Ref<CurvedWorldController> bend = ZE::GameObject::Create(Str("bend"))->AddComponent<CurvedWorldController>();
    bend->Awake();
    bend->bendEnabled = false;
    Ref<ZE::GameObject> eye = ZE::GameObject::Create(Str("main camera"));
    eye->set_tag(Str("MainCamera"));
    eye->AddComponent<ZE::Camera>();
    Ref<CameraController> cam = eye->AddComponent<CameraController>();
    cam->Start();
    cam->modeTimer = cam->zoomDuration; // the first return home is over
    director->Start();
    ASSERT_EQ(director->cameraController.Get(), cam.Get());

    struct Case
    {
        const char* name;
        bool special;
    } cases[] = {{"ordinary", false}, {"special", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cam->holdFollow = false;
        cam->requestedMode = 0;
        director->CancelInvoke();
        Ref<ZE::GameObject> taxi = Place("taxi", Vector3(0, 0, 20));
        taxi->AddComponent<TaxiController>()->set_enabled(false);
        Ref<TaxiCab> cab = taxi->AddComponent<TaxiCab>();
        fleet->AddCab(cab, Str("market"));
        cab->Start();
        Ref<ZE::GameObject> stand = Place("stand", Vector3(10, 0, 0));
        Ref<ZE::GameObject> pinObject = ZE::GameObject::Create(Str("pin"));
        pinObject->get_transform()->SetParent(stand->get_transform());
        Ref<PassengerPin> pin = c.special ? Ref<PassengerPin>(pinObject->AddComponent<SpecialPassengerPin>())
                                          : Ref<PassengerPin>(pinObject->AddComponent<OrdinaryPassengerPin>());
        Ref<QueuedDestination> leg = Vantix::New<QueuedDestination>(Ref<System::Object>(cab->GetController().Get()));
        leg->SetTargetAtParent(pin);

        cab->OnPassengerBoarded(leg);
        EXPECT_EQ(cam->holdFollow, c.special);
        if (c.special)
        {
            EXPECT_EQ(cam->modeTarget.Get(), taxi.Get());
        }
        EXPECT_FALSE(director->IsInvoking(Str(WorldDirector::kFocusEndMethod)));
        cab->OnRideStarted(leg);
        EXPECT_EQ(cab->IsCarryingSpecial(), c.special);
        EXPECT_EQ(director->IsInvoking(Str(WorldDirector::kFocusEndMethod)), c.special);
    }
}

TEST_F(FleetTest, ACabPaysItsDistrictsIncomeForSecondsIntoCash)
{
    Ref<ZE::GameObject> taxi = Place("taxi");
    taxi->AddComponent<TaxiController>()->set_enabled(false);
    Ref<TaxiCab> cab = taxi->AddComponent<TaxiCab>();
    fleet->AddCab(cab, Str("market"));
    const BigInt cash = root->GetCash();
    const BigInt paid = cab->PayDistrictIncome(30);
    EXPECT_GT(paid, BigInt(0));
    EXPECT_EQ(root->GetCash(), cash + paid);
    EXPECT_EQ(root->GetDistrictHandle(Str("market"))->PayInstantTrips(30), paid) << "the district's own payment";
    EXPECT_EQ(cab->PayDistrictIncome(0), BigInt(0));
}

// A crash draws the launch only where more than one district is owned, then the district show,
// from the engine's generator (the physics of the crash are not in this binary: the draws are
// taken alone).
TEST_F(FleetTest, ACrashDrawsTheLaunchOnlyWhereOneMayHappenAndTheShowAfterIt)
{
    // The generator's next draws, the generator left where it was.
    auto peek = [](int n) {
        const EngineRandomState kept = GetEngineRandomState();
        std::vector<float> d;
        for (int i = 0; i < n; ++i)
            d.push_back(ZE::Random::Range(0.0f, 1.0f));
        GetEngineRandomState() = kept;
        return d;
    };
    struct Case
    {
        const char* name;
        int32_t districts;
        size_t showDraw; // the draw the district show compares
    } cases[] = {{"one district", 1, 0}, {"two districts", 2, 1}};
    for (const Case& c : cases)
        for (bool below : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (below ? ", shown" : ", plain"));
            SeedEngineRandom(below ? 11 : 12);
            const std::vector<float> d = peek(3);
            // The show chance just above, or at, the draw it is compared with; no launch.
            const float chance = below ? d[c.showDraw] + 1e-6f : d[c.showDraw];
            EXPECT_EQ(TrafficCar::DrawOutcome(c.districts, 0.0f, chance), below ? TrafficCar::kDistrictShow : TrafficCar::kPlain);
            EXPECT_FLOAT_EQ(ZE::Random::Range(0.0f, 1.0f), d[c.showDraw + 1]) << "no further draw";
        }
    // Two districts: the first draw decides the launch.
    SeedEngineRandom(13);
    const std::vector<float> d = peek(2);
    EXPECT_EQ(TrafficCar::DrawOutcome(2, d[0] + 1e-6f, 0.0f), TrafficCar::kLaunch);
    SeedEngineRandom(13);
    EXPECT_EQ(TrafficCar::DrawOutcome(1, 1.0f, 0.0f), TrafficCar::kPlain) << "never launched with one district";
}

// Each outcome pays the current location's crash reward of its place; a location that lists
// fewer pays nothing for the rest.
TEST_F(FleetTest, ACrashPaysTheLocationsRewardOfItsOutcome)
{
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    ASSERT_NE(here.Get(), nullptr);
    here->crashRewards = Vantix::New<Vantix::List<BigInt>>();
    here->crashRewards->Add(BigInt(4));
    here->crashRewards->Add(BigInt(9));
    EXPECT_EQ(TrafficCar::RewardFor(TrafficCar::kPlain), BigInt(4));
    EXPECT_EQ(TrafficCar::RewardFor(TrafficCar::kDistrictShow), BigInt(9));
    EXPECT_EQ(TrafficCar::RewardFor(TrafficCar::kLaunch), BigInt(0));
}
} // namespace
} // namespace WorldFleetTest
