// The cabbie dialogue popup: when a continue is taken, auto-advance, the shared finish
// condition, the district's line counter choosing the line, and the popup's hold on the portrait.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Screens/CabbieDialoguePopup.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
float s_Seconds = 0;
float Seconds() { return s_Seconds; }

class ScreenDialogueTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        s_Seconds = 10.0f;
        CabbieDialoguePopup::SetTimeSourceForTests(&Seconds);
    }
    void TearDown() override
    {
        popup = nullptr;
        CabbieDialoguePopup::SetTimeSourceForTests(nullptr);
        ScreenFixture::TearDown();
    }
    void Hire(const char* cabbie, const char* district)
    {
        Own(district, 3);
        state->districts->Get(Str(district))->assignedCabbie = Str(cabbie);
        Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
        c->id = Str(cabbie);
        c->assignedDistrict = Str(district);
        state->cabbies->Set(Str(cabbie), c);
    }
    // Opens the popup for the cabbie as the flow does: the variable first, then the scene.
    void Open(const char* cabbie)
    {
        flow->SetVariable(Str(ScreenNames::kCabbieIdVariable), Str(cabbie).As<System::Object>());
        Ref<ZE::GameObject> root = Node("dialogue");
        popup = root->AddComponent<CabbieDialoguePopup>();
        popup->portraitA = With<ZE::UI::Image>("portrait", root);
        popup->portraitB = With<ZE::UI::Image>("portrait 2", root);
        popup->extraPicture = With<ZE::UI::Image>("extra", root);
        popup->lineText = Text("line", root);
        popup->placeholder = NewSprite();
        // The engine's animator is not part of this fixture: a stand-in the popup sets triggers on.
        popup->animator = Vantix::New<ZE::Animator>();
        popup->continueButton = ButtonCalling("continue", root, nullptr); // the popup wires it
        Frame(); // Start
    }
    int Held(const char* cabbie) { return ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str(cabbie))); }
    int Closed() { return Fired(CabbieDialoguePopup::kCloseTrigger); }

    Vantix::Root<CabbieDialoguePopup> popup;
};
} // namespace

TEST_F(ScreenDialogueTest, ContinueNeedsTheIntroAndTheMinimumTimeThenExitsThenFinishes)
{
    Hire("ann", "market");
    Open("ann");
    EXPECT_EQ(Held("ann"), 1); // one claim for both portraits
    s_Seconds += 5.0f;
    Tap(popup->continueButton); // the intro has not finished
    EXPECT_FALSE(popup->continued);
    s_Seconds -= 3.0f;
    popup->OnIntroFinished();
    Tap(popup->continueButton); // two seconds after opening
    EXPECT_FALSE(popup->continued);
    s_Seconds += 1.0f;
    Tap(popup->continueButton);
    EXPECT_TRUE(popup->continued);
    EXPECT_EQ(Closed(), 0);
    Tap(popup->continueButton);
    EXPECT_EQ(Closed(), 1);
    EXPECT_EQ(Held("ann"), 0); // the portrait is released with the popup's claim
}

// A popup given no animator (the game's own has none) closes on the player's first tap
// once it may, and asks no missing animator for anything.
TEST_F(ScreenDialogueTest, WithoutAnAnimatorTheFirstContinueCloses)
{
    Hire("ann", "market");
    Open("ann");
    popup->animator = nullptr;
    flow->SetCondition(Str(ScreenNames::kPoseRefreshCondition), true);
    Frame();
    popup->OnIntroFinished();
    s_Seconds += 3.0f;
    Tap(popup->continueButton);
    EXPECT_EQ(Closed(), 1);
    Tap(popup->continueButton);
    EXPECT_EQ(Closed(), 1) << "once per opening";
    EXPECT_EQ(m_Log.Count("the animator is missing"), 0);
}

TEST_F(ScreenDialogueTest, AutoAdvanceWaitsForTheIntroAndTheFinishConditionClosesAtOnce)
{
    Hire("ann", "market");
    Open("ann");
    popup->autoAdvance = true;
    s_Seconds += 9.0f;
    Frame();
    EXPECT_FALSE(popup->continued); // no intro yet: refused
    popup->OnIntroFinished();
    Frame();
    EXPECT_TRUE(popup->continued);
    EXPECT_EQ(Closed(), 0);

    // A fresh opening: the shared condition finishes it before its minimum time, once.
    popup->get_gameObject()->SetActive(false);
    popup->get_gameObject()->SetActive(true);
    EXPECT_FALSE(popup->continued);
    flow->SetCondition(Str(CabbieDialoguePopup::kFinishCondition), true);
    Frame();
    EXPECT_EQ(Closed(), 1);
    EXPECT_FALSE(flow->GetCondition(Str(CabbieDialoguePopup::kFinishCondition)));
}

TEST_F(ScreenDialogueTest, TheDistrictsLineCounterPicksTheLineAndWraps)
{
    // The market has seven milestones, so seven lines: Ann's own three, then the fallback line.
    Hire("ann", "market");
    const char* expected[] = {"Busy stalls mean busy cabs. Keep the market growing!",
                              "Another level? The traders will talk about us all week.",
                              "I know every shortcut between the stalls.",
                              "Nice ride!", "Nice ride!", "Nice ride!", "Nice ride!",
                              "Busy stalls mean busy cabs. Keep the market growing!"};
    Open("ann");
    for (int i = 0; i < 8; ++i)
    {
        if (i > 0)
        {
            popup->get_gameObject()->SetActive(false); // the flow hides it and shows it again
            popup->get_gameObject()->SetActive(true);
        }
        EXPECT_EQ(TextOf(popup->lineText), expected[i]) << "show " << i + 1;
    }
    EXPECT_TRUE(state->milestoneCursorWrapped->Get(Str("market")));
    // A cabbie without lines of its own speaks the fallback line.
    EXPECT_EQ(CabbieDialoguePopup::BuildLine(Str("nobody"), 1)->ToUTF8(), "Nice ride!");
    EXPECT_EQ(CabbieDialoguePopup::BuildLine(Str("bo"), 1)->ToUTF8(), "The bells ring, and I'm already waiting at the door.");
}

TEST_F(ScreenDialogueTest, ACabbieThatDrivesNowhereSaysNothing)
{
    Open("cy");
    EXPECT_EQ(TextOf(popup->lineText), "");
    EXPECT_EQ(Held("cy"), 0);
    EXPECT_EQ(state->milestoneCursor->Count(), 0);
}

namespace
{
Vantix::ArrayRef<float> Pair(float x, float y)
{
    Vantix::ArrayRef<float> a = System::Array<float>::New(2);
    (*a)[0] = x;
    (*a)[1] = y;
    return a;
}
} // namespace

// The second portrait sits where the cabbie's definition places it and takes its tint; the first
// portrait's offsets do not move it, and a definition without a place leaves it where it is.
TEST_F(ScreenDialogueTest, TheSecondPortraitTakesItsOwnPlaceAndTint)
{
    Hire("ann", "market");
    Ref<CabbieDefinition> ann = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(Str("ann"));
    ASSERT_EQ(ann->GetSecondImageOffsets()->Length(), 2) << "the game's data places it";
    ann->imageOffsets = Pair(5.0f, 6.0f);
    ann->secondImageOffsets = Pair(-12.0f, 30.0f);
    ann->secondColor = ZE::Color(0.2f, 0.4f, 0.6f, 1.0f);
    Open("ann");
    ZE::Vector2 at = popup->portraitB->GetRectTransform()->get_anchoredPosition();
    EXPECT_FLOAT_EQ(at.x, -12.0f);
    EXPECT_FLOAT_EQ(at.y, 30.0f);
    EXPECT_FLOAT_EQ(popup->portraitB->GetColor().b, 0.6f);

    ann->secondImageOffsets = nullptr;
    ann->secondColor = OptionalColor();
    Open("ann");
    at = popup->portraitB->GetRectTransform()->get_anchoredPosition();
    EXPECT_FLOAT_EQ(at.x, 0.0f);
    EXPECT_FLOAT_EQ(at.y, 0.0f);
    EXPECT_FLOAT_EQ(popup->portraitB->GetColor().b, 1.0f) << "no tint: the image's own colour";
}
