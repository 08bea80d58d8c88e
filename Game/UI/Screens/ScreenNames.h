// Names the screens share with the flow machines, the HUD scene and the localisation tables: flow
// conditions and variables, message names and sounds. The content builder reads the same header,
// so scenes, data and code cannot drift apart.
#pragma once

#include "Game/UI/Hud/HudNames.h"

namespace Game::ScreenNames
{
// Shared with the HUD and its popups.
inline constexpr const char* kModalCondition = HudNames::kModalCondition;
inline constexpr const char* kHudBlockedCondition = HudNames::kHudBlockedCondition;
inline constexpr const char* kPopupOpenVariable = HudNames::kPopupOpenVariable;
inline constexpr const char* kToastReadyVariable = HudNames::kToastReadyVariable;
inline constexpr const char* kButtonSound = HudNames::kButtonSound;
inline constexpr const char* kCloseSound = HudNames::kCloseSound;

// Flow conditions.
inline constexpr const char* kToastHoldCondition = "toastHold";
inline constexpr const char* kPopupSuppressedCondition = "milestonePopupSuppressed";
inline constexpr const char* kPoseRefreshCondition = "cabbieDialoguePoseRefresh";
inline constexpr const char* kListBuiltCondition = "districtListBuilding";

// Flow states of the fixed machine.
inline constexpr const char* kToastHoldState = "ToastHold";

// Flow variables.
inline constexpr const char* kBoostToastVariable = "boostToastRequested";
inline constexpr const char* kLocationIdVariable = "locationId";
inline constexpr const char* kDistrictIdVariable = "districtId";
inline constexpr const char* kCabbieIdVariable = "cabbieId";
inline constexpr const char* kSelectionSourceVariable = "cabbieSelectionFromCollection";
inline constexpr const char* kListBuiltVariable = "districtListBuilt";
inline constexpr const char* kBoughtDistrictVariable = "celebrateBoughtDistrict";
inline constexpr const char* kNextDistrictVariable = "celebrateNextDistrict";

// Flow triggers.
inline constexpr const char* kOpenDistrictPurchaseTrigger = "openDistrictPurchase";
inline constexpr const char* kMilestoneReachedTrigger = "milestoneReached";
inline constexpr const char* kOpenCabbieSelectionTrigger = "openCabbieSelection";
inline constexpr const char* kOpenDistrictDetailsTrigger = "openDistrictDetails";

// Message-bus messages (each is also the name of the receiving operation).
inline constexpr const char* kToastMessage = "EnqueueToast";
// The game's input module announces every press and release (Game/Input/GameInputModule.h).
inline constexpr const char* kPointerDownMessage = "OnObjectPressed";
inline constexpr const char* kPointerUpMessage = "OnObjectReleased";
inline constexpr const char* kEmptyPointerUpMessage = "OnNothingReleased";
inline constexpr const char* kFourthMilestoneMessage = "OnFourthMilestone";

// Sounds.
inline constexpr const char* kLevelUpSound = "levelUp";
inline constexpr const char* kMilestoneSoundA = "milestoneA";
inline constexpr const char* kMilestoneSoundB = "milestoneB";
inline constexpr const char* kDeniedSound = "denied";
inline constexpr const char* kOpenPurchaseSound = "openPurchase";

// Animators: the parameters, states and events of the controllers in the HUD scene. A toast
// waits folded until its show flag is set, then unfolds, stays, folds and dismisses itself.
inline constexpr const char* kToastController = "Toast";
inline constexpr const char* kToastShowParameter = "show";
inline constexpr const char* kToastWaitingState = "Waiting";
inline constexpr const char* kToastShowingState = "Showing";
inline constexpr const char* kToastDismissEvent = "Dismiss";

// The value token of single-figure localised templates.
inline constexpr const char* kValueToken = "{value}";
inline constexpr const char* kNameToken = "{name}";
} // namespace Game::ScreenNames
