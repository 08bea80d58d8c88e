/*
 * Turns left clicks and navigation submits into the click event. Both paths go through FireClick,
 * which drops the request unless the button is active, enabled and interactable. A submit then
 * shows the pressed look and starts a coroutine that puts the stored look back, since no pointer
 * release follows to end it.
 */
#include "Managed/ZavelEngine.UI/Controls/Button.h"

#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine/Core/Scene.h"

namespace ZavelEngine::UI::inline Controls
{
Button::Button() { onClick = Vantix::New<ClickEvent>(); }

void Button::FireClick()
{
    if (!IsActiveAndEnabled() || !CanInteract())
        return;
    onClick->Invoke();
}

void Button::ReceivePointerClick(Ref<PointerData> data)
{
    if (data->pressedButton != PointerButton::Left)
        return;
    FireClick();
}

void Button::ReceiveSubmit(Ref<EventData>)
{
    FireClick();
    // The listeners may have turned the button off.
    if (!IsActiveAndEnabled() || !CanInteract())
        return;
    ApplyTransition(VisualState::Pressed, false);
    Ref<Vantix::Iterator> flash = MakeSubmitFlash();
    StartCoroutine(Ref<System::Object>(reinterpret_cast<System::Object*>(flash.Get())));
}

Ref<Vantix::Iterator> Button::MakeSubmitFlash()
{
    // Read once, so a later change of the colours does not alter a flash under way. With a fade
    // time of 0.1 and frames of 0.04, elapsed reaches 0.04, 0.08 and 0.12: three yields, then the
    // stored look returns.
    const float fadeTime = GetColors().GetFadeDuration();
    float elapsed = 0.0f;
    while (elapsed < fadeTime)
    {
        elapsed += Time::get_unscaledDeltaTime();
        co_yield nullptr;
    }
    // The stored state, not the effective one: the next refresh shows Disabled if it applies.
    ApplyTransition(GetVisualState(), false);
}
} // namespace ZavelEngine::UI::Controls

using namespace ZavelEngine::UI;

VANTIX_DEFINE(Button::ClickEvent, ZavelEngine::Events::SerializedEvent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Button/ClickEvent",
              Vantix::kTypePublic | Vantix::kTypeSerializable) // stored with the button: its persistent listeners
{
}
VANTIX_DEFINE(Button, Selectable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Button", Vantix::kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Button", 30));
}
