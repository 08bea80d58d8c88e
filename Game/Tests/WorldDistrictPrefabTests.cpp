// The district effect a cab's visit drops into the city: the world director loads the prefab the
// master data names for the cab's district through the engine's resources, makes it where the
// visit happened and takes it away ten seconds later. The scene is the world fixture's with one
// cab of the market district (Ann's) and a drive-through gate; the frames run the preload
// manager's main-thread step, as the player's loop on a fixed clock does.
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Common/Singleton.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/Tests/WorldSceneFixture.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Scripting/TextAsset.h"

namespace WorldDistrictPrefabTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using ZE::Vector3;

class DistrictPrefabTest : public WorldTest::WorldSceneFixture
{
protected:
    void SetUpWorld() override
    {
        Singleton<DevConsole>::Create();
        InstallWorldTags();
        m_Resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, m_Resources);

        cabObject = PlaceCab(Vector3(0, 0, -5)).object;
        Frame();
    }
    void TearDown() override
    {
        cabObject = nullptr;
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        WorldSceneFixture::TearDown();
    }

    // A prefab under a resource path, turned so a copy made with the prefab's rotation shows it.
    Zavel::GameObject* Prefab(const std::string& path)
    {
        Zavel::GameObject* go = MakeGameObject("cheer");
        Wrapper<ZE::GameObject>(go)->get_transform()->set_rotation(ZE::Quaternion::FromEulerDegrees(-90.0f, 0.0f, 0.0f));
        m_Resources->AddResource(path, PPtr<Object>(go));
        return go;
    }
    // A frame of the loop with the loads' main-thread step first; as on the player's fixed
    // clock, a load queued before a frame is done in it.
    void LoopFrame(float dt)
    {
        GetPreloadManager()->SetCompleteLoadsEachFrame(true);
        GetPreloadManager()->UpdateFrame();
        Frame(dt);
    }
    // The copies of the prefab among the scene's roots.
    Vantix::RootedVector<Ref<ZE::GameObject>> Copies()
    {
        Vantix::RootedVector<Ref<ZE::GameObject>> found;
        for (Ref<ZE::GameObject> go : *scene.GetRootGameObjects())
            if (go->get_name()->ToUTF8() == "cheer(Clone)")
                found.push_back(go);
        return found;
    }
    // A drive-through gate at `at` that the cab has just been let through.
    Ref<DriveThroughEarnable> OpenGate(Vector3 at)
    {
        Ref<DriveThroughEarnable> gate = PlaceEarnable<DriveThroughEarnable>("gate", at);
        gate->blocker = gate->get_gameObject()->AddComponent<RoundIndicator>();
        Frame();
        gate->state = 5;
        gate->Interact(true);
        gate->Activate();
        return gate;
    }

    ResourceManager* m_Resources = nullptr;
    Vantix::Root<ZE::GameObject> cabObject;
};

TEST_F(DistrictPrefabTest, ACabThroughAGateDropsTheDistrictsEffectThereForTenSeconds)
{
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    Prefab(data->GetCabbieArtDefaults()->altArtName->ToUTF8());
    const Vector3 at(12, 0, 30);
    Ref<DriveThroughEarnable> gate = OpenGate(at);
    gate->OnCabEnter(cabObject.Get());
    ASSERT_EQ(gate->GetState(), 5) << "the visit counted";

    // The load is done within a frame or two of the loop.
    for (int i = 0; i < 4 && Copies().empty(); ++i)
        LoopFrame(0.1f);
    Vantix::RootedVector<Ref<ZE::GameObject>> copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    Ref<ZE::Transform> t = copies[0]->get_transform();
    EXPECT_NEAR(Vector3::Magnitude(t->get_position() - at), 0.0f, 1e-4f);
    EXPECT_NEAR(ZE::Quaternion::Angle(t->get_rotation(), ZE::Quaternion::FromEulerDegrees(-90.0f, 0.0f, 0.0f)), 0.0f, 0.5f) << "degrees";

    // Still there just before its ten seconds, gone after them.
    for (int i = 0; i < 95; ++i)
        LoopFrame(0.1f);
    EXPECT_EQ(Copies().size(), 1u);
    for (int i = 0; i < 10; ++i)
        LoopFrame(0.1f);
    EXPECT_TRUE(Copies().empty());
}

// The name comes from the district's assigned cabbie, the defaults standing in; a name with no
// game object behind it (none at all, or a text) places nothing.
TEST_F(DistrictPrefabTest, TheNameIsTheAssignedCabbiesSecondArtOrTheDefaultsAndOnlyAGameObjectIsPlaced)
{
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    const std::string fallback = data->GetCabbieArtDefaults()->altArtName->ToUTF8();
    ASSERT_FALSE(fallback.empty()) << "the master data names the default";
    EXPECT_EQ(WorldDirector::DistrictPrefabName(Str("market"))->ToUTF8(), fallback) << "Ann has no second art of her own";
    EXPECT_EQ(WorldDirector::DistrictPrefabName(Str("piers"))->ToUTF8(), fallback) << "not owned";
    EXPECT_EQ(WorldDirector::DistrictPrefabName(nullptr)->ToUTF8(), fallback);
    data->GetCabbieDefinitions()->Get(Str("ann"))->altArtName = Str("ann_cheer");
    EXPECT_EQ(WorldDirector::DistrictPrefabName(Str("market"))->ToUTF8(), "ann_cheer");

    TextAsset* text = static_cast<TextAsset*>(MakeObject(TextAsset::kClassID));
    text->SetName("cheer");
    m_Resources->AddResource("ann_cheer", PPtr<Object>(text));
    director->SpawnDistrictPrefab(Str("market"), 1, 0, 1);
    data->GetCabbieDefinitions()->Get(Str("ann"))->altArtName = Str("nothing_here");
    director->SpawnDistrictPrefab(Str("market"), 2, 0, 2);
    for (int i = 0; i < 5; ++i)
        LoopFrame(0.1f);
    EXPECT_TRUE(Copies().empty());
    EXPECT_TRUE(director->get_enabled()) << "the director goes on";

    Prefab("ann_cheer_prefab");
    data->GetCabbieDefinitions()->Get(Str("ann"))->altArtName = Str("ann_cheer_prefab");
    director->SpawnDistrictPrefab(Str("market"), 3, 0, 3);
    for (int i = 0; i < 3; ++i)
        LoopFrame(0.1f);
    EXPECT_EQ(Copies().size(), 1u);
    data->GetCabbieDefinitions()->Get(Str("ann"))->altArtName = nullptr;
}

// Every name the director may ask for is a prefab of the game's project.
TEST(DistrictPrefabContent, EverySecondArtNameTheDirectorLoadsIsAPrefabOfTheProject)
{
    const std::string root = std::string(ZAVEL_SOURCE_DIR) + "/Content/";
    const nlohmann::json project = nlohmann::json::parse(std::ifstream(root + "Game/project.json"));
    auto isPrefab = [&](const std::string& path) {
        for (const nlohmann::json& p : project.value("prefabs", nlohmann::json::array()))
            if (p["path"] == path)
                return std::ifstream(root + p["source"].get<std::string>()).good();
        return false;
    };
    const nlohmann::json defaults = nlohmann::json::parse(std::ifstream(GameTest::ContentFolder() + "/Common/cabbieArtDefaults.json"));
    EXPECT_TRUE(isPrefab(defaults["altArtName"].get<std::string>())) << defaults["altArtName"];
    for (const char* cabbie : {"ann", "bo", "cy"})
    {
        const nlohmann::json c = nlohmann::json::parse(std::ifstream(GameTest::ContentFolder() + "/cabbieDefinitions/" + cabbie + ".json"));
        if (c.contains("altArtName"))
        {
            EXPECT_TRUE(isPrefab(c["altArtName"].get<std::string>())) << cabbie;
        }
    }
}
} // namespace WorldDistrictPrefabTest
