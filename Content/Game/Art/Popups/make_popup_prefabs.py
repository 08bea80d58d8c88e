#!/usr/bin/env python3
"""Writes the game's popups as scenes in the content builder's readable form
(Content/Game/Prefabs/UI/Popups/ and the start-up notice, Prefabs/UI/Main/Notice.json).

Every popup is an overlay canvas scaled to the 1334 x 750 reference so that the reference fits the
screen in both orientations (phones upright or turned); its panel sits in the middle at a fixed
size that fits either way, its contents stacked by layout groups. A shade under the panel takes
the taps meant for what lies beneath. Fixed captions are keys of the language tables (a
LocalizedText on the label); everything else the popup's component writes. Buttons call the
component's operations by name, or fire a flow trigger through a ScreenTriggers beside them (a
button's calls must return nothing, so FlowTrigger.Fire, which answers whether a machine moved,
cannot be one).

The flow machines that show these scenes are written by make_popup_flow.py; the pictures they use
are the UI atlas (Art/UI) and the popup atlas (make_popup_art.py). Plain Python."""
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
POPUPS = os.path.normpath(os.path.join(HERE, "..", "..", "Prefabs", "UI", "Popups"))
MAIN = os.path.normpath(os.path.join(HERE, "..", "..", "Prefabs", "UI", "Main"))

ATLASES = {
    "Ui": {"texture": "Game/Art/UI/UiAtlas.png", "pixelsPerUnit": 100, "sprites": {
        "Panel": {"rect": [0, 448, 64, 64], "border": [16, 16, 16, 16]},
        "Button": {"rect": [64, 448, 64, 64], "border": [20, 20, 20, 20]},
        "Bar": {"rect": [130, 468, 60, 24], "border": [11, 11, 11, 11]},
        "Badge": {"rect": [192, 448, 64, 64]}, "Cash": {"rect": [256, 448, 64, 64]},
        "Premium": {"rect": [320, 448, 64, 64]}, "Trunk": {"rect": [384, 448, 64, 64]},
        "Boost": {"rect": [448, 448, 64, 64]}, "Districts": {"rect": [0, 384, 64, 64]},
        "Cabbies": {"rect": [64, 384, 64, 64]}, "Glow": {"rect": [256, 384, 64, 64]}}},
    "Pop": {"texture": "Game/Art/Popups/PopupAtlas.png", "pixelsPerUnit": 100, "sprites": {
        "Close": {"rect": [0, 192, 64, 64]}, "Star": {"rect": [64, 192, 64, 64]},
        "Video": {"rect": [128, 192, 64, 64]}, "Sparkle": {"rect": [192, 192, 64, 64]},
        "Check": {"rect": [0, 128, 64, 64]}, "Ribbon": {"rect": [64, 128, 128, 64], "border": [24, 8, 24, 8]},
        "Cabbie": {"rect": [192, 128, 64, 64]}, "Crown": {"rect": [0, 64, 64, 64]}}},
}
# Pictures a component changes or unloads: each its own texture.
SPRITES = {
    "ScratchCover": {"texture": "Game/Art/Popups/ScratchCover.png"},
    "TrunkOpen": {"texture": "Game/Art/Popups/TrunkOpen.png"},
    "AdArt": {"texture": "Game/Art/Popups/AdArt.png"},
}

# The animators' names, shared with the code (Game/UI/Popups/PopupNames.h).
NAMES = dict(re.findall(r'inline constexpr const char\* (k\w+) = "([^"]*)";',
                        open(os.path.join(HERE, "..", "..", "..", "..", "Game", "UI", "Popups", "PopupNames.h")).read()))

# Canvas sorting: the popups over the screens (20) and the HUD, the notices over the popups, the
# message popups over those, the advertisement screen over everything that can ask for it.
ORDER_POPUP, ORDER_NOTICE, ORDER_MESSAGE, ORDER_AD = 30, 40, 45, 50

INK = (0.1, 0.1, 0.15, 1)
SOFT_INK = (0.3, 0.32, 0.4, 1)
CARD = (0.97, 0.97, 0.99, 1)
GOLD = (0.97, 0.77, 0.16, 1)
GREY = (0.82, 0.84, 0.88, 1)
GREEN = (0.35, 0.75, 0.4, 1)
WHITE = (1, 1, 1, 1)


# ---- building blocks ------------------------------------------------------------------------

def rect(amin=(0.5, 0.5), amax=(0.5, 0.5), pos=(0, 0), size=(0, 0), pivot=(0.5, 0.5)):
    return {"type": "RectTransform", "anchorMin": list(amin), "anchorMax": list(amax),
            "anchoredPosition": list(pos), "sizeDelta": list(size), "pivot": list(pivot)}


FILL = dict(amin=(0, 0), amax=(1, 1))


def image(sprite=None, color=WHITE, raycast=False, kind=None):
    c = {"type": "Image", "color": list(color), "raycastTarget": raycast}
    if sprite:
        c["sprite"] = {"sprite": sprite}
        c["imageType"] = kind or ("sliced" if sprite in ("Ui/Panel", "Ui/Button", "Ui/Bar", "Pop/Ribbon") else "simple")
        # Pictures keep their shape whatever size a layout gives them.
        c["preserveAspect"] = c["imageType"] == "simple"
    return c


def ref(path, component=None):
    r = {"object": path}
    if component:
        r["component"] = component
    return r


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


def element(height=None, width=None, flex_w=None, flex_h=None):
    e = {"type": "LayoutElement"}
    if height is not None:
        e["preferredHeight"] = height
        e["minHeight"] = height
    if width is not None:
        e["preferredWidth"] = width
        e["minWidth"] = width
    if flex_w is not None:
        e["flexibleWidth"] = flex_w
    if flex_h is not None:
        e["flexibleHeight"] = flex_h
    return e


def kit_text(name, layout=None, color=INK, align="middleCenter", key=None, most=64, place=None, active=True):
    """A kit text sized to fit its rectangle (its own size is at most `most` units)."""
    comps = [place or rect(**FILL), {"type": "CanvasRenderer"},
             {"type": "Script", "class": "TextKit.KitUiText",
              "fields": {"m_Color": list(color), "m_RaycastTarget": False,
                         "m_FontData": {"alignment": align, "bestFit": True, "minSize": 8, "maxSize": most}}}]
    if layout:
        comps.append(layout)
    if key:
        comps.append({"type": "Script", "class": "LocalizedText", "fields": {"key": key}})
    return node(name, comps, active=active)


def vstack(spacing=12, pad=24, align="upperCenter", expand_h=False):
    return {"type": "VerticalLayoutGroup", "spacing": spacing, "childAlignment": align,
            "padding": {"left": pad, "right": pad, "top": pad, "bottom": pad},
            "childForceExpandWidth": True, "childForceExpandHeight": expand_h}


def hstack(spacing=16, pad=0, align="middleCenter", expand_w=False, expand_h=False):
    return {"type": "HorizontalLayoutGroup", "spacing": spacing, "childAlignment": align,
            "padding": {"left": pad, "right": pad, "top": 0, "bottom": 0},
            "childForceExpandWidth": expand_w, "childForceExpandHeight": expand_h}


def calls(*entries):
    """A button's stored calls: (object path, component, method[, string argument])."""
    out = []
    for e in entries:
        c = {"instance": ref(e[0], e[1]), "methodName": e[2], "callState": "runtimeOnly"}
        if len(e) > 3:
            c["mode"] = "string"
            c["arguments"] = {"stringArgument": e[3]}
        else:
            c["mode"] = "void"
        out.append(c)
    return {"persistentGroup": {"entries": out}}


def button(path, caption_key, on_click=(), color=GOLD, width=260, height=84, trigger=None, name=None, active=True, extra=()):
    """A button laid out in a row: a caption from the tables; clicks call `on_click` and, with a
    trigger, fire it through the button's ScreenTriggers (Close for a close trigger, else Open)."""
    name = name or path.rsplit("/", 1)[-1]
    entries = list(on_click)
    comps = [rect(size=(width, height)), image("Ui/Button", color, raycast=True), element(height, width)]
    if trigger:
        entries.append((path, "ScreenTriggers", "Close" if trigger.startswith("close") else "Open", trigger))
    b = {"type": "Button", "highlightGraphic": ref(path), "transition": "tint",
         "colors": {"normalColor": [1, 1, 1, 1], "highlightedColor": [0.95, 0.95, 0.95, 1], "pressedColor": [0.78, 0.78, 0.78, 1],
                    "disabledColor": [0.7, 0.7, 0.7, 0.6], "colorFactor": 1, "fadeDuration": 0.1}}
    if entries:
        b["onClick"] = calls(*entries)
    comps.append(b)
    if trigger:
        comps.append({"type": "Script", "class": "ScreenTriggers", "fields": {}})
    inset = 56 if extra else 0  # room for an icon at the left
    children = [kit_text("Caption", key=caption_key, most=40, place=rect(**FILL, pos=(inset / 2, 2), size=(-24 - inset, -20)))]
    children += list(extra)
    return node(name, comps, children, active=active)


def row(name, children, height=90, spacing=24, active=True):
    return node(name, [rect(), element(height), hstack(spacing)], children, active=active)


def spacer(name="Space", height=None, flex=1):
    return node(name, [rect(), element(height, flex_h=flex)])


def picture(name, sprite, size, color=WHITE, layout=True, place=None, active=True, kind=None):
    comps = [place or rect(size=size), image(sprite, color, kind=kind)]
    if layout:
        comps.append({"type": "LayoutElement", "preferredWidth": size[0], "preferredHeight": size[1],
                      "minWidth": size[0], "minHeight": size[1]})
    return node(name, comps, active=active)


def panel(name, size, children, color=CARD, spacing=12, pad=28, comps=(), active=True, expand_w=True):
    stack = vstack(spacing, pad)
    stack["childForceExpandWidth"] = expand_w
    return node(name, [rect(size=size), image("Ui/Panel", color, raycast=True), stack] + list(comps), children, active=active)


def scene(root, order, content, root_comps=(), behaviours=(), shade=0.55, sprites=(), animation=None):
    """A popup scene: its overlay canvas, the screen root the flow shows and hides, a shade, and
    the content over it."""
    fields = {"canvasGroup": ref(root)}
    if behaviours:
        fields["behaviours"] = [ref(p, c) for p, c in behaviours]
    comps = [{"type": "Canvas", "renderMode": "screenSpaceOverlay", "sortingOrder": order},
             {"type": "CanvasScaler", "uiScaleMode": "scaleWithScreen", "referenceResolution": [1334, 750],
              "screenMatchMode": "useSmallerRatio", "matchWidthOrHeight": 0.5},
             {"type": "GraphicRaycaster"}, {"type": "CanvasGroup"},
             {"type": "Script", "class": "ScreenRoot", "fields": fields}] + list(root_comps)
    children = [node("Shade", [rect(**FILL), image("Ui/Panel", (0, 0, 0, shade), raycast=True)])] + list(content)
    out = {"spriteAtlases": ATLASES, "objects": [tagged(node(root, comps, children))]}
    if sprites:
        out["sprites"] = {k: SPRITES[k] for k in sprites}
    if animation:
        out["animationClips"], out["animatorControllers"] = animation
    return out


def scale_clip(length, scales, events=()):
    """A clip that scales the animated object through `scales` (spread evenly over `length`
    seconds), calling each (time, method) of `events` on its behaviours as it passes them."""
    clip = {"length": length, "loop": False,
            "curves": [{"path": "", "property": "localScale", "values": [[v, v, 1] for v in scales]}]}
    if events:
        clip["events"] = [{"time": t, "function": f} for t, f in events]
    return clip


def message_animation():
    """The message popup pops in and then lets its continue button work; a skip shows it at once
    and lets the button work a moment later."""
    n = NAMES
    clips = {"MessageIntro": scale_clip(0.35, [0.8, 1.04, 1], [(0.34, n["kMessageReadyEvent"])]),
             "MessageSkipped": scale_clip(0.05, [1, 1], [(0.04, n["kMessageReadyEvent"])])}
    controllers = {n["kMessageController"]: {
        "parameters": [{"name": n["kMessageSkipTrigger"], "type": "trigger"}],
        "states": [{"name": n["kMessageIntroState"], "clip": "MessageIntro"},
                   {"name": n["kMessageSkippedState"], "clip": "MessageSkipped"}],
        "anyState": [{"to": n["kMessageSkippedState"], "conditions": [{"parameter": n["kMessageSkipTrigger"], "mode": "if"}]}]}}
    return clips, controllers


def offline_animation():
    """The offline earnings popup pops in; collecting holds it a moment (the reward flies off it)
    and then folds it away, the fold's end closing it."""
    n = NAMES
    clips = {"OfflineOpen": scale_clip(0.35, [0.8, 1.04, 1]),
             "OfflineClosing": scale_clip(0.8, [1, 1.04, 1, 1, 0], [(0.79, n["kOfflineClosedEvent"])])}
    controllers = {n["kOfflineController"]: {
        "parameters": [{"name": n["kOfflineCollectTrigger"], "type": "trigger"}],
        "states": [{"name": n["kOfflineOpenState"], "clip": "OfflineOpen",
                    "transitions": [{"to": n["kOfflineClosingState"],
                                     "conditions": [{"parameter": n["kOfflineCollectTrigger"], "mode": "if"}]}]},
                   {"name": n["kOfflineClosingState"], "clip": "OfflineClosing"}]}}
    return clips, controllers


POP_IN = [0.8, 1.04, 1]


def trigger_to(state, trigger):
    return {"to": state, "conditions": [{"parameter": trigger, "mode": "if"}]}


# The clips' end events fall where the delayed stand-in for a popup without animation would call
# them (PopupAnimation.h: intro 0.5 s, closing 0.4 s), so a run on the fixed clock reaches each
# step on the same frame either way; the clips run a little past them.


def prestige_confirm_animation():
    """The confirmation pops in; a confirm presses it in and its end performs the prestige, a
    cancel folds it away and its end leaves."""
    n = NAMES
    clips = {"PrestigeConfirmOpen": scale_clip(0.35, POP_IN),
             "PrestigeConfirming": scale_clip(0.45, [1, 0.94, 1, 1], [(0.4, n["kPrestigeConfirmedEvent"])]),
             "PrestigeConfirmClosing": scale_clip(0.45, [1, 1.04, 0.3, 0], [(0.4, n["kPrestigeLeftEvent"])])}
    controllers = {n["kPrestigeConfirmController"]: {
        "parameters": [{"name": n["kPrestigeConfirmTrigger"], "type": "trigger"},
                       {"name": n["kPrestigeCloseTrigger"], "type": "trigger"}],
        "states": [{"name": n["kPrestigeConfirmOpenState"], "clip": "PrestigeConfirmOpen",
                    "transitions": [trigger_to(n["kPrestigeConfirmingState"], n["kPrestigeConfirmTrigger"]),
                                    trigger_to(n["kPrestigeConfirmClosingState"], n["kPrestigeCloseTrigger"])]},
                   {"name": n["kPrestigeConfirmingState"], "clip": "PrestigeConfirming"},
                   {"name": n["kPrestigeConfirmClosingState"], "clip": "PrestigeConfirmClosing"}]}}
    return clips, controllers


def prestige_result_animation():
    """The result pops in, starts its count a moment later and lets collect work when the count
    (a second, the view's count duration) ends; collecting folds it away, the fold's end closing it."""
    n = NAMES
    clips = {"PrestigeResultIntro": scale_clip(1.35, [0.8, 1.04, 1] + [1] * 6,
                                               [(0.3, n["kPrestigeCountEvent"]), (1.3, n["kPrestigeCollectReadyEvent"])]),
             "PrestigeResultClosing": scale_clip(0.45, [1, 1.04, 0.3, 0], [(0.4, n["kPrestigeCollectedEvent"])])}
    controllers = {n["kPrestigeResultController"]: {
        "parameters": [{"name": n["kPrestigeCollectTrigger"], "type": "trigger"}],
        "states": [{"name": n["kPrestigeResultIntroState"], "clip": "PrestigeResultIntro",
                    "transitions": [trigger_to(n["kPrestigeResultClosingState"], n["kPrestigeCollectTrigger"])]},
                   {"name": n["kPrestigeResultClosingState"], "clip": "PrestigeResultClosing"}]}}
    return clips, controllers


def cabbie_reveal_animation():
    """The reveal pops in and its end makes the claim work; a claim folds the cabbie away, the
    fold's end showing the next waiting cabbie (back to the intro) or closing the popup."""
    n = NAMES
    clips = {"RevealIntro": scale_clip(0.55, [0.6, 1.08, 1, 1], [(0.5, n["kRevealClaimReadyEvent"])]),
             "RevealClaiming": scale_clip(0.45, [1, 1.06, 0.9, 0.9], [(0.4, n["kRevealClaimedEvent"])])}
    controllers = {n["kRevealController"]: {
        "parameters": [{"name": n["kRevealClaimTrigger"], "type": "trigger"},
                       {"name": n["kRevealNextTrigger"], "type": "trigger"}],
        "states": [{"name": n["kRevealIntroState"], "clip": "RevealIntro",
                    "transitions": [trigger_to(n["kRevealClaimingState"], n["kRevealClaimTrigger"])]},
                   {"name": n["kRevealClaimingState"], "clip": "RevealClaiming",
                    "transitions": [trigger_to(n["kRevealIntroState"], n["kRevealNextTrigger"])]}]}}
    return clips, controllers


def pop_in_animation(controller, clip):
    """A popup that only pops in (the flow closes it)."""
    return {clip: scale_clip(0.35, POP_IN)}, {controller: {"states": [{"name": NAMES["kPopInState"], "clip": clip}]}}


def still_clip(scale=1, length=0.1):
    return scale_clip(length, [scale, scale])


def child(o, path):
    """The object at `path` (names joined by "/") below `o`."""
    for name in path.split("/"):
        o = next(c for c in o["children"] if c["name"] == name)
    return o


def animator(controller):
    return {"type": "Animator", "controller": NAMES[controller], "cullingMode": "alwaysAnimate"}


def pulse_animation(controller, clip_prefix, triggers, swell=1.08):
    """A panel that rests at its size and swells once on each of `triggers`, back to rest."""
    n = NAMES
    rest, pulse = clip_prefix + "Rest", clip_prefix + "Pulse"
    clips = {rest: still_clip(), pulse: scale_clip(0.3, [1, swell, 1])}
    return clips, {controller: {
        "parameters": [{"name": t, "type": "trigger"} for t in triggers],
        "states": [{"name": n["kPulseRestState"], "clip": rest},
                   {"name": n["kPulseState"], "clip": pulse, "transitions": [{"to": n["kPulseRestState"], "exitTime": 1.0, "duration": 0}]}],
        "anyState": [trigger_to(n["kPulseState"], t) for t in triggers]}}


def merged(*animations):
    clips, controllers = {}, {}
    for c, k in animations:
        clips.update(c)
        controllers.update(k)
    return clips, controllers


def purchase_animation():
    """The district purchase screen: the chosen cabbie's panel, its featured and tag highlights
    and the list's marker swell as they change; the chosen list item stands a little larger."""
    n = NAMES
    selected = n["kPurchaseItemSelectedParameter"]
    item = ({"PurchaseItemNormal": still_clip(), "PurchaseItemChosen": scale_clip(0.2, [1, 1.06])},
            {n["kPurchaseItemController"]: {
                "parameters": [{"name": selected, "type": "bool"}],
                "states": [{"name": n["kPurchaseItemNormalState"], "clip": "PurchaseItemNormal",
                            "transitions": [{"to": n["kPurchaseItemChosenState"], "conditions": [{"parameter": selected, "mode": "if"}]}]},
                           {"name": n["kPurchaseItemChosenState"], "clip": "PurchaseItemChosen",
                            "transitions": [{"to": n["kPurchaseItemNormalState"], "conditions": [{"parameter": selected, "mode": "ifNot"}]}]}]}})
    return merged(pulse_animation(n["kPurchaseSelectionController"], "PurchaseSelection", [n["kPurchaseSelectedTrigger"]], 1.03),
                  pulse_animation(n["kPurchaseHighlightController"], "PurchaseHighlight", [n["kPurchaseHighlightTrigger"]], 1.25),
                  pulse_animation(n["kPurchaseMarkerController"], "PurchaseMarker", [n["kPurchaseItemSelectedTrigger"]], 1.1),
                  item)


def trunk_details_animation():
    """The trunk details: the countdown swells when a video took time off it; the video button
    pops up when a video can be watched and sinks a little when none can."""
    n = NAMES
    reward = ({"TrunkRewardAvailable": scale_clip(0.3, [0.9, 1.08, 1]), "TrunkRewardUnavailable": scale_clip(0.2, [1, 0.96])},
              {n["kTrunkRewardController"]: {
                  "parameters": [{"name": n["kTrunkRewardAvailableTrigger"], "type": "trigger"},
                                 {"name": n["kTrunkRewardUnavailableTrigger"], "type": "trigger"}],
                  "states": [{"name": n["kTrunkRewardUnavailableState"], "clip": "TrunkRewardUnavailable"},
                             {"name": n["kTrunkRewardAvailableState"], "clip": "TrunkRewardAvailable"}],
                  "anyState": [trigger_to(n["kTrunkRewardAvailableState"], n["kTrunkRewardAvailableTrigger"]),
                               trigger_to(n["kTrunkRewardUnavailableState"], n["kTrunkRewardUnavailableTrigger"])]}})
    return merged(pulse_animation(n["kTrunkSpeedUpController"], "TrunkSpeedUp", [n["kTrunkSpeedUpTrigger"]], 1.2), reward)


def trunk_extra_controller():
    """The extra-card button pulses while the extra card can be had."""
    n = NAMES
    clips = {"TrunkExtraIdle": still_clip(),
             "TrunkExtraPulse": dict(scale_clip(1.0, [1, 1.06, 1]), loop=True),
             "TrunkExtraStill": scale_clip(0.2, [1.04, 1])}
    controller = {
        "parameters": [{"name": n["kTrunkExtraAvailableTrigger"], "type": "trigger"},
                       {"name": n["kTrunkExtraUnavailableTrigger"], "type": "trigger"}],
        "states": [{"name": n["kTrunkExtraIdleState"], "clip": "TrunkExtraIdle"},
                   {"name": n["kTrunkExtraAvailableState"], "clip": "TrunkExtraPulse"},
                   {"name": n["kTrunkExtraUnavailableState"], "clip": "TrunkExtraStill"}],
        "anyState": [trigger_to(n["kTrunkExtraAvailableState"], n["kTrunkExtraAvailableTrigger"]),
                     trigger_to(n["kTrunkExtraUnavailableState"], n["kTrunkExtraUnavailableTrigger"])]}
    return clips, controller


def scratch_reveal_controller():
    """A scratch card's content pops up as it is revealed."""
    n = NAMES
    clips = {"ScratchCovered": still_clip(), "ScratchRevealed": scale_clip(0.35, [0.7, 1.1, 1])}
    controller = {
        "parameters": [{"name": n["kScratchRevealTrigger"], "type": "trigger"}],
        "states": [{"name": n["kScratchCoveredState"], "clip": "ScratchCovered",
                    "transitions": [trigger_to(n["kScratchRevealedState"], n["kScratchRevealTrigger"])]},
                   {"name": n["kScratchRevealedState"], "clip": "ScratchRevealed"}]}
    return clips, controller


def trunk_opening_animation():
    extra_clips, extra = trunk_extra_controller()
    scratch_clips, scratch = scratch_reveal_controller()
    clips = dict(extra_clips)
    clips.update(scratch_clips)
    return clips, {NAMES["kTrunkExtraController"]: extra, NAMES["kScratchRevealController"]: scratch}


def pickup_animation():
    """The pickup reward pops in at its show; its amount pops at its show and shrinks at its hide."""
    n = NAMES
    clips = {"PickupWaiting": still_clip(), "PickupShown": scale_clip(0.35, [0.6, 1.08, 1]),
             "PickupAmountIdle": still_clip(), "PickupAmountShown": scale_clip(0.3, [1.25, 1]),
             "PickupAmountHidden": scale_clip(0.3, [1, 0])}
    controllers = {
        n["kPickupController"]: {
            "parameters": [{"name": n["kPickupShowTrigger"], "type": "trigger"}],
            "states": [{"name": n["kPickupWaitingState"], "clip": "PickupWaiting"},
                       {"name": n["kPickupShownState"], "clip": "PickupShown"}],
            "anyState": [trigger_to(n["kPickupShownState"], n["kPickupShowTrigger"])]},
        n["kPickupAmountController"]: {
            "parameters": [{"name": n["kPickupAmountShowTrigger"], "type": "trigger"},
                           {"name": n["kPickupAmountHideTrigger"], "type": "trigger"}],
            "states": [{"name": n["kPickupAmountIdleState"], "clip": "PickupAmountIdle"},
                       {"name": n["kPickupAmountShownState"], "clip": "PickupAmountShown"},
                       {"name": n["kPickupAmountHiddenState"], "clip": "PickupAmountHidden"}],
            "anyState": [trigger_to(n["kPickupAmountShownState"], n["kPickupAmountShowTrigger"]),
                         trigger_to(n["kPickupAmountHiddenState"], n["kPickupAmountHideTrigger"])]}}
    return clips, controllers


def info_animation():
    """The information panel pops in; a duration it shows pulses its line once the panel stands."""
    n = NAMES
    clips = {"InfoOpen": scale_clip(0.35, POP_IN),
             "InfoDuration": {"length": 0.5, "loop": False,
                              "curves": [{"path": "Duration", "property": "localScale", "values": [[1, 1, 1], [1.2, 1.2, 1], [1, 1, 1]]}]}}
    controllers = {n["kInfoController"]: {
        "parameters": [{"name": n["kInfoDurationTrigger"], "type": "trigger"}],
        "states": [{"name": n["kInfoOpenState"], "clip": "InfoOpen",
                    "transitions": [dict(trigger_to(n["kInfoDurationState"], n["kInfoDurationTrigger"]), exitTime=1)]},
                   {"name": n["kInfoDurationState"], "clip": "InfoDuration"}]}}
    return clips, controllers


def script(cls, fields):
    return {"type": "Script", "class": cls, "fields": fields}


# ---- the popups -----------------------------------------------------------------------------

def popup_host():
    """The popup machine's host: the dispatcher and the message popup's queue."""
    return {"objects": [node("PopupHost", [script("PopupDispatcher", {}), script("PopupQueue", {}), script("HomeEventDirector", {})])]}


def message_popup():
    p = "MessagePopup/Panel"
    teller = node("Teller", [rect(), element(width=240), vstack(8, 0, "middleCenter")], [
        node("Portrait", [rect(size=(200, 200)), image("Pop/Cabbie"), element(200, 200)]),
        node("Narrator", [rect(size=(200, 200)), image("Ui/Badge", GOLD), element(200, 200)], active=False),
        kit_text("Name", element(44), SOFT_INK, most=34)])
    words = node("Words", [rect(), element(flex_w=1), vstack(10, 0)], [
        kit_text("Title", element(56), INK, "middleLeft", most=44),
        node("Body", [rect(), element(flex_h=1), {"type": "CanvasRenderer"},
                      {"type": "Script", "class": "TextKit.KitUiText",
                       "fields": {"m_Color": list(SOFT_INK), "m_RaycastTarget": False,
                                  "m_FontData": {"alignment": "upperLeft", "bestFit": True, "minSize": 8, "maxSize": 32, "richText": True}}},
                      script("UiTypewriterText", {"text": ref(p + "/Story/Words/Body")})]),
        row("Buttons", [button(p + "/Story/Words/Buttons/Continue", "popup.continue", [("MessagePopup/Panel", "MessagePopup", "OnContinue")])],
            height=84)])
    story = node("Story", [rect(), element(flex_h=1), hstack(24, 0, "upperLeft", expand_w=False)], [teller, words])
    body = panel("Panel", (900, 440), [story], comps=[{"type": "Animator", "controller": NAMES["kMessageController"]}, script("MessagePopup", {
        "titleText": ref(p + "/Story/Words/Title"), "bodyText": ref(p + "/Story/Words/Body"),
        "nameText": ref(p + "/Story/Teller/Name"), "portrait": ref(p + "/Story/Teller/Portrait"),
        "narratorPanel": ref(p + "/Story/Teller/Narrator", "Image"), "narratorObject": ref(p + "/Story/Teller/Narrator"),
        "placeholderSprite": {"sprite": "Pop/Cabbie"}, "typewriter": ref(p + "/Story/Words/Body", "UiTypewriterText"), "animator": ref(p)})])
    return scene("MessagePopup", ORDER_MESSAGE, [body], animation=message_animation())


def message_dialog():
    p = "MessageDialog/Panel"
    body = panel("Panel", (720, 420), [
        kit_text("Title", element(60), INK, most=46),
        kit_text("Body", element(flex_h=1), SOFT_INK, most=34),
        row("Buttons", [button(p + "/Buttons/Button", None, trigger="closeDialog")])],
        comps=[script("MessageDialog", {"titleText": ref(p + "/Title"), "bodyText": ref(p + "/Body"),
                                        "buttonText": ref(p + "/Buttons/Button/Caption")})])
    return scene("MessageDialog", ORDER_MESSAGE, [body])


def info_panel():
    p = "InfoPanel/Panel"
    body = panel("Panel", (760, 520), [
        kit_text("Title", element(56), INK, most=44),
        kit_text("Subtitle", element(40), SOFT_INK, most=30),
        node("Picture", [rect(size=(140, 140)), image("Ui/Boost"), element(140)], active=False),
        kit_text("Body", element(flex_h=1), SOFT_INK, most=30),
        kit_text("Duration", element(40), INK, most=30),
        kit_text("Note", element(36), SOFT_INK, most=26),
        row("Buttons", [button(p + "/Buttons/Close", "popup.ok", trigger="closeInfoPanel")]),
        node("RewardSource", [rect(size=(10, 10)), element(1)])],
        comps=[script("InfoPanel", {"text1": ref(p + "/Title"), "text2": ref(p + "/Subtitle"), "bodyText": ref(p + "/Body"),
                                    "text4": ref(p + "/Note"), "image": ref(p + "/Picture"), "durationText": ref(p + "/Duration"),
                                    "rewardSource": ref(p + "/RewardSource"), "animator": ref(p)}),
               {"type": "Animator", "controller": NAMES["kInfoController"]}])
    return scene("InfoPanel", ORDER_POPUP, [body], animation=info_animation())


def multiplier_purchase():
    p = "MultiplierPurchase/Panel"
    step = node("Step", [rect(), element(110), hstack(24)], [
        kit_text("Current", element(90, 200), INK, most=72),
        picture("Arrow", "Ui/Boost", (80, 80)),
        kit_text("Next", element(90, 200), (0.2, 0.55, 0.25, 1), most=72)])
    body = panel("Panel", (760, 480), [
        kit_text("Title", element(56), INK, key="boost_purchase.title", most=44),
        kit_text("Text", element(40), SOFT_INK, key="boost_purchase.text", most=30),
        step,
        row("Price", [picture("Gem", "Ui/Premium", (56, 56)), kit_text("Amount", element(56, 200), INK, "middleLeft", most=44)], 64),
        row("Buttons", [button(p + "/Buttons/Close", "popup.close", [(p, "MultiplierPurchasePanel", "OnClose")], GREY),
                        button(p + "/Buttons/Buy", "popup.buy", [(p, "MultiplierPurchasePanel", "OnBuy")])])],
        comps=[{"type": "Animator", "controller": NAMES["kMultiplierController"]},
               script("MultiplierPurchasePanel", {"priceText": ref(p + "/Price/Amount"), "currentText": ref(p + "/Step/Current"),
                                                  "nextText": ref(p + "/Step/Next")})])
    return scene("MultiplierPurchase", ORDER_POPUP, [body], animation=pop_in_animation(NAMES["kMultiplierController"], "MultiplierOpen"))


def prestige_confirm():
    p = "PrestigeConfirm/Panel"
    body = panel("Panel", (760, 480), [
        kit_text("Title", element(60), INK, key="prestige_confirm.title", most=46),
        kit_text("Text", element(flex_h=1), SOFT_INK, key="prestige_confirm.text", most=30),
        row("Reward", [picture("Crown", "Pop/Crown", (72, 72)), kit_text("Value", element(72, 360), (0.75, 0.5, 0.05, 1), "middleLeft", most=56)], 90),
        row("Buttons", [button(p + "/Buttons/Cancel", "popup.cancel", [(p, "PrestigeConfirmPanel", "OnCancel")], GREY),
                        button(p + "/Buttons/Confirm", "prestige_confirm.confirm", [(p, "PrestigeConfirmPanel", "OnConfirm")])])],
        comps=[{"type": "Animator", "controller": NAMES["kPrestigeConfirmController"]},
               script("PrestigeConfirmPanel", {"rewardText": ref(p + "/Reward/Value"), "animator": ref(p)})])
    return scene("PrestigeConfirm", ORDER_POPUP, [body], animation=prestige_confirm_animation())


def prestige_result():
    v = "PrestigeResult/View"
    teller = node("Teller", [rect(), element(width=220), vstack(8, 0, "middleCenter")], [
        node("Portrait", [rect(size=(190, 190)), image("Pop/Cabbie"), element(190, 190)]),
        node("Narrator", [rect(size=(190, 190)), image("Ui/Badge", GOLD), element(190, 190)], active=False),
        kit_text("Name", element(40), SOFT_INK, most=32)])
    words = node("Words", [rect(), element(flex_w=1), vstack(10, 0)], [
        kit_text("Heading", element(52), INK, "middleLeft", key="prestige_result.title", most=42),
        kit_text("Message", element(flex_h=1), SOFT_INK, "upperLeft", most=30),
        node("Multiplier", [rect(), element(90), hstack(12, 0, "middleLeft")], [
            picture("Crown", "Pop/Crown", (72, 72)), kit_text("Value", element(80, 320), (0.75, 0.5, 0.05, 1), "middleLeft", most=64)])])
    view = panel("View", (900, 480), [
        node("Story", [rect(), element(flex_h=1), hstack(24, 0, "upperLeft")], [teller, words]),
        row("Buttons", [button(v + "/Buttons/Collect", "popup.collect", [(v, "PrestigeResultView", "Collect")])])],
        comps=[{"type": "Animator", "controller": NAMES["kPrestigeResultController"]}, script("PrestigeResultView", {
            "popup": ref("PrestigeResult", "PrestigeResultPopup"), "portrait": ref(v + "/Story/Teller/Portrait"),
            "narratorPanel": ref(v + "/Story/Teller/Narrator", "Image"), "placeholder": {"sprite": "Pop/Cabbie"},
            "nameText": ref(v + "/Story/Teller/Name"), "messageText": ref(v + "/Story/Words/Message"),
            "valueText": ref(v + "/Story/Words/Multiplier/Value"), "animator": ref(v)})], active=False)
    return scene("PrestigeResult", ORDER_POPUP, [view], root_comps=[script("PrestigeResultPopup", {"view": ref(v, "PrestigeResultView")})],
                 animation=prestige_result_animation())


def cabbie_reveal():
    p = "CabbieReveal/Panel"
    layers = node("Portrait", [rect(size=(260, 260)), element(260, 260)], [
        node("Back", [rect(**FILL), image("Ui/Glow", GOLD)]),
        node("Middle", [rect(**FILL, size=(-30, -30)), image("Pop/Cabbie")]),
        node("Front", [rect(**FILL, size=(-30, -30)), image("Pop/Cabbie", (1, 1, 1, 0.0))])])
    words = node("Words", [rect(), element(flex_w=1), vstack(10, 0)], [
        kit_text("Heading", element(48), SOFT_INK, "middleLeft", key="reveal.title", most=36),
        kit_text("Name", element(64), INK, "middleLeft", most=56),
        kit_text("Count", element(40), (0.75, 0.5, 0.05, 1), "middleLeft", most=32),
        kit_text("Description", element(flex_h=1), SOFT_INK, "upperLeft", most=28)])
    body = panel("Panel", (880, 480), [
        node("Cabbie", [rect(), element(flex_h=1), hstack(28, 0, "middleLeft")], [layers, words]),
        row("Buttons", [button(p + "/Buttons/Claim", "reveal.claim", [(p, "NewCabbieReveal", "OnClaim")])])],
        comps=[{"type": "Animator", "controller": NAMES["kRevealController"]}, script("NewCabbieReveal", {
            "nameText": ref(p + "/Cabbie/Words/Name"), "portraitLayer1": ref(p + "/Cabbie/Portrait/Back"),
            "portraitLayer2": ref(p + "/Cabbie/Portrait/Middle"), "portraitLayer3": ref(p + "/Cabbie/Portrait/Front"),
            "placeholder": {"sprite": "Pop/Cabbie"}, "countText": ref(p + "/Cabbie/Words/Count"),
            "descriptionText": ref(p + "/Cabbie/Words/Description"), "animator": ref(p)})])
    return scene("CabbieReveal", ORDER_POPUP, [body], animation=cabbie_reveal_animation())


def rewarded_ad():
    r = "RewardedAd/Root"
    # The art stands above the playing panel, which would hide it in the middle.
    art = node("Art", [rect(size=(520, 260), pos=(0, 175)), {"type": "CanvasGroup", "alpha": 0},
                       image("Ui/Panel", (0.15, 0.16, 0.22, 1))],
               [node("Image", [rect(**FILL, size=(-24, -24)), image("AdArt")])])
    root = panel("Root", (720, 300), [
        row("Icon", [picture("Video", "Pop/Video", (96, 96))], 96),
        kit_text("Text", element(48), INK, key="ad.playing", most=36),
        row("Buttons", [button(r + "/Buttons/Close", "popup.close", [("RewardedAd", "RewardedAdScreen", "OnFirstButton")], GREY),
                        button(r + "/Buttons/Skip", "ad.skip", [("RewardedAd", "RewardedAdScreen", "OnSecondButton")], GREY)])],
        comps=[{"type": "Animator", "controller": NAMES["kRewardedAdController"]}], active=False)
    root["components"][0]["anchoredPosition"] = [0, -105]
    waiting = kit_text("Waiting", None, (1, 1, 1, 0.9), key="ad.waiting", most=36, place=rect(amin=(0, 0), amax=(1, 0), pos=(0, 60), size=(-80, 60), pivot=(0.5, 0)))
    return scene("RewardedAd", ORDER_AD, [art, root, waiting],
                 root_comps=[script("RewardedAdScreen", {"canvasGroup": ref("RewardedAd/Art", "CanvasGroup"), "root": ref(r),
                                                         "waitingObject": ref("RewardedAd/Waiting"),
                                                         "artImage": ref("RewardedAd/Art/Image")})],
                 shade=0.7, sprites=("AdArt",),
                 animation=pop_in_animation(NAMES["kRewardedAdController"], "RewardedAdOpen"))


def offline_earnings():
    p = "OfflineEarnings/Panel"
    offer = node("Offer", [rect(), element(64), hstack(12)], [
        picture("Video", "Pop/Video", (56, 56)), kit_text("Text", element(48, 480), SOFT_INK, "middleLeft", key="offline.offer", most=30)])
    doubled = node("Doubled", [rect(), element(150), vstack(8, 0, "middleCenter")], [
        kit_text("Caption", element(52), (0.2, 0.55, 0.25, 1), most=44),
        row("Buttons", [button(p + "/Doubled/Buttons/Collect", "popup.collect", [(p, "OfflineEarningsPopup", "Collect")], GREEN)])],
        active=False)
    body = panel("Panel", (820, 520), [
        kit_text("Title", element(84), INK, most=38),
        row("Amount", [picture("Cash", "Ui/Cash", (72, 72)), kit_text("Value", element(80, 420), (0.2, 0.55, 0.25, 1), "middleLeft", most=64)], 96),
        kit_text("Away", element(36), SOFT_INK, most=28),
        offer,
        row("Buttons", [button(p + "/Buttons/WatchAd", "offline.watch", [(p, "OfflineEarningsPopup", "WatchAd")], GOLD, 300,
                               extra=[picture("Icon", "Pop/Video", (48, 48), layout=False, place=rect((0, 0.5), (0, 0.5), (34, 2), (48, 48)))]),
                        button(p + "/Buttons/Collect", "popup.collect", [(p, "OfflineEarningsPopup", "Collect")], GREEN)]),
        doubled,
        kit_text("Note", element(36), SOFT_INK, most=26, active=False),
        node("FlySource", [rect(size=(10, 10)), element(1)])],
        comps=[{"type": "Animator", "controller": NAMES["kOfflineController"]}, script("OfflineEarningsPopup", {
            "titleText": ref(p + "/Title"), "amountText": ref(p + "/Amount/Value"), "doubledCaption": ref(p + "/Doubled/Caption"),
            "doubledNote": ref(p + "/Note"), "awayText": ref(p + "/Away"), "offerObject": ref(p + "/Offer"),
            "doubledObject": ref(p + "/Doubled"), "watchAdObject": ref(p + "/Buttons/WatchAd"),
            "collectObject": ref(p + "/Buttons/Collect"), "flySource": ref(p + "/FlySource"), "popupAnimator": ref(p)})])
    return scene("OfflineEarnings", ORDER_POPUP, [body], animation=offline_animation())


def scratch_card(base, name, active=True):
    """A reward card under a scratchable cover: a cabbie card, or a currency or cash amount."""
    c = base + "/" + name
    stars = [picture("Star%d" % i, "Pop/Star", (26, 26), GOLD, layout=False, place=rect((0.5, 1), (0.5, 1), (-36 + 24 * i, -20), (26, 26)), active=False)
             for i in range(4)]
    reveal = {"type": "Animator", "controller": NAMES["kScratchRevealController"]}
    cabbie = node("Cabbie", [rect(**FILL), dict(reveal)], [
        # The cards' count on a line of its own between the stars and the portrait, large enough
        # to read: the trunk's details promise the cards of all its faces together.
        node("Portrait", [rect((0.5, 0.5), (0.5, 0.5), (0, 0), (120, 120)), image("Pop/Cabbie")]),
        kit_text("Amount", None, INK, most=44, place=rect((0, 1), (1, 1), (0, -36), (-20, 48), (0.5, 1))),
        # The bar fills by the cabbie's cards towards the next level while it still collects.
        node("Progress", [rect((0.1, 0), (0.9, 0), (0, 16), (0, 26), (0.5, 0)), image("Ui/Bar", GREY),
                          script("FillBar", {"fill": ref(c + "/Cabbie/Progress/Fill")})], [
            node("Fill", [rect(**FILL), image("Ui/Bar", GREEN)]),
            kit_text("Cards", None, INK, most=20)]),
        node("Collecting", [rect((0, 0), (1, 0), (0, 44), (0, 4), (0.5, 0))]),
        node("Ready", [rect((0.1, 0), (0.9, 0), (0, 16), (0, 26), (0.5, 0)), image("Ui/Bar", GOLD)], active=False),
        node("New", [rect((1, 1), (1, 1), (-20, -20), (52, 52)), image("Ui/Badge")], active=False)] + stars, active=False)
    currency = node("Currency", [rect(**FILL), dict(reveal)], [
        node("Icon", [rect((0.5, 0.5), (0.5, 0.5), (0, 24), (110, 110)), image("Ui/Premium")]),
        kit_text("Amount", None, INK, most=40, place=rect((0, 0), (1, 0), (0, 24), (-20, 48), (0.5, 0)))], active=False)
    shine = node("Shine", [rect(**FILL), image("Ui/Glow", (1, 1, 1, 0.6))], active=False)
    cover_image = image("ScratchCover", raycast=True)
    cover_image["preserveAspect"] = False  # the foil covers the whole card
    cover = node("Cover", [rect(**FILL, size=(-8, -8)), cover_image])
    fields = {
        "cabbieContent": ref(c + "/Cabbie"), "cabbieImage": ref(c + "/Cabbie/Portrait"), "cardAmountText": ref(c + "/Cabbie/Amount"),
        "cardsText": ref(c + "/Cabbie/Progress/Cards"), "cardsBar": ref(c + "/Cabbie/Progress", "FillBar"),
        "collectingObject": ref(c + "/Cabbie/Collecting"), "readyObject": ref(c + "/Cabbie/Ready"), "newBadge": ref(c + "/Cabbie/New"),
        "rarityStars": [ref(c + "/Cabbie/Star%d" % i) for i in range(4)], "revealObjects": [ref(c + "/Shine")],
        "cover": ref(c + "/Cover"), "currencyContent": ref(c + "/Currency"),
        "currencyIcon": ref(c + "/Currency/Icon"), "cashSprite": {"sprite": "Ui/Cash"},
        "amountText": ref(c + "/Currency/Amount"),
        "cabbieRevealAnimator": ref(c + "/Cabbie"), "currencyRevealAnimator": ref(c + "/Currency")}
    return node(name, [rect(size=(220, 300)), image("Ui/Panel", WHITE), element(300, 220), script("ScratchCard", fields)],
                [cabbie, currency, shine, cover], active=active)


def trunk_opening():
    p = "TrunkOpening/Panel"
    cards = node("Cards", [rect(), element(310), hstack(24)], [scratch_card(p + "/Scratching/Cards", "Card%d" % i) for i in range(3)])
    scratching = node("Scratching", [rect(), element(flex_h=1), vstack(12, 0)], [
        kit_text("Hint", element(40), SOFT_INK, key="trunk.opening.scratch", most=30),
        cards,
        row("Buttons", [button(p + "/Scratching/Buttons/RevealAll", "trunk.opening.reveal_all", [(p, "TrunkOpeningScreen", "OnRevealAllTap")])])])
    finished = node("Finished", [rect(), element(100), vstack(8, 0, "middleCenter")], [
        row("Buttons", [button(p + "/Finished/Buttons/Close", "popup.collect", [(p, "TrunkOpeningScreen", "OnCloseTap"), (p, "TrunkRewardHandOff", "OnClose")], GREEN)])],
        active=False)
    bonus = node("Bonus", [rect((1, 0.5), (1, 0.5), (150, 0), (240, 380)), image("Ui/Panel", CARD, raycast=True), vstack(10, 16)], [
        kit_text("Text", element(60), SOFT_INK, key="trunk.opening.bonus", most=26),
        button(p + "/Bonus/Extra", "trunk.opening.extra", [(p, "TrunkOpeningScreen", "OnExtraTap")], GOLD, 200, 80)], active=False)
    extra = bonus["children"][1]
    extra["components"] += [script("InteractableTint", {"target": ref(p + "/Bonus/Extra", "Button")}), script("StateTint", {}),
                            {"type": "Animator", "controller": NAMES["kTrunkExtraController"]}]
    bonus_card = scratch_card(p, "BonusCard", active=False)
    bonus_card["components"][0] = rect((1, 0.5), (1, 0.5), (150, 0), (220, 300))
    effects = [node("Sparkle%d" % i, [rect(size=(10, 10)),
                                      {"type": "ParticleSystem", "duration": 0.6, "looping": False, "playOnAwake": False,
                                       "simulationSpace": "local", "maxParticles": 24, "startLifetime": [0.3, 0.6],
                                       "startSpeed": [60, 160], "startSize": [14, 30], "startColor": [1, 0.95, 0.6, 1],
                                       "gravityModifier": 0, "emission": {"rate": 0, "bursts": [{"time": 0, "count": 10, "maxCount": 14}]},
                                       "shape": {"type": "circle", "radius": 8},
                                       "colorOverLifetime": {"from": [1, 1, 1, 1], "to": [1, 1, 1, 0]}},
                                      # The builder adds a renderer only for its own graphics; a scripted one names it.
                                      {"type": "CanvasRenderer"},
                                      script("UIParticleGraphic", {"sprite": {"sprite": "Pop/Sparkle"}, "m_RaycastTarget": False})],
                       active=False) for i in range(3)]
    body = panel("Panel", (880, 610), [
        node("Head", [rect(), element(80), hstack(16)], [
            node("Trunk", [rect(size=(72, 72)), image("TrunkOpen"), element(72, 72)]),
            kit_text("Title", element(60, 420), INK, key="trunk.opening.title", most=44)]),
        scratching, finished, bonus, bonus_card, node("Effects", [rect(**FILL), element(0)], effects)],
        comps=[script("TrunkOpeningScreen", {
            "cards": [ref(p + "/Scratching/Cards/Card%d" % i, "ScratchCard") for i in range(3)],
            "bonusObject": ref(p + "/Bonus"), "scratchingPanel": ref(p + "/Scratching/Buttons"), "finishedPanel": ref(p + "/Finished"),
            "revealAllButton": ref(p + "/Scratching/Buttons/RevealAll", "Button"), "bonusCard": ref(p + "/BonusCard", "ScratchCard"),
            "trunkImage": ref(p + "/Head/Trunk"), "extraButtonImage": ref(p + "/Bonus/Extra"),
            "availableSprite": {"sprite": "Ui/Button"}, "unavailableSprite": {"sprite": "Ui/Bar"},
            "extraTint": ref(p + "/Bonus/Extra", "InteractableTint"), "extraAnimator": ref(p + "/Bonus/Extra"), "extraStateTint": ref(p + "/Bonus/Extra", "StateTint"),
            "effects": [ref(p + "/Effects/Sparkle%d" % i, "ParticleSystem") for i in range(3)]}),
            # Once closed, the revealed rewards go on to the reward reveal one by one.
            script("TrunkRewardHandOff", {"screen": ref(p, "TrunkOpeningScreen")})])
    # The bonus offer and its card stand beside the panel, outside its stack.
    for o in (bonus, bonus_card):
        o["components"].append({"type": "LayoutElement", "ignoreLayout": True})
    return scene("TrunkOpening", ORDER_POPUP, [body], sprites=("ScratchCover", "TrunkOpen"), animation=trunk_opening_animation())


def reward_entry_views():
    pv = "TrunkRewardPreview/Panel"
    preview = panel("Panel", (720, 460), [
        kit_text("Title", element(56), INK, key="trunk.reward.title", most=44),
        node("Pictures", [rect(), element(150), hstack(0)], [
            picture("First", "Ui/Trunk", (140, 140)), picture("Second", "Ui/Premium", (140, 140), active=False)]),
        kit_text("Reward", element(flex_h=1), SOFT_INK, most=34),
        row("Buttons", [button(pv + "/Buttons/Close", "popup.close", [(pv, "RewardPreviewView", "OnClose")], GREY, trigger="closeRewardPreview"),
                        button(pv + "/Buttons/WatchAd", "trunk.reward.watch", [(pv, "RewardPreviewView", "OnWatchAd")])])],
        comps=[script("RewardPreviewView", {"rewardText": ref(pv + "/Reward"), "firstPicture": ref(pv + "/Pictures/First"),
                                            "secondPicture": ref(pv + "/Pictures/Second")})])
    rv = "TrunkRewardReveal/Panel"
    reveal = panel("Panel", (720, 460), [
        kit_text("Title", element(56), INK, key="trunk.reward.title", most=44),
        node("Pictures", [rect(), element(150), hstack(0)], [
            picture("First", "Ui/Trunk", (140, 140)), picture("Second", "Ui/Premium", (140, 140), active=False),
            node("Third", [rect(size=(140, 140)), image("Ui/Glow", GOLD), {"type": "LayoutElement", "ignoreLayout": True}])]),
        kit_text("Reward", element(flex_h=1), SOFT_INK, most=34),
        row("Buttons", [button(rv + "/Buttons/Collect", "popup.collect", [(rv, "RewardRevealView", "Collect")], GREEN)]),
        node("Targets", [rect(size=(10, 10)), element(1)], [node(n, [rect(size=(10, 10))]) for n in ("First", "Second", "Normal", "Alternate")])],
        comps=[script("RewardRevealView", {
            "rewardText": ref(rv + "/Reward"), "firstPicture": ref(rv + "/Pictures/First"), "secondPicture": ref(rv + "/Pictures/Second"),
            "thirdObject": ref(rv + "/Pictures/Third"), "firstTarget": ref(rv + "/Targets/First"), "secondTarget": ref(rv + "/Targets/Second"),
            "normalTarget": ref(rv + "/Targets/Normal"), "alternateTarget": ref(rv + "/Targets/Alternate")})])
    cv = "CatalogueReward/Panel"
    catalogue = panel("Panel", (640, 440), [
        kit_text("Title", element(56), INK, key="catalogue_reward.title", most=44),
        row("Picture", [picture("Picture", "Ui/Premium", (150, 150))], 150),
        kit_text("Amount", element(64), (0.2, 0.55, 0.25, 1), most=56),
        row("Buttons", [button(cv + "/Buttons/Continue", "popup.continue", [(cv, "CatalogueRewardView", "OnContinue")])]),
        node("FlySource", [rect(size=(10, 10)), element(1)])],
        comps=[script("CatalogueRewardView", {"amountText": ref(cv + "/Amount"), "picture": ref(cv + "/Picture/Picture"),
                                              "flySource": ref(cv + "/FlySource")})])
    # The reveal shows one reward after another in its cached scene: hidden, its view waits for the next.
    return (scene("TrunkRewardPreview", ORDER_POPUP, [preview]),
            scene("TrunkRewardReveal", ORDER_POPUP, [reveal], behaviours=[(rv, "RewardRevealView")]),
            scene("CatalogueReward", ORDER_POPUP, [catalogue]))


def action_popup(root="ActionPopup", order=ORDER_POPUP, close="closeActionPopup"):
    p = root + "/Panel"
    # The button stands straight in the panel's stack (its own width, in the middle).
    body = panel("Panel", (820, 440), [
        node("Story", [rect(), element(flex_h=1, flex_w=1), hstack(24, 0, "upperLeft")], [
            picture("Picture", "Pop/Cabbie", (180, 180)),
            node("Words", [rect(), element(flex_w=1), vstack(10, 0)], [
                kit_text("Title", element(56), INK, "middleLeft", most=44),
                kit_text("Body", element(flex_h=1), SOFT_INK, "upperLeft", most=30)])]),
        button(p + "/Confirm", "popup.ok", trigger=close)],
        comps=[script("ActionPopup", {"titleText": ref(p + "/Story/Words/Title"), "bodyText": ref(p + "/Story/Words/Body"),
                                      "button": ref(p + "/Confirm", "Button"), "captionText": ref(p + "/Confirm/Caption"),
                                      "picture": ref(p + "/Story/Picture")})], expand_w=False)
    return scene(root, order, [body])


def choice_popup():
    p = "ChoicePopup/Panel"
    body = panel("Panel", (820, 440), [
        node("Story", [rect(), element(flex_h=1), hstack(24, 0, "upperLeft")], [
            picture("Picture", "Pop/Cabbie", (180, 180)),
            node("Words", [rect(), element(flex_w=1), vstack(10, 0)], [
                kit_text("Title", element(56), INK, "middleLeft", most=44),
                kit_text("Body", element(flex_h=1), SOFT_INK, "upperLeft", most=30)])]),
        row("Buttons", [button(p + "/Buttons/Second", "popup.cancel", color=GREY, trigger="closeChoicePopup"),
                        button(p + "/Buttons/First", "popup.ok", trigger="closeChoicePopup")])],
        comps=[script("ChoicePopup", {"titleText": ref(p + "/Story/Words/Title"), "bodyText": ref(p + "/Story/Words/Body"),
                                      "firstButton": ref(p + "/Buttons/First", "Button"), "secondButton": ref(p + "/Buttons/Second", "Button"),
                                      "firstCaptionText": ref(p + "/Buttons/First/Caption"),
                                      "secondCaptionText": ref(p + "/Buttons/Second/Caption"), "picture": ref(p + "/Story/Picture")})])
    return scene("ChoicePopup", ORDER_POPUP, [body])


def cost_prompt():
    p = "CostPrompt/Panel"
    body = panel("Panel", (760, 480), [
        kit_text("Title", element(56), INK, most=44),
        node("Story", [rect(), element(flex_h=1), hstack(20, 0, "middleLeft")], [
            picture("Picture", "Ui/Premium", (140, 140), active=False),
            node("Lines", [rect(), element(flex_w=1), vstack(8, 0)], [
                kit_text("First", element(44), SOFT_INK, "middleLeft", most=32),
                kit_text("Second", element(44), SOFT_INK, "middleLeft", most=32),
                node("Flag", [rect(size=(40, 40)), image("Pop/Check", GREEN), element(40, 40)], active=False)])]),
        row("Cost", [picture("Gem", "Ui/Premium", (52, 52)), kit_text("Amount", element(52, 220), INK, "middleLeft", most=44)], 60),
        row("Buttons", [button(p + "/Buttons/Cancel", "popup.cancel", color=GREY, trigger="closeCostPrompt"),
                        button(p + "/Buttons/Confirm", "popup.confirm", [(p, "CostPrompt", "OnConfirm")])])],
        comps=[script("CostPrompt", {"titleText": ref(p + "/Title"), "firstLineText": ref(p + "/Story/Lines/First"),
                                     "secondLineText": ref(p + "/Story/Lines/Second"), "flagObject": ref(p + "/Story/Lines/Flag"),
                                     "costText": ref(p + "/Cost/Amount"), "picture": ref(p + "/Story/Picture")})])
    return scene("CostPrompt", ORDER_POPUP, [body])


def social_prompt():
    p = "SocialPrompt/Panel"
    body = panel("Panel", (720, 420), [
        kit_text("Title", element(56), INK, key="social.prompt.title", most=44),
        kit_text("Text", element(flex_h=1), SOFT_INK, key="social.prompt.text", most=30),
        row("Buttons", [button(p + "/Buttons/Decline", "social.prompt.decline", [(p, "SocialSignInPrompt", "OnDecline")], GREY),
                        button(p + "/Buttons/Accept", "social.prompt.accept", [(p, "SocialSignInPrompt", "OnAccept")])])],
        comps=[script("SocialSignInPrompt", {})])
    return scene("SocialPrompt", ORDER_POPUP, [body])


def trunk_details():
    """A trunk's contents and what can be done with it; the component wires its own buttons."""
    p = "TrunkDetails/Panel"
    contents = node("Contents", [rect(), element(flex_h=1), hstack(24, 0, "upperLeft")], [
        picture("Icon", "Ui/Trunk", (150, 150)),
        node("Lines", [rect(), element(flex_w=1), vstack(6, 0)], [
            kit_text("Cash", element(40), INK, "middleLeft", most=30),
            # One of the two layouts shows, each with its own line of the cards.
            node("NoGuarantee", [rect(), element(80), vstack(4, 0)], [
                kit_text("Cards", element(40), INK, "middleLeft", most=30),
                kit_text("Text", element(36), SOFT_INK, "middleLeft", key="trunk.details.no_guarantee", most=26)]),
            node("Guarantee", [rect(), element(80), vstack(4, 0)], [
                kit_text("Cards", element(40), INK, "middleLeft", most=30),
                kit_text("Guaranteed", element(36), (0.75, 0.5, 0.05, 1), "middleLeft", most=26)]),
            kit_text("Duration", element(36), SOFT_INK, "middleLeft", most=26),
            kit_text("Countdown", element(36), (0.75, 0.5, 0.05, 1), "middleLeft", most=28)])])
    # The gem stands at the left, where the caption leaves room for an icon.
    open_badge = node("Badge", [rect((0, 0.5), (0, 0.5), (32, 2), (44, 44)), image("Ui/Premium")])
    actions = row("Actions", [
        button(p + "/Actions/SpeedUp", None, width=230, name="SpeedUp",
               extra=[picture("Icon", "Pop/Video", (44, 44), layout=False, place=rect((0, 0.5), (0, 0.5), (32, 2), (44, 44)))]),
        button(p + "/Actions/Start", "trunk.details.start", width=200, color=GREEN),
        button(p + "/Actions/Open", "trunk.details.open", width=200, extra=[open_badge]),
        kit_text("Full", element(60, 200), SOFT_INK, key="trunk.details.full", most=26)], 90, spacing=16)
    for b in actions["children"][:3]:
        b["components"].append(script("InteractableTint", {"target": ref(p + "/Actions/" + b["name"], "Button")}))
    actions["children"][0]["components"] += [script("StateTint", {}), animator("kTrunkRewardController")]
    child(contents, "Lines/Countdown")["components"].append(animator("kTrunkSpeedUpController"))
    body = panel("Panel", (880, 500), [
        kit_text("Title", element(60), INK, most=46), contents,
        row("Price", [picture("Gem", "Ui/Premium", (48, 48)), kit_text("Amount", element(48, 220), INK, "middleLeft", most=40)], 52),
        actions],
        comps=[script("TrunkDetailsPopup", {
            "titleText": ref(p + "/Title"), "cashText": ref(p + "/Contents/Lines/Cash"), "cardsText": ref(p + "/Contents/Lines/NoGuarantee/Cards"),
            "secondCardsText": ref(p + "/Contents/Lines/Guarantee/Cards"), "guaranteedText": ref(p + "/Contents/Lines/Guarantee/Guaranteed"),
            "countdownText": ref(p + "/Contents/Lines/Countdown"), "priceText": ref(p + "/Price/Amount"),
            "durationText": ref(p + "/Contents/Lines/Duration"), "capacityObject": ref(p + "/Actions/Start"),
            "openObject": ref(p + "/Actions/Open"), "priceObject": ref(p + "/Price"), "noGuaranteeObject": ref(p + "/Contents/Lines/NoGuarantee"),
            "guaranteeObject": ref(p + "/Contents/Lines/Guarantee"), "priceBadge": ref(p + "/Actions/Open/Badge"),
            "fullObject": ref(p + "/Actions/Full"), "icon": ref(p + "/Contents/Icon"), "rewardLabel": ref(p + "/Actions/SpeedUp/Caption"),
            "rewardImage": ref(p + "/Actions/SpeedUp"), "availableSprite": {"sprite": "Ui/Button"}, "unavailableSprite": {"sprite": "Ui/Bar"},
            "rewardTint": ref(p + "/Actions/SpeedUp", "InteractableTint"), "rewardStateTint": ref(p + "/Actions/SpeedUp", "StateTint"),
            "openButton": ref(p + "/Actions/Open", "Button"), "startButton": ref(p + "/Actions/Start", "Button"),
            "rewardButton": ref(p + "/Actions/SpeedUp", "Button"), "speedUpAnimator": ref(p + "/Contents/Lines/Countdown"),
            "rewardAnimator": ref(p + "/Actions/SpeedUp")})])
    close = node("Close", [rect((0.5, 0.5), (0.5, 0.5), (420, 230), (72, 72)), image("Pop/Close", raycast=True),
                           {"type": "Button", "onClick": calls(("TrunkDetails/Close", "ScreenTriggers", "Close", "closeTrunkDetails"))},
                           script("ScreenTriggers", {})])
    return scene("TrunkDetails", ORDER_POPUP, [body, close], animation=trunk_details_animation())


def district_purchase():
    """Buying a district: its header, the free cabbies of its group in a horizontal list, the
    selected cabbie, or the no-cabbie panel; confirm and back."""
    p = "Purchase/Panel"
    item = p + "/Templates/Item"
    item_node = node("Item", [rect(size=(150, 190)), image("Ui/Panel", (0.9, 0.92, 0.96, 1), raycast=True), {"type": "Button"},
                              element(190, 150),
                              script("DistrictCabbieItem", {
                                  "frameImage": ref(item), "portrait": ref(item + "/Visible/Portrait"), "featuredMarker": ref(item + "/Visible/Featured"),
                                  "tagBadge": ref(item + "/Visible/Badge"), "tagBadgeImage": ref(item + "/Visible/Badge"),
                                  "visibleObject": ref(item + "/Visible"), "portraitFade": ref(item + "/Visible/Portrait", "CanvasGroup"),
                                  "earningsText": ref(item + "/Visible/Earnings"), "animator": ref(item)}),
                              animator("kPurchaseItemController")], [
        node("Visible", [rect(**FILL)], [
            node("Portrait", [rect((0.5, 1), (0.5, 1), (0, -12), (120, 120), (0.5, 1)), {"type": "CanvasGroup"}, image("Pop/Cabbie")]),
            node("Featured", [rect((0, 1), (0, 1), (8, -8), (36, 36), (0, 1)), image("Pop/Star", GOLD)], active=False),
            node("Badge", [rect((1, 1), (1, 1), (-8, -8), (36, 36), (1, 1)), image("Ui/Badge", GOLD)], active=False),
            kit_text("Earnings", None, INK, most=26, place=rect((0, 0), (1, 0), (0, 10), (-16, 40), (0.5, 0)))])], active=False)
    header = node("Header", [rect(), element(120), hstack(20, 0, "middleLeft")], [
        picture("Picture", "Ui/Districts", (110, 110)),
        node("Lines", [rect(), element(110, 420), vstack(4, 0)], [
            kit_text("Group", element(40), SOFT_INK, "middleLeft", most=30),
            node("Price", [rect(), element(56), hstack(8, 0, "middleLeft")], [
                picture("Cash", "Ui/Cash", (48, 48)), kit_text("Amount", element(52, 320), INK, "middleLeft", most=44)])]),
        node("Groups", [rect(), element(110, 200), hstack(8, 0)], [picture("A", "Ui/Cabbies", (80, 80)), picture("B", "Ui/Districts", (80, 80))])])
    listing = node("List", [rect(), element(210), image("Ui/Panel", (0.9, 0.92, 0.96, 1)),
                            {"type": "ScrollRect", "content": ref(p + "/List/Viewport/Content"), "viewport": ref(p + "/List/Viewport"),
                             "horizontal": True, "vertical": False, "movement": "elasticEdges"}], [
        node("Viewport", [rect(**FILL, size=(-16, -16)), image("Ui/Panel", (1, 1, 1, 0.02)), {"type": "RectMask"}], [
            node("Content", [rect((0, 0), (0, 1), pivot=(0, 0.5)), hstack(12, 8, "middleLeft"),
                             {"type": "ContentSizeFitter", "horizontalFit": "preferred"}], [
                node("Placeholder", [rect(size=(150, 190)), image("Ui/Panel", (0.8, 0.82, 0.88, 1)), element(190, 150)])])])])
    selected = node("Selected", [rect(), element(130), hstack(20, 0, "middleLeft")], [
        picture("Portrait", "Pop/Cabbie", (120, 120), active=False),
        node("Words", [rect(), element(120, 470), vstack(4, 0)], [
            kit_text("Name", element(44), INK, "middleLeft", most=36, active=False),
            kit_text("Description", element(34), SOFT_INK, "middleLeft", most=26),
            node("Earnings", [rect(), element(40), hstack(10, 0, "middleLeft")], [
                kit_text("Caption", element(36, 160), SOFT_INK, "middleLeft", most=26),
                kit_text("Value", element(36, 240), (0.2, 0.55, 0.25, 1), "middleLeft", most=30)])]),
        node("Featured", [rect(), element(110, 110), vstack(4, 0, "middleCenter")], [
            node("Indicator", [rect(size=(64, 64)), image("Pop/Star", GREY), element(64, 64)], [
                node("Yes", [rect(**FILL), image("Pop/Star", GOLD)], active=False), node("No", [rect(**FILL)])]),
            node("Match", [rect(size=(40, 40)), image("Pop/Check", GREEN), element(40, 40)], active=False)], active=False),
        node("Tag", [rect(), element(110, 110), vstack(4, 0, "middleCenter"),
                     script("DistrictTagLabel", {"tagImage": ref(p + "/Selected/Tag/Label"), "matchedText": ref(p + "/Selected/Tag/Matched"),
                                                 "notMatchedText": ref(p + "/Selected/Tag/NotMatched")})], [
            picture("Label", "Ui/Badge", (56, 56)), kit_text("Matched", element(30), GREEN, most=22),
            kit_text("NotMatched", element(30), SOFT_INK, most=22),
            node("Match", [rect(size=(40, 40)), image("Pop/Check", GREEN), element(40, 40)], active=False)], active=False)])
    selected["components"].append(animator("kPurchaseSelectionController"))
    child(selected, "Featured/Indicator")["components"].append(animator("kPurchaseHighlightController"))
    child(selected, "Tag/Label")["components"].append(animator("kPurchaseHighlightController"))
    none = node("NoCabbie", [rect(), element(130), vstack(6, 0)], [
        kit_text("DistrictName", element(48), INK, most=38), kit_text("Line1", element(34), SOFT_INK, most=26),
        kit_text("Line2", element(34), SOFT_INK, most=26)], active=False)
    confirm = button(p + "/Buttons/Confirm", "purchase.confirm", width=300)
    confirm["components"][3]["interactable"] = False
    body = panel("Panel", (1000, 700), [
        header, kit_text("Hint", element(36), SOFT_INK, most=28), listing, selected, none,
        row("Buttons", [button(p + "/Buttons/Back", "popup.close", [("Purchase/Panel", "DistrictPurchaseScreen", "Back")], GREY), confirm]),
        node("Marker", [rect(size=(160, 200)), image("Ui/Panel", (0.97, 0.77, 0.16, 0.5)), {"type": "LayoutElement", "ignoreLayout": True},
                        animator("kPurchaseMarkerController")]),
        node("Templates", [rect(), {"type": "LayoutElement", "ignoreLayout": True}], [item_node], active=False)],
        spacing=10, pad=24,
        comps=[script("DistrictPurchaseScreen", {
            "hintText": ref(p + "/Hint"), "listContent": ref(p + "/List/Viewport/Content"), "scrollView": ref(p + "/List", "ScrollRect"),
            "viewport": ref(p + "/List/Viewport", "RectTransform"), "itemPrefab": ref(item, "DistrictCabbieItem"),
            "confirmButton": ref(p + "/Buttons/Confirm", "Button"), "districtNameText": ref(p + "/NoCabbie/DistrictName"),
            "priceText": ref(p + "/Header/Lines/Price/Amount"), "cabbieNameText": ref(p + "/Selected/Words/Name"),
            "earningsText": ref(p + "/Selected/Words/Earnings/Value"), "earningsCaption": ref(p + "/Selected/Words/Earnings/Caption"),
            "groupText": ref(p + "/Header/Lines/Group"), "noCabbieText1": ref(p + "/NoCabbie/Line1"), "noCabbieText2": ref(p + "/NoCabbie/Line2"),
            "earningsPanel": ref(p + "/Selected/Words/Earnings", "RectTransform"), "listPresentObject": ref(p + "/Selected"),
            "districtImage": ref(p + "/Header/Picture"), "portraitImage": ref(p + "/Selected/Portrait"),
            "portraitPlaceholder": {"sprite": "Pop/Cabbie"}, "groupImageA": ref(p + "/Header/Groups/A"), "groupImageB": ref(p + "/Header/Groups/B"),
            "noCabbiePanel": ref(p + "/NoCabbie"), "listPanel": ref(p + "/List"), "featuredPanel": ref(p + "/Selected/Featured"),
            "tagPanel": ref(p + "/Selected/Tag"), "featuredMatchObject": ref(p + "/Selected/Featured/Match"),
            "tagMatchObject": ref(p + "/Selected/Tag/Match"), "featuredIndicatorImage": ref(p + "/Selected/Featured/Indicator"),
            "featuredYesObject": ref(p + "/Selected/Featured/Indicator/Yes"), "featuredNoObject": ref(p + "/Selected/Featured/Indicator/No"),
            "tagLabel": ref(p + "/Selected/Tag", "DistrictTagLabel"), "descriptionText": ref(p + "/Selected/Words/Description"),
            "selectionMarker": ref(p + "/Marker"), "listPlaceholder": ref(p + "/List/Viewport/Content/Placeholder"),
            "selectionAnimator": ref(p + "/Selected"), "featuredAnimator": ref(p + "/Selected/Featured/Indicator"),
            "tagAnimator": ref(p + "/Selected/Tag/Label"), "itemAnimator": ref(p + "/Marker")})])
    return scene("Purchase", ORDER_POPUP, [body], animation=purchase_animation())


def cabbie_dialogue():
    """A cabbie's line at a milestone: two portraits, an extra picture and a speech bubble. The
    dialogue asks for a tap, so a tap anywhere on its screen continues it (the bubble tints)."""
    p = "CabbieDialogue/Dialogue"
    bubble = node("Bubble", [rect((0.5, 0), (0.5, 0), (120, 60), (760, 220), (0.5, 0)), image("Ui/Panel", CARD, raycast=True)], [
        kit_text("Line", None, INK, "middleLeft", most=36, place=rect(**FILL, size=(-60, -40))),
        kit_text("Hint", None, SOFT_INK, "lowerRight", key="popup.tap_to_continue", most=22, place=rect((1, 0), (1, 0), (-24, 12), (260, 30), (1, 0)))])
    dialogue = node("Dialogue", [rect(**FILL), image(None, (1, 1, 1, 0), raycast=True),
                                 {"type": "Button", "transition": "tint", "highlightGraphic": ref(p + "/Bubble")},
                                 script("CabbieDialoguePopup", {
                                     "portraitA": ref(p + "/Portraits/A"), "portraitB": ref(p + "/Portraits/A/B"), "extraPicture": ref(p + "/Extra"),
                                     "lineText": ref(p + "/Bubble/Line"), "placeholder": {"sprite": "Pop/Cabbie"},
                                     "continueButton": ref(p, "Button"), "autoAdvance": False}),
                                 script("AnimationEventTimer", {"messages": ["OnIntroFinished"], "seconds": [0.5]})], [
        node("Portraits", [rect((0.5, 0), (0.5, 0), (-420, 40), (340, 400), (0.5, 0))], [
            node("A", [rect(**FILL), image("Pop/Cabbie")], [node("B", [rect(size=(340, 400)), image("Pop/Cabbie", (1, 1, 1, 0.0))])])]),
        node("Extra", [rect((0.5, 0), (0.5, 0), (420, 300), (160, 160), (0.5, 0)), image("Ui/Glow", GOLD)]),
        bubble])
    return scene("CabbieDialogue", ORDER_POPUP, [dialogue], shade=0.45)


def pickup_reward():
    """A tapped bonus pickup's money: the collectible popup over the city, granted at once, gone
    after a short look or at its button."""
    r = "PickupReward/Reward"
    p = r + "/Popup"
    icons = row("Icons", [picture("Icon1", "Ui/Badge", (64, 64), GOLD), picture("Icon2", "Ui/Boost", (64, 64)),
                          picture("Icon3", "Ui/Badge", (64, 64), GOLD)], height=72)
    popup = panel("Popup", (520, 560), [
        picture("Rays", "Ui/Glow", (200, 200), GOLD),
        icons,
        kit_text("Label", element(50), INK, key="pickup.reward.title", most=40),
        kit_text("Amount", element(84), GOLD, most=64),
        row("Buttons", [button(p + "/Buttons/Collect", "server_reward.button", [(r, "PickupRewardPopup", "Close")])]),
        node("Origin", [rect(size=(10, 10)), element(1)])],
        comps=[{"type": "Animator", "controller": NAMES["kPickupController"]}])
    popup["children"][3]["components"].append({"type": "Animator", "controller": NAMES["kPickupAmountController"]})
    reward = node("Reward", [rect(**FILL), script("CollectiblePopup", {
        "popupRoot": ref(p), "raysImage": ref(p + "/Rays"), "iconImage1": ref(p + "/Icons/Icon1"),
        "iconImage2": ref(p + "/Icons/Icon2"), "iconImage3": ref(p + "/Icons/Icon3"), "labelText": ref(p + "/Label"),
        "amountText": ref(p + "/Amount"), "effectOrigin": ref(p + "/Origin"), "animator": ref(p), "amountAnimator": ref(p + "/Amount")}),
        script("PickupRewardPopup", {"collectible": ref(r, "CollectiblePopup")})], [popup])
    return scene("PickupReward", ORDER_POPUP, [reward], shade=0.35, animation=pickup_animation())


def notice():
    """The start-up notices: the one-button popup over the popups, its button closing it."""
    return action_popup("Notice", ORDER_NOTICE, "closeNotice")


if __name__ == "__main__":
    preview, reveal, catalogue = reward_entry_views()
    outputs = {
        "PopupHost.json": popup_host(), "MessagePopup.json": message_popup(), "MessageDialog.json": message_dialog(),
        "InfoPanel.json": info_panel(), "MultiplierPurchase.json": multiplier_purchase(), "PrestigeConfirm.json": prestige_confirm(),
        "PrestigeResult.json": prestige_result(), "CabbieReveal.json": cabbie_reveal(), "RewardedAd.json": rewarded_ad(),
        "OfflineEarnings.json": offline_earnings(), "TrunkOpening.json": trunk_opening(), "TrunkRewardPreview.json": preview,
        "TrunkRewardReveal.json": reveal, "CatalogueReward.json": catalogue, "ActionPopup.json": action_popup(),
        "ChoicePopup.json": choice_popup(), "CostPrompt.json": cost_prompt(), "SocialPrompt.json": social_prompt(),
        "TrunkDetails.json": trunk_details(), "DistrictPurchase.json": district_purchase(), "CabbieDialogue.json": cabbie_dialogue(),
        "PickupReward.json": pickup_reward(),
    }
    for name, prefab in outputs.items():
        with open(os.path.join(POPUPS, name), "w") as f:
            json.dump(prefab, f, indent=1)
            f.write("\n")
    with open(os.path.join(MAIN, "Notice.json"), "w") as f:
        json.dump(notice(), f, indent=1)
        f.write("\n")
