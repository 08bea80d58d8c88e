#include "Managed/ZavelEngine.UI/Controls/ControlsRegistration.h"

#include "Managed/ZavelEngine.UI/Controls/CanvasScaler.h"
#include "Managed/ZavelEngine.UI/Controls/SelectableValues.h"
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
}
