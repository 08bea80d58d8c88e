// Small prompts (leaving the game, travelling on to a location) and the group badge other
// screens embed.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

namespace Game
{
struct QuitPrompt : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(QuitPrompt);
    static constexpr const char* kCloseTrigger = "closeQuitPrompt";
    void OnStay();
    void OnClose();
    void OnQuit();
};

// Offers to travel on to the location in the location variable; filled once per opening.
struct LocationTravelPrompt : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LocationTravelPrompt);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, flavourText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, titleText);
    VANTIX_FIELD(Vantix::StringRef, locationId, Vantix::kFieldNotSerialized);
    static constexpr const char* kFlavourPrefix = "travel.flavour";
    static constexpr const char* kTitleKey = "travel.title";
    static constexpr const char* kLocationToken = "{location}";
    static constexpr const char* kCloseTrigger = "closeTravelPrompt";
    static constexpr const char* kTravelSound = "travel";
    // Each opening sets the location variable first.
    void OnEnable();
    void Fill();
    void OnCancel();
    void OnTravel();
};

// Asks whether to sign in to the social platform; either answer is saved so it is asked once.
struct SocialSignInPrompt : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SocialSignInPrompt);
    static constexpr const char* kOpenTrigger = "openSocialPrompt";
    static constexpr const char* kLeaveTrigger = "closeSocialPrompt";
    void OnDecline();
    void OnAccept();
};

// A district group's name and two pictures, faded through a canvas group.
struct GroupBadge : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(GroupBadge);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, nameText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, secondPicture);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, firstPicture);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Sprite>, placeholder);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::CanvasGroup>, canvasGroup);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::RectTransform>, rectTransform, Vantix::kFieldNotSerialized);
    void Awake();
    Vantix::Ref<ZavelEngine::RectTransform> GetRectTransform();
    void ShowGroup(Vantix::StringRef groupId);
    void SetVisible(bool visible);
};
} // namespace Game
