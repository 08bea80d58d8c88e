// Base of every operation the engine runs over several frames and hands to scripts as a
// progress/done object. The base owns a shared reference count, the query interface the managed
// AsyncOperation calls, and the slot of the one coroutine that waits for the operation.
//
// Threads: the reference count is shared (the preload thread and the main thread both hold
// references) and updated atomically; the thread that brings it to 0 deletes the operation. The
// coroutine fields are main-thread only.
#pragma once

#include <atomic>
#include <cstdint>

class Object;

typedef void (*CoroutineCallback)(Object* behaviour, void* data);
typedef void (*CoroutineCleanup)(void* data);

// How the operation reaches the object model: the instance id of the waiting behaviour, and
// find-or-load by instance id. Null entries use the object model itself (Object's instance id
// and Object::FindOrLoadByInstanceID); tests may stand in objects of their own.
struct AsyncOperationObjectHooks
{
    int (*getInstanceID)(Object* object) = nullptr;
    Object* (*findOrLoad)(int instanceID) = nullptr;
};
void SetAsyncOperationObjectHooks(const AsyncOperationObjectHooks& hooks);
const AsyncOperationObjectHooks& GetAsyncOperationObjectHooks();

class AsyncOperation
{
public:
    AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    virtual bool IsDone() = 0;
    virtual float GetProgress() = 0; // 0 to 1
    virtual int GetPriority() { return 0; }
    virtual void SetPriority(int) {}
    virtual bool GetAllowSceneActivation() { return true; }
    virtual void SetAllowSceneActivation(bool) {}

    void Retain();
    // The last release deletes the operation.
    void Release();
    int GetRetainCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // Stores the waiting coroutine; all null detaches it (nothing is resumed or cleaned up later).
    void SetCoroutineCallback(CoroutineCallback callback, Object* behaviour, void* data, CoroutineCleanup cleanup);
    bool HasCoroutineCallback() const { return m_CoroutineCallback != nullptr; }
    int GetCoroutineBehaviourID() const { return m_CoroutineBehaviourID; }
    // Main thread, once the operation is done: resumes the waiting behaviour when it still
    // exists, then cleans up the coroutine record; afterwards no coroutine is attached.
    void InvokeCoroutine();
    // Cleans up the coroutine record without resuming it.
    void CleanupCoroutine();

protected:
    // The destructor does not clean up a waiting coroutine: owners call CleanupCoroutine or
    // InvokeCoroutine before the last Release.
    virtual ~AsyncOperation() = default;

private:
    std::atomic<int32_t> m_RefCount{1};
    CoroutineCallback m_CoroutineCallback = nullptr;
    CoroutineCleanup m_CoroutineCleanup = nullptr;
    void* m_CoroutineData = nullptr;
    int32_t m_CoroutineBehaviourID = 0;
};

// [SECTION] Script-facing calls (the managed ZavelEngine.AsyncOperation forwards here)
bool AsyncOperation_GetIsDone(AsyncOperation* op);
float AsyncOperation_GetProgress(AsyncOperation* op);
int AsyncOperation_GetPriority(AsyncOperation* op);
// A negative priority is reported ("Priority can't be set to negative value") and 0 is used.
void AsyncOperation_SetPriority(AsyncOperation* op, int priority);
bool AsyncOperation_GetAllowSceneActivation(AsyncOperation* op);
void AsyncOperation_SetAllowSceneActivation(AsyncOperation* op, bool allow);
// InternalDestroy: the managed wrapper's reference.
void AsyncOperation_InternalDestroy(AsyncOperation* op);
