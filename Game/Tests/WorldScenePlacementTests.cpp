// New objects go into the scene they belong to, whether the prefab is a game object or a
// component of one; travelling to a location asks for its content first.
#include "Game/Common/Singleton.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Game/Server/AssetBundleService.h"
#include "Game/Tests/WorldSceneFixture.h"
#include "Game/World/LocationTravel.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixJson.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace WorldScenePlacementTest
{
namespace
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
namespace SM = ZavelEngine::SceneManagement;

class ScenePlacementTest : public WorldTest::WorldSceneFixture
{
};

TEST_F(ScenePlacementTest, CopiesLandInTheGivenSceneForGameObjectAndComponentPrefabs)
{
    // A prefab outside the city scene, as the resources hand them out.
    Ref<ZE::GameObject> prefab = ZE::GameObject::Create(Str("prefab"));
    Ref<RoundIndicator> part = prefab->AddComponent<RoundIndicator>();
    ASSERT_NE(prefab->GetSceneHandle(), scene.get_handle());

    Ref<ZE::GameObject> copy = ScenePlacement::InstantiateInScene(scene, prefab);
    EXPECT_NE(copy.Get(), prefab.Get());
    EXPECT_EQ(copy->GetSceneHandle(), scene.get_handle());

    Ref<ZE::Component> component = ScenePlacement::InstantiateInScene(scene, Ref<ZE::Component>(part.Get()));
    ASSERT_TRUE(ZE::Object::OperatorBool(component));
    EXPECT_NE(component->get_gameObject().Get(), prefab.Get()) << "a copy of the component's object";
    EXPECT_EQ(component->get_gameObject()->GetSceneHandle(), scene.get_handle());
    EXPECT_TRUE(ZE::Object::OperatorBool(component->get_gameObject()->GetComponent<RoundIndicator>()));

    // A copy of an object already in the scene stays there.
    Ref<ZE::GameObject> local = Place("local");
    EXPECT_EQ(ScenePlacement::InstantiateInScene(scene, local)->GetSceneHandle(), scene.get_handle());
}

// A build number that is no whole number: the content download ends without data.
ScriptingStringPtr NamedVersion() { return Scripting::NewString("0.1"); }

TEST_F(ScenePlacementTest, TravelAsksForTheLocationsContentBeforeItMovesThePlayer)
{
    Vantix::AddInternalCall("ZavelEngine.Application::get_version", reinterpret_cast<const void*>(&NamedVersion));
    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
    settings->OnAfterRead();
    settings->machineNames = System::Array<Vantix::StringRef>::New(0);
    Singleton<FlowController>::Create(settings);

    // Without the download service nothing moves.
    EXPECT_THROW(LocationTravel::EnterLocation(Str("docks")), Vantix::ManagedException);
    EXPECT_EQ(state->currentLocationId->ToUTF8(), "old_town");

    Ref<AssetBundleService> download = Singleton<AssetBundleService>::Create();
    LocationTravel::EnterLocation(Str("old_town")); // the first location needs none
    EXPECT_FALSE(download->IsStarted());
    LocationTravel::EnterLocation(Str("docks"));
    EXPECT_TRUE(download->IsDone()) << "finished without data";
    EXPECT_TRUE(Singleton<FlowController>::GetInstance()->GetCondition(Str(AssetBundleService::kLoadedCondition)));
    EXPECT_EQ(state->currentLocationId->ToUTF8(), "docks");
    LocationTravel::EnterLocation(Str("old_town")); // done: left alone
    EXPECT_EQ(state->currentLocationId->ToUTF8(), "old_town");
}

// A location its groups do not list still becomes current; its group stays and both misses are
// logged, not raised.
TEST_F(ScenePlacementTest, TravelRecordsTheLocationsGroupAndKeepsTheLastForAnUnlistedOne)
{
    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
    settings->OnAfterRead();
    settings->machineNames = System::Array<Vantix::StringRef>::New(0);
    Singleton<FlowController>::Create(settings);
    Singleton<AssetBundleService>::Create()->Complete(nullptr); // no content to wait for

    LocationTravel::EnterLocation(Str("docks"));
    EXPECT_EQ(state->currentLocationId->ToUTF8(), "docks");
    ASSERT_NE(state->currentGroupId.Get(), nullptr);
    EXPECT_EQ(state->currentGroupId->ToUTF8(), "harbour");

    LocationTravel::EnterLocation(Str("nowhere"));
    EXPECT_EQ(state->currentLocationId->ToUTF8(), "nowhere");
    EXPECT_EQ(state->currentGroupId->ToUTF8(), "harbour") << "the group is kept";
    EXPECT_GT(m_Log.Count("No group holds the location nowhere"), 0);
    EXPECT_GT(m_Log.Count("No state takes the trigger of the location nowhere"), 0);
}
} // namespace
} // namespace WorldScenePlacementTest
