// Presents the newly won cabbies one after the other: portrait, name, description and place in
// the collection; claiming one removes it from the saved waiting list.
#pragma once

#include "Game/UI/Popups/PopupNames.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Game/MasterData/MasterDataLookups.h"

namespace Game
{
// Between refreshes the state describes a single cabbie: its id, whether it was claimed, and the
// picture held by the layers. The queue itself stays with the cabbie services.
struct NewCabbieReveal : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(NewCabbieReveal);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, nameText);
    // All three layers show the same picture, but each loads it with itself as holder, so each
    // must be released separately.
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, portraitLayer1);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, portraitLayer2);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, portraitLayer3);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Sprite>, placeholder);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, countText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, descriptionText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, animator);
    // Fetched in Start, or by Refresh if that runs first.
    VANTIX_FIELD(Vantix::Ref<NameLookup>, names, Vantix::kFieldNotSerialized);
    // Set on enabling and cleared by the next Update, which does the refresh.
    VANTIX_FIELD(bool, refreshPending, Vantix::kFieldNotSerialized) = false;
    // The cabbie on show, and the id needed to release its picture and remove it from the queue.
    VANTIX_FIELD(Vantix::StringRef, cabbieId, Vantix::kFieldNotSerialized);
    // True from the click until the next Refresh, so one cabbie cannot be claimed twice.
    VANTIX_FIELD(bool, claimed, Vantix::kFieldNotSerialized) = false;
    // OnClaim ignores clicks until EnableClaim sets this.
    VANTIX_FIELD(bool, claimEnabled, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kOpenTrigger = "openCabbieReveal";
    static constexpr const char* kCloseTrigger = "closeCabbieReveal";
    // Appended to the cabbie's id to form the description's key.
    static constexpr const char* kDescriptionSuffix = ".description";
    static constexpr const char* kClaimTrigger = PopupNames::kRevealClaimTrigger;
    static constexpr const char* kFinishedMessage = "OnCabbieRevealFinished";
    static constexpr const char* kNextTrigger = PopupNames::kRevealNextTrigger;
    static constexpr const char* kClickSound = "button";
    static constexpr const char* kPresentSound1 = "reveal_drum";
    static constexpr const char* kPresentSound2 = "reveal_fanfare";
    static constexpr const char* kPresentSound3 = "reveal_cheer";
    static constexpr const char* kCountKey = "reveal.count";
    // Stands in the count text for the shown cabbie's place among those owned; the total token
    // stands for the number of cabbies defined.
    static constexpr const char* kPositionToken = "{position}";
    static constexpr const char* kTotalToken = "{total}";

    void Start();
    void OnEnable() { refreshPending = true; }
    void Update();
    void Refresh();
    void EnableClaim() { claimEnabled = true; }
    void OnClaim();
    void OnClaimAnimationDone();
};
} // namespace Game
