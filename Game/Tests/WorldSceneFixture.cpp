/*
 * Builds the world a test runs in and takes it apart again. SetUp goes through SetUpWorldScene and
 * then the test's own SetUpWorld, so a subclass finds state, root, director and fleet ready. Place
 * puts objects into the shared scene, and PlaceCab and Mark complete them by wiring references by
 * hand. The game clock reads the static s_Now, which each SetUpWorldScene sets back to the same
 * start.
 */
#include "Game/Tests/WorldSceneFixture.h"

#include "Game/Common/Singleton.h"
#include "Game/Components/CameraController.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/World/WorldComponents.h"
#include "Game/World/WorldConstants.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/TagManager.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixException.h"

namespace WorldTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
namespace SM = ZavelEngine::SceneManagement;

void WorldSceneFixture::SetUp()
{
    try
    {
        SetUpWorldScene();
        // A failed ASSERT inside SetUpWorldScene returns from that method only, so without this
        // check SetUpWorld would run on a half-built world.
        if (HasFatalFailure())
            return;
        SetUpWorld();
    }
    catch (const Vantix::ManagedException& e)
    {
        FAIL() << e.Message();
    }
}

void WorldSceneFixture::SetUpWorldScene()
{
    // Clock is never instantiated. Its functions read s_Now at each call, so Advance(1.5f), which
    // adds 1500, shows in the game time without installing the source again.
    struct Clock : WorldSceneFixture
    {
        static int64_t Now() { return s_Now; }
        static int64_t NoOffset() { return 0; }
    };
    RegisterGameClasses();
    CoreApiFixture::SetUp();
    GameRoot::ResetForTests();
    WorldCameraSettings::Reset();
    m_Nav.islands = {{-200, -200, 200, 200}};
    m_Nav.Install();
    s_Now = 1700000000000;
    GameClock::SetTimeSource(&Clock::Now, &Clock::NoOffset);
    Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
    md->root = Str(GameTest::ContentFolder().c_str());
    Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
    Singleton<MessageBus>::Create();
    state = Vantix::New<PlayerState>();
    state->currentLocationId = Str("old_town");
    root = Singleton<GameServices>::Create(state.Get(), false);
    state->cabbies->Set(Str("ann"), Vantix::New<CabbieRecord>());
    // A refused unlock ends the method here, before the scene, director and fleet exist.
    ASSERT_TRUE(root->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));

    // The scene has to exist before the first Place, which moves its object into it.
    scene = SM::SceneManager::CreateScene(Str("city"));
    director = Place("director")->AddComponent<WorldDirector>();
    fleet = Place("fleet")->AddComponent<CabFleet>();
    director->fleet = fleet.Get();
}

void WorldSceneFixture::InstallWorldTags()
{
    TagManager* tags = static_cast<TagManager*>(MakeObject(TagManager::kClassID));
    tags->RegisterTag(TagManager::kFirstUserTag, WorldTags::kCab);
    tags->RegisterTag(TagManager::kFirstUserTag + 1, WorldTags::kTraffic);
    GetManagerRegistry().Set(kTagManagerSlot, tags);
}

void WorldSceneFixture::TearDown()
{
    // The roots are members of the fixture, so they are emptied by hand to keep them from holding
    // world objects past the base teardown.
    director = nullptr;
    fleet = nullptr;
    state = nullptr;
    root = nullptr;
    WorldCameraSettings::Reset();
    GameRoot::ResetForTests();
    GameClock::SetTimeSource(nullptr);
    CoreApiFixture::TearDown();
}

Ref<ZE::GameObject> WorldSceneFixture::Place(const char* name, ZE::Vector3 at)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str(name));
    go->get_transform()->set_position(at);
    // A created object does not start in the city scene, so it is moved there explicitly.
    SM::SceneManager::MoveGameObjectToScene(go, scene);
    return go;
}
WorldSceneFixture::PlacedCab WorldSceneFixture::PlaceCab(ZE::Vector3 at)
{
    PlacedCab placed;
    placed.object = Place("taxi", at);
    placed.object->set_tag(Str(WorldTags::kCab));
    placed.controller = placed.object->AddComponent<TaxiController>();
    placed.cab = placed.object->AddComponent<TaxiCab>();
    placed.object->AddComponent<TaxiControllerLink>()->controller = placed.controller.Get();
    // The district is the one SetUpWorldScene unlocks.
    fleet->AddCab(placed.cab.Get(), Str("market"));
    placed.controller->set_enabled(false);
    return placed;
}

void WorldSceneFixture::Mark(Ref<ZE::GameObject> go, Earnable* earnable, const char* id)
{
    earnable->id = Str(id);
    Ref<ZE::GameObject> sign = ZE::GameObject::Create(Str("sign"));
    sign->get_transform()->SetParent(go->get_transform());
    earnable->marker = sign->AddComponent<EarnableMarker>();
}
} // namespace WorldTest
