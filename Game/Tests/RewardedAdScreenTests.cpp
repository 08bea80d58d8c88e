// The rewarded advertisement screen's art: loaded by name from the master data's list through the
// image loader, shown once loaded, let go when the screen goes away or picks other art, and the
// flow asked to free what nothing uses any more.
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "Game/Common/Singleton.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Services/ResourceCache.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
#include "Game/World/ImageLoader.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Platform/Vantix/VantixJson.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace AdScreenTest
{
// Scene operations that only count the requests to free unused assets.
struct CountingOps : FlowSceneOps
{
    VANTIX_OBJECT(CountingOps);
    VANTIX_FIELD(int32_t, unloads) = 0;
    VANTIX_OVERRIDE(Ref<System::Object>, UnloadUnusedAssets, ())
    {
        ++unloads;
        return nullptr;
    }
};
} // namespace AdScreenTest

VANTIX_DEFINE(AdScreenTest::CountingOps, Game::FlowSceneOps, "Assembly-CSharp.dll", "AdScreenTest", "CountingOps", Vantix::kTypePublic) {}

namespace
{
class RewardedAdScreenTest : public HudTest::HudFixture
{
protected:
    void SetUp() override
    {
        Vantix::RegisterManagedClass<AdScreenTest::CountingOps>();
        HudFixture::SetUp();
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
        settings->OnAfterRead();
        settings->machineNames = System::Array<Vantix::StringRef>::New(0);
        Ref<AdScreenTest::CountingOps> counting = Vantix::New<AdScreenTest::CountingOps>();
        ops = counting;
        Singleton<FlowController>::ClearInstance();
        flow = Singleton<FlowController>::Create(settings, counting.As<FlowSceneOps>());
        flow->SetCondition(Str(FlowController::kUnloadAllowedCondition), true);
        SetGfxDevice(&Device()); // textures upload to a device that records
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
        ImageLoader::SetReleaseModeForTests(true); // a released picture leaves the cache
    }
    void TearDown() override
    {
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        ResourceCache::ResetForTests();
        loader = nullptr;
        ops = nullptr;
        HudFixture::TearDown();
        SetGfxDevice(nullptr);
    }
    static RecordingGfxDevice& Device()
    {
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    // A texture among the resources in the art folder, under the name. It is made in memory: once
    // unloaded nothing can read it back as a texture stored in a file is, so a case that loads
    // released art again adds it anew.
    Ref<ZE::Texture2D> AddArt(const std::string& name)
    {
        Ref<ZE::Texture2D> t = ZE::Texture2D::Create(4, 2);
        std::string path = std::string(ImageLoader::kArtFolder) + name;
        for (char& c : path)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        resources->AddResource(path, PPtr<Object>(t->GetInstanceID()));
        return t;
    }
    void SetArtNames(std::initializer_list<const char*> names)
    {
        Ref<AdArtSettings> art = Vantix::New<AdArtSettings>();
        art->artNames = Vantix::New<Vantix::List<Vantix::StringRef>>();
        for (const char* n : names)
            art->artNames->Add(Str(n));
        Singleton<MasterDataManager>::GetInstance()->GetData()->adArtSettings = art;
    }
    void FramesUntilShown(Ref<ZE::UI::Image> image)
    {
        for (int i = 0; i < 5000 && !ZE::Object::OperatorBool(image->GetSprite()); ++i)
        {
            GetPreloadManager()->UpdateFrame();
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool Cached(const char* name)
    {
        return ImageLoader::GetHost()->spriteCache->ContainsKey(Str((std::string(ImageLoader::kArtFolder) + name).c_str()));
    }
    Ref<RewardedAdScreen> Screen()
    {
        Ref<RewardedAdScreen> screen = Component<RewardedAdScreen>("Ad");
        screen->canvasGroup = screen->get_gameObject()->AddComponent<ZE::CanvasGroup>();
        screen->artImage = UiComponent<ZE::UI::Image>("Art");
        return screen;
    }
    Vantix::Root<AdScreenTest::CountingOps> ops;
    ResourceManager* resources = nullptr;
    Vantix::Root<ImageLoader> loader;
};

// The art is the master data's named picture, hidden until its load finishes; then the panel and
// the picture show and the flow may free what the previous art left.
TEST_F(RewardedAdScreenTest, TheArtLoadsByNameAndShowsOnceLoaded)
{
    SetArtNames({"billboard"});
    Ref<ZE::Texture2D> texture = AddArt("billboard");
    Ref<RewardedAdScreen> screen = Screen();
    Frame(); // starts the screen
    EXPECT_EQ(screen->artName->ToUTF8(), "billboard");
    ASSERT_FALSE(ZE::Object::OperatorBool(screen->artImage->GetSprite())) << "still loading";
    EXPECT_EQ(screen->canvasGroup->get_alpha(), 0.0f) << "nothing shows before the load";
    EXPECT_EQ(screen->artImage->GetColor().a, 0.0f);

    FramesUntilShown(screen->artImage);
    ASSERT_TRUE(ZE::Object::OperatorBool(screen->artImage->GetSprite()));
    EXPECT_EQ(screen->artImage->GetSprite()->get_texture().Get(), texture.Get());
    EXPECT_EQ(screen->canvasGroup->get_alpha(), 1.0f);
    EXPECT_EQ(screen->artImage->GetColor().a, 1.0f);
    EXPECT_EQ(ops->unloads, 1) << "the loaded art asks for unused assets to be freed";
}

// Going away the screen hides and lets go of its art and asks for unused assets to be freed; back
// again it resets and loads its art anew.
TEST_F(RewardedAdScreenTest, HidingTheScreenReleasesItsArtAndAsksForUnusedAssetsToBeFreed)
{
    SetArtNames({"billboard"});
    AddArt("billboard");
    Ref<RewardedAdScreen> screen = Screen();
    Frame(); // starts the screen
    FramesUntilShown(screen->artImage);
    ASSERT_EQ(screen->artImage->GetColor().a, 1.0f);
    ASSERT_TRUE(Cached("billboard"));
    const int32_t before = ops->unloads;

    screen->set_enabled(false);
    EXPECT_TRUE(screen->resetPending);
    EXPECT_EQ(screen->artImage->GetColor().a, 0.0f);
    EXPECT_FALSE(Cached("billboard")) << "the art is released";
    EXPECT_EQ(ops->unloads, before + 1);

    Ref<ZE::Texture2D> again = AddArt("billboard"); // the released texture, read anew
    screen->set_enabled(true);
    EXPECT_FALSE(screen->resetPending);
    FramesUntilShown(screen->artImage);
    ASSERT_TRUE(ZE::Object::OperatorBool(screen->artImage->GetSprite())) << "the reset loads the art again";
    EXPECT_EQ(screen->artImage->GetSprite()->get_texture().Get(), again.Get());
    EXPECT_EQ(screen->canvasGroup->get_alpha(), 1.0f);
    EXPECT_EQ(screen->artImage->GetColor().a, 1.0f) << "the reset shows the art again";
    EXPECT_TRUE(Cached("billboard"));
}

// Picking other art lets the previous picture go; the same art again keeps it. No names: no art.
TEST_F(RewardedAdScreenTest, NewArtReleasesThePreviousPictureOnly)
{
    SetArtNames({"billboard"});
    AddArt("billboard");
    AddArt("poster");
    Ref<RewardedAdScreen> screen = Screen();
    Frame(); // starts the screen
    FramesUntilShown(screen->artImage);
    ASSERT_TRUE(Cached("billboard"));
    screen->PickNewArt();
    EXPECT_TRUE(Cached("billboard")) << "the same art is kept";

    SetArtNames({"poster"});
    screen->PickNewArt();
    EXPECT_FALSE(Cached("billboard"));
    EXPECT_EQ(screen->artName->ToUTF8(), "poster");

    SetArtNames({});
    screen->PickNewArt();
    EXPECT_EQ(screen->artName->ToUTF8(), "poster") << "an empty list picks nothing";
}
} // namespace
