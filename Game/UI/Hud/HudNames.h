// Flow names, sounds and tokens that several screens, popups and HUD parts share. Their texts
// must match the flow machines (Content/Game/MasterData/flowMachineDefinitions), the
// localisation tables and the sound table.
#pragma once

#include "Game/Economy/GameServices.h"

namespace Game::HudNames
{
// Set from the start of a prestige until the prestige result popup releases the HUD.
inline constexpr const char* kHudBlockedCondition = PrestigeService::kDoneCondition;
// Set by the flow machines' data; hides blocked content.
inline constexpr const char* kBlockingCondition = "blocking";
// No toast shows while it holds.
inline constexpr const char* kModalCondition = "modal";
// Boolean variable: a popup is up over the HUD.
inline constexpr const char* kPopupOpenVariable = "popupOpen";
// Doubles written by the prestige.
inline constexpr const char* kOldMultiplierVariable = PrestigeService::kMultiplierBeforeVariable;
inline constexpr const char* kNewMultiplierVariable = PrestigeService::kMultiplierAfterVariable;
// A location id.
inline constexpr const char* kLocationVariable = "location";
// The cabbie id that came with a newly reached location.
inline constexpr const char* kNewLocationCabbieVariable = "newLocationCabbie";
inline constexpr const char* kToastReadyVariable = "toastReady";
inline constexpr const char* kReviewRequestVariable = "reviewRequest";

// The HUD boost panel's booleans: attention and state animation pending.
inline constexpr const char* kBoostAttentionVariable = "boostAttention";
inline constexpr const char* kBoostAnimationVariable = "boostAnimation";

inline constexpr const char* kButtonSound = "button";
inline constexpr const char* kCloseSound = "close";

// Stands where a number goes in single-figure localised templates.
inline constexpr const char* kValueToken = "{value}";

// The boost panel's animators (their parameters are the panel's own names): the title's icon
// swells for attention and on a pulse; the summary pops when it expands; the status row swells
// when a boost starts or ends; the button pops up when a video can be watched. Each rests at its
// size between its swells. The screens' generator (Content/Game/Art/Screens) reads these lines.
inline constexpr const char* kBoostAttentionController = "BoostAttention";
inline constexpr const char* kBoostExpandController = "BoostExpand";
inline constexpr const char* kBoostStateController = "BoostState";
inline constexpr const char* kBoostButtonController = "BoostButton";
inline constexpr const char* kBoostRestState = "Rest";
inline constexpr const char* kBoostPulseState = "Pulse";
inline constexpr const char* kBoostExpandedState = "Expanded";
inline constexpr const char* kBoostStartedState = "Started";
inline constexpr const char* kBoostEndedState = "Ended";
inline constexpr const char* kBoostAvailableState = "Available";
inline constexpr const char* kBoostAttentionTrigger = "Attention";
inline constexpr const char* kBoostPulseTrigger = "Pulse";
inline constexpr const char* kBoostExpandedParameter = "Expanded";
inline constexpr const char* kBoostExpandedTrigger = "ExpandedRefresh";
inline constexpr const char* kBoostRunningParameter = "Running";
inline constexpr const char* kBoostStateChangedTrigger = "StateChanged";
inline constexpr const char* kBoostAvailableTrigger = "Available";
inline constexpr const char* kBoostUnavailableTrigger = "Unavailable";

// The reward screen's panel animator: a claim plays the collect button's swell, whose end event
// lets the panel follow the cycle again (the next entry then shows); a new entry pops its text.
inline constexpr const char* kRewardPanelController = "RewardPanel";
inline constexpr const char* kRewardPanelRestState = "Rest";
inline constexpr const char* kRewardPanelClaimedState = "Claimed";
inline constexpr const char* kRewardPanelNewEntryState = "NewEntry";
inline constexpr const char* kRewardPanelClaimTrigger = "claim";
inline constexpr const char* kRewardPanelNewEntryTrigger = "newEntry";
inline constexpr const char* kRewardPanelResumeEvent = "Resume";
} // namespace Game::HudNames
