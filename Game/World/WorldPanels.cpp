/*
 * Restyles panel controls when their state changes. The two tint components share a scheme:
 * Initialise records the starting sprites or colours once, and each setter calls it before
 * restyling a listed entry, so the starting look is kept even when the setter runs before Awake.
 * After that, the state chooses between the recorded look and the configured one. The capped label
 * and the toggle keep no record and write straight to their parts.
 */
#include "Game/World/WorldPanels.h"

#include <algorithm>

#include "Managed/ZavelEngine/Core/Component.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
// A live image of the entry wins over the selectable's highlight image. With neither the result is
// null, so callers check it.
Ref<ZavelEngine::UI::Image> StateTintEntry::ImageToStyle()
{
    if (ZavelEngine::Object::OperatorBool(image))
        return image;
    return ZavelEngine::Object::OperatorBool(selectable) ? selectable->GetHighlightImage() : nullptr;
}

StateTint::StateTint() { initialLooks = Vantix::New<Vantix::Dictionary<Ref<StateTintEntry>, SpriteLook>>(); }

void StateTint::Initialise()
{
    if (initialised || entries.Get() == nullptr)
        return;
    // Set only once entries exist, so a call made before they are assigned does not block a later
    // one.
    initialised = true;
    for (Ref<StateTintEntry> e : *entries)
    {
        SpriteLook look;
        if (Ref<ZavelEngine::UI::Image> image = e->ImageToStyle(); ZavelEngine::Object::OperatorBool(image))
            look.image = image->GetSprite();
        if (ZavelEngine::Object::OperatorBool(e->selectable))
        {
            const ZavelEngine::UI::StateSprites sprites = e->selectable->GetSpriteState();
            look.highlighted = sprites.GetHighlightedSprite();
            look.pressed = sprites.GetPressedSprite();
            look.disabled = sprites.GetDisabledSprite();
        }
        initialLooks->Set(e, look);
    }
}

void StateTint::ApplyLook(Ref<StateTintEntry> entry, const SpriteLook& look)
{
    if (Ref<ZavelEngine::UI::Image> image = entry->ImageToStyle(); ZavelEngine::Object::OperatorBool(image))
        image->SetSprite(look.image);
    if (ZavelEngine::Object::OperatorBool(entry->selectable))
    {
        // The state is read, changed in three sprites and written back, because changing the local
        // value alone would not reach the selectable.
        ZavelEngine::UI::StateSprites sprites = entry->selectable->GetSpriteState();
        sprites.SetHighlightedSprite(look.highlighted);
        sprites.SetPressedSprite(look.pressed);
        sprites.SetDisabledSprite(look.disabled);
        entry->selectable->SetSpriteState(sprites);
    }
}

void StateTint::SetActiveState(bool value)
{
    // The flag starts as false, so a first call with false returns here and leaves the sprites
    // untouched.
    if (value == on)
        return;
    on = value;
    Initialise();
    if (entries.Get() == nullptr)
        return;
    // The on look is read from the entry at each switch, the other from the record. An entry put
    // into the array after initialisation would have no record for Get to find.
    for (Ref<StateTintEntry> e : *entries)
        ApplyLook(e, on ? e->onLook : initialLooks->Get(e));
}

InteractableTint::InteractableTint()
{
    initialColors = Vantix::New<Vantix::Dictionary<Ref<TextKit::KitUiText>, ZavelEngine::Color>>();
    configuredColors = Vantix::New<Vantix::Dictionary<Ref<TextKit::KitUiText>, ZavelEngine::Color>>();
}

void InteractableTint::Initialise()
{
    if (initialised || entries.Get() == nullptr)
        return;
    initialised = true;
    for (Ref<InteractableTintEntry> e : *entries)
    {
        // Both dictionaries are keyed by the text, so when two entries share one, the later
        // disabledColor counts for both. Changing an entry's colour after this point has no
        // effect.
        initialColors->Set(e->text, e->text->GetColor());
        configuredColors->Set(e->text, e->disabledColor);
    }
}

void InteractableTint::SetInteractable(bool value)
{
    // Only a differing flag is written, but the texts below are recoloured on every call.
    if (ZavelEngine::Object::OperatorBool(target) && target->GetInteractable() != value)
        target->SetInteractable(value);
    Initialise();
    if (entries.Get() == nullptr)
        return;
    for (Ref<InteractableTintEntry> e : *entries)
        e->text->SetColor(value ? initialColors->Get(e->text) : configuredColors->Get(e->text));
}

// With the default maximum of 99, 150 shows as 99 and 7 as 7. There is no lower limit: -5 shows as
// -5.
void CappedNumberLabel::SetValue(int32_t n) { text->SetText(Vantix::Format("{0}", std::min(maximum, n))); }

void ToggleLook::SetOn(bool value)
{
    // Either part may be absent; the other is still updated.
    if (ZavelEngine::Object::OperatorBool(target))
        target->SetActive(value);
    if (ZavelEngine::Object::OperatorBool(graphic))
        graphic->SetColor(value ? onColor : offColor);
}
} // namespace Game

VANTIX_DEFINE_STRUCT(Game::SpriteLook, "Assembly-CSharp.dll", "Game", "SpriteLook") {}
VANTIX_DEFINE(Game::StateTintEntry, System::Object, "Assembly-CSharp.dll", "Game", "StateTintEntry", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::StateTint, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StateTint", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
}
VANTIX_DEFINE(Game::InteractableTintEntry, System::Object, "Assembly-CSharp.dll", "Game", "InteractableTintEntry", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::InteractableTint, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "InteractableTint", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
}
VANTIX_DEFINE(Game::CappedNumberLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CappedNumberLabel", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ToggleLook, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ToggleLook", Vantix::kTypePublic) {}
