/*
 * Stores the module list and the static initializers as steps for GlobalCallbacks to run later,
 * but registers internal calls immediately; class registration is a separate call.
 */
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Objects/ObjectModule.h"

void InstallBuiltinRegistration()
{
    GlobalCallbacks::SetReadySteps(&RegisterBuiltinModules, &StaticInitRegistry::ExecuteInitializations);
    RegisterBuiltinInternalCalls();
}

void RegisterBuiltinClasses()
{
    QueueBuiltinClassRegistrations();
    RegisterQueuedObjectModelClasses();
}
