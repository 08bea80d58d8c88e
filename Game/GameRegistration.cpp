#include "Game/GameRegistration.h"

#include "Game/GameFrameworkRegistration.h"

// Every managed class and enum the game's sources define, listed by the build.
#include "GameClasses.gen.h"

void RegisterGameClasses()
{
#define ZAVEL_REGISTER_GAME_CLASS_(Type) Vantix::RegisterManagedClass<Type>();
    ZAVEL_GAME_CLASSES(ZAVEL_REGISTER_GAME_CLASS_)
#undef ZAVEL_REGISTER_GAME_CLASS_
    ConfigureGameJson();
}
