#include "Game/GameRegistration.h"

#include "Game/Demo/LifecycleLogger.h"

void RegisterGameClasses()
{
    Vantix::RegisterManagedClass<Game::LifecycleLogger>();
}
