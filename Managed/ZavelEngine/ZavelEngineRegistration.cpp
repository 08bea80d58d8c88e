#include "Managed/ZavelEngine/ZavelEngineRegistration.h"

void RegisterZavelEngineClasses()
{
    RegisterZavelEngineCoreClasses();
    RegisterZavelEngineMathClasses();
    RegisterZavelEngineDiagnosticsClasses();
    RegisterZavelEngineNavigationClasses();
}
