// The records that configure a selectable control: colours per visual state with a colour factor
// and a fade time, sprites per state and animator trigger names per state (the navigation record
// is beside the selectable). The value records compare by value so a selectable's setters can
// tell a real change from setting the same settings again.
#pragma once

#include "Managed/ZavelEngine.UI/Core/UICollections.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Platform/Vantix/VantixAttributes.h"

namespace ZavelEngine::UI
{
using Vantix::StringRef;

#define ZAVEL_UI_STORED(...) Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>() __VA_OPT__(, ) __VA_ARGS__
#define ZAVEL_UI_FORMERLY(name) Vantix::Attr<Vantix::FormerlySerializedAsAttribute>(name)

struct TintSettings
{
    VANTIX_STRUCT(TintSettings);
    VANTIX_FIELD(Color, m_NormalColor, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("normalColor")));
    VANTIX_FIELD(Color, m_HighlightedColor, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("highlightedColor"), ZAVEL_UI_FORMERLY("m_SelectedColor")));
    VANTIX_FIELD(Color, m_PressedColor, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("pressedColor")));
    VANTIX_FIELD(Color, m_DisabledColor, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("disabledColor")));
    VANTIX_FIELD(float, m_ColorMultiplier, ZAVEL_UI_STORED()) = 0.0f;
    VANTIX_FIELD(float, m_FadeDuration, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("fadeDuration"))) = 0.0f;

    // Normal white, highlighted 245/255, pressed 200/255, disabled 200/255 at alpha 128/255;
    // factor 1, fade 0.1 s. A record made without it is all zero.
    static TintSettings GetDefault();

    Color GetNormalColor() const { return m_NormalColor; }
    void SetNormalColor(Color c) { m_NormalColor = c; }
    Color GetHighlightedColor() const { return m_HighlightedColor; }
    void SetHighlightedColor(Color c) { m_HighlightedColor = c; }
    Color GetPressedColor() const { return m_PressedColor; }
    void SetPressedColor(Color c) { m_PressedColor = c; }
    Color GetDisabledColor() const { return m_DisabledColor; }
    void SetDisabledColor(Color c) { m_DisabledColor = c; }
    float GetColorFactor() const { return m_ColorMultiplier; }
    void SetColorFactor(float v) { m_ColorMultiplier = v; }
    float GetFadeDuration() const { return m_FadeDuration; }
    void SetFadeDuration(float v) { m_FadeDuration = v; }

    // Colours by the engine's colour equality; factor and fade exactly.
    bool EqualsTint(const TintSettings& other) const;
    friend bool operator==(const TintSettings& a, const TintSettings& b) { return a.EqualsTint(b); }
    friend bool operator!=(const TintSettings& a, const TintSettings& b) { return !a.EqualsTint(b); }
};

// No sprite for the normal state: it shows the image's own sprite.
struct StateSprites
{
    VANTIX_STRUCT(StateSprites);
    VANTIX_FIELD(Ref<Sprite>, m_HighlightedSprite, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("highlightedSprite"), ZAVEL_UI_FORMERLY("m_SelectedSprite")));
    VANTIX_FIELD(Ref<Sprite>, m_PressedSprite, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("pressedSprite")));
    VANTIX_FIELD(Ref<Sprite>, m_DisabledSprite, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("disabledSprite")));

    Ref<Sprite> GetHighlightedSprite() const { return m_HighlightedSprite; }
    void SetHighlightedSprite(Ref<Sprite> s) { m_HighlightedSprite = s; }
    Ref<Sprite> GetPressedSprite() const { return m_PressedSprite; }
    void SetPressedSprite(Ref<Sprite> s) { m_PressedSprite = s; }
    Ref<Sprite> GetDisabledSprite() const { return m_DisabledSprite; }
    void SetDisabledSprite(Ref<Sprite> s) { m_DisabledSprite = s; }

    // Pairwise by engine-object equality (a destroyed sprite equals null).
    bool EqualsSprites(const StateSprites& other) const;
    friend bool operator==(const StateSprites& a, const StateSprites& b) { return a.EqualsSprites(b); }
};

struct StateTriggers : System::Object
{
    VANTIX_OBJECT(StateTriggers);
    VANTIX_FIELD(StringRef, m_NormalTrigger, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("normalTrigger")));
    VANTIX_FIELD(StringRef, m_HighlightedTrigger, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("highlightedTrigger"), ZAVEL_UI_FORMERLY("m_SelectedTrigger")));
    VANTIX_FIELD(StringRef, m_PressedTrigger, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("pressedTrigger")));
    VANTIX_FIELD(StringRef, m_DisabledTrigger, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("disabledTrigger")));

    StateTriggers();
    StringRef GetNormalTrigger() const { return m_NormalTrigger; }
    void SetNormalTrigger(StringRef s) { m_NormalTrigger = s; }
    StringRef GetHighlightedTrigger() const { return m_HighlightedTrigger; }
    void SetHighlightedTrigger(StringRef s) { m_HighlightedTrigger = s; }
    StringRef GetPressedTrigger() const { return m_PressedTrigger; }
    void SetPressedTrigger(StringRef s) { m_PressedTrigger = s; }
    StringRef GetDisabledTrigger() const { return m_DisabledTrigger; }
    void SetDisabledTrigger(StringRef s) { m_DisabledTrigger = s; }
};

// Stores the colour unless every channel is exactly equal (a NaN channel always counts as a change).
bool SetColorIfChanged(Color& field, Color value);
} // namespace ZavelEngine::UI
