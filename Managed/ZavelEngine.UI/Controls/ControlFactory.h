// ControlFactory: builds the default game-object tree of each control (panel, button, text,
// image, raw image, slider, scrollbar, toggle, input field, dropdown, scroll view): a root with a
// rect transform of a default size, its children with their components and rect layout. The
// root comes back unparented; the caller attaches it (AttachToParent also moves it to the
// parent's layer). The sprites come from the caller's record; a null sprite leaves its image
// drawing a plain rectangle of its colour. Main thread only: it creates engine objects.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/SelectableValues.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace ZavelEngine::UI
{
inline namespace Drawing
{
struct Text;
}
inline namespace Controls
{
struct Selectable;

struct ControlFactory : System::Object
{
    VANTIX_OBJECT(ControlFactory);

    // The sprites the builders put on their images; any may be null.
    struct SpriteSet
    {
        VANTIX_STRUCT(SpriteSet);
        VANTIX_FIELD(Ref<Sprite>, plainSprite);      // the standard control sprite
        VANTIX_FIELD(Ref<Sprite>, backgroundSprite);
        VANTIX_FIELD(Ref<Sprite>, fieldSprite);      // input field background
        VANTIX_FIELD(Ref<Sprite>, knobSprite);
        VANTIX_FIELD(Ref<Sprite>, tickSprite);       // check mark
        VANTIX_FIELD(Ref<Sprite>, arrowSprite);      // dropdown arrow
        VANTIX_FIELD(Ref<Sprite>, maskSprite);       // viewport mask
    };

    // The fixed sizes and colours, made once on first use.
    struct Defaults
    {
        Vector2 thickSize;
        Vector2 thinSize;
        Vector2 imageSize;
        Color selectableColor;
        Color panelColor;
        Color textColor;
    };
    static const Defaults& GetDefaults();

    // Names of the created objects, one per role; the same role in two builders shares its name.
    static constexpr const char* kPanelName = "Panel";
    static constexpr const char* kButtonName = "Button"; // also the button's caption
    static constexpr const char* kTextName = "Text";
    static constexpr const char* kImageName = "Image";
    static constexpr const char* kRawImageName = "RawImage";
    static constexpr const char* kSliderName = "Slider";
    static constexpr const char* kBackgroundName = "Background";
    static constexpr const char* kFillAreaName = "Fill Area";
    static constexpr const char* kFillName = "Fill";
    static constexpr const char* kHandleAreaName = "Handle Slide Area";
    static constexpr const char* kHandleName = "Handle";
    static constexpr const char* kScrollbarName = "Scrollbar";
    static constexpr const char* kSlidingAreaName = "Sliding Area";
    static constexpr const char* kToggleName = "Toggle"; // also the toggle's label text
    static constexpr const char* kCheckmarkName = "Checkmark";
    static constexpr const char* kLabelName = "Label";
    static constexpr const char* kInputFieldName = "InputField";
    static constexpr const char* kPlaceholderName = "Placeholder";
    static constexpr const char* kDropdownName = "Dropdown";
    static constexpr const char* kArrowName = "Arrow";
    static constexpr const char* kTemplateName = "Template";
    static constexpr const char* kViewportName = "Viewport";
    static constexpr const char* kContentName = "Content";
    static constexpr const char* kItemName = "Item";
    static constexpr const char* kItemBackgroundName = "Item Background";
    static constexpr const char* kItemCheckmarkName = "Item Checkmark";
    static constexpr const char* kItemLabelName = "Item Label";
    static constexpr const char* kScrollViewName = "Scroll View";
    static constexpr const char* kHorizontalScrollbarName = "Scrollbar Horizontal";
    static constexpr const char* kVerticalScrollbarName = "Scrollbar Vertical";
    // Sample strings.
    static constexpr const char* kSampleText = "New text";
    static constexpr const char* kPlaceholderText = "Enter text...";
    static constexpr const char* kSampleChoices[3] = {"Choice A", "Choice B", "Choice C"};

    // A new game object with a rect transform of the given size delta.
    static Ref<GameObject> CreateRoot(StringRef name, Vector2 size);
    // A new game object with a rect transform, attached under the parent.
    static Ref<GameObject> CreateChild(StringRef name, Ref<GameObject> parent);
    // Nothing for a null or destroyed parent; otherwise parents the child keeping its local values
    // and puts it and everything below it on the parent's layer.
    static void AttachToParent(Ref<GameObject> child, Ref<GameObject> parent);
    static void SetLayerDeep(Ref<GameObject> object, int32_t layer);
    static void ApplyTextDefaults(Ref<Text> text);
    // The control's tint settings with the highlighted, pressed and disabled colours set to the
    // factory's greys. The builders leave their controls on the default tint, so nothing is
    // written back; a caller that wants the greys applies the result.
    static TintSettings PrepareTransitionGreys(Ref<Selectable> control);

    static Ref<GameObject> BuildPanel(SpriteSet sprites);
    static Ref<GameObject> BuildButton(SpriteSet sprites);
    static Ref<GameObject> BuildText();
    static Ref<GameObject> BuildImage();
    static Ref<GameObject> BuildRawImage();
    static Ref<GameObject> BuildSlider(SpriteSet sprites);
    static Ref<GameObject> BuildScrollbar(SpriteSet sprites);
    static Ref<GameObject> BuildToggle(SpriteSet sprites);
    static Ref<GameObject> BuildInputField(SpriteSet sprites);
    static Ref<GameObject> BuildDropdown(SpriteSet sprites);
    static Ref<GameObject> BuildScrollView(SpriteSet sprites);
};
} // namespace Controls
} // namespace ZavelEngine::UI
