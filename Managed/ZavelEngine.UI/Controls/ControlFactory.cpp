/*
 * Builds ready-made control hierarchies in code. Each builder creates a root with a rect
 * transform, adds named children, puts graphics and the control component on them, wires the
 * control to its parts and returns the root without a parent. The small helpers at the top do the
 * shared work, and BuildScrollbar is reused inside the dropdown and the scroll view. Order matters
 * in places: a rect must exist before it is laid out, and attaching a finished subtree also
 * carries the parent's layer down through it.
 */
#include "Managed/ZavelEngine.UI/Controls/ControlFactory.h"

#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/Dropdown.h"
#include "Managed/ZavelEngine.UI/Controls/InputField.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Controls/Scrollbar.h"
#include "Managed/ZavelEngine.UI/Controls/Slider.h"
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/RawImage.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Masking/Masking.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"

namespace ZavelEngine::UI::inline Controls
{
using Vantix::Str;

namespace
{
// Passed as plain integers to the text's alignment and font style setters.
constexpr int32_t kMiddleCentre = 4;
constexpr int32_t kMiddleLeft = 3;
constexpr int32_t kItalicStyle = 2;

// Relies on the object already having a rect transform, which CreateRoot and CreateChild add at
// once.
Ref<RectTransform> RectOf(Ref<GameObject> go) { return go->get_transform().As<RectTransform>(); }

void Anchor(Ref<RectTransform> rect, Vector2 min, Vector2 max)
{
    rect->set_anchorMin(min);
    rect->set_anchorMax(max);
}

// Fills the parent: anchors on its corners, no size delta.
void Stretch(Ref<RectTransform> rect)
{
    Anchor(rect, Vector2(0, 0), Vector2(1, 1));
    rect->set_sizeDelta(Vector2(0, 0));
}

// Gives the object an image in sliced mode. Parts that need another draw mode, such as the
// slider's handle or the check marks, add their image directly instead.
Ref<Image> AddSlicedImage(Ref<GameObject> go, Ref<Sprite> sprite, Color color)
{
    Ref<Image> image = go->AddComponent<Image>();
    image->SetSprite(sprite);
    image->SetImageType(ImageDrawMode::Sliced);
    image->SetColor(color);
    return image;
}

Ref<Text> AddText(Ref<GameObject> go, const char* value)
{
    Ref<Text> text = go->AddComponent<Text>();
    text->SetText(Str(value));
    // Sets the shared text colour, so a caller that wants another colour has to set it after this
    // helper returns.
    ControlFactory::ApplyTextDefaults(text);
    return text;
}
} // namespace

const ControlFactory::Defaults& ControlFactory::GetDefaults()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The values are positional and must follow the order of the members in Defaults:
    // swapping two entries of the same type still compiles but exchanges their meaning.
    static const Defaults s_Defaults = {
        Vector2(160, 30),
        Vector2(160, 20),
        Vector2(100, 100),
        Color(1, 1, 1, 1),
        Color(1, 1, 1, 0.392f),
        Color(50.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1),
    };
    return s_Defaults;
}

Ref<GameObject> ControlFactory::CreateRoot(StringRef name, Vector2 size)
{
    Ref<GameObject> root = GameObject::Create(name);
    // The rect transform is added before anything else, so every builder can size and anchor the
    // root straight away.
    root->AddComponent<RectTransform>()->set_sizeDelta(size);
    return root;
}

Ref<GameObject> ControlFactory::CreateChild(StringRef name, Ref<GameObject> parent)
{
    Ref<GameObject> child = GameObject::Create(name);
    // Added before the child is attached, so the parent link is made on the rect transform. No
    // size is set here; the builders lay the child out later.
    child->AddComponent<RectTransform>();
    AttachToParent(child, parent);
    return child;
}

void ControlFactory::AttachToParent(Ref<GameObject> child, Ref<GameObject> parent)
{
    // Without a living parent the child stays where it is and keeps its own layer.
    if (!IsAlive(parent))
        return;
    child->get_transform()->SetParent(parent->get_transform(), false);
    // The child may already have children of its own, as a finished scrollbar does, so the whole
    // subtree takes the parent's layer.
    SetLayerDeep(child, parent->get_layer());
}

void ControlFactory::SetLayerDeep(Ref<GameObject> object, int32_t layer)
{
    object->set_layer(layer);
    Ref<Transform> t = object->get_transform();
    // Visits the object first and then each child in turn, to the full depth. An object with no
    // children ends the recursion.
    for (int32_t i = 0; i < t->get_childCount(); ++i)
        SetLayerDeep(t->GetChild(i)->get_gameObject(), layer);
}

void ControlFactory::ApplyTextDefaults(Ref<Text> text) { text->SetColor(GetDefaults().textColor); }

TintSettings ControlFactory::PrepareTransitionGreys(Ref<Selectable> control)
{
    TintSettings colors = control->GetColors();
    colors.SetHighlightedColor(Color(0.882f, 0.882f, 0.882f, 1));
    colors.SetPressedColor(Color(0.698f, 0.698f, 0.698f, 1));
    colors.SetDisabledColor(Color(0.521f, 0.521f, 0.521f, 1));
    return colors;
}

Ref<GameObject> ControlFactory::BuildPanel(SpriteSet sprites)
{
    // The size given here does not last: the size delta is zeroed below, and with the anchors on
    // the corners the panel takes the size of whatever parent it is given.
    Ref<GameObject> root = CreateRoot(Str(kPanelName), GetDefaults().thickSize);
    Ref<RectTransform> rect = RectOf(root);
    Anchor(rect, Vector2(0, 0), Vector2(1, 1));
    rect->set_anchoredPosition(Vector2(0, 0));
    rect->set_sizeDelta(Vector2(0, 0));
    AddSlicedImage(root, sprites.backgroundSprite, GetDefaults().panelColor);
    return root;
}

Ref<GameObject> ControlFactory::BuildButton(SpriteSet sprites)
{
    Ref<GameObject> root = CreateRoot(Str(kButtonName), GetDefaults().thickSize);
    // The text child is a plain game object: it gets its rect transform with the text.
    Ref<GameObject> textObject = GameObject::Create(Str(kTextName));
    // Attached while it still has a plain transform. RectOf on this object is only usable once the
    // text has been added, so the stretch comes last.
    AttachToParent(textObject, root);
    AddSlicedImage(root, sprites.plainSprite, GetDefaults().selectableColor);
    Ref<Button> button = root->AddComponent<Button>();
    PrepareTransitionGreys(button);
    Ref<Text> text = textObject->AddComponent<Text>();
    // The label shows the root's own name, so the caption follows the name constant.
    text->SetText(root->get_name());
    text->SetAlignment(kMiddleCentre);
    ApplyTextDefaults(text);
    Stretch(RectOf(textObject));
    return root;
}

Ref<GameObject> ControlFactory::BuildText()
{
    Ref<GameObject> root = CreateRoot(Str(kTextName), GetDefaults().thickSize);
    AddText(root, kSampleText);
    return root;
}

Ref<GameObject> ControlFactory::BuildImage()
{
    // Starts with no sprite; the caller supplies one. The raw image below is built the same way,
    // without a texture.
    Ref<GameObject> root = CreateRoot(Str(kImageName), GetDefaults().imageSize);
    root->AddComponent<Image>();
    return root;
}

Ref<GameObject> ControlFactory::BuildRawImage()
{
    Ref<GameObject> root = CreateRoot(Str(kRawImageName), GetDefaults().imageSize);
    root->AddComponent<RawImage>();
    return root;
}

Ref<GameObject> ControlFactory::BuildSlider(SpriteSet sprites)
{
    const Color white = GetDefaults().selectableColor;
    // The fill and the handle each sit in an area of their own, so that the area fixes the range
    // and the part inside it can move or grow. The root is 160 by 20.
    Ref<GameObject> root = CreateRoot(Str(kSliderName), GetDefaults().thinSize);
    Ref<GameObject> background = CreateChild(Str(kBackgroundName), root);
    Ref<GameObject> fillArea = CreateChild(Str(kFillAreaName), root);
    Ref<GameObject> fill = CreateChild(Str(kFillName), fillArea);
    Ref<GameObject> handleArea = CreateChild(Str(kHandleAreaName), root);
    Ref<GameObject> handle = CreateChild(Str(kHandleName), handleArea);

    AddSlicedImage(background, sprites.backgroundSprite, white);
    Ref<RectTransform> backgroundRect = RectOf(background);
    // Anchored from a quarter to three quarters of the height: a strip 10 high in a root 20 high,
    // across the full width.
    Anchor(backgroundRect, Vector2(0, 0.25f), Vector2(1, 0.75f));
    backgroundRect->set_sizeDelta(Vector2(0, 0));

    Ref<RectTransform> fillAreaRect = RectOf(fillArea);
    Anchor(fillAreaRect, Vector2(0, 0.25f), Vector2(1, 0.75f));
    fillAreaRect->set_anchoredPosition(Vector2(-5, 0));
    // Narrows the area to 160 - 20 = 140. With the pivot at its centre, the shift of -5 makes it
    // run from 5 to 145 instead of from 10 to 150.
    fillAreaRect->set_sizeDelta(Vector2(-20, 0));

    AddSlicedImage(fill, sprites.plainSprite, white);
    // Added to the span between the fill's anchors: a fill anchored over the whole area is 140 +
    // 10 = 150 wide.
    RectOf(fill)->set_sizeDelta(Vector2(10, 0));

    Ref<RectTransform> handleAreaRect = RectOf(handleArea);
    // Leaves 10 free at each end, half of the handle's width of 20, so a handle centred on either
    // end of the area stays within the root.
    handleAreaRect->set_sizeDelta(Vector2(-20, 0));
    Anchor(handleAreaRect, Vector2(0, 0), Vector2(1, 1));

    // Added directly rather than through the sliced helper, so the knob sprite keeps the image's
    // default draw mode.
    Ref<Image> handleImage = handle->AddComponent<Image>();
    handleImage->SetSprite(sprites.knobSprite);
    handleImage->SetColor(white);
    RectOf(handle)->set_sizeDelta(Vector2(20, 0));

    Ref<Slider> slider = root->AddComponent<Slider>();
    // The parts are handed over after their rects are laid out. The handle's image becomes the
    // highlight graphic, so state changes show on the knob and not on the bar.
    slider->SetFillBar(RectOf(fill));
    slider->SetKnob(RectOf(handle));
    slider->SetHighlightGraphic(handleImage);
    slider->SetSlideDirection(SlideDirection::Rightward);
    PrepareTransitionGreys(slider);
    return root;
}

Ref<GameObject> ControlFactory::BuildScrollbar(SpriteSet sprites)
{
    const Color white = GetDefaults().selectableColor;
    Ref<GameObject> root = CreateRoot(Str(kScrollbarName), GetDefaults().thinSize);
    Ref<GameObject> slidingArea = CreateChild(Str(kSlidingAreaName), root);
    Ref<GameObject> handle = CreateChild(Str(kHandleName), slidingArea);

    AddSlicedImage(root, sprites.backgroundSprite, white);
    // Kept in a variable because the scrollbar takes it as its highlight graphic below.
    Ref<Image> handleImage = AddSlicedImage(handle, sprites.plainSprite, white);

    Ref<RectTransform> areaRect = RectOf(slidingArea);
    // In a root of 160 by 20 this leaves an area of 140 by 0. The handle's size delta of 20 by 20
    // adds the height back, so the handle is 20 high, and it overhangs the area by 10 at each end,
    // up to the root's edges.
    areaRect->set_sizeDelta(Vector2(-20, -20));
    Anchor(areaRect, Vector2(0, 0), Vector2(1, 1));
    RectOf(handle)->set_sizeDelta(Vector2(20, 20));

    Ref<Scrollbar> scrollbar = root->AddComponent<Scrollbar>();
    scrollbar->SetKnob(RectOf(handle));
    scrollbar->SetHighlightGraphic(handleImage);
    PrepareTransitionGreys(scrollbar);
    return root;
}

Ref<GameObject> ControlFactory::BuildToggle(SpriteSet sprites)
{
    Ref<GameObject> root = CreateRoot(Str(kToggleName), GetDefaults().thinSize);
    // Switched on before any graphic exists: the check mark is shown when the toggle starts.
    Ref<Toggle> toggle = root->AddComponent<Toggle>();
    toggle->SetSwitchedOn(true);
    Ref<GameObject> background = CreateChild(Str(kBackgroundName), root);
    Ref<GameObject> checkmark = CreateChild(Str(kCheckmarkName), background);
    Ref<GameObject> label = CreateChild(Str(kLabelName), root);

    Ref<Image> backgroundImage = AddSlicedImage(background, sprites.plainSprite, GetDefaults().selectableColor);
    Ref<RectTransform> backgroundRect = RectOf(background);
    Anchor(backgroundRect, Vector2(0, 1), Vector2(0, 1));
    // Anchored to the top left corner. With a centred pivot, an offset of (10, -10) puts the box
    // of 20 by 20 flush with both edges.
    backgroundRect->set_anchoredPosition(Vector2(10, -10));
    backgroundRect->set_sizeDelta(Vector2(20, 20));

    Ref<Image> checkImage = checkmark->AddComponent<Image>();
    checkImage->SetSprite(sprites.tickSprite);
    Ref<RectTransform> checkRect = RectOf(checkmark);
    // Both anchors sit at the middle of the box, so the mark stays centred and keeps its fixed
    // size of 20 by 20.
    Anchor(checkRect, Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f));
    checkRect->set_anchoredPosition(Vector2(0, 0));
    checkRect->set_sizeDelta(Vector2(20, 20));

    Ref<Text> labelText = label->AddComponent<Text>();
    labelText->SetText(root->get_name());
    ApplyTextDefaults(labelText);
    Ref<RectTransform> labelRect = RectOf(label);
    Anchor(labelRect, Vector2(0, 0), Vector2(1, 1));
    // Starts 3 past the box, which ends at 20. In a root of 160 by 20 the label gets 160 - 23 - 5
    // = 132 by 20 - 1 - 2 = 17.
    labelRect->SetOffsetMin(Vector2(23, 1));
    labelRect->SetOffsetMax(Vector2(-5, -2));

    // Writes the field itself, where the dropdown's item goes through the setter. The toggle is
    // already on at this point.
    toggle->checkGraphic = checkImage;
    toggle->SetHighlightGraphic(backgroundImage);
    PrepareTransitionGreys(toggle);
    return root;
}

Ref<GameObject> ControlFactory::BuildInputField(SpriteSet sprites)
{
    Ref<GameObject> root = CreateRoot(Str(kInputFieldName), GetDefaults().thickSize);
    Ref<GameObject> placeholder = CreateChild(Str(kPlaceholderName), root);
    Ref<GameObject> textObject = CreateChild(Str(kTextName), root);

    AddSlicedImage(root, sprites.fieldSprite, GetDefaults().selectableColor);
    Ref<InputField> field = root->AddComponent<InputField>();
    PrepareTransitionGreys(field);

    Ref<Text> text = textObject->AddComponent<Text>();
    text->SetText(Str(""));
    // Rich text is off, so markup that a user types is shown as characters and not interpreted.
    text->SetRichText(false);
    ApplyTextDefaults(text);

    Ref<Text> hint = placeholder->AddComponent<Text>();
    hint->SetText(Str(kPlaceholderText));
    hint->SetFontStyle(kItalicStyle);
    // Taken from the text after its defaults are applied, so the hint follows the shared text
    // colour. Its alpha is halved, from 1 to 0.5.
    Color faded = text->GetColor();
    faded.a *= 0.5f;
    hint->SetColor(faded);

    for (Ref<GameObject> go : {textObject, placeholder})
    {
        Ref<RectTransform> rect = RectOf(go);
        // Must come before the offsets, because it zeroes the size delta and would undo the
        // insets. In a root of 160 by 30 the text area becomes 140 by 17.
        Stretch(rect);
        rect->SetOffsetMin(Vector2(10, 6));
        rect->SetOffsetMax(Vector2(-10, -7));
    }

    // Wired last, when both texts have their content, style and layout.
    field->SetTextGraphic(text);
    field->SetPlaceholder(hint);
    return root;
}

Ref<GameObject> ControlFactory::BuildDropdown(SpriteSet sprites)
{
    const Color white = GetDefaults().selectableColor;
    // The root holds the label, the arrow and the list template. The template holds a viewport and
    // a scrollbar, the viewport holds the content, and the content holds one sample item with a
    // background, a check mark and a label.
    Ref<GameObject> root = CreateRoot(Str(kDropdownName), GetDefaults().thickSize);
    Ref<GameObject> label = CreateChild(Str(kLabelName), root);
    Ref<GameObject> arrow = CreateChild(Str(kArrowName), root);
    Ref<GameObject> templ = CreateChild(Str(kTemplateName), root);
    Ref<GameObject> viewport = CreateChild(Str(kViewportName), templ);
    Ref<GameObject> content = CreateChild(Str(kContentName), viewport);
    Ref<GameObject> item = CreateChild(Str(kItemName), content);
    Ref<GameObject> itemBackground = CreateChild(Str(kItemBackgroundName), item);
    Ref<GameObject> itemCheckmark = CreateChild(Str(kItemCheckmarkName), item);
    Ref<GameObject> itemLabel = CreateChild(Str(kItemLabelName), item);

    Ref<GameObject> scrollbarObject = BuildScrollbar(sprites);
    scrollbarObject->set_name(Str(kScrollbarName));
    // The scrollbar is complete before it joins the template, so this call also passes the layer
    // to its sliding area and handle.
    AttachToParent(scrollbarObject, templ);
    Ref<Scrollbar> scrollbar = scrollbarObject->GetComponent<Scrollbar>();
    scrollbar->SetSlideDirectionAndLayout(SlideDirection::Upward, true);
    Ref<RectTransform> scrollbarRect = RectOf(scrollbarObject);
    Anchor(scrollbarRect, Vector2(1, 0), Vector2(1, 1));
    scrollbarRect->set_pivot(Vector2(1, 1));
    // Read after the direction change, so the bar keeps whatever thickness that call left in x.
    // The zero height lets the anchors stretch it along the right edge.
    scrollbarRect->set_sizeDelta(Vector2(scrollbarRect->get_sizeDelta().x, 0));

    Ref<Text> itemText = AddText(itemLabel, "");
    itemText->SetAlignment(kMiddleLeft);
    // Replaces the empty text with the first sample choice, so the item is not blank in the
    // template.
    itemText->SetText(Str(kSampleChoices[0]));

    Ref<Image> itemBackgroundImage = itemBackground->AddComponent<Image>();
    itemBackgroundImage->SetColor(Color(245.0f / 255.0f, 245.0f / 255.0f, 245.0f / 255.0f, 1));
    Ref<Image> itemCheckImage = itemCheckmark->AddComponent<Image>();
    itemCheckImage->SetSprite(sprites.tickSprite);
    // The item's toggle carries both looks: the background shows its highlight and the check mark
    // shows that it is on.
    Ref<Toggle> itemToggle = item->AddComponent<Toggle>();
    itemToggle->SetHighlightGraphic(itemBackgroundImage);
    itemToggle->SetCheckGraphic(itemCheckImage);
    itemToggle->SetSwitchedOn(true);

    AddSlicedImage(templ, sprites.plainSprite, white);
    Ref<ScrollRect> scrollView = templ->AddComponent<ScrollRect>();
    scrollView->SetContent(RectOf(content));
    scrollView->SetViewport(RectOf(viewport));
    // The list scrolls vertically only, so a single scrollbar is enough.
    scrollView->SetHorizontal(false);
    scrollView->SetMovement(ScrollEdgeMode::ClampedEdges);
    scrollView->SetVerticalScrollbar(scrollbar);
    scrollView->SetVerticalScrollbarVisibility(ScrollbarShowMode::HideAndExpandView);
    scrollView->SetVerticalScrollbarSpacing(-3);

    Ref<Mask> mask = viewport->AddComponent<Mask>();
    // The image added next gives the mask its shape and is not drawn itself.
    mask->SetShowMaskGraphic(false);
    AddSlicedImage(viewport, sprites.maskSprite, white);

    Ref<Text> caption = AddText(label, "");
    caption->SetAlignment(kMiddleLeft);
    arrow->AddComponent<Image>()->SetSprite(sprites.arrowSprite);

    Ref<Image> rootImage = AddSlicedImage(root, sprites.plainSprite, white);
    Ref<Dropdown> dropdown = root->AddComponent<Dropdown>();
    dropdown->SetHighlightGraphic(rootImage);
    PrepareTransitionGreys(dropdown);
    // The dropdown needs three references: the template to open, the label that shows the current
    // choice, and the label inside the item that shows each entry.
    dropdown->SetListTemplate(RectOf(templ));
    dropdown->SetCaptionLabel(caption);
    dropdown->SetEntryLabel(itemText);
    // The choices go straight into the list, so the caption, empty until now, is refreshed
    // explicitly afterwards.
    for (const char* choice : kSampleChoices)
        dropdown->GetChoices()->Add(Vantix::New<Dropdown::Choice>(Str(choice)));
    dropdown->UpdateCaption();

    Ref<RectTransform> labelRect = RectOf(label);
    Anchor(labelRect, Vector2(0, 0), Vector2(1, 1));
    labelRect->SetOffsetMin(Vector2(10, 6));
    // Ends 25 before the right edge, where the arrow begins: the arrow is 20 wide and centred 15
    // from that edge, so in a root 160 wide the label runs from 10 to 135 and the arrow from 135
    // to 155.
    labelRect->SetOffsetMax(Vector2(-25, -7));

    Ref<RectTransform> arrowRect = RectOf(arrow);
    Anchor(arrowRect, Vector2(1, 0.5f), Vector2(1, 0.5f));
    arrowRect->set_sizeDelta(Vector2(20, 20));
    arrowRect->set_anchoredPosition(Vector2(-15, 0));

    Ref<RectTransform> templateRect = RectOf(templ);
    // Anchored along the root's bottom edge with the pivot on its own top, so the list hangs below
    // the control at the same width. The offset of 2 makes it overlap the control slightly, and
    // its height is 150.
    Anchor(templateRect, Vector2(0, 0), Vector2(1, 0));
    templateRect->set_pivot(Vector2(0.5f, 1));
    templateRect->set_anchoredPosition(Vector2(0, 2));
    templateRect->set_sizeDelta(Vector2(0, 150));

    Ref<RectTransform> viewportRect = RectOf(viewport);
    Anchor(viewportRect, Vector2(0, 0), Vector2(1, 1));
    // Leaves 18 for the scrollbar. The pivot at the left keeps the viewport against the left edge,
    // so the gap falls on the right: 142 of the 160 units remain.
    viewportRect->set_sizeDelta(Vector2(-18, 0));
    viewportRect->set_pivot(Vector2(0, 1));

    Ref<RectTransform> contentRect = RectOf(content);
    Anchor(contentRect, Vector2(0, 1), Vector2(1, 1));
    contentRect->set_pivot(Vector2(0.5f, 1));
    contentRect->set_anchoredPosition(Vector2(0, 0));
    // The content hangs from the top of the viewport. Its height of 28 around the item's 20 leaves
    // a margin of 4 above and below.
    contentRect->set_sizeDelta(Vector2(0, 28));

    Ref<RectTransform> itemRect = RectOf(item);
    Anchor(itemRect, Vector2(0, 0.5f), Vector2(1, 0.5f));
    itemRect->set_sizeDelta(Vector2(0, 20));

    Stretch(RectOf(itemBackground));

    Ref<RectTransform> itemCheckRect = RectOf(itemCheckmark);
    Anchor(itemCheckRect, Vector2(0, 0.5f), Vector2(0, 0.5f));
    itemCheckRect->set_sizeDelta(Vector2(20, 20));
    // Fills the first 20 units of the item, and the label below starts at 20, so the two do not
    // overlap.
    itemCheckRect->set_anchoredPosition(Vector2(10, 0));

    Ref<RectTransform> itemLabelRect = RectOf(itemLabel);
    Anchor(itemLabelRect, Vector2(0, 0), Vector2(1, 1));
    itemLabelRect->SetOffsetMin(Vector2(20, 1));
    itemLabelRect->SetOffsetMax(Vector2(-10, -2));

    // Done last, once every part beneath the template is built and wired, so the returned control
    // starts with its list closed.
    templ->SetActive(false);
    return root;
}

Ref<GameObject> ControlFactory::BuildScrollView(SpriteSet sprites)
{
    // Uses its own square size rather than one of the shared defaults.
    Ref<GameObject> root = CreateRoot(Str(kScrollViewName), Vector2(200, 200));
    Ref<GameObject> viewport = CreateChild(Str(kViewportName), root);
    Ref<GameObject> content = CreateChild(Str(kContentName), viewport);

    Ref<GameObject> horizontalObject = BuildScrollbar(sprites);
    // Both bars come from the same builder with the same name, so each is renamed to tell them
    // apart.
    horizontalObject->set_name(Str(kHorizontalScrollbarName));
    AttachToParent(horizontalObject, root);
    Ref<Scrollbar> horizontal = horizontalObject->GetComponent<Scrollbar>();
    Ref<RectTransform> horizontalRect = RectOf(horizontalObject);
    Anchor(horizontalRect, Vector2(0, 0), Vector2(1, 0));
    horizontalRect->set_pivot(Vector2(0, 0));
    // Keeps the thickness of 20 that the scrollbar was built with. The zero width lets the anchors
    // stretch it along the bottom edge.
    horizontalRect->set_sizeDelta(Vector2(0, horizontalRect->get_sizeDelta().y));

    Ref<GameObject> verticalObject = BuildScrollbar(sprites);
    verticalObject->set_name(Str(kVerticalScrollbarName));
    AttachToParent(verticalObject, root);
    Ref<Scrollbar> vertical = verticalObject->GetComponent<Scrollbar>();
    // Turned upright before its size is read, as in the dropdown, so that x holds the thickness to
    // keep.
    vertical->SetSlideDirectionAndLayout(SlideDirection::Upward, true);
    Ref<RectTransform> verticalRect = RectOf(verticalObject);
    Anchor(verticalRect, Vector2(1, 0), Vector2(1, 1));
    verticalRect->set_pivot(Vector2(1, 1));
    verticalRect->set_sizeDelta(Vector2(verticalRect->get_sizeDelta().x, 0));

    Ref<RectTransform> viewportRect = RectOf(viewport);
    // Covers the whole root at first, scrollbars included. The pivot moves to the top left
    // afterwards, matching the content's.
    Stretch(viewportRect);
    viewportRect->set_pivot(Vector2(0, 1));
    viewport->AddComponent<Mask>()->SetShowMaskGraphic(false);
    AddSlicedImage(viewport, sprites.maskSprite, GetDefaults().selectableColor);

    Ref<RectTransform> contentRect = RectOf(content);
    Anchor(contentRect, Vector2(0, 1), Vector2(1, 1));
    // As wide as the viewport and 300 high in a view of 200, so a new scroll view has 100 units to
    // scroll vertically and none horizontally.
    contentRect->set_sizeDelta(Vector2(0, 300));
    contentRect->set_pivot(Vector2(0, 1));

    Ref<ScrollRect> scrollView = root->AddComponent<ScrollRect>();
    // The content, viewport and bars are set here, after their rects are laid out.
    scrollView->SetContent(contentRect);
    scrollView->SetViewport(viewportRect);
    scrollView->SetHorizontalScrollbar(horizontal);
    scrollView->SetVerticalScrollbar(vertical);
    scrollView->SetHorizontalScrollbarVisibility(ScrollbarShowMode::HideAndExpandView);
    scrollView->SetVerticalScrollbarVisibility(ScrollbarShowMode::HideAndExpandView);
    scrollView->SetHorizontalScrollbarSpacing(-3);
    scrollView->SetVerticalScrollbarSpacing(-3);
    AddSlicedImage(root, sprites.backgroundSprite, GetDefaults().panelColor);
    return root;
}
} // namespace ZavelEngine::UI::Controls

using namespace ZavelEngine::UI;
VANTIX_DEFINE_STRUCT(ControlFactory::SpriteSet, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ControlFactory/SpriteSet") {}
// Sealed and abstract together is how .NET metadata marks a static class: the type has no
// instances and only static methods are called.
VANTIX_DEFINE(ControlFactory, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ControlFactory", Vantix::kTypePublic | Vantix::kTypeSealed | Vantix::kTypeAbstract) {}
