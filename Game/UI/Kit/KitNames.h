// The fixed texts of the game's UI kit: flow conditions, variables and triggers, message names and
// sound ids that the kit's components share with the flow machines and the screens.
#pragma once

namespace Game::KitNames
{
// Flow conditions the single-action buttons raise and lower (the shared one is the boost
// panel's boost-requested name).
inline constexpr const char* kRaisedCondition = "kitConditionRaised";
inline constexpr const char* kSwitchedCondition = "kitConditionSwitched";

// Messages the single-action buttons broadcast (no argument unless said).
inline constexpr const char* kBroadcastA = "OnKitActionA";
inline constexpr const char* kBroadcastB = "OnKitActionB";
inline constexpr const char* kBroadcastC = "OnKitActionC";
inline constexpr const char* kBroadcastD = "OnKitActionD";
inline constexpr const char* kStaticBroadcast = "OnKitStaticAction";
inline constexpr const char* kIndexBroadcast = "OnKitIndexSelected"; // boxed zero-based index
inline constexpr const char* kSwitchBroadcast = "OnKitSwitch";       // boxed bool
inline constexpr const char* kWorldReset = "OnWorldReset";

// The trunk the trunk reset leaves the player with.
inline constexpr const char* kStarterTrunk = "wooden";

// The reward fly: items fly from where a reward was earned to its counter.
inline constexpr const char* kRewardFlyMessage = "OnRewardFly";

// Trunk screens hand work to each other only through these flow names.
inline constexpr const char* kOpenedTrunkVariable = "openedTrunk";
inline constexpr const char* kOpenKindVariable = "trunkOpenKind"; // 1 from a slot or the list, 2 bought
inline constexpr const char* kOpenTrunkTrigger = "openTrunk";
inline constexpr const char* kOpenTrunkTriggerB = "openTrunkFeatured";
inline constexpr const char* kOpenTrunkTriggerC = "openTrunkSpecial";
inline constexpr const char* kCloseTrunkTrigger = "closeTrunkOpening";
inline constexpr const char* kDetailsTrigger = "openTrunkDetails";
inline constexpr const char* kDetailsTypeVariable = "trunkDetailsType";
inline constexpr const char* kDetailsNameVariable = "trunkDetailsName";
inline constexpr const char* kDetailsModeVariable = "trunkDetailsMode";
inline constexpr const char* kDetailsSlotVariable = "trunkDetailsSlot";
inline constexpr const char* kMarkedTrunkVariable = "markedTrunkOpened";

// The cabbie card view: the flow variables its host names the cabbie and the browsing in (the
// openers of the cabbie selection write them), and its animator, which plays the level-up and
// browse and tells the card by the level-up's end event that the new level may show.
inline constexpr const char* kCardCabbieVariable = "cabbieId";
inline constexpr const char* kCardBrowsingVariable = "cabbieSelectionFromCollection";
inline constexpr const char* kCardViewController = "CabbieCardView";
inline constexpr const char* kCardIdleState = "Idle";
inline constexpr const char* kCardLevelUpState = "LevelUp";
inline constexpr const char* kCardBrowseState = "Browse";
inline constexpr const char* kCardLevelUpTrigger = "LevelUp";
inline constexpr const char* kCardBrowseTrigger = "Browse";
inline constexpr const char* kCardLevelledEvent = "OnStateChanged";
inline constexpr const char* kCardCloseTrigger = "closeCabbieSelection";

// Sound effect ids.
inline constexpr const char* kTapSound = "button_tap";
inline constexpr const char* kTrunkOpenSound = "trunk_open";
inline constexpr const char* kTrunkStartSound = "trunk_start";
inline constexpr const char* kScratchSound = "scratch";
inline constexpr const char* kFlySound = "reward_fly";
inline constexpr const char* kRequestSound = "reward_request";
} // namespace Game::KitNames
