// The location travel panel drawn on Mesa and compared with a reference in
// Game/Tests/ScreenReference: at the first location with the next one undiscovered (previous
// button hidden, next button in its tinted look) and a newly reached location's arrival card up.
// Flat panels stand for the prefab's art. ZAVEL_UPDATE_REFERENCE=1 writes the reference anew.
#include <array>

#include "Game/Tests/CanvasPictureFixture.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Screens/LocationTravelPanel.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class ScreenTravelPictureTest : public CanvasPictureFixture
{
protected:
    ScreenTravelPictureTest() : CanvasPictureFixture("ScreenReference") {}
    void TearDown() override
    {
        panel = nullptr;
        CanvasPictureFixture::TearDown();
    }
    static Ref<ZE::Sprite> Solid(ZE::Color c)
    {
        Ref<ZE::Texture2D> t = ZE::Texture2D::Create(4, 4, ZE::TextureFormat::RGBA32, false);
        Vantix::ArrayRef<ZE::Color> pixels = System::Array<ZE::Color>::New(16);
        for (int i = 0; i < 16; ++i)
            pixels->Data()[i] = c;
        t->SetPixels(pixels);
        t->Apply(false);
        return ZE::Sprite::Create(t, ZE::Rect(0, 0, 4, 4), ZE::Vector2(0.5f, 0.5f));
    }
    Vantix::Root<LocationTravelPanel> panel;
};
} // namespace

TEST_F(ScreenTravelPictureTest, FirstLocationWithTheArrivalCard)
{
    state->currentLocationId = Str("old_town");
    state->currentGroupId = Str("downtown");
    flow->SetVariable(Str(HudNames::kNewLocationCabbieVariable), Str("bo").As<System::Object>());

    // A bar across the top of the screen: the group picture between the two travel buttons.
    Ref<ZE::GameObject> root = Panel("travel", canvas.Get(), 0, 30, 48, 16, ZE::Color(0.1f, 0.12f, 0.25f, 1))->get_gameObject();
    panel = root->AddComponent<LocationTravelPanel>();
    panel->groupPicture = Panel("group", root, 0, 0, 20, 12, ZE::Color(0.85f, 0.85f, 0.9f, 1));
    Ref<ZE::UI::Image> previous = Panel("previous", root, -18, 0, 8, 12, ZE::Color(1, 1, 1, 1));
    previous->SetSprite(Solid(ZE::Color(0.9f, 0.7f, 0.1f, 1)));
    Ref<ZE::UI::Image> next = Panel("next", root, 18, 0, 8, 12, ZE::Color(1, 1, 1, 1));
    next->SetSprite(Solid(ZE::Color(0.9f, 0.7f, 0.1f, 1)));
    Ref<ZE::UI::Button> nextButton = next->get_gameObject()->AddComponent<ZE::UI::Button>();
    panel->previousButton = previous->get_gameObject()->AddComponent<ZE::UI::Button>().As<ZE::Component>();
    panel->nextButton = nextButton.As<ZE::Component>();
    panel->nextTint = With<StateTint>("nextTint", root);
    Ref<StateTintEntry> entry = Vantix::New<StateTintEntry>();
    entry->selectable = nextButton.As<ZE::UI::Selectable>();
    entry->image = next;
    entry->onLook.image = Solid(ZE::Color(0.35f, 0.35f, 0.4f, 1)); // the look while the next location is undiscovered
    panel->nextTint->entries = System::Array<Ref<StateTintEntry>>::New(1);
    (*panel->nextTint->entries)[0] = entry;
    panel->tutorialObjectA = Node("tutorialA", root);
    panel->tutorialObjectB = Node("tutorialB", root);
    Ref<ZE::UI::Image> card = Panel("arrival", canvas.Get(), 0, -10, 40, 44, ZE::Color(0.95f, 0.95f, 0.85f, 1));
    panel->arrivalCard = card->get_gameObject()->AddComponent<ArrivalCabbieCard>();
    panel->arrivalCard->portrait = Panel("portrait", card->get_gameObject(), 0, 6, 20, 20, ZE::Color(1, 1, 1, 1));
    panel->arrivalCard->cabbieNameText = DrawnText("name", card->get_gameObject());
    panel->arrivalCard->descriptionText = DrawnText("description", card->get_gameObject());
    panel->arrivalCard->locationNameText = DrawnText("location", card->get_gameObject());
    Frame();
    Frame();

    const std::vector<uint8_t> out = Render();
    ASSERT_FALSE(out.empty());
    const std::array<int, 3> previousAt = At(out, 6, 10), nextAt = At(out, 42, 10), cardAt = At(out, 6, 60);
    EXPECT_LT(previousAt[0], 60) << "no previous button at the first location";
    EXPECT_NEAR(nextAt[0], 89, 12) << "the next button wears its undiscovered look";
    EXPECT_GT(cardAt[0], 200) << "the arrival card is up";
    ExpectLikeReference(out, "TravelPanelArrival.png");
}
