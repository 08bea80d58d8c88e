// On, pressed and off looks of a button-like control. The owner switches the on state; while on,
// its press and release swap between the on and the pressed look. The sprite variant also keeps
// whether the pointer is on the control, which a press that lasts reads.
#pragma once

#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Game/UI/Kit/PressCurveEffect.h"
#include "Managed/ZavelEngine/Math/Color.h"

namespace ZavelEngine
{
struct Sprite;
namespace UI::inline Drawing
{
struct Graphic;
struct Image;
} // namespace UI::inline Drawing
} // namespace ZavelEngine

namespace Game
{
using Vantix::Ref;
struct PressCurveEffect;

struct StateVisual : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StateVisual);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Graphic>, target);
    VANTIX_FIELD(bool, on) = true;

    // Applies the new look at once, also when the state did not change.
    void SetOn(bool value);
    bool IsOn() const { return on; }
    VANTIX_ABSTRACT(void, Press, ());
    VANTIX_ABSTRACT(void, Release, ());
    VANTIX_ABSTRACT(void, ShowOff, ());
};

struct SpriteStateVisual : StateVisual
{
    VANTIX_OBJECT(SpriteStateVisual);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerEnterReceiver);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerExitReceiver);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, onSprite);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, pressedSprite);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, offSprite);
    VANTIX_FIELD(Ref<PressCurveEffect>, pressCurve); // optional
    VANTIX_FIELD(bool, pointerInside) = false;

    VANTIX_OVERRIDE(void, Press, ());
    VANTIX_OVERRIDE(void, Release, ());
    VANTIX_OVERRIDE(void, ShowOff, ());
    void ShowOn();
    void SetOnSprite(Ref<ZavelEngine::Sprite> s) { onSprite = s; }
    void SetPressedSprite(Ref<ZavelEngine::Sprite> s) { pressedSprite = s; }
    void SetOffSprite(Ref<ZavelEngine::Sprite> s) { offSprite = s; }
    // The UI's pointer-enter and pointer-exit messages.
    void OnPointerEnter() { pointerInside = true; }
    void OnPointerExit() { pointerInside = false; }
    // The event system delivers enter and exit to its receivers, not as messages.
    void ReceivePointerEnter(Ref<ZavelEngine::UI::PointerData>) { pointerInside = true; }
    void ReceivePointerExit(Ref<ZavelEngine::UI::PointerData>) { pointerInside = false; }
    bool IsPointerInside() const { return pointerInside; }
    void SetPointerInside(bool v) { pointerInside = v; }

private:
    void SetSprite(Ref<ZavelEngine::Sprite> s);
};

struct ColorStateVisual : StateVisual
{
    VANTIX_OBJECT(ColorStateVisual);
    VANTIX_FIELD(ZavelEngine::Color, onColor) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, pressedColor) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, offColor) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(Ref<PressCurveEffect>, pressCurve); // optional

    VANTIX_OVERRIDE(void, Press, ());
    VANTIX_OVERRIDE(void, Release, ());
    VANTIX_OVERRIDE(void, ShowOff, ());
    void ShowOn();

private:
    void SetColor(ZavelEngine::Color c);
};
} // namespace Game
