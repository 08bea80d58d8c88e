// The popups' own texts that their scenes share with the code: the animator controllers of the
// popups that animate, their parameters, states and the clip events that end them. The popup
// scene generator (Content/Game/Art/Popups/make_popup_prefabs.py) reads this file, so each name
// is written once: keep each as one `inline constexpr const char* kName = "text";` line.
#pragma once

namespace Game::PopupNames
{
// The message popup comes in by its intro; the intro's end makes the continue button work. A
// skipped intro jumps to the shown popup, whose short clip ends in the same event.
inline constexpr const char* kMessageController = "MessagePopup";
inline constexpr const char* kMessageSkipTrigger = "Skip";
inline constexpr const char* kMessageIntroState = "Intro";
inline constexpr const char* kMessageSkippedState = "Skipped";
inline constexpr const char* kMessageReadyEvent = "SetReady";

// The offline earnings popup comes in by its opening; collecting folds it away, and the fold's
// end closes it.
inline constexpr const char* kOfflineController = "OfflineEarnings";
inline constexpr const char* kOfflineCollectTrigger = "Collect";
inline constexpr const char* kOfflineOpenState = "Open";
inline constexpr const char* kOfflineClosingState = "Closing";
inline constexpr const char* kOfflineClosedEvent = "CloseNow";

// The prestige confirmation comes in by its opening; a confirm plays its confirm, whose end
// performs the prestige, and a cancel folds it away, the fold's end leaving by the flow trigger
// of the same name.
inline constexpr const char* kPrestigeConfirmController = "PrestigeConfirm";
inline constexpr const char* kPrestigeConfirmTrigger = "Confirm";
inline constexpr const char* kPrestigeCloseTrigger = "closePrestigeConfirm";
inline constexpr const char* kPrestigeConfirmOpenState = "Open";
inline constexpr const char* kPrestigeConfirmingState = "Confirming";
inline constexpr const char* kPrestigeConfirmClosingState = "Closing";
inline constexpr const char* kPrestigeConfirmedEvent = "PerformPrestige";
inline constexpr const char* kPrestigeLeftEvent = "Leave";

// The prestige result comes in and counts its multiplier up, its collect working once the count
// ends; collecting folds it away, the fold's end closing it.
inline constexpr const char* kPrestigeResultController = "PrestigeResult";
inline constexpr const char* kPrestigeCollectTrigger = "Collect";
inline constexpr const char* kPrestigeResultIntroState = "Intro";
inline constexpr const char* kPrestigeResultClosingState = "Closing";
inline constexpr const char* kPrestigeCountEvent = "StartCounting";
inline constexpr const char* kPrestigeCollectReadyEvent = "SetCollectReady";
inline constexpr const char* kPrestigeCollectedEvent = "OnCollectDone";

// The cabbie reveal comes in by its intro, whose end makes the claim work; a claim plays the
// claim, whose end shows the next waiting cabbie (by the next trigger, back to the intro) or
// closes the popup.
inline constexpr const char* kRevealController = "CabbieReveal";
inline constexpr const char* kRevealClaimTrigger = "Claim";
inline constexpr const char* kRevealNextTrigger = "Next";
inline constexpr const char* kRevealIntroState = "Intro";
inline constexpr const char* kRevealClaimingState = "Claiming";
inline constexpr const char* kRevealClaimReadyEvent = "EnableClaim";
inline constexpr const char* kRevealClaimedEvent = "OnClaimAnimationDone";

// The multiplier purchase and the rewarded advertisement only pop in; the flow closes them.
inline constexpr const char* kMultiplierController = "MultiplierPurchase";
inline constexpr const char* kRewardedAdController = "RewardedAd";
inline constexpr const char* kPopInState = "Open";

// The trunk opening's extra-card button pulses while the extra card can be had and stands still
// while it cannot.
inline constexpr const char* kTrunkExtraController = "TrunkExtra";
inline constexpr const char* kTrunkExtraAvailableTrigger = "Available";
inline constexpr const char* kTrunkExtraUnavailableTrigger = "Unavailable";
inline constexpr const char* kTrunkExtraIdleState = "Idle";
inline constexpr const char* kTrunkExtraAvailableState = "Available";
inline constexpr const char* kTrunkExtraUnavailableState = "Unavailable";

// A scratch card's cabbie or currency content pops up as the scratch reveals it.
inline constexpr const char* kScratchRevealController = "ScratchReveal";
inline constexpr const char* kScratchRevealTrigger = "Reveal";
inline constexpr const char* kScratchCoveredState = "Covered";
inline constexpr const char* kScratchRevealedState = "Revealed";

// The pickup reward pops in at its show; its amount pops at its show and shrinks away at its hide.
inline constexpr const char* kPickupController = "PickupReward";
inline constexpr const char* kPickupShowTrigger = "Show";
inline constexpr const char* kPickupWaitingState = "Waiting";
inline constexpr const char* kPickupShownState = "Shown";
inline constexpr const char* kPickupAmountController = "PickupAmount";
inline constexpr const char* kPickupAmountShowTrigger = "Show";
inline constexpr const char* kPickupAmountHideTrigger = "Hide";
inline constexpr const char* kPickupAmountIdleState = "Idle";
inline constexpr const char* kPickupAmountShownState = "Shown";
inline constexpr const char* kPickupAmountHiddenState = "Hidden";

// The information panel pops in; a duration it shows gives its duration line a pulse once the
// panel stands.
inline constexpr const char* kInfoController = "InfoPanel";
inline constexpr const char* kInfoDurationTrigger = "Duration";
inline constexpr const char* kInfoOpenState = "Open";
inline constexpr const char* kInfoDurationState = "Duration";

// Panels that rest at their size and swell once on each of their triggers, back to rest at the
// swell's end: the district purchase screen's selection, highlights and marker, and the trunk
// details' speed-up countdown.
inline constexpr const char* kPulseRestState = "Rest";
inline constexpr const char* kPulseState = "Pulse";
inline constexpr const char* kPurchaseSelectionController = "PurchaseSelection";
inline constexpr const char* kPurchaseSelectedTrigger = "Selected";
inline constexpr const char* kPurchaseHighlightController = "PurchaseHighlight";
inline constexpr const char* kPurchaseHighlightTrigger = "Highlight";
inline constexpr const char* kPurchaseMarkerController = "PurchaseMarker";
inline constexpr const char* kPurchaseItemSelectedTrigger = "ItemSelected";
inline constexpr const char* kTrunkSpeedUpController = "TrunkSpeedUp";
inline constexpr const char* kTrunkSpeedUpTrigger = "SpeedUp";

// A cabbie of the purchase list stands out while it is the chosen one.
inline constexpr const char* kPurchaseItemController = "PurchaseItem";
inline constexpr const char* kPurchaseItemSelectedParameter = "Selected";
inline constexpr const char* kPurchaseItemNormalState = "Normal";
inline constexpr const char* kPurchaseItemChosenState = "Chosen";

// The trunk details' video button pops up when a video can be watched and sinks back when not.
inline constexpr const char* kTrunkRewardController = "TrunkReward";
inline constexpr const char* kTrunkRewardAvailableTrigger = "Available";
inline constexpr const char* kTrunkRewardUnavailableTrigger = "Unavailable";
inline constexpr const char* kTrunkRewardAvailableState = "Available";
inline constexpr const char* kTrunkRewardUnavailableState = "Unavailable";
} // namespace Game::PopupNames
