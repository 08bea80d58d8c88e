#include "Managed/ZavelEngine/ZavelEngineRegistration.h"

void RegisterZavelEngineMathClasses()
{
}
