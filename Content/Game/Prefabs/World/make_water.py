#!/usr/bin/env python3
"""Writes the harbour water prefab (Content/Game/Prefabs/World/Water.json).

The root lies at the water level. The open harbour is a grid of square water pieces (WaterPatch)
under "Harbour", which carries the quality settings, the planar reflection, the light direction
and the displacement switch; the first piece also scrolls the shared material's waves. South of it
lies the marina, one self-contained refractive water surface. A sandy seabed lies below both, so
the refraction and the shore blend have something to show. Every water piece is on the built-in
"Water" layer (4), which the water's own cameras leave out. Run it after changing the layout:

    python3 Content/Game/Prefabs/World/make_water.py
"""
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "Water.json")

PIECE = 8            # metres across one harbour piece
COLUMNS, ROWS = 4, 8  # the harbour: 32 m (x) by 64 m (z), centred on the root
MARINA = [32, 16]    # the marina south of the harbour, as wide as it
# The marina reaches this far under the harbour's last row, a little below it: the harbour's waves
# lift the pieces' edges, which would otherwise open a gap onto the seabed along the seam.
MARINA_OVERLAP, MARINA_DROP = 1, 0.02
SEABED_DEPTH = 1.5
WATER_LAYER = 4


def main():
    half_x, half_z = COLUMNS * PIECE / 2, ROWS * PIECE / 2
    pieces = []
    for row in range(ROWS):
        for column in range(COLUMNS):
            components = [{"type": "MeshFilter", "mesh": "Harbour piece"},
                          {"type": "MeshRenderer", "materials": ["Harbour water"], "castShadows": "off", "receiveShadows": False},
                          {"type": "Script", "class": "WaterPatch"}]
            if not pieces:
                components.append({"type": "Script", "class": "ScrollingWater"})
            pieces.append({"name": "Piece %d %d" % (row, column),
                           "position": [-half_x + (column + 0.5) * PIECE, 0, -half_z + (row + 0.5) * PIECE],
                           "layer": WATER_LAYER, "components": components})
    harbour = {"name": "Harbour", "components": [
        {"type": "Script", "class": "WaterQuality",
         "fields": {"sharedMaterial": {"material": "Harbour water"}, "waterQuality": 2, "edgeBlend": True}},
        {"type": "Script", "class": "SurfaceReflection",
         "fields": {"reflectionMask": -1, "reflectSkybox": False, "clearColor": [0.35, 0.7, 0.95, 1],
                    "reflectionSampler": "_ReflectionTex", "clipPlaneOffset": 0.07}},
        {"type": "Script", "class": "WaterLightDirection"},
        {"type": "Script", "class": "WaterDisplacementSwitch"}],
        "children": pieces}
    marina = {"name": "Marina", "position": [0, -MARINA_DROP, -half_z - (MARINA[1] - MARINA_OVERLAP) / 2], "layer": WATER_LAYER, "components": [
        {"type": "MeshFilter", "mesh": "Marina basin"},
        {"type": "MeshRenderer", "materials": ["Marina water"], "castShadows": "off", "receiveShadows": False},
        {"type": "Script", "class": "WaterSurface",
         "fields": {"waterMode": "refractive", "disablePixelLights": True, "textureSize": 256, "clipPlaneOffset": 0.07,
                    "reflectLayers": -1, "refractLayers": -1}}]}
    seabed_depth = half_z * 2 + MARINA[1]
    seabed = {"name": "Seabed", "position": [0, -SEABED_DEPTH, -MARINA[1] / 2], "components": [
        {"type": "MeshFilter", "mesh": "Harbour seabed"},
        {"type": "MeshRenderer", "materials": ["Harbour sand"], "castShadows": "off", "receiveShadows": True}]}
    prefab = {
        # Names of their own, so that a scene can take the prefab's assets beside its own.
        "meshes": {"Harbour piece": {"primitive": "plane", "size": [PIECE, PIECE]},
                   "Marina basin": {"primitive": "plane", "size": [MARINA[0], MARINA[1] + MARINA_OVERLAP]},
                   "Harbour seabed": {"primitive": "plane", "size": [COLUMNS * PIECE, seabed_depth]}},
        "materials": {"Harbour water": {"shader": "Game/Water Tiles"},
                      "Marina water": {"shader": "Game/Water"},
                      "Harbour sand": {"shader": "Standard", "color": [0.62, 0.56, 0.42, 1]}},
        "object": {"name": "Water", "components": [], "children": [harbour, marina, seabed]},
    }
    text = json.dumps(prefab, indent=1)
    # Lists of numbers on one line each, whole numbers without a fraction.
    text = re.sub(r"\[\s*(-?[\d.]+(?:,\s*-?[\d.]+)*)\s*\]", lambda m: "[" + ", ".join(
        n.rstrip("0").rstrip(".") if "." in n else n for n in re.split(r",\s*", m.group(1))) + "]", text)
    with open(OUT, "w") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    main()
