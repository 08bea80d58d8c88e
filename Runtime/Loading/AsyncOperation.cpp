#include "Runtime/Loading/AsyncOperation.h"

#include "Runtime/Core/Log/LogReport.h"

#include "Runtime/Objects/BaseObject.h"

namespace
{
AsyncOperationObjectHooks s_Hooks;

int InstanceIDOf(Object* object)
{
    return s_Hooks.getInstanceID != nullptr ? s_Hooks.getInstanceID(object) : object->GetInstanceID();
}

Object* FindOrLoad(int instanceID)
{
    return s_Hooks.findOrLoad != nullptr ? s_Hooks.findOrLoad(instanceID) : Object::FindOrLoadByInstanceID(instanceID);
}
}

void SetAsyncOperationObjectHooks(const AsyncOperationObjectHooks& hooks) { s_Hooks = hooks; }
const AsyncOperationObjectHooks& GetAsyncOperationObjectHooks() { return s_Hooks; }

void AsyncOperation::Retain()
{
    m_RefCount.fetch_add(1, std::memory_order_seq_cst);
}

void AsyncOperation::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
        delete this;
}

void AsyncOperation::SetCoroutineCallback(CoroutineCallback callback, Object* behaviour, void* data, CoroutineCleanup cleanup)
{
    int id = 0;
    if (behaviour != nullptr)
        id = InstanceIDOf(behaviour);
    m_CoroutineBehaviourID = id;
    m_CoroutineCallback = callback;
    m_CoroutineCleanup = cleanup;
    m_CoroutineData = data;
}

void AsyncOperation::InvokeCoroutine()
{
    CoroutineCallback callback = m_CoroutineCallback;
    if (callback == nullptr)
        return;
    // Detach first so a callback that yields this operation again cannot see stale fields.
    CoroutineCleanup cleanup = m_CoroutineCleanup;
    void* data = m_CoroutineData;
    int id = m_CoroutineBehaviourID;
    m_CoroutineCallback = nullptr;
    m_CoroutineCleanup = nullptr;
    m_CoroutineData = nullptr;
    m_CoroutineBehaviourID = 0;

    Object* behaviour = nullptr;
    if (id != 0)
        behaviour = FindOrLoad(id);
    if (behaviour != nullptr)
        callback(behaviour, data);
    if (cleanup != nullptr)
        cleanup(data);
}

void AsyncOperation::CleanupCoroutine()
{
    if (m_CoroutineCallback == nullptr)
        return;
    CoroutineCleanup cleanup = m_CoroutineCleanup;
    void* data = m_CoroutineData;
    m_CoroutineCallback = nullptr;
    m_CoroutineCleanup = nullptr;
    m_CoroutineData = nullptr;
    m_CoroutineBehaviourID = 0;
    if (cleanup != nullptr)
        cleanup(data);
}

bool AsyncOperation_GetIsDone(AsyncOperation* op) { return op->IsDone(); }
float AsyncOperation_GetProgress(AsyncOperation* op) { return op->GetProgress(); }
int AsyncOperation_GetPriority(AsyncOperation* op) { return op->GetPriority(); }

void AsyncOperation_SetPriority(AsyncOperation* op, int priority)
{
    if (priority < 0)
    {
        ErrorString("Priority can't be set to negative value");
        priority = 0;
    }
    op->SetPriority(priority);
}

bool AsyncOperation_GetAllowSceneActivation(AsyncOperation* op) { return op->GetAllowSceneActivation(); }
void AsyncOperation_SetAllowSceneActivation(AsyncOperation* op, bool allow) { op->SetAllowSceneActivation(allow); }
void AsyncOperation_InternalDestroy(AsyncOperation* op) { op->Release(); }
