#!/usr/bin/env python3
"""Writes the game-state save fixtures of the migration tests, one per supported data version
and a few hostile ones, from the field list of the saved record (not from the game's writer).

Run from this folder: python3 make_saves.py"""
import json

def body(version):
    b = {
        "cash": "1500", "lifetimeEarnings": "250000", "runEarnings": "9000", "premium": "12",
        "currentLocationId": "harbour", "currentGroupId": "north",
        "settings": {"notificationsOff": False, "volume1": 40, "volume2": 60},
        "districts": {"dock": {"assignedCabbie": "ann", "unlockTime": 5, "accrued": 0.5,
                               "lastUpdateTime": 1000, "lastResetTime": 900, "level": 12}},
        "cabbies": {"ann": {"id": "ann", "assignedDistrict": "dock", "cardCount": 3,
                            "acquiredTime": 7, "level": 2}},
        "globalModifiers": [
            {"$type": "Game.StampedIncomeModifier, Assembly-CSharp", "additive": 0.0, "enabled": True,
             "key": "prestige", "multiplier": 1.0, "valueKind": 0, "stamp": 0}],
        "claimedRewardIds": ["r1"],
        "currentRewardEntryId": "r1",
        "chargeRefillTime": 123,
        "boostCharges": 2,
    }
    if version < 29:
        # Before 29 the districts' reached levels were kept apart from the milestone record.
        b["districtLevels"] = {"dock": 12, "pier": 3}
    else:
        b["milestoneProgress"] = {"dock": 10, "pier": 0}
    return b

for v in (19, 20, 24, 28, 29, 31):
    with open(f"v{v}.json", "w") as f:
        json.dump({"dataVersion": v, "state": body(v)}, f, indent=1)

with open("v0.json", "w") as f:
    json.dump({"dataVersion": 0, "state": body(0)}, f, indent=1)
with open("v32.json", "w") as f:
    json.dump({"dataVersion": 32, "state": body(31)}, f, indent=1)

hostile = {
    "wrong-type": {"cash": {"not": "money"}},
    "huge-count": {"boostCharges": 10**30},
    "negative-cards": {"cabbies": {"ann": {"id": "ann", "cardCount": -4, "level": 1}}},
    "negative-cash": {"cash": "-50"},
}
for name, change in hostile.items():
    b = body(31)
    b.update(change)
    with open(f"hostile-{name}.json", "w") as f:
        json.dump({"dataVersion": 31, "state": b}, f, indent=1)
with open("hostile-not-json.json", "w") as f:
    f.write('{"dataVersion": 31, "state": {"cash": "1')
