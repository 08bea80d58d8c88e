// Internal calls of ZavelEngine.AsyncOperation: a handle wrapper whose handle is the native
// operation, of which the wrapper owns one reference.
#include "Runtime/Scripting/Bindings/AsyncOperationBindings.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Scripting/InternalCallConventions.h"


namespace
{
AsyncOperation* Operation(RtObject* self) { return Scripting::HandleToNative<AsyncOperation>(self, Scripting::kDisposedGetRef); }

// The handle is cleared before the reference goes, so a second destroy (an explicit one, then
// the finalizer) raises instead of releasing a freed operation.
void Icall_AsyncOperation_InternalDestroy(RtObject* self)
{
    AsyncOperation* op = Operation(self);
    Scripting::SetHandle(self, nullptr);
    AsyncOperation_InternalDestroy(op);
}
int32_t Icall_AsyncOperation_get_isDone(RtObject* self) { return Scripting::BoolResult(AsyncOperation_GetIsDone(Operation(self))); }
float Icall_AsyncOperation_get_progress(RtObject* self) { return AsyncOperation_GetProgress(Operation(self)); }
int32_t Icall_AsyncOperation_get_priority(RtObject* self) { return AsyncOperation_GetPriority(Operation(self)); }
void Icall_AsyncOperation_set_priority(RtObject* self, int32_t priority)
{
    // Reported even when the wrapper is disposed: the value is checked before the handle.
    if (priority < 0)
    {
        ErrorString("Priority can't be set to negative value");
        priority = 0;
    }
    AsyncOperation_SetPriority(Operation(self), priority);
}
int32_t Icall_AsyncOperation_get_allowSceneActivation(RtObject* self)
{
    return Scripting::BoolResult(AsyncOperation_GetAllowSceneActivation(Operation(self)));
}
void Icall_AsyncOperation_set_allowSceneActivation(RtObject* self, int32_t allow)
{
    AsyncOperation_SetAllowSceneActivation(Operation(self), Scripting::BoolArg(allow));
}
} // namespace

void RegisterAsyncOperationInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.AsyncOperation::InternalDestroy", reinterpret_cast<const void*>(&Icall_AsyncOperation_InternalDestroy)},
        {"ZavelEngine.AsyncOperation::get_isDone", reinterpret_cast<const void*>(&Icall_AsyncOperation_get_isDone)},
        {"ZavelEngine.AsyncOperation::get_progress", reinterpret_cast<const void*>(&Icall_AsyncOperation_get_progress)},
        {"ZavelEngine.AsyncOperation::get_priority", reinterpret_cast<const void*>(&Icall_AsyncOperation_get_priority)},
        {"ZavelEngine.AsyncOperation::set_priority", reinterpret_cast<const void*>(&Icall_AsyncOperation_set_priority)},
        {"ZavelEngine.AsyncOperation::get_allowSceneActivation", reinterpret_cast<const void*>(&Icall_AsyncOperation_get_allowSceneActivation)},
        {"ZavelEngine.AsyncOperation::set_allowSceneActivation", reinterpret_cast<const void*>(&Icall_AsyncOperation_set_allowSceneActivation)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
