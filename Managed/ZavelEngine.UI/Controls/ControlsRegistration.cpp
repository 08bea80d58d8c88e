/*
 * Hands the UI control types to the managed runtime in one straight run of calls, one per type. It
 * keeps no state and returns nothing, so the caller has no result to test. The enums and value
 * types come ahead of the control class they are grouped with, and a nested type comes ahead of
 * the class that encloses it.
 */
#include "Managed/ZavelEngine.UI/Controls/ControlsRegistration.h"

#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/CanvasScaler.h"
#include "Managed/ZavelEngine.UI/Controls/ControlFactory.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Controls/Scrollbar.h"
#include "Managed/ZavelEngine.UI/Controls/SelectableValues.h"
#include "Managed/ZavelEngine.UI/Controls/Slider.h"
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"

using namespace ZavelEngine::UI;

void RegisterUIControlClasses()
{
    Vantix::RegisterManagedClass<CanvasScaleMode>();
    Vantix::RegisterManagedClass<ScreenMatchRule>();
    Vantix::RegisterManagedClass<PhysicalUnit>();
    Vantix::RegisterManagedClass<CanvasScaler>();
    Vantix::RegisterManagedClass<TintSettings>();
    Vantix::RegisterManagedClass<StateSprites>();
    Vantix::RegisterManagedClass<StateTriggers>();
    Vantix::RegisterManagedClass<NavigationMode>();
    Vantix::RegisterManagedClass<NavigationSettings>();
    Vantix::RegisterManagedClass<VisualState>();
    Vantix::RegisterManagedClass<TransitionKind>();
    // Dropdown's definition names this class as its base; the tint, sprite, trigger and navigation
    // types listed with it come first.
    Vantix::RegisterManagedClass<Selectable>();
    // A nested type gets a call of its own, separate from the one for its enclosing class.
    Vantix::RegisterManagedClass<Button::ClickEvent>();
    Vantix::RegisterManagedClass<Button>();
    Vantix::RegisterManagedClass<ToggleEffect>();
    Vantix::RegisterManagedClass<Toggle>();
    Vantix::RegisterManagedClass<ToggleGroup>();
    Vantix::RegisterManagedClass<SlideDirection>();
    Vantix::RegisterManagedClass<Slider>();
    Vantix::RegisterManagedClass<Scrollbar>();
    Vantix::RegisterManagedClass<ScrollEdgeMode>();
    Vantix::RegisterManagedClass<ScrollbarShowMode>();
    Vantix::RegisterManagedClass<ScrollRect>();
    Vantix::RegisterManagedClass<ControlFactory::SpriteSet>();
    Vantix::RegisterManagedClass<ControlFactory>();
}
