// Button: a selectable that raises its click event for a left click or a navigation submit; a
// submit also flashes the pressed look for the tint's fade time.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace ZavelEngine::UI::inline Controls
{
struct Button : Selectable
{
    VANTIX_OBJECT(Button);
    VANTIX_IMPLEMENTS(IPointerClickReceiver);
    VANTIX_IMPLEMENTS(ISubmitReceiver);

    struct ClickEvent : Events::SerializedEvent
    {
        VANTIX_OBJECT(ClickEvent);
    };

    VANTIX_FIELD(Ref<ClickEvent>, onClick, ZAVEL_UI_STORED());

    Button();
    Ref<ClickEvent> GetClickEvent() const { return onClick; }
    void SetClickEvent(Ref<ClickEvent> e) { onClick = e; }
    // Invokes the click event when the button is active, enabled and can interact.
    void FireClick();
    void ReceivePointerClick(Ref<PointerData> data);
    void ReceiveSubmit(Ref<EventData> data);
    // Shows the stored state again once the fade time has passed in unscaled time.
    Ref<Vantix::Iterator> MakeSubmitFlash();
};
} // namespace ZavelEngine::UI::Controls
