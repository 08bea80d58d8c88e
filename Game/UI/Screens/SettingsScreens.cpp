/*
 * Drives three screens that meet only in the shared singletons. The completion panel and the
 * social row change flags in the game services and then mark them dirty, so that order has to
 * stay. The credits list empties its container, then instantiates a prefab for each entry of a
 * known kind and fills it through its Setup. The social row shows the platform service's state,
 * not the player's wish: a tap only starts a sign-in or sign-out, and the refresh run on every
 * update picks up the answer.
 */
#include "Game/UI/Screens/SettingsScreens.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Core/GameLog.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Services/SocialPlatformService.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Game/UI/Popups/MessageDialog.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"

namespace Game
{
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
// Compares before writing, so a label that already holds the value is not set again. A label that
// is not alive is skipped.
void Show(const Ref<TextKit::KitUiText>& text, StringRef value)
{
    if (HudUtil::Alive(text) && !System::String::Equals(text->get_text().Get(), value.Get()))
        text->SetText(value);
}
void ShowTitle(const Ref<TextKit::KitUiText>& text, StringRef key)
{
    if (HudUtil::Alive(text))
        Show(text, Texts()->Get(key));
}
} // namespace

// ---- CompletionPanel ----

void CompletionPanel::PlaySound() { SoundEffectPlayer::Play(Str(kPanelSound)); }

void CompletionPanel::Acknowledge()
{
    // Nothing in this class clears the flag, so a second tap on the same panel returns before it
    // can store, play or animate anything again.
    if (acknowledged)
        return;
    acknowledged = true;
    acknowledgeButton->SetInteractable(false);
    GameServices::Get()->GetDistricts()->SetCompletionAcknowledged(true);
    GameServices::Get()->MarkDirty();
    SoundEffectPlayer::Play(Str(kButtonSound));
    // The animator is optional: the acknowledgement is already stored by now, so a panel without
    // one loses only the animation.
    if (HudUtil::Alive(animator))
        animator->SetTrigger(Str(kAcknowledgeTrigger));
}

// Leaving does not acknowledge anything; only Acknowledge changes the stored flag.
void CompletionPanel::Close() { HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger)); }

// ---- credits ----

void CreditsSection::Setup(StringRef titleKey, Vantix::ListRef<StringRef> lines)
{
    ShowTitle(titleText, titleKey);
    if (!HudUtil::Alive(linesContainer))
        return;
    // Cleared before the null check on the lines, so a section without lines ends up empty rather
    // than keeping the children the prefab came with.
    UiUtil::DestroyChildren(linesContainer->get_gameObject());
    if (lines.Get() == nullptr)
        return;
    for (StringRef line : *lines)
    {
        Ref<TextKit::KitUiText> copy = ZE::Object::Instantiate<TextKit::KitUiText>(linePrefab);
        copy->get_transform()->SetParent(linesContainer->get_transform(), false);
        copy->SetText(line); // as stored: names are not translated
    }
}

void CreditsHeading::Setup(StringRef titleKey) { ShowTitle(titleText, titleKey); }
void CreditsSubheading::Setup(StringRef titleKey) { ShowTitle(titleText, titleKey); }

void CreditsList::Start()
{
    // The content is checked first because the clearing below needs it. The section prefab is
    // checked after the clearing, so a page without that prefab is left empty.
    if (!HudUtil::Alive(content))
    {
        LogUtil::ErrorWithContext(Str("CreditsList"), Str("The credits have no content to fill"));
        return;
    }
    UiUtil::DestroyChildren(content->get_gameObject());
    if (!HudUtil::Alive(sectionPrefab))
    {
        LogUtil::ErrorWithContext(Str("CreditsList"), Str("The credits have no section prefab"));
        return;
    }
    Ref<ZE::Transform> parent = content->get_transform();
    Ref<CreditsSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCreditsSettings();
    // Missing settings or a missing entry list are no error: the page stays cleared and only the
    // layout is rebuilt.
    if (settings.Get() != nullptr && settings->GetEntries().Get() != nullptr)
        for (Ref<CreditsEntry> entry : *settings->GetEntries())
        {
            // The kind picks the prefab: 0 is a section, 1 a heading, 2 a subheading. Only a
            // section uses the entry's lines; the other two take the title key alone.
            switch (entry->kind)
            {
            case 0: {
                Ref<CreditsSection> s = ZE::Object::Instantiate<CreditsSection>(sectionPrefab);
                s->get_transform()->SetParent(parent, false);
                s->Setup(entry->titleKey, entry->lines);
                break;
            }
            case 1: {
                Ref<CreditsHeading> h = ZE::Object::Instantiate<CreditsHeading>(headingPrefab);
                h->get_transform()->SetParent(parent, false);
                h->Setup(entry->titleKey);
                break;
            }
            case 2: {
                Ref<CreditsSubheading> h = ZE::Object::Instantiate<CreditsSubheading>(subheadingPrefab);
                h->get_transform()->SetParent(parent, false);
                h->Setup(entry->titleKey);
                break;
            }
            default: break; // a kind this page does not know shows nothing
            }
        }
    // Done once after the loop, so the layout is computed with all the entries in place. A parent
    // that is no RectTransform skips it.
    if (Ref<ZE::RectTransform> rect = parent.TryAs<ZE::RectTransform>(); rect.Get() != nullptr)
        ZE::UI::LayoutRebuildRequest::RebuildImmediately(rect);
}

// ---- SocialToggle ----

void SocialToggle::Refresh(bool force)
{
    Ref<SocialPlatformService> social = Singleton<SocialPlatformService>::GetInstance();
    if (social.Get() == nullptr)
        return;
    const bool state = social->IsAuthenticated();
    // A failure counts only while signed out, so a later successful sign-in hides it even if the
    // service still reports it.
    const bool failed = !state && social->HasSignInFailed();
    // Both values are compared because a refused sign-in leaves the first unchanged: (false,
    // false) becomes (false, true) and only the subtitle differs. Start has to force the first
    // pass, since a signed-out player matches the initial false values and the labels would keep
    // the prefab's text.
    if (state == shownState && failed == shownFailure && !force)
        return;
    shownState = state;
    shownFailure = failed;
    Show(titleText, Texts()->Get(Str(state ? kSignedInTitleKey : kSignedOutTitleKey)));
    Show(subtitleText, Texts()->Get(Str(state ? kSignedInSubtitleKey : failed ? kSignInFailedSubtitleKey : kSignedOutSubtitleKey)));
}

void SocialToggle::OnTap()
{
    Ref<SocialPlatformService> social = Singleton<SocialPlatformService>::GetInstance();
    if (social.Get() == nullptr)
        return;
    Ref<GameServices> services = GameServices::Get();
    // Decided by the service's present state, not by what the row last displayed, so the tap is
    // right even if the labels are a frame behind.
    if (social->IsAuthenticated())
    {
        services->SetSocialDisabled(true);
        SoundEffectPlayer::Play(Str(kBackSound));
        social->SignOut();
        MessageDialog::ShowFixedC();
    }
    else
    {
        services->SetSocialFlagB(false);
        services->SetSocialPromptAnswered(false);
        services->SetSocialDisabled(false);
        SoundEffectPlayer::Play(Str(kButtonSound));
        social->SignIn();
    }
    // Both branches change stored flags above, so both need this call.
    services->MarkDirty();
}
} // namespace Game

VANTIX_DEFINE(Game::CompletionPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CompletionPanel", Vantix::kTypePublic)
{
    VANTIX_METHOD(PlaySound);
    VANTIX_METHOD(Acknowledge);
    VANTIX_METHOD(Close);
}
VANTIX_DEFINE(Game::CreditsSection, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CreditsSection", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CreditsHeading, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CreditsHeading", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CreditsSubheading, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CreditsSubheading", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CreditsList, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CreditsList", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SocialToggle, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SocialToggle", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnButton);
}
