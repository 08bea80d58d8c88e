// The district detail panel over the repository's master data: what it shows for an unrevealed,
// a revealed and an owned district, at the maximum level, the milestone marks, the cabbie and tag
// bonus, and the layout taking the bonus block's place when a district has neither.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Screens/DistrictDetailPanel.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Math/Transform.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class ScreenDetailTest : public ScreenTest::ScreenFixture
{
protected:
    // The panel as its prefab has it; Start runs on the next frame.
    void Open(const char* district)
    {
        flow->SetVariable(Str(ScreenNames::kDistrictIdVariable), Str(district).As<System::Object>());
        Ref<ZE::GameObject> root = Node("detail");
        panel = root->AddComponent<DistrictDetailPanel>();
        panel->districtImage = With<ZE::UI::Image>("picture", root);
        panel->nameText = Text("name", root);
        panel->levelText = Text("level", root);
        panel->nextMilestoneText = Text("next", root);
        panel->progressBar = With<SlidingFillBar>("bar", root);
        panel->milestoneContainer = Node("marks", root);
        Ref<ZE::GameObject> mark = Node("mark", root);
        Ref<TriStateSwitch> markSwitch = mark->AddComponent<TriStateSwitch>();
        markSwitch->firstObject = Node("empty", mark);
        markSwitch->secondObject = Node("reached", mark);
        markSwitch->thirdObject = Node("recorded", mark);
        panel->milestonePrefab = markSwitch;
        panel->progressBehaviour = With<ZE::UI::Image>("glow", root).As<ZE::Behaviour>();
        panel->revealedOnlyObject = Node("revealedOnly", root);
        panel->unrevealedOrOwnedObject = Node("unrevealedOrOwned", root);
        panel->maxLevelObject = Node("max", root);
        panel->featuredCabbieObject = Node("featured", root);
        panel->bonusOnObject = Node("bonusOn", root);
        panel->bonusOffObject = Node("bonusOff", root);
        panel->bonusImage = With<ZE::UI::Image>("bonusIcon", root);
        panel->captionText = Text("caption", root);
        panel->bonusText = Text("bonus", root);
        panel->tagGroup = Node("tags", root);
        panel->tagMatchedObject = Node("tagMatched", root);
        panel->tagNotMatchedObject = Node("tagNotMatched", root);
        panel->tagIcon = With<ZE::UI::Image>("tagIcon", root);
        panel->tagNameText = Text("tagName", root);
        panel->tagBonusText = Text("tagBonus", root);
        panel->bonusTint = Tint("bonusTint", root);
        panel->milestoneBonusA = Node("nextA", root);
        panel->milestoneBonusTextA = Text("nextAText", panel->milestoneBonusA);
        panel->milestoneBonusB = Node("nextB", root);
        panel->milestoneBonusTextB = Text("nextBText", panel->milestoneBonusB);
        panel->tagTint = Tint("tagTint", root);
        panel->layoutObject = Node("layout", root);
        panel->placeholderObject = Node("placeholder", root);
        panel->placeholderObject->get_transform()->set_position(ZE::Vector3(30, -40, 0));
        mark->SetActive(false);
        Frame();
    }
    Ref<InteractableTint> Tint(const char* name, Ref<ZE::GameObject> root)
    {
        Ref<InteractableTint> t = With<InteractableTint>(name, root);
        t->target = ButtonCalling("tinted", root, nullptr).As<ZE::UI::Selectable>();
        return t;
    }
    void TearDown() override
    {
        panel = nullptr;
        ScreenFixture::TearDown();
    }
    Ref<DistrictDefinition> Definition(const char* id)
    {
        return Singleton<MasterDataManager>::GetInstance()->GetData()->GetDistrictDefinitions()->Get(Str(id));
    }
    // Each mark's look: 1 empty, 2 reached, 3 recorded.
    std::string Marks()
    {
        std::string out;
        Ref<ZE::Transform> t = panel->milestoneContainer->get_transform();
        for (int32_t i = 0; i < t->get_childCount(); ++i)
        {
            Ref<TriStateSwitch> s = t->GetChild(i)->get_gameObject()->GetComponent<TriStateSwitch>();
            out += s->secondObject->get_activeSelf() ? '2' : s->thirdObject->get_activeSelf() ? '3' : '1';
        }
        return out;
    }
    static bool On(const Ref<ZE::GameObject>& go) { return go->get_activeSelf(); }
    // Owned with a cabbie, rewarded up to a threshold.
    void OwnWith(const char* district, int32_t level, const char* cabbie, int32_t rewardedThrough)
    {
        Own(district, level);
        state->districts->Get(Str(district))->assignedCabbie = Str(cabbie);
        Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
        c->assignedDistrict = Str(district);
        state->cabbies->Set(Str(cabbie), c);
        state->milestoneProgress->Set(Str(district), rewardedThrough);
    }

    Vantix::Root<DistrictDetailPanel> panel;
};
} // namespace

TEST_F(ScreenDetailTest, NotOwnedDistrictsShowTheUnownedLevelAndAnEmptyBar)
{
    struct Case
    {
        bool revealed;
        const char* name;
        bool revealedOnly, unrevealedOrOwned;
        ZE::Color tint;
    };
    const Case cases[] = {
        {false, DistrictDetailPanel::kUnrevealedNameKey, false, true, ZE::Color(0.1f, 0.1f, 0.1f, 0.196078f)},
        {true, "Cathedral", true, false, ZE::Color(1, 1, 1, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.revealed ? "revealed" : "unrevealed");
        if (c.revealed)
            state->revealedDistricts->Add(Str("cathedral"));
        Open("cathedral");
        EXPECT_EQ(TextOf(panel->nameText), Localized(c.name));
        EXPECT_EQ(TextOf(panel->levelText), Localized(DistrictDetailPanel::kUnownedLevelKey));
        EXPECT_EQ(TextOf(panel->nextMilestoneText), Localized(DistrictDetailPanel::kUnownedLevelKey));
        EXPECT_FLOAT_EQ(panel->progressBar->GetFill(), 0.0f);
        EXPECT_FALSE(panel->progressBehaviour->get_enabled());
        EXPECT_FALSE(On(panel->maxLevelObject));
        EXPECT_FALSE(On(panel->milestoneBonusA));
        EXPECT_FALSE(On(panel->milestoneBonusB));
        EXPECT_EQ(On(panel->revealedOnlyObject), c.revealedOnly);
        EXPECT_EQ(On(panel->unrevealedOrOwnedObject), c.unrevealedOrOwned);
        const ZE::Color shown = panel->districtImage->GetColor();
        EXPECT_NEAR(shown.r, c.tint.r, 1e-5);
        EXPECT_NEAR(shown.a, c.tint.a, 1e-5);
        EXPECT_EQ(Marks(), "11111111") << "eight marks, none reached";
        // Not owned: no cabbie bonus; the tag is shown but not matched.
        EXPECT_TRUE(On(panel->bonusOffObject));
        EXPECT_EQ(TextOf(panel->bonusText), DistrictDetailPanel::kEmptyBonusText);
        EXPECT_TRUE(On(panel->tagGroup));
        EXPECT_FALSE(panel->tagTint->IsInteractable());
    }
}

TEST_F(ScreenDetailTest, OwnedDistrictShowsItsLevelNextMilestoneAndMarks)
{
    // Market: thresholds 2, 5, 10 ... 30, levels 1 to 30. Level 3 has reached the first threshold;
    // the district was rewarded for it, so the next one (5) is also the next recorded threshold.
    OwnWith("market", 3, "ann", 2);
    Open("market");
    EXPECT_EQ(TextOf(panel->nameText), "Market");
    EXPECT_EQ(TextOf(panel->levelText), "3");
    EXPECT_EQ(TextOf(panel->nextMilestoneText), "5");
    EXPECT_NEAR(panel->progressBar->GetFill(), 1.0f / 3.0f, 1e-5) << "a third of the way from 2 to 5";
    EXPECT_TRUE(panel->progressBehaviour->get_enabled());
    EXPECT_FALSE(On(panel->maxLevelObject));
    EXPECT_FALSE(On(panel->revealedOnlyObject));
    EXPECT_EQ(Marks(), "2111111");
    // The speed table's entry at one reached milestone is 2.
    EXPECT_TRUE(On(panel->milestoneBonusB));
    EXPECT_FALSE(On(panel->milestoneBonusA));
    EXPECT_EQ(TextOf(panel->milestoneBonusTextB), "Next milestone: trips x2 faster");
    // Ann carries the market tag: matched, the third label, and the level curve at 1 reached (10%).
    EXPECT_TRUE(panel->tagTint->IsInteractable());
    EXPECT_TRUE(On(panel->tagMatchedObject));
    EXPECT_FALSE(On(panel->tagNotMatchedObject));
    EXPECT_EQ(TextOf(panel->tagNameText), Localized("tag.market"));
    EXPECT_EQ(TextOf(panel->tagBonusText), "+10%");
}

TEST_F(ScreenDetailTest, NextThresholdNotYetRecordedUsesTheFirstBonusLook)
{
    // Reached level 2 but never rewarded: the next recorded threshold is 2, the next milestone 5.
    OwnWith("market", 3, "ann", 0);
    Open("market");
    EXPECT_TRUE(On(panel->milestoneBonusA));
    EXPECT_FALSE(On(panel->milestoneBonusB));
    EXPECT_EQ(Marks(), "2111111");
}

TEST_F(ScreenDetailTest, MaxLevelFillsTheBarAndShowsTheMaxLevelText)
{
    OwnWith("market", 30, "ann", 30);
    Open("market");
    EXPECT_FLOAT_EQ(panel->progressBar->GetFill(), 1.0f);
    EXPECT_FALSE(panel->progressBehaviour->get_enabled());
    EXPECT_TRUE(On(panel->maxLevelObject));
    EXPECT_EQ(TextOf(panel->nextMilestoneText), Localized(DistrictDetailPanel::kMaxLevelKey));
    EXPECT_EQ(Marks(), "2222222");
    // Seven reached milestones: the table still has an entry, so a bonus line shows.
    EXPECT_TRUE(On(panel->milestoneBonusA) || On(panel->milestoneBonusB));
}

TEST_F(ScreenDetailTest, FeaturedCabbieBonusDropsTheTextsFixedEnding)
{
    Definition("market")->firstKey = Str("ann");
    OwnWith("market", 3, "ann", 2); // one reached milestone: the default curve gives 50
    Open("market");
    EXPECT_TRUE(On(panel->featuredCabbieObject));
    EXPECT_TRUE(panel->bonusTint->IsInteractable());
    EXPECT_TRUE(On(panel->bonusOnObject));
    EXPECT_FALSE(On(panel->bonusOffObject));
    // "x{value} speed x" loses its fixed ending.
    EXPECT_EQ(TextOf(panel->bonusText), "x50.0 speed");
}

TEST_F(ScreenDetailTest, WithoutFeaturedCabbieOrTagsTheLayoutTakesThePlaceholdersPlace)
{
    Definition("cathedral")->tags->Clear();
    Definition("cathedral")->firstKey = Str("");
    Open("cathedral");
    EXPECT_FALSE(On(panel->tagGroup));
    const ZE::Vector3 at = panel->layoutObject->get_transform()->get_position();
    EXPECT_FLOAT_EQ(at.x, 30);
    EXPECT_FLOAT_EQ(at.y, -40);
    Frame();
    EXPECT_FALSE(ZE::Object::OperatorBool(panel->placeholderObject.As<ZE::Object>())) << "destroyed";
}

TEST_F(ScreenDetailTest, TagsKeepTheLayoutWhereItIs)
{
    Open("cathedral");
    const ZE::Vector3 at = panel->layoutObject->get_transform()->get_position();
    EXPECT_NE(at.x, 30);
    Frame();
    EXPECT_FALSE(ZE::Object::OperatorBool(panel->placeholderObject.As<ZE::Object>()));
}

TEST_F(ScreenDetailTest, MissingDistrictOrDefinitionRaisesInStart)
{
    for (const char* id : {static_cast<const char*>(nullptr), "nowhere"})
    {
        SCOPED_TRACE(id == nullptr ? "no variable" : id);
        if (id == nullptr)
        {
            Ref<ZE::GameObject> root = Node("detail");
            panel = root->AddComponent<DistrictDetailPanel>();
            Frame();
        }
        else
        {
            Open(id);
        }
        EXPECT_TRUE(panel->definition.Get() == nullptr);
        EXPECT_GE(m_Log.Count("NullReferenceException"), 1);
    }
}

// The panel holds the district's picture while it is open, so a card releasing the same picture
// cannot unload it from under the panel, and lets go of it when it closes.
TEST_F(ScreenDetailTest, CloseFiresTheCloseTriggerAndLetsGoOfThePicture)
{
    OwnWith("market", 2, "ann", 2);
    Open("market");
    const Vantix::StringRef art = ImageLoader::DistrictArtPath(Str("market"));
    EXPECT_EQ(ImageLoader::WaitingCount(art), 1);
    panel->Close();
    EXPECT_EQ(Fired(DistrictDetailPanel::kCloseTrigger), 1);
    EXPECT_EQ(ImageLoader::WaitingCount(art), 0);
}
