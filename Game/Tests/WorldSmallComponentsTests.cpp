// The theme texture on world materials, the patience bar's material and the offscreen parking of
// two objects, on engine objects: the theme and the parking holder are made the way a scene and
// the resources give them.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "Game/Common/Singleton.h"
#include "Game/Components/WorldHelpers.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Services/ThemeSprites.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/World/OffscreenParking.h"
#include "Game/World/ThemeTextureApplier.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Shader.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace WorldSmallComponentsTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using ZE::Vector3;

// Component by component, with no tolerance: a restored object is exactly where it was.
testing::AssertionResult Same(Vector3 a, Vector3 b)
{
    if (a.x == b.x && a.y == b.y && a.z == b.z)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") != (" << b.x << ", " << b.y << ", " << b.z << ")";
}

// SetUp gives each test fresh singletons and a resource manager of its own, while the recording
// device is shared by all of them. TearDown resets the singletons while the device is still set,
// and unsets it before the base teardown.
class WorldSmallComponents : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        // The game log writes once the environment is known.
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        SetGfxDevice(&Device()); // textures upload on creation
        m_Resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, m_Resources);
    }
    void TearDown() override
    {
        ReleasePreloadManager();
        // The slot is emptied so that nothing after this test finds its resource manager.
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        ResetAllSingletons();
        SetGfxDevice(nullptr);
        CoreApiFixture::TearDown();
    }

    static RecordingGfxDevice& Device()
    {
        // Allocated once and never freed, so no destructor runs on it at program exit.
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    // Each call makes a new texture, which lets a test tell by the texture's identity which sprite
    // was applied.
    static Ref<ZE::Sprite> NewSprite() { return ZE::Sprite::Create(ZE::Texture2D::Create(2, 2), ZE::Rect(0, 0, 2, 2), ZE::Vector2(0.5f, 0.5f)); }
    // A renderer whose shared material shows `texture`.
    Ref<ZE::Renderer> NewRenderer(Ref<ZE::Texture2D> texture)
    {
        // Every renderer gets a new shader and material, so a texture set on one shared material
        // cannot show up on another renderer.
        auto* shader = static_cast<::Shader*>(MakeObject(::Shader::kClassID));
        shader->SetScript(Shaders::GetBuiltinShaderText("Standard"), false);
        shader->PostLoadActivate(3);
        Ref<ZE::Material> material = ZE::Material::Create(Wrapper<ZE::Shader>(shader));
        material->set_mainTexture(texture);
        Ref<ZE::MeshRenderer> r = ZE::GameObject::Create(Str("sign"))->AddComponent<ZE::MeshRenderer>();
        r->set_sharedMaterial(material);
        return r;
    }
    // The holder prefab under its resource path: a root at `at` with anchors at the offsets.
    void HolderPrefab(Vector3 at, Vector3 firstAnchor, Vector3 secondAnchor)
    {
        Zavel::GameObject* root = MakeGameObject("holder");
        Wrapper<ZE::GameObject>(root)->get_transform()->set_position(at);
        // The order of creation matters: the first anchor becomes child 0 and the second child 1,
        // and the parking test looks them up by these indices.
        Wrapper<ZE::GameObject>(MakeGameObject("first anchor", root))->get_transform()->set_localPosition(firstAnchor);
        Wrapper<ZE::GameObject>(MakeGameObject("second anchor", root))->get_transform()->set_localPosition(secondAnchor);
        // The resources keep their paths in lower case, as the content builder writes them.
        std::string path = OffscreenParking::kHolderPath;
        // The lambda takes an unsigned char because std::tolower is undefined for negative values
        // other than EOF.
        std::transform(path.begin(), path.end(), path.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        m_Resources->AddResource(path, PPtr<Object>(root));
    }
    static Ref<ZE::GameObject> Place(const char* name, Vector3 at, Ref<ZE::GameObject> parent = nullptr)
    {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str(name));
        // The parent comes first and the local position after it, so `at` is relative to the
        // parent: (2, 0, 3) under a street at (1, 0, 1) stands at (3, 0, 4) in the world.
        if (parent.Get() != nullptr)
            go->get_transform()->SetParent(parent->get_transform(), false);
        go->get_transform()->set_localPosition(at);
        return go;
    }

    ResourceManager* m_Resources = nullptr;
};

// Appliers are added in three situations, with no theme, a theme of five sprites and one of six,
// and each is given its own frame to start in.
TEST_F(WorldSmallComponents, TheApplierPutsTheThemesSixthSpriteOnTheSharedMaterialAtStart)
{
    Ref<ZE::Texture2D> own = ZE::Texture2D::Create(2, 2);
    Ref<ZE::Renderer> before = NewRenderer(own.Get());
    ZE::GameObject::Create(Str("untextured"))->AddComponent<ThemeTextureApplier>()->renderer = before.Get();
    // Emptied so that the count below covers just the frame in which the applier starts.
    m_Log.messages.clear();
    Frame();
    EXPECT_EQ(before->get_sharedMaterial()->get_mainTexture().Get(), own.Get()) << "without a theme the material keeps its texture";
    EXPECT_EQ(m_Log.messages.size(), 0u);

    Ref<ThemeSprites> theme = ZE::GameObject::Create(Str("theme"))->AddComponent<ThemeSprites>();
    // Five sprites fill the indices 0 to 4, one short of the index 5 the applier needs.
    theme->sprites = System::Array<Ref<ZE::Sprite>>::New(5);
    for (int32_t i = 0; i < 5; ++i)
        (*theme->sprites)[i] = NewSprite();
    Ref<ZE::Renderer> short5 = NewRenderer(own.Get());
    ZE::GameObject::Create(Str("five"))->AddComponent<ThemeTextureApplier>()->renderer = short5.Get();
    Frame();
    EXPECT_EQ(short5->get_sharedMaterial()->get_mainTexture().Get(), own.Get()) << "a theme of five sprites has no sixth";

    Ref<ZE::Sprite> sixth = NewSprite();
    Vantix::ArrayRef<Ref<ZE::Sprite>> six = System::Array<Ref<ZE::Sprite>>::New(6);
    for (int32_t i = 0; i < 6; ++i)
        (*six)[i] = i == 5 ? sixth : NewSprite();
    theme->sprites = six;
    Ref<ZE::Renderer> r = NewRenderer(own.Get());
    Ref<ThemeTextureApplier> applier = ZE::GameObject::Create(Str("themed"))->AddComponent<ThemeTextureApplier>();
    applier->renderer = r.Get();
    Frame();
    EXPECT_EQ(r->get_sharedMaterial()->get_mainTexture().Get(), sixth->get_texture().Get());
    // The fifth sprite has a different texture, so the check above would notice an index that is
    // off by one.
    EXPECT_NE(sixth->get_texture().Get(), (*six)[4]->get_texture().Get());
    // This applier started in the first frame, when there was no theme; the theme that came later
    // does not reach it.
    EXPECT_EQ(before->get_sharedMaterial()->get_mainTexture().Get(), own.Get()) << "only started appliers apply";
}

TEST_F(WorldSmallComponents, ThePatienceBarShowsTheShareLeftOnItsOwnMaterialWithinItsClamp)
{
    Ref<ZE::Renderer> bar = NewRenderer(ZE::Texture2D::Create(2, 2));
    // Taken before the first SetFill, so the last checks look at the original asset whatever
    // material the renderer holds by then.
    Ref<ZE::Material> shared = bar->get_sharedMaterial();
    Ref<PatienceDisplay> display = ZE::GameObject::Create(Str("pin"))->AddComponent<PatienceDisplay>();
    display->bar = bar;
    // None of the cases writes 0.5, so a write that reached the shared material would show at the
    // end.
    shared->SetFloat(Str(PatienceDisplay::kFillProperty), 0.5f);
    struct Case
    {
        float fill, written;
    };
    // The written value is one minus the fill, kept between 0.0001 and 1: 0.25 gives 0.75, -0.5
    // gives 1.5 and is cut to 1, and both 1 and 2 end at the lower bound of 0.0001.
    for (const Case& c : {Case{1.0f, 0.0001f}, Case{-0.5f, 1.0f}, Case{0.25f, 0.75f}, Case{2.0f, 0.0001f}})
    {
        display->SetFill(c.fill);
        EXPECT_FLOAT_EQ(bar->get_material()->GetFloat(Str(PatienceDisplay::kFillProperty)), c.written) << c.fill;
    }
    EXPECT_NE(bar->get_material().Get(), shared.Get()) << "the bar's own instance";
    EXPECT_FLOAT_EQ(shared->GetFloat(Str(PatienceDisplay::kFillProperty)), 0.5f) << "other bars share the asset";
}

// Both slots go through the same round trip: an object leaves its street for an anchor and returns
// under the garage, keeping its local pose, so the street's position drops out.
TEST_F(WorldSmallComponents, ParkedObjectsGoFarOffUnderTheirAnchorsAndComeBackToTheSameSpotUnderTheNewParent)
{
    HolderPrefab(Vector3(100, 0, 0), Vector3(10, 2, 0), Vector3(0, 0, -20));
    Ref<ZE::GameObject> host = Place("parking", Vector3(5, 0, 5));
    Ref<OffscreenParking> parking = host->AddComponent<OffscreenParking>();
    // No frame has run yet, so the instance must be known as soon as the component is added.
    EXPECT_EQ(OffscreenParking::GetInstanceOrNull().Get(), parking.Get());

    const struct
    {
        const char* name;
        bool second;
        Vector3 local;
        // For the first anchor (5, 0, 5) + (100, 0, 0) + (10, 2, 0) gives (115, 2, 5); for the
        // second, z is 5 - 20 = -15.
        Vector3 anchorWorld; // host + holder prefab's local pose + anchor
    } cases[] = {
        {"first", false, Vector3(1, 1, 1), Vector3(115, 2, 5)},
        {"second", true, Vector3(-3, 0, 2), Vector3(105, 0, -15)},
    };
    Ref<ZE::GameObject> garage = Place("garage", Vector3(-50, 4, 8));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Ref<ZE::GameObject> cab = Place(c.name, c.local, Place("street", Vector3(7, 7, 7)));
        c.second ? parking->ParkSecond(cab) : parking->ParkFirst(cab);
        Ref<ZE::Transform> t = cab->get_transform();
        ASSERT_TRUE(ZE::Object::OperatorBool(parking->holder));
        EXPECT_EQ(parking->holder->get_transform()->get_parent().Get(), host->get_transform().Get());
        EXPECT_EQ(t->get_parent().Get(), parking->holder->get_transform()->GetChild(c.second ? 1 : 0).Get());
        // The first object would stand at (116, 3, 6) and is expected at (-39884, 3, 6), 40000
        // lower on x. Whole numbers of this size are exact in a float, so Same can compare without
        // a tolerance.
        const Vector3 parked = c.anchorWorld + c.local;
        EXPECT_TRUE(Same(t->get_position(), parked - Vector3(40000, 0, 0)));

        // Only the new parent is passed in; the parking itself remembers which object each slot
        // holds.
        c.second ? parking->RestoreSecond(garage.Get()) : parking->RestoreFirst(garage.Get());
        EXPECT_EQ(t->get_parent().Get(), garage->get_transform().Get());
        EXPECT_TRUE(Same(t->get_localPosition(), c.local)) << "the pose it had under the anchor";
        EXPECT_TRUE(Same(t->get_position(), Vector3(-50, 4, 8) + c.local));
    }
    // The second pass reuses the holder from the first. The cabs have left for the garage, so the
    // holder is the one child remaining.
    EXPECT_EQ(host->get_transform()->get_childCount(), 1) << "one holder for both";
}

// HolderPrefab is not called here, so the resource manager has nothing under the holder's path.
TEST_F(WorldSmallComponents, WithoutTheHolderPrefabParkingSaysSoAndLeavesTheObjectWhereItIs)
{
    Ref<OffscreenParking> parking = ZE::GameObject::Create(Str("parking"))->AddComponent<OffscreenParking>();
    Ref<ZE::GameObject> street = Place("street", Vector3(1, 0, 1));
    Ref<ZE::GameObject> cab = Place("cab", Vector3(2, 0, 3), street);
    parking->ParkFirst(cab);
    EXPECT_FALSE(ZE::Object::OperatorBool(parking->holder));
    EXPECT_EQ(cab->get_transform()->get_parent().Get(), street->get_transform().Get());
    EXPECT_TRUE(Same(cab->get_transform()->get_position(), Vector3(3, 0, 4)));
    EXPECT_EQ(m_Log.Count(std::string("No holder prefab at ") + OffscreenParking::kHolderPath), 1);

    // A new parent is offered, but the failed park left the slot empty, so the cab must stay under
    // its street.
    parking->RestoreFirst(Place("garage", Vector3(9, 9, 9)));
    EXPECT_EQ(cab->get_transform()->get_parent().Get(), street->get_transform().Get()) << "nothing was parked";
}

// The path the parking loads is a prefab of the game's project with both anchors.
TEST(OffscreenParkingContent, TheHolderPathIsAProjectPrefabWithTwoAnchors)
{
    const std::string root = std::string(ZAVEL_SOURCE_DIR) + "/Content/";
    const nlohmann::json project = nlohmann::json::parse(std::ifstream(root + "Game/project.json"));
    std::string source;
    // The project is matched on the path exactly as the code spells it, unlike the resource
    // manager's lower-case key. A project without a prefab list counts as an empty one.
    for (const nlohmann::json& p : project.value("prefabs", nlohmann::json::array()))
        if (p["path"] == OffscreenParking::kHolderPath)
            source = p["source"].get<std::string>();
    // An empty source means no prefab has the path; stopping here keeps the next line from parsing
    // the content folder itself as a file.
    ASSERT_FALSE(source.empty());
    const nlohmann::json prefab = nlohmann::json::parse(std::ifstream(root + source));
    // The anchors are children 0 and 1, so there must be at least two; further children do no harm
    // to that lookup.
    EXPECT_GE(prefab["object"].value("children", nlohmann::json::array()).size(), 2u);
}
} // namespace WorldSmallComponentsTest
