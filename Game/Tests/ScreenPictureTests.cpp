// Screens drawn on Mesa through the real device and compared with reference pictures in
// Game/Tests/ScreenReference by a tolerant per-pixel measure: the prestige screen with a prestige
// out of reach and within reach. When a change of a picture is meant, run these tests with
// ZAVEL_UPDATE_REFERENCE=1 to write the references anew.
#include <algorithm>
#include <array>

#include "Game/Tests/CanvasPictureFixture.h"
#include "Game/UI/Screens/PrestigeScreen.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Masking/Masking.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasManager.h"
#include "TestSupport/GfxDevice/MesaDevice.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class ScreenPictureTest : public CanvasPictureFixture
{
protected:
    ScreenPictureTest() : CanvasPictureFixture("ScreenReference") {}
    void TearDown() override
    {
        screen = nullptr;
        CanvasPictureFixture::TearDown();
    }

    Vantix::Root<PrestigeScreen> screen;
};
} // namespace

namespace
{
Ref<ZE::Sprite> Solid(ZE::Color c)
{
    Ref<ZE::Texture2D> t = ZE::Texture2D::Create(4, 4, ZE::TextureFormat::RGBA32, false);
    Vantix::ArrayRef<ZE::Color> pixels = System::Array<ZE::Color>::New(16);
    for (int i = 0; i < 16; ++i)
        pixels->Data()[i] = c;
    t->SetPixels(pixels);
    t->Apply(false);
    return ZE::Sprite::Create(t, ZE::Rect(0, 0, 4, 4), ZE::Vector2(0.5f, 0.5f));
}
} // namespace

// The screen as its scene lays it out: a panel, the available and unavailable groups over the
// reward line, and the prestige button whose look follows the state tint.
TEST_F(ScreenPictureTest, PrestigeScreenOutOfReachAndWithinReach)
{
    Ref<ZE::UI::Image> background = Panel("prestige", canvas.Get(), 0, 0, 44, 76, ZE::Color(0.15f, 0.2f, 0.45f, 1));
    Ref<ZE::GameObject> root = background->get_gameObject();
    screen = root->AddComponent<PrestigeScreen>();
    screen->availableGroup = Panel("available", root, 0, 22, 36, 20, ZE::Color(0.2f, 0.75f, 0.3f, 1))->get_gameObject();
    screen->unavailableGroup = Panel("unavailable", root, 0, 22, 36, 20, ZE::Color(0.45f, 0.45f, 0.45f, 1))->get_gameObject();
    Ref<ZE::UI::Image> face = Panel("button", root, 0, -22, 32, 14, ZE::Color(1, 1, 1, 1));
    face->SetSprite(Solid(ZE::Color(1.0f, 0.8f, 0.1f, 1)));
    Ref<ZE::UI::Button> button = face->get_gameObject()->AddComponent<ZE::UI::Button>();
    screen->buttonTint = With<InteractableTint>("tint", root);
    screen->buttonTint->target = button.As<ZE::UI::Selectable>();
    screen->stateTint = With<StateTint>("state", root);
    Ref<StateTintEntry> entry = Vantix::New<StateTintEntry>();
    entry->selectable = button.As<ZE::UI::Selectable>();
    entry->image = face;
    entry->onLook.image = Solid(ZE::Color(0.7f, 0.2f, 0.2f, 1)); // the look while no prestige is available
    screen->stateTint->entries = System::Array<Ref<StateTintEntry>>::New(1);
    (*screen->stateTint->entries)[0] = entry;
    screen->remainingText = DrawnText("remaining", root);
    screen->rewardText = DrawnText("reward", root);
    screen->boostText = DrawnText("boost", root);

    state->runEarnings = BigInt(30000000);
    Frame();
    Frame();
    const std::vector<uint8_t> out = Render();
    ASSERT_FALSE(out.empty());
    // Spot checks that need no reference: the grey group shows, the button wears its "off" look.
    const std::array<int, 3> grey = At(out, kWidth / 2, 18), offLook = At(out, kWidth / 2, 62);
    EXPECT_NEAR(grey[0], 115, 10);
    EXPECT_NEAR(grey[1], 115, 10);
    EXPECT_GT(offLook[0], offLook[1] + 40) << "reddish";
    ExpectLikeReference(out, "PrestigeOutOfReach.png");

    state->runEarnings = BigInt(144000000);
    Frame();
    const std::vector<uint8_t> in = Render();
    const std::array<int, 3> green = At(in, kWidth / 2, 18), onLook = At(in, kWidth / 2, 62);
    EXPECT_GT(green[1], green[0] + 60) << "the green group shows";
    EXPECT_GT(onLook[1], offLook[1] + 60) << "the button is gold again";
    EXPECT_GT(ShareOfDifferentPixels(in, out, kChannelTolerance), kMostDifferentShare) << "the measure sees the change";
    ExpectLikeReference(in, "PrestigeWithinReach.png");
}
