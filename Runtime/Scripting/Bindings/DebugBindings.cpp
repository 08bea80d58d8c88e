// The managed log's way into the engine's log, and the orderly stop after an unhandled exception.
#include "Runtime/Scripting/Bindings/DebugBindings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
// The managed log writes as if from the generated bindings' source, as the engine always has.
const char* const kDebugBindingsFile = "artifacts/generated/common/runtime/ZavelEngineDebugBindings.gen";
const int kDebugBindingsLine = 37;

std::atomic<UnhandledExceptionShutdownFunc> s_ShutdownHook{nullptr};

// The instance id of a context argument: 0 for null and for objects that are not engine objects.
int32_t ContextInstanceID(RtObject* context)
{
    if (context == nullptr)
        return 0;
    ScriptingClassPtr engineObject = GetCommonScriptingClasses().object;
    if (engineObject == nullptr || !Scripting::IsSubclassOf(Scripting::GetObjectClass(context), engineObject))
        return 0;
    return Scripting::GetInstanceIDFromWrapper(context);
}

void Icall_DebugLogHandler_Internal_Log(int32_t logType, RtObject* message, RtObject* context)
{
    const std::string text = message != nullptr ? Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(message)) : std::string();
    ReportLogMessage(text.c_str(), 0, kDebugBindingsFile, kDebugBindingsLine, LogModeForManagedLogType(logType), ContextInstanceID(context));
}

void Icall_DebugLogHandler_Internal_LogException(RtObject* exception, RtObject* context)
{
    Scripting::LogException(exception, ContextInstanceID(context), std::string());
}

void Icall_UnhandledExceptionHandler_NativeUnhandledExceptionHandler()
{
    if (!Thread::CurrentThreadIsMainThread())
        return;
    if (UnhandledExceptionShutdownFunc hook = s_ShutdownHook.load())
        hook();
    std::fflush(nullptr);
    // Static destructors are skipped: other engine threads may still be running.
    std::_Exit(kUnhandledExceptionExitStatus);
}
} // namespace

int LogModeForManagedLogType(int32_t logType)
{
    switch (logType)
    {
    case 0: return 0x4100;
    case 1: return 0x204000;
    case 2: return 0x4200;
    case 3: return 0x4400;
    case 4: return 0x24000;
    default: return 0x204000;
    }
}

void SetUnhandledExceptionShutdownHook(UnhandledExceptionShutdownFunc hook) { s_ShutdownHook.store(hook); }
UnhandledExceptionShutdownFunc GetUnhandledExceptionShutdownHook() { return s_ShutdownHook.load(); }

void RegisterDebugInternalCalls()
{
    Scripting::RegisterInternalCall("ZavelEngine.DebugLogHandler::Internal_Log", reinterpret_cast<const void*>(&Icall_DebugLogHandler_Internal_Log));
    Scripting::RegisterInternalCall("ZavelEngine.DebugLogHandler::Internal_LogException",
                                    reinterpret_cast<const void*>(&Icall_DebugLogHandler_Internal_LogException));
    Scripting::RegisterInternalCall("ZavelEngine.UnhandledExceptionHandler::NativeUnhandledExceptionHandler",
                                    reinterpret_cast<const void*>(&Icall_UnhandledExceptionHandler_NativeUnhandledExceptionHandler));
}
