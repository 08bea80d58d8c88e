// The location travel panel and its arrival card over the repository's two locations (old_town,
// then docks): the travel buttons at the ends of the order, travelling to the next location by
// taps through the travel prompt, an undiscovered next location answered by the location message,
// the arrival card's banner, continue and review request, and the attention animation.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Popups/MessageDialog.h"
#include "Game/UI/Popups/OfflineEarningsPopup.h"
#include "Game/UI/Popups/SmallPrompts.h"
#include "Game/UI/Screens/LocationTravelPanel.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/WorldPanels.h"
#include "Platform/Vantix/VantixDelegate.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Tests put variables and discoveries in place first and call Build afterwards, because the panel
// decides in Start what to show. Expectations made straight after Build describe that first
// refresh.
class ScreenTravelTest : public ScreenTest::ScreenFixture
{
protected:
    // Every test begins at the first location, so previous is expected to be hidden and next leads
    // to docks.
    void SetUp() override
    {
        ScreenFixture::SetUp();
        state->currentLocationId = Str("old_town");
        state->currentGroupId = Str("downtown");
    }
    // The panel as the HUD has it, its buttons wired as the prefab wires them.
    void Build()
    {
        // The components are created first and their references filled in afterwards. All of it
        // has to happen before the closing Frame, so that Start finds the panel and card fully
        // wired.
        Ref<ZE::GameObject> root = Node("travel");
        panel = root->AddComponent<LocationTravelPanel>();
        Ref<ZE::GameObject> cardObject = Node("arrival", root);
        card = cardObject->AddComponent<ArrivalCabbieCard>();
        card->portrait = With<ZE::UI::Image>("portrait", cardObject);
        card->portraitPlaceholder = NewSprite();
        card->cabbieNameText = Text("cabbie", cardObject);
        card->descriptionText = Text("description", cardObject);
        card->locationNameText = Text("location", cardObject);
        // An Image is enough here, since the tests read nothing but its enabled flag.
        card->blockedBehaviour = With<ZE::UI::Image>("blocked", cardObject).As<ZE::Behaviour>();
        panel->arrivalCard = card.Get();
        // The button sits on the card but calls the panel, so it is the panel that either
        // dismisses the card or, while the card is not ready, leaves it up.
        continueButton = ButtonCalling("continue", cardObject, System::Delegate<void()>::Bind<&LocationTravelPanel::OnContinue>(panel.Get()));
        previous = ButtonCalling("previous", root, System::Delegate<void()>::Bind<&LocationTravelPanel::OnPrevious>(panel.Get()));
        next = ButtonCalling("next", root, System::Delegate<void()>::Bind<&LocationTravelPanel::OnNext>(panel.Get()));
        panel->previousButton = previous.Get().As<ZE::Component>();
        panel->nextButton = next.Get().As<ZE::Component>();
        panel->nextTint = With<StateTint>("nextTint", root);
        panel->tutorialObjectA = Node("tutorialA", root);
        panel->tutorialObjectB = Node("tutorialB", root);
        panel->groupPicture = With<ZE::UI::Image>("group", root);
        panel->canvasGroup = root->AddComponent<ZE::CanvasGroup>();
        // Without this frame Start would not have run, and the checks that follow Build would see
        // a panel that has not been refreshed yet.
        Frame(); // Start
    }
    void TearDown() override
    {
        // The roots let go of their components before the base cleans up. A root added to this
        // fixture needs its own line here.
        panel = nullptr;
        card = nullptr;
        continueButton = nullptr;
        previous = nullptr;
        next = nullptr;
        ScreenFixture::TearDown();
    }
    // Reads the object's own active flag, not that of its parents, so false means that this very
    // object was switched off.
    bool Shown(const Ref<ZE::Component>& c) { return c->get_gameObject()->get_activeSelf(); }
    bool CardShown() { return card->get_gameObject()->get_activeSelf(); }
    void Discover(const char* location) { services->GetDiscoveries()->Record(Str(location)); }

    Vantix::Root<LocationTravelPanel> panel;
    Vantix::Root<ArrivalCabbieCard> card;
    Vantix::Root<ZE::UI::Button> continueButton, previous, next;
};
} // namespace

TEST_F(ScreenTravelTest, TappingNextTravelsToTheDiscoveredNextLocationThroughThePrompt)
{
    // Recorded before Build so that the first refresh finds docks discovered. Otherwise next would
    // be tinted and a tap on it would open the location message.
    Discover("docks");
    Build();
    EXPECT_FALSE(Shown(previous.Get())) << "the first location has no previous one";
    EXPECT_TRUE(Shown(next.Get()));
    EXPECT_FALSE(panel->nextTint->on) << "docks is discovered";

    ASSERT_TRUE(Tap(next.Get()));
    EXPECT_EQ(Fired(LocationTravelPanel::kTravelTrigger), 1);
    // The trigger opens the travel prompt, which reads the location the panel left for it.
    Ref<ZE::GameObject> promptObject = Node("prompt");
    Ref<LocationTravelPrompt> prompt = promptObject->AddComponent<LocationTravelPrompt>();
    Ref<ZE::UI::Button> go = ButtonCalling("go", promptObject, System::Delegate<void()>::Bind<&LocationTravelPrompt::OnTravel>(prompt));
    // Tapping next only fired the trigger and left the location for the prompt. Confirming here is
    // what moves the state, and the group changes along with the location, from downtown to
    // harbour.
    ASSERT_TRUE(Tap(go));
    EXPECT_EQ(state->currentLocationId->ToUTF8(), "docks");
    EXPECT_EQ(state->currentGroupId->ToUTF8(), "harbour");
    // The travel message refreshed the panel: docks is the last location.
    EXPECT_TRUE(Shown(previous.Get()));
    EXPECT_FALSE(Shown(next.Get()));

    ASSERT_TRUE(Tap(previous.Get()));
    // The previous button takes the same route as next: it leaves its target in the variable and
    // fires the trigger, without travelling by itself.
    EXPECT_EQ(flow->GetVariable(Str(HudNames::kLocationVariable)).As<System::String>()->ToUTF8(), "old_town");
    // The count runs through the whole test: one from next and one from previous.
    EXPECT_EQ(Fired(LocationTravelPanel::kTravelTrigger), 2);
}

TEST_F(ScreenTravelTest, AnUndiscoveredNextLocationOpensTheLocationMessageInstead)
{
    Build();
    EXPECT_TRUE(panel->nextTint->on) << "tinted while docks is undiscovered";
    ASSERT_TRUE(Tap(next.Get()));
    // The two triggers exclude each other: the travel prompt must not open as well, and the
    // current location stays as it was.
    EXPECT_EQ(Fired(LocationTravelPanel::kTravelTrigger), 0);
    EXPECT_EQ(Fired(MessageDialog::kLocationTrigger), 1);
    EXPECT_EQ(state->currentLocationId->ToUTF8(), "old_town");
}

TEST_F(ScreenTravelTest, ArrivalCardHoldsTheBannerUntilContinuedWhenReady)
{
    flow->SetVariable(Str(HudNames::kNewLocationCabbieVariable), Str("bo").As<System::Object>());
    Build();
    EXPECT_TRUE(CardShown());
    EXPECT_TRUE(LocationTravelPanel::IsBannerShown());
    EXPECT_EQ(TextOf(card->cabbieNameText), "Bo");
    EXPECT_FALSE(panel->tutorialObjectA->get_activeSelf());
    EXPECT_TRUE(LocationTravelPanel::IsAttentionClaimed()) << "the arrival claims the attention";

    ASSERT_TRUE(Tap(continueButton.Get()));
    EXPECT_TRUE(CardShown()) << "not ready yet: continue does nothing";
    // The variable has to survive a refused continue, because it is what the panel shows the card
    // from when it is rebuilt.
    EXPECT_TRUE(flow->HasVariable(Str(HudNames::kNewLocationCabbieVariable)));

    card->MarkReady();
    ASSERT_TRUE(Tap(continueButton.Get()));
    EXPECT_FALSE(CardShown());
    EXPECT_FALSE(LocationTravelPanel::IsBannerShown());
    // Continuing uses the variable up. If it stayed, the next refresh would bring the same card
    // back.
    EXPECT_FALSE(flow->HasVariable(Str(HudNames::kNewLocationCabbieVariable)));
    EXPECT_FALSE(LocationTravelPanel::IsAttentionClaimed());
    EXPECT_FALSE(flow->HasVariable(Str(HudNames::kReviewRequestVariable))) << "old_town is the first location";
}

// A card without an animation of its own takes the continue once it has shown for its ready
// seconds, counted from each showing; a card that waits for its animation never marks itself.
TEST_F(ScreenTravelTest, ACardWithReadySecondsTakesTheContinueOnceTheyHavePassed)
{
    flow->SetVariable(Str(HudNames::kNewLocationCabbieVariable), Str("bo").As<System::Object>());
    Build();
    card->readySeconds = 0.5f;
    // The clock counts milliseconds, so 300 is 0.3 s against the 0.5 s the card needs.
    s_Now += 300;
    Frame();
    ASSERT_TRUE(Tap(continueButton.Get()));
    EXPECT_TRUE(CardShown()) << "0.3 s shown: not ready";
    card->Show(Str("bo"), Str("old_town")); // shown again: the count starts over
    s_Now += 300;
    Frame();
    // If the second Show had not restarted the count, at least 600 ms would have passed by now and
    // the card would be ready. Counted from that Show it is 300, and the 200 added next bring it
    // to the required 500.
    EXPECT_FALSE(card->IsReady());
    s_Now += 200;
    Frame();
    EXPECT_TRUE(card->IsReady());
    ASSERT_TRUE(Tap(continueButton.Get()));
    EXPECT_FALSE(CardShown());

    card->readySeconds = -1.0f;
    card->Show(Str("bo"), Str("old_town"));
    s_Now += 10000;
    Frame();
    EXPECT_FALSE(card->IsReady()) << "below 0 only MarkReady makes it ready";
}

TEST_F(ScreenTravelTest, ContinuingFromTheFourthLocationOnRequestsTheReview)
{
    Ref<DefinitionIndex> index = Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex();
    // Positions count from zero, so 2 is the third location and 3 the fourth, the first to request
    // a review. The order matters: the loop never removes the request, so running 3 first could
    // leave it set for 2.
    for (int32_t position : {2, 3})
    {
        SCOPED_TRACE(position);
        index->m_Positions->Set(Str("old_town"), position); // as if the order were longer
        flow->SetVariable(Str(HudNames::kNewLocationCabbieVariable), Str("bo").As<System::Object>());
        Build();
        // The back key goes through the same continue, which does nothing until the card is ready.
        card->MarkReady();
        EXPECT_TRUE(panel->OnBack()) << "the back key continues from the card";
        EXPECT_FALSE(panel->OnBack()) << "and is left alone once it is gone";
        EXPECT_EQ(flow->HasVariable(Str(HudNames::kReviewRequestVariable)), position >= 3);
    }
}

TEST_F(ScreenTravelTest, AttentionPlaysUnlessSomethingWaitsForThePlayer)
{
    struct Case
    {
        const char* what;
        int64_t offlineEarned; // -1: no variable
        bool pendingPopup;
        bool attention;
    };
    const Case cases[] = {
        {"nothing waits", -1, false, true},
        {"an offline amount of zero", 0, false, true},
        {"a positive offline amount", 500, false, false},
        {"the offline popup is pending", -1, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one flow, so what an earlier case set is taken out first. Otherwise the
        // 500 of the third case would still be there in the fourth and hide whether the pending
        // flag alone is enough.
        for (const char* v : {OfflineEarningsPopup::kEarnedVariable, OfflineEarningsPopup::kPendingVariable})
            if (flow->HasVariable(Str(v)))
                flow->TakeVariable(Str(v));
        // Zero is stored as well, which keeps "an amount of zero" apart from "no variable". Both
        // must leave the attention free.
        if (c.offlineEarned >= 0)
            flow->SetVariableBigInt(Str(OfflineEarningsPopup::kEarnedVariable), Vantix::BigInteger(c.offlineEarned));
        if (c.pendingPopup)
            flow->SetVariableBool(Str(OfflineEarningsPopup::kPendingVariable), true);
        // The question is static and answered from the flow, so no panel is built for this test.
        EXPECT_EQ(LocationTravelPanel::IsAttentionClaimed(), !c.attention);
    }
}

TEST_F(ScreenTravelTest, DisablingHidesTheCardAndEnablingRebuildsIt)
{
    flow->SetVariable(Str(HudNames::kNewLocationCabbieVariable), Str("bo").As<System::Object>());
    Build();
    panel->set_enabled(false);
    EXPECT_FALSE(CardShown());
    EXPECT_FLOAT_EQ(panel->canvasGroup->get_alpha(), 0.0f);
    // No Frame follows, so the card must be back by the time enabling returns, with no refresh
    // left waiting.
    panel->set_enabled(true);
    EXPECT_TRUE(CardShown()) << "the variable still holds, so the card comes back";
    EXPECT_FALSE(panel->refreshDeferred);
}

TEST_F(ScreenTravelTest, TheCardFollowsTheBlockingCondition)
{
    flow->SetVariable(Str(HudNames::kNewLocationCabbieVariable), Str("bo").As<System::Object>());
    Build();
    flow->SetCondition(Str(HudNames::kBlockingCondition), true);
    // The card picks the condition up during a frame, so each change needs one before the flag is
    // read. The behaviour is enabled exactly when the condition is off.
    Frame();
    EXPECT_FALSE(card->blockedBehaviour->get_enabled());
    flow->SetCondition(Str(HudNames::kBlockingCondition), false);
    Frame();
    EXPECT_TRUE(card->blockedBehaviour->get_enabled());
}

// The card holds the portrait it shows: shown for another cabbie it lets go of the one before,
// and a card that goes with its panel (a scene change, the quit) lets go of its own.
TEST_F(ScreenTravelTest, TheCardLetsGoOfItsPortraitWhenShownForAnotherCabbieAndWhenItGoes)
{
    // Counts the holds on one cabbie's picture by its art path, so bo and ann are counted
    // separately.
    auto held = [](const char* cabbie) { return ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str(cabbie))); };
    flow->SetVariable(Str(HudNames::kNewLocationCabbieVariable), Str("bo").As<System::Object>());
    Build();
    EXPECT_EQ(held("bo"), 1);
    panel->OnLocationEntered(); // shown again for the same cabbie: still one hold
    EXPECT_EQ(held("bo"), 1);
    flow->SetVariable(Str(HudNames::kNewLocationCabbieVariable), Str("ann").As<System::Object>());
    panel->OnLocationEntered();
    EXPECT_EQ(held("bo"), 0);
    EXPECT_EQ(held("ann"), 1);
    // Destroyed at once rather than at the end of the frame, so the count can be checked on the
    // very next line.
    ZE::Object::DestroyImmediate(panel->get_gameObject().As<ZE::Object>());
    EXPECT_EQ(held("ann"), 0);
}
