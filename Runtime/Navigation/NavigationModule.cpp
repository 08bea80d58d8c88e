/*
 * Puts an empty function into each of three global callback lists, so these entries do no
 * navigation work.
 */
#include "Runtime/Navigation/NavigationModule.h"

#include "Runtime/Core/Callbacks/CallbackArray.h"

namespace
{
void NavigationModuleInitialize() {}
void NavigationModuleSecondCallback() {}
void NavigationModuleCleanup() {}
} // namespace

// Neither this nor the callbacks call NavigationManager::Create or Destroy.
void RegisterNavigationModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&NavigationModuleInitialize);
    callbacks.second.Register(&NavigationModuleSecondCallback);
    callbacks.cleanup.Register(&NavigationModuleCleanup);
}
