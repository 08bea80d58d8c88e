#include "Runtime/Scripting/Startup/BuiltinRegistration.h"

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"

void InstallBuiltinRegistration()
{
    GlobalCallbacks::SetReadySteps(&RegisterBuiltinModules, &StaticInitRegistry::ExecuteInitializations);
    SetBuiltinInternalCallRegistration(&RegisterBuiltinInternalCalls);
    InitializeScriptingModule();
}

void RegisterBuiltinClasses()
{
    QueueBuiltinClassRegistrations();
    RegisterQueuedObjectModelClasses();
}
