/*
 * Brings managed scripting up in two steps: StartBenchScripting loads the images before
 * registering the internal calls and installing the hooks, then ActivateBenchScripts creates and
 * activates a code manager.
 */
#include "Benchmarks/Support/BenchScripting.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"

void StartBenchScripting()
{
    LoadBenchScriptImages();
    RegisterBuiltinInternalCalls();
    InstallScriptingEngineHooks();
}

CodeManager* ActivateBenchScripts()
{
    auto* manager = static_cast<CodeManager*>(ClassRegistry::CreateObject(CodeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The same two assemblies that LoadBenchScriptImages lists in its manifest.
    manager->SetAssemblyNames({"ZavelEngine.dll", "Assembly-CSharp.dll"});
    manager->PostLoadActivate(0);
    GetCommonScriptingClasses();
    return manager;
}
