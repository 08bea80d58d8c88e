// The district detail panel drawn on Mesa and compared with references in
// Game/Tests/ScreenReference: an owned district with its cabbie's tag matched, and an unrevealed
// one (empty bar, tag not matched). The district art is not in the test's resources, so the image
// loader leaves the picture out. Flat panels stand for the prefab's art; the
// kit's texts draw nothing without a font. ZAVEL_UPDATE_REFERENCE=1 writes the references anew.
#include <array>

#include "Game/MasterData/MasterDataLookups.h"
#include "Game/Tests/CanvasPictureFixture.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Screens/DistrictDetailPanel.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/WorldPanels.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Builds a district detail panel from flat coloured rectangles, renders it off a shared canvas and
// checks the pixels. Open hands the district's id over through a flow variable, wires up every
// part the panel uses and runs the frames it needs to settle. The test then samples single pixels
// for the states that matter and compares the whole picture with a stored reference. The game
// state has to be set up before Open, and an earlier panel switched off before the next is opened,
// because both are drawn on the same canvas in the same place.
class ScreenDetailPictureTest : public CanvasPictureFixture
{
protected:
    ScreenDetailPictureTest() : CanvasPictureFixture("ScreenReference") {}
    void TearDown() override
    {
        // The root is let go before the fixture takes down the world the panel lives in.
        panel = nullptr;
        CanvasPictureFixture::TearDown();
    }
    // A phone-shaped panel: picture at the top, the level bar below it, two bonus rows.
    void Open(const char* district)
    {
        // Has to be set before the frames below: the panel looks its district up in Start and
        // raises there when the variable is missing.
        flow->SetVariable(Str(ScreenNames::kDistrictIdVariable), Str(district).As<System::Object>());
        Ref<ZE::GameObject> root = Panel("detail", canvas.Get(), 0, 0, 44, 76, ZE::Color(0.12f, 0.16f, 0.3f, 1))->get_gameObject();
        panel = root->AddComponent<DistrictDetailPanel>();
        panel->districtImage = Panel("picture", root, 0, 24, 36, 22, ZE::Color(1, 1, 1, 1));
        panel->nameText = DrawnText("name", root);
        panel->levelText = DrawnText("level", root);
        panel->nextMilestoneText = DrawnText("next", root);
        // Same rectangle as the bar and created before it, so the dark track shows wherever the
        // bar is not filled.
        Panel("track", root, 0, 6, 36, 6, ZE::Color(0.05f, 0.05f, 0.08f, 1));
        panel->progressBar = Panel("bar", root, 0, 6, 36, 6, ZE::Color(0.2f, 0.8f, 0.3f, 1))->get_gameObject()->AddComponent<SlidingFillBar>();
        panel->milestoneContainer = Node("marks", root);
        // The template for the milestone marks. It stands beside the container, not in it, and is
        // switched off below so that it does not count as a mark itself.
        Ref<ZE::GameObject> mark = Node("mark", root);
        Ref<TriStateSwitch> markSwitch = mark->AddComponent<TriStateSwitch>();
        markSwitch->firstObject = Node("empty", mark);
        markSwitch->secondObject = Node("reached", mark);
        markSwitch->thirdObject = Node("recorded", mark);
        mark->SetActive(false);
        panel->milestonePrefab = markSwitch;
        panel->revealedOnlyObject = Panel("revealed", root, -15, 24, 6, 6, ZE::Color(0.9f, 0.6f, 0.1f, 1))->get_gameObject();
        panel->unrevealedOrOwnedObject = Panel("lock", root, 15, 24, 6, 6, ZE::Color(0.6f, 0.1f, 0.6f, 1))->get_gameObject();
        panel->maxLevelObject = Panel("max", root, 0, 14, 20, 4, ZE::Color(1, 0.85f, 0.1f, 1))->get_gameObject();
        panel->featuredCabbieObject = Node("featured", root);
        panel->bonusOnObject = Panel("bonusOn", root, -12, -10, 12, 10, ZE::Color(0.2f, 0.9f, 0.4f, 1))->get_gameObject();
        panel->bonusOffObject = Panel("bonusOff", root, -12, -10, 12, 10, ZE::Color(0.4f, 0.4f, 0.4f, 1))->get_gameObject();
        panel->bonusImage = Panel("bonusIcon", root, 12, -10, 8, 8, ZE::Color(0.9f, 0.9f, 0.9f, 1));
        panel->captionText = DrawnText("caption", root);
        panel->bonusText = DrawnText("bonus", root);
        panel->tagGroup = Node("tags", root);
        // Both looks take the same rectangle, so the colour sampled there tells which one is
        // active.
        panel->tagMatchedObject = Panel("tagMatched", panel->tagGroup, -12, -26, 12, 10, ZE::Color(0.1f, 0.7f, 0.9f, 1))->get_gameObject();
        panel->tagNotMatchedObject = Panel("tagNotMatched", panel->tagGroup, -12, -26, 12, 10, ZE::Color(0.5f, 0.2f, 0.2f, 1))->get_gameObject();
        panel->tagIcon = Panel("tagIcon", panel->tagGroup, 12, -26, 8, 8, ZE::Color(0.9f, 0.9f, 0.9f, 1));
        panel->tagNameText = DrawnText("tagName", root);
        panel->tagBonusText = DrawnText("tagBonus", root);
        panel->milestoneBonusA = Node("nextA", root);
        panel->milestoneBonusTextA = DrawnText("nextAText", panel->milestoneBonusA);
        panel->milestoneBonusB = Node("nextB", root);
        panel->milestoneBonusTextB = DrawnText("nextBText", panel->milestoneBonusB);
        panel->layoutObject = Node("layout", root);
        panel->placeholderObject = Node("placeholder", root);
        // The first frame runs the panel's Start; the placeholder it destroys is gone only after a
        // further one.
        Frame();
        Frame();
    }
    Vantix::Root<DistrictDetailPanel> panel;
};
} // namespace

// The owned pixels are kept to the end because the unrevealed picture is also compared with them.
TEST_F(ScreenDetailPictureTest, OwnedAndUnrevealedDistricts)
{
    // Level 3 lies between the market's milestones 2 and 5, so the bar fills to (3 - 2) / (5 - 2),
    // a third.
    Own("market", 3);
    state->districts->Get(Str("market"))->assignedCabbie = Str("ann");
    Open("market");
    const std::vector<uint8_t> owned = Render();
    // Stops here on an empty picture, since the samples below would read past its end.
    ASSERT_FALSE(owned.empty());
    // Picture rows count downward with the panel's centre at row 40: the bar at y 6 is row 34, the
    // tag at y -26 is row 66. The bar spans x -18 to 18, so a third of it ends at -6 and x -12 is
    // the middle of the filled part.
    const std::array<int, 3> bar = At(owned, kWidth / 2 - 12, 34), tag = At(owned, kWidth / 2 - 12, 66);
    EXPECT_GT(bar[1], bar[0] + 60) << "the bar is a third full: its left part is green";
    EXPECT_GT(tag[2], tag[0] + 60) << "Ann carries the market tag: the matched look";
    ExpectLikeReference(owned, "DistrictDetailOwned.png");

    // Otherwise the owned panel would still be drawn on the canvas together with the new one.
    panel->get_gameObject()->SetActive(false);
    panel = nullptr;
    Open("cathedral");
    const std::vector<uint8_t> unrevealed = Render();
    const std::array<int, 3> empty = At(unrevealed, kWidth / 2 - 12, 34), notMatched = At(unrevealed, kWidth / 2 - 12, 66);
    // The track's green is about 13 of 255 and the bar's about 204, so 100 separates them clearly.
    EXPECT_LT(empty[1], 100) << "the bar is empty";
    EXPECT_GT(notMatched[0], notMatched[2] + 40) << "nobody drives it: the tag is not matched";
    // Fails if both states draw nearly the same picture, which matching each reference alone would
    // not rule out when the references are written anew.
    EXPECT_GT(ShareOfDifferentPixels(unrevealed, owned, kChannelTolerance), kMostDifferentShare);
    ExpectLikeReference(unrevealed, "DistrictDetailUnrevealed.png");
}
