#!/usr/bin/env python3
"""Replays the game's recorded play-through (Content/Game/PlayThrough) through the player and checks
it at every checkpoint: the saved state against figures worked out here from the master data, and
the picture against the checkpoint's reference with a tolerant measure.

  tools/play_through.py --player build/dev/bin/zavel --content-builder build/dev/bin/zavel-content
      [--twice] [--kills N] [--out DIR] [--update-references]

--twice plays the whole play-through twice side by side: both must save the same bytes and take
the same pictures. --kills N kills the run (SIGKILL, --kill-at) at N seeded frames of the segments,
starts it again on the save each kill left and checks that nothing saved was lost. The segments, each
one run of the player on the save the one before it left, are in segments.json (written with the
scripts by Content/Game/PlayThrough/make_play_through.py).
"""
import argparse
import functools
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
PLAY = os.path.join(ROOT, "Content", "Game", "PlayThrough")
DATA = os.path.join(ROOT, "Content", "Game", "MasterData")
sys.path.insert(0, PLAY)
import save_file  # noqa: E402


class Failure(Exception):
    pass


# ---- pictures ----------------------------------------------------------------------------------

def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG without interlacing. A
    checkpoint's picture and its reference are read for the whole picture and again for each box:
    the rows are decoded once for each version of the file (the rows are only read)."""
    stat = os.stat(path)
    return _decoded_png(os.path.abspath(path), stat.st_ino, stat.st_mtime_ns, stat.st_size)


@functools.lru_cache(maxsize=16)
def _decoded_png(path, inode, mtime_ns, size):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("%s is no PNG" % path)
    at, idat, head = 8, b"", None
    while at < len(data):
        (length,), kind = struct.unpack(">I", data[at:at + 4]), data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace:
        raise Failure("%s: only 8-bit RGB or RGBA PNGs without interlacing are read" % path)
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if channels == 4:
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[0::4], line[1::4], line[2::4]
            rows.append(bytes(rgb))
        else:
            rows.append(bytes(line))
    return width, height, rows


# A pixel differs when a channel is off by more than this; a picture matches when few pixels do
# (text and edges may move by a pixel between rasterisers).
PIXEL_TOLERANCE = 40
DIFFERING_SHARE = 0.02


# The HUD's income rate at 480x270 (left, top, right, bottom): a stale rate is a few digits of a
# large picture, so this box must match its reference on its own.
HUD_RATE_BOX = (160, 8, 320, 36)
HUD_RATE_SHARE = 0.005
# A checkpoint's text box (a notice's words, a popup's amount) must match its reference's on its own.
TEXT_BOX_SHARE = 0.01


# Words in a box: a share of its pixels stands off the box's own ground colour (the commonest
# one) by more than the pixel tolerance. A notice or popup whose text drew nothing leaves its box
# almost all ground; the least share of every text box, whatever its reference shows.
TEXT_INK_SHARE = 0.04


def ink_share(path, box):
    """The share of the pixels of `box` that stand off the box's commonest colour."""
    w, h, rows = read_png(path)
    left, top, right, bottom = box
    if not (0 <= left < right <= w and 0 <= top < bottom <= h):
        raise Failure("the box %s lies outside %s (%dx%d)" % (box, path, w, h))
    counts = {}
    for row in rows[top:bottom]:
        for i in range(3 * left, 3 * right, 3):
            colour = row[i:i + 3]
            counts[colour] = counts.get(colour, 0) + 1
    ground = max(counts, key=counts.get)
    ink = sum(n for colour, n in counts.items() if max(abs(a - b) for a, b in zip(colour, ground)) > PIXEL_TOLERANCE)
    return ink / float((right - left) * (bottom - top))


def picture_difference(path, reference, box=None):
    """The share of the pixels (of `box`, or of the whole picture) that differ from the reference's."""
    w, h, rows = read_png(path)
    rw, rh, reference_rows = read_png(reference)
    if (w, h) != (rw, rh):
        raise Failure("%s is %dx%d, its reference %dx%d" % (path, w, h, rw, rh))
    left, top, right, bottom = box or (0, 0, w, h)
    differing = 0
    for row, other in list(zip(rows, reference_rows))[top:bottom]:
        if row == other:
            continue
        for i in range(3 * left, 3 * right, 3):
            if max(abs(row[i] - other[i]), abs(row[i + 1] - other[i + 1]), abs(row[i + 2] - other[i + 2])) > PIXEL_TOLERANCE:
                differing += 1
    return differing / float((right - left) * (bottom - top))


# ---- what the master data says -----------------------------------------------------------------

def master(*parts):
    with open(os.path.join(DATA, *parts)) as f:
        return json.load(f)


def tutorial_steps():
    """The city's tutorial steps in their order (each names the next), each with the conditions
    of the trigger that completes it (None for the step after the last, which nothing completes)."""
    with open(os.path.join(ROOT, "Content", "Game", "Scenes", "City.json")) as f:
        city = json.load(f)
    following, conditions = {}, {}

    def walk(o):
        step = trigger = None
        for c in o.get("components", []):
            if c.get("class") == "TutorialStep":
                step = c["fields"]["stepId"]
                following[step] = c["fields"]["nextStepId"]
            if c.get("class") == "StepConditionTrigger":
                trigger = c["fields"]
        if step is not None:
            conditions[step] = trigger
        for child in o.get("children", []):
            walk(child)
    for o in city["objects"]:
        walk(o)
    steps, step = [], "welcome"
    while step in following:
        steps.append((step, conditions[step]))
        step = following[step]
    return steps + [(step, None)]


def compositions(total, parts):
    """Every way of `total` things into `parts` ordered counts."""
    if parts <= 1:
        yield (total,) * parts
        return
    for first in range(total + 1):
        for rest in compositions(total - first, parts - 1):
            yield (first,) + rest


class Expected:
    """The saved state a checkpoint should hold, reckoned from the master data and the segments'
    taps alone. Cash is a range where the districts' own earnings (a rate that milestones and tags
    speed up) run beside what the taps do; everything else is exact."""

    def __init__(self):
        new_game = master("Common", "newGameSettings.json")
        self.location = master("catalogueEntries", new_game["startingLocationId"] + ".json")
        self.milestones = master("Common", "milestoneSettings.json")
        self.curves = master("Common", "levelCurveTables.json")
        self.cash_low = self.cash_high = int(new_game["startingCash"])
        self.premium = int(new_game["startingPremium"])
        self.districts = {d: 1 for d in new_game["startingDistricts"]}
        self.assigned = dict(new_game["startingDistricts"])
        self.cabbies = {c["text"]: [1, int(c["number"])] for c in new_game["startingCabbies"]}
        self.trunks = list(new_game["startingTrunkTypes"])
        # The highest milestone level of each district whose reward was granted: a reward is paid
        # once a game, the prestige keeps what was paid.
        self.rewarded = {}
        self.volumes = (int(new_game["startVolume1"]), int(new_game["startVolume2"]))
        self.steps = tutorial_steps()
        self.completed = []
        self.rides = 0  # passengers delivered
        self.prestige = 0
        self.fares = 0
        # The new game records its starting location as discovered.
        self.discoveries = 1
        # Where a trunk's draw decides the cards, the outcomes the master data allows; the one saved
        # is then taken (the fixed seed's exact draw is the --twice runs' to agree on).
        self.cabbie_choices = None
        self.boost = 1.0  # the running boost's multiplier
        self.boost_left = 0.0  # and the seconds it runs on
        self.multiplier = 1.0  # the prestige multiplier
        # Cash spent in this run: the run's earnings are its cash and what it spent.
        self.spent = 0
        self.banked = None  # the banked earnings' range after a prestige
        self.signed_out = False  # game services turned off in the settings

    def fare(self, kind=0):
        pickup = master("Common", "pickupSettings.json")
        cabbie = master("cabbieDefinitions", self.assigned[next(iter(self.assigned))] + ".json")
        fare = int(self.location["fareRate"]) * int(self.location["passengerValues"][kind]) * pickup["fareFactor"] * cabbie["levelValues"][0]
        assert fare == int(fare)
        return int(fare)

    def featured_value(self, district):
        """What the district's featured cabbie (the definition's firstKey) earns a trip beyond its
        own value: the global curve at the number of the district's milestone thresholds its level
        has reached; 1 for any other cabbie."""
        d = master("districtDefinitions", district + ".json")
        if not d.get("firstKey") or d["firstKey"] != self.assigned[district]:
            return 1.0
        reached = sum(1 for t in self.milestones["districts"].get(district, {}) if int(t) <= self.districts[district])
        table = self.curves["defaultValues"]
        return table[min(reached, len(table) - 1)] if table else 1.0

    def rate_bounds(self, district):
        """The least and the most a district earns a second at its level (trips of the level's
        duration paying the cabbie's value, sped up by their shared tags and the milestones)."""
        d = master("districtDefinitions", district + ".json")
        cabbie = master("cabbieDefinitions", self.assigned[district] + ".json")
        seconds = d["levelDurations"][self.districts[district] - 1]
        value = cabbie["levelValues"][self.cabbies[self.assigned[district]][0] - 1] * self.featured_value(district)
        tags = [self.curves["tagRecords"][t] for t in d["tags"] if t in cabbie["tags"] and t in self.curves["tagRecords"]]
        fastest = max([1.0 + max(t["values"]) for t in tags] + [1.0]) * max(self.milestones["speedTable"] + [1.0]) * self.boost
        slowest = min([1.0 + min(t["values"]) for t in tags] + [1.0])
        return value * slowest * self.multiplier / seconds, value * fastest * self.multiplier / seconds

    def run_districts(self, seconds):
        """So many seconds away: the districts' earnings, the running boost's only while it runs."""
        boosted = min(seconds, self.boost_left)
        for district in self.districts:
            low, high = self.rate_bounds(district)
            self.cash_low += int(low * seconds) - 1
            self.cash_high += int(high * boosted + high / self.boost * (seconds - boosted)) + 1
        self.boost_left -= seconds
        if self.boost_left <= 0:
            self.boost, self.boost_left = 1.0, 0.0

    def first_seconds(self, district, seconds):
        """A new game's first run: its district at level 1 with no milestone reached, exactly."""
        d = master("districtDefinitions", district + ".json")
        cabbie = master("cabbieDefinitions", self.assigned[district] + ".json")
        tags = [self.curves["tagRecords"][t] for t in d["tags"] if t in cabbie["tags"] and t in self.curves["tagRecords"]]
        shared = [t for t in tags if t.get("displayKind") == 0]
        trip = d["levelDurations"][0] / (1.0 + shared[0]["values"][0] if shared else 1.0)
        earned = seconds / trip * cabbie["levelValues"][0] * self.featured_value(district)
        return int(earned), earned - int(earned)

    def delivered(self, count, fares):
        if fares != count * self.fare():
            raise Failure("%d rides paid %d, not %d x %d" % (count, fares, count, self.fare()))
        self.cash_low += fares
        self.cash_high += fares
        self.fares += fares
        self.rides += count
        self.follow_tutorial()

    def follow_tutorial(self):
        """The tutorial's steps that what the player has done completes, in their order: each
        step's trigger completes it once all its conditions hold while it is current (a step
        that waits for time gets it: every segment runs longer)."""
        while len(self.completed) < len(self.steps) - 1:
            step, conditions = self.steps[len(self.completed)]
            if conditions is None:
                raise Failure("nothing completes the tutorial step %s" % step)
            held = []
            for name, on in conditions.items():
                if on is not True:
                    continue
                if name == "elapsed":
                    held.append(True)
                elif name == "eventTotal":
                    held.append(self.rides >= conditions["eventTotalMin"])
                elif name == "districtsAtLeast":
                    held.append(len(self.districts) >= conditions["districtsMin"])
                elif name == "districtLevel":
                    held.append(max(self.districts.values()) >= conditions["districtLevelMin"])
                else:
                    raise Failure("the tutorial condition %s of step %s is not reckoned here" % (name, step))
            if not held or not all(held):
                return
            self.completed.append(step)

    def current_step(self):
        return self.steps[len(self.completed)][0]

    def tutorial_finished(self):
        return len(self.completed) == len(self.steps) - 1

    def level_up(self, district):
        d = master("districtDefinitions", district + ".json")
        level = self.districts[district]
        cost = int(d["levelCosts"][level - 1])
        self.cash_low -= cost
        self.cash_high -= cost
        self.spent += cost
        self.districts[district] = level + 1
        self.follow_tutorial()
        reward = {}
        if level + 1 > self.rewarded.get(district, 0):
            reward = self.milestones["districts"].get(district, {}).get(str(level + 1), {})
            if reward:
                self.rewarded[district] = level + 1
        for card in reward.get("cards", []):
            self.cabbies.setdefault(card["text"], [1, 0])[1] += int(card["number"])
        for trunk in reward.get("containers", []):
            self.trunks += [trunk["text"]] * int(trunk["number"])
        self.premium += int(reward.get("premium", 0))

    def buy_district(self, district, cabbie):
        """A district of the current location bought on its card for its price, run by a free
        cabbie the player owns; it starts at level 1."""
        d = master("districtDefinitions", district + ".json")
        if district in self.districts or district not in self.location["districtIds"]:
            raise Failure("district %s is not for sale here" % district)
        if cabbie not in self.cabbies or cabbie in self.assigned.values():
            raise Failure("cabbie %s is no free cabbie of the player's" % cabbie)
        price = int(d["price"])
        if self.cash_low < price:
            raise Failure("cash of %d to %d may not cover the %s's price %d" % (self.cash_low, self.cash_high, district, price))
        self.cash_low -= price
        self.cash_high -= price
        self.spent += price
        self.districts[district] = 1
        self.assigned[district] = cabbie
        self.follow_tutorial()

    def level_cabbie(self, cabbie):
        """A cabbie levelled on its card: the level's cost in cash and its cards."""
        d = master("cabbieDefinitions", cabbie + ".json")
        level, cards = self.cabbies[cabbie]
        if level > len(d["levelUpCosts"]) or cards < d["cardsRequired"][level - 1]:
            raise Failure("cabbie %s cannot level at level %d with %d cards" % (cabbie, level, cards))
        cost = int(d["levelUpCosts"][level - 1])
        self.cash_low -= cost
        self.cash_high -= cost
        self.spent += cost
        self.cabbies[cabbie] = [level + 1, cards - d["cardsRequired"][level - 1]]

    def open_trunk(self, trunk, waited_seconds):
        """A pending trunk opened now for premium: the open-now price of what is left of its time;
        the cards and cash of its type's contents (the art reference of the type's icon name, as
        the details popup hands the opening screen the type): the guaranteed cards of the second
        and fourth rarity counts and weighted draws for the rest, one cabbie of a rarity at most,
        each drawn cabbie one card, the minimum cards of a rarity; then the trunk filled up to its
        card total (the base, the type's card factor for each discovery and the owned districts'
        trunk curve), each further card to a picked cabbie of the band a draw falls in; then cash
        piles on the scratch cards the cabbies leave free. The bonus trunk is granted only for a
        video, which no segment asks for."""
        settings = master("Common", "trunkSettings.json")
        definition = settings["trunkTypes"][trunk]
        if trunk not in self.trunks:
            raise Failure("no %s trunk to open" % trunk)
        self.trunks.remove(trunk)
        total = definition["openSeconds"] / 60.0
        left = max(0.0, definition["openSeconds"] - waited_seconds) / 60.0
        share = min(1.0, max(0.0, left / total)) if total > 0 else 1.0
        self.premium -= int(min(max(definition["maxOpenNowCost"] * share + 1.0, 1.0), definition["maxOpenNowCost"])) if left > 0 else 0
        art = master("artReferences", trunk + "_icon.json")
        count = [art.get("count%d" % i, 0) for i in range(1, 7)]
        ranks = {"Common": 0, "Rare": 1, "Epic": 2}
        by_rarity = [[], [], []]
        for name in sorted(os.listdir(os.path.join(DATA, "cabbieDefinitions"))):
            rarity = master("cabbieDefinitions", name)["rarity"]
            by_rarity[rarity if isinstance(rarity, int) else ranks[rarity]].append(name[:-len(".json")])
        if any(len(cabbies) > 1 for cabbies in by_rarity):
            raise Failure("a draw among cabbies of the same rarity is not reckoned here")
        weights = [art["tuning"]["first"], art["tuning"]["second"], art["tuning"]["third"]]
        # The card total: a shared tag of the trunk curve's kind in an owned district adds its
        # value at the milestones reached (none of the districts here has one).
        if trunk not in settings["cardFactors"]:
            raise Failure("no card factor for the %s trunk" % trunk)
        for district in self.districts:
            d = master("districtDefinitions", district + ".json")
            cabbie = master("cabbieDefinitions", self.assigned[district] + ".json")
            for tag in d["tags"]:
                record = self.curves["tagRecords"].get(tag)
                if tag in cabbie["tags"] and record and record.get("displayKind") == 4:
                    raise Failure("the trunk curve of district %s is not reckoned here" % district)
        target = count[5] + settings["cardFactors"][trunk] * max(1, self.discoveries)
        outcomes = []

        def draw(counts, left_draws):
            if left_draws == 0:
                counts = list(counts)
                for r in (1, 2):
                    if counts[r] > len(by_rarity[r]):
                        counts[0] += counts[r] - len(by_rarity[r])
                        counts[r] = len(by_rarity[r])
                counts[0] = min(counts[0], len(by_rarity[0]))
                outcomes.append(counts)
                return
            for r in range(3):
                if weights[r] > 0:
                    draw([c + (1 if i == r else 0) for i, c in enumerate(counts)], left_draws - 1)
        draw([0, count[1], count[3]], count[0] - count[1] - count[3])
        choices = []
        for counts in outcomes:
            cards = [0, 0, 0]  # by rarity, the one cabbie of each
            for r in range(3):
                if counts[r]:
                    cards[r] = 1 + (max(0, count[2] - counts[1]) if r == 1 else max(0, count[4] - counts[2]) if r == 2 else 0)
            picked = [r for r in range(3) if cards[r]]
            if not picked:
                continue  # nothing picked: the fill cards are dropped
            # A fill card of a band with a weight goes to its own rarity when picked, else to the
            # first picked rarity of first, second and third.
            takers = sorted(set(r if r in picked else picked[0] for r in range(3) if weights[r] > 0))
            for given in compositions(max(0, target - sum(cards)), len(takers)):
                cabbies = {k: list(v) for k, v in self.cabbies.items()}
                for r in picked:
                    cabbies.setdefault(by_rarity[r][0], [1, 0])[1] += cards[r] + (given[takers.index(r)] if r in takers else 0)
                if cabbies not in choices:
                    choices.append(cabbies)
        self.cabbie_choices = choices
        # Cash: so many seconds of the income (the least and the most of the range) in piles of at
        # least 100 on the free scratch cards, or one pile where none is free.
        distinct = min(len([c for c in counts if c]) for counts in outcomes), max(len([c for c in counts if c]) for counts in outcomes)
        cards_on_screen = 3  # the opening screen's scratch cards
        rate = sum(self.rate_bounds(d)[1] for d in self.districts)
        most = max(100, int(art["amountRange"][1] * rate) + 1)
        self.cash_low += 100 * max(1, cards_on_screen - distinct[1])
        self.cash_high += most * max(1, cards_on_screen - distinct[0]) * 2

    def start_boost(self, state, segment):
        """A rewarded boost from the boost panel: a charge spent of the full refill, the charge
        boost running for the boost table's minutes at its base multiplier and the bonus, started
        half a second (the advertisement) or more after the tap, within the run."""
        settings = master("Common", "boostSettings.json")
        wrong = []
        if int(state["boostCharges"]) != settings["maxCharges"] - 1:
            wrong.append("boost charges %s, expected %d" % (state["boostCharges"], settings["maxCharges"] - 1))
        running = [m for m in state["globalModifiers"] if m.get("key") == "chargeBoost"]
        if len(running) != 1:
            return wrong + ["no charge boost running: %s" % state["globalModifiers"]]
        boost = running[0]
        self.boost = settings["baseMultiplier"] + float(state["boostBonus"])
        self.boost_left = settings["durationMinutes"] * 60.0
        if abs(boost["multiplier"] - self.boost) > 1e-9:
            wrong.append("the boost multiplies by %s, expected %s" % (boost["multiplier"], self.boost))
        if boost["windowDuration"] != int(settings["durationMinutes"] * 60000):
            wrong.append("the boost runs %d ms, expected %d" % (boost["windowDuration"], int(settings["durationMinutes"] * 60000)))
        earliest = segment["startTime"] * 1000 + (segment["boost"]["tapFrame"] + 3) * 1000 // 60 + 500
        latest = segment["startTime"] * 1000 + segment["frames"] * 1000 // 60
        if not earliest <= boost["windowStart"] <= latest:
            wrong.append("the boost started at %d, not between %d and %d" % (boost["windowStart"], earliest, latest))
        return wrong

    def prestige_level(self, total):
        """The level a run's counted earnings (with the banked, here none) reach in the prestige
        table: its cumulative requirements, then equal steps past its end."""
        settings = master("Common", "prestigeSettings.json")
        levels = settings["levels"]
        level = 0
        while level + 1 < len(levels) and total >= int(levels[level + 1]["requirement"]):
            level += 1
        if level == len(levels) - 1:
            level += (total - int(levels[-1]["requirement"])) // int(settings["requirementStep"])
        return level

    def prestige_bonus(self, level):
        settings = master("Common", "prestigeSettings.json")
        levels = settings["levels"]
        if level < len(levels):
            return int(levels[level]["bonus"])
        return int(levels[-1]["bonus"]) + int(settings["bonusStep"]) * (level - len(levels) + 1)

    def perform_prestige(self, seconds_before):
        """A first prestige after `seconds_before` of the segment: the run's earnings (beyond the
        level's threshold, none at level 0) banked and the level they reach stored, its bonus the
        income multiplier; the run starts again (the new game's cash, districts and location);
        cabbies, their cards, premium, trunks and the tutorial are kept."""
        if self.prestige != 0:
            raise Failure("only a first prestige is reckoned here")
        threshold = int(master("Common", "prestigeSettings.json")["levels"][0]["threshold"])
        rates = [self.rate_bounds(d) for d in self.districts]
        run_low = self.cash_low + self.spent - threshold
        run_high = self.cash_high + self.spent + int(sum(high for _, high in rates) * seconds_before) + 1 - threshold
        level = self.prestige_level(run_low)
        if self.prestige_level(run_high) != level:
            raise Failure("the run's earnings %d to %d may reach levels %d to %d: the absence wants another length"
                          % (run_low, run_high, level, self.prestige_level(run_high)))
        if level == 0:
            raise Failure("the run's earnings %d to %d reach no prestige level" % (run_low, run_high))
        self.prestige = level
        self.multiplier = float(self.prestige_bonus(level))
        self.banked = (run_low, run_high)
        new_game = master("Common", "newGameSettings.json")
        self.cash_low = self.cash_high = int(new_game["startingCash"])
        self.spent = 0
        self.districts = {d: 1 for d in new_game["startingDistricts"]}
        self.assigned = dict(new_game["startingDistricts"])
        self.discoveries = 1

    def check_prestige(self, state):
        """What a prestige leaves in the save besides the run's reset: the banked earnings, the
        prestige counted once and its multiplier installed."""
        wrong = []
        if self.banked is None:
            return wrong
        if not self.banked[0] <= int(state["bankedEarnings"]) <= self.banked[1]:
            wrong.append("banked earnings %s, expected %d to %d" % (state["bankedEarnings"], self.banked[0], self.banked[1]))
        if int(state["stat10"]) != 1:
            wrong.append("prestiges counted %s, expected 1" % state["stat10"])
        multipliers = [m["multiplier"] for m in state["globalModifiers"] if m.get("key") == "prestige"]
        if multipliers != [self.multiplier]:
            wrong.append("prestige multipliers %s, expected [%s]" % (multipliers, self.multiplier))
        if sorted(state["discoveries"]) != [master("Common", "newGameSettings.json")["startingLocationId"]]:
            wrong.append("discoveries %s, expected the starting location alone" % sorted(state["discoveries"]))
        return wrong

    def taps_in_the_city(self, seconds):
        """Taps on the city's objects pay tap cash: the base amount a tap (the most a tap pays is
        below 1, so nothing is drawn), for so many taps a window; a pin's tap may land on one."""
        effects = master("Common", "rewardEffectSettings.json")
        assert effects["tapAmountMax"] < 1
        windows = int(seconds // effects["tapWindow"]) + 1
        self.cash_high += windows * effects["tapsPerWindow"] * effects["tapAmount"]
        return windows * effects["tapsPerWindow"] * effects["tapAmount"]

    def buy_cash_chest(self, chest):
        """The shop's cash chest confirmed: with premium for its price (the tile's number, a level
        step more for each discovery past the first) the price is spent and it pays out its minutes
        of the HUD's hourly rate (rounded half to even); with too little, nothing at all. Returns
        the payout's range, or None when refused."""
        settings = master("Common", "trunkSettings.json")
        record = next(r for r in settings["artList2"] if r["id"] == chest)
        price = int(record["number"]) + int(settings.get("levelStep", 0)) * (max(1, self.discoveries) - 1)
        if self.premium < price:
            return None
        self.premium -= price
        hours = record["value"] / 60.0
        low = sum(self.rate_bounds(d)[0] for d in self.districts) * 3600
        high = sum(self.rate_bounds(d)[1] for d in self.districts) * 3600
        paid = (int(round(low) * hours) - 1, int(round(high) * hours) + 1)
        self.cash_low += paid[0]
        self.cash_high += paid[1]
        return paid, hours

    def compare(self, state):
        """The differences between a saved state and what is expected, as lines."""
        wrong = []

        def check(ok, what):
            if not ok:
                wrong.append(what)
        cash = int(state["cash"])
        check(self.cash_low <= cash <= self.cash_high, "cash %d, expected %d to %d" % (cash, self.cash_low, self.cash_high))
        run = int(state["runEarnings"])
        check(self.cash_low + self.spent <= run <= self.cash_high + self.spent,
              "run earnings %d, expected %d to %d" % (run, self.cash_low + self.spent, self.cash_high + self.spent))
        check(int(state["premium"]) == self.premium, "premium %s, expected %d" % (state["premium"], self.premium))
        levels = {k: v["level"] for k, v in state["districts"].items()}
        check(levels == self.districts, "district levels %s, expected %s" % (levels, self.districts))
        check(sorted(state["unlockedDistricts"]) == sorted(self.districts), "unlocked districts %s" % state["unlockedDistricts"])
        assigned = {k: v["assignedCabbie"] for k, v in state["districts"].items()}
        check(assigned == self.assigned, "districts' cabbies %s, expected %s" % (assigned, self.assigned))
        running = {k: v["assignedDistrict"] for k, v in state["cabbies"].items() if v["assignedDistrict"]}
        check(running == {c: d for d, c in self.assigned.items()}, "cabbies' districts %s, expected %s" % (running, self.assigned))
        cabbies = {k: [v["level"], v["cardCount"]] for k, v in state["cabbies"].items()}
        if self.cabbie_choices is not None:
            check(cabbies in self.cabbie_choices, "cabbies (level, cards) %s, expected one of %s" % (cabbies, self.cabbie_choices))
            if cabbies in self.cabbie_choices:
                self.cabbies = cabbies
            self.cabbie_choices = None
        else:
            check(cabbies == self.cabbies, "cabbies (level, cards) %s, expected %s" % (cabbies, self.cabbies))
        held = sorted(state["pendingTrunkTypes"] + [t["typeId"] for t in state["trunks"]])
        check(held == sorted(self.trunks), "trunks %s, expected %s" % (held, sorted(self.trunks)))
        check(int(state["prestigeLevel"]) == self.prestige, "prestige level %s, expected %d" % (state["prestigeLevel"], self.prestige))
        check(state["completedTutorialSteps"] == self.completed, "tutorial steps %s, expected %s" % (state["completedTutorialSteps"], self.completed))
        check(state["currentTutorialStep"] == self.current_step(), "current tutorial step %s, expected %s" % (state["currentTutorialStep"], self.current_step()))
        check(int(state["stat11"]) == self.fares, "fares counted %s, expected %d" % (state["stat11"], self.fares))
        check(bool(state["socialDisabled"]) == self.signed_out,
              "game services %s, expected %s" % ("off" if state["socialDisabled"] else "on", "off" if self.signed_out else "on"))
        return wrong


# ---- the player --------------------------------------------------------------------------------

def load_plan():
    with open(os.path.join(PLAY, "segments.json")) as f:
        return json.load(f)


class Player:
    def __init__(self, program, content, plan):
        self.program, self.content, self.plan = program, content, plan

    def run(self, home, segment, shot=None, frames=None, kill_at=None, script=None):
        """One run of the player in `home` (its HOME) for a segment; (exit status, output)."""
        return self.finish(self.start(home, segment, shot, frames, kill_at, script))

    @staticmethod
    def finish(process):
        output, _ = process.communicate()
        return process.returncode, output.decode("utf-8", "replace")

    def start(self, home, segment, shot=None, frames=None, kill_at=None, script=None):
        """The run of `run`, started and not waited for."""
        frames = frames if frames is not None else segment["frames"]
        command = [self.program, "--data", self.content, "--headless", "--fixed-time", "--seed", str(self.plan["seed"]),
                   "--size", self.plan["size"], "--start-time", str(segment["startTime"]),
                   "--input", os.path.join(PLAY, script or segment["input"])]
        if segment.get("frameRate"):
            command += ["--frame-rate", str(segment["frameRate"])]
        if segment.get("terminate") and kill_at is None and frames == segment["frames"]:
            # Quit from outside at the segment's last frame; the frame limit lies beyond it.
            command += ["--frames", str(frames + 600), "--term-at", str(frames)]
        else:
            command += ["--frames", str(frames)]
        if shot:
            command += ["--screenshot", shot]
        if kill_at is not None:
            command += ["--kill-at", kill_at]
        # No rasteriser threads (unless the caller says otherwise): the software rasteriser's
        # threads can write into a fence after it was freed (see tools/test); the picture is the same.
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        env.setdefault("LP_NUM_THREADS", "0")
        return subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def run_beside_another(self, home, segment, shot):
        """The segment's run with a second player started on the same save once the first has
        saved (and so holds the save folder); (status, output, what the second got wrong)."""
        second = segment["secondPlayer"]
        path = state_path(home)
        saved = os.stat(path).st_mtime_ns
        first = self.start(home, segment, shot)
        wrong = []
        deadline = time.monotonic() + 300
        while os.stat(path).st_mtime_ns == saved and first.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if first.poll() is not None or os.stat(path).st_mtime_ns == saved:
            wrong.append("the first player never saved, so the second had nothing to wait for")
        else:
            before = save_file.read_state(path)
            status, output = self.run(home, segment, frames=second["frames"], script=second["input"])
            # Read before the first saves again: a write of the second's would show its level-up.
            after = save_file.read_state(path)
            if status != 0:
                wrong.append("the second player ended with status %d" % status)
            if "is in use by another player; this player will not save" not in output:
                wrong.append("the second player did not say the save is in use")
            levels = lambda state: {k: v["level"] for k, v in state["districts"].items()}
            if levels(after) != levels(before):
                wrong.append("the second player wrote the save: district levels %s -> %s" % (levels(before), levels(after)))
        status, output = self.finish(first)
        return status, output, wrong


def state_path(home):
    return os.path.join(home, "Documents", "game", "state.sav")


def city_summary(output):
    """(delivered, fares) from the city's summary line at the run's end."""
    for line in output.splitlines():
        at = line.find("City: ")
        if at >= 0:
            words = line[at:].replace(",", "").split()
            # City: C cabs, P passengers placed, H hailed, U picked up, D delivered for F, ...
            return int(words[words.index("delivered") - 1]), int(words[words.index("delivered") + 2])
    raise Failure("the run printed no city summary")


def check_segment(expected, segment, status, output, state, before):
    """Moves `expected` over a segment and returns what the saved state gets wrong."""
    wrong = []
    if segment.get("terminate"):
        if status != 143 or "-> sending SIGTERM before frame %d" % segment["frames"] not in output:
            wrong.append("the quit from outside did not end the run in order (status %d)" % status)
    elif status != 0:
        wrong.append("the run ended with status %d" % status)
    if wrong:
        return wrong
    count, fares = city_summary(output)
    seconds = segment["frames"] / float(segment.get("frameRate", 60))
    if segment.get("boost"):
        wrong += expected.start_boost(state, segment)
    taps = expected.taps_in_the_city(seconds) if segment.get("cityTaps") else 0
    if segment.get("awaySeconds"):
        # The districts earned while the game was away; the popup's button grants it.
        expected.run_districts(segment["awaySeconds"])
        # (The lifetime earnings, which a prestige keeps.)
        if before is not None and int(state["lifetimeEarnings"]) - int(before["lifetimeEarnings"]) < int(expected.rate_bounds("market")[0] * segment["awaySeconds"]) - 1:
            wrong.append("the offline earnings were not granted: lifetime earnings %s -> %s" % (before["lifetimeEarnings"], state["lifetimeEarnings"]))
    if before is None:
        # A new game's first run, reckoned exactly over the time its district record was updated.
        district = next(iter(expected.districts))
        record = state["districts"][district]
        earned, accrued = expected.first_seconds(district, (record["lastUpdateTime"] - record["unlockTime"]) / 1000.0)
        if abs(record["lastUpdateTime"] - record["unlockTime"] - segment["frames"] * 1000 / 60.0) > 100:
            wrong.append("the district ran %d ms, not the run's %d frames" % (record["lastUpdateTime"] - record["unlockTime"], segment["frames"]))
        if abs(record["accrued"] - accrued) > 1e-3:
            wrong.append("the district accrued %f, expected %f" % (record["accrued"], accrued))
        expected.cash_low += earned
        expected.cash_high += earned
        expected.delivered(count, fares)
    elif segment.get("prestige"):
        # The fares and taps may come before the prestige (banked) or after it (the new run's).
        expected.delivered(count, fares)
        expected.cash_low -= fares
        expected.perform_prestige(seconds)
        expected.cash_high += fares + taps
        for district in expected.districts:
            expected.cash_high += int(expected.rate_bounds(district)[1] * seconds) + 1
        wrong += expected.check_prestige(state)
    else:
        expected.delivered(count, fares)
        low = {d: expected.rate_bounds(d)[0] for d in expected.districts}
        for district, cabbie in segment.get("buyDistricts", {}).items():
            expected.buy_district(district, cabbie)
        for district, times in segment.get("levelUps", {}).items():
            for _ in range(times):
                expected.level_up(district)
        for cabbie, times in segment.get("cabbieLevelUps", {}).items():
            for _ in range(times):
                expected.level_cabbie(cabbie)
        if segment.get("openTrunk"):
            trunk = segment["openTrunk"]
            expected.open_trunk(trunk["type"], (trunk["openFrame"] - trunk["startFrame"]) / 60.0)
        chest = expected.buy_cash_chest(segment["cashChest"]) if segment.get("cashChest") else None
        earned = [0, taps]
        for district in expected.districts:
            high = expected.rate_bounds(district)[1]
            # A district bought in the segment earns from its purchase on: at least nothing.
            expected.cash_low += int(min(low.get(district, 0.0), high) * seconds) - 1
            expected.cash_high += int(high * seconds) + 1
            earned[0] += int(min(low.get(district, 0.0), high) * seconds) - 1
            earned[1] += int(high * seconds) + 1
        if chest is not None and before is not None:
            # What the chest paid: the cash gained less what the districts and taps earned beside
            # it, within the hours of the income's range (the prompt's and the popup's amount and
            # the HUD's rate are the pictures' text boxes).
            (least, most), hours = chest
            gained = int(state["cash"]) - int(before["cash"])
            paid = (gained - earned[1], gained - earned[0])
            if not (least <= paid[1] and paid[0] <= most):
                wrong.append("the cash chest paid %d to %d, not %g hours of the income (%d to %d)" % (paid[0], paid[1], hours, least, most))
    if segment.get("signOut"):
        expected.signed_out = True
    wrong += expected.compare(state)
    volume = state["settings"]["volume2"]
    if segment.get("soundSlider"):
        expected.volumes = (expected.volumes[0], None)
    if expected.volumes[1] is None:
        if not 0 < volume < 100:
            wrong.append("the sounds volume is %s, not moved partway by the slider" % volume)
    elif volume != expected.volumes[1]:
        wrong.append("the sounds volume is %s, expected %s" % (volume, expected.volumes[1]))
    return wrong


def reference(name):
    return os.path.join(PLAY, "references", name + ".png")


def check_picture(shot, name, update, failures, hud_rate=False, text_boxes=()):
    """The picture against its reference, and each text box: it holds words (on its own, also when
    the references are written) and they match the reference's (on the box's own)."""
    for box in text_boxes:
        share = ink_share(shot, box)
        if share < TEXT_INK_SHARE:
            failures.append("%s: the text box %s shows no words (%.1f%% of it off its ground, at least %.1f%% wanted)"
                            % (name, list(box), 100 * share, 100 * TEXT_INK_SHARE))
    if update == "skip":
        return
    if update:
        os.makedirs(os.path.dirname(reference(name)), exist_ok=True)
        shutil.copyfile(shot, reference(name))
        return
    if not os.path.exists(reference(name)):
        failures.append("%s: no reference picture %s" % (name, reference(name)))
        return
    share = picture_difference(shot, reference(name))
    if share > DIFFERING_SHARE:
        failures.append("%s: %.1f%% of the picture differs from %s" % (name, 100 * share, reference(name)))
    if hud_rate:
        share = picture_difference(shot, reference(name), HUD_RATE_BOX)
        if share > HUD_RATE_SHARE:
            failures.append("%s: the HUD's income rate differs from %s's (%.1f%% of its box)" % (name, reference(name), 100 * share))
    for box in text_boxes:
        share = picture_difference(shot, reference(name), box)
        if share > TEXT_BOX_SHARE:
            failures.append("%s: the text box %s differs from %s's (%.1f%% of it)" % (name, list(box), reference(name), 100 * share))


def peeks(segment):
    """The side runs of a segment: pictures of what it shows partway (a popup it then closes), each
    {"frames", "name", "textBoxes", "hudRate"}; "peekFrames" is one named "shown"."""
    out = list(segment.get("peeks", []))
    if segment.get("peekFrames"):
        out.insert(0, {"frames": segment["peekFrames"], "name": "shown"})
    return out


def play_through(player, folder, update=False, log=print):
    """The whole play-through in `folder`; (failures, [(segment, save bytes, picture bytes)])."""
    home = os.path.join(folder, "home")
    os.makedirs(home)
    expected = Expected()
    failures, kept, before = [], [], None
    for number, segment in enumerate(player.plan["segments"], 1):
        name = "%02d_%s" % (number, segment["name"])
        for peek_at in peeks(segment):
            # A side run from the same save, for the picture of what the segment shows partway.
            peek = os.path.join(folder, "peek")
            shown = "%s_%s" % (name, peek_at["name"])
            shutil.copytree(home, peek)
            status, output = player.run(peek, segment, os.path.join(folder, shown + ".png"), frames=peek_at["frames"])
            if status != 0:
                failures.append("%s: the side run ended with status %d\n%s" % (shown, status, output[-2000:]))
            else:
                check_picture(os.path.join(folder, shown + ".png"), shown, update, failures, peek_at.get("hudRate", False),
                              peek_at.get("textBoxes", ()))
            shutil.rmtree(peek)
        shot = None if segment.get("terminate") else os.path.join(folder, name + ".png")
        if segment.get("secondPlayer"):
            status, output, wrong = player.run_beside_another(home, segment, shot)
            failures += ["%s: %s" % (name, w) for w in wrong]
            if wrong:
                log("%s: %s" % (name, "; ".join(wrong)))
                break
        else:
            status, output = player.run(home, segment, shot)
        with open(os.path.join(folder, name + ".log"), "w") as f:
            f.write(output)
        try:
            state = save_file.read_state(state_path(home))
        except (OSError, save_file.SaveError, ValueError) as e:
            failures.append("%s: the save does not read: %s" % (name, e))
            break
        wrong = check_segment(expected, segment, status, output, state, before)
        failures += ["%s: %s" % (name, w) for w in wrong]
        if wrong:
            log("%s: %s" % (name, "; ".join(wrong)))
            break
        if shot:
            check_picture(shot, name, update, failures, segment.get("hudRate", False), segment.get("textBoxes", ()))
        with open(state_path(home), "rb") as f:
            saved = f.read()
        picture = open(shot, "rb").read() if shot else b""
        kept.append((name, saved, picture))
        log("%s: cash %s, premium %s, districts %s, cabbies %s" % (name, state["cash"], state["premium"],
            {k: v["level"] for k, v in state["districts"].items()}, {k: (v["level"], v["cardCount"]) for k, v in state["cabbies"].items()}))
        before = state
        # Copied under another name, then renamed: a damaged run waiting for it takes it whole.
        after = os.path.join(folder, "after_%02d" % number)
        shutil.copytree(home, after + ".part")
        os.rename(after + ".part", after)
    return failures, kept


def side_by_side(jobs):
    """Runs each (name, callable) on a thread of its own and waits for all; a job that raises is a
    failure (with its trace printed), never a silent pass."""
    failures = []

    def guarded(name, job):
        try:
            job()
        except Exception:
            traceback.print_exc()
            failures.append("%s: stopped with an error: %s" % (name, sys.exc_info()[1]))
    threads = [threading.Thread(target=guarded, args=job) for job in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--player", required=True, help="the player program (build/<type>/bin/zavel)")
    parser.add_argument("--content-builder", required=True, help="the content builder (build/<type>/bin/zavel-content)")
    parser.add_argument("--twice", action="store_true", help="play it twice side by side; both must agree")
    parser.add_argument("--kills", type=int, default=0, help="damaged runs: kills at this many seeded frames")
    parser.add_argument("--old-saves", type=int, default=0, help="play on from this many saves of earlier versions")
    parser.add_argument("--no-runs", action="store_true",
                        help="play no run of the segments (with --old-saves: only the earlier saves)")
    parser.add_argument("--out", help="keep the runs' folders here (default: a scratch folder, removed)")
    parser.add_argument("--update-references", action="store_true", help="write the checkpoints' pictures as the references")
    args = parser.parse_args()
    scratch = args.out or tempfile.mkdtemp(prefix="zavel-play-through-")
    os.makedirs(scratch, exist_ok=True)
    try:
        content = os.path.join(scratch, "content")
        build = subprocess.run([args.content_builder, os.path.join(ROOT, "Content"), content, "Game/project.json"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if build.returncode != 0:
            print(build.stdout.decode("utf-8", "replace"))
            return 1
        player = Player(os.path.abspath(args.player), content, load_plan())
        runs = [] if args.no_runs else ["a", "b"] if args.twice else ["a"]
        results = {}

        first_done = threading.Event()

        def one(run):
            try:
                folder = os.path.join(scratch, run)
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                # Writing the references: the first run writes them, the second takes none.
                update = (run == "a" or "skip") if args.update_references else False
                results[run] = play_through(player, folder, update=update,
                                            log=lambda line: print("[%s] %s" % (run, line), flush=True))
            finally:
                if run == "a":
                    first_done.set()

        def copied(number):
            # The first run's save after a segment, once it is there (or the run ended without it).
            after = os.path.join(scratch, "a", "after_%02d" % number)
            while not first_done.is_set() and not os.path.isdir(after):
                time.sleep(1)
            return os.path.isdir(after)
        jobs = [("run " + r, lambda r=r: one(r)) for r in runs]
        # The damaged runs start from the first run's saves as each is left, beside the runs.
        killed = []
        if args.kills and runs:
            jobs.append(("the damaged runs", lambda: killed.extend(damaged_runs(player, scratch, args.kills, ready=copied))))
        # The earlier versions' saves need nothing of the runs: they play on beside them.
        old = []
        if args.old_saves:
            jobs.append(("the earlier saves", lambda: old.extend(old_saves(player, scratch, args.old_saves))))
        failures = side_by_side(jobs)
        for run in runs:
            failures += ["[%s] %s" % (run, f) for f in results[run][0]] if run in results else []
        if args.twice and runs and not failures:
            for (name, save_a, picture_a), (_, save_b, picture_b) in zip(results["a"][1], results["b"][1]):
                if save_a != save_b:
                    failures.append("%s: the two runs saved different states" % name)
                if picture_a != picture_b:
                    failures.append("%s: the two runs took different pictures" % name)
        failures += killed + old
        for f in failures:
            print("FAIL " + f)
        print("play-through: %s" % ("%d failures" % len(failures) if failures else "every checkpoint as expected"))
        return 1 if failures else 0
    finally:
        if not args.out:
            shutil.rmtree(scratch, ignore_errors=True)


SAVE_STEPS = ["opened", "half-written", "written", "flushed", "renamed", "folder-flushed"]


def lost(before, after):
    """What a later save no longer holds of an earlier one, as lines: the same player, districts
    and their levels (unless a prestige came between), the prestige level and count, cabbies and
    their cards, the tutorial's finished steps, and earnings, fares, launches and play time that
    only grow."""
    wrong = []
    if after["textFieldF"] != before["textFieldF"]:
        wrong.append("the player's id")
    # A prestige between them starts the run again: its districts go, the level and count stay.
    prestiged = int(after["stat10"]) > int(before["stat10"])
    if int(after["stat10"]) < int(before["stat10"]) or int(after["prestigeLevel"]) < int(before["prestigeLevel"]):
        wrong.append("prestige level %s of %s prestiges" % (before["prestigeLevel"], before["stat10"]))
    for district, record in before["districts"].items():
        if not prestiged and after["districts"].get(district, {}).get("level", 0) < record["level"]:
            wrong.append("district %s at level %d" % (district, record["level"]))
    for cabbie, record in before["cabbies"].items():
        later = after["cabbies"].get(cabbie)
        if later is None or (later["level"], later["cardCount"]) < (record["level"], record["cardCount"]):
            wrong.append("cabbie %s at level %d with %d cards" % (cabbie, record["level"], record["cardCount"]))
    for step in before["completedTutorialSteps"]:
        if step not in after["completedTutorialSteps"]:
            wrong.append("tutorial step " + step)
    for key in ("lifetimeEarnings", "launchCount", "stat11", "playTime"):
        if int(after[key]) < int(before[key]):
            wrong.append("%s %s -> %s" % (key, before[key], after[key]))
    return wrong


OLD_SAVES = os.path.join(ROOT, "Game", "Tests", "PlayThroughSaves")


def old_saves(player, scratch, count):
    """Saves of earlier save versions (Game/Tests/PlayThroughSaves: the market at level 3 with Ann
    at level 2, 1,500 cash, 12 premium, volumes 40 and 60, saved a day before) where the game keeps its save; the play-through's
    offline segment plays on from each: the game catches up on the time away, the popup's button
    grants it, and the player, district and cabbie come through the upgrade."""
    files = sorted(f for f in os.listdir(OLD_SAVES) if f.endswith(".sav"))
    if count < len(files):
        files = [files[round(i * (len(files) - 1) / max(count - 1, 1))] for i in range(count)]
    segment = next(s for s in player.plan["segments"] if s.get("awaySeconds"))
    failures = []

    def one(name):
        home = os.path.join(scratch, "old_" + name)
        os.makedirs(os.path.join(home, "Documents", "game"))
        shutil.copyfile(os.path.join(OLD_SAVES, name), state_path(home))
        status, output = player.run(home, segment)
        if status != 0 or "could not be loaded" in output or "Start-up failed" in output:
            failures.append("%s: the game did not play on from it (status %d)" % (name, status))
            return
        document = save_file.read_document(state_path(home))
        state = document["payload"]
        wrong = []
        if document["version"] != 31:
            wrong.append("saved at data version %s" % document["version"])
        if state["districts"]["market"]["level"] != 3 or state["premium"] != "12":
            wrong.append("not the saved player's market at level 3 and 12 premium")
        if (state["settings"]["volume1"], state["settings"]["volume2"]) != (40, 60):
            wrong.append("not the saved volumes")
        if (state["cabbies"]["ann"]["level"], state["cabbies"]["ann"]["cardCount"]) != (2, 3):
            wrong.append("Ann not at level 2 with 3 cards")
        if int(state["cash"]) <= 1500:
            wrong.append("no offline earnings granted (cash %s)" % state["cash"])
        failures.extend("%s: %s" % (name, w) for w in wrong)
        print("%s: played on at cash %s" % (name, state["cash"]), flush=True)

    failures += side_by_side([(f, lambda f=f: one(f)) for f in files])
    return failures


def damaged_runs(player, scratch, kills, seed=20240601, ready=lambda number: True):
    """Kills at seeded frames of the segments (before a frame or in a save's write), each started
    again on the save it left: that save reads, holds what the checkpoint before it saved, and the
    run started again holds all of it. `ready(number)` waits for the first run's save after that
    segment and says whether it was left."""
    random_frames = random.Random(seed)
    segments = player.plan["segments"]
    chosen = []
    for k in range(kills):
        number = random_frames.randrange(1, len(segments))  # a segment after the new game's first
        segment = segments[number]
        frame = random_frames.randrange(20, segment["frames"])
        step = random_frames.randrange(len(SAVE_STEPS) + 1)
        chosen.append((k, number, frame, None if step == len(SAVE_STEPS) else SAVE_STEPS[step]))
    failures = []

    def one(k, number, frame, step):
        segment = segments[number]
        where = "kill %d: segment %s at frame %d%s" % (k, segment["name"], frame, " (" + step + ")" if step else "")
        home = os.path.join(scratch, "kill_%02d" % k)
        if not ready(number):
            failures.append("%s: the first run left no save after that segment" % where)
            return
        shutil.rmtree(home, ignore_errors=True)
        shutil.copytree(os.path.join(scratch, "a", "after_%02d" % number), home)
        checkpoint = save_file.read_state(state_path(home))
        status, output = player.run(home, segment, kill_at="%d%s" % (frame, ":" + step if step else ""))
        if "-> killing the run" not in output:
            if step is None or status != 0:
                failures.append("%s: the run was not killed (status %d)" % (where, status))
                return
            # No save was written from that frame on: the run ended in order.
        try:
            killed = save_file.read_state(state_path(home))
        except (OSError, save_file.SaveError, ValueError) as e:
            if not os.path.exists(state_path(home) + ".tmp"):
                failures.append("%s: the save left does not read: %s" % (where, e))
                return
            killed = checkpoint  # the whole copy beside it is taken at the next start
        failures.extend("%s: the killed run's save lost %s" % (where, w) for w in lost(checkpoint, killed))
        # Started again a minute after the kill, with the segment's taps.
        again = dict(segment, startTime=segment["startTime"] + frame // segment.get("frameRate", 60) + 60)
        again.pop("terminate", None)
        status, output = player.run(home, again)
        if status != 0:
            failures.append("%s: the run started again ended with status %d" % (where, status))
            return
        if "could not be loaded" in output or "Start-up failed" in output:
            failures.append("%s: the run started again did not take the save" % where)
        resumed = save_file.read_state(state_path(home))
        failures.extend("%s: the run started again lost %s" % (where, w) for w in lost(killed, resumed))
        print("%s: resumed at cash %s, districts %s" % (where, resumed["cash"], {d: r["level"] for d, r in resumed["districts"].items()}), flush=True)

    failures += side_by_side([("kill %d" % c[0], lambda c=c: one(*c)) for c in chosen])
    return failures


if __name__ == "__main__":
    sys.exit(main())
