// Three small screens: the completion panel shown once every district is owned, the credits page
// built from the master data, and the settings row that switches the game's use of the social
// platform.
#pragma once

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

// Acknowledges the completion once per showing and stores it in the saved game.
struct CompletionPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CompletionPanel);
    VANTIX_FIELD(bool, acknowledged) = false;
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, acknowledgeButton);

    static constexpr const char* kPanelSound = "completion";
    static constexpr const char* kButtonSound = "button";
    static constexpr const char* kCloseTrigger = "closeCompletion";
    static constexpr const char* kAcknowledgeTrigger = "acknowledge";

    void PlaySound();
    void Acknowledge();
    void Close();
};

// A titled section of credit lines (shown as stored, not translated).
struct CreditsSection : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CreditsSection);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, linePrefab);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, titleText);
    VANTIX_FIELD(Ref<ZavelEngine::Component>, linesContainer);
    void Setup(StringRef titleKey, Vantix::ListRef<StringRef> lines);
};

struct CreditsHeading : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CreditsHeading);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, titleText);
    void Setup(StringRef titleKey);
};

struct CreditsSubheading : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CreditsSubheading);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, titleText);
    void Setup(StringRef titleKey);
};

// Rebuilt from the credits settings each time the page starts.
struct CreditsList : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CreditsList);
    VANTIX_FIELD(Ref<CreditsSection>, sectionPrefab);
    VANTIX_FIELD(Ref<CreditsHeading>, headingPrefab);
    VANTIX_FIELD(Ref<CreditsSubheading>, subheadingPrefab);
    VANTIX_FIELD(Ref<ZavelEngine::Component>, content);
    void Start();
};

// Shows whether the player is signed in to the social platform, as the platform answered, and
// switches its use: a tap signs in or out through the social service.
struct SocialToggle : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SocialToggle);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, titleText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, subtitleText);
    VANTIX_FIELD(bool, shownState, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, shownFailure, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kSignedInTitleKey = "social.signed_in.title";
    static constexpr const char* kSignedOutTitleKey = "social.signed_out.title";
    static constexpr const char* kSignedOutSubtitleKey = "social.signed_out.subtitle";
    static constexpr const char* kSignedInSubtitleKey = "social.signed_in.subtitle";
    // Under the signed-out title after the platform refused the player's sign-in.
    static constexpr const char* kSignInFailedSubtitleKey = "social.sign_in_failed.subtitle";
    static constexpr const char* kButtonSound = "button";
    static constexpr const char* kBackSound = "close";

    void Start() { Refresh(true); }
    void Update() { Refresh(false); }
    void Refresh(bool force);
    static void OnTap();
    // The row's button (a scene names an instance's method).
    void OnButton() { OnTap(); }
};
} // namespace Game
