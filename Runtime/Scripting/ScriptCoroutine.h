// Coroutines of script behaviours: a managed enumerator stepped over several frames. Each step
// calls MoveNext; what Current yields decides the wait before the next step (the next frame, a
// number of seconds, the next fixed step, the end of the frame, another coroutine, a nested
// enumerator run as a child, an asynchronous operation). Waits are delayed calls, operation
// completions or the link to another coroutine; every wait holds one reference on the record.
//
// Threads: main thread only; the reference count is a plain integer.
#pragma once

#include <cstdint>

#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class AsyncOperation;

struct Coroutine : CoroutineListNode
{
    ScriptingObjectPtr enumerator = nullptr; // kept alive by enumeratorHandle
    uint32_t enumeratorHandle = 0;
    ScriptingMethod method = nullptr; // the script method that made the enumerator, or null
    ScriptingMethod moveNext = nullptr;
    ScriptingMethod current = nullptr;
    CodeBehaviour* behaviour = nullptr; // null once stopped
    int32_t refCount = 0;
    int32_t isReferencedByManaged = 0;
    bool doneRunning = false;
    Coroutine* continueWhenFinished = nullptr; // the one coroutine that waits for this one
    Coroutine* waitingFor = nullptr;
    AsyncOperation* asyncOperation = nullptr; // one reference held while the wait is pending

    bool IsInList() const { return next != this && next != nullptr; }
    void RemoveFromList();

    static void Run(Coroutine* coroutine);
    static void Release(Coroutine* coroutine);
    // The finalizer of the managed Coroutine object.
    static void ReleaseCoroutine(Coroutine* coroutine);
    static ScriptingObjectPtr WrapInManagedObject(Coroutine* coroutine);
    // The native record a managed Coroutine object refers to, or null.
    static Coroutine* FromManagedObject(ScriptingObjectPtr managed);
};

// The continuation and clean-up every wait is given.
void ContinueCoroutine(Object* behaviour, void* coroutine);
void CoroutineReleaseCallback(void* coroutine);

namespace ScriptCalls
{
Coroutine* CreateCoroutine(CodeBehaviour& behaviour, ScriptingObjectPtr enumerator, ScriptingMethod method);
Coroutine* StartCoroutine(CodeBehaviour& behaviour, const char* methodName, ScriptingObjectPtr value);
ScriptingObjectPtr StartCoroutineManaged(CodeBehaviour& behaviour, const char* methodName, ScriptingObjectPtr value);
ScriptingObjectPtr StartCoroutineManaged(CodeBehaviour& behaviour, ScriptingObjectPtr enumerator);
// A coroutine when the method is declared to return System.Collections.IEnumerator, else null.
Coroutine* StartCoroutineFromResult(CodeBehaviour& behaviour, ScriptingMethod method, ScriptingObjectPtr result);
void StopCoroutine(CodeBehaviour& behaviour, const char* methodName);
void StopCoroutineViaEnumerator(CodeBehaviour& behaviour, ScriptingObjectPtr enumerator);
void StopCoroutine(CodeBehaviour& behaviour, Coroutine* coroutine);
void StopAllCoroutines(CodeBehaviour& behaviour);
void RemoveCoroutine(CodeBehaviour& behaviour, Coroutine* coroutine);
size_t CountCoroutines(const CodeBehaviour& behaviour);
}

// A coroutine that yields a ZavelEngine.WWW resumes once its download is done. The download
// module sits above scripting, so it installs its wait (ScheduleWaitForWWW) at start-up; without
// it a yielded download resumes in the next frame. Main thread only.
struct CoroutineDownloadWait
{
    void (*scheduleWait)(void* download, void (*resume)(Object* behaviour, void* userData), Object* behaviour, void* userData,
                         void (*cleanup)(void* userData)) = nullptr;
    // Null user data cancels every wait of the behaviour.
    int (*cancelWait)(Object* behaviour, void* userData) = nullptr;
};
void SetCoroutineDownloadWait(const CoroutineDownloadWait& wait);

// Coroutine records that something still holds (tests check that none is left behind).
int GetRunningCoroutineCount();

// Registers the coroutine calls of ZavelEngine.CodeBehaviour and the finalizer call of
// ZavelEngine.Coroutine.
void RegisterScriptCoroutineInternalCalls();
