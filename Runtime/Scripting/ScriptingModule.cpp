/*
 * Connects engine systems that know nothing of managed code to the scripting bridge by handing
 * them plain function pointers. Registration puts this module's functions in the global callback
 * lists; its initialisation then fills the hook sets for wrappers, behaviour loading, load-time
 * methods, execution order and the preload manager, and its cleanup resets them. Small adapters in
 * between cast untyped pointers to managed handles and forward to the `Scripting` functions. The
 * state kept here is one attachment record per thread, shared by the behaviour hook and the
 * loading-thread hooks.
 */
#include "Runtime/Scripting/ScriptingModule.h"

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/PostLoadQueue.h"
#include "Runtime/Objects/ScriptingObjectHooks.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialization/ScriptBehaviourLoadHooks.h"

namespace
{
// The hooks pass wrappers as `void*`, so these four adapters must cast back to exactly the managed
// object type they were handed out as.
uint32_t NewWrapperHandle(void* wrapper) { return Scripting::NewGCHandle(static_cast<ScriptingObjectPtr>(wrapper)); }
void FreeWrapperHandle(uint32_t handle) { Scripting::FreeGCHandle(handle); }
void SetWrapperInstanceID(void* wrapper, int id) { Scripting::SetInstanceIDInWrapper(static_cast<ScriptingObjectPtr>(wrapper), id); }
void SetWrapperNativeObject(void* wrapper, Object* object) { Scripting::SetCachedPtrInWrapper(static_cast<ScriptingObjectPtr>(wrapper), object); }

// A thread that produces behaviours without being attached (a loading thread) stays attached
// until it ends, since the behaviour's fields are read into managed objects after this hook.
struct LoadingThreadAttachment
{
    ScriptingThreadPtr thread = nullptr;
    // Runs when the thread ends. The field is set only where this code did the attaching, so a
    // thread that was already attached elsewhere is left as it was.
    ~LoadingThreadAttachment()
    {
        if (thread != nullptr)
            Scripting::DetachThread(thread);
    }
};
thread_local LoadingThreadAttachment t_LoadingAttachment;

// Called before a behaviour's data is read. Attaching has to come ahead of `PrepareForLoad`, which
// may already touch managed objects on this thread.
void PrepareScriptBehaviour(Object& behaviour, InstanceID scriptID, Object* script)
{
    if (!behaviour.IsDerivedFrom(CodeBehaviour::kClassID))
        return;
    if (Scripting::GetCurrentThread() == nullptr)
        t_LoadingAttachment.thread = Scripting::AttachThread(Scripting::GetDomain());
    // A script object of another class is passed on as null, while the script's id is still handed
    // over, so the behaviour keeps the reference even when the object cannot be used.
    CodeScript* codeScript = script != nullptr && script->IsDerivedFrom(CodeScript::kClassID) ? static_cast<CodeScript*>(script) : nullptr;
    static_cast<CodeBehaviour&>(behaviour).PrepareForLoad(PPtr<CodeScript>(scriptID), codeScript);
}

// The loading thread attaches when it starts, so that an operation's background part may touch
// managed objects, and detaches on its way out.
void* LoadingThreadDomain() { return Scripting::GetDomain(); }
// Does nothing on a thread that is already attached, which also leaves the record empty, so the
// matching detach skips that thread. A null domain falls back to the current one.
void AttachLoadingThread(void* domain)
{
    if (Scripting::GetCurrentThread() == nullptr)
        t_LoadingAttachment.thread = Scripting::AttachThread(domain != nullptr ? static_cast<ScriptingDomainPtr>(domain) : Scripting::GetDomain());
}
void DetachLoadingThread()
{
    if (t_LoadingAttachment.thread == nullptr)
        return;
    Scripting::DetachThread(t_LoadingAttachment.thread);
    // Clearing the record keeps the thread-local destructor from detaching the same thread a
    // second time when the thread ends.
    t_LoadingAttachment.thread = nullptr;
}

// Reads the present hook set, changes three entries and writes it back, so preload hooks installed
// by other code survive both installing and removing. The other hook sets are replaced whole.
void SetLoadingThreadHooks(bool install)
{
    PreloadManagerHooks preload = GetPreloadManagerHooks();
    preload.getScriptingDomain = install ? &LoadingThreadDomain : nullptr;
    preload.attachThread = install ? &AttachLoadingThread : nullptr;
    preload.detachThread = install ? &DetachLoadingThread : nullptr;
    SetPreloadManagerHooks(preload);
}

// The build's list of static methods to run when the first scene loads.
void* FindLoadClass(const char* assembly, const char* nameSpace, const char* className)
{
    return Scripting::FindClassInAssemblies(assembly, nameSpace, className);
}
// Only static methods are searched, because `InvokeLoadMethod` calls the result without a target
// and without arguments.
void* FindLoadMethod(void* klass, const char* methodName)
{
    return Scripting::FindMethod(static_cast<ScriptingClassPtr>(klass), methodName, -1, kMethodSearchStaticOnly);
}
void InvokeLoadMethod(void* method)
{
    ScriptingInvocationNoArgs call(static_cast<ScriptingMethod>(method));
    call.InvokeIgnoringException(); // logged by the call
}

// Behaviours of a batch activate in their scripts' execution order.
int BehaviourScriptExecutionOrder(InstanceID id)
{
    // An id that finds no behaviour, or a behaviour without a script, gets order 0 and so ranks
    // level with scripts whose order is 0.
    CodeBehaviour* behaviour = FindObjectOfType<CodeBehaviour>(id);
    CodeScript* script = behaviour != nullptr ? behaviour->GetScript() : nullptr;
    return script != nullptr ? script->GetExecutionOrder() : 0;
}

std::string ScriptFullClassName(const Object& behaviour)
{
    if (!behaviour.IsDerivedFrom(CodeBehaviour::kClassID))
        return std::string();
    return static_cast<const CodeBehaviour&>(behaviour).GetScriptFullClassName();
}
}

void QueueScriptingClassRegistrations()
{
    ClassRegistry::QueueRegistration(TextAsset::kClassID, &TextAsset::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(CodeScript::kClassID, &CodeScript::RegisterClass, nullptr, nullptr, nullptr);
    // The only class here with initialise and cleanup steps; the others need nothing beyond their
    // registration.
    ClassRegistry::QueueRegistration(CodeBehaviour::kClassID, &CodeBehaviour::RegisterClass, &CodeBehaviour::InitializeClass, nullptr,
                                     &CodeBehaviour::CleanupClass);
    ClassRegistry::QueueRegistration(CodeManager::kClassID, &CodeManager::RegisterClass, nullptr, nullptr, nullptr);
}

// Each hook set starts from its default-constructed value, so an entry not assigned here keeps
// that default. A hook added here needs its counterpart in `RemoveScriptingEngineHooks`.
void InstallScriptingEngineHooks()
{
    ScriptingObjectHooks objectHooks;
    objectHooks.newGCHandle = &NewWrapperHandle;
    objectHooks.freeGCHandle = &FreeWrapperHandle;
    objectHooks.setWrapperInstanceID = &SetWrapperInstanceID;
    objectHooks.setWrapperNativeObject = &SetWrapperNativeObject;
    SetScriptingObjectHooks(objectHooks);

    ScriptBehaviourLoadHooks loadHooks;
    loadHooks.prepareBehaviour = &PrepareScriptBehaviour;
    loadHooks.scriptFullClassName = &ScriptFullClassName;
    SetScriptBehaviourLoadHooks(loadHooks);

    InitializeOnLoadScriptingHooks initializeOnLoad;
    initializeOnLoad.findClassInAssemblies = &FindLoadClass;
    initializeOnLoad.getMethodByName = &FindLoadMethod;
    initializeOnLoad.invokeStatic = &InvokeLoadMethod;
    SetInitializeOnLoadScriptingHooks(initializeOnLoad);

    SetScriptExecutionOrderFunction(&BehaviourScriptExecutionOrder);
    SetLoadingThreadHooks(true);
}

void RemoveScriptingEngineHooks()
{
    SetScriptingObjectHooks(ScriptingObjectHooks());
    SetScriptBehaviourLoadHooks(ScriptBehaviourLoadHooks());
    SetInitializeOnLoadScriptingHooks(InitializeOnLoadScriptingHooks());
    SetScriptExecutionOrderFunction(nullptr);
    SetLoadingThreadHooks(false);
}

void InitializeScriptingModule() { InstallScriptingEngineHooks(); }
void CleanupScriptingModule() { RemoveScriptingEngineHooks(); }

namespace
{
void ScriptingModuleSecondCallback() {}
}

// Only enters the functions in the lists; no hook is in place until the initialise list has run.
void RegisterScriptingModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&InitializeScriptingModule);
    callbacks.second.Register(&ScriptingModuleSecondCallback);
    callbacks.cleanup.Register(&CleanupScriptingModule);
}
