#!/usr/bin/env python3
"""Writes the district cheer prefab (Content/Game/Prefabs/World/DistrictCheer.json).

The world director drops it where a cab visited an earnable and destroys it ten seconds later,
so it has to read from the city camera, some hundred metres away: a fountain of gold sparks
that shoots up for seven seconds, with a burst of coloured confetti at the start, and has faded
out before the director takes it away. The root is turned so its cones point up (a cone emits
along its z axis); every system has a seed of its own, so a run draws the same particles.
The project names it under the cabbies' second art name (Content/Game/project.json). Run it
after changing the look:

    python3 Content/Game/Prefabs/World/make_district_cheer.py
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "DistrictCheer.json")

EMIT_SECONDS = 7     # the sparks rise this long
LIFETIME = [2.2, 2.8]  # and the last of them is gone before the director's ten seconds


def fade(color):
    return {"from": color, "to": color[:3] + [0]}


def main():
    sparks = {
        "type": "ParticleSystem", "duration": EMIT_SECONDS, "looping": False, "playOnAwake": True,
        "simulationSpace": "world", "randomSeed": 4101, "maxParticles": 240,
        "startLifetime": LIFETIME, "startSpeed": [14, 19], "startSize": [1.6, 2.4],
        "startColor": [1, 0.85, 0.3, 1], "gravityModifier": 0.9,
        "emission": {"rate": 24, "bursts": [{"time": 0, "count": 20}]},
        "shape": {"type": "cone", "radius": 1.5, "angle": 22},
        "colorOverLifetime": fade([1, 1, 1, 1]),
        "sizeOverLifetime": {"from": 1, "to": 0.4},
        "renderer": {"material": "Cheer spark"},
    }

    def confetti(name, color, seed):
        return {"name": name, "components": [{
            "type": "ParticleSystem", "duration": 1, "looping": False, "playOnAwake": True,
            "simulationSpace": "world", "randomSeed": seed, "maxParticles": 40,
            "startLifetime": [2.4, 3.2], "startSpeed": [9, 14], "startSize": [1.4, 2.0],
            "startColor": color, "gravityModifier": 0.5,
            "emission": {"rate": 0, "bursts": [{"time": 0, "count": 30}]},
            "shape": {"type": "cone", "radius": 0.8, "angle": 60},
            "colorOverLifetime": fade([1, 1, 1, 1]),
            "renderer": {"material": "Cheer confetti"},
        }]}

    prefab = {
        "materials": {
            "Cheer spark": {"shader": "Sprites/Default", "color": [1, 0.95, 0.7, 1]},
            "Cheer confetti": {"shader": "Sprites/Default", "color": [1, 1, 1, 1]},
        },
        "object": {
            "name": "District Cheer",
            "rotation": [-90, 0, 0],
            "components": [sparks],
            "children": [confetti("Red confetti", [0.95, 0.25, 0.3, 1], 4102),
                         confetti("Blue confetti", [0.25, 0.55, 1, 1], 4103)],
        },
    }
    with open(OUT, "w") as f:
        json.dump(prefab, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
