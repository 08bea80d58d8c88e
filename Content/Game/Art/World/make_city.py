#!/usr/bin/env python3
"""Writes the game's city scene (Content/Game/Scenes/City.json).

The old town is a grid of three streets each way with four blocks between them: the market's two
blocks west of the middle street, the cathedral's two east of it. Cabs drive on the streets (the
navigation mesh is the streets), passengers wait at stands beside them and ride to destinations
on them; traffic runs both ways along the middle street, and yields to a cab coming at it. The
harbour's water (Content/Game/Prefabs/World/Water.json) lies east of the town. Run it after
changing the layout:

    python3 Content/Game/Art/World/make_city.py
"""
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "Scenes", "City.json")
WATER = os.path.join(HERE, "..", "..", "Prefabs", "World", "Water.json")
ROOT = os.path.join(HERE, "..", "..", "..", "..")

STREETS = [0, 40, 80]        # x of the north-south streets less 40, z of the east-west ones
WIDTH = 8                     # street width
HALF = 44                     # streets run from -44 to 44 (x) and -4 to 84 (z)


IGNORE_RAYCAST_LAYER = 2
TRAFFIC_LANES = (("Eastbound", 38.5, -42, 42, 90), ("Westbound", 41.5, 42, -42, -90))  # lane z, from x, to x, heading


# The project's tags (Content/Game/project.json) that world triggers tell cabs and traffic apart by.
CAB_TAG = "Cab"
TRAFFIC_TAG = "Traffic"


def obj(name, position=None, components=None, children=None, rotation=None, active=True, layer=None, tag=None):
    o = {"name": name}
    if layer is not None:
        o["layer"] = layer
    if tag is not None:
        o["tag"] = tag
    if position is not None:
        o["position"] = position
    if rotation is not None:
        o["rotation"] = rotation
    if not active:
        o["active"] = False
    o["components"] = components or []
    if children:
        o["children"] = children
    return o


def shape(mesh, material, shadows="on"):
    return [{"type": "MeshFilter", "mesh": mesh},
            {"type": "MeshRenderer", "materials": [material], "castShadows": shadows, "receiveShadows": True}]


def script(cls, **fields):
    c = {"type": "Script", "class": cls}
    if fields:
        c["fields"] = fields
    return c


def ref(path):
    return {"object": path}


meshes = {
    "Ground": {"primitive": "plane", "size": [104, 104]},
    "StreetX": {"primitive": "plane", "size": [2 * HALF, WIDTH]},
    "StreetZ": {"primitive": "plane", "size": [WIDTH, 2 * HALF]},
    "Block": {"primitive": "box", "size": [12, 10, 12]},
    "TallBlock": {"primitive": "box", "size": [12, 18, 12]},
    "LowBlock": {"primitive": "box", "size": [12, 5, 12]},
    "Cab": {"primitive": "box", "size": [1.8, 1.2, 3.6]},
    "CabSign": {"primitive": "box", "size": [0.8, 0.3, 0.4]},
    "Car": {"primitive": "box", "size": [1.8, 1.4, 3.8]},
    "Person": {"primitive": "box", "size": [1.4, 3.2, 1.4]},
    "PinHead": {"primitive": "box", "size": [5, 5, 5]},
    "PinPole": {"primitive": "box", "size": [0.5, 7, 0.5]},
    "Beacon": {"primitive": "box", "size": [0.6, 6, 0.6]},
    "HintBeacon": {"primitive": "box", "size": [1.5, 24, 1.5]},
    "Stand": {"primitive": "box", "size": [3, 2.5, 3]},
    "StandLight": {"primitive": "box", "size": [1, 1, 1]},
    "Sign": {"primitive": "box", "size": [3, 3, 0.4]},
    "SignHalo": {"primitive": "box", "size": [6, 6, 0.2]},
    "SignBeacon": {"primitive": "box", "size": [1, 16, 1]},
    "Post": {"primitive": "box", "size": [0.4, 4, 0.4]},
    "Arch": {"primitive": "box", "size": [0.8, 6, 0.8]},
    "Cone": {"primitive": "box", "size": [0.8, 1, 0.8]},
    "Ramp": {"primitive": "box", "size": [4, 1, 6]},
    "Pickup": {"primitive": "box", "size": [1.5, 1.5, 1.5]},
    "Fountain": {"primitive": "box", "size": [4, 1.5, 4]},
}
materials = {
    "Grass": {"color": [0.36, 0.55, 0.3, 1]},
    "Asphalt": {"color": [0.22, 0.22, 0.25, 1]},
    "MarketBrick": {"color": [0.66, 0.36, 0.28, 1]},
    "MarketStone": {"color": [0.75, 0.55, 0.4, 1]},
    "CathedralStone": {"color": [0.62, 0.6, 0.56, 1]},
    "CathedralSlate": {"color": [0.45, 0.5, 0.6, 1]},
    "CabPaint": {"color": [0.98, 0.8, 0.1, 1]},
    "SignWhite": {"color": [0.95, 0.95, 0.95, 1]},
    "CarBlue": {"color": [0.2, 0.35, 0.75, 1]},
    "Coat": {"color": [0.2, 0.45, 0.3, 1]},
    "PinRed": {"color": [0.9, 0.2, 0.25, 1]},
    "BeaconGreen": {"color": [0.3, 0.9, 0.4, 1]},
    "StandGold": {"color": [0.85, 0.65, 0.2, 1]},
    "SignBlue": {"color": [0.2, 0.5, 0.95, 1]},
    # A lit sign's halo and beacon: a colour nothing else in the city has.
    "SignGlow": {"color": [1.0, 0.3, 0.85, 1]},
    "Orange": {"color": [0.95, 0.5, 0.1, 1]},
    "Violet": {"color": [0.6, 0.3, 0.8, 1]},
    "Water": {"color": [0.3, 0.6, 0.9, 1]},
}

objects = []
objects.append(obj("City Camera", [0, 80, -40], [
    {"type": "Camera", "clearFlags": "color", "backgroundColor": [0.35, 0.7, 0.95, 1.0], "nearClipPlane": 0.3,
     "farClipPlane": 500, "fieldOfView": 45, "depth": 0},
    {"type": "AudioListener"},
    {"type": "PhysicsRaycaster"},
    script("CameraController", camera=ref("City Camera")),
], rotation=[45, 0, 0]))
# A shadow takes about two thirds of the sun's light; with the scene's ambient a street in shadow
# keeps about two thirds of its lit colour (with all of it taken, it was near black).
objects.append(obj("Sun", None, [{"type": "Light", "lightType": "directional", "color": [1, 0.96, 0.88, 1],
                                  "intensity": 1, "shadows": "hard", "shadowStrength": 0.65}], rotation=[50, -30, 0]))
# The game's input module (the standalone module with the game's rules) hands every tap on a
# world object, found by the camera's physics raycaster, to the world as a message.
objects.append(obj("EventSystem", None, [{"type": "EventSystem"}, script("GameInputModule")]))
objects.append(obj("Ground", [0, -0.02, 40], shape("Ground", "Grass", "off")))

streets = []
for i, s in enumerate(STREETS):
    streets.append(obj(f"Street X{i}", [0, 0, s], shape("StreetX", "Asphalt", "off")))
    streets.append(obj(f"Street Z{i}", [s - 40, 0.01, 40], shape("StreetZ", "Asphalt", "off")))
objects.append(obj("Streets", None, [], streets))

# The districts: four buildings to a block, two blocks to a district.
districts = []
for name, xs, looks in (("Market", (-20,), ("MarketBrick", "MarketStone")), ("Cathedral", (20,), ("CathedralStone", "CathedralSlate"))):
    buildings = []
    n = 0
    for bx in xs:
        for bz in (20, 60):
            for dx in (-8, 8):
                for dz in (-8, 8):
                    mesh = ("Block", "TallBlock", "LowBlock")[n % 3]
                    height = {"Block": 10, "TallBlock": 18, "LowBlock": 5}[mesh]
                    buildings.append(obj(f"Building {n}", [bx + dx, height / 2, bz + dz], shape(mesh, looks[n % 2])))
                    n += 1
    districts.append(obj(name, None, [], buildings))
objects.append(obj("Districts", None, [], districts))

# The cab the fleet copies for each owned district, and the traffic car the traffic copies.
cab = obj("Cab", [0, 0, 0], [
    {"type": "Rigidbody", "mass": 0.05, "drag": 0, "angularDrag": 0.05, "useGravity": False, "isKinematic": False,
     "constraints": ["positionY", "rotationX", "rotationZ"]},
    {"type": "BoxCollider", "center": [0, 0.8, 0], "size": [1.8, 1.2, 3.6]},
    script("TaxiController", body=ref("World/Templates/Cab"), bodyObject=ref("World/Templates/Cab/Body")),
    script("TaxiCab"),
    script("TaxiControllerLink", controller=ref("World/Templates/Cab")),
], [
    obj("Body", [0, 0.8, 0], shape("Cab", "CabPaint")),
    obj("Sign", [0, 1.55, 0], shape("CabSign", "SignWhite")),
    # Traffic coming at the cab stops in front of it. On the raycast-ignoring layer, so that taps
    # pass through the box to the pins and stands behind it.
    obj("Head-On Sensor", [0, 0.8, 4], [
        {"type": "BoxCollider", "size": [2.5, 2, 4], "isTrigger": True},
        script("HeadOnSensor", angleThreshold=30.0),
    ], layer=IGNORE_RAYCAST_LAYER),
], active=False, tag=CAB_TAG)
car = obj("Traffic Car", [0, 0, 0], [
    {"type": "Rigidbody", "mass": 1000, "useGravity": False, "isKinematic": True},
    {"type": "BoxCollider", "center": [0, 0.7, 0], "size": [1.8, 1.4, 3.8]},
    script("TrafficDriver", model=ref("World/Templates/Traffic Car/Body"), cruiseSpeed=6.0),
    script("TrafficCar", driver=ref("World/Templates/Traffic Car")),
], [obj("Body", [0, 0.7, 0], shape("Car", "CarBlue"))], active=False, tag=TRAFFIC_TAG)
# The burst that world objects drop where something paid; it removes itself. The group is
# inactive so the template never runs, while copies of it come out active.
burst = obj("Burst", [0, 0, 0], [script("SelfDestructTimer", delay=1.5, expected=True)], [obj("Spark", [0, 1, 0], shape("Pickup", "StandGold", "off"))])
effects = obj("Effects", None, [], [burst], active=False)
templates = obj("Templates", None, [], [cab, car, effects])

# Cabs start at the crossings.
spawn_points = [obj(f"Point {i}", [x - 40, 0, z]) for i, (x, z) in enumerate((x, z) for x in STREETS for z in STREETS)]
fleet = obj("Fleet", None, [
    script("SpawnPointSet", pointParent=ref("World/Fleet/SpawnPoints")),
    script("CabFleet", defaultCabPrefab=ref("World/Templates/Cab"), spawnPoints=ref("World/Fleet")),
], [obj("SpawnPoints", None, [], spawn_points)])

# Passenger stands near the middle of a street (cabs drive to the stand, and the navigation mesh
# keeps clear of the kerbs). A waiting passenger stands under a pin that floats above the roofs in
# front of it, so that the city's camera sees both from every stand; both come and go with the pin.
# The pin's tap box holds the passenger and the pin and starts above the cabs, which drive under it:
# at least 32 pixels wide on a 667x375 screen at the farthest stand.
PIN_HEIGHT = 12
PIN_PARTS = ("Head", "Pole", "Person")

# The pin's animator (the flags the pin sets by name, Game/World/PassengerPin.h): once the
# passenger has boarded, the pin and the passenger leave the stand with the cab; a pin spawned
# again clears the flag and stands up. (A delivered pin goes back to the pin manager's pool
# without being hidden, so without this it stayed in the street, no longer tappable.)
PIN_FLAGS = [re.search(r'k%sParameter = "([^"]*)"' % k, open(os.path.join(ROOT, "Game/World/PassengerPin.h")).read()).group(1)
             for k in ("Hailed", "Boarded", "Cheer")]
PIN_BOARDED = PIN_FLAGS[1]
PIN_CLIPS = {
    "PinWaiting": {"length": 0.25, "loop": False,
                   "curves": [{"path": part, "property": "localScale", "values": [[1, 1, 1]] * 2} for part in PIN_PARTS]},
    "PinBoarded": {"length": 0.25, "loop": False,
                   "curves": [{"path": part, "property": "localScale", "values": [[1, 1, 1], [0.01, 0.01, 0.01]]} for part in PIN_PARTS]},
}
PIN_CONTROLLER = {
    "parameters": [{"name": flag, "type": "bool"} for flag in PIN_FLAGS],
    "states": [{"name": "Waiting", "clip": "PinWaiting",
                "transitions": [{"to": "Boarded", "conditions": [{"parameter": PIN_BOARDED, "mode": "if"}]}]},
               {"name": "Boarded", "clip": "PinBoarded",
                "transitions": [{"to": "Waiting", "conditions": [{"parameter": PIN_BOARDED, "mode": "ifNot"}]}]}],
}


def passenger_pin(stand_path, pin_script, head_material):
    return obj("Pin", [0, PIN_HEIGHT, 0], [
        {"type": "BoxCollider", "isTrigger": True, "center": [0, 9.8 - PIN_HEIGHT, 0], "size": [10, 14.4, 10]},
        {"type": "Animator", "controller": "PassengerPin"},
        script(pin_script, tapCollider=ref(f"{stand_path}/Pin"), animator=ref(f"{stand_path}/Pin")),
    ], [
        obj("Head", [0, 0, 0], shape("PinHead", head_material, "off")),
        obj("Pole", [0, 6.7 - PIN_HEIGHT, 0], shape("PinPole", head_material, "off")),
        obj("Person", [0, 1.6 - PIN_HEIGHT, 0], shape("Person", "Coat")),
    ])


# The stands stand where the HUD leaves the city in view at 480x270 (its panels at the top left
# and along the bottom would cover a pin or its passenger).
stands = []
for i, (x, z) in enumerate(((-38.5, 10), (-10, 41.5), (-38.5, 48), (10, 78.5), (30, 38.5), (38.5, 20))):
    stands.append(obj(f"Stand {i}", [x, 0, z], [], [passenger_pin(f"World/Pins/Stand {i}", "OrdinaryPassengerPin", "PinRed")]))
# A special passenger waits at the cathedral's square.
stands.append(obj("Special Stand", [21.5, 0, 80], [], [passenger_pin("World/Pins/Special Stand", "SpecialPassengerPin", "StandGold")]))
pins = obj("Pins", None, [script("PinManager")], stands)

destinations = []
for i, (x, z) in enumerate(((-40, 20), (40, 60), (0, 70), (20, 0))):
    destinations.append(obj(f"Destination {i}", [x, 0, z], [script("PassengerDestination", beacon=ref(f"World/Destinations/Destination {i}/Beacon"))],
                            [obj("Beacon", [0, 3, 0], shape("Beacon", "BeaconGreen", "off"), active=False)]))

# The stand stands on the inner corner of the middle crossing, where a cab turning there cuts the
# corner: its tap box is a trigger, so that such a cab drives on (a solid box held it until the
# stuck check put it back home).
stand = obj("Dispatch Stand", [-4, 0, 36], [
    {"type": "BoxCollider", "center": [0, 1.25, 0], "size": [3, 2.5, 3], "isTrigger": True},
    script("DispatchStand", indicator=ref("World/Dispatch Stand/Light")),
], [obj("Stand", [0, 1.25, 0], shape("Stand", "StandGold")),
    obj("Light", [0, 3, 0], shape("StandLight", "SignWhite", "off"), active=False)])

# Each lane of the middle street has a spawner at its west or east end: a car comes out every
# 6 to 10 s while fewer than three drive, and is gone at the lane's far end.
lanes = []
for name, z, x0, x1, heading in TRAFFIC_LANES:
    path = f"World/Traffic/{name}"
    lanes.append(obj(name, [x0, 0, z], [script("TrafficSpawner", prefabs=[ref("World/Templates/Traffic Car")], spawnPoint=ref(path),
                                                  pathPoints=[ref(path + "/End")], maxCars=3, intervalBase=8.0, intervalSpread=2.0)],
                     [obj("End", [x1 - x0, 0, 0])], rotation=[0, heading, 0]))
traffic = obj("Traffic", None, [], lanes)

# The city's earnables: each has a sign above it (its marker, which a tap on it activates) and
# waits in the earnable manager's list until the pin manager lights it up. The sign carries two
# animators, each driven by a family of triggers named after the values of an enumeration of
# the code (every trigger of the family reset, then the current one set): the earnable's
# visibility on the sign moves its bob (hidden while locked, a slow bob while idle, a quick one
# while lit), the marker's state on the face turns the face (upright while available, turning
# while a cab is on its way, a pop when the visit is done).
def enum_names(header, enum):
    text = open(os.path.join(ROOT, header)).read()
    found = re.search(r'VANTIX_ENUM\(Game::%s, "[^"]*", "[^"]*", "[^"]*", ([^)]*)\);' % enum, text)
    return [n.strip() for n in found.group(1).split(",")]


VISIBILITY = enum_names("Game/Components/Earnable.h", "EarnableVisibility")  # by value: locked, idle, lit
MARKER_STATES = enum_names("Game/World/EarnableMarker.h", "MarkerState")  # by value: available, triggered, done


def transform_clip(length, loop, path, **curves):
    return {"length": length, "loop": loop,
            "curves": [{"path": path, "property": name, "values": values} for name, values in curves.items()]}


def uniform(v):
    return [v, v, v]


SIGN_CLIPS = {
    "SignHidden": transform_clip(0.25, False, "Bob", localPosition=[[0, -1, 0], [0, -1, 0]], localScale=[uniform(0.01)] * 2),
    "SignIdle": transform_clip(2, True, "Bob", localPosition=[[0, 0, 0], [0, 0.25, 0], [0, 0, 0]], localScale=[uniform(1)] * 2),
    "SignLit": transform_clip(1, True, "Bob", localPosition=[[0, 0, 0], [0, 0.6, 0], [0, 0, 0]],
                              localScale=[uniform(1), uniform(1.15), uniform(1)]),
}


def marker_clip(length, loop, board, lit, **face):
    """A clip of the marker's face: its own curves, the board's scale and the lit parts' scale."""
    clip = transform_clip(length, loop, "", **face)
    clip["curves"] += [{"path": "Board", "property": "localScale", "values": board},
                       {"path": "Lit", "property": "localScale", "values": lit}]
    return clip


# A lit sign holds a passenger's place until it is tapped, so it must be found at a glance: the
# board pulses larger and its halo and beacon (the marker's two hints) come out in their own
# colour; a triggered or done sign folds them away and rests at its own size.
SIGN_CLIPS.update({
    "SignAvailable": marker_clip(0.8, True, [uniform(1.1), uniform(1.3), uniform(1.1)], [uniform(1), uniform(1.3), uniform(1)],
                                 localEulerAngles=[[0, 0, 0]] * 3),
    "SignTriggered": marker_clip(1, True, [uniform(1)] * 2, [uniform(0.01)] * 2, localEulerAngles=[[0, 0, 0], [0, 180, 0], [0, 360, 0]]),
    "SignDone": marker_clip(0.5, False, [uniform(1), uniform(1.3), uniform(0.85), uniform(1)], [uniform(0.01)] * 2,
                            localEulerAngles=[[0, 0, 0]] * 2),
})


def trigger_controller(triggers, clips):
    """One state per trigger, entered from any state when its trigger is set; the first is the
    state the animator starts in."""
    return {"parameters": [{"name": t, "type": "trigger"} for t in triggers],
            "states": [{"name": t, "clip": c} for t, c in zip(triggers, clips)],
            "anyState": [{"to": t, "conditions": [{"parameter": t, "mode": "if"}]} for t in triggers]}


# The effect zone's two triggers (Game/World/DriveThroughEarnable.h): closed, the fountain rests;
# open, it plays.
ZONE_TRIGGERS = [re.search(r'k%sTrigger = "([^"]*)"' % k, open(os.path.join(ROOT, "Game/World/DriveThroughEarnable.h")).read()).group(1)
                 for k in ("Close", "Open")]
ZONE_CLIPS = {
    "FountainRest": transform_clip(0.25, False, "", localScale=[uniform(1)] * 2),
    "FountainPlay": transform_clip(1.2, True, "", localScale=[uniform(1), [1.1, 1.6, 1.1], uniform(1)]),
}

SIGN_CONTROLLERS = {
    "SignVisibility": trigger_controller(VISIBILITY, ["SignHidden", "SignIdle", "SignLit"]),
    "SignMarker": trigger_controller(MARKER_STATES, ["SignAvailable", "SignTriggered", "SignDone"]),
}


# The sign's tap box is at least 32 pixels wide on a 667x375 screen wherever the sign stands, and
# clear of the passenger pins' tap boxes and of the HUD; no building stands between the sign and
# the city's camera.
SIGN_TAP_BOX = [10, 10, 1]


def marker(path, offset):
    face = path + "/Sign/Bob/Face"
    return obj("Sign", offset, [
        {"type": "BoxCollider", "size": SIGN_TAP_BOX, "isTrigger": True},
        {"type": "Animator", "controller": "SignVisibility"},
        script("EarnableMarker", animator=ref(face), hintA=ref(face + "/Lit/Halo"), hintB=ref(face + "/Lit/Beacon")),
    ], [obj("Bob", [0, 0, 0], [], [obj("Face", [0, 0, 0], [{"type": "Animator", "controller": "SignMarker"}], [
        obj("Board", [0, 0, 0], shape("Sign", "SignBlue", "off")),
        obj("Lit", [0, 0, 0], [], [obj("Halo", [0, 0, 0.4], shape("SignHalo", "SignGlow", "off")),
                                   obj("Beacon", [0, 11, 0], shape("SignBeacon", "SignGlow", "off"))]),
    ])])])


def earnable(name, position, cls, fields, children, components=None, rotation=None, sign=(0, 6, 0)):
    path = f"World/Earnables/{name}"
    fields = dict(fields, id=name.lower().replace(" ", "_"), marker={"object": path + "/Sign", "component": "EarnableMarker"},
                  animator=ref(path + "/Sign"))
    return obj(name, position, (components or []) + [script(cls, **fields)], [marker(path, list(sign))] + children, rotation=rotation)


earnables = [
    # A shortcut through the alley of the market's southern block, open for a while after a tap.
    earnable("Market Alley", [-20, 0, 20], "Passage", {
        "endA": ref("World/Earnables/Market Alley/End A"), "endB": ref("World/Earnables/Market Alley/End B"),
        "blocker": {"object": "World/Earnables/Market Alley", "component": "WorldMarker"}, "effectPrefab": ref("World/Templates/Effects/Burst"),
    }, [obj("End A", [-18, 0, 0]), obj("End B", [18, 0, 0])],
        components=[{"type": "BoxCollider", "center": [0, 1, 0], "size": [4, 2, 4], "isTrigger": True}, script("WorldMarker")]),
    # An arch over the middle east-west street: the first cab through after the tap earns.
    earnable("Toll Arch", [4, 0, 40], "DriveThroughEarnable", {
        "blocker": {"object": "World/Earnables/Toll Arch", "component": "WorldMarker"},
        "litObject": ref("World/Earnables/Toll Arch/Lit"), "effectPrefab": ref("World/Templates/Effects/Burst"),
    }, [obj("Post N", [0, 3, 4.4], shape("Arch", "Orange")), obj("Post S", [0, 3, -4.4], shape("Arch", "Orange")),
        obj("Lit", [0, 6.2, 0], shape("StandLight", "SignWhite", "off"), active=False)],
        components=[{"type": "BoxCollider", "center": [0, 1, 0], "size": [2, 2, 8], "isTrigger": True}, script("WorldMarker")]),
    # The fountain square: while active, cabs in it earn by the second and traffic waits.
    # The fountain plays while the zone is open.
    earnable("Fountain Square", [-40, 0, 80], "EffectZone", {"activeTime": 10.0, "earningRate": 25, "gripFactor": 0.6, "gripDuration": 0.5,
                                                             "zoneAnimator": ref("World/Earnables/Fountain Square/Fountain")},
             [obj("Fountain", [6.5, 0.75, 6.5], shape("Fountain", "Water") + [{"type": "Animator", "controller": "FountainZone"}])],
             components=[{"type": "BoxCollider", "center": [0, 1, 0], "size": [10, 2, 10], "isTrigger": True}],
             sign=(6.5, 6, 6.5)),  # over the fountain, clear of the boost panel at the top left
    # Roadworks on the eastern street: a cab sent there sets them off, earns and slows down.
    earnable("Roadworks", [40, 0, 70], "RoadHazard", {"arrivalEffect": ref("World/Templates/Effects/Burst")}, [obj("Cone A", [1, 0.5, 0], shape("Cone", "Orange")),
                                                          obj("Cone B", [-1, 0.5, 1], shape("Cone", "Orange"))],
             components=[{"type": "BoxCollider", "center": [0, 1, 0], "size": [8, 2, 3], "isTrigger": True}]),
    # A ramp into the alley of the cathedral's northern block: a cab jumps it and lands in the alley.
    earnable("Ramp", [2, 0, 60], "TaxiJump", {
        "takeOffPoint": ref("World/Earnables/Ramp/Take Off"), "landingPoint": ref("World/Earnables/Ramp/Landing"),
        "exitPoint": ref("World/Earnables/Ramp/Exit"), "triggerZone": {"object": "World/Earnables/Ramp/Zone", "component": "BoxZone"},
        "effectPointA": ref("World/Earnables/Ramp/Landing"), "effectPointB": ref("World/Earnables/Ramp/Exit"),
        "landingValueA": 1.0, "landingValueB": 0.5, "landingEffectPrefab": ref("World/Templates/Effects/Burst"),
    }, [obj("Take Off", [4, 0, 0]), obj("Landing", [18, 0, 0]), obj("Exit", [36, 0, 0]),
        obj("Zone", [18, 1, 0], [script("BoxZone", size=[36, 4, 4])]), obj("Body", [4, 0.5, 0], shape("Ramp", "Violet"))]),
    # A boost gate across the northern street (the southern one lies under the HUD's tab bar): open
    # after a tap, it speeds up cabs driving east.
    earnable("Boost Gate", [-2, 0, 80], "BoostGate", {
        "directionStart": ref("World/Earnables/Boost Gate/Ahead"), "directionEnd": ref("World/Earnables/Boost Gate/Behind"),
        "effectPrefab": ref("World/Templates/Effects/Burst"),
    }, [obj("Ahead", [2, 0, 0]), obj("Behind", [-2, 0, 0]), obj("Post N", [0, 3, 4.4], shape("Arch", "SignBlue")),
        obj("Post S", [0, 3, -4.4], shape("Arch", "SignBlue"))],
        components=[{"type": "BoxCollider", "center": [0, 1, 0], "size": [2, 2, 8], "isTrigger": True}]),
]
entries = [{"threshold": 0, "earnable": {"object": f"World/Earnables/{e['name']}", "component": e["components"][-1]["class"]}} for e in earnables]
earnable_root = obj("Earnables", None, [script("EarnableManager", entries=entries)], earnables)

# Bonus pickups fly across the old town along two routes; a tap collects one.
pickup = obj("Pickup", [0, 0, 0], [
    {"type": "SphereCollider", "radius": 1.5, "isTrigger": True},
    script("BonusPickup", visualRoot=ref("World/Pickups/Pickup/Look"), collectEffectPrefab=ref("World/Templates/Effects/Burst")),
    script("PickupTapHandler"),
], [obj("Look", [0, 0, 0], shape("Pickup", "StandGold", "off"))], active=False)
routes = []
for i, ((x0, z0), (x1, z1)) in enumerate((((-44, 30), (44, 50)), ((-30, 84), (30, -4)))):
    routes.append(obj(f"Route {i}", None, [script("PickupRoute", pickupPrefab=ref("World/Pickups/Pickup"),
                                                  start=ref(f"World/Pickups/Route {i}/Start"), end=ref(f"World/Pickups/Route {i}/End"))],
                      [obj("Start", [x0, 10, z0]), obj("End", [x1, 10, z1])]))
pickups = obj("Pickups", None, [script("BonusPickupSpawner")], [pickup] + routes)

world = obj("World", None, [
    # Its passenger rounds are timed by the master data's world timing table.
    script("WorldDirector", fleet=ref("World/Fleet"), pinManager=ref("World/Pins")),
    script("PickupPopupContext"),
    script("TapCashReward"),
    script("DistrictView"),
    script("CityWorld", fleet=ref("World/Fleet"), pins=ref("World/Pins"), traffic=ref("World/Traffic")),
], [templates, fleet, pins, obj("Destinations", None, [], destinations), stand, traffic, earnable_root, pickups])
objects.append(world)

# The tutorial on a new game: a short welcome, then the first ride (a beacon marks the stand by
# the middle crossing until a passenger has been delivered), then buying a district beside the one
# a new game owns, then a district's first level-up. The closing step ends on its first frame and
# with it the tutorial: the save then holds it finished, and a game loaded so never starts it again
# (no step follows the one after the closing step).
hint = obj("Hint", [-10, 12, 41.5], shape("HintBeacon", "BeaconGreen", "off"), active=False)
tutorial = obj("Tutorial", None, [], [
    obj("Welcome", None, [
        script("TutorialStep", stepId="welcome", nextStepId="first_ride"),
        script("StepConditionTrigger", elapsed=True, elapsedMin=3.0),
    ]),
    obj("First Ride", None, [
        script("TutorialStep", stepId="first_ride", nextStepId="first_district"),
        script("StepConditionTrigger", eventTotal=True, eventTotalMin=1),
        script("TutorialStepObjects", stepId="first_ride", currentObjects=[ref("Tutorial/First Ride/Hint")]),
    ], [hint]),
    obj("First District", None, [
        script("TutorialStep", stepId="first_district", nextStepId="first_level_up"),
        script("StepConditionTrigger", districtsAtLeast=True, districtsMin=2),
    ]),
    obj("First Level Up", None, [
        script("TutorialStep", stepId="first_level_up", nextStepId="tutorial_done"),
        script("StepConditionTrigger", districtLevel=True, districtLevelMin=2),
    ]),
    obj("Done", None, [
        script("TutorialStep", stepId="tutorial_done", nextStepId="free_play"),
        script("StepConditionTrigger", elapsed=True, elapsedMin=0.0),
    ]),
])
objects.append(tutorial)

# The harbour east of the town, beside the ground's edge: the scene takes the prefab's meshes,
# materials and object, and the water's highlight follows the city's sun.
with open(WATER) as f:
    water = json.load(f)
for name in water["meshes"]:
    assert name not in meshes, name
for name in water["materials"]:
    assert name not in materials, name
meshes.update(water["meshes"])
materials.update(water["materials"])
harbour = water["object"]
harbour["position"] = [68, 0, 40]
for child in harbour["children"]:
    for component in child["components"]:
        if component.get("class") == "WaterLightDirection":
            component["fields"] = {"lightTransform": ref("Sun")}
        # The marina mirrors the town without its refraction: a refraction camera draws the
        # whole city once more every frame, which costs a software rasteriser a third of the
        # city's frame for a basin seen from far above.
        if component.get("class") == "WaterSurface":
            component["fields"]["waterMode"] = "reflective"
objects.append(harbour)

walkable = []
for s in STREETS:
    walkable.append([-HALF, s - WIDTH / 2, HALF, s + WIDTH / 2])
    walkable.append([s - 40 - WIDTH / 2, -WIDTH / 2, s - 40 + WIDTH / 2, 80 + WIDTH / 2])

scene = {
    "meshes": meshes,
    "materials": materials,
    "renderSettings": {"ambientColor": [0.45, 0.48, 0.55, 1], "ambientIntensity": 1},
    "navigation": {"walkable": walkable, "cellSize": 1, "tileSize": 16},
    "animationClips": dict(SIGN_CLIPS, **ZONE_CLIPS, **PIN_CLIPS),
    "animatorControllers": dict(SIGN_CONTROLLERS, FountainZone=trigger_controller(ZONE_TRIGGERS, ["FountainRest", "FountainPlay"]),
                                PassengerPin=PIN_CONTROLLER),
    "objects": objects,
}
with open(OUT, "w") as f:
    json.dump(scene, f, indent=1)
    f.write("\n")
