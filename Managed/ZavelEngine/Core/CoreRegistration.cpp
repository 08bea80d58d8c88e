#include "Managed/ZavelEngine/ZavelEngineRegistration.h"

void RegisterZavelEngineCoreClasses()
{
}
