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
    VANTIX_FIELD(Color, normalColor, ZAVEL_UI_STORED());
    VANTIX_FIELD(Color, highlightedColor, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("m_SelectedColor")));
    VANTIX_FIELD(Color, pressedColor, ZAVEL_UI_STORED());
    VANTIX_FIELD(Color, disabledColor, ZAVEL_UI_STORED());
    VANTIX_FIELD(float, colorFactor, ZAVEL_UI_STORED()) = 0.0f;
    VANTIX_FIELD(float, fadeDuration, ZAVEL_UI_STORED()) = 0.0f;

    // Normal white, highlighted 245/255, pressed 200/255, disabled 200/255 at alpha 128/255;
    // factor 1, fade 0.1 s. A record made without it is all zero.
    static TintSettings GetDefault();

    Color GetNormalColor() const { return normalColor; }
    void SetNormalColor(Color c) { normalColor = c; }
    Color GetHighlightedColor() const { return highlightedColor; }
    void SetHighlightedColor(Color c) { highlightedColor = c; }
    Color GetPressedColor() const { return pressedColor; }
    void SetPressedColor(Color c) { pressedColor = c; }
    Color GetDisabledColor() const { return disabledColor; }
    void SetDisabledColor(Color c) { disabledColor = c; }
    float GetColorFactor() const { return colorFactor; }
    void SetColorFactor(float v) { colorFactor = v; }
    float GetFadeDuration() const { return fadeDuration; }
    void SetFadeDuration(float v) { fadeDuration = v; }

    // Colours by the engine's colour equality; factor and fade exactly.
    bool EqualsTint(const TintSettings& other) const;
    friend bool operator==(const TintSettings& a, const TintSettings& b) { return a.EqualsTint(b); }
    friend bool operator!=(const TintSettings& a, const TintSettings& b) { return !a.EqualsTint(b); }
    // The boxed form's Equals: only a boxed tint record (exactly that type) can be equal, and then
    // by the tolerant test above, not field by field.
    bool EqualsObject(const System::Object* other) const;
    int32_t HashCode() const;
};

// No sprite for the normal state: it shows the image's own sprite.
struct StateSprites
{
    VANTIX_STRUCT(StateSprites);
    VANTIX_FIELD(Ref<Sprite>, highlightedSprite, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("m_SelectedSprite")));
    VANTIX_FIELD(Ref<Sprite>, pressedSprite, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<Sprite>, disabledSprite, ZAVEL_UI_STORED());

    Ref<Sprite> GetHighlightedSprite() const { return highlightedSprite; }
    void SetHighlightedSprite(Ref<Sprite> s) { highlightedSprite = s; }
    Ref<Sprite> GetPressedSprite() const { return pressedSprite; }
    void SetPressedSprite(Ref<Sprite> s) { pressedSprite = s; }
    Ref<Sprite> GetDisabledSprite() const { return disabledSprite; }
    void SetDisabledSprite(Ref<Sprite> s) { disabledSprite = s; }

    // Pairwise by engine-object equality (a destroyed sprite equals null).
    bool EqualsSprites(const StateSprites& other) const;
    friend bool operator==(const StateSprites& a, const StateSprites& b) { return a.EqualsSprites(b); }
};

struct StateTriggers : System::Object
{
    VANTIX_OBJECT(StateTriggers);
    VANTIX_FIELD(StringRef, normalTrigger, ZAVEL_UI_STORED());
    VANTIX_FIELD(StringRef, highlightedTrigger, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("m_SelectedTrigger")));
    VANTIX_FIELD(StringRef, pressedTrigger, ZAVEL_UI_STORED());
    VANTIX_FIELD(StringRef, disabledTrigger, ZAVEL_UI_STORED());

    StateTriggers();
    StringRef GetNormalTrigger() const { return normalTrigger; }
    void SetNormalTrigger(StringRef s) { normalTrigger = s; }
    StringRef GetHighlightedTrigger() const { return highlightedTrigger; }
    void SetHighlightedTrigger(StringRef s) { highlightedTrigger = s; }
    StringRef GetPressedTrigger() const { return pressedTrigger; }
    void SetPressedTrigger(StringRef s) { pressedTrigger = s; }
    StringRef GetDisabledTrigger() const { return disabledTrigger; }
    void SetDisabledTrigger(StringRef s) { disabledTrigger = s; }
};

// Stores the colour unless every channel is exactly equal (a NaN channel always counts as a change).
bool SetColorIfChanged(Color& field, Color value);
} // namespace ZavelEngine::UI
