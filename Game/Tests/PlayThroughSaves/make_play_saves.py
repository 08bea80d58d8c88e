#!/usr/bin/env python3
"""Writes the game-state saves of every earlier save version that the player must still load and
play on, next to this script, from the saved record's field list and the save container's
description in ../SaveFixtures/make_save_files.py (which this script reuses for the container),
under the shipped container key of Content/Game/MasterData/Common/persistenceSettings.json.
Nothing of the game's code is used. Run it again after changing a file; the files are checked in.

  state_vNN.sav          data versions 19 (the oldest the upgrade steps take) to 30, container 2
  state_v31_container1.sav  the current data version in the first container version (no checksum)
  state_v19_plain.json   the plain JSON file of earlier builds, data version 19

Each holds one player of the repository's content: the old town's market at level 3 (of 4) with Ann
(level 2, three cards), 1,500 cash of 250,000 earned, 12 premium, volumes 40 and 60, and saved a
day before 2024-06-01 (the start time the tests play them at).
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "SaveFixtures"))
import make_save_files as container_format  # noqa: E402

with open(os.path.join(HERE, "..", "..", "..", "Content", "Game", "MasterData", "Common", "persistenceSettings.json")) as f:
    KEY = bytes.fromhex(json.load(f)["containerKey"])

SAVED_MS = 1717113600000  # 2024-05-31T00:00:00Z
TICKS = SAVED_MS * 10000  # the record's save times are 100-ns ticks since 1970


def body(version):
    b = {
        "cash": "1500", "lifetimeEarnings": "250000", "runEarnings": "9000", "premium": "12",
        "currentLocationId": "old_town", "currentGroupId": "downtown",
        "settings": {"notificationsOff": False, "volume1": 40, "volume2": 60},
        "unlockedDistricts": ["market"],
        "districts": {"market": {"assignedCabbie": "ann", "unlockTime": SAVED_MS - 86400000, "accrued": 0.5,
                                 "lastUpdateTime": SAVED_MS, "lastResetTime": SAVED_MS - 3600000, "level": 3}},
        "cabbies": {"ann": {"id": "ann", "assignedDistrict": "market", "cardCount": 3,
                            "acquiredTime": SAVED_MS - 86400000, "level": 2}},
        "globalModifiers": [
            {"$type": "Game.StampedIncomeModifier, Assembly-CSharp", "additive": 0.0, "enabled": True,
             "key": "prestige", "multiplier": 1.0, "valueKind": 0, "stamp": 0}],
        "claimedRewardIds": [],
        "chargeRefillTime": 123,
        "boostCharges": 2,
        "completedTutorialSteps": ["welcome", "first_ride"],
        "currentTutorialStep": "first_district",
        "lastProcessingTime": SAVED_MS,
        "lastSaveTime": TICKS,
        "lastSeenTime": TICKS,
        "launchCount": "4",
        "textFieldF": "saved-player",
    }
    if version >= 20:
        # Added at 20: the buy mode and a table of counts.
        b["buyMode"] = 0
        b["idCountsD"] = {}
    if version < 29:
        # Before 29 the districts' reached levels were kept apart from the milestone record.
        b["districtLevels"] = {"market": 3}
    else:
        b["milestoneProgress"] = {"market": 0}
    return b


def save(version, container_version=2):
    document = container_format.document(body(version), version, created=TICKS, saved=TICKS)
    return container_format.container(document, version=container_version, key=KEY)


FILES = {"state_v%d.sav" % v: save(v) for v in range(19, 31)}
FILES["state_v31_container1.sav"] = save(31, container_version=1)
FILES["state_v19_plain.json"] = (json.dumps({"dataVersion": 19, "state": body(19)}, indent=1) + "\n").encode("ascii")

if __name__ == "__main__":
    for name, data in FILES.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
