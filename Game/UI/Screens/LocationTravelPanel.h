// The HUD panel of the current location: the location group's picture, travel buttons to the
// previous and next location of the order (the next one tinted while that location is not
// discovered), an attention animation when nothing else waits for the player, and the arrival
// card of a newly reached location with the cabbie that came with it. While the card shows, the
// travel-banner variable is true; other HUD parts read it.
#pragma once

#include "Game/Core/MessageBus.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct StateTint;

// The card of a newly reached location; holds the cabbie's portrait while it shows.
struct ArrivalCabbieCard : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ArrivalCabbieCard);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, portrait);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, portraitPlaceholder);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, cabbieNameText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, descriptionText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, locationNameText);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, blockedBehaviour); // off while the blocking condition holds
    // Seconds the card shows before it takes the continue (a card without an animation of its own
    // marks itself ready then); below 0, only MarkReady does.
    VANTIX_FIELD(float, readySeconds) = -1.0f;

    VANTIX_FIELD(bool, ready, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(StringRef, cabbieId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int64_t, shownAt, Vantix::kFieldNotSerialized) = 0; // game clock, ms

    static constexpr const char* kDescriptionPrefix = "travel.arrival.";

    void Show(StringRef cabbie, StringRef locationId);
    // The card's own animation calls it once the card has come in, or the card after its ready
    // seconds.
    void MarkReady() { ready = true; }
    bool IsReady() const { return ready; }
    // Once per showing: the hold goes with the cabbie id.
    void ReleasePortrait();
    void Update();
    // A card that goes with its panel (a scene change, the quit) still holds its portrait.
    void OnDestroy() { ReleasePortrait(); }
};

struct LocationTravelPanel : BackHandler
{
    VANTIX_OBJECT(LocationTravelPanel);
    VANTIX_FIELD(Ref<ArrivalCabbieCard>, arrivalCard);
    VANTIX_FIELD(Ref<ZavelEngine::Component>, previousButton);
    VANTIX_FIELD(Ref<ZavelEngine::Component>, nextButton);
    VANTIX_FIELD(Ref<StateTint>, nextTint);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, tutorialObjectA);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, tutorialObjectB);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, attentionAnimator);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, groupPicture);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, canvasGroup);

    VANTIX_FIELD(bool, refreshDeferred, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kTravelBannerVariable = "travelBannerShown";
    static constexpr const char* kTravelTrigger = "openTravelPrompt";
    // The HUD badges move their travel object on these two.
    static constexpr const char* kArrivalShownMessage = "OnNewLocationCabbieShown";
    static constexpr const char* kArrivalClosedMessage = "OnNewLocationCabbieHidden";
    static constexpr const char* kAttentionTrigger = "attention";
    static constexpr const char* kContinueSound = "arrivalContinue";
    // From the fourth location of the order on, continuing asks for the review prompt.
    static constexpr int32_t kReviewFromPosition = 3;

    void Start();
    void OnDisable();
    void OnEnable();
    // Message receivers.
    void OnLocationEntered() { RefreshAll(); }
    void OnTravelFinished() { RefreshAll(); }
    void OnGroupPictureChanged() { RefreshPicture(); }

    void OnContinue();
    void OnPrevious();
    void OnNext();
    // The back key: continues from a shown arrival card.
    bool OnBack();
    VANTIX_OVERRIDE(bool, HandleBack, ()) { return OnBack(); }
    static bool IsBannerShown();
    // Something else waits for the player (a new location's cabbie, positive offline earnings or
    // the offline popup): the attention animation stays away.
    static bool IsAttentionClaimed();

    void RefreshPicture();
    void RefreshArrivalCard();
    void RefreshNavigation();
    void RefreshTutorialObjects();

private:
    void RefreshAll();
};
} // namespace Game
