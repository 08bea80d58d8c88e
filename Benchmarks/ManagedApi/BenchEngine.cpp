/*
 * Brings the engine up on the first call, inside the initialiser of a function-local static, so
 * later calls return without repeating it. The platform runtime and managed classes come first,
 * then the native classes are queued and registered together. Scripting and the built-in resources
 * follow, and the bench scripts are activated last.
 */
#include "Benchmarks/ManagedApi/BenchEngine.h"

#include "Benchmarks/Support/BenchScripting.h"

#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "Runtime/Shaders/Shader.h"

void QueueMeshesClassRegistrations();
void QueueCameraClassRegistrations();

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
        StartBenchScripting();
        // Static because its address is handed to the loader and must outlive this initialiser.
        static BuiltinErrorShaderFile builtinFile;
        SetPersistentObjectProvider(&builtinFile);
        GetBuiltinResourceManager().Initialize();
        ActivateBenchScripts();
        return true;
    }();
    (void)started;
}
