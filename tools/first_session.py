#!/usr/bin/env python3
"""A first session of the taxi game played only from what is drawn, held to what the pacing check
predicts (the test Tools.FirstSession).

  tools/first_session.py --player build/dev/bin/zavel --content-builder build/dev/bin/zavel-content
      --pacing build/dev/Game/Game_tests [--minutes 10] [--frame-rate 5] [--out DIR]

The player runs a new save headless at 480x270 on the fixed clock and seed 7 with `--drive`: every
few frames it hands this script the frame's pixels and takes the taps this script answers. The
script knows the screen only by colour: it taps the passengers' pins in the city (red, or gold on
a pole for a special passenger) and, while none shows, the earnables' blue signs, opens the
district list by its tab, taps the list's green buttons (level up, buy) while any is lit, closes
the popups that come up by their buttons, and goes back to the city. At the end it reads the save
(the districts' levels, the passengers delivered) and fails when the session fell short of the
pacing check's curve for the same minutes by more than FARE_SHARE and PURCHASES_SHORT allow.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "Content", "Game", "PlayThrough"))
import save_file  # noqa: E402

SIZE = (480, 270)
SEED = 7
START = 1717236000  # 2024-06-01T10:00:00Z, the play-through's first start


class Failure(Exception):
    pass


# ---- what the pacing check predicts -------------------------------------------------------------

def pacing_curve(pacing_binary, seconds):
    """The pacing check's purchases up to `seconds` of play and the fares it has delivered by then,
    from its own printed table."""
    run = subprocess.run([pacing_binary, "--gtest_filter=PacingTest.*"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    text = run.stdout.decode("utf-8", "replace")
    if run.returncode != 0:
        raise Failure("the pacing check failed:\n" + text[-2000:])
    purchases = []
    for m in re.finditer(r"^\s+(\d+):(\d\d):(\d\d)\s+\+\s*\d+s\s+(.+?)\s{2,}\d+\s*$", text, re.M):
        at = int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3))
        if at <= seconds:
            purchases.append((at, m.group(4).strip()))
    if not purchases:
        raise Failure("the pacing check printed no purchases:\n" + text[-2000:])
    m = re.search(r"^fares delivered by the end of minutes 1-\d+:((?: \d+)+)\s*$", text, re.M)
    if not m:
        raise Failure("the pacing check printed no fares:\n" + text[-2000:])
    fares = [int(v) for v in m.group(1).split()]
    if seconds % 60 or not 0 < seconds // 60 <= len(fares):
        raise Failure("the pacing check lists fares by whole minutes up to %d" % len(fares))
    return purchases, fares[seconds // 60 - 1]


# ---- pixels -------------------------------------------------------------------------------------

class Frame:
    def __init__(self, number, width, height, rgb):
        self.number, self.width, self.height, self.rgb = number, width, height, rgb

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def blobs(self, test, area, step=2, least=2):
        """Groups of pixels (sampled every `step`) that pass `test` within `area` (x0, y0, x1, y1),
        joined where they touch: each as (count, centre x, centre y, box), largest first."""
        x0, y0, x1, y1 = area
        hits = set()
        rgb, w = self.rgb, self.width
        for y in range(y0, y1, step):
            row = y * w * 3
            for x in range(x0, x1, step):
                i = row + x * 3
                if test(rgb[i], rgb[i + 1], rgb[i + 2]):
                    hits.add((x, y))
        groups = []
        while hits:
            seed = hits.pop()
            todo, members = [seed], [seed]
            while todo:
                x, y = todo.pop()
                for n in ((x + step, y), (x - step, y), (x, y + step), (x, y - step)):
                    if n in hits:
                        hits.remove(n)
                        todo.append(n)
                        members.append(n)
            if len(members) >= least:
                xs = [p[0] for p in members]
                ys = [p[1] for p in members]
                groups.append((len(members), sum(xs) // len(xs), sum(ys) // len(ys),
                               (min(xs), min(ys), max(xs), max(ys))))
        groups.sort(key=lambda g: -g[0])
        return groups


def read_frame(stream):
    """The next frame the player hands over (a binary PPM with its frame number), or None at the end."""
    head = []
    while len(head) < 4:
        line = stream.readline()
        if not line:
            return None
        head.append(line)
    if head[0] != b"P6\n" or not head[1].startswith(b"# frame "):
        raise Failure("the player sent no frame: %r" % head)
    number = int(head[1][8:])
    width, height = (int(v) for v in head[2].split())
    rgb = stream.read(width * height * 3)
    if len(rgb) != width * height * 3:
        return None
    return Frame(number, width, height, rgb)


# What the screen shows, by colour. The pins are the city's red heads; the HUD's tab bar lies along
# the bottom; buttons that can be pressed are green, the ones that cannot are grey.
def is_pin(r, g, b):
    return r > 120 and g < 90 and b < 110 and r > 2 * g + 40


# A special passenger's pin is gold, as is the dispatch stand (and the bonus pickups): the pin is
# the gold head with a gold pole under it. (The cab's yellow is greener, the stone walls bluer.)
def is_gold(r, g, b):
    return r > 120 and 0.7 * r < g < 0.86 * r and b < 0.35 * r


# The earnables' signs are blue boards over the street (the traffic cars' blue is darker and
# greyer, the water's greener). A lit one holds a passenger's place until it is tapped; the idle
# ones take a tap and do nothing, so while no pin shows the driver taps the signs in turn.
def is_sign(r, g, b):
    return b > 140 and r < 0.3 * b and 0.42 * b < g < 0.6 * b


def has_pole(frame, blob):
    """Whether a gold blob (found every other pixel) is a head on a pole: looked at pixel by pixel
    around and below it, the gold there is much taller than it is wide (the stand and the pickups
    are about as tall as wide)."""
    x0, y0, x1, y1 = blob[3]
    area = (max(0, x0 - 3), max(0, y0 - 3), min(frame.width, x1 + 4), min(frame.height, y1 + (y1 - y0) + 8))
    near = frame.blobs(is_gold, area, step=1, least=4)
    if not near:
        return False
    bx0, by0, bx1, by1 = near[0][3]
    return by1 - by0 + 1 >= 1.6 * (bx1 - bx0 + 1)


def is_green_button(r, g, b):
    return g > 150 and r < 140 and b < 130 and g > r + 40 and g > b + 40


CITY_AREA = (0, 36, 480, 226)  # below the HUD's top row, above its tab bar
# The HUD's pieces over the city, whose red badges are no pins: the boost meter, the trunk and
# prestige buttons on the right, the district strip above the tab bar, the tab bar.
HUD = [(0, 0, 480, 38), (0, 40, 142, 82), (412, 38, 480, 122), (350, 180, 480, 218), (90, 216, 390, 270)]


def in_hud(x, y):
    return any(x0 <= x <= x1 and y0 <= y <= y1 for x0, y0, x1, y1 in HUD)


def is_panel(r, g, b):
    return r > 235 and g > 235 and b > 235


def is_yellow_button(r, g, b):
    return r > 200 and 150 < g < 215 and b < 90


def is_tab(r, g, b):
    # The tab bar's buttons: light grey, the chosen one gold.
    return (r > 140 and g > 140 and b > 140 and abs(r - b) < 30) or is_yellow_button(r, g, b) or \
        (r > 120 and 90 < g < 160 and b < 60)  # gold under a screen's fade


# ---- the driver ---------------------------------------------------------------------------------

# Seconds between looks at the district list: a purchase the pacing check makes at once may wait
# this long here.
LIST_EVERY = 20


# Seconds without a pin in sight before the driver taps the signs.
SIGN_AFTER = 10


# A spot tapped as a pin for this long without going is not one (the dispatch stand's gold box
# over the cab reads as a special passenger's head on its pole); it is left alone for a while.
PIN_STALE_AFTER = 60
PIN_STALE_FOR = 120


# What the session may fall short of the pacing check's curve. The check's greedy player
# buys the moment it can; this driver looks at the district list every LIST_EVERY seconds, so its
# purchases are those of the first `seconds - LIST_EVERY`, less one. Its fares are the check's own:
# the driver sees every pin the city shows (it taps one every look while the cab is busy, and the
# game refuses those with "No free cab"), and the city's rides are shorter than the check's mean
# ride. Measured at seed 7: in 10 minutes 24 fares to the check's 15 and 13 purchases to its 13;
# in 15 minutes 31 to its 25 (a second cab from the cathedral) and 18 purchases to its 18.
FARE_SHARE = 1.0
PURCHASES_SHORT = 1


class Driver:
    """Decides each look's taps from the frame alone."""

    def __init__(self, frame_rate):
        self.rate = frame_rate
        self.taps = []  # (frame, x, y, why) of every tap sent
        self.busy_until = 0  # the frame after the last tap's release
        self.next_list_visit = LIST_EVERY * frame_rate
        self.mode = "city"
        self.list_since = 0
        self.list_taps = 0
        self.drags = 0
        self.pin_seen = 0
        self.stale = {}  # (x, y) of a spot that is not a pin -> the frame it may be one again

    def tap(self, frame, x, y, why):
        # Pressed the frame after the move and let go two frames later: at a few frames a second a
        # press and its release still come in frames of their own, so no click is lost.
        self.taps.append((frame, x, y, why))
        self.busy_until = frame + 4
        return [{"frame": frame, "type": "mouseMove", "x": x, "y": y},
                {"frame": frame + 1, "type": "mouseDown", "button": "left", "x": x, "y": y},
                {"frame": frame + 3, "type": "mouseUp", "x": x, "y": y}]

    def drag(self, frame, start, end, why):
        (x0, y0), (x1, y1) = start, end
        self.taps.append((frame, x0, y0, why))
        events = [{"frame": frame, "type": "mouseMove", "x": x0, "y": y0},
                  {"frame": frame + 1, "type": "mouseDown", "button": "left", "x": x0, "y": y0}]
        for step in range(1, 5):
            events.append({"frame": frame + 1 + step, "type": "mouseMove",
                           "x": x0 + (x1 - x0) * step // 4, "y": y0 + (y1 - y0) * step // 4})
        events.append({"frame": frame + 7, "type": "mouseUp", "x": x1, "y": y1})
        self.busy_until = frame + 8
        return events

    def is_stale(self, f, pin):
        """Whether a pin's spot is known not to be a pin, or has just turned out not to be one:
        tapped again and again for PIN_STALE_AFTER seconds it stays (a passenger boards within
        its patience and the cab's pickup), so it is something else that looks like one, and it
        is left alone for PIN_STALE_FOR seconds."""
        near = lambda x, y: abs(x - pin[1]) < 12 and abs(y - pin[2]) < 12
        if any(near(x, y) and f < until for (x, y), until in self.stale.items()):
            return True
        start = f
        for at, x, y, why in reversed(self.taps):
            if why != "pin" or not near(x, y):
                continue
            if start - at > 10 * self.rate:
                break
            start = at
        if f - start < PIN_STALE_AFTER * self.rate:
            return False
        self.stale[(pin[1], pin[2])] = f + PIN_STALE_FOR * self.rate
        return True

    def tabs(self, frame):
        """The tab bar's buttons, left to right, as (x, y, chosen): the chosen one is gold."""
        blobs = frame.blobs(is_tab, (0, 222, frame.width, frame.height), step=2, least=30)
        return sorted((b[1], b[2], is_yellow_button(*frame.at(b[3][0] + 2, b[2]))) for b in blobs)

    def decide(self, frame):
        f = frame.number
        if f < self.busy_until:
            return []
        # A popup is a big white panel (the list's rows are narrow bars); its gold or green button
        # goes on, and a panel without one (a cabbie's line) takes a tap anywhere.
        panels = [p for p in frame.blobs(is_panel, (0, 0, frame.width, frame.height), step=4, least=150)
                  if p[3][2] - p[3][0] >= 150 and p[3][3] - p[3][1] >= 60]
        if panels:
            x0, y0, x1, y1 = panels[0][3]
            buttons = frame.blobs(lambda r, g, b: is_yellow_button(r, g, b) or is_green_button(r, g, b),
                                  (x0, y0, x1 + 1, y1 + 1), step=2, least=20)
            if buttons:
                return self.tap(f, buttons[0][1], buttons[0][2], "popup")
            return self.tap(f, (x0 + x1) // 2, (y0 + y1) // 2, "popup without a button")
        if self.mode == "city":
            tabs = self.tabs(frame)
            if len(tabs) != 5:
                return []  # the tab bar is on its way in or out
            if not tabs[0][2]:
                # Another screen than the city's: back home by the first tab.
                return self.tap(f, tabs[0][0], tabs[0][1], "home")
            if f >= self.next_list_visit:
                self.mode, self.list_since, self.list_taps, self.drags = "list", f, 0, 0
                return self.tap(f, tabs[1][0], tabs[1][1], "district list")
            pins = [p for p in frame.blobs(is_pin, CITY_AREA, step=2, least=3) if not in_hud(p[1], p[2])]
            pins += [p for p in frame.blobs(is_gold, CITY_AREA, step=2, least=3) if not in_hud(p[1], p[2]) and has_pole(frame, p)]
            pins = [p for p in pins if not self.is_stale(f, p)]
            # A pin tapped lately waits for the cab already: the others first.
            recent = [(x, y) for at, x, y, why in self.taps if why == "pin" and f - at < 10 * self.rate]
            pins.sort(key=lambda p: sum(1 for x, y in recent if abs(x - p[1]) < 12 and abs(y - p[2]) < 12))
            if pins:
                self.pin_seen = f
                return self.tap(f, pins[0][1], pins[0][2], "pin")
            if f - self.pin_seen < SIGN_AFTER * self.rate:
                return []
            signs = [p for p in frame.blobs(is_sign, CITY_AREA, step=2, least=2) if not in_hud(p[1], p[2])]
            tapped = [(x, y) for at, x, y, why in self.taps if why == "sign"]
            signs.sort(key=lambda p: sum(1 for x, y in tapped if abs(x - p[1]) < 6 and abs(y - p[2]) < 6))
            if signs:
                self.pin_seen = f  # a sign a look, then time for the pins again
                return self.tap(f, signs[0][1], signs[0][2], "sign")
            return []
        # The district list opens gliding to the first district not owned: once it rests, a drag
        # past its top brings back the owned districts' cards.
        if f - self.list_since < self.rate:
            return []
        buttons = frame.blobs(is_green_button, (0, 36, frame.width, 222), step=2, least=20)
        if buttons:
            # The topmost lit button: the first district's level-up.
            top = min(buttons, key=lambda b: b[2])
            self.list_taps += 1
            return self.tap(f, top[1], top[2], "buy")
        if self.drags < 1:
            self.drags += 1
            return self.drag(f, (200, 100), (200, 200), "list to its top")
        # Nothing to buy: back to the city (the first tab) until the next look.
        tabs = self.tabs(frame)
        if len(tabs) != 5:
            return []
        self.mode = "city"
        self.next_list_visit = f + LIST_EVERY * self.rate
        return self.tap(f, tabs[0][0], tabs[0][1], "city")


def run(args):
    scratch = args.out or tempfile.mkdtemp(prefix="first_session_")
    os.makedirs(scratch, exist_ok=True)
    try:
        if args.data:
            return play(args, args.data, scratch)
        content = os.path.join(scratch, "content")
        built = subprocess.run([args.content_builder, os.path.join(ROOT, "Content"), content, "Game/project.json"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if built.returncode != 0:
            raise Failure("the content did not build:\n" + built.stdout.decode("utf-8", "replace")[-2000:])
        return play(args, content, scratch)
    finally:
        if args.out is None:
            shutil.rmtree(scratch, ignore_errors=True)


def play(args, content, scratch):
    home = os.path.join(scratch, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    frames = args.minutes * 60 * args.frame_rate
    command = [args.player, "--data", content, "--headless", "--fixed-time", "--seed", str(SEED),
               "--size", "%dx%d" % SIZE, "--start-time", str(START), "--frame-rate", str(args.frame_rate),
               "--drive", str(args.every), "--frames", str(frames)]
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
    env.setdefault("LP_NUM_THREADS", "0")
    frames_read, frames_write = os.pipe()
    taps_read, taps_write = os.pipe()

    def descriptors():
        os.dup2(frames_write, 3)
        os.dup2(taps_read, 4)

    log = open(os.path.join(scratch, "player.log"), "wb")
    player = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT, preexec_fn=descriptors,
                              close_fds=False)
    os.close(frames_write)
    os.close(taps_read)
    driver = Driver(args.frame_rate)
    frames_in = os.fdopen(frames_read, "rb")
    taps_out = os.fdopen(taps_write, "w")
    try:
        while True:
            frame = read_frame(frames_in)
            if frame is None:
                break
            events = driver.decide(frame)
            taps_out.write(json.dumps({"events": events}) + "\n")
            taps_out.flush()
            if args.out and (args.keep_frames or frame.number % (60 * args.frame_rate) == 0):
                write_ppm(os.path.join(scratch, "frame_%05d.ppm" % frame.number), frame)
    finally:
        taps_out.close()
        frames_in.close()
        status = player.wait()
        log.close()
    with open(os.path.join(scratch, "player.log"), "rb") as f:
        output = f.read().decode("utf-8", "replace")
    if status != 0:
        raise Failure("the player ended with status %d:\n%s" % (status, output[-3000:]))
    # Read before the scratch folder goes.
    made, levels = purchases_made(home)
    return made, levels, delivered(output), driver


def delivered(output):
    """Passengers delivered, from the city's summary line at the run's end."""
    m = re.search(r"City: .*?(\d+) delivered for", output)
    if not m:
        raise Failure("the run printed no city summary")
    return int(m.group(1))


def purchases_made(home):
    """Levels bought and districts bought beyond the new game's, from the save."""
    state = save_file.read_state(os.path.join(home, "Documents", "game", "state.sav"))
    levels = sum(int(d["level"]) - 1 for d in state["districts"].values())
    return levels + len(state["districts"]) - 1, {k: int(d["level"]) for k, d in state["districts"].items()}


def write_ppm(path, frame):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (frame.width, frame.height) + frame.rgb)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--player", required=True)
    parser.add_argument("--content-builder", required=True)
    parser.add_argument("--pacing", required=True, help="the test binary that holds PacingTest")
    parser.add_argument("--minutes", type=int, default=10)
    parser.add_argument("--frame-rate", type=int, default=5)
    parser.add_argument("--every", type=int, default=2, help="frames between the driver's looks")
    parser.add_argument("--out", help="keep the run's folder (a picture a minute, the log) here")
    parser.add_argument("--data", help="the game's built content (default: built here)")
    parser.add_argument("--verbose", action="store_true", help="list every tap")
    parser.add_argument("--keep-frames", action="store_true", help="with --out: keep every frame looked at")
    args = parser.parse_args()
    try:
        seconds = args.minutes * 60
        predicted, paced = pacing_curve(args.pacing, seconds)
        made, levels, carried, driver = run(args)
        if args.verbose:
            for t in driver.taps:
                print("tap at frame %d (%d, %d): %s" % t)
        kinds = {}
        for t in driver.taps:
            kinds[t[3]] = kinds.get(t[3], 0) + 1
        least_purchases = sum(1 for at, _ in predicted if at <= seconds - LIST_EVERY) - PURCHASES_SHORT
        least_passengers = int(paced * FARE_SHARE)
        print("taps: %s" % ", ".join("%s %d" % kv for kv in sorted(kinds.items())))
        print("purchases made %d (districts %s), the pacing check's %d in %d minutes (at least %d)"
              % (made, levels, len(predicted), args.minutes, least_purchases))
        print("passengers delivered %d, the pacing check's %d (at least %d)" % (carried, paced, least_passengers))
        wrong = []
        if made < least_purchases:
            wrong.append("%d purchases, fewer than %d" % (made, least_purchases))
        if carried < least_passengers:
            wrong.append("%d passengers delivered, fewer than %d" % (carried, least_passengers))
        if wrong:
            raise Failure("; ".join(wrong))
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
