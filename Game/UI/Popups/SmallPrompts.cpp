/*
 * Handles the buttons of three small prompts and fills a badge that shows a group's name and
 * pictures. The prompts close by firing a named trigger on the shared flow controller, while
 * travelling goes through LocationTravel instead. The travel prompt takes its location from a flow
 * variable when it is enabled and keeps the id for its travel button. The badge starts transparent
 * and appears once a group is given to it.
 */
#include "Game/UI/Popups/SmallPrompts.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Services/SocialPlatformService.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Popups/MessageDialog.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/LocationTravel.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

// ---- QuitPrompt ----

void QuitPrompt::OnStay() { SoundEffectPlayer::Play(Str(HudNames::kCloseSound)); }

void QuitPrompt::OnClose()
{
    SoundEffectPlayer::Play(Str(HudNames::kCloseSound));
    HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger));
}

void QuitPrompt::OnQuit()
{
    HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger));
    GameRoot::QuitApplication();
}

// ---- LocationTravelPrompt ----

void LocationTravelPrompt::OnEnable()
{
    // Without the variable the texts and locationId keep what the last fill gave them.
    if (HudUtil::Flow()->HasVariable(Str(HudNames::kLocationVariable)))
        Fill();
}

void LocationTravelPrompt::Fill()
{
    // The id is kept in the field because OnTravel needs it long after the variable was taken.
    locationId = HudUtil::Flow()->TakeVariable(Str(HudNames::kLocationVariable)).As<System::String>();
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    StringRef name = Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex()->GetCatalogueName(locationId);
    HudUtil::SetText(titleText, texts->GetWithReplacements(Str(kTitleKey), HudUtil::Pair(kLocationToken, name)));
    const int32_t n = MessageDialog::CountNumberedKeys(Str(kFlavourPrefix));
    // The key is the flavour prefix, the dialog's separator and a number, so the flavour texts
    // must be named in that pattern to be found.
    StringRef key = Vantix::Format("{0}{1}{2}", Str(kFlavourPrefix), Str(MessageDialog::kKeySeparator), ZavelEngine::Random::RandomRangeInt(1, n));
    HudUtil::SetText(flavourText, texts->Get(key));
}

void LocationTravelPrompt::OnCancel()
{
    SoundEffectPlayer::Play(Str(HudNames::kCloseSound));
    HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger));
}

void LocationTravelPrompt::OnTravel()
{
    SoundEffectPlayer::Play(Str(kTravelSound));
    LocationTravel::EnterLocation(locationId);
}

// ---- SocialSignInPrompt ----

void SocialSignInPrompt::OnDecline()
{
    // Both answers mark the prompt as answered; they differ only in the disabled flag, which is
    // true here and false in OnAccept.
    GameServices::Get()->SetSocialPromptAnswered(true)->SetSocialDisabled(true)->MarkDirty();
    SoundEffectPlayer::Play(Str(HudNames::kCloseSound));
    HudUtil::Flow()->TriggerTransition(Str(kLeaveTrigger));
}

void SocialSignInPrompt::OnAccept()
{
    GameServices::Get()->SetSocialPromptAnswered(true)->SetSocialDisabled(false)->MarkDirty();
    // The choice is already stored by now, so with no service present only the sign-in is skipped
    // and the prompt still closes.
    if (Ref<SocialPlatformService> social = Singleton<SocialPlatformService>::GetInstance(); social.Get() != nullptr)
        social->Authenticate();
    HudUtil::Flow()->TriggerTransition(Str(kLeaveTrigger));
    SoundEffectPlayer::Play(Str(HudNames::kButtonSound));
}

// ---- GroupBadge ----

void GroupBadge::Awake()
{
    // A canvas group assigned beforehand is kept; one is added only when there is none to fade
    // with.
    if (!HudUtil::Alive(canvasGroup))
        canvasGroup = get_gameObject()->AddComponent<ZavelEngine::CanvasGroup>();
    canvasGroup->set_alpha(0.0f);
}

Ref<ZavelEngine::RectTransform> GroupBadge::GetRectTransform()
{
    // Looked up on first use and then cached. On an object without a RectTransform the result
    // stays null and the next call looks again.
    if (rectTransform.Get() == nullptr)
        rectTransform = get_transform().TryAs<ZavelEngine::RectTransform>();
    return rectTransform;
}

void GroupBadge::ShowGroup(StringRef groupId)
{
    if (HudUtil::Alive(canvasGroup))
        canvasGroup->set_alpha(1.0f);
    HudUtil::SetText(nameText, Singleton<MasterDataManager>::GetInstance()->GetGroupLookup()->GetGroupName(groupId));
    // The placeholders go in before the loads are requested, so that the previous group's pictures
    // do not stay under the new name.
    if (HudUtil::Alive(firstPicture))
        firstPicture->SetSprite(placeholder);
    if (HudUtil::Alive(secondPicture))
        secondPicture->SetSprite(placeholder);
    ImageLoader::LoadImageWithPrefix4(firstPicture, groupId);
    ImageLoader::LoadImageWithPrefix5(secondPicture, groupId, nullptr);
}

void GroupBadge::SetVisible(bool visible)
{
    // Acts only on a change of the enabled state and otherwise leaves the alpha alone. After Awake
    // an enabled badge has alpha 0, and SetVisible(true) returns here, so it is ShowGroup that
    // first makes it visible.
    if (get_enabled() == visible)
        return;
    set_enabled(visible);
    if (HudUtil::Alive(canvasGroup))
        canvasGroup->set_alpha(visible ? 1.0f : 0.0f);
}
} // namespace Game

VANTIX_DEFINE(Game::QuitPrompt, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "QuitPrompt", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnStay);
    VANTIX_METHOD(OnClose);
    VANTIX_METHOD(OnQuit);
}
VANTIX_DEFINE(Game::LocationTravelPrompt, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocationTravelPrompt", Vantix::kTypePublic)
{
    VANTIX_METHOD(Fill);
    VANTIX_METHOD(OnCancel);
    VANTIX_METHOD(OnTravel);
}
VANTIX_DEFINE(Game::SocialSignInPrompt, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SocialSignInPrompt", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnDecline);
    VANTIX_METHOD(OnAccept);
}
VANTIX_DEFINE(Game::GroupBadge, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "GroupBadge", Vantix::kTypePublic)
{
    VANTIX_METHOD(ShowGroup);
    VANTIX_METHOD(SetVisible);
}
