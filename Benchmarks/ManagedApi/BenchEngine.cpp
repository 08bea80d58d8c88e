#include "Benchmarks/ManagedApi/BenchEngine.h"

#include <stdlib.h>

#include <filesystem>

#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Shader.h"

void QueueMeshesClassRegistrations();
void QueueCameraClassRegistrations();

namespace
{
void IgnoreLog(const char*, const char*, int, bool) {}

// The built-in resource file: the error shader every material starts from, made from its
// built-in text when first asked.
class BuiltinShaderFile : public PersistentObjectProvider
{
public:
    Object* LoadObject(InstanceID id) override
    {
        if (id != GetBuiltinResourceManager().Find(::Shader::kClassID, "Internal-ErrorShader.shader"))
            return nullptr;
        auto* s = static_cast<::Shader*>(ClassRegistry::CreateObject(::Shader::kClassID, id, kMemBaseObject, kCreateObjectDefault));
        s->SetScript(Shaders::GetBuiltinShaderText("Internal-ErrorShader.shader"), false);
        return s;
    }
    Object* GetOrCreateObject(InstanceID) override { return nullptr; }
    Object* FindReadPendingObject(InstanceID) override { return nullptr; }
    bool IsObjectLoadable(InstanceID) override { return true; }
    void MakeObjectUnpersistent(InstanceID, int) override {}
    // Ids far above the ones the benchmarks make.
    InstanceID GetInstanceIDForPath(const char*, int64_t pathID) override { return InstanceID(3000000 + 2 * pathID); }
};
} // namespace

void StartBenchEngine()
{
    static const bool started = [] {
        Vantix::InitializeCore();
        Vantix::AttachCurrentThread();
        RegisterZavelEngineClasses();
        // Each class is registered once: a second registry start-up reports every id again.
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueScriptingClassRegistrations();
        QueueLoadingClassRegistrations();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueCameraClassRegistrations();
        RegisterQueuedObjectModelClasses();
        char pattern[] = "/tmp/zavel-bench-api-XXXXXX";
        const char* dir = mkdtemp(pattern);
        const char* images[] = {"ZavelEngine.dll", "Assembly-CSharp.dll"};
        rt_write_managed_manifest(dir, images, 2);
        InitializeScriptingRuntime(dir, dir, 0, nullptr);
        std::filesystem::remove_all(dir);
        RegisterBuiltinInternalCalls();
        RegisterLogHandler(&IgnoreLog);
        InstallScriptingEngineHooks();
        static BuiltinShaderFile builtinFile;
        SetPersistentObjectProvider(&builtinFile);
        GetBuiltinResourceManager().Initialize();
        auto* manager = static_cast<CodeManager*>(ClassRegistry::CreateObject(CodeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        manager->SetAssemblyNames({"ZavelEngine.dll", "Assembly-CSharp.dll"});
        manager->PostLoadActivate(0);
        // After the images are loaded: looked up before, every engine class is missing.
        GetCommonScriptingClasses();
        return true;
    }();
    (void)started;
}
