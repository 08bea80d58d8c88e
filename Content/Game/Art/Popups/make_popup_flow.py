#!/usr/bin/env python3
"""Writes the flow machines that open and close the game's popups
(Content/Game/MasterData/flowMachineDefinitions/popups.json, messages.json, ads.json and the
start-up notices' notices.json).

- popups: one popup at a time over the city and its screens. Its idle state shows the popup host
  scene (the dispatcher that opens the popups nobody asks for); every popup state shows the host
  too, so it stays loaded while the machine moves. Leaving the city closes whatever is open.
- messages: the message popup and the message dialog, over the popups.
- ads: the rewarded advertisement screen, over everything that asked for it (the asking popup
  stays up underneath and hears the outcome).
Plain Python; run it after changing a popup's triggers."""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "MasterData", "flowMachineDefinitions"))

HOST = "popupHost"
# state: (scene key, opening triggers, closing triggers, further moves {trigger: state})
POPUPS = [
    ("offlineEarnings", ["openOfflineEarnings"], ["closeOfflineEarnings"], {}),
    ("prestigeResult", ["openPrestigeResult"], ["closePrestigeResult"], {}),
    ("cabbieReveal", ["openCabbieReveal"], ["closeCabbieReveal"], {}),
    ("prestigeConfirm", ["startPrestige"], ["closePrestigeConfirm"], {}),
    ("multiplierPurchase", ["openBoostInfo"], ["closeMultiplierPurchase"], {}),
    # A slot's trunk: its details (the opening moves on to the opening screen) or its opening.
    ("trunkDetails", ["openTrunkDetails"], ["closeTrunkDetails", "openCurrencyOffer"],
     {"openTrunk": "trunkOpening", "openTrunkFeatured": "trunkOpening", "openTrunkSpecial": "trunkOpening"}),
    ("trunkOpening", ["openTrunk", "openTrunkFeatured", "openTrunkSpecial"], ["closeTrunkOpening"], {}),
    ("trunkRewardPreview", ["openRewardPreview"], ["closeRewardPreview"], {}),
    ("trunkRewardReveal", ["openRewardReveal"], ["closeTrunkReward"], {}),
    ("catalogueReward", ["openCatalogueReward"], ["closeCatalogueReward"], {}),
    # The district list's cards: buying a district (a purchase that reaches a new location leaves
    # through the location's own trigger) and a cabbie's line at a milestone.
    ("districtPurchase", ["openDistrictPurchase"], ["closeDistrictPurchase", "old_town", "docks"], {}),
    ("cabbieDialogue", ["milestoneReached"], ["closeCabbieDialogue"], {}),
    ("infoPanel", ["openInfoPanel"], ["closeInfoPanel"], {}),
    ("actionPopup", ["openActionPopup"], ["closeActionPopup"], {}),
    ("choicePopup", ["openChoicePopup"], ["closeChoicePopup"], {}),
    ("costPrompt", ["openCostPrompt"], ["closeCostPrompt"], {}),
    ("socialPrompt", ["openSocialPrompt"], ["closeSocialPrompt"], {}),
    # A tapped bonus pickup's money.
    ("pickupReward", ["pickupReward", "pickupRareReward"], ["closePickupReward"], {}),
]

LEAVE_CITY = {"group": "leaveCity"}


def popups():
    idle_moves = [LEAVE_CITY]
    states = {}
    for key, opens, closes, moves in POPUPS:
        idle_moves += [{"trigger": t, "target": key} for t in opens]
        transitions = [LEAVE_CITY] + [{"trigger": t, "target": "idle"} for t in closes]
        transitions += [{"trigger": t, "target": s} for t, s in moves.items()]
        states[key] = {"sceneKeys": [HOST, key], "heldConditions": ["modal"], "transitions": transitions}
    return {
        "initialState": "none",
        "transitionGroups": {"leaveCity": [{"requiredFalse": ["inCity"], "target": "none", "trigger": ""}]},
        "states": dict({
            "none": {"sceneKeys": [], "transitions": [{"requiredTrue": ["inCity"], "target": "idle", "trigger": ""}]},
            # The city with no popup over it: the home event director's first screen condition.
            "idle": {"sceneKeys": [HOST], "heldConditions": ["homeScreen1"], "transitions": idle_moves},
        }, **states),
    }


def messages():
    message_opens = ["OpenMessagePopup"]
    dialog_opens = ["openDialog", "openLocationDialog", "openSignedInDialog"]
    to_message = [{"trigger": t, "target": "message"} for t in message_opens]
    to_dialog = [{"trigger": t, "target": "dialog"} for t in dialog_opens]
    return {
        "initialState": "none",
        "states": {
            "none": {"sceneKeys": [], "transitions": to_message + to_dialog},
            # The message popup's open condition holds while it is up; the world queues its
            # messages meanwhile. Blocked content below waits.
            "message": {"sceneKeys": ["messagePopup"], "heldConditions": ["messagePopupOpen", "blocking"],
                        "transitions": [{"trigger": "closeMessage", "target": "none"}] + to_dialog},
            "dialog": {"sceneKeys": ["messageDialog"], "heldConditions": ["blocking"],
                       "transitions": [{"trigger": "closeDialog", "target": "none"}] + to_message},
        },
    }


def notices():
    """The one-button notice over everything: the start-up notices (a save refused or failed, a
    small device) and the list of the rewards the game server granted, which names them from a
    loaded game's data."""
    opens = [{"trigger": t, "target": "shown"} for t in ("saveNotice", "deviceWarning")]
    opens.append({"trigger": "showServerRewards", "requiredTrue": ["gameLoaded"], "target": "shown"})
    return {
        "initialState": "none",
        "states": {
            "none": {"sceneKeys": [], "transitions": opens},
            "shown": {"sceneKeys": ["notice"], "transitions": [{"trigger": "closeNotice", "target": "none"}]},
        },
    }


def ads():
    outcomes = ["adWatched", "adNotWatched", "adFirstButton", "adSecondButton"]
    return {
        "initialState": "none",
        "states": {
            "none": {"sceneKeys": [], "transitions": [{"trigger": t, "target": "shown"} for t in ("openRewardedAd", "startRewardRequest")]},
            "shown": {"sceneKeys": ["rewardedAd"], "heldConditions": ["blocking"],
                      "transitions": [{"trigger": t, "target": "none"} for t in outcomes]},
        },
    }


if __name__ == "__main__":
    for name, machine in (("popups.json", popups()), ("messages.json", messages()), ("ads.json", ads()),
                          ("notices.json", notices())):
        with open(os.path.join(OUT, name), "w") as f:
            json.dump(machine, f, indent=1)
            f.write("\n")
