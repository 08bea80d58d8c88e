// The small prompts and the group badge: travelling on to the location of the flow variable,
// closing, and the badge's names and fades.
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Popups/MessageDialog.h"
#include "Game/UI/Popups/SmallPrompts.h"
#include "Game/Services/SocialPlatformService.h"
#include "Managed/ZavelEngine/Social/GameCenterPlatform.h"
#include "Game/World/ImageLoader.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// The tests hand a location or group to a prompt, dialog or badge, call the method behind a
// button, and read the result from the texts, the flow variables, the fired triggers or the
// services. The location travels in a flow variable that has to be set before the prompt or
// message opens, since opening uses it up. The content master data supplies known ids such as
// "docks" and its group "harbour".
class PopupSmallPromptTest : public HudTest::HudFixture
{
protected:
    bool UsesContentMasterData() const override { return true; }
    void SetUp() override
    {
        HudFixture::SetUp();
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
    }
    void TearDown() override
    {
        // The loader's root goes before the managers, and the slot is emptied before the base
        // fixture is taken down, so nothing of this test stays registered.
        loader = nullptr;
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        HudFixture::TearDown();
    }
    ResourceManager* resources = nullptr;
    Vantix::Root<ImageLoader> loader;
};

TEST_F(PopupSmallPromptTest, TravelPromptNamesTheLocationAndTravelsThere)
{
    AddText(LocationTravelPrompt::kTitleKey, "Go to {location}?");
    Ref<LocationTravelPrompt> prompt = Component<LocationTravelPrompt>("Travel");
    prompt->titleText = UiComponent<ZE::UI::Text>("Title");
    prompt->flavourText = UiComponent<ZE::UI::Text>("Flavour");
    flow->SetVariable(Str(HudNames::kLocationVariable), Str("docks").As<System::Object>());
    // The new component is already active, so it is switched off and on again to get an opening
    // that happens after the variable was set.
    prompt->get_gameObject()->SetActive(false);
    prompt->get_gameObject()->SetActive(true); // an opening fills the prompt once
    const std::string docks = Singleton<Localization>::GetInstance()->Get(Str("location.docks"))->ToUTF8();
    EXPECT_EQ(prompt->titleText->GetText()->ToUTF8(), "Go to " + docks + "?");
    EXPECT_FALSE(flow->HasVariable(Str(HudNames::kLocationVariable))) << "the variable is used once";
    // The variable is gone by now, so the prompt must have kept the location from its opening.
    // Travelling sets the location and its group together.
    prompt->OnTravel();
    EXPECT_EQ(GameServices::Get()->GetCurrentLocationId()->ToUTF8(), "docks");
    EXPECT_EQ(GameServices::Get()->GetCurrentGroupId()->ToUTF8(), "harbour");
    prompt->OnCancel();
    EXPECT_EQ(Fired(LocationTravelPrompt::kCloseTrigger), 1);
    Ref<QuitPrompt> quit = Component<QuitPrompt>("Quit");
    // Staying and closing are told apart by the trigger: the count must still be 0 here and reach
    // 1 only with OnClose.
    quit->OnStay();
    EXPECT_EQ(Fired(QuitPrompt::kCloseTrigger), 0);
    quit->OnClose();
    EXPECT_EQ(Fired(QuitPrompt::kCloseTrigger), 1);
}

TEST_F(PopupSmallPromptTest, LocationDialogNamesTheLocationInItsBody)
{
    AddText(MessageDialog::kLocationBodyKey, "Discover {location} first.");
    flow->SetVariable(Str(HudNames::kLocationVariable), Str("docks").As<System::Object>());
    // No dialog object is needed: the call puts the finished title and body into flow variables
    // and fires the trigger, with the location's name already filled in.
    MessageDialog::ShowLocationMessage();
    EXPECT_FALSE(flow->HasVariable(Str(HudNames::kLocationVariable))) << "the variable is used once";
    EXPECT_EQ(Fired(MessageDialog::kLocationTrigger), 1);
    EXPECT_EQ(Fired(MessageDialog::kOpenTrigger), 0) << "the location message has its own trigger";
    const std::string docks = Singleton<Localization>::GetInstance()->Get(Str("location.docks"))->ToUTF8();
    EXPECT_EQ(flow->GetVariable(Str(MessageDialog::kBodyVariable)).As<System::String>()->ToUTF8(), "Discover " + docks + " first.");
    EXPECT_EQ(flow->GetVariable(Str(MessageDialog::kTitleVariable)).As<System::String>()->ToUTF8(),
              Singleton<Localization>::GetInstance()->Get(Str(MessageDialog::kLocationTitleKey))->ToUTF8());
}

TEST_F(PopupSmallPromptTest, GroupBadgeNamesItsGroupAndFadesOnlyOnAChange)
{
    Ref<GroupBadge> badge = UiComponent<GroupBadge>("Badge");
    badge->nameText = UiComponent<ZE::UI::Text>("Name");
    // Awake is called without a canvas group assigned, so the badge has to add one itself before
    // it can hide.
    badge->Awake();
    ASSERT_TRUE(ZE::Object::OperatorBool(badge->canvasGroup)) << "added when missing";
    EXPECT_FLOAT_EQ(badge->canvasGroup->get_alpha(), 0.0f) << "hidden at first";
    badge->ShowGroup(Str("harbour"));
    EXPECT_FLOAT_EQ(badge->canvasGroup->get_alpha(), 1.0f);
    EXPECT_EQ(badge->nameText->GetText()->ToUTF8(), Singleton<Localization>::GetInstance()->Get(Str("group.harbour"))->ToUTF8());
    // The id has no group behind it, so the badge falls back to the id as its text instead of
    // staying on "harbour" or going blank.
    badge->ShowGroup(Str("nowhere"));
    EXPECT_EQ(badge->nameText->GetText()->ToUTF8(), "nowhere") << "an unknown group shows its id";
    // Half transparent is neither end of a fade, so a fade started by the next call would show as
    // a changed value.
    badge->canvasGroup->set_alpha(0.5f);
    badge->SetVisible(true); // already enabled
    EXPECT_FLOAT_EQ(badge->canvasGroup->get_alpha(), 0.5f) << "no change, no fade";
    badge->SetVisible(false);
    EXPECT_FALSE(badge->get_enabled());
    // Hiding a badge that was visible is a real change, so here the alpha does go to 0.
    EXPECT_FLOAT_EQ(badge->canvasGroup->get_alpha(), 0.0f);
    EXPECT_NE(badge->GetRectTransform().Get(), nullptr);
}
TEST_F(PopupSmallPromptTest, SocialPromptSavesEitherAnswerAndOnlyAcceptingSignsIn)
{
    Ref<SocialPlatformService> social = Singleton<SocialPlatformService>::Create();
    // A player the platform knows already: signing in succeeds at once, so it shows.
    ZE::SocialPlatforms::GameCenter::GameCenterPlatform::GetLocalUser()->authenticated = true;
    Ref<SocialSignInPrompt> prompt = Component<SocialSignInPrompt>("Social");
    prompt->OnDecline();
    EXPECT_TRUE(GameServices::Get()->GetSocialPromptAnswered());
    EXPECT_TRUE(GameServices::Get()->GetSocialDisabled());
    EXPECT_FALSE(social->loggedIn) << "declining never signs in";
    EXPECT_EQ(Fired(SocialSignInPrompt::kLeaveTrigger), 1);
    // The clone must carry the answer too; a field left out of the copying would lose it.
    EXPECT_TRUE(state->Clone()->socialDisabled) << "the answer travels with the saved state";

    // The same prompt answers again, so accepting has to undo the earlier refusal and not just add
    // the sign-in.
    prompt->OnAccept();
    EXPECT_TRUE(GameServices::Get()->GetSocialPromptAnswered());
    EXPECT_FALSE(GameServices::Get()->GetSocialDisabled());
    EXPECT_TRUE(social->loggedIn) << "accepting signs in";
    // The count runs on from the decline: each of the two answers leaves the prompt once.
    EXPECT_EQ(Fired(SocialSignInPrompt::kLeaveTrigger), 2);
    // The local user is shared by the whole process, so the flag is put back and the service
    // instance cleared, or later tests would start with a known player.
    ZE::SocialPlatforms::GameCenter::GameCenterPlatform::GetLocalUser()->authenticated = false;
    Singleton<SocialPlatformService>::ClearInstance();
}
} // namespace
