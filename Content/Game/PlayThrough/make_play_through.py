#!/usr/bin/env python3
"""Writes the play-through's input scripts (one a segment, NN_name.json) and its plan
(segments.json) next to this script. A segment is one run of the player on the save the segment
before it left, at 480x270 on the fixed clock and seed 7; each ends at a checkpoint, where
tools/play_through.py reads the save and takes the picture. Run it again after changing a tap;
the files are checked in.

The taps are screen pixels of the 480x270 screen (origin at the top left, as in a screenshot).
The passengers' pins are worked out from the city scene: a camera turned about x only, with a
vertical field of view.
"""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CITY = os.path.join(HERE, "..", "Scenes", "City.json")
WIDTH, HEIGHT = 480, 270
FIRST_START = 1717236000  # 2024-06-01T10:00:00Z
OFFLINE_HOURS = 2
# A run's earnings reach the first prestige level (1,000,000) only after weeks of the market's 720
# an hour: the player comes back after a long absence.
PRESTIGE_AWAY_DAYS = 80
# The second district's price (150,000) wants days of the first's earnings after the prestige.
DISTRICT_AWAY_DAYS = 10

# The HUD and the screens over it.
NOTICE_CONTINUE = (287, 188)  # the message popup's button (the tutorial's notices)
# The message popup's title and body (left, top, right, bottom): each must show words.
NOTICE_TEXT_BOXES = [(180, 64, 300, 86), (180, 87, 392, 120)]
DISTRICTS_TAB = (185, 240)
# The list opens on the first district not yet owned; a drag past its top brings back the first
# location's row and, below it, the market's card.
LIST_TO_TOP = ((200, 100), (200, 200))
MARKET_LEVEL_UP = (346, 130)  # the market's button, below its location's row
DIALOGUE = (280, 210)  # a cabbie's line: the first tap ends it, the second closes it
WELCOME = (240, 195)  # the new cabbie popup's button
SETTINGS = (365, 20)
SOUNDS_SLIDER = (220, 104)  # halfway along the sounds slider
SETTINGS_CLOSE = (375, 42)
OFFLINE_COLLECT = (298, 185)
TRUNKS_TAB = (300, 240)
WOODEN_TRUNK = (40, 100)  # the trunk list's first entry: a tap starts the opening, the next shows it
OPEN_NOW = (290, 212)  # the trunk details' button: open now for premium
REVEAL_ALL = (240, 218)  # the trunk opening screen's button under its scratch cards
BOOST_METER = (25, 62)  # the HUD's boost meter: it opens the boost panel
WATCH_VIDEO = (110, 226)  # the boost panel's button: a rewarded boost for a video
PRESTIGE = (330, 20)  # the HUD's star: the prestige screen
PRESTIGE_BUTTON = (245, 210)  # the prestige screen's button: the confirmation popup
SELL_AND_RESTART = (290, 194)  # the confirmation's button: the prestige
CABBIES_TAB = (240, 242)
FIRST_CABBIE = (40, 135)  # the collection's first card: the cabbie selection with its card view
UPGRADE = (322, 168)  # the card view's upgrade button
SECOND_DISTRICT_BUY = (346, 110)  # the district list opens on the cathedral: Buy opens the purchase screen
BUY_THE_DISTRICT = (290, 210)  # the purchase screen's confirm button (its one free cabbie chosen)
# The list glides on to the next district not owned once one is bought; back at its top, the bought
# district's card stands below the market's.
BOUGHT_LEVEL_UP = (346, 185)
# At four frames a second a drag past the list's top moves it one card: the cathedral's button
# stands where the market's does at the top.
SLOW_LEVEL_UP = (346, 130)
GAME_SERVICES = (240, 170)  # the settings' game services row: "Tap to sign out"
SIGNED_OUT_OK = (240, 183)  # the signed-out notice's button
SHOP_TAB = (355, 240)
CASH_CHEST = (118, 180)  # the shop's cash chest: its prompt tells the payout
CASH_CHEST_CONFIRM = (290, 195)
# The cash chest's prompt line that tells the payout, and the earnings popup's subtitle and amount.
CASH_CHEST_PROMPT_BOX = (168, 110, 356, 124)
EARNINGS_BOXES = [(150, 76, 330, 92), (140, 108, 340, 126)]
EARNINGS_OK = (240, 197)  # the earnings popup's button: it closes the popup
HOME_TAB = (125, 240)
# The frames a second of a slow machine's segment: a tap's press and release fall in one frame.
SLOW_FRAME_RATE = 4


def find(objects, name):
    for o in objects:
        if o["name"] == name:
            return o
    raise KeyError(name)


def pin_points():
    with open(CITY) as f:
        city = json.load(f)
    camera = find(city["objects"], "City Camera")
    fov = next(c for c in camera["components"] if c["type"] == "Camera")["fieldOfView"]
    pitch = math.radians(camera["rotation"][0])
    assert camera["rotation"][1] == 0, "the projection turns about x only"
    cx, cy, cz = camera["position"]
    pins = find(find(city["objects"], "World")["children"], "Pins")
    focal = (HEIGHT / 2) / math.tan(math.radians(fov / 2))
    points = []
    for stand in pins["children"]:
        if stand["name"].startswith("Special"):
            continue
        pin = find(stand["children"], "Pin")
        p = [stand["position"][i] + pin["position"][i] for i in range(3)]
        d = (p[0] - cx, p[1] - cy, p[2] - cz)
        depth = -d[1] * math.sin(pitch) + d[2] * math.cos(pitch)
        up = d[1] * math.cos(pitch) + d[2] * math.sin(pitch)
        points.append((round(WIDTH / 2 + d[0] / depth * focal), round(HEIGHT / 2 - up / depth * focal)))
    return points


class Script:
    def __init__(self):
        self.events = []

    def tap(self, frame, at):
        x, y = at
        self.events.append({"frame": frame, "type": "mouseMove", "x": x, "y": y})
        self.events.append({"frame": frame + 1, "type": "mouseDown", "button": "left", "x": x, "y": y})
        self.events.append({"frame": frame + 3, "type": "mouseUp", "x": x, "y": y})

    def tap_in_one_frame(self, frame, at):
        # The press and the release in the same frame, as a short click at a long frame time.
        x, y = at
        self.events.append({"frame": frame, "type": "mouseMove", "x": x, "y": y})
        self.events.append({"frame": frame, "type": "mouseDown", "button": "left", "x": x, "y": y})
        self.events.append({"frame": frame, "type": "mouseUp", "x": x, "y": y})

    def drag(self, frame, start, end, steps=4):
        # Pressed at start, moved to end a step every second frame, let go two frames later.
        (x0, y0), (x1, y1) = start, end
        self.events.append({"frame": frame, "type": "mouseMove", "x": x0, "y": y0})
        self.events.append({"frame": frame + 1, "type": "mouseDown", "button": "left", "x": x0, "y": y0})
        for step in range(1, steps + 1):
            self.events.append({"frame": frame + 1 + 2 * step, "type": "mouseMove",
                                "x": x0 + (x1 - x0) * step // steps, "y": y0 + (y1 - y0) * step // steps})
        self.events.append({"frame": frame + 3 + 2 * steps, "type": "mouseUp", "x": x1, "y": y1})

    def pins(self, first, last):
        # Every stand's pin in turn, again and again: whichever pin is out is tapped soon.
        frame = first
        points = pin_points()
        while frame < last:
            for at in points:
                if frame >= last:
                    break
                self.tap(frame, at)
                frame += 6


def segments():
    out = []

    # A new save: the welcome ends by itself and the tutorial's first notice asks for a passenger
    # (its Continue button closes it); the first ride ends by carrying a tapped passenger (the
    # fleet's one cab needs most of a minute to reach a pin and its destination, here at frame
    # 1903), and the second notice, which asks for a district, is closed the same way.
    s = Script()
    s.tap(300, NOTICE_CONTINUE)
    s.pins(340, 1940)
    s.tap(2010, NOTICE_CONTINUE)
    s.pins(2040, 2940)
    # Each notice is pictured while it is open (side runs stopped before its Continue), its title
    # and body boxes holding words.
    out.append(("new_game", s, 3000, {"peeks": [{"frames": 280, "name": "notice_welcome", "textBoxes": NOTICE_TEXT_BOXES},
                                                {"frames": 1990, "name": "notice_district", "textBoxes": NOTICE_TEXT_BOXES}]}))

    # The market (the district a new game owns) levelled to 2 in the district list: Bo's first
    # cards come with it (a cabbie's line, then the new cabbie popup). The segment ends soon after.
    s = Script()
    s.tap(60, DISTRICTS_TAB)
    s.drag(100, *LIST_TO_TOP)
    s.tap(150, MARKET_LEVEL_UP)
    s.tap(380, DIALOGUE)
    s.tap(420, DIALOGUE)
    s.tap(640, WELCOME)
    out.append(("market_level_2", s, 720, {"levelUps": {"market": 1}}))

    # Levels 3 and 4: the wooden trunk and the premium of the market's last milestone, and
    # another line of the cabbie's.
    s = Script()
    s.tap(60, DISTRICTS_TAB)
    s.drag(100, *LIST_TO_TOP)
    s.tap(150, MARKET_LEVEL_UP)
    s.tap(250, MARKET_LEVEL_UP)
    s.tap(480, DIALOGUE)
    s.tap(520, DIALOGUE)
    out.append(("market_level_4", s, 600, {"levelUps": {"market": 2}, "hudRate": True}))

    # The settings screen: a tap halfway along the sounds slider, then the screen stays open for
    # the picture.
    s = Script()
    s.tap(90, SETTINGS)
    s.tap(200, SOUNDS_SLIDER)
    out.append(("settings_sound", s, 300, {"soundSlider": True}))

    # Quit from outside: SIGTERM at a frame of the fixed clock; the game saves as it stops.
    s = Script()
    s.tap(90, SETTINGS_CLOSE)
    out.append(("quit", s, 300, {"terminate": True}))

    # Started again two hours later: the offline earnings popup shows what the districts earned
    # meanwhile (a picture of a side run, 150 frames in) and its button grants it.
    s = Script()
    s.tap(200, OFFLINE_COLLECT)
    out.append(("offline", s, 300, {"awaySeconds": OFFLINE_HOURS * 3600, "peekFrames": 150}))

    # A wooden trunk from the trunk list: it starts opening, its details open it now for premium,
    # and the opening screen's scratch cards are all revealed; the picture shows what they hold.
    s = Script()
    s.tap(60, TRUNKS_TAB)
    s.tap(120, WOODEN_TRUNK)
    s.tap(180, WOODEN_TRUNK)
    s.tap(240, OPEN_NOW)
    s.tap(330, REVEAL_ALL)
    out.append(("trunk", s, 450, {"openTrunk": {"type": "wooden", "startFrame": 120, "openFrame": 240}}))

    # The boost meter opens the boost panel; its button asks for a video (the advertisement
    # stand-in reports one watched half a second later) and the boost starts.
    s = Script()
    s.tap(60, BOOST_METER)
    s.tap(120, WATCH_VIDEO)
    out.append(("boost", s, 300, {"boost": {"tapFrame": 120}, "hudRate": True}))

    # Back after a long absence: the offline earnings collected, the prestige screen from the
    # HUD's star, its button and the confirmation's: the game starts again from the first district
    # and the result popup shows the new multiplier (the picture).
    s = Script()
    s.tap(200, OFFLINE_COLLECT)
    s.tap(280, PRESTIGE)
    s.tap(400, PRESTIGE_BUTTON)
    s.tap(480, SELL_AND_RESTART)
    out.append(("prestige", s, 800, {"awaySeconds": PRESTIGE_AWAY_DAYS * 86400, "prestige": {"tapFrame": 480}}))

    # Ann's card in the collection (the cabbie tab): the cabbie selection's card view levels her
    # up with the cards the trunk brought; a prestige keeps them.
    s = Script()
    s.tap(60, CABBIES_TAB)
    s.tap(120, FIRST_CABBIE)
    s.tap(180, UPGRADE)
    out.append(("cabbie_level", s, 300, {"cabbieLevelUps": {"ann": 1}}))

    # Back ten days later: the offline earnings collected, the cathedral bought on its card in the
    # district list with Bo (the one free cabbie, chosen by the purchase screen) and levelled to
    # 3, whose milestone brings Cy's first card and premium (Bo's line, then the new cabbie popup);
    # then the cathedral to 4 and the market to 2.
    s = Script()
    s.tap(200, OFFLINE_COLLECT)
    s.tap(260, DISTRICTS_TAB)
    s.tap(330, SECOND_DISTRICT_BUY)
    s.tap(450, BUY_THE_DISTRICT)
    s.drag(520, *LIST_TO_TOP)
    s.tap(560, BOUGHT_LEVEL_UP)
    s.tap(640, BOUGHT_LEVEL_UP)
    s.tap(880, DIALOGUE)
    s.tap(920, DIALOGUE)
    s.tap(1100, WELCOME)
    # Both cards take level-ups again in the same run once the popups are closed: the cathedral's
    # last level, then the market's level 2, whose milestone brings Bo's line again.
    s.tap(1200, BOUGHT_LEVEL_UP)
    s.tap(1280, MARKET_LEVEL_UP)
    s.tap(1510, DIALOGUE)
    s.tap(1550, DIALOGUE)
    out.append(("second_district", s, 1650, {"awaySeconds": DISTRICT_AWAY_DAYS * 86400, "buyDistricts": {"cathedral": "bo"},
                                             "levelUps": {"cathedral": 3, "market": 1}}))

    # A slow machine's four frames a second, every tap's press and release in one frame: the
    # district list, a drag, the cathedral to 5, whose milestone brings Bo's line (two taps close
    # it), and the cathedral to 6 in the same run; the HUD's rate follows both.
    s = Script()
    s.tap_in_one_frame(5, DISTRICTS_TAB)
    s.drag(10, *LIST_TO_TOP)
    s.tap_in_one_frame(30, SLOW_LEVEL_UP)
    s.tap_in_one_frame(50, DIALOGUE)
    s.tap_in_one_frame(56, DIALOGUE)
    s.tap_in_one_frame(66, SLOW_LEVEL_UP)
    out.append(("slow_taps", s, 80, {"frameRate": SLOW_FRAME_RATE, "levelUps": {"cathedral": 2}, "hudRate": True}))

    # The settings' game services row signs out; its notice says so, and the row then offers to
    # sign in (the picture).
    s = Script()
    s.tap(60, SETTINGS)
    s.tap(120, GAME_SERVICES)
    s.tap(200, SIGNED_OUT_OK)
    out.append(("sign_out", s, 300, {"signOut": True}))

    # A second player started on the same save while the first runs: it says the save is in use
    # and never writes it, though it levels the market up (its own script).
    s = Script()
    # (The district list opens by itself at this start.)
    second = Script()
    second.drag(60, *LIST_TO_TOP)
    second.tap(110, MARKET_LEVEL_UP)
    out.append(("second_player", s, 600, {"secondPlayer": (second, 300)}))

    # The shop's cash chest: its prompt tells what it pays out (four hours at the HUD's rate, the
    # picture) and its price; with too few gems the confirmation pays and takes nothing.
    s = Script()
    s.tap(60, SHOP_TAB)
    s.tap(120, CASH_CHEST)
    s.tap(200, CASH_CHEST_CONFIRM)
    out.append(("shop_cash_chest", s, 260, {"cashChest": "banner"}))

    # The gems are earned in play: the market (at level 2 since the prestige) levelled to 25, one
    # level a tap, in the district list that opens by itself at this start; its milestones at 5,
    # 10 and 25 bring 20 premium (and at 5 and 20 a wooden trunk, at 15 Ann's cards), each with
    # Ann's line, closed by two taps. The home tab then closes the list.
    s = Script()
    s.drag(60, *LIST_TO_TOP)
    frame = 110
    for taps in (3, 5, 5, 5, 5):  # up to each milestone: 5, 10, 15, 20, 25
        for _ in range(taps):
            s.tap(frame, MARKET_LEVEL_UP)
            frame += 30
        s.tap(frame + 130, DIALOGUE)
        s.tap(frame + 170, DIALOGUE)
        frame += 220
    s.tap(frame + 50, HOME_TAB)
    out.append(("market_level_25", s, frame + 150, {"levelUps": {"market": 23}, "hudRate": True}))

    # The cash chest bought: its prompt tells four hours at the HUD's rate (a side run's picture),
    # Confirm takes its 20 gems and pays that out, the earnings popup shows the amount (another
    # side run's picture) and its button closes it; the picture is the shop again.
    s = Script()
    s.tap(60, SHOP_TAB)
    s.tap(120, CASH_CHEST)
    s.tap(200, CASH_CHEST_CONFIRM)
    s.tap(300, EARNINGS_OK)
    out.append(("shop_cash_chest_bought", s, 400, {"cashChest": "banner",
                                                   "peeks": [{"frames": 180, "name": "prompt", "textBoxes": [CASH_CHEST_PROMPT_BOX]},
                                                             {"frames": 280, "name": "earnings", "textBoxes": EARNINGS_BOXES,
                                                              "hudRate": True}]}))
    return out


def main():
    plan = []
    start = FIRST_START
    for number, (name, script, frames, extra) in enumerate(segments(), 1):
        start += extra.get("awaySeconds", 0)
        file = "%02d_%s.json" % (number, name)
        with open(os.path.join(HERE, file), "w") as f:
            f.write('{"events": [\n' + ",\n".join(json.dumps(e, separators=(",", ":")) for e in script.events) + "\n]}\n")
        entry = {"name": name, "input": file, "frames": frames, "startTime": start}
        if script.events:
            # A tap may reach the city's objects (tap cash).
            entry["cityTaps"] = True
        if "secondPlayer" in extra:
            second, second_frames = extra.pop("secondPlayer")
            second_file = "%02d_%s_second.json" % (number, name)
            with open(os.path.join(HERE, second_file), "w") as f:
                f.write('{"events": [\n' + ",\n".join(json.dumps(e, separators=(",", ":")) for e in second.events) + "\n]}\n")
            extra["secondPlayer"] = {"input": second_file, "frames": second_frames}
        entry.update({k: v for k, v in extra.items() if k != "awaySeconds"})
        if extra.get("awaySeconds"):
            entry["awaySeconds"] = extra["awaySeconds"]
        plan.append(entry)
        # The next run starts where this one's clock stopped (a frame is 1/60 s unless the segment
        # runs slower).
        start += frames // extra.get("frameRate", 60)
    with open(os.path.join(HERE, "segments.json"), "w") as f:
        json.dump({"size": "%dx%d" % (WIDTH, HEIGHT), "seed": 7, "segments": plan}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
