// The lighting module's entries in the engine's start-up lists.
#include "Runtime/Objects/ClassRegistry.h"

void QueueLightingClassRegistrations()
{
}
