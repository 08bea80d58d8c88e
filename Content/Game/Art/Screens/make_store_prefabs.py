#!/usr/bin/env python3
"""Writes the trunk store and the cabbie collection screens as prefabs in the content builder's
readable form (Content/Game/Prefabs/UI/Screens/). Both are full-screen overlays over the HUD with a
vertical scroll view; the entries they copy sit inside them as inactive templates. Plain Python."""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "Prefabs", "UI", "Screens"))
ATLAS = {"Ui": {"texture": "Game/Art/UI/UiAtlas.png", "pixelsPerUnit": 100, "sprites": {
    "Panel": {"rect": [0, 448, 64, 64], "border": [16, 16, 16, 16]},
    "Button": {"rect": [64, 448, 64, 64], "border": [20, 20, 20, 20]},
    "Bar": {"rect": [130, 468, 60, 24], "border": [11, 11, 11, 11]},
    "Badge": {"rect": [192, 448, 64, 64]}, "Cash": {"rect": [256, 448, 64, 64]},
    "Premium": {"rect": [320, 448, 64, 64]}, "Trunk": {"rect": [384, 448, 64, 64]},
    "Boost": {"rect": [448, 448, 64, 64]}, "Cabbies": {"rect": [64, 384, 64, 64]}, "Shop": {"rect": [128, 384, 64, 64]}}}}


# Screens lie between the HUD's top bar and its tab bar in the 1334 x 750 reference canvas, so the
# tab that opened them closes them again; panels and tiles are dark like the HUD's own.
PANEL_COLOUR = (0.1, 0.11, 0.16, 0.94)
TILE_COLOUR = (0.24, 0.27, 0.36, 1)
INK = (0.15, 0.16, 0.22, 1)


def rect(amin, amax, pos=(0, 0), size=(0, 0), pivot=(0.5, 0.5)):
    return {"type": "RectTransform", "anchorMin": list(amin), "anchorMax": list(amax),
            "anchoredPosition": list(pos), "sizeDelta": list(size), "pivot": list(pivot)}


def panel_rect():
    return rect((0, 0), (1, 1), pos=(0, 16), size=(-40, -268))


def image(sprite=None, color=(1, 1, 1, 1), raycast=False):
    c = {"type": "Image", "color": list(color), "raycastTarget": raycast}
    if sprite:
        c["sprite"] = {"sprite": "Ui/" + sprite}
        c["imageType"] = "sliced" if sprite in ("Panel", "Button", "Bar") else "simple"
    return c


def text(name, amin, amax, color=(1, 1, 1, 1), most=None):
    """A kit text; with `most`, sized to fit its rectangle up to that size."""
    fields = {"m_Color": list(color), "m_RaycastTarget": False}
    if most:
        fields["m_FontData"] = {"alignment": "middleCenter", "bestFit": True, "minSize": 8, "maxSize": most}
    return {"name": name, "components": [rect(amin, amax), {"type": "CanvasRenderer"},
            {"type": "Script", "class": "TextKit.KitUiText", "fields": fields}]}


# A tile's name on a band tall enough to read on a 480 x 270 screen, its picture below it.
TILE_NAME = ((0.04, 0.76), (0.96, 0.99))
TILE_WIDTH = 180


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


def screen_root(name, body, scroll_path):
    return tagged(node(name, [
        {"type": "Canvas", "renderMode": "screenSpaceOverlay", "sortingOrder": 20},
        {"type": "CanvasScaler", "uiScaleMode": "scaleWithScreen", "referenceResolution": [1334, 750],
         "screenMatchMode": "useSmallerRatio", "matchWidthOrHeight": 0.5},
        {"type": "GraphicRaycaster"}, {"type": "CanvasGroup"},
        {"type": "Script", "class": "ScreenRoot", "fields": {"canvasGroup": ref(name),
                                                             "behaviours": [ref(scroll_path, "ScrollRect")]}}],
        # The shade dims the city but lets the HUD's bars above and below take their taps.
        [node("Shade", [rect((0, 0), (1, 1)), image(color=(0, 0, 0, 0.35))]), body]))


def scroll_view(base, sections):
    """A vertical scroll view filling the panel below its title; `sections` go into its content."""
    content = node("Content", [rect((0, 1), (1, 1), pivot=(0.5, 1)),
                               {"type": "VerticalLayoutGroup", "spacing": 12, "padding": {"left": 16, "right": 16, "top": 12, "bottom": 12},
                                "childForceExpandHeight": False},
                               {"type": "ContentSizeFitter", "verticalFit": "preferred"}], sections)
    # The viewport takes the taps between the entries, so a drag anywhere in the list scrolls it.
    viewport = node("Viewport", [rect((0, 0), (1, 1)), image(color=(1, 1, 1, 0.02), raycast=True), {"type": "RectMask"}], [content])
    return node("List", [rect((0, 0), (1, 1), pos=(0, -40), size=(0, -80)),
                         {"type": "ScrollRect", "content": ref(base + "/List/Viewport/Content"),
                          "viewport": ref(base + "/List/Viewport"), "horizontal": False, "vertical": True,
                          "movement": "elasticEdges"}], [viewport])


def section(name, height, children, cell=(150, 170)):
    return node(name, [rect((0, 1), (1, 1), pivot=(0.5, 1)),
                       {"type": "HorizontalLayoutGroup", "spacing": 12, "childAlignment": "middleLeft",
                        "childForceExpandWidth": False, "childForceExpandHeight": False},
                       {"type": "LayoutElement", "preferredHeight": height}], children)


def tile(base, name, cls, extra_fields=None, fields_map=None):
    """A shop tile: picture, name, price, and a badge with the stored copies."""
    p = base + "/" + name
    fields = {"nameText": ref(p + "/Name"), "priceText": ref(p + "/Price"), "noneObject": ref(p + "/None"),
              "storedObject": ref(p + "/Stored"), "countText": ref(p + "/Stored/Count"), "picture": ref(p + "/Picture")}
    fields.update(fields_map or {})
    return node(name, [rect((0, 1), (0, 1), size=(TILE_WIDTH, 170)), image("Button", color=TILE_COLOUR, raycast=True), {"type": "Button"}, {"type": "LayoutElement", "preferredWidth": TILE_WIDTH, "preferredHeight": 170},
                       {"type": "Script", "class": cls, "fields": fields}],
                [node("Picture", [rect((0.2, 0.36), (0.8, 0.76)), image(extra_fields or "Premium")]),
                 text("Name", *TILE_NAME, most=34),
                 text("Price", (0.05, 0.05), (0.95, 0.3)),
                 node("None", [rect((0.75, 0.75), (1, 1))]),
                 node("Stored", [rect((0.72, 0.56), (0.98, 0.8)), image("Badge")],
                      [node("Count", [rect((0, 0), (1, 1)), {"type": "Text", "fontSize": 22, "alignment": "middleCenter",
                                                               "color": [1, 1, 1, 1], "raycastTarget": False}])])],
                active=False)


def trunk_store():
    base = "TrunkStore/Panel"
    content = base + "/List/Viewport/Content"
    slot = base + "/Templates/Slot"
    slot_node = node("Slot", [rect((0, 1), (0, 1), size=(TILE_WIDTH, 170)), image("Button", color=TILE_COLOUR, raycast=True), {"type": "Button"}, {"type": "LayoutElement", "preferredWidth": TILE_WIDTH, "preferredHeight": 170},
                              {"type": "Script", "class": "TrunkSlotView",
                               "fields": {"button": ref(slot, "Button"), "nameText": ref(slot + "/Name"), "icon": ref(slot + "/Icon"),
                                          "countText": ref(slot + "/Badge/Count"), "countBadge": ref(slot + "/Badge"),
                                          "openingTimeText": ref(slot + "/Time"), "emptyObject": ref(slot + "/Empty")}}],
                     [node("Icon", [rect((0.2, 0.33), (0.8, 0.76)), image("Trunk")]), text("Name", *TILE_NAME, most=34),
                      text("Time", (0.05, 0.05), (0.95, 0.3)), node("Empty", [rect((0, 0), (1, 1)), image(color=(0, 0, 0, 0.35))]),
                      # Below the name, so a count never hides it.
                      node("Badge", [rect((0.72, 0.56), (0.98, 0.8)), image("Badge")], [text("Count", (0, 0), (1, 1))])], active=False)
    shop = base + "/Templates/Item"
    shop_node = node("Item", [rect((0, 1), (0, 1), size=(TILE_WIDTH, 170)), image("Button", color=TILE_COLOUR, raycast=True), {"type": "Button"}, {"type": "LayoutElement", "preferredWidth": TILE_WIDTH, "preferredHeight": 170},
                              {"type": "Script", "class": "TrunkShopItem",
                               "fields": {"nameText": ref(shop + "/Name"), "priceText": ref(shop + "/Price"), "icon": ref(shop + "/Icon"),
                                          "notStoredObject": ref(shop + "/None"), "storedObject": ref(shop + "/Stored"),
                                          "countText": ref(shop + "/Stored/Count")}}],
                     [node("Icon", [rect((0.2, 0.33), (0.8, 0.76)), image("Trunk")]), text("Name", *TILE_NAME, most=34),
                      text("Price", (0.05, 0.05), (0.95, 0.3)), node("None", [rect((0.75, 0.75), (1, 1))]),
                      node("Stored", [rect((0.72, 0.56), (0.98, 0.8)), image("Badge")], [text("Count", (0, 0), (1, 1))])], active=False)
    chest_node = tile(base + "/Templates", "Chest", "CashChestTile", "Cash")
    pack_node = tile(base + "/Templates", "Pack", "BoostPackTile", "Boost")
    sections = [section("Trunks", 180, [node("Marker", [rect((0, 1), (0, 1), size=(48, 48)), image("Badge")], active=False)]),
                node("Empty", [rect((0, 1), (1, 1), size=(0, 60), pivot=(0.5, 1)), {"type": "LayoutElement", "preferredHeight": 60}],
                     [text("Text", (0, 0), (1, 1))]),
                # The shop's three lists side by side: each holds a tile or two, and stacked they
                # made one narrow column with the last tile below the panel's edge.
                node("Offers", [rect((0, 1), (1, 1), pivot=(0.5, 1)),
                                {"type": "HorizontalLayoutGroup", "spacing": 24, "childAlignment": "upperLeft",
                                 "childForceExpandWidth": False, "childForceExpandHeight": False},
                                {"type": "LayoutElement", "preferredHeight": 180}],
                     [section("Shop", 180, []), section("Chests", 180, []), section("Packs", 180, [])])]
    body = node("Panel", [panel_rect(), image("Panel", color=PANEL_COLOUR, raycast=True),
                          {"type": "Script", "class": "TrunkStoreScreen", "fields": {
                              "slotViewPrefab": ref(slot), "recordViewPrefab": ref(slot), "shopItemPrefab": ref(shop),
                              "cashChestPrefab": ref(base + "/Templates/Chest"), "boostPackPrefab": ref(base + "/Templates/Pack"),
                              "trunkContainer": ref(content + "/Trunks"), "shopContainer": ref(content + "/Offers/Shop"),
                              "cashChestContainer": ref(content + "/Offers/Chests"), "boostPackContainer": ref(content + "/Offers/Packs"),
                              "scroller": ref(content + "/Offers", "ScrollToItem"), "emptyStateObject": ref(content + "/Empty"),
                              "scrollView": ref(base + "/List", "ScrollRect"), "scrollTarget": ref(content + "/Offers"),
                              "slotMarker": ref(content + "/Trunks/Marker"), "slotMarkerVariant": ref(content + "/Trunks/Marker"),
                              "recordMarker": ref(content + "/Trunks/Marker"),
                              "trunkTitle": ref(base + "/Title/Icon"), "shopTitle": ref(base + "/Title/ShopIcon")}}],
                # The trunks' icon, or the shop's while the store shows its shop.
                [node("Title", [rect((0, 1), (1, 1), size=(0, 80), pivot=(0.5, 1))],
                      [node("Icon", [rect((0, 0.1), (0, 0.9), pos=(50, 0), size=(64, 0)), image("Trunk")]),
                       node("ShopIcon", [rect((0, 0.1), (0, 0.9), pos=(50, 0), size=(64, 0)), image("Shop")], active=False)]),
                 scroll_view(base, sections),
                 # Entry templates: outside the lists, so rebuilding a list cannot remove them.
                 node("Templates", [rect((0, 0), (0, 0))], [slot_node, shop_node, chest_node, pack_node], active=False)])
    # The scroll target carries the scroller that brings it into view.
    sections[2]["components"].append({"type": "Script", "class": "ScrollToItem", "fields": {}})
    return {"spriteAtlases": ATLAS, "objects": [screen_root("TrunkStore", body, base + "/List")]}


def cabbie_card(card, place, in_list=True, scale=None, active=True):
    """A cabbie's collection card at `card` (its path), placed by `place` (its rect transform); a
    card `in_list` also sizes itself for the list's layout and scrolls into view."""
    listed = [{"type": "LayoutElement", "preferredWidth": 150, "preferredHeight": 200}] if in_list else []
    o = node("Card", [place, image("Panel", raycast=True), {"type": "Button"}] + listed +
                     [{"type": "CanvasGroup"}] + ([{"type": "Script", "class": "ScrollToItem", "fields": {}}] if in_list else []) +
                     [{"type": "Script", "class": "CabbieCard", "fields": {
                           "nameText": ref(card + "/Name"), "levelText": ref(card + "/Level"), "cardsText": ref(card + "/Progress/Cards"),
                           "portraitImage": ref(card + "/Portrait/Picture"), "frameImage": ref(card + "/Frame"),
                           "cardCanvasGroup": ref(card, "CanvasGroup"), "progressBar": ref(card + "/Progress/Fill"),
                           "progressObject": ref(card + "/Progress"), "readyObject": ref(card + "/Ready"),
                           "portraitRoot": ref(card + "/Portrait"), "lockedOverlay": ref(card + "/Locked"),
                           "numberText": ref(card + "/Locked/Number"), "silhouetteImage": ref(card + "/Locked/Silhouette"),
                           "lockedArtImage": ref(card + "/Locked/Art"), "loadingIndicator": ref(card + "/Portrait/Loading"),
                           "maximumTilt": 4.0, "lockedCanvasGroup": ref(card + "/Locked", "CanvasGroup"),
                           "ownedCanvasGroup": ref(card + "/Portrait", "CanvasGroup")}}],
                 [node("Frame", [rect((0, 0), (1, 1)), image(color=(1, 1, 1, 0))]),
                  node("Portrait", [rect((0.1, 0.3), (0.9, 0.85)), {"type": "CanvasGroup"}],
                       [node("Picture", [rect((0, 0), (1, 1)), image(color=(1, 1, 1, 1))]),
                        node("Loading", [rect((0.35, 0.35), (0.65, 0.65)), image("Badge")])]),
                  # Dark on the card's light panel; the cards' count stays light on its dark bar.
                  text("Name", (0.05, 0.85), (0.95, 0.98), INK), text("Level", (0.05, 0.18), (0.95, 0.3), INK),
                  # The fill keeps the track's width (0.9 x 0.13 of the card) and slides under the
                  # track's mask: a sliding fill bar moves it by its own width.
                  node("Progress", [rect((0.05, 0.03), (0.95, 0.16)), image("Bar", color=(0.2, 0.2, 0.2, 1)), {"type": "RectMask"}],
                       [node("Fill", [rect((0, 0.5), (0, 0.5), size=(135, 26), pivot=(0, 0.5)), image("Bar", color=(0.3, 0.8, 0.3, 1)),
                                   {"type": "Script", "class": "SlidingFillBar", "fields": {}}]),
                        text("Cards", (0, 0), (1, 1))]),
                  node("Ready", [rect((0.05, 0.03), (0.95, 0.16)), image("Bar", color=(1.0, 0.8, 0.1, 1))], active=False),
                  node("Locked", [rect((0, 0), (1, 1)), {"type": "CanvasGroup"}],
                       [node("Art", [rect((0, 0), (1, 1)), image("Panel")]),
                        node("Silhouette", [rect((0.1, 0.3), (0.9, 0.85)), image(color=(0.1, 0.1, 0.1, 1))]),
                        text("Number", (0.05, 0.05), (0.95, 0.25))])], active=active)
    if scale is not None:
        o["scale"] = [scale, scale, 1]
    return o


def collection():
    base = "Collection/Panel"
    content = base + "/List/Viewport/Content"
    card = base + "/Templates/Card"
    card_node = cabbie_card(card, rect((0, 1), (0, 1), size=(150, 200)), active=False)

    def header(n):
        p = content + "/Header%d" % n
        return node("Header%d" % n, [rect((0, 1), (1, 1), size=(0, 48), pivot=(0.5, 1)), {"type": "CanvasGroup"},
                                     {"type": "LayoutElement", "preferredHeight": 48},
                                     {"type": "Script", "class": "GroupBadge", "fields": {"nameText": ref(p + "/Name"),
                                                                                          "canvasGroup": ref(p, "CanvasGroup")}}],
                    [node("Name", [rect((0, 0), (1, 1)), {"type": "Text", "fontSize": 26, "alignment": "middleLeft",
                                                           "color": [1, 1, 1, 1], "raycastTarget": False}])])
    sections = [header(1), section("Section1", 210, [], (150, 200)), header(2), section("Section2", 210, [], (150, 200)),
                header(3), section("Section3", 210, [], (150, 200))]
    body = node("Panel", [panel_rect(), image("Panel", color=PANEL_COLOUR, raycast=True),
                          {"type": "Script", "class": "CabbieCollectionScreen", "fields": {
                              "cardPrefab": ref(card), "countText": ref(base + "/Title/Count"), "screenRoot": ref("Collection", "ScreenRoot"),
                              "content": ref(content), "scrollView": ref(base + "/List", "ScrollRect"), "viewport": ref(base + "/List/Viewport"),
                              "sectionHeader1": ref(content + "/Header1", "GroupBadge"), "sectionContainer1": ref(content + "/Section1"),
                              "sectionHeader2": ref(content + "/Header2", "GroupBadge"), "sectionContainer2": ref(content + "/Section2"),
                              "sectionHeader3": ref(content + "/Header3", "GroupBadge"), "sectionContainer3": ref(content + "/Section3"),
                              "loadingPlaceholder": ref(base + "/Loading")}}],
                [node("Title", [rect((0, 1), (1, 1), size=(0, 80), pivot=(0.5, 1))],
                      [node("Icon", [rect((0, 0.1), (0, 0.9), pos=(50, 0), size=(64, 0)), image("Cabbies")]),
                       text("Count", (0, 0), (1, 1))]),
                 scroll_view(base, sections),
                 node("Loading", [rect((0.4, 0.4), (0.6, 0.6)), image("Badge")], active=False),
                 node("Templates", [rect((0, 0), (0, 0))], [card_node], active=False)])
    return {"spriteAtlases": ATLAS, "objects": [screen_root("Collection", body, base + "/List")]}


if __name__ == "__main__":
    for name, prefab in (("TrunkStore.json", trunk_store()), ("CabbieCollection.json", collection())):
        with open(os.path.join(OUT, name), "w") as f:
            json.dump(prefab, f, indent=1)
            f.write("\n")
