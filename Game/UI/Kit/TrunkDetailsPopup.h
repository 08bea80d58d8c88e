// What a trunk holds and what the player can do with it. Three lists open it through flow
// variables (type id, name key, mode, index): mode 0 a pending trunk of the waiting list, mode 1
// a trunk record that counts down, mode 2 a trunk of the offer table. It shows the title, the
// estimated cash, the card counts and the guaranteed line, the opening time or the countdown and
// the open-now price; it opens the trunk now (premium currency, or a currency offer when short),
// starts opening a pending one, or shortens a countdown through a reward request.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h" // its fields' class is registered with them
#include "Platform/Vantix/VantixBigInteger.h"

namespace ZavelEngine
{
struct Animator;
struct Sprite;
namespace UI
{
inline namespace Drawing { struct Image; }
} // namespace UI
} // namespace ZavelEngine
namespace TextKit
{
struct KitUiText;
}

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct InteractableTint;
struct StateTint;
struct TrunkRecord;

struct TrunkDetailsPopup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TrunkDetailsPopup);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, titleText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, cashText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, cardsText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, secondCardsText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, guaranteedText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, countdownText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, priceText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, durationText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, capacityObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, openObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, priceObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, noGuaranteeObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, guaranteeObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, priceBadge);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, fullObject);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, icon);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, speedUpAnimator);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, rewardLabel);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, rewardAnimator);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, rewardImage);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, availableSprite);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, unavailableSprite);
    VANTIX_FIELD(Ref<InteractableTint>, rewardTint);
    VANTIX_FIELD(Ref<StateTint>, rewardStateTint);
    // The popup's buttons, wired at start: open now, start opening, speed up.
    VANTIX_FIELD(Ref<ZavelEngine::UI::Button>, openButton);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Button>, startButton);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Button>, rewardButton);
    VANTIX_FIELD(StringRef, trunkId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, pendingSpeedUp, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int32_t, mode, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, index, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(bool, rewardShownAvailable, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, counting, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kRewardRequestName = "trunk_speed_up";
    static constexpr const char* kFreeKey = "trunk.details.free";
    static constexpr const char* kFreeOpeningKey = "trunk.details.free_opening";
    static constexpr const char* kPriceKey = "trunk.details.price";
    static constexpr const char* kCashKey = "trunk.details.cash";
    static constexpr const char* kTitleKey = "trunk.details.title";
    static constexpr const char* kCardsKey = "trunk.details.cards";
    static constexpr const char* kGuaranteedKeyA = "trunk.details.guaranteed_a";
    static constexpr const char* kGuaranteedKeyB = "trunk.details.guaranteed_b";
    static constexpr const char* kDurationKey = "trunk.details.duration";
    static constexpr const char* kValueToken = "{value}";
    static constexpr const char* kDurationToken = "{duration}";
    // The currency offer screen: which offer it shows, where it came from and where to go back.
    static constexpr const char* kOfferIdVariable = "currencyOfferId";
    static constexpr const char* kOfferSourceVariable = "currencyOfferSource";
    static constexpr const char* kOfferPlacementVariable = "currencyOfferPlacement";
    static constexpr const char* kOfferReasonVariable = "currencyOfferReason";
    static constexpr const char* kOfferSource = "trunk_details";
    static constexpr const char* kOfferPlacement = "popup";
    static constexpr const char* kOfferReason = "not_enough_premium";
    static constexpr const char* kReturnVariable = "currencyOfferReturnTrigger";
    static constexpr const char* kOfferTrigger = "openCurrencyOffer";
    static constexpr const char* kSpeedUpPendingVariable = "trunkSpeedUpPending";
    static constexpr const char* kRewardAvailableKey = "trunk.details.speed_up";
    static constexpr const char* kRewardUnavailableKey = "trunk.details.speed_up_unavailable";
    static constexpr const char* kRewardAvailableTrigger = "Available";
    static constexpr const char* kRewardUnavailableTrigger = "Unavailable";
    static constexpr const char* kSpeedUpTrigger = "SpeedUp";
    static constexpr const char* kUnavailableTitleKey = "reward.unavailable.title";
    static constexpr const char* kUnavailableTextKey = "reward.unavailable.text";
    static constexpr const char* kNoticeTitleKey = "reward.notice.title";
    static constexpr const char* kNoticeTextKey = "reward.notice.text";
    static constexpr const char* kOpenSound = "trunk_open";
    static constexpr const char* kTapSound = "button_tap";
    static constexpr const char* kStartSound = "trunk_start";
    static constexpr const char* kShortSound = "denied";

    void Start();
    void Update();
    void OnResume();
    void OnEnable() { OnEnableCheck(); }
    void ShowContents();
    void ShowActions();
    void ShowDuration();
    void ShowCountdown();
    void RefreshRewardButton(bool force);
    StringRef GetArtName(StringRef fallback);
    void ClearPendingSpeedUp() { pendingSpeedUp = -1; }

    // ---- actions ----
    void OnOpenTap();
    void OnStartUnlockTap();
    void OnSpeedUpTap();
    void OnEnableCheck();
    void ApplySpeedUp();
    void OnRewardCallback1() { ShowRewardNotice(); }
    void OnRewardCallback2() { ShowRewardNotice(); }
    void OnRewardCallback3() { ShowRewardNotice(); }
    // The rewarded advertisement screen stands over the popup, which stays enabled: its outcomes
    // that grant the reward (not the not-watched one) arrive as messages and apply the speed-up
    // as the popup's coming back would.
    void OnAdWatched() { GrantSpeedUp(1); }
    void OnAdFirstButton() { GrantSpeedUp(2); }
    void OnAdSecondButton() { GrantSpeedUp(3); }
    void ShowRewardNotice();
    void GrantSpeedUp(int32_t callback);

    // The tutorial's trunk, which opens for nothing.
    // The trunk type the opening draws from: the type itself, or for an offer the type its art shows.
    StringRef OpenedTrunkType();
    static bool IsTutorialTrunk(StringRef id);

private:
    void ShowPrice(int32_t price);
    bool IsRecordIndexValid();
    Ref<TrunkRecord> Record();
    int32_t RecordPrice();
};
} // namespace Game
