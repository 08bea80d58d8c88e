/*
 * Binds a native behaviour to its managed script instance and keeps the two together while the
 * script changes, data is transferred or the object is deleted. Setting a script or class, copying
 * from another behaviour and reading data all lead to one rebuild, which drops the old instance,
 * takes the script cache of the class and connects or creates the new instance. That cache is the
 * centre of the state: class, script type, method table and serialization commands are reached
 * through it. The script reference has to be settled before the script's own fields are
 * transferred, since they go into the instance it produced. Audio, GUI and camera modules plug in
 * through hook tables.
 */
#include "Runtime/Scripting/CodeBehaviour.h"

#include <type_traits>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptMethodCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/Serialization/SerializationCommands.h"

ZAVEL_IMPLEMENT_CLASS(CodeBehaviour)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(CodeBehaviour)

namespace
{
void ReportBehaviourWarning(const std::string& message, const Object& behaviour)
{
    // The file and line macros expand here, so these warnings share one source location; the
    // instance ID is what ties a message to its behaviour.
    ReportLogMessage(message.c_str(), 0, __FILE__, __LINE__, kLogModeScriptingWarning, behaviour.GetInstanceID());
}

// Set by the audio module at its registration; main thread.
CodeBehaviourAudioHooks s_AudioHooks;
}

// The table is copied, so the caller's may be a temporary, and installing a default-constructed
// one removes the hooks. The GUI and camera setters below work the same way.
void SetCodeBehaviourAudioHooks(const CodeBehaviourAudioHooks& hooks) { s_AudioHooks = hooks; }
const CodeBehaviourAudioHooks& GetCodeBehaviourAudioHooks() { return s_AudioHooks; }

namespace
{
// Set by the immediate-mode GUI module at its registration; main thread.
CodeBehaviourGUIHooks s_GUIHooks;
}
void SetCodeBehaviourGUIHooks(const CodeBehaviourGUIHooks& hooks) { s_GUIHooks = hooks; }
const CodeBehaviourGUIHooks& GetCodeBehaviourGUIHooks() { return s_GUIHooks; }

namespace
{
// Set by the camera module at its registration; main thread.
CodeBehaviourCameraHooks s_CameraHooks;
}
void SetCodeBehaviourCameraHooks(const CodeBehaviourCameraHooks& hooks) { s_CameraHooks = hooks; }
const CodeBehaviourCameraHooks& GetCodeBehaviourCameraHooks() { return s_CameraHooks; }

void CodeBehaviour::SetAudioFilterBypass(bool bypass)
{
    if (s_AudioHooks.setFilterBypass != nullptr)
        s_AudioHooks.setFilterBypass(*this, bypass);
}

void CodeBehaviour::DeleteAudioFilter()
{
    // m_AudioFilter is not cleared here; that is left to the hook, which owns the filter.
    if (m_AudioFilter != nullptr && s_AudioHooks.deleteFilter != nullptr)
        s_AudioHooks.deleteFilter(*this);
}

// Each list node is given this behaviour so that a list walk can get back from the node to its
// owner. No script is bound yet, so cache and method table start out null.
CodeBehaviour::CodeBehaviour(MemLabelId label)
    : Behaviour(label), m_UpdateNode(this), m_FixedUpdateNode(this), m_LateUpdateNode(this), m_GUINode(this), m_RenderObjectNode(this)
{
}

CodeBehaviour::~CodeBehaviour()
{
    // Normally released in CleanupBeforeDelete; objects freed without it still let go.
    CodeScriptCache::Release(m_ScriptCache);
    // After a normal cleanup the pointer is already null when the destructor runs, so Release has
    // to accept null.
    m_ScriptCache = nullptr;
    m_Methods = nullptr;
    // Just the head is turned back into an empty ring; linked coroutines are not visited, as
    // stopping them belongs to CleanupBeforeDelete.
    m_Coroutines.prev = m_Coroutines.next = &m_Coroutines;
    // CleanupBeforeDelete makes the same call, so the hook must null m_GUIState when it frees the
    // state; otherwise this test would pass a second time.
    if (m_GUIState != nullptr && s_GUIHooks.deleteState != nullptr)
        s_GUIHooks.deleteState(*this);
}

// =====================================================================================
// [SECTION] Class, script and instance
// =====================================================================================
ScriptingClassPtr CodeBehaviour::GetClass() const { return m_ScriptCache != nullptr ? m_ScriptCache->klass : nullptr; }
// A behaviour whose script is unusable still holds a cache, so the type can tell why it was
// rejected. The constant is the fallback for having no cache.
int CodeBehaviour::GetScriptType() const { return m_ScriptCache != nullptr ? m_ScriptCache->scriptType : kScriptTypeNotInitialized; }

bool CodeBehaviour::IsExcludedInstance() const
{
    // All conditions must hold together. A non-persistent instance of the same class fails the
    // last one and so still receives its calls.
    return m_ScriptCache != nullptr && m_ScriptCache->isStateMachineBehaviour && !m_ScriptCache->isSharedBetweenAnimators && IsPersistent();
}

// Looked up by ID on each call and not kept, so callers have to handle null.
CodeScript* CodeBehaviour::GetScript() const { return FindObjectOfType<CodeScript>(m_Script.GetInstanceID()); }

const char* CodeBehaviour::GetName() const
{
    if (GetGameObjectPtr() != nullptr)
        return Super::GetName();
    // This points into m_Name's own buffer, so a later SetName may invalidate it.
    return m_Name.c_str();
}

void CodeBehaviour::SetName(const char* name)
{
    // With a game object the base class handles the name and m_Name stays untouched; without one,
    // null is stored as an empty name.
    if (GetGameObjectPtr() != nullptr)
        Super::SetName(name);
    else
        m_Name = name != nullptr ? name : "";
}

void CodeBehaviour::CheckMissingScript()
{
    // Bit 0 of the runtime mode flag also gates the warnings in RebuildCodeInstance; without it a
    // missing script stays silent.
    if (GetClass() != nullptr || (GetRuntimeModeFlag() & 1) == 0)
        return;
    GameObject* go = GetGameObjectPtr();
    const char* name = go != nullptr ? go->GetName() : nullptr;
    ReportBehaviourWarning(FormatLogString("The referenced script on this Behaviour (Game Object '%s') is missing!", name != nullptr ? name : "<null>"),
                           *this);
}

void CodeBehaviour::SetScript(PPtr<CodeScript> script, ScriptingObjectPtr instance)
{
    // Setting the same reference again keeps the current instance and ignores the one passed in.
    // Transfer depends on this after PrepareForLoad: the instance built there survives when the
    // same script ID is read.
    if (script.GetInstanceID() == m_Script.GetInstanceID())
    {
        CheckMissingScript();
        return;
    }
    // Stored before the lookup, because GetScript resolves m_Script, both here and inside the
    // rebuild.
    m_Script = script;
    CodeScript* resolved = GetScript();
    RebuildCodeInstanceWithManagers(resolved != nullptr ? resolved->GetClass() : nullptr, instance);
}

void CodeBehaviour::SetScriptingClass(ScriptingClassPtr klass, ScriptingObjectPtr instance)
{
    if (klass == nullptr)
    {
        CheckMissingScript();
        return;
    }
    ScriptingManager* manager = GetScriptingManagerPtr();
    CodeScript* script = manager != nullptr ? manager->FindScriptByClass(klass) : nullptr;
    if (script != nullptr)
    {
        // Both failures only log. Control then reaches the rebuild at the end, the same path a
        // class without a script object takes.
        if (!IsValidScriptType(script->GetScriptType()))
            ReportLogMessage(FormatLogString("Instance of %s couldn't be created. The the script class needs to derive from ScriptableObject.",
                                             Scripting::GetClassName(klass))
                                 .c_str(),
                             0, __FILE__, __LINE__, kLogModeError, 0);
        else if (script->GetClass() != nullptr)
        {
            SetScript(PPtr<CodeScript>(script), instance);
            return;
        }
        else
            ReportLogMessage(FormatLogString("Instance of %s couldn't be created. All script needs to successfully compile first!",
                                             Scripting::GetClassName(klass))
                                 .c_str(),
                             0, __FILE__, __LINE__, kLogModeError, 0);
    }
    RebuildCodeInstanceWithManagers(klass, instance);
}

void CodeBehaviour::CopyScriptFrom(const CodeBehaviour& other)
{
    // The reference is copied even when its script is missing: the clone reports it as the
    // original does. A behaviour bound by class alone is bound to that class.
    if (other.m_Script.GetInstanceID() != 0)
        SetScript(other.m_Script, nullptr);
    else if (other.GetClass() != nullptr)
        SetScriptingClass(other.GetClass(), nullptr);
}

void CodeBehaviour::RebuildCodeInstanceWithManagers(ScriptingClassPtr klass, ScriptingObjectPtr instance)
{
    // The behaviour leaves its managers while the old method table and instance still exist, and
    // joins again after the new ones are in place.
    if (IsAddedToManager())
        RemoveFromManager();
    RebuildCodeInstance(klass, instance, GetScript());
    // The state is asked again, not remembered, so the behaviour rejoins only if it still counts
    // as added after the removal and rebuild.
    if (IsAddedToManager())
        AddToManager();
}

void CodeBehaviour::ReleaseCodeInstance()
{
    if (GetInstance() != nullptr)
        SetCachedScriptingObject(nullptr);
    // m_Methods points into the cache's own table, so it must not outlive the reference released
    // next.
    m_Methods = nullptr;
    CodeScriptCache::Release(m_ScriptCache);
    m_ScriptCache = nullptr;
}

void CodeBehaviour::RebuildCodeInstance(ScriptingClassPtr klass, ScriptingObjectPtr instance, CodeScript* script)
{
    ReleaseCodeInstance();
    // A script object takes precedence over klass, even when its own class is null; klass counts
    // only without one.
    ScriptingClassPtr bound = script != nullptr ? script->GetClass() : klass;
    // The result is dereferenced right away, so a cache has to come back for a null class too; its
    // script type then carries the reason.
    m_ScriptCache = GetOrCreateCodeScriptCache(bound, this);
    const bool runtimeMode = (GetRuntimeModeFlag() & 1) != 0;
    // On an invalid type the cache is kept but m_Methods stays null, so GetMethod returns null for
    // any slot and no instance is made.
    if (!IsValidScriptType(m_ScriptCache->scriptType))
    {
        if (runtimeMode)
            ReportBehaviourWarning(GetScriptTypeErrorMessage(m_ScriptCache->scriptType, GetScriptFullClassName().c_str()), *this);
        return;
    }
    m_Methods = m_ScriptCache->methods.data();
    if (instance != nullptr)
    {
        // A supplied instance is only connected; its constructor is not run here.
        Scripting::ConnectWrapperToObject(instance, this);
        return;
    }
    ScriptingObjectPtr created = Scripting::InstantiateClass(m_ScriptCache->klass);
    if (created == nullptr)
    {
        if (runtimeMode)
            ReportBehaviourWarning(FormatLogString("The script behaviour '%s' could not be instantiated!", GetScriptFullClassName().c_str()), *this);
        return;
    }
    // Connecting comes before the constructor, so script code running in the constructor can
    // already reach its native object.
    ScriptingObjectPtr connected = Scripting::ConnectWrapperToObject(created, this);
    ScriptingExceptionPtr exception = nullptr;
    Scripting::RunDefaultConstructorWithException(connected, &exception);
    // An exception is logged and nothing is undone: the instance stays connected with whatever its
    // constructor managed to set.
    if (exception != nullptr)
        Scripting::LogException(exception, Scripting::GetInstanceIDFromWrapper(connected), std::string());
}

std::string CodeBehaviour::GetScriptClassName() const
{
    {
        // The lock is held until the name has been copied into the returned string, so the script
        // cannot be deleted in between. The type test is needed because the ID may belong to
        // another kind of object. The class fallback runs after the lock is released.
        ObjectRegistryAutoLock lock;
        Object* o = Object::FindLiveObjectLocked(m_Script.GetInstanceID());
        if (o != nullptr && o->IsDerivedFrom(CodeScript::kClassID))
            return static_cast<CodeScript*>(o)->GetScriptClassName();
    }
    ScriptingClassPtr klass = GetClass();
    return klass != nullptr ? Scripting::GetClassName(klass) : "";
}

std::string CodeBehaviour::GetScriptFullClassName() const
{
    {
        ObjectRegistryAutoLock lock;
        Object* o = Object::FindLiveObjectLocked(m_Script.GetInstanceID());
        if (o != nullptr && o->IsDerivedFrom(CodeScript::kClassID))
            return static_cast<CodeScript*>(o)->GetScriptFullClassName();
    }
    ScriptingClassPtr klass = GetClass();
    if (klass == nullptr)
        return "";
    std::string ns = Scripting::GetClassNamespace(klass);
    // Namespace "Game" and class "Door" give "Game.Door"; without a namespace the result is just
    // "Door".
    return ns.empty() ? std::string(Scripting::GetClassName(klass)) : ns + "." + Scripting::GetClassName(klass);
}

void CodeBehaviour::CleanupBeforeDelete()
{
    // Coroutines point back at this behaviour: none may outlive it.
    ScriptCalls::StopAllCoroutines(*this);
    DeleteAudioFilter();
    // Unlinked before the object goes away, or a list walk would reach freed memory.
    m_UpdateNode.RemoveFromList();
    m_FixedUpdateNode.RemoveFromList();
    m_LateUpdateNode.RemoveFromList();
    m_GUINode.RemoveFromList();
    m_RenderObjectNode.RemoveFromList();
    if (m_GUIState != nullptr && s_GUIHooks.deleteState != nullptr)
        s_GUIHooks.deleteState(*this);
    CodeScriptCache::Release(m_ScriptCache);
    m_ScriptCache = nullptr;
    m_Methods = nullptr;
    // The base cleanup comes last, after everything this class attached has been let go.
    Super::CleanupBeforeDelete();
}

// =====================================================================================
// [SECTION] Transfer
// =====================================================================================
template<class TransferFunction> void CodeBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Read into a copy, because SetScript compares against m_Script: reading straight into the
    // member would make the IDs equal and skip the rebuild.
    PPtr<CodeScript> script = m_Script;
    transfer.Transfer(script, "m_Script");
    transfer.Transfer(m_Name, "m_Name", 1);
    // The name has variable length, so the position is realigned before the script's fields begin.
    transfer.Align();
    if (TransferStoresReferences(transfer))
        SetScript(script, nullptr);
    // The script's own fields, into the instance that the script reference (re)built.
    ScriptingObjectPtr instance = GetInstance();
    // Without an instance the pass ends after the native fields, and the script's own are left
    // out.
    if (instance == nullptr || m_ScriptCache == nullptr)
        return;
    ScriptingClassPtr klass = m_ScriptCache->klass;
    SerializationCommandCacheSlot* slot = &m_ScriptCache->commandCache;
    // The branch is chosen at compile time. A transfer type not listed here compiles without
    // complaint and moves no script fields, so a new one needs its own branch.
    if constexpr (std::is_same_v<TransferFunction, StreamWriteTransfer>)
        TransferScriptFieldsWrite(transfer, instance, klass, slot);
    else if constexpr (std::is_same_v<TransferFunction, StreamReadTransfer>)
        TransferScriptFieldsRead(transfer, instance, klass, slot);
    else if constexpr (std::is_same_v<TransferFunction, SwappedStreamReadTransfer>)
        TransferScriptFieldsReadSwapped(transfer, instance, klass, slot);
    else if constexpr (std::is_same_v<TransferFunction, SafeReadTransfer>)
    {
        // Old names registered for the script class apply to its fields, not those of the behaviour.
        transfer.OverrideCurrentTypeName(Scripting::GetClassName(klass));
        TransferScriptFieldsSafeRead(transfer, instance, klass, slot);
    }
    else if constexpr (std::is_same_v<TransferFunction, TypeTreeTransfer>)
    {
        transfer.SetScriptClass(instance, (size_t)Scripting::GetInstanceSize(klass));
        TransferScriptFieldsTypeTree(transfer, instance, klass, slot);
    }
    else if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        TransferScriptFieldsRemapPPtrs(transfer, instance, klass, slot);
}

void CodeBehaviour::PrepareForLoad(PPtr<CodeScript> script, CodeScript* scriptObject)
{
    // Assigned directly, not through SetScript, so the instance is rebuilt even for an unchanged
    // ID, the managers are not involved and the caller's script object is used without a lookup.
    m_Script = script;
    RebuildCodeInstance(scriptObject != nullptr ? scriptObject->GetClass() : nullptr, nullptr, scriptObject);
}

// =====================================================================================
// [SECTION] Helpers for creation and serialization
// =====================================================================================
void ResetAndActivateScriptObject(Object* object, bool activate)
{
    // Defaults come first so that the reset works on initialised values, and activation follows
    // once both are done.
    object->SetDefaultValues();
    object->ResetWithOwner();
    if (activate)
        object->PostLoadActivate(4);
}

ScriptingObjectPtr GetScriptingObjectForTransfer(InstanceID instanceID, int transferOptions)
{
    if ((transferOptions & 0x800000) == 0)
        return Scripting::GetScriptingObjectForInstanceID(instanceID);
    if (instanceID == 0)
        return nullptr;
    {
        // The lock covers the search for a live object and its wrapper, and is released before the
        // provider is asked.
        ObjectRegistryAutoLock lock;
        if (Object* live = Object::FindLiveObjectLocked(instanceID))
            return Scripting::GetOrCreateScriptingObject(live);
    }
    // A loading thread must not integrate what it reads: the referenced object is only created
    // (or found) in the persistent manager's pending table, and the main thread integrates it.
    PersistentObjectProvider* provider = GetPersistentObjectProvider();
    return provider != nullptr ? Scripting::GetOrCreateScriptingObject(provider->GetOrCreateObject(instanceID)) : nullptr;
}

ScriptingObjectPtr InvokeGetRequiredComponents(ScriptingClassPtr klass)
{
    ScriptingMethod method = GetCommonScriptingClasses().getRequiredComponents;
    if (method == nullptr || klass == nullptr)
        return nullptr;
    ScriptingInvocation invocation(method);
    invocation.arguments.AddObject(Scripting::GetSystemTypeObject(klass));
    ScriptingExceptionPtr exception = nullptr;
    // An exception from the managed method stays in the local variable; the caller sees just the
    // returned value.
    return invocation.Invoke(&exception);
}

void CodeBehaviour::InitializeClass()
{
    RegisterMessageForwarder(kClassID, &ScriptCalls::ForwardNativeMessage, &ScriptCalls::WillHandleNativeMessage);
    // The first argument names the type an entry applies to. The safe-read pass switches to the
    // script's class name before its fields, which is how an entry for GUISkin can apply to a
    // script class.
    RegisterRenamedField("GUISkin", "customStyles", "m_CustomStyles");
    RegisterRenamedField("CodeBehaviour", "m_EditorClassIdentifier", "m_ScriptingClassIdentifier");
}

void CodeBehaviour::CleanupClass() {}
