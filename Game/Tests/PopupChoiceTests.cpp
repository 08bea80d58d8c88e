// The generic popups opened by a request in the flow variable: two buttons with their own
// actions and captions, the picture set-up, hidden buttons and a missing request.
#include "Game/Flow/PopupRequest.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Popups/ActionPopup.h"
#include "Game/UI/Popups/ChoicePopup.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class PopupChoiceTest : public HudTest::HudFixture
{
protected:
    bool UsesContentMasterData() const override { return true; } // the portrait's cabbie
    // Builds the popup with every reference set but does not start it, so a test can still change
    // parts before Start reads the request. The captions "Yes" and "Later" stand for the prefab's
    // own, which lets a test tell a replaced caption from a kept one.
    Ref<ChoicePopup> MakeChoice()
    {
        Ref<ChoicePopup> popup = UiComponent<ChoicePopup>("Choice");
        popup->titleText = UiComponent<ZE::UI::Text>("Title");
        popup->bodyText = UiComponent<ZE::UI::Text>("Body");
        popup->firstButton = UiComponent<ZE::UI::Button>("First");
        popup->secondButton = UiComponent<ZE::UI::Button>("Second");
        popup->firstCaptionText = UiComponent<ZE::UI::Text>("FirstCaption");
        popup->secondCaptionText = UiComponent<ZE::UI::Text>("SecondCaption");
        popup->picture = UiComponent<ZE::UI::Image>("Picture");
        popup->firstCaptionText->SetText(Str("Yes"));
        popup->secondCaptionText->SetText(Str("Later"));
        return popup;
    }
    // Has to run before the popup's Start, which looks for the request in the flow variable. The
    // returned reference is the stored object itself, so a test may go on changing it until then.
    Ref<PopupRequest> Store()
    {
        Ref<PopupRequest> request = Vantix::New<PopupRequest>();
        request->title = Str("Sign in?");
        request->message = Str("Keep your progress.");
        request->confirmAction = System::Delegate<void()>::From([]() { ++s_First; });
        request->secondAction = System::Delegate<void()>::From([]() { ++s_Second; });
        flow->SetVariable(Str(PopupRequest::kVariable), request.As<System::Object>());
        // The counters are static, so they would carry over from one test to the next if they were
        // not cleared with each new request.
        s_First = s_Second = 0;
        return request;
    }
    static inline int s_First = 0;
    static inline int s_Second = 0;
};

TEST_F(PopupChoiceTest, EachButtonRunsItsOwnActionAndEmptyCaptionsKeepThePrefabs)
{
    Ref<PopupRequest> request = Store();
    request->confirmCaption = Str("Sign in");
    static int pictures;
    // The initialiser of a static local runs only once, so the count is set to zero separately for
    // a repeated run.
    pictures = 0;
    request->imageSetup = System::Delegate<void(Ref<ZE::UI::Image>)>::From([request](Ref<ZE::UI::Image> image) {
        ++pictures;
        image->SetColor(ZE::Color(1, 0, 0, 1));
        // The cabbie's id is known only once the set-up has run. The popup therefore has to read
        // it afterwards, which the check of `pictureId` below confirms.
        request->featuredCabbieId = Str("ann");
    });
    Ref<ChoicePopup> popup = MakeChoice();
    // The picture starts hidden, so finding it active later proves that Start switched it on.
    popup->picture->get_gameObject()->SetActive(false);
    popup->Start();

    EXPECT_EQ(popup->titleText->GetText()->ToUTF8(), "Sign in?");
    EXPECT_EQ(popup->bodyText->GetText()->ToUTF8(), "Keep your progress.");
    EXPECT_EQ(popup->firstCaptionText->GetText()->ToUTF8(), "Sign in");
    EXPECT_EQ(popup->secondCaptionText->GetText()->ToUTF8(), "Later") << "an empty caption keeps the prefab's";
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(popup->picture->get_gameObject()->get_activeSelf()) << "a picture set-up shows the picture";
    EXPECT_EQ(popup->pictureId->ToUTF8(), "ann") << "the portrait the set-up loaded is released with the popup";

    // The second button goes first, to show that its tap leaves the first action's count at zero.
    ASSERT_TRUE(Click(popup->secondButton->get_gameObject()));
    EXPECT_EQ(s_First, 0);
    EXPECT_EQ(s_Second, 1);
    ASSERT_TRUE(Click(popup->firstButton->get_gameObject()));
    EXPECT_EQ(s_First, 1);
    EXPECT_EQ(s_Second, 1);
}

TEST_F(PopupChoiceTest, HiddenButtonsLeaveClosingToTheCallerAndNoPictureSetUpHidesThePicture)
{
    // The flag is set after the request was stored, which works because the variable holds this
    // same object.
    Store()->hideButtons = true;
    Ref<ChoicePopup> choice = MakeChoice();
    choice->Start();
    EXPECT_FALSE(choice->firstButton->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(choice->secondButton->get_gameObject()->get_activeSelf());
    // The request has no picture set-up, so the picture is hidden even though it was active before
    // Start.
    EXPECT_FALSE(choice->picture->get_gameObject()->get_activeSelf());

    // The one-button popup reads the same request, which is still in the flow variable after the
    // choice popup has started.
    Ref<ActionPopup> single = UiComponent<ActionPopup>("Action");
    single->button = UiComponent<ZE::UI::Button>("Confirm");
    single->Start();
    EXPECT_FALSE(single->button->get_gameObject()->get_activeSelf());
}

TEST_F(PopupChoiceTest, WithoutARequestThePopupLogsOnceAndKeepsItsPrefabContents)
{
    // Store is not called here, so the flow variable has no request for Start to find.
    Ref<ChoicePopup> popup = MakeChoice();
    popup->titleText->SetText(Str("Prefab title"));
    popup->Start();
    EXPECT_EQ(m_Log.Count("ChoicePopup | opened without a request"), 1);
    EXPECT_EQ(popup->titleText->GetText()->ToUTF8(), "Prefab title");
    // Without a request the popup leaves its buttons showing, unlike a request that asks for them
    // to be hidden.
    EXPECT_TRUE(popup->firstButton->get_gameObject()->get_activeSelf());
}
} // namespace
