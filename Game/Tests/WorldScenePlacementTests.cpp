// New objects go into the scene they belong to, whether the prefab is a game object or a
// component of one.
#include "Game/Tests/WorldSceneFixture.h"
#include "Game/World/LocationTravel.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"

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
} // namespace
} // namespace WorldScenePlacementTest
