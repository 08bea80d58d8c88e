// The rewarded advertisement screen going away: its art goes transparent and the flow is asked to
// free what nothing uses any more.
#include "Game/Common/Singleton.h"
#include "Game/Flow/FlowController.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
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
    }
    Vantix::Root<AdScreenTest::CountingOps> ops;
};

TEST_F(RewardedAdScreenTest, HidingTheScreenClearsItsArtAndAsksForUnusedAssetsToBeFreed)
{
    Ref<RewardedAdScreen> screen = Component<RewardedAdScreen>("Ad");
    screen->artImage = UiComponent<ZE::UI::Image>("Art");
    screen->artSprites = System::Array<Ref<ZE::Sprite>>::New(1);
    (*screen->artSprites)[0] = ZE::Sprite::Create(ZE::Texture2D::Create(4, 4), ZE::Rect(0, 0, 4, 4), ZE::Vector2(0.5f, 0.5f));
    screen->Start();
    ASSERT_EQ(screen->artImage->GetColor().a, 1.0f);
    screen->set_enabled(false);
    EXPECT_TRUE(screen->resetPending);
    EXPECT_EQ(screen->artImage->GetColor().a, 0.0f);
    EXPECT_EQ(ops->unloads, 1);
    screen->set_enabled(true);
    EXPECT_FALSE(screen->resetPending);
    EXPECT_EQ(screen->artImage->GetColor().a, 1.0f) << "the reset shows the art again";
}
} // namespace
