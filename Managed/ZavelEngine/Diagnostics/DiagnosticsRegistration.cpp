#include "Managed/ZavelEngine/ZavelEngineRegistration.h"

void RegisterZavelEngineDiagnosticsClasses()
{
}
