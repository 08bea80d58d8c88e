#!/usr/bin/env python3
"""Writes the screens that open over the HUD as scenes in the content builder's readable form:
the settings screen with the statistics and credits pages it opens, the prestige screen and the
boost panel (Content/Game/Prefabs/UI/Screens/ and Content/Game/Prefabs/UI/Hud/). Each is a canvas
of its own above the HUD's with a screen root, a shade that takes the taps meant for the HUD, and
a panel laid out by anchors and layout groups in the HUD's 1334 x 750 reference canvas, so it
keeps its shape on a landscape and a portrait screen. Buttons fire flow triggers through the
`ScreenTriggers` on the screen's root; the prestige and boost buttons, the sliders, the switch and
the mail buttons are wired by their own components. Plain Python; run it after changing a screen here."""
import json
import os
import re

from make_store_prefabs import cabbie_card, tile

HERE = os.path.dirname(os.path.abspath(__file__))
PREFABS = os.path.normpath(os.path.join(HERE, "..", "..", "Prefabs", "UI"))
ATLAS = {"Ui": {"texture": "Game/Art/UI/UiAtlas.png", "pixelsPerUnit": 100, "sprites": {
    "Panel": {"rect": [0, 448, 64, 64], "border": [16, 16, 16, 16]},
    "Button": {"rect": [64, 448, 64, 64], "border": [20, 20, 20, 20]},
    "Bar": {"rect": [130, 468, 60, 24], "border": [11, 11, 11, 11]},
    "Badge": {"rect": [192, 448, 64, 64]}, "Cash": {"rect": [256, 448, 64, 64]},
    "Premium": {"rect": [320, 448, 64, 64]}, "Trunk": {"rect": [384, 448, 64, 64]},
    "Boost": {"rect": [448, 448, 64, 64]}, "Glow": {"rect": [256, 384, 64, 64]},
    "Gear": {"rect": [320, 384, 64, 64]}, "Close": {"rect": [384, 384, 64, 64]},
    "Star": {"rect": [448, 384, 64, 64]}, "Knob": {"rect": [0, 320, 64, 64]},
    "Check": {"rect": [64, 320, 64, 64]}, "Speaker": {"rect": [128, 320, 64, 64]},
    "Info": {"rect": [192, 320, 64, 64]}, "Districts": {"rect": [0, 384, 64, 64]}, "Cabbies": {"rect": [64, 384, 64, 64]}}}}
SLICED = ("Panel", "Button", "Bar")

PANEL_COLOUR = (0.1, 0.11, 0.16, 0.96)
ROW_COLOUR = (0.2, 0.22, 0.3, 1)
GOLD = (0.97, 0.77, 0.16, 1)
WHITE = (1, 1, 1, 1)
MUTED = (0.75, 0.8, 0.9, 1)
DARK = (0.16, 0.17, 0.22, 1)
BUTTON_COLOURS = {"normalColor": [1, 1, 1, 1], "highlightedColor": [0.95, 0.95, 0.95, 1], "pressedColor": [0.78, 0.78, 0.78, 1],
                  "disabledColor": [0.6, 0.6, 0.6, 0.7], "colorFactor": 1, "fadeDuration": 0.1}


def rect(amin, amax, pos=(0, 0), size=(0, 0), pivot=(0.5, 0.5)):
    return {"type": "RectTransform", "anchorMin": list(amin), "anchorMax": list(amax),
            "anchoredPosition": list(pos), "sizeDelta": list(size), "pivot": list(pivot)}


FILL = ((0, 0), (1, 1))

# The names the code and these scenes share (flow triggers, animator parameters, states, events).
SOURCE = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))


def names(header):
    return dict(re.findall(r'inline constexpr const char\* (k\w+) = "([^"]*)";', open(os.path.join(SOURCE, header)).read()))


KIT = names("Game/UI/Kit/KitNames.h")
HUD = names("Game/UI/Hud/HudNames.h")


def image(sprite=None, color=WHITE, raycast=False):
    c = {"type": "Image", "color": list(color), "raycastTarget": raycast}
    if sprite:
        c["sprite"] = {"sprite": "Ui/" + sprite}
        c["imageType"] = "sliced" if sprite in SLICED else "simple"
    return c


def node(name, comps, children=(), active=True):
    o = {"name": name, "components": comps}
    if children:
        o["children"] = list(children)
    if not active:
        o["active"] = False
    return o


# The project tag (Content/Game/project.json) by which the flow tells a screen's root from the
# scene's other roots (ScreenRoot::kScreenTag).
SCREEN_TAG = "Screen"


def tagged(root):
    """A screen scene's root object: it carries the screen tag beside its name."""
    return {"name": root["name"], "tag": SCREEN_TAG, **{k: v for k, v in root.items() if k != "name"}}


def ref(path, component=None):
    r = {"object": path}
    if component:
        r["component"] = component
    return r


def layout(width=None, height=None, flexible_width=None, flexible_height=None):
    e = {"type": "LayoutElement"}
    if width is not None:
        e["preferredWidth"] = width
        e["minWidth"] = width
    if height is not None:
        e["preferredHeight"] = height
        e["minHeight"] = height
    if flexible_width is not None:
        e["flexibleWidth"] = flexible_width
    if flexible_height is not None:
        e["flexibleHeight"] = flexible_height
    return e


def kit_text(color=WHITE, size=36, align=4, rich=False):
    """The text kit's text: it fits its rectangle, `size` its largest font size; `align` 3 is
    middle left, 4 middle centre, 5 middle right."""
    return [{"type": "CanvasRenderer"},
            {"type": "Script", "class": "TextKit.KitUiText",
             "fields": {"m_Color": list(color), "m_RaycastTarget": False,
                        "m_FontData": {"m_MaxSize": size, "m_Alignment": align, "m_RichText": rich}}}]


def label(name, key, place, color=WHITE, size=36, align=4):
    """A fixed caption: a kit text that takes its key's text when it starts."""
    return node(name, place + kit_text(color, size, align) + [{"type": "Script", "class": "LocalizedLabel", "fields": {"key": key}}])


def on_click(path, component, method, argument=None):
    entry = {"instance": ref(path, component), "methodName": method, "mode": "void" if argument is None else "string",
             "callState": "runtimeOnly"}
    if argument is not None:
        entry["arguments"] = {"stringArgument": argument}
    return {"persistentGroup": {"entries": [entry]}}


def button(path, click=None, sprite="Button", color=WHITE, extra=()):
    """A button's own components on the object at `path`: its image, the button and its click."""
    b = {"type": "Button", "highlightGraphic": ref(path), "transition": "tint", "colors": BUTTON_COLOURS}
    if click:
        b["onClick"] = click
    return [image(sprite, color, raycast=True), b] + list(extra)


def trigger(root, name):
    """The click of a button that fires a flow trigger through the screen's `ScreenTriggers`: a
    close trigger with the close sound, any other with the button sound."""
    return on_click(root, "ScreenTriggers", "Close" if name.startswith("close") else "Open", name)


def text_button(base, name, key, click, place, color=GOLD, text_color=DARK, extra=()):
    path = base + "/" + name
    return node(name, place + button(path, click, color=color, extra=extra),
                [label("Label", key, [rect(FILL[0], FILL[1], size=(-24, -12))], text_color, 34)])


def close_button(root, base, trigger_name):
    """The round cross in the panel's upper right corner."""
    path = base + "/Close"
    return node("Close", [rect((1, 1), (1, 1), pos=(-14, -14), size=(76, 76), pivot=(1, 1))] +
                button(path, trigger(root, trigger_name), sprite="Close"))


def screen_root(name, children, behaviours=(), order=30):
    """A screen scene's root: its own canvas over the HUD's, the screen root and the flow trigger
    its buttons fire."""
    root = {"canvasGroup": ref(name)}
    if behaviours:
        root["behaviours"] = [ref(p, c) for p, c in behaviours]
    return tagged(node(name, [
        {"type": "Canvas", "renderMode": "screenSpaceOverlay", "sortingOrder": order},
        {"type": "CanvasScaler", "uiScaleMode": "scaleWithScreen", "referenceResolution": [1334, 750],
         "screenMatchMode": "useSmallerRatio", "matchWidthOrHeight": 0.5},
        {"type": "GraphicRaycaster"}, {"type": "CanvasGroup"},
        {"type": "Script", "class": "ScreenRoot", "fields": root},
        {"type": "Script", "class": "ScreenTriggers"}], children))


def shade(root, close_trigger=None, alpha=0.55):
    """Dims what lies below and takes its taps; with a trigger, a tap beside the panel closes."""
    comps = [rect(*FILL), image(color=(0, 0, 0, alpha), raycast=True)]
    if close_trigger:
        comps.append({"type": "Button", "transition": "off", "onClick": trigger(root, close_trigger)})
    return node("Shade", comps)


def panel(name, size, children, comps=(), pos=(0, -10)):
    return node(name, [rect((0.5, 0.5), (0.5, 0.5), pos=pos, size=size), image("Panel", PANEL_COLOUR, raycast=True)] + list(comps),
                children)


def title(key, icon=None):
    kids = []
    if icon:
        kids.append(node("Icon", [rect((0, 0.5), (0, 0.5), pos=(0, 0), size=(64, 64), pivot=(0, 0.5)), image(icon)]))
    return node("Title", [rect((0, 1), (1, 1), pos=(0, -16), size=(-200, 76), pivot=(0.5, 1))],
                kids + [label("Text", key, [rect(*FILL)], GOLD, 52)])


def column(name, children, spacing=12, top=104, bottom=24, sides=28):
    """The rows of a panel below its title, top to bottom."""
    return node(name, [rect(*FILL, pos=(0, (bottom - top) / 2), size=(-2 * sides, -(top + bottom))),
                       {"type": "VerticalLayoutGroup", "spacing": spacing, "childAlignment": "upperCenter",
                        "childForceExpandWidth": True, "childForceExpandHeight": False}], children)


def row(name, children, height=76, spacing=16, comps=()):
    return node(name, [rect(*FILL), layout(height=height), image("Panel", ROW_COLOUR),
                       {"type": "HorizontalLayoutGroup", "spacing": spacing, "childAlignment": "middleLeft",
                        "padding": {"left": 16, "right": 16, "top": 8, "bottom": 8},
                        "childForceExpandWidth": False, "childForceExpandHeight": False}] + list(comps), children)


# ---- settings ----

def volume_row(base, name, key, cls):
    p = base + "/" + name
    slider = p + "/Slider"
    return row(name, [
        node("Speaker", [rect(*FILL), layout(56, 56), image("Speaker", MUTED)],
             [node("Muted", [rect(*FILL), image("Close", (0.88, 0.25, 0.2, 1))])]),
        label("Label", key, [rect(*FILL), layout(200, 56)], WHITE, 34, 3),
        node("Slider", [rect(*FILL), layout(height=40, flexible_width=1),
                        {"type": "Slider", "fillBar": ref(slider + "/Track/Fill", "RectTransform"),
                         "knob": ref(slider + "/Track/Handle/Knob", "RectTransform"), "slideDirection": "rightward",
                         "lowest": 0, "highest": 100, "integersOnly": True, "rawValue": 100},
                        {"type": "Script", "class": cls, "fields": {"muteIcon": ref(p + "/Speaker/Muted", "Image")}}],
             [node("Track", [rect((0, 0.3), (1, 0.7), size=(-40, 0)), image("Bar", (0, 0, 0, 0.5), raycast=True)],
                   [node("Fill", [rect((0, 0), (1, 1)), image("Bar", GOLD)]),
                    node("Handle", [rect((0, 0), (1, 1))],
                         [node("Knob", [rect((0, 0.5), (0, 0.5), size=(48, 48)), image("Knob", WHITE, raycast=True)])])])]),
    ])


def settings():
    root = "Settings"
    base = root + "/Panel"
    rows = base + "/Rows"
    toggle = rows + "/Notifications/Switch"
    social = rows + "/Social"
    links = rows + "/Links"
    pages = rows + "/Pages"
    body = panel("Panel", (860, 640), [
        node("Background", [rect(*FILL, size=(-16, -16)),
                            {"type": "RawImage", "texture": {"texture": "Game/Art/UI/Pattern.png"}, "uvRect": [0, 0, 13, 9.5],
                             "color": [1, 1, 1, 0.22], "raycastTarget": False},
                            {"type": "Script", "class": "ScrollingRawImage", "fields": {"speed": [4, 2], "rawImage": ref(base + "/Background")}}]),
        title("settings.title", "Gear"),
        close_button(root, base, "closeSettings"),
        column("Rows", [
            volume_row(rows, "Music", "settings.music", "VolumeSlider1"),
            volume_row(rows, "Sounds", "settings.sounds", "VolumeSlider2"),
            row("Notifications", [
                label("Label", "settings.notifications", [rect(*FILL), layout(height=56, flexible_width=1)], WHITE, 34, 3),
                node("Switch", [rect(*FILL), layout(64, 56),
                                {"type": "Toggle", "checkGraphic": ref(toggle + "/Box/Check"), "effect": "fading", "switchedOn": True},
                                {"type": "Script", "class": "SettingsToggle"}],
                     [node("Box", [rect(*FILL), image("Button", WHITE, raycast=True)],
                           [node("Check", [rect(*FILL, size=(-12, -12)), image("Check", (0.2, 0.65, 0.3, 1))])])])]),
            node("Social", [rect(*FILL), layout(height=88)] + button(social, on_click(social, "SocialToggle", "OnButton"), sprite="Panel", color=ROW_COLOUR) +
                 [{"type": "Script", "class": "SocialToggle", "fields": {"titleText": ref(social + "/Title"), "subtitleText": ref(social + "/Subtitle")}}],
                 [node("Title", [rect((0, 0.45), (1, 1), pos=(0, -4), size=(-40, -8))] + kit_text(WHITE, 34, 3)),
                  node("Subtitle", [rect((0, 0), (1, 0.45), pos=(0, 4), size=(-40, -8))] + kit_text(MUTED, 26, 3))]),
            node("Links", [rect(*FILL), layout(height=70),
                           {"type": "HorizontalLayoutGroup", "spacing": 12, "childForceExpandWidth": True, "childForceExpandHeight": True}], [
                text_button(links, "Mail", "settings.contact", None, [rect(*FILL)], color=WHITE,
                            extra=[{"type": "Script", "class": "SupportMailButton"}]),
                text_button(links, "Idea", "settings.idea", None, [rect(*FILL)], color=WHITE,
                            extra=[{"type": "Script", "class": "SecondSupportMailButton"}]),
                text_button(links, "Player", "settings.player_page", None, [rect(*FILL)], color=WHITE,
                            extra=[{"type": "Script", "class": "PlayerLinkButton", "fields": {
                                "url": "https://example.invalid/player?id={user}&version={version}&districts={districts}"}}])]),
            node("Pages", [rect(*FILL), layout(height=76),
                           {"type": "HorizontalLayoutGroup", "spacing": 12, "childForceExpandWidth": True, "childForceExpandHeight": True}], [
                text_button(pages, "Statistics", "settings.statistics", trigger(root, "openStatistics"), [rect(*FILL)]),
                text_button(pages, "Credits", "settings.credits", trigger(root, "openCredits"), [rect(*FILL)])]),
        ], spacing=10),
    ])
    return {"spriteAtlases": ATLAS, "objects": [screen_root(root, [shade(root, "closeSettings"), body],
                                                            behaviours=[(base + "/Background", "ScrollingRawImage")])]}


# ---- statistics ----

def statistics():
    root = "Statistics"
    base = root + "/Panel"
    lines = base + "/Lines"
    names = ["Run", "Total", "Prestiges", "Events", "Counters", "Fares", "Pickups"]
    captions = ["statistics.caption.run", "statistics.caption.total", "statistics.caption.prestiges", "statistics.caption.events",
                "statistics.caption.counters", "statistics.caption.fares", "statistics.caption.pickups"]
    line_rows = [row(n, [label("Caption", c, [rect(*FILL), layout(300, 48)], MUTED, 30, 3),
                         node("Value", [rect(*FILL), layout(height=48, flexible_width=1)] + kit_text(WHITE, 32, 5))], height=60)
                 for n, c in zip(names, captions)]
    fields = {"line%d" % (i + 1): ref(lines + "/" + n + "/Value") for i, n in enumerate(names)}
    body = panel("Panel", (860, 640), [title("statistics.title", "Cash"), close_button(root, base, "closeStatistics"),
                                       column("Lines", line_rows, spacing=8)],
                 comps=[{"type": "Script", "class": "StatisticsScreen", "fields": fields}])
    return {"spriteAtlases": ATLAS, "objects": [screen_root(root, [shade(root, "closeStatistics"), body],
                                                            behaviours=[(base, "StatisticsScreen")])]}


# ---- credits ----

def credits():
    root = "Credits"
    base = root + "/Panel"
    view = base + "/View"
    templates = base + "/Templates"
    section = templates + "/Section"
    vertical = {"type": "VerticalLayoutGroup", "spacing": 6, "childAlignment": "upperCenter",
                "childForceExpandWidth": True, "childForceExpandHeight": False}
    fit = {"type": "ContentSizeFitter", "verticalFit": "preferred"}
    body = panel("Panel", (760, 640), [
        title("credits.title", "Star"),
        close_button(root, base, "closeCredits"),
        node("View", [rect(*FILL, pos=(0, -40), size=(-56, -128)), image(color=(1, 1, 1, 0.02), raycast=True), {"type": "RectMask"},
                      {"type": "ScrollRect", "content": ref(view + "/Content"), "viewport": ref(view), "horizontal": False,
                       "vertical": True, "movement": "elasticEdges"}],
             [node("Content", [rect((0, 1), (1, 1), pivot=(0.5, 1)), dict(vertical, spacing=18, padding={"top": 12, "bottom": 24}), fit])]),
        node("Templates", [rect((0, 0), (0, 0))], [
            node("Section", [rect((0, 1), (1, 1), pivot=(0.5, 1)), vertical, fit,
                             {"type": "Script", "class": "CreditsSection", "fields": {
                                 "linePrefab": ref(templates + "/Line"), "titleText": ref(section + "/Title"),
                                 "linesContainer": ref(section + "/Lines", "RectTransform")}}],
                 [node("Title", [rect(*FILL), layout(height=48)] + kit_text(GOLD, 36)),
                  node("Lines", [rect(*FILL), vertical, fit])]),
            node("Heading", [rect(*FILL), layout(height=80)] + kit_text(GOLD, 60) +
                 [{"type": "Script", "class": "CreditsHeading", "fields": {"titleText": ref(templates + "/Heading")}}]),
            node("Subheading", [rect(*FILL), layout(height=56)] + kit_text(MUTED, 40) +
                 [{"type": "Script", "class": "CreditsSubheading", "fields": {"titleText": ref(templates + "/Subheading")}}]),
            node("Line", [rect(*FILL), layout(height=40)] + kit_text(WHITE, 30)),
        ], active=False),
    ], comps=[{"type": "Script", "class": "CreditsList", "fields": {
        "sectionPrefab": ref(section), "headingPrefab": ref(templates + "/Heading"), "subheadingPrefab": ref(templates + "/Subheading"),
        "content": ref(view + "/Content", "RectTransform")}}])
    return {"spriteAtlases": ATLAS, "objects": [screen_root(root, [shade(root, "closeCredits"), body],
                                                            behaviours=[(view, "ScrollRect")])]}


# ---- prestige ----

def prestige():
    root = "Prestige"
    base = root + "/Panel"
    col = base + "/Column"
    go = col + "/Button"
    body = panel("Panel", (760, 640), [
        title("prestige_screen.title", "Star"),
        close_button(root, base, "closePrestige"),
        column("Column", [
            node("Reward", [rect(*FILL), layout(height=96)] + kit_text(GOLD, 60, rich=True)),
            node("Available", [rect(*FILL), layout(height=110), image("Panel", (0.2, 0.55, 0.3, 1))],
                 [label("Text", "prestige_screen.available", [rect(*FILL, size=(-32, -16))], WHITE, 34)]),
            node("Unavailable", [rect(*FILL), layout(height=110), image("Panel", (0.35, 0.36, 0.42, 1))],
                 [label("Text", "prestige_screen.unavailable", [rect(*FILL, size=(-32, -16))], MUTED, 34)], active=False),
            node("Remaining", [rect(*FILL), layout(height=56)] + kit_text(WHITE, 34)),
            node("Boost", [rect(*FILL), layout(height=48)] + kit_text(MUTED, 30)),
            node("Button", [rect(*FILL), layout(height=96)] +
                 button(go, color=GOLD) +
                 [{"type": "Script", "class": "InteractableTint", "fields": {"target": ref(go, "Button")}},
                  {"type": "Script", "class": "StateTint"}],
                 [label("Label", "prestige_screen.button", [rect(*FILL, size=(-24, -12))], DARK, 40)]),
        ], spacing=14),
    ], comps=[{"type": "Script", "class": "PrestigeScreen", "fields": {
        "remainingText": ref(col + "/Remaining"), "buttonTint": ref(go), "stateTint": ref(go), "rewardText": ref(col + "/Reward"),
        "availableGroup": ref(col + "/Available"), "unavailableGroup": ref(col + "/Unavailable"), "boostText": ref(col + "/Boost")}}])
    return {"spriteAtlases": ATLAS, "objects": [screen_root(root, [shade(root, "closePrestige"), body],
                                                            behaviours=[(base, "PrestigeScreen")])]}


# ---- animators ----

def scale_clip(length, path, scales, events=()):
    """A clip that scales the object at `path` through `scales` (spread evenly over `length`)."""
    clip = {"length": length, "loop": False,
            "curves": [{"path": path, "property": "localScale", "values": [[v, v, 1] for v in scales]}]}
    if events:
        clip["events"] = [{"time": t, "function": f} for t, f in events]
    return clip


def when(parameter, mode="if"):
    return {"parameter": parameter, "mode": mode}


def back_to(state):
    """Back to `state` once the state's clip has played."""
    return [{"to": state, "exitTime": 1.0, "duration": 0}]


def animator(controller):
    return {"type": "Animator", "controller": controller, "cullingMode": "alwaysAnimate"}


def boost_animation():
    """The boost panel's four animators; each rests at its size between its swells, so a panel
    at rest looks the same with them or without."""
    h = HUD
    rest, pulse = h["kBoostRestState"], h["kBoostPulseState"]
    clips = {"BoostRest": scale_clip(0.1, "", [1, 1]), "BoostSwell": scale_clip(0.3, "", [1, 1.15, 1]),
             "BoostPop": scale_clip(0.3, "", [0.92, 1.04, 1]), "BoostStarted": scale_clip(0.4, "", [1, 1.08, 1]),
             "BoostEnded": scale_clip(0.3, "", [1, 0.94, 1])}
    triggers = lambda *names: [{"name": n, "type": "trigger"} for n in names]
    controllers = {
        h["kBoostAttentionController"]: {
            "parameters": triggers(h["kBoostAttentionTrigger"], h["kBoostPulseTrigger"]),
            "states": [{"name": rest, "clip": "BoostRest"}, {"name": pulse, "clip": "BoostSwell", "transitions": back_to(rest)}],
            "anyState": [{"to": pulse, "conditions": [when(h["kBoostAttentionTrigger"])]},
                         {"to": pulse, "conditions": [when(h["kBoostPulseTrigger"])]}]},
        h["kBoostExpandController"]: {
            "parameters": [{"name": h["kBoostExpandedParameter"], "type": "bool"}] + triggers(h["kBoostExpandedTrigger"]),
            "states": [{"name": rest, "clip": "BoostRest",
                        "transitions": [{"to": h["kBoostExpandedState"], "conditions": [when(h["kBoostExpandedParameter"])]}]},
                       {"name": h["kBoostExpandedState"], "clip": "BoostPop",
                        "transitions": [{"to": rest, "conditions": [when(h["kBoostExpandedParameter"], "ifNot")]}]}],
            "anyState": [{"to": h["kBoostExpandedState"], "conditions": [when(h["kBoostExpandedTrigger"])]}]},
        h["kBoostStateController"]: {
            "parameters": [{"name": h["kBoostRunningParameter"], "type": "bool"}] + triggers(h["kBoostStateChangedTrigger"]),
            "states": [{"name": rest, "clip": "BoostRest"},
                       {"name": h["kBoostStartedState"], "clip": "BoostStarted", "transitions": back_to(rest)},
                       {"name": h["kBoostEndedState"], "clip": "BoostEnded", "transitions": back_to(rest)}],
            "anyState": [{"to": h["kBoostStartedState"], "conditions": [when(h["kBoostStateChangedTrigger"]), when(h["kBoostRunningParameter"])]},
                         {"to": h["kBoostEndedState"],
                          "conditions": [when(h["kBoostStateChangedTrigger"]), when(h["kBoostRunningParameter"], "ifNot")]}]},
        h["kBoostButtonController"]: {
            "parameters": triggers(h["kBoostAvailableTrigger"], h["kBoostUnavailableTrigger"]),
            "states": [{"name": rest, "clip": "BoostRest"}, {"name": h["kBoostAvailableState"], "clip": "BoostPop"}],
            "anyState": [{"to": h["kBoostAvailableState"], "conditions": [when(h["kBoostAvailableTrigger"])]},
                         {"to": rest, "conditions": [when(h["kBoostUnavailableTrigger"])]}]}}
    return clips, controllers


# ---- boost panel ----

def boost_panel():
    root = "Boost"
    base = root + "/Panel"
    status = base + "/Column/Status"
    mult = base + "/Column/Multiplier"
    summary = base + "/Column/Summary"
    go = base + "/Column/Button"

    def plain(name, place, color=WHITE, size=34, align=4):
        return node(name, place + [{"type": "Text", "text": "", "font": {"font": "Arial.ttf"}, "fontSize": size, "fontStyle": "bold",
                                    "alignment": {3: "middleLeft", 4: "middleCenter", 5: "middleRight"}[align],
                                    "horizontalOverflow": "overflow", "verticalOverflow": "overflow", "color": list(color),
                                    "raycastTarget": False}])

    cell = lambda name, key: node(name, [rect(*FILL), layout(height=64, flexible_width=1), {"type": "VerticalLayoutGroup",
                                  "childForceExpandWidth": True, "childForceExpandHeight": True}],
                                  [label("Caption", key, [rect(*FILL)], MUTED, 22), plain("Value", [rect(*FILL)], WHITE, 28)])
    body = node("Panel", [rect((0, 1), (0, 1), pos=(24, -232), size=(560, 470), pivot=(0, 1)), image("Panel", PANEL_COLOUR, raycast=True)], [
        title("boost.panel.title", "Boost"),
        close_button(root, base, "closeBoost"),
        column("Column", [
            # The time left belongs to a running boost: it shows and hides with its line.
            row("Status", [
                label("Idle", "boost.panel.idle", [rect(*FILL), layout(height=52, flexible_width=1)], MUTED, 30, 3),
                dict(label("Running", "boost.panel.running", [rect(*FILL), layout(height=52, flexible_width=1)], GOLD, 30, 3),
                     children=[plain("Timer", [rect(*FILL)], WHITE, 28, 5)])], height=64),
            row("Multiplier", [node("Sign", [rect(*FILL), layout(260, 52)] + plain("", [], MUTED, 28, 3)["components"] +
                                    [{"type": "Script", "class": "LocalizedLabel", "fields": {"key": "boost.panel.next"}}]),
                               plain("Value", [rect(*FILL), layout(height=52, flexible_width=1)], GOLD, 44, 5)], height=64),
            row("Summary", [cell("Total", "boost.summary.total"), cell("Prestige", "boost.summary.prestige"),
                            cell("Pack", "boost.summary.pack"), cell("Countdown", "boost.summary.countdown")], height=80,
                comps=[{"type": "Script", "class": "BoostSummary", "fields": {
                    "totalText": ref(summary + "/Total/Value"), "kind6Text": ref(summary + "/Prestige/Value"),
                    "kind4Text": ref(summary + "/Pack/Value"), "countdownText": ref(summary + "/Countdown/Value")}}]),
            node("Button", [rect(*FILL), layout(height=96)] + button(go, color=GOLD) +
                 [{"type": "Script", "class": "InteractableTint", "fields": {"target": ref(go, "Button")}},
                  {"type": "Script", "class": "StateTint"}],
                 [plain("Label", [rect((0, 0), (1, 1), size=(-120, 0))], DARK, 34),
                  node("Charges", [rect((1, 0.5), (1, 0.5), pos=(-16, 0), size=(56, 56), pivot=(1, 0.5)), image("Boost")]),
                  node("NoCharges", [rect((1, 0.5), (1, 0.5), pos=(-16, 0), size=(56, 56), pivot=(1, 0.5)), image("Boost", (0.3, 0.3, 0.3, 0.8))],
                       active=False),
                  node("NoAd", [rect((0, 0.5), (0, 0.5), pos=(16, 0), size=(48, 48), pivot=(0, 0.5)), image("Close", (0.88, 0.25, 0.2, 1))],
                       active=False)]),
        ], spacing=10),
    ])
    # The panel's fields as its class declares them.
    body["components"].append({"type": "Script", "class": "BoostPanel", "fields": {
        "timerText": ref(status + "/Running/Timer"), "idleObject": ref(status + "/Idle"), "runningObject": ref(status + "/Running"),
        "multiplierLabelA": ref(mult + "/Sign"), "multiplierLabelB": ref(mult + "/Value"), "summary": ref(summary),
        "chargesObject": ref(go + "/Charges"), "noChargesObject": ref(go + "/NoCharges"), "buttonLabel": ref(go + "/Label"),
        "noAdvertisementObject": ref(go + "/NoAd"), "buttonTint": ref(go), "stateTint": ref(go),
        "attentionAnimator": ref(base + "/Title/Icon"), "expandAnimator": ref(summary), "stateAnimator": ref(status),
        "buttonAnimator": ref(go)}})
    animated = {base + "/Title/Icon": "kBoostAttentionController", summary: "kBoostExpandController", status: "kBoostStateController",
                go: "kBoostButtonController"}
    for path, controller in animated.items():
        find(body, base, path)["components"].append(animator(HUD[controller]))
    clips, controllers = boost_animation()
    return {"spriteAtlases": ATLAS, "animationClips": clips, "animatorControllers": controllers,
            "objects": [screen_root(root, [shade(root, "closeBoost", alpha=0.3), body],
                                    behaviours=[(base, "BoostPanel"), (summary, "BoostSummary")] + [(p, "Animator") for p in animated])]}


def find(o, path, target):
    """The object at `target` below `o`, whose own path is `path`."""
    if path == target:
        return o
    for c in o.get("children", []):
        if target.startswith(path + "/" + c["name"]):
            found = find(c, path + "/" + c["name"], target)
            if found is not None:
                return found
    return None


# ---- district detail ----

def sliding_track(name, width, height, place, colour=GOLD):
    """A track whose fill slides in from the left: the fill keeps the track's width and the
    track's mask cuts what lies beyond it (a sliding fill bar moves it by its own width)."""
    return node(name, place + [image("Bar", (0, 0, 0, 0.5)), {"type": "RectMask"}],
                [node("Fill", [rect((0, 0.5), (0, 0.5), pos=(0, 0), size=(width, height), pivot=(0, 0.5)), image("Bar", colour),
                               {"type": "Script", "class": "SlidingFillBar"}],
                      [node("Glow", [rect((1, 0), (1, 1), pos=(0, 0), size=(40, 16), pivot=(1, 0.5)), image("Glow", (1, 1, 1, 0.8))])])])


def district_detail():
    root = "DistrictDetail"
    base = root + "/Panel"
    top = base + "/Top"
    info = top + "/Info"
    levels = info + "/Levels"
    bonus = base + "/Bottom/Bonus"
    tag = base + "/Bottom/Tag"
    templates = base + "/Templates"
    mark = templates + "/Mark"
    small = lambda name, sprite, colour, size=56, active=True: node(name, [rect(*FILL), layout(size, size), image(sprite, colour)], active=active)
    cell = lambda name, key: node(name, [rect(*FILL), layout(height=64, flexible_width=1),
                                         {"type": "VerticalLayoutGroup", "childForceExpandWidth": True, "childForceExpandHeight": True}],
                                  [label("Caption", key, [rect(*FILL)], MUTED, 22), node("Value", [rect(*FILL)] + kit_text(WHITE, 32))])
    body = panel("Panel", (900, 640), [
        node("Name", [rect((0, 1), (1, 1), pos=(0, -16), size=(-200, 70), pivot=(0.5, 1))] + kit_text(GOLD, 52)),
        node("Close", [rect((1, 1), (1, 1), pos=(-14, -14), size=(76, 76), pivot=(1, 1))] +
             button(base + "/Close", on_click(base, "DistrictDetailPanel", "Close"), sprite="Close")),
        node("Top", [rect((0, 1), (1, 1), pos=(0, -100), size=(-56, 250), pivot=(0.5, 1)),
                     {"type": "HorizontalLayoutGroup", "spacing": 24, "childAlignment": "upperLeft",
                      "childForceExpandWidth": False, "childForceExpandHeight": False}], [
            node("Picture", [rect(*FILL), layout(300, 250), image("Districts", WHITE)],
                 [node("Revealed", [rect((0, 0), (1, 0), pos=(0, 8), size=(-16, 44), pivot=(0.5, 0))] + kit_text(MUTED, 26) +
                       [{"type": "Script", "class": "LocalizedLabel", "fields": {"key": "district_detail.not_owned"}}]),
                  node("Lock", [rect((1, 1), (1, 1), pos=(-8, -8), size=(64, 64), pivot=(1, 1)), image("Close", (0.35, 0.36, 0.42, 1))])]),
            node("Info", [rect(*FILL), layout(height=250, flexible_width=1),
                          {"type": "VerticalLayoutGroup", "spacing": 10, "childForceExpandWidth": True, "childForceExpandHeight": False}], [
                node("Levels", [rect(*FILL), layout(height=70), {"type": "HorizontalLayoutGroup", "spacing": 12,
                                                               "childForceExpandWidth": True, "childForceExpandHeight": True}],
                     [cell("Level", "district_detail.level"), cell("Next", "district_detail.next_level"),
                      node("Max", [rect(*FILL), layout(110, 64), image("Star")], active=False)]),
                sliding_track("Track", 490, 28, [rect(*FILL), layout(height=28)]),
                node("NextBonusA", [rect(*FILL), layout(height=44)], [node("Text", [rect(*FILL)] + kit_text(MUTED, 28, 3))]),
                node("NextBonusB", [rect(*FILL), layout(height=44)], [node("Text", [rect(*FILL)] + kit_text(GOLD, 28, 3))], active=False),
                node("Marks", [rect(*FILL), layout(height=40), {"type": "HorizontalLayoutGroup", "spacing": 8, "childAlignment": "middleLeft",
                                                              "childForceExpandWidth": False, "childForceExpandHeight": False}]),
            ]),
        ]),
        node("Bottom", [rect((0, 0), (1, 0), pos=(0, 24), size=(-56, 240), pivot=(0.5, 0)),
                        {"type": "VerticalLayoutGroup", "spacing": 10, "childForceExpandWidth": True, "childForceExpandHeight": False}], [
            node("Caption", [rect(*FILL), layout(height=44)] + kit_text(GOLD, 32, 3)),
            row("Bonus", [small("Featured", "Cabbies", WHITE), small("On", "Boost", WHITE, active=False), small("Off", "Boost", (0.4, 0.4, 0.45, 1)),
                          small("Icon", "Glow", WHITE),
                          node("Text", [rect(*FILL), layout(height=56, flexible_width=1)] + kit_text(WHITE, 32, 3)),
                          node("Button", [rect(*FILL), layout(1, 1), image(color=(0, 0, 0, 0)), {"type": "Button", "transition": "off"},
                                          {"type": "Script", "class": "InteractableTint", "fields": {"target": ref(bonus + "/Button", "Button")}}])],
                height=72),
            row("Tag", [small("Matched", "Check", (0.3, 0.8, 0.4, 1), 44, False), small("NotMatched", "Close", (0.8, 0.3, 0.3, 1), 44, False),
                        small("Icon", "Districts", WHITE),
                        node("Name", [rect(*FILL), layout(height=56, flexible_width=1)] + kit_text(WHITE, 30, 3)),
                        node("Bonus", [rect(*FILL), layout(200, 56)] + kit_text(GOLD, 30, 5)),
                        node("Button", [rect(*FILL), layout(1, 1), image(color=(0, 0, 0, 0)), {"type": "Button", "transition": "off"},
                                        {"type": "Script", "class": "InteractableTint", "fields": {"target": ref(tag + "/Button", "Button")}}])],
                height=72),
        ]),
        # Where the footer goes when the district has neither a featured cabbie nor tags.
        node("Placeholder", [rect((0.5, 0), (0.5, 0), pos=(0, 180), size=(300, 60))]),
        node("Footer", [rect((0.5, 0), (0.5, 0), pos=(0, -40), size=(300, 60))]),
        node("Templates", [rect((0, 0), (0, 0))], [
            node("Mark", [rect((0.5, 0.5), (0.5, 0.5), size=(36, 36)), layout(36, 36),
                          {"type": "Script", "class": "TriStateSwitch", "fields": {
                              "firstObject": ref(mark + "/Empty"), "secondObject": ref(mark + "/Reached"), "thirdObject": ref(mark + "/Recorded")}}],
                 [node("Empty", [rect(*FILL), image("Knob", (0.4, 0.42, 0.5, 1))]),
                  node("Reached", [rect(*FILL), image("Knob", GOLD)], active=False),
                  node("Recorded", [rect(*FILL), image("Star", WHITE)], active=False)])], active=False),
    ], comps=[{"type": "Script", "class": "DistrictDetailPanel", "fields": {
        "districtImage": ref(top + "/Picture"), "nameText": ref(base + "/Name"), "levelText": ref(levels + "/Level/Value"),
        "nextMilestoneText": ref(levels + "/Next/Value"), "progressBar": ref(info + "/Track/Fill"), "milestoneContainer": ref(info + "/Marks"),
        "milestonePrefab": ref(mark), "progressBehaviour": ref(info + "/Track/Fill/Glow", "Image"),
        "revealedOnlyObject": ref(top + "/Picture/Revealed"), "unrevealedOrOwnedObject": ref(top + "/Picture/Lock"),
        "maxLevelObject": ref(levels + "/Max"), "featuredCabbieObject": ref(bonus + "/Featured"), "bonusOnObject": ref(bonus + "/On"),
        "bonusOffObject": ref(bonus + "/Off"), "bonusImage": ref(bonus + "/Icon"), "captionText": ref(base + "/Bottom/Caption"),
        "bonusText": ref(bonus + "/Text"), "tagGroup": ref(tag), "tagMatchedObject": ref(tag + "/Matched"),
        "tagNotMatchedObject": ref(tag + "/NotMatched"), "tagIcon": ref(tag + "/Icon"), "tagNameText": ref(tag + "/Name"),
        "tagBonusText": ref(tag + "/Bonus"), "bonusTint": ref(bonus + "/Button"), "milestoneBonusA": ref(info + "/NextBonusA"),
        "milestoneBonusTextA": ref(info + "/NextBonusA/Text"), "milestoneBonusB": ref(info + "/NextBonusB"),
        "milestoneBonusTextB": ref(info + "/NextBonusB/Text"), "tagTint": ref(tag + "/Button"),
        "layoutObject": ref(base + "/Footer"), "placeholderObject": ref(base + "/Placeholder")}}])
    shade_node = shade(root)
    shade_node["components"].append({"type": "Button", "transition": "off", "onClick": on_click(base, "DistrictDetailPanel", "Close")})
    return {"spriteAtlases": ATLAS, "objects": [screen_root(root, [shade_node, body])]}


# ---- reward screen ----

def rewards():
    """The reward cycle's current entry at full size: its text, its progress and a collect button
    that claims it once it is complete (the badge on the HUD opens it)."""
    root = "Rewards"
    base = root + "/Panel"
    col = base + "/Column"
    body = panel("Panel", (760, 520), [
        title("rewards.title", "Star"),
        close_button(root, base, "closeRewards"),
        column("Column", [
            node("Entry", [rect(*FILL), layout(height=120)] + kit_text(WHITE, 40)),
            sliding_track("Track", 704, 36, [rect(*FILL), layout(height=36)]),
            label("Hint", "rewards.hint", [rect(*FILL), layout(height=56)], MUTED, 30),
            text_button(col, "Collect", "rewards.collect", on_click(base, "RewardCycleProgressPanel", "ClaimCurrent"),
                        [rect(*FILL), layout(height=96)]),
        ], spacing=16),
    ], comps=[{"type": "Script", "class": "RewardCycleProgressPanel", "fields": {
        "entryText": ref(col + "/Entry"), "fillBar": ref(col + "/Track/Fill"), "animator": ref(base),
        "flySource": ref(col + "/Collect", "RectTransform"), "catchUpWhenShown": True}},
        animator(HUD["kRewardPanelController"])])
    clips, controllers = reward_panel_animation()
    return {"spriteAtlases": ATLAS, "animationClips": clips, "animatorControllers": controllers,
            "objects": [screen_root(root, [shade(root, "closeRewards"), body],
                                    behaviours=[(base, "RewardCycleProgressPanel"), (base, "Animator")])]}


def reward_panel_animation():
    """The reward screen's panel: a claim swells the collect button, and the swell's end lets the
    panel follow the cycle again (without it the screen kept the collected goal for good); a new
    entry pops its text."""
    h = HUD
    rest = h["kRewardPanelRestState"]
    clips = {"RewardRest": scale_clip(0.1, "Column/Collect", [1, 1]),
             "RewardClaimed": scale_clip(0.6, "Column/Collect", [1, 1.1, 0.96, 1], events=[(0.58, h["kRewardPanelResumeEvent"])]),
             "RewardNewEntry": scale_clip(0.4, "Column/Entry", [1, 1.12, 1])}
    controller = {"parameters": [{"name": h["kRewardPanelClaimTrigger"], "type": "trigger"},
                                 {"name": h["kRewardPanelNewEntryTrigger"], "type": "trigger"}],
                  "states": [{"name": rest, "clip": "RewardRest"},
                             {"name": h["kRewardPanelClaimedState"], "clip": "RewardClaimed", "transitions": back_to(rest)},
                             {"name": h["kRewardPanelNewEntryState"], "clip": "RewardNewEntry", "transitions": back_to(rest)}],
                  "anyState": [{"to": h["kRewardPanelClaimedState"], "conditions": [when(h["kRewardPanelClaimTrigger"])]},
                               {"to": h["kRewardPanelNewEntryState"], "conditions": [when(h["kRewardPanelNewEntryTrigger"])]}]}
    return clips, {h["kRewardPanelController"]: controller}


# ---- completion ----

def completion():
    """Shown once every district is owned: the acknowledge button stores it, the cross closes."""
    root = "Completion"
    base = root + "/Panel"
    col = base + "/Column"
    body = panel("Panel", (760, 600), [
        node("Close", [rect((1, 1), (1, 1), pos=(-14, -14), size=(76, 76), pivot=(1, 1))] +
             button(base + "/Close", on_click(base, "CompletionPanel", "Close"), sprite="Close")),
        column("Column", [
            node("Trophy", [rect(*FILL), layout(height=180), image("Star"), {"type": "AspectRatioFitter", "aspectMode": "heightDrivesWidth", "aspectRatio": 1}]),
            label("Title", "completion.title", [rect(*FILL), layout(height=70)], GOLD, 56),
            label("Body", "completion.body", [rect(*FILL), layout(height=110)], WHITE, 32),
            text_button(col, "Acknowledge", "completion.acknowledge", on_click(base, "CompletionPanel", "Acknowledge"),
                        [rect(*FILL), layout(height=96)]),
        ], spacing=16, top=40),
    ], comps=[{"type": "Script", "class": "CompletionPanel", "fields": {"acknowledgeButton": ref(col + "/Acknowledge", "Button")}}])
    shade_node = shade(root)
    return {"spriteAtlases": ATLAS, "objects": [screen_root(root, [shade_node, body])]}

# ---- cabbie selection ----

CARD_SCALE = 2.1


def card_view_animation():
    """The detail card's level-up (the still card swells, the level pops; its end event lets the
    card show the new numbers) and browse (the still card turns over to the next cabbie)."""
    k = KIT
    clips = {"CardIdle": scale_clip(0.1, "Card", [CARD_SCALE, CARD_SCALE]),
             "CardLevelUp": dict(scale_clip(0.6, "Card", [CARD_SCALE, CARD_SCALE * 1.12, CARD_SCALE * 0.96, CARD_SCALE]),
                                 events=[{"time": 0.58, "function": k["kCardLevelledEvent"]}]),
             "CardBrowse": scale_clip(0.3, "Card", [CARD_SCALE, CARD_SCALE * 0.9, CARD_SCALE])}
    clips["CardLevelUp"]["curves"].append({"path": "Details/Level", "property": "localScale", "values": [[1, 1, 1], [1, 1, 1], [1.3, 1.3, 1], [1, 1, 1]]})
    # The cards the level takes are dealt over the still card and gone again by the end.
    clips["CardLevelUp"]["curves"].append({"path": "Tiles", "property": "localScale", "values": [[0, 0, 1], [1, 1, 1], [1, 1, 1], [0, 0, 1]]})
    done = lambda: [{"to": k["kCardIdleState"], "exitTime": 1.0, "duration": 0}]
    controller = {"parameters": [{"name": k["kCardLevelUpTrigger"], "type": "trigger"}, {"name": k["kCardBrowseTrigger"], "type": "trigger"}],
                  "states": [{"name": k["kCardIdleState"], "clip": "CardIdle"},
                             {"name": k["kCardLevelUpState"], "clip": "CardLevelUp", "transitions": done()},
                             {"name": k["kCardBrowseState"], "clip": "CardBrowse", "transitions": done()}],
                  "anyState": [{"to": k["kCardLevelUpState"], "conditions": [{"parameter": k["kCardLevelUpTrigger"], "mode": "if"}]},
                               {"to": k["kCardBrowseState"], "conditions": [{"parameter": k["kCardBrowseTrigger"], "mode": "if"}]}]}
    return clips, {k["kCardViewController"]: controller}


def cabbie_selection():
    """One cabbie: its collection card as a still picture on the left, its detail card on the
    right (rarity, level, value, cards, the next level's price and the upgrade button, with the
    hints a refused level-up shows), browsing arrows beside the card and a close cross."""
    root = "CabbieSelection"
    base = root + "/Panel"
    det = base + "/Details"
    card = base + "/Card"
    view = ref(base, "CabbieCardView")

    def text(name, place, color=WHITE, size=32, align=4):
        return node(name, [rect(*place)] + kit_text(color, size, align))

    def hint(name, key, children=(), comps=()):
        """Shown over the description when a level-up is refused."""
        return node(name, [rect((0, 0), (1, 0.27)), image("Panel", ROW_COLOUR), {"type": "CanvasGroup"}] + list(comps),
                    [label("Label", key, [rect((0.03, 0.5), (0.62, 0.95))], (0.95, 0.45, 0.35, 1), 28, 3)] + list(children))

    # The cash hint names the price and suggests the cash chest that covers what is missing.
    cash_hint = det + "/CashHint"
    chest = tile(cash_hint, "Chest", "CashChestTile", "Cash")
    chest.pop("active")
    chest["components"][0] = rect((0.64, 0.06), (0.98, 0.94))
    cash_children = [node("Cash", [rect((0.03, 0.08), (0.03, 0.5), size=(40, 0), pivot=(0, 0.5)), image("Cash")]),
                     node("Amount", [rect((0.03, 0.08), (0.62, 0.5), pos=(48, 0), size=(-48, 0))] + kit_text(GOLD, 30, 3)), chest]
    cash_comps = [{"type": "Script", "class": "AmountDisplay", "fields": {"amountText": ref(cash_hint + "/Amount"), "suggestion": ref(cash_hint)}},
                  {"type": "Script", "class": "CashChestSuggestion", "fields": {"tile": ref(cash_hint + "/Chest", "CashChestTile")}}]

    def arrow(name, key, method, x):
        path = base + "/" + name
        return node(name, [rect((0.5, 0.5), (0.5, 0.5), pos=(x, -10), size=(64, 110))] +
                    button(path, on_click(base, "CabbieCardView", method), color=ROW_COLOUR),
                    [label("Label", key, [rect(*FILL)], GOLD, 48)])

    # The badge of the cabbie's first perk, beside its rarity.
    perk = det + "/Perk"
    perk_node = node("Perk", [rect((0.66, 0.78), (1, 0.86)),
                              {"type": "Script", "class": "PerkBadge", "fields": {"image": ref(perk + "/Icon", "Image"), "labelText": ref(perk + "/Label")}}],
                     [node("Icon", [rect((0, 0.1), (0, 0.9), size=(30, 0), pivot=(0, 0.5)), image("Badge", GOLD)]),
                      node("Label", [rect(*FILL, pos=(19, 0), size=(-38, 0))] + kit_text(MUTED, 22, 3))], active=False)

    # The cards a level-up deals over the still card, one per card the level takes; the level-up
    # clip pops them up (they rest at scale 0).
    tiles = base + "/Tiles"
    tile_count = 5

    def card_tile(n):
        path = tiles + "/Tile%d" % n
        return node("Tile%d" % n, [rect((0, 0), (0, 0), size=(66, 110)), layout(66, 110), image("Panel", ROW_COLOUR),
                                   {"type": "CanvasGroup"},
                                   {"type": "Script", "class": "CabbieTile", "fields": {
                                       "portrait": ref(path + "/Portrait", "Image"), "levelText": ref(path + "/Level"),
                                       "canvasGroup": ref(path, "CanvasGroup")}}],
                    [node("Portrait", [rect((0.08, 0.28), (0.92, 0.94)), image("Cabbies")]),
                     node("Level", [rect((0.04, 0.02), (0.96, 0.27))] + kit_text(WHITE, 18))])

    # Laid out in a centred row, so the tiles a level-up deals stand in the middle of the card.
    tiles_node = node("Tiles", [rect((0.5, 0.5), (0.5, 0.5), pos=(-250, -10), size=(370, 110)),
                                {"type": "HorizontalLayoutGroup", "spacing": 8, "childAlignment": "middleCenter",
                                 "childForceExpandWidth": False, "childForceExpandHeight": False}],
                      [card_tile(n) for n in range(tile_count)])
    tiles_node["scale"] = [0, 0, 1]

    # The cabbie's portrait beside its name, in two layers: the back one (tinted when the cabbie
    # has a second colour) under the front one; both show the placeholder until the picture is in.
    # The back one is placed from the holder's centre (its pivot), where the front one rests.
    portraits = node("Portraits", [rect((0, 0.86), (0, 1), pos=(36, 0), size=(72, 0))],
                     [node("Back", [rect(*FILL), image("Cabbies", (1, 1, 1, 0))]),
                      node("Front", [rect(*FILL), image("Cabbies", (1, 1, 1, 0))])])
    details = node("Details", [rect((0.5, 0), (1, 1), pos=(-20, -6), size=(-40, -60))], [
        text("Name", ((0, 0.86), (1, 1)), GOLD, 48),
        portraits,
        text("Rarity", ((0, 0.78), (1, 0.86)), MUTED, 28),
        perk_node,
        text("Level", ((0, 0.67), (0.45, 0.77)), WHITE, 34, 3),
        text("Value", ((0.45, 0.67), (0.8, 0.77)), WHITE, 30, 5),
        text("Increase", ((0.8, 0.67), (1, 0.77)), (0.45, 0.85, 0.45, 1), 30, 5),
        node("Cards", [rect((0, 0.56), (0.86, 0.65)), image("Bar", (0, 0, 0, 0.5)),
                       {"type": "Script", "class": "FillBar", "fields": {"fill": ref(det + "/Cards/Fill", "RectTransform")}}],
             [node("Fill", [rect(*FILL, pivot=(0, 0.5)), image("Bar", (0.3, 0.8, 0.3, 1))]),
              text("Count", (FILL[0], FILL[1]), WHITE, 26)]),
        node("Ready", [rect((0.89, 0.55), (1, 0.66)), image("Check", (0.45, 0.85, 0.45, 1))]),
        node("Missing", [rect((0.89, 0.55), (1, 0.66)), image("Cabbies", MUTED)], active=False),
        label("CostLabel", "cabbie.card.cost", [rect((0, 0.44), (0.5, 0.53))], MUTED, 30, 3),
        text("Cost", ((0.5, 0.44), (1, 0.53)), WHITE, 34, 5),
        text_button(det, "Upgrade", "cabbie.card.upgrade", on_click(base, "CabbieCardView", "OnUpgradeTap"),
                    [rect((0.15, 0.29), (0.85, 0.41))]),
        node("MaxLevel", [rect((0.15, 0.29), (0.85, 0.41))], [label("Label", "cabbie.card.max", [rect(*FILL)], GOLD, 36)], active=False),
        text("Description", ((0, 0), (1, 0.16)), MUTED, 26),
        hint("CashHint", "cabbie.card.no_cash", cash_children, cash_comps),
        hint("CardsHint", "cabbie.card.no_cards"),
    ])
    fields = {"nameText": ref(det + "/Name"), "rarityText": ref(det + "/Rarity"), "levelText": ref(det + "/Level"),
              "valueText": ref(det + "/Value"), "valueIncreaseText": ref(det + "/Increase"), "costLabelText": ref(det + "/CostLabel"),
              "costText": ref(det + "/Cost"), "cardsText": ref(det + "/Cards/Count"), "cardsMissingObject": ref(det + "/Missing"),
              "cardsReadyObject": ref(det + "/Ready"), "maxLevelObject": ref(det + "/MaxLevel"),
              "previousButton": ref(base + "/Previous", "Button"), "nextButton": ref(base + "/Next", "Button"),
              "cashHintGroup": ref(det + "/CashHint", "CanvasGroup"), "cardsHintGroup": ref(det + "/CardsHint", "CanvasGroup"),
              "upgradeButton": ref(det + "/Upgrade", "Button"), "cardsBar": ref(det + "/Cards", "FillBar"),
              "descriptionText": ref(det + "/Description"), "cannotAffordColor": [0.95, 0.35, 0.3, 1],
              "amountDisplay": ref(cash_hint, "AmountDisplay"),
              "noCardsLabelColor": list(MUTED), "noCardsCostColor": list(MUTED), "animator": ref(base, "Animator"),
              "perkBadge": ref(perk, "PerkBadge"), "cardTiles": [ref(tiles + "/Tile%d" % n, "CabbieTile") for n in range(tile_count)],
              "frontPortrait": ref(det + "/Portraits/Front", "Image"), "backPortrait": ref(det + "/Portraits/Back", "Image"),
              "placeholderSprite": {"sprite": "Ui/Cabbies"}}
    body = panel("Panel", (1000, 580), [
        cabbie_card(card, rect((0.5, 0.5), (0.5, 0.5), pos=(-250, -10), size=(150, 200)), in_list=False, scale=CARD_SCALE),
        arrow("Previous", "cabbie.card.previous", "OnPreviousTap", -450),
        arrow("Next", "cabbie.card.next", "OnNextTap", -50),
        details,
        tiles_node,
        node("Close", [rect((1, 1), (1, 1), pos=(-14, -14), size=(76, 76), pivot=(1, 1))] +
             button(base + "/Close", on_click(base, "CabbieCardView", "OnCloseTap"), sprite="Close")),
    ], comps=[{"type": "Script", "class": "CabbieSelectionScreen", "fields": {"card": ref(card, "CabbieCard"), "cardView": view}},
              {"type": "Script", "class": "CabbieCardView", "fields": fields},
              animator(KIT["kCardViewController"])])
    shade_node = node("Shade", [rect(*FILL), image(color=(0, 0, 0, 0.55), raycast=True),
                                {"type": "Button", "transition": "off", "onClick": on_click(base, "CabbieSelectionScreen", "Close")}])
    clips, controllers = card_view_animation()
    return {"spriteAtlases": ATLAS, "animationClips": clips, "animatorControllers": controllers,
            "objects": [screen_root(root, [shade_node, body],
                                    behaviours=[(base, "CabbieSelectionScreen"), (base, "CabbieCardView"), (base, "Animator")])]}


SCENES = [("Screens/Settings.json", settings), ("Screens/StatisticsScreen.json", statistics), ("Screens/Credits.json", credits),
          ("Screens/PrestigeScreen.json", prestige), ("Hud/BoostPanel.json", boost_panel),
          ("Screens/DistrictDetail.json", district_detail),
          ("Screens/Rewards.json", rewards),
          ("Screens/Completion.json", completion),
          ("Screens/CabbieSelection.json", cabbie_selection)]

if __name__ == "__main__":
    for path, make in SCENES:
        with open(os.path.join(PREFABS, path), "w") as f:
            json.dump(make(), f, indent=1)
            f.write("\n")
