/*
 * Draws the on, pressed and off looks of a control from one stored flag. SetOn stores the flag and
 * draws through the virtual Release or ShowOff; later presses and releases swap looks only while
 * the flag is set. The sprite and colour variants take the same steps and differ in what they
 * write to the target.
 */
#include "Game/UI/Screens/StateVisual.h"

#include "Managed/ZavelEngine.UI/Graphics/Image.h"

namespace Game
{
void StateVisual::SetOn(bool value)
{
    // Stored before drawing, because Release returns early while the flag is false: in the other
    // order, a control being switched on would keep its off look.
    on = value;
    if (value)
        Release();
    else
        ShowOff();
}

void SpriteStateVisual::SetSprite(Ref<ZavelEngine::Sprite> s)
{
    // This variant needs an Image as its target, although the field accepts any Graphic.
    Ref<ZavelEngine::UI::Image> image = target.As<ZavelEngine::UI::Image>();
    if (image->GetSprite().Get() != s.Get())
        image->SetSprite(s);
}
void SpriteStateVisual::PressImpl()
{
    if (!on)
        return;
    if (ZavelEngine::Object::OperatorBool(pressCurve))
        pressCurve->Press();
    SetSprite(pressedSprite);
}
void SpriteStateVisual::ReleaseImpl()
{
    // A release that arrives after the control was switched off is dropped, so the off look stays.
    if (!on)
        return;
    if (ZavelEngine::Object::OperatorBool(pressCurve))
        pressCurve->Release();
    SetSprite(onSprite);
}
void SpriteStateVisual::ShowOffImpl()
{
    // Released whatever the state, so a control switched off while pressed never stays scaled.
    if (ZavelEngine::Object::OperatorBool(pressCurve))
        pressCurve->Release();
    SetSprite(offSprite);
}
// Ignores the flag and leaves the press curve alone, unlike Release.
void SpriteStateVisual::ShowOn() { SetSprite(onSprite); }

void ColorStateVisual::SetColor(ZavelEngine::Color c)
{
    if (!(target->GetColor() == c))
        target->SetColor(c);
}
void ColorStateVisual::PressImpl()
{
    if (!on)
        return;
    if (ZavelEngine::Object::OperatorBool(pressCurve))
        pressCurve->Press();
    SetColor(pressedColor);
}
void ColorStateVisual::ReleaseImpl()
{
    if (!on)
        return;
    if (ZavelEngine::Object::OperatorBool(pressCurve))
        pressCurve->Release();
    SetColor(onColor);
}
void ColorStateVisual::ShowOffImpl()
{
    // Released whatever the state, so a control switched off while pressed never stays scaled.
    if (ZavelEngine::Object::OperatorBool(pressCurve))
        pressCurve->Release();
    SetColor(offColor);
}
void ColorStateVisual::ShowOn() { SetColor(onColor); }
} // namespace Game

VANTIX_DEFINE(Game::StateVisual, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StateVisual", Vantix::kTypePublic | Vantix::kTypeAbstract) {}
VANTIX_DEFINE(Game::SpriteStateVisual, Game::StateVisual, "Assembly-CSharp.dll", "Game", "SpriteStateVisual", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnPointerEnter);
    VANTIX_METHOD(OnPointerExit);
}
VANTIX_DEFINE(Game::ColorStateVisual, Game::StateVisual, "Assembly-CSharp.dll", "Game", "ColorStateVisual", Vantix::kTypePublic) {}
