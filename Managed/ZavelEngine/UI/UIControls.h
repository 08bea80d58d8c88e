// The UI controls the game's code reaches: buttons with a click event, input fields, toggles,
// scroll views, texts and the event system's drag threshold. They hold their state and raise
// their events; layout, drawing and pointer dispatch belong to the UI system and call in through
// the entry points below (Press, set_text, set_isOn). Main thread only.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"

namespace ZavelEngine::UI
{
using Vantix::Ref;
using Vantix::StringRef;

// Anything drawn by the UI: a colour.
struct Graphic : CodeBehaviour
{
    VANTIX_OBJECT(Graphic);
    VANTIX_FIELD(Color, m_Color, Vantix::kFieldPrivate) = Color(1.0f, 1.0f, 1.0f, 1.0f);
    Color get_color() const { return m_Color; }
    void set_color(Color value) { m_Color = value; }
};

struct Image : Graphic
{
    VANTIX_OBJECT(Image);
    VANTIX_FIELD(Ref<Sprite>, m_Sprite, Vantix::kFieldPrivate);
    Ref<Sprite> get_sprite() const { return m_Sprite; }
    void set_sprite(Ref<Sprite> value) { m_Sprite = value; }
    void SetSprite(Ref<Sprite> value) { set_sprite(value); }
    // The shown part of a filled image, 0..1.
    VANTIX_FIELD(float, m_FillAmount, Vantix::kFieldPrivate) = 1.0f;
    float GetFillAmount() const { return m_FillAmount; }
    void SetFillAmount(float value) { m_FillAmount = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }
};

// A texture drawn through a uv rectangle (a scrolled strip, a part of an atlas).
struct RawImage : Graphic
{
    VANTIX_OBJECT(RawImage);
    VANTIX_FIELD(Ref<Texture>, m_Texture, Vantix::kFieldPrivate);
    VANTIX_FIELD(Rect, m_UVRect, Vantix::kFieldPrivate) = Rect(0, 0, 1, 1);
    Ref<Texture> GetTexture() const { return m_Texture; }
    void SetTexture(Ref<Texture> value) { m_Texture = value; }
    Rect GetUVRect() const { return m_UVRect; }
    void SetUVRect(Rect value) { m_UVRect = value; }
};

struct Text : Graphic
{
    VANTIX_OBJECT(Text);
    VANTIX_FIELD(StringRef, m_Text, Vantix::kFieldPrivate);
    // Never null: a text that was not set reads as empty.
    StringRef get_text() const;
    void set_text(StringRef value);
};

// A control the player can operate while it is interactable and its object is active.
struct Selectable : CodeBehaviour
{
    VANTIX_OBJECT(Selectable);
    VANTIX_FIELD(bool, m_Interactable, Vantix::kFieldPrivate) = true;
    bool get_interactable() const { return m_Interactable; }
    void set_interactable(bool value) { m_Interactable = value; }
    bool IsInteractable();
};

struct ButtonClickedEvent : Events::SerializedEvent
{
    VANTIX_OBJECT(ButtonClickedEvent);
};

struct Button : Selectable
{
    VANTIX_OBJECT(Button);
    VANTIX_FIELD(Ref<ButtonClickedEvent>, m_OnClick, Vantix::kFieldPrivate);
    Button();
    Ref<ButtonClickedEvent> get_onClick() const { return m_OnClick; }
    // A click (pointer click or submit): raises the click event when the button can be operated.
    void Press();
};

struct InputField : Selectable
{
    VANTIX_OBJECT(InputField);
    VANTIX_FIELD(StringRef, m_Text, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_CharacterLimit, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD((Ref<Events::SerializedEventT<StringRef>>), m_OnValueChanged, Vantix::kFieldPrivate);
    InputField();
    // Never null. Text longer than a non-zero character limit is cut to the limit.
    StringRef get_text() const;
    void set_text(StringRef value);
    // 0 means unlimited; a negative limit counts as 0. Lowering it cuts the current text.
    int32_t get_characterLimit() const { return m_CharacterLimit; }
    void set_characterLimit(int32_t value);
    Ref<Events::SerializedEventT<StringRef>> get_onValueChanged() const { return m_OnValueChanged; }
};

struct Toggle : Selectable
{
    VANTIX_OBJECT(Toggle);
    VANTIX_FIELD(bool, m_IsOn, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD((Ref<Events::SerializedEventT<bool>>), m_OnValueChanged, Vantix::kFieldPrivate);
    Toggle();
    bool get_isOn() const { return m_IsOn; }
    // Raises the value-changed event when the state changes.
    void set_isOn(bool value);
    Ref<Events::SerializedEventT<bool>> get_onValueChanged() const { return m_OnValueChanged; }
};

struct ScrollRect : CodeBehaviour
{
    VANTIX_OBJECT(ScrollRect);
    static constexpr float kDefaultDecelerationRate = 0.135f;
    VANTIX_FIELD(float, m_DecelerationRate, Vantix::kFieldPrivate) = kDefaultDecelerationRate;
    float get_decelerationRate() const { return m_DecelerationRate; }
    void set_decelerationRate(float value) { m_DecelerationRate = value; }
};

// The UI event system: the enabled one is current. A pointer that moves more than the drag
// threshold (pixels) starts a drag instead of a click.
struct UiEventSystem : CodeBehaviour
{
    VANTIX_OBJECT(UiEventSystem);
    static constexpr int32_t kDefaultDragThreshold = 5;
    VANTIX_FIELD(int32_t, m_DragThreshold, Vantix::kFieldPrivate) = kDefaultDragThreshold;
    int32_t get_pixelDragThreshold() const { return m_DragThreshold; }
    void set_pixelDragThreshold(int32_t value) { m_DragThreshold = value; }
    static Ref<UiEventSystem> get_current();
    void OnEnable();
    void OnDisable();
};
} // namespace ZavelEngine::UI

// The text component kit's two text components: one in the world, one on a UI canvas. Setting
// the text they already show does nothing (no rebuild).
namespace TextKit
{
// A font of the kit: its glyph atlas is drawn with the font's own material unless a text sets
// another one.
struct KitFontAsset : ZavelEngine::ScriptableObject
{
    VANTIX_OBJECT(KitFontAsset);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Material>, material);
};

// The four corner colours of a text's vertex gradient.
struct KitColorGradient
{
    VANTIX_STRUCT(KitColorGradient);
    VANTIX_FIELD(ZavelEngine::Color, topLeft) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, topRight) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, bottomLeft) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, bottomRight) = ZavelEngine::Color(1, 1, 1, 1);
    KitColorGradient() = default;
    KitColorGradient(ZavelEngine::Color tl, ZavelEngine::Color tr, ZavelEngine::Color bl, ZavelEngine::Color br)
        : topLeft(tl), topRight(tr), bottomLeft(bl), bottomRight(br)
    {
    }
    bool operator==(const KitColorGradient& o) const
    {
        return topLeft == o.topLeft && topRight == o.topRight && bottomLeft == o.bottomLeft && bottomRight == o.bottomRight;
    }
};

struct KitText : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(KitText);
    VANTIX_FIELD(Vantix::StringRef, m_Text, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_Version, Vantix::kFieldPrivate) = 0;
    Vantix::StringRef get_text() const;
    void SetText(Vantix::StringRef value);
    // Counts the changes that reached the component (a rebuild each).
    int32_t GetVersion() const { return m_Version; }
};

struct KitUiText : ZavelEngine::UI::Graphic
{
    VANTIX_OBJECT(KitUiText);
    VANTIX_FIELD(Vantix::StringRef, m_Text, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_Version, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(Vantix::Ref<KitFontAsset>, m_Font, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Material>, m_SharedMaterial, Vantix::kFieldPrivate);
    VANTIX_FIELD(KitColorGradient, m_ColorGradient, Vantix::kFieldPrivate);
    Vantix::StringRef get_text() const;
    void SetText(Vantix::StringRef value);
    int32_t GetVersion() const { return m_Version; }
    // Changing the font, the material or the gradient rebuilds the text like a new text does.
    Vantix::Ref<KitFontAsset> get_font() const { return m_Font; }
    void set_font(Vantix::Ref<KitFontAsset> value);
    // The text's material; the font's own while none was set.
    Vantix::Ref<ZavelEngine::Material> get_fontSharedMaterial() const;
    void set_fontSharedMaterial(Vantix::Ref<ZavelEngine::Material> value);
    KitColorGradient get_colorGradient() const { return m_ColorGradient; }
    void set_colorGradient(KitColorGradient value);
};
} // namespace TextKit
