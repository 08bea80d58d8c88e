// Small helpers of the world's panels: looks of selectables by state, interactable texts,
// capped numbers and two-state toggles.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::Ref;

// Sprites of a selectable's look.
struct SpriteLook
{
    VANTIX_STRUCT(SpriteLook);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, image);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, highlighted);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, pressed);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, disabled);
};

struct StateTintEntry : System::Object
{
    VANTIX_OBJECT(StateTintEntry);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, selectable);
    // The image to restyle when it is not the selectable's own (its highlight graphic).
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, image);
    Ref<ZavelEngine::UI::Image> ImageToStyle();
    VANTIX_FIELD(SpriteLook, onLook);
};

// Swaps listed selectables between an "on" look and the look they had at first.
struct StateTint : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StateTint);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<StateTintEntry>>, entries);
    VANTIX_FIELD(bool, on, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, initialised, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD((Vantix::DictionaryRef<Ref<StateTintEntry>, SpriteLook>), initialLooks, Vantix::kFieldNotSerialized);

    StateTint();
    void Awake() { Initialise(); }
    void Initialise();
    void SetActiveState(bool value);
    static void ApplyLook(Ref<StateTintEntry> entry, const SpriteLook& look);
};

struct InteractableTintEntry : System::Object
{
    VANTIX_OBJECT(InteractableTintEntry);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, text);
    VANTIX_FIELD(ZavelEngine::Color, disabledColor);
};

// A selectable's interactable flag, and the colours of listed texts that go with it.
struct InteractableTint : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(InteractableTint);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, target);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<InteractableTintEntry>>, entries);
    VANTIX_FIELD(bool, initialised, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD((Vantix::DictionaryRef<Ref<TextKit::KitUiText>, ZavelEngine::Color>), initialColors, Vantix::kFieldNotSerialized);
    VANTIX_FIELD((Vantix::DictionaryRef<Ref<TextKit::KitUiText>, ZavelEngine::Color>), configuredColors, Vantix::kFieldNotSerialized);

    InteractableTint();
    void Awake() { Initialise(); }
    void Initialise();
    void SetInteractable(bool value);
    bool IsInteractable() { return target->GetInteractable(); }
};

// A number shown up to a maximum.
struct CappedNumberLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CappedNumberLabel);
    VANTIX_FIELD(Ref<TextKit::KitText>, text);
    VANTIX_FIELD(int32_t, maximum) = 99;
    void SetValue(int32_t n);
};

// An object shown while on, and a graphic coloured by the state.
struct ToggleLook : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ToggleLook);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, target);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Graphic>, graphic);
    VANTIX_FIELD(ZavelEngine::Color, offColor) = ZavelEngine::Color(0.5f, 0.5f, 0.5f, 1.0f);
    VANTIX_FIELD(ZavelEngine::Color, onColor) = ZavelEngine::Color(1.0f, 1.0f, 1.0f, 1.0f);
    void SetOn(bool value);
};
} // namespace Game
