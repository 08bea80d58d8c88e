#!/usr/bin/env python3
"""Independent reckoning of what a new game in the old town pays, from the master data alone.

The city play tests (WorldCityPlayTests.cpp) expect these figures; run this script to see where
they come from after changing the master data:

    python3 Game/Tests/city_play_expected.py
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "Content", "Game", "MasterData")


def load(*parts):
    with open(os.path.join(DATA, *parts)) as f:
        return json.load(f)


new_game = load("Common", "newGameSettings.json")
location = load("catalogueEntries", new_game["startingLocationId"] + ".json")
pickup = load("Common", "pickupSettings.json")

# The one district a new game owns and the cabbie who drives for it, at level 1.
district, cabbie_id = next(iter(new_game["startingDistricts"].items()))
cabbie = load("cabbieDefinitions", cabbie_id + ".json")
level_value = cabbie["levelValues"][0]

# A new game has reached no milestone and runs no boost: those factors are 1. The city's pins are
# ordinary passengers (kind 0).
fare = int(location["fareRate"]) * int(location["passengerValues"][0]) * pickup["fareFactor"] * level_value
assert fare == int(fare), "a whole fare"

print("starting cash", new_game["startingCash"])
print("district", district, "driven by", cabbie_id)
print("fare of an ordinary ride", int(fare))

# The district earns on its own as well: a trip of the district's first level duration, sped up by
# the curve of the tag the district and its cabbie share (no milestone reached: its first value),
# pays the cabbie's level-1 value. A payment is made whenever a whole one has accrued.
market = load("districtDefinitions", district + ".json")
curves = load("Common", "levelCurveTables.json")
shared = [t for t in market["tags"] if t in cabbie["tags"] and curves["tagRecords"].get(t, {}).get("displayKind") == 0]
speed_up = 1.0 + curves["tagRecords"][shared[0]]["values"][0] if shared else 1.0
trip_seconds = market["levelDurations"][0] / speed_up
# The district's featured cabbie earns the global curve's value with no milestone reached on top.
featured = curves["defaultValues"][0] if market.get("firstKey") == cabbie_id and curves["defaultValues"] else 1.0
trip_value = level_value * featured
print("district trip", trip_seconds, "s, paying", trip_value, "a trip")
# The fixed clock's 3,000 frames of the play test run the district for about 50 s.
for elapsed in (49.983, 50.0):
    earned = elapsed / trip_seconds * trip_value
    print(f"after {elapsed} s: {int(earned)} paid, {earned - int(earned):.4f} accrued")

# Taps on the fountain square (an ordinary object of the city) pay tap cash: a tap pays the base
# amount (the most a tap pays is below 1, so nothing is drawn), and only so many taps pay in a
# window; the play test's 50 s lie inside the first window.
effects = load("Common", "rewardEffectSettings.json")
taps = 5
assert effects["tapAmountMax"] < 1 and effects["tapWindow"] > 50
paid = min(taps, effects["tapsPerWindow"])
print(f"tap cash for {taps} taps on the fountain square:", paid * effects["tapAmount"])
