// The kit's trunk details popup drawn on Mesa through the real device and compared with reference
// pictures in Game/Tests/KitReference by a tolerant per-pixel measure: with an open-now price and
// with its countdown over. The kit's texts draw nothing without a font, so the pictures show the
// panels each state switches on. When a change of a picture is meant, run these tests with
// ZAVEL_UPDATE_REFERENCE=1.
#include <algorithm>
#include <array>

#include "Game/Core/GameClock.h"
#include "Game/Tests/CanvasPictureFixture.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/TrunkDetailsPopup.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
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
class KitPictureTest : public CanvasPictureFixture
{
protected:
    KitPictureTest() : CanvasPictureFixture("KitReference") {}
};
} // namespace

namespace
{
const ZE::Color kCard(0.15f, 0.2f, 0.45f, 1), kOpen(0.2f, 0.75f, 0.3f, 1), kPrice(1.0f, 0.8f, 0.1f, 1), kBadge(0.85f, 0.2f, 0.2f, 1),
    kStart(0.5f, 0.5f, 0.5f, 1), kFull(0.6f, 0.3f, 0.7f, 1);

// The popup for a wooden trunk counting down in slot 0: the open row with its price and badge.
TEST_F(KitPictureTest, TrunkDetailsWithAnOpenNowPriceAndWithItsCountdownOver)
{
    Ref<TrunkRecord> record = Vantix::New<TrunkRecord>();
    record->typeId = Str("wooden");
    record->windowStart = Game::GameClock::NowMilliseconds();
    record->windowDuration = 600000;
    state->trunks->Add(record);
    flow->SetVariable(Str(KitNames::kDetailsTypeVariable), Str("wooden").As<System::Object>());
    flow->SetVariable(Str(KitNames::kDetailsNameVariable), Str("trunk.wooden").As<System::Object>());
    flow->SetVariableInt(Str(KitNames::kDetailsModeVariable), 1);
    flow->SetVariableInt(Str(KitNames::kDetailsSlotVariable), 0);

    Ref<ZE::GameObject> root = Panel("details", canvas.Get(), 0, 0, 44, 76, kCard)->get_gameObject();
    Ref<TrunkDetailsPopup> popup = root->AddComponent<TrunkDetailsPopup>();
    popup->openObject = Panel("open", root, 0, -24, 36, 14, kOpen)->get_gameObject();
    popup->priceObject = Panel("price", root, -6, -4, 20, 10, kPrice)->get_gameObject();
    popup->priceBadge = Panel("badge", root, 14, -4, 8, 8, kBadge)->get_gameObject();
    popup->capacityObject = Panel("start", root, 0, 24, 36, 10, kStart)->get_gameObject();
    popup->fullObject = Panel("full", root, 0, 10, 36, 6, kFull)->get_gameObject();
    popup->priceText = DrawnText("price text", root);
    popup->countdownText = DrawnText("countdown", root);
    popup->titleText = DrawnText("title", root);
    Frame();
    Frame();
    const std::vector<uint8_t> counting = Render();
    ASSERT_FALSE(counting.empty());
    const std::array<int, 3> open = At(counting, kWidth / 2, 40 + 24), price = At(counting, kWidth / 2 - 6, 40 + 4),
                             badge = At(counting, kWidth / 2 + 14, 40 + 4), start = At(counting, kWidth / 2, 40 - 24);
    EXPECT_GT(open[1], open[0] + 60) << "the open row";
    EXPECT_GT(price[0], 200) << "the price";
    EXPECT_GT(badge[0], badge[1] + 80) << "the badge";
    EXPECT_LT(std::abs(start[0] - 26), 15) << "no start row: the card shows";
    ExpectLikeReference(counting, "TrunkDetailsCounting.png");

    record->windowDuration = 0; // the countdown is over: the trunk opens for nothing
    Frame();
    Frame();
    const std::vector<uint8_t> ready = Render();
    const std::array<int, 3> noBadge = At(ready, kWidth / 2 + 14, 40 + 4);
    EXPECT_LT(noBadge[0], 60) << "no price, no badge";
    EXPECT_GT(ShareOfDifferentPixels(ready, counting, kChannelTolerance), kMostDifferentShare);
    ExpectLikeReference(ready, "TrunkDetailsReady.png");
}

} // namespace
