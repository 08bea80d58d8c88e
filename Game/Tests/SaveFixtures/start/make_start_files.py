#!/usr/bin/env python3
"""Writes the start-up save files next to this script: the usage record (usage.sav, data
version 1) and the player state (state.sav, data version 31) as the game keeps them, in the
container described in ../make_save_files.py (which this script reuses for the container), under
the shipped container key of Content/Game/MasterData/Common/persistenceSettings.json. Nothing of
the game's code is used. Run it again after changing a file; the files are checked in.

Each pair differs in which record is newer (save time stamps) and in the user ids they carry.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import make_save_files as container_format  # noqa: E402

KEY = bytes.fromhex("ed070b28613fae7049eb532c3b4ca9bb")


def save(payload, version):
    return container_format.container(container_format.document(payload, version), key=KEY)


def usage(user_id, saved):
    return {"text": user_id, "totalSeconds": 30.0, "periodCount": 3, "lastSeenTime": saved, "lastSaveTime": saved, "playTime": 0}


def state(user_id, saved, acknowledged=False):
    # A small state the repository's data can play: premium 7 tells it from a new game's 10.
    return {"cash": "1500", "lifetimeEarnings": "1500", "premium": "7", "currentLocationId": "old_town",
            "currentGroupId": "downtown", "textFieldF": user_id, "lastSaveTime": saved, "flag1": acknowledged}


FILES = {
    # the player state is newer and carries its own id
    "state_newer.sav": save(state("state-id", 9000), 31),
    "usage_older.sav": save(usage("usage-id", 1000), 1),
    # the usage record is newer
    "usage_newer.sav": save(usage("usage-id", 20000), 1),
    # neither record has an id (a first start after an update that added them)
    "state_no_id.sav": save(state("", 9000), 31),
    "usage_no_id.sav": save(usage("", 1000), 1),
    # the low-memory warning was acknowledged in an earlier run
    "state_acknowledged.sav": save(state("state-id", 9000, acknowledged=True), 31),
    # damaged: a flipped byte inside the compressed body, the checksum made over the damage
    "state_corrupt.sav": container_format.container(container_format.document(state("state-id", 9000), 31), key=KEY,
                                                    damage=container_format.flip_in_deflate, crc_after_damage=True),
    # the usage file holds a record of another class (a player state, named by its type member)
    "usage_other_class.sav": save(dict({"$type": "Game.PlayerState, Assembly-CSharp"}, **state("state-id", 9000)), 1),
}

if __name__ == "__main__":
    for name, data in FILES.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
