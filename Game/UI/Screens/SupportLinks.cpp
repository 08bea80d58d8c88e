/*
 * Builds links that carry player and device details. Each mail button wires its own click in
 * Start; the click takes an address from the general settings and goes through SupportMail::Open,
 * which builds the link, opens it and then polls for rewards. The link button instead fills
 * placeholders in the address its base class returns. Subject, body and placeholder values are
 * percent-encoded before they enter a link.
 */
#include "Game/UI/Screens/SupportLinks.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Persistence/SecureStorage.h"
#include "Game/World/SceneRewardGranter.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixTime.h"
#include "Platform/Vantix/VantixUri.h"

namespace Game
{
namespace ZE = ZavelEngine;
using Vantix::Str;

namespace
{
StringRef Concat(std::initializer_list<StringRef> parts)
{
    std::string all;
    // A null part is skipped, so one missing text does not stop the rest of the mail from being
    // built.
    for (const StringRef& p : parts)
        if (p.Get() != nullptr)
            all += p->ToUTF8();
    return System::String::FromUTF8(all.data(), all.size());
}

StringRef UserId()
{
    StringRef id;
    SecureStorage::TryGetUniqueUserId(id); // "" when the keychain has none
    // Null becomes the empty string, so the Replace in TransformUrlImpl is not handed a null id.
    return id.Get() != nullptr ? id : System::String::Empty();
}

Ref<GeneralSettings> Settings() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings(); }

template<class T> void WireClick(T* self)
{
    Ref<T> me(self);
    Ref<ZE::UI::Button> button = self->get_gameObject()->template GetComponent<ZE::UI::Button>();
    // Without a Button on the same object no listener is added, and OnClick has to be called from
    // elsewhere.
    if (ZE::Object::OperatorBool(button))
        button->GetClickEvent()->AddListener(System::Delegate<void()>::From([me]() { me->OnClick(); }));
}
} // namespace

StringRef UrlText::Encode(StringRef text)
{
    if (System::String::IsNullOrEmpty(text.Get()))
        return text;
    // Escapes reserved characters too: "a&b" becomes "a%26b", so the text cannot start a new link
    // parameter.
    return System::Uri::EscapeDataString(text);
}

StringRef SupportMail::BuildLink(StringRef address, const char* subjectKey, const char* promptKey)
{
    using SM = SupportMail;
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    StringRef subject = texts->Get(Str(subjectKey));
    const std::string now = Vantix::DateTime::Now().ToString();
    // Assembled from raw texts, the subject included, because the whole body is encoded once
    // below. Encoding a part here as well would turn a space into "%20" and then into "%2520".
    StringRef body = Concat({Str(SM::kDateLabel), Str(now.c_str()), Str(kLineSeparator),
                             Str(kSubjectLabel), subject, Str(kLineSeparator),
                             Str(kVersionLabel), ZE::Application::get_version(), Str(kLineSeparator),
                             Str(kUserIdLabel), UserId(), Str(kLineSeparator),
                             Str(kDeviceLabel), ZE::SystemInfo::get_deviceModel(), Str(kLineSeparator),
                             Str(kSystemLabel), ZE::SystemInfo::get_operatingSystem(), Str(kPromptSeparator),
                             texts->Get(Str(promptKey)), Str(kLineSeparator)});
    StringRef link = Concat({Str(kLinkPrefix), address, Str(kSubjectParameter), UrlText::Encode(subject), Str(kBodyParameter),
                             UrlText::Encode(body)});
    // A plus inside the subject or body is already "%2B" here, so this replacement leaves it
    // alone.
    return link->Replace(Str(kSearchText).Get(), Str(kReplacement).Get());
}

void SupportMail::Open(StringRef address, const char* subjectKey, const char* promptKey)
{
    ZE::Application::OpenURL(BuildLink(address, subjectKey, promptKey));
    Ref<RewardGranter> rewards = Singleton<RewardGranter>::GetInstance();
    // The mail link is already open by now; without a granter only the reward poll is left out.
    if (rewards.Get() != nullptr)
        rewards->PollServerRewards();
}

void SupportMailButton::Start() { WireClick(this); }
// The settings are read at each click, not kept from Start.
void SupportMailButton::OnClick() { SupportMail::Open(Settings()->supportAddress, SupportMail::kSubjectKey, SupportMail::kFirstPromptKey); }

void SecondSupportMailButton::Start() { WireClick(this); }
void SecondSupportMailButton::OnClick() { SupportMail::Open(Settings()->secondSupportAddress, SupportMail::kSecondSubjectKey, SupportMail::kSecondPromptKey); }

StringRef PlayerLinkButton::TransformUrlImpl(StringRef address)
{
    StringRef url = UrlButton::TransformUrlImpl(address);
    // A null address from the base class is passed on, as there is nothing to fill in.
    if (url.Get() == nullptr)
        return url;
    // Encoding also escapes braces, so an id containing "{version}" goes in as "%7Bversion%7D" and
    // the replacements below do not match it.
    url = url->Replace(Str(kUserIdPlaceholder).Get(), UrlText::Encode(UserId()).Get());
    // Platform and version form one value joined by the separator: version 1.2 gives the platform
    // text followed by "-1.2".
    StringRef version =
        Vantix::Format("{0}{1}{2}", ZE::Application::PlatformText(ZE::Application::get_platform()), Str(kPlatformSeparator), ZE::Application::get_version());
    url = url->Replace(Str(kVersionPlaceholder).Get(), UrlText::Encode(version).Get());
    StringRef districts = Vantix::Format("{0}", GameServices::Get()->GetDistricts()->GetOwnedCount());
    return url->Replace(Str(kDistrictsPlaceholder).Get(), UrlText::Encode(districts).Get());
}
} // namespace Game

VANTIX_DEFINE(Game::SupportMailButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SupportMailButton", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnClick);
}
VANTIX_DEFINE(Game::SecondSupportMailButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SecondSupportMailButton", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnClick);
}
VANTIX_DEFINE(Game::PlayerLinkButton, Game::UrlButton, "Assembly-CSharp.dll", "Game", "PlayerLinkButton", Vantix::kTypePublic) {}
