#include "Runtime/Scripting/ScriptCoroutine.h"

#include <cstring>
#include <string>
#include <unordered_set>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptMethodCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"

namespace
{
// Delayed-call modes of the waits.
constexpr int kNextFrameMode = kRunDynamicFrameRate | kWaitForNextFrame;
constexpr int kFixedUpdateMode = kRunFixedFrameRate;
constexpr int kEndOfFrameMode = kEndOfFrame;
// Managed yield objects keep their payload in their first field, right after the object header.
constexpr size_t kFirstFieldOffset = 16;

int s_RunningCoroutines = 0; // records whose reference count is above 0
CoroutineDownloadWait s_DownloadWait;

// Finished records that a managed Coroutine object still points to: its finalizer frees them.
// Kept here so that their owner is on record (the collector may never finalize before exit).
std::unordered_set<Coroutine*>& AwaitingFinalizer()
{
    static std::unordered_set<Coroutine*>* s_Records = new std::unordered_set<Coroutine*>(); // outlives exit
    return *s_Records;
}

template<class T> T FirstField(ScriptingObjectPtr object)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(object) + kFirstFieldOffset, sizeof(T));
    return value;
}

const CoreScriptingClasses* CoreClasses()
{
    ScriptingManager* m = GetScriptingManagerPtr();
    return m != nullptr ? &m->GetCoreClasses() : nullptr;
}

void LogPlain(const std::string& text, InstanceID context)
{
    ReportLogMessage(text.c_str(), 0, __FILE__, __LINE__, kLogModeLog, context);
}

void LogError(const std::string& text, InstanceID context)
{
    ReportLogMessage(text.c_str(), 0, __FILE__, __LINE__, kLogModeError, context);
}

void Schedule(Coroutine* c, int mode, float delay)
{
    ++c->refCount;
    GetDelayedCallManager().CallDelayed(&ContinueCoroutine, c->behaviour->GetInstanceID(), c, &CoroutineReleaseCallback, mode,
                                        delay, 0.0f);
}

// An operation wait ends in two steps, as the operation calls back: the continuation lets go of the
// operation (the wait is over, so stopping the coroutine in the step it runs leaves the wait's
// reference alone), then the clean-up drops the wait's reference.
void EndOperationWait(Coroutine* c)
{
    if (AsyncOperation* op = c->asyncOperation)
    {
        c->asyncOperation = nullptr;
        op->Release();
    }
}

// Cancels every pending download wait of the behaviour; their clean-ups release the waits' references.
void CancelDownloadWaits(CodeBehaviour& behaviour)
{
    if (s_DownloadWait.cancelWait != nullptr)
        s_DownloadWait.cancelWait(&behaviour, nullptr);
}

void ContinueAfterOperation(Object* behaviour, void* data)
{
    EndOperationWait(static_cast<Coroutine*>(data));
    ContinueCoroutine(behaviour, data);
}

void ReleaseAfterOperationWait(void* data)
{
    Coroutine* c = static_cast<Coroutine*>(data);
    EndOperationWait(c);
    Coroutine::Release(c);
}

// Detaches a pending operation wait so that its callbacks never run; false when there was none.
bool DetachOperationWait(Coroutine* c)
{
    AsyncOperation* op = c->asyncOperation;
    if (op == nullptr)
        return false;
    c->asyncOperation = nullptr;
    op->SetCoroutineCallback(nullptr, nullptr, nullptr, nullptr);
    op->Release();
    return true;
}

bool InvokeMoveNext(Coroutine* c, bool& threw)
{
    ScriptingInvocation invocation(c->moveNext);
    invocation.object = c->enumerator;
    invocation.objectInstanceIDContextForException = c->behaviour ? c->behaviour->GetInstanceID() : 0;
    ScriptingExceptionPtr exception = nullptr;
    bool result = invocation.InvokeBool(&exception);
    threw = exception != nullptr;
    return result && !threw;
}

void HandleYieldInstruction(Coroutine* c, ScriptingObjectPtr value);

void ProcessCoroutineCurrent(Coroutine* c)
{
    ScriptingInvocation invocation(c->current);
    invocation.object = c->enumerator;
    invocation.objectInstanceIDContextForException = c->behaviour->GetInstanceID();
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr value = invocation.Invoke(&exception);
    if (exception != nullptr)
        return;
    if (value == nullptr)
        return Schedule(c, kNextFrameMode, 0.0f);
    HandleYieldInstruction(c, value);
}

void HandleYieldInstruction(Coroutine* c, ScriptingObjectPtr value)
{
    const CommonScriptingClasses& common = GetCommonScriptingClasses();
    const CoreScriptingClasses* core = CoreClasses();
    ScriptingClassPtr klass = Scripting::GetObjectClass(value);
    CodeBehaviour& behaviour = *c->behaviour;

    if (common.waitForSeconds && Scripting::HasParentClass(klass, common.waitForSeconds))
        return Schedule(c, kNextFrameMode, FirstField<float>(value));
    if (common.waitForFixedUpdate && Scripting::HasParentClass(klass, common.waitForFixedUpdate))
        return Schedule(c, kFixedUpdateMode, 0.0f);
    if (common.waitForEndOfFrame && Scripting::HasParentClass(klass, common.waitForEndOfFrame))
        return Schedule(c, kEndOfFrameMode, -1.0f);

    if (core && core->iEnumerator && Scripting::IsSubclassOf(klass, core->iEnumerator))
    {
        ++c->refCount;
        Coroutine* child = ScriptCalls::CreateCoroutine(behaviour, value, nullptr);
        if (child != nullptr)
        {
            child->continueWhenFinished = c;
            c->waitingFor = child;
        }
        else
            GetDelayedCallManager().CallDelayed(&ContinueCoroutine, behaviour.GetInstanceID(), c, &CoroutineReleaseCallback,
                                                kNextFrameMode, 0.0f, 0.0f);
        return;
    }

    if (common.coroutine && Scripting::HasParentClass(klass, common.coroutine))
    {
        Coroutine* other = Coroutine::FromManagedObject(value);
        if (other != nullptr)
        {
            if (other->doneRunning)
                return ContinueCoroutine(&behaviour, c);
            if (other->continueWhenFinished != nullptr)
                return LogPlain("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can "
                                "wait for another coroutine!",
                                behaviour.GetInstanceID());
            ++c->refCount;
            other->continueWhenFinished = c;
            c->waitingFor = other;
            return;
        }
    }

    // A download object without a request (disposed) ends the coroutine; a live one is waited
    // for by the download module, which resumes the script when it is done.
    if (common.www && Scripting::HasParentClass(klass, common.www))
    {
        void* download = FirstField<void*>(value);
        if (download == nullptr)
            return;
        if (s_DownloadWait.scheduleWait != nullptr)
        {
            ++c->refCount;
            s_DownloadWait.scheduleWait(download, &ContinueCoroutine, &behaviour, c, &CoroutineReleaseCallback);
            return;
        }
    }

    if (common.asyncOperation && Scripting::HasParentClass(klass, common.asyncOperation))
    {
        if (AsyncOperation* op = FirstField<AsyncOperation*>(value))
        {
            if (op->IsDone())
                return Schedule(c, kNextFrameMode, 0.0f);
            if (op->HasCoroutineCallback())
            {
                LogError("This asynchronous operation is already being yielded from another coroutine. An asynchronous "
                         "operation can only be yielded once.",
                         0);
                return Schedule(c, kNextFrameMode, 0.0f);
            }
            ++c->refCount;
            DetachOperationWait(c);
            op->Retain();
            c->asyncOperation = op;
            op->SetCoroutineCallback(&ContinueAfterOperation, &behaviour, c, &ReleaseAfterOperationWait);
            return;
        }
    }

    Schedule(c, kNextFrameMode, 0.0f);
}

bool MatchMethodName(void* callUserData, void* name)
{
    Coroutine* c = static_cast<Coroutine*>(callUserData);
    return c->method != nullptr && std::strcmp(Scripting::GetMethodName(c->method), static_cast<const char*>(name)) == 0;
}

bool MatchEnumerator(void* callUserData, void* enumerator)
{
    return static_cast<Coroutine*>(callUserData)->enumerator == enumerator;
}

bool MatchRecord(void* callUserData, void* record) { return callUserData == record; }

void AppendToList(CoroutineListNode& head, Coroutine* c)
{
    c->prev = head.prev;
    c->next = &head;
    head.prev->next = c;
    head.prev = c;
}
}

// =====================================================================================
// [SECTION] The record
// =====================================================================================
void Coroutine::RemoveFromList()
{
    if (!IsInList())
        return;
    prev->next = next;
    next->prev = prev;
    prev = next = this;
}

void Coroutine::Run(Coroutine* c)
{
    ++c->refCount;
    bool threw = false;
    bool more = InvokeMoveNext(c, threw);
    int remembered = c->refCount;
    Release(c);
    if (remembered == 1 || threw)
        return;
    if (!more)
    {
        if (Coroutine* parent = c->continueWhenFinished)
        {
            parent->waitingFor = nullptr;
            c->continueWhenFinished = nullptr;
            if (parent->behaviour != nullptr)
                Run(parent);
            Release(parent);
        }
        return;
    }
    if (c->behaviour != nullptr)
        ProcessCoroutineCurrent(c);
}

void Coroutine::Release(Coroutine* c)
{
    if (--c->refCount > 0)
        return;
    --s_RunningCoroutines;
    c->doneRunning = true;
    if (Coroutine* parent = c->continueWhenFinished)
    {
        // The waiting parent loses its wait and is not continued; it forgets this record first.
        c->continueWhenFinished = nullptr;
        parent->waitingFor = nullptr;
        Release(parent);
    }
    if (c->waitingFor != nullptr)
    {
        c->waitingFor->continueWhenFinished = nullptr;
        c->waitingFor = nullptr;
    }
    c->RemoveFromList();
    DetachOperationWait(c);
    if (c->enumeratorHandle != 0)
    {
        Scripting::FreeGCHandle(c->enumeratorHandle);
        c->enumeratorHandle = 0;
    }
    if (c->isReferencedByManaged == 0)
        delete c;
    else
        AwaitingFinalizer().insert(c);
}

void Coroutine::ReleaseCoroutine(Coroutine* c)
{
    if (c == nullptr || c->isReferencedByManaged == 0)
        return;
    if (c->refCount == 0)
    {
        if (c->IsInList())
        {
            LogError("coroutine->IsInList()", 0);
            c->RemoveFromList();
        }
        AwaitingFinalizer().erase(c);
        delete c;
    }
    else
        c->isReferencedByManaged = 0;
}

ScriptingObjectPtr Coroutine::WrapInManagedObject(Coroutine* c)
{
    if (c == nullptr)
        return nullptr;
    ScriptingClassPtr klass = GetCommonScriptingClasses().coroutine;
    if (klass == nullptr)
        return nullptr;
    ScriptingObjectPtr managed = Scripting::InstantiateClass(klass);
    if (managed == nullptr)
        return nullptr;
    c->isReferencedByManaged = 1;
    std::memcpy(reinterpret_cast<char*>(managed) + kFirstFieldOffset, &c, sizeof(c));
    return managed;
}

Coroutine* Coroutine::FromManagedObject(ScriptingObjectPtr managed)
{
    return managed != nullptr ? FirstField<Coroutine*>(managed) : nullptr;
}

void ContinueCoroutine(Object* behaviour, void* data)
{
    Coroutine* c = static_cast<Coroutine*>(data);
    if (c->behaviour != nullptr && static_cast<Object*>(c->behaviour) == behaviour)
    {
        Coroutine::Run(c);
    }
    else
        LogError("Coroutine continue failure", 0);
}

void CoroutineReleaseCallback(void* data) { Coroutine::Release(static_cast<Coroutine*>(data)); }

int GetRunningCoroutineCount() { return s_RunningCoroutines; }

void SetCoroutineDownloadWait(const CoroutineDownloadWait& wait) { s_DownloadWait = wait; }

// =====================================================================================
// [SECTION] Starting and stopping
// =====================================================================================
namespace ScriptCalls
{
Coroutine* CreateCoroutine(CodeBehaviour& behaviour, ScriptingObjectPtr enumerator, ScriptingMethod method)
{
    const CoreScriptingClasses* core = CoreClasses();
    ScriptingMethod moveNext = nullptr;
    ScriptingMethod current = nullptr;
    if (enumerator != nullptr && core != nullptr && core->iEnumerator != nullptr &&
        Scripting::IsSubclassOf(Scripting::GetObjectClass(enumerator), core->iEnumerator))
    {
        moveNext = Scripting::GetVirtualMethod(enumerator, core->iEnumeratorMoveNext);
        current = Scripting::GetVirtualMethod(enumerator, core->iEnumeratorGetCurrent);
    }
    if (moveNext == nullptr || current == nullptr)
    {
        std::string text = method != nullptr ? std::string("Coroutine '") + Scripting::GetMethodName(method) + "' couldn't be started!"
                                             : std::string("Coroutine couldn't be started!");
        LogPlain(text, behaviour.GetInstanceID());
        return nullptr;
    }

    Coroutine* c = new Coroutine();
    ++s_RunningCoroutines;
    c->prev = c->next = c;
    c->enumerator = enumerator;
    c->enumeratorHandle = Scripting::NewGCHandle(enumerator);
    c->method = method;
    c->moveNext = moveNext;
    c->current = current;
    c->behaviour = &behaviour;
    c->refCount = 1;
    AppendToList(behaviour.m_Coroutines, c);

    Coroutine::Run(c);
    int remembered = c->refCount;
    Coroutine::Release(c);
    return remembered >= 2 ? c : nullptr;
}

Coroutine* StartCoroutineFromResult(CodeBehaviour& behaviour, ScriptingMethod method, ScriptingObjectPtr result)
{
    const CoreScriptingClasses* core = CoreClasses();
    if (core == nullptr || core->iEnumerator == nullptr || result == nullptr)
        return nullptr;
    // Iterator methods here are declared to return the runtime's iterator class, which implements
    // System.Collections.IEnumerator; the declared type is what counts, not the object returned.
    ScriptingTypePtr returnType = Scripting::GetMethodReturnType(method);
    ScriptingClassPtr returnClass = returnType != nullptr ? Scripting::ClassFromType(returnType) : nullptr;
    if (returnClass == nullptr || !Scripting::IsSubclassOf(returnClass, core->iEnumerator))
        return nullptr;
    return CreateCoroutine(behaviour, result, method);
}

Coroutine* StartCoroutine(CodeBehaviour& behaviour, const char* methodName, ScriptingObjectPtr value)
{
    if (!behaviour.IsActive())
    {
        LogError(std::string("Coroutine '") + methodName + "' couldn't be started because the the game object '" +
                     behaviour.GetName() + "' is inactive!",
                 behaviour.GetInstanceID());
        return nullptr;
    }
    ScriptingMethod method = nullptr;
    if (behaviour.GetInstance() != nullptr)
        method = Scripting::FindMethodInHierarchy(behaviour.GetClass(), methodName, kMethodSearchInstanceOnly);
    if (method == nullptr)
    {
        LogError(std::string("Coroutine '") + methodName + "' couldn't be started!", behaviour.GetInstanceID());
        return nullptr;
    }
    return InvokeMethodOrCoroutineChecked(behaviour, method, value);
}

ScriptingObjectPtr StartCoroutineManaged(CodeBehaviour& behaviour, const char* methodName, ScriptingObjectPtr value)
{
    return Coroutine::WrapInManagedObject(StartCoroutine(behaviour, methodName, value));
}

ScriptingObjectPtr StartCoroutineManaged(CodeBehaviour& behaviour, ScriptingObjectPtr enumerator)
{
    if (!behaviour.IsActive())
    {
        LogError(std::string("Coroutine couldn't be started because the the game object '") + behaviour.GetName() +
                     "' is inactive!",
                 behaviour.GetInstanceID());
        return nullptr;
    }
    return Coroutine::WrapInManagedObject(CreateCoroutine(behaviour, enumerator, nullptr));
}

void RemoveCoroutine(CodeBehaviour& behaviour, Coroutine* c)
{
    c->RemoveFromList();
    c->behaviour = nullptr;
    if (Coroutine* waited = c->waitingFor)
    {
        waited->continueWhenFinished = nullptr;
        c->waitingFor = nullptr;
        Coroutine::Release(c);
    }
    else if (DetachOperationWait(c))
        Coroutine::Release(c); // the reference of the operation wait, whose clean-up will not run now
    // A download wait keeps its reference: when the download is done its continuation finds no
    // behaviour, and its clean-up frees the record. Only StopAllCoroutines cancels it at once.
}

void StopCoroutine(CodeBehaviour& behaviour, const char* methodName)
{
    if (methodName == nullptr)
        return;
    GetDelayedCallManager().CancelCallDelayed(behaviour.GetInstanceID(), &ContinueCoroutine, &MatchMethodName,
                                              const_cast<char*>(methodName));
    CoroutineListNode& head = behaviour.m_Coroutines;
    for (CoroutineListNode* n = head.next; n != &head; n = n->next)
    {
        Coroutine* c = static_cast<Coroutine*>(n);
        if (c->method != nullptr && std::strcmp(Scripting::GetMethodName(c->method), methodName) == 0)
        {
            RemoveCoroutine(behaviour, c);
            return;
        }
    }
}

void StopCoroutineViaEnumerator(CodeBehaviour& behaviour, ScriptingObjectPtr enumerator)
{
    if (enumerator == nullptr)
        return;
    GetDelayedCallManager().CancelCallDelayed(behaviour.GetInstanceID(), &ContinueCoroutine, &MatchEnumerator, enumerator);
    CoroutineListNode& head = behaviour.m_Coroutines;
    for (CoroutineListNode* n = head.next; n != &head; n = n->next)
        if (static_cast<Coroutine*>(n)->enumerator == enumerator)
            return RemoveCoroutine(behaviour, static_cast<Coroutine*>(n));
}

void StopCoroutine(CodeBehaviour& behaviour, Coroutine* coroutine)
{
    if (coroutine == nullptr)
        return;
    // A record that finished already is only kept for its managed object; nothing to stop (it
    // still names its behaviour, and releasing it again would count it out twice).
    if (coroutine->behaviour != &behaviour || coroutine->doneRunning)
        return;
    // Hold the record while its delayed call is cancelled, so the cancel cannot free it under us.
    ++coroutine->refCount;
    GetDelayedCallManager().CancelCallDelayed(behaviour.GetInstanceID(), &ContinueCoroutine, &MatchRecord, coroutine);
    RemoveCoroutine(behaviour, coroutine);
    Coroutine::Release(coroutine);
}

void StopAllCoroutines(CodeBehaviour& behaviour)
{
    CoroutineListNode& head = behaviour.m_Coroutines;
    if (head.Empty())
        return;
    GetDelayedCallManager().CancelCallDelayed(behaviour.GetInstanceID(), &ContinueCoroutine, nullptr, nullptr);
    CancelDownloadWaits(behaviour);
    while (!head.Empty())
        RemoveCoroutine(behaviour, static_cast<Coroutine*>(head.next));
}

size_t CountCoroutines(const CodeBehaviour& behaviour)
{
    size_t n = 0;
    for (const CoroutineListNode* p = behaviour.m_Coroutines.next; p != &behaviour.m_Coroutines; p = p->next)
        ++n;
    return n;
}
}

// =====================================================================================
// [SECTION] Internal calls of ZavelEngine.CodeBehaviour and ZavelEngine.Coroutine
// =====================================================================================
namespace
{
CodeBehaviour& Self(ScriptingObjectPtr self)
{
    Object* native = Scripting::GetCachedPtrFromWrapper(self);
    if (native == nullptr)
        Scripting::RaiseNullException();
    return *static_cast<CodeBehaviour*>(native);
}

// The wrapper's class does not prove a script: the call may come through a base class.
CodeBehaviour& ScriptSelf(ScriptingObjectPtr self, const char* refusal)
{
    Object* native = Scripting::GetCachedPtrFromWrapper(self);
    if (native == nullptr)
        Scripting::RaiseNullException();
    if (native->GetInstanceID() == 0 || !native->IsDerivedFrom(CodeBehaviour::kClassID))
        Scripting::RaiseArgumentException("%s", refusal);
    return *static_cast<CodeBehaviour*>(native);
}
constexpr const char* kStartRefusal = "Coroutines can only be started from a CodeBehaviour";
constexpr const char* kStopRefusal = "Coroutines can only be stopped on a CodeBehaviour";

ScriptingObjectPtr CodeBehaviour_StartCoroutine_Auto(ScriptingObjectPtr self, ScriptingObjectPtr routine)
{
    if (self != nullptr && routine == nullptr)
        Scripting::RaiseNullExceptionFormat("(null)");
    return ScriptCalls::StartCoroutineManaged(ScriptSelf(self, kStartRefusal), routine);
}

ScriptingObjectPtr CodeBehaviour_StartCoroutine(ScriptingObjectPtr self, ScriptingStringPtr methodName, ScriptingObjectPtr value)
{
    if (self != nullptr && methodName == nullptr)
        Scripting::RaiseNullExceptionFormat("(null)");
    CodeBehaviour& behaviour = ScriptSelf(self, kStartRefusal);
    std::string name = Scripting::StringToUTF8(methodName);
    return ScriptCalls::StartCoroutineManaged(behaviour, name.c_str(), value);
}

void CodeBehaviour_StopCoroutine(ScriptingObjectPtr self, ScriptingStringPtr methodName)
{
    std::string name = Scripting::StringToUTF8(methodName);
    ScriptCalls::StopCoroutine(Self(self), name.c_str());
}

void CodeBehaviour_StopCoroutineViaEnumerator_Auto(ScriptingObjectPtr self, ScriptingObjectPtr routine)
{
    if (self != nullptr && routine == nullptr)
        Scripting::RaiseNullExceptionFormat("(null)");
    ScriptCalls::StopCoroutineViaEnumerator(ScriptSelf(self, kStopRefusal), routine);
}

void CodeBehaviour_StopCoroutine_Auto(ScriptingObjectPtr self, ScriptingObjectPtr routine)
{
    Coroutine* record = Coroutine::FromManagedObject(routine);
    if (self != nullptr && record == nullptr)
        Scripting::RaiseNullExceptionFormat("(null)");
    ScriptCalls::StopCoroutine(ScriptSelf(self, kStopRefusal), record);
}

void CodeBehaviour_StopAllCoroutines(ScriptingObjectPtr self) { ScriptCalls::StopAllCoroutines(Self(self)); }

void Coroutine_ReleaseCoroutine(void* coroutine) { Coroutine::ReleaseCoroutine(static_cast<Coroutine*>(coroutine)); }
}

void RegisterScriptCoroutineInternalCalls()
{
    Scripting::RegisterInternalCall("ZavelEngine.CodeBehaviour::StartCoroutine_Auto", (const void*)&CodeBehaviour_StartCoroutine_Auto);
    Scripting::RegisterInternalCall("ZavelEngine.CodeBehaviour::StartCoroutine", (const void*)&CodeBehaviour_StartCoroutine);
    Scripting::RegisterInternalCall("ZavelEngine.CodeBehaviour::StopCoroutine", (const void*)&CodeBehaviour_StopCoroutine);
    Scripting::RegisterInternalCall("ZavelEngine.CodeBehaviour::StopCoroutineViaEnumerator_Auto",
                                    (const void*)&CodeBehaviour_StopCoroutineViaEnumerator_Auto);
    Scripting::RegisterInternalCall("ZavelEngine.CodeBehaviour::StopCoroutine_Auto", (const void*)&CodeBehaviour_StopCoroutine_Auto);
    Scripting::RegisterInternalCall("ZavelEngine.CodeBehaviour::StopAllCoroutines", (const void*)&CodeBehaviour_StopAllCoroutines);
    Scripting::RegisterInternalCall("ZavelEngine.Coroutine::ReleaseCoroutine", (const void*)&Coroutine_ReleaseCoroutine);
}
