#include "Benchmarks/Support/BenchScripting.h"

#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Shader.h"

void StartBenchScripting()
{
    LoadBenchScriptImages();
    RegisterBuiltinInternalCalls();
    InstallScriptingEngineHooks();
}

CodeManager* ActivateBenchScripts()
{
    auto* manager = static_cast<CodeManager*>(ClassRegistry::CreateObject(CodeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    manager->SetAssemblyNames({"ZavelEngine.dll", "Assembly-CSharp.dll"});
    manager->PostLoadActivate(0);
    GetCommonScriptingClasses();
    return manager;
}

Object* BuiltinErrorShaderFile::LoadObject(InstanceID id)
{
    if (id != GetBuiltinResourceManager().Find(::Shader::kClassID, "Internal-ErrorShader.shader"))
        return nullptr;
    auto* s = static_cast<::Shader*>(ClassRegistry::CreateObject(::Shader::kClassID, id, kMemBaseObject, kCreateObjectDefault));
    s->SetScript(Shaders::GetBuiltinShaderText("Internal-ErrorShader.shader"), false);
    return s;
}
