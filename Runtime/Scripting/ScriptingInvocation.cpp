#include "Runtime/Scripting/ScriptingInvocation.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"

// =====================================================================================
// [SECTION] Argument block
// =====================================================================================
void ScriptingArguments::Clear()
{
    memset(values, 0, sizeof(values));
    memset(arguments, 0, sizeof(arguments));
    memset(kinds, 0, sizeof(kinds));
    count = 0;
}

int ScriptingArguments::Next(int kind)
{
    if (count >= kMaxArguments)
    {
        ErrorStringMsg("A managed call takes at most %d arguments; the argument is dropped.", kMaxArguments);
        return -1;
    }
    int i = count++;
    kinds[i] = kind;
    values[i] = 0;
    arguments[i] = &values[i];
    return i;
}

void ScriptingArguments::AddBoolean(bool value)
{
    int i = Next(kScriptingArgBoolean);
    if (i >= 0)
        *reinterpret_cast<bool*>(&values[i]) = value;
}

void ScriptingArguments::AddInt(int32_t value)
{
    int i = Next(kScriptingArgInt);
    if (i >= 0)
        memcpy(&values[i], &value, sizeof(value));
}

void ScriptingArguments::AddFloat(float value)
{
    int i = Next(kScriptingArgFloat);
    if (i >= 0)
        memcpy(&values[i], &value, sizeof(value));
}

void ScriptingArguments::AddString(const char* utf8)
{
    int i = Next(kScriptingArgString);
    if (i >= 0)
        arguments[i] = Scripting::NewString(utf8 != nullptr ? utf8 : "");
}

void ScriptingArguments::AddStringStd(const std::string& utf8)
{
    int i = Next(kScriptingArgString);
    if (i >= 0)
        arguments[i] = Scripting::NewStringWithLength(utf8.data(), (int32_t)utf8.size());
}

void ScriptingArguments::AddObject(ScriptingObjectPtr object)
{
    int i = Next(kScriptingArgObject);
    if (i >= 0)
        arguments[i] = object;
}

void ScriptingArguments::AddStruct(void* address)
{
    int i = Next(kScriptingArgStruct);
    if (i >= 0)
        arguments[i] = address;
}

void ScriptingArguments::AddArray(ScriptingArrayPtr array)
{
    int i = Next(kScriptingArgArray);
    if (i >= 0)
        arguments[i] = array;
}

void ScriptingArguments::AddEnum(int32_t value)
{
    int i = Next(kScriptingArgEnum);
    if (i >= 0)
        memcpy(&values[i], &value, sizeof(value));
}

void ScriptingArguments::AddInt64(int64_t value)
{
    int i = Next(kScriptingArgInt64);
    if (i >= 0)
        memcpy(&values[i], &value, sizeof(value));
}

void ScriptingArguments::AddIntPtr(void* value)
{
    int i = Next(kScriptingArgIntPtr);
    if (i >= 0)
        memcpy(&values[i], &value, sizeof(value));
}

void ScriptingArguments::AdjustArgCount(ScriptingMethod method)
{
    if (method == nullptr)
        return;
    int params = Scripting::GetMethodParameterCount(method);
    if (count > params)
        count = params;
}

bool ScriptingArguments::ParameterCountMatches(ScriptingMethod method) const
{
    return method != nullptr && count == Scripting::GetMethodParameterCount(method);
}

// =====================================================================================
// [SECTION] Invocation
// =====================================================================================
ScriptingObjectPtr ScriptingInvocationNoArgs::InvokeWith(void** args, ScriptingExceptionPtr* exceptionOut)
{
    ScriptingExceptionPtr local = nullptr;
    ScriptingExceptionPtr* slot = exceptionOut != nullptr ? exceptionOut : &local;
    *slot = nullptr;
    exception = nullptr;
    if (method == nullptr)
        return nullptr;
    ScriptingObjectPtr result = rt_api_runtime_invoke(method, object, args, slot);
    if (*slot == nullptr)
        return result;
    exception = *slot;
    if (logException)
        Scripting::LogException(exception, objectInstanceIDContextForException, std::string());
    return nullptr;
}

ScriptingObjectPtr ScriptingInvocationNoArgs::Invoke(ScriptingExceptionPtr* exceptionOut)
{
    void* none[1] = {nullptr};
    return InvokeWith(none, exceptionOut);
}

ScriptingObjectPtr ScriptingInvocationNoArgs::InvokeIgnoringException()
{
    ScriptingExceptionPtr local = nullptr;
    return Invoke(&local);
}

ScriptingInvocation::ScriptingInvocation(ScriptingObjectPtr target, const char* methodName)
{
    object = target;
    if (target != nullptr)
        method = Scripting::GetMethodByName(Scripting::GetObjectClass(target), methodName, -1);
}

ScriptingInvocation::ScriptingInvocation(ScriptingClassPtr klass, const char* methodName)
{
    method = Scripting::GetMethodByName(klass, methodName, -1);
}

ScriptingInvocation::ScriptingInvocation(const char* assemblyName, const char* nameSpace, const char* className, const char* methodName)
{
    method = Scripting::GetMethod(assemblyName, nameSpace, className, methodName);
}

ScriptingObjectPtr ScriptingInvocation::Invoke(ScriptingExceptionPtr* exceptionOut)
{
    return InvokeWith(arguments.arguments, exceptionOut);
}

bool ScriptingInvocation::Check()
{
    return ScriptingInvocationNoArgs::Check() && arguments.ParameterCountMatches(method);
}

ScriptingObjectPtr ScriptingInvocation::InvokeChecked()
{
    if (!Check())
        return nullptr;
    ScriptingExceptionPtr local = nullptr;
    return InvokeVirtual(&local);
}

bool ScriptingInvocation::InvokeBool(ScriptingExceptionPtr* exceptionOut)
{
    ScriptingExceptionPtr local = nullptr;
    ScriptingExceptionPtr* slot = exceptionOut != nullptr ? exceptionOut : &local;
    ScriptingObjectPtr r = Invoke(slot);
    if (*slot != nullptr || r == nullptr)
        return false;
    return *static_cast<bool*>(Scripting::Unbox(r));
}

int32_t ScriptingInvocation::InvokeInt(ScriptingExceptionPtr* exceptionOut)
{
    ScriptingExceptionPtr local = nullptr;
    ScriptingExceptionPtr* slot = exceptionOut != nullptr ? exceptionOut : &local;
    ScriptingObjectPtr r = Invoke(slot);
    if (*slot != nullptr || r == nullptr)
        return 0;
    return *static_cast<int32_t*>(Scripting::Unbox(r));
}

ScriptingObjectPtr InvokeStaticMethodWithObject(ScriptingMethod method, Object* nativeObject)
{
    ScriptingInvocation invocation(method);
    invocation.arguments.AddObject(Scripting::GetOrCreateScriptingObject(nativeObject));
    ScriptingExceptionPtr exception = nullptr;
    return invocation.Invoke(&exception);
}

// =====================================================================================
// [SECTION] Look-ups
// =====================================================================================
namespace Scripting
{
ScriptingMethod FindMethod(ScriptingClassPtr klass, const char* name, int paramCount, int searchFlags)
{
    for (ScriptingClassPtr k = klass; k != nullptr; k = rt_class_get_parent(k))
    {
        void* iter = nullptr;
        while (ScriptingMethod m = rt_class_get_methods(k, &iter))
        {
            if (strcmp(rt_method_get_name(m), name) != 0)
                continue;
            if (paramCount != -1 && (int)rt_method_get_param_count(m) != paramCount)
                continue;
            if (rt_method_is_generic(m) && !rt_method_is_inflated(m))
                continue;
            if (searchFlags & 7)
            {
                bool isInstance = IsInstanceMethod(m);
                if ((searchFlags & kMethodSearchStaticOnly) && isInstance)
                    continue;
                if ((searchFlags & kMethodSearchInstanceOnly) && !isInstance)
                    continue;
                if ((searchFlags & kMethodSearchNoParameters) && rt_method_get_param_count(m) > 0)
                    continue;
            }
            return m;
        }
        if (searchFlags & kMethodSearchThisClassOnly)
            break;
    }
    return nullptr;
}

ScriptingMethod GetMethodByName(ScriptingClassPtr klass, const char* name, int paramCount)
{
    return klass != nullptr ? FindMethod(klass, name, paramCount, 0) : nullptr;
}

ScriptingMethod FindMethodInHierarchy(ScriptingClassPtr klass, const char* name, int searchFlags)
{
    if (klass == nullptr)
        return nullptr;
    // FindMethod already walks the bases unless flag 8 stops it.
    return FindMethod(klass, name, -1, searchFlags);
}

ScriptingMethod FindMethodUpTo(const char* name, ScriptingClassPtr klass, ScriptingClassPtr stopClass)
{
    for (ScriptingClassPtr k = klass; k != nullptr; k = rt_class_get_parent(k))
    {
        if (k == stopClass && k != klass)
            break;
        if (ScriptingMethod m = FindMethod(k, name, -1, kMethodSearchThisClassOnly))
            return m;
        if (k == stopClass)
            break;
    }
    return nullptr;
}

void GetAllMethods(ScriptingClassPtr klass, std::vector<ScriptingMethod>& out)
{
    if (klass == nullptr)
        return;
    void* iter = nullptr;
    while (ScriptingMethod m = rt_class_get_methods(klass, &iter))
        out.push_back(m);
}

ScriptingClassPtr FindClassInAssemblies(const char*, const char* nameSpace, const char* className)
{
    if (CodeManager* manager = GetCodeManagerPtr())
        return manager->FindClassInImages(nameSpace, className);
    return rt_class_from_name(rt_get_corlib(), nameSpace, className);
}

ScriptingClassPtr LookupClassByName(const char* assemblyName, const char* nameSpace, const char* className)
{
    return FindClassInAssemblies(assemblyName, nameSpace, className);
}

ScriptingMethod GetMethod(const char* assemblyName, const char* nameSpace, const char* className, const char* methodName)
{
    ScriptingClassPtr klass = FindClassInAssemblies(assemblyName, nameSpace, className);
    return klass != nullptr ? GetMethodByName(klass, methodName, -1) : nullptr;
}

ScriptingMethod GetOptionalMethod(const char* assemblyName, const char* nameSpace, const char* className, const char* methodName)
{
    return GetMethod(assemblyName, nameSpace, className, methodName);
}

ScriptingMethod GetMethodOrLog(const char* assemblyName, const char* nameSpace, const char* className, const char* methodName)
{
    ScriptingMethod m = GetMethod(assemblyName, nameSpace, className, methodName);
    if (m == nullptr)
        ReportLogMessage(FormatLogString("Unable to find method %s in [%s]%s.%s", methodName, assemblyName, nameSpace, className).c_str(),
                         0, __FILE__, __LINE__, kLogModeError, 0);
    return m;
}
} // namespace Scripting

ScriptingClassPtr GetRequiredScriptingClass(const char* assemblyName, const char* nameSpace, const char* className)
{
    ScriptingClassPtr klass = Scripting::FindClassInAssemblies(assemblyName, nameSpace, className);
    if (klass == nullptr)
        ReportLogMessage(FormatLogString("Unable to find type [%s]%s.%s", assemblyName, nameSpace, className).c_str(), 0, __FILE__,
                         __LINE__, kLogModeError, 0);
    return klass;
}

// =====================================================================================
// [SECTION] Exceptions and stack traces
// =====================================================================================
namespace
{
const char* const kNoFileText = "currently not available on vantix";
std::atomic<bool> s_ProjectFolderSet{false};

std::string TakeRuntimeText(char* text)
{
    std::string s = text != nullptr ? text : "";
    free(text);
    return s;
}
}

namespace Scripting
{
ScriptingMethod GetStackTraceUtilityMethod(StackTraceUtilityMethod which)
{
    static const char* const kNames[] = {"ExtractStackTrace", "PostprocessStacktrace", "ExtractStringFromExceptionInternal", "SetProjectFolder"};
    ScriptingClassPtr klass = FindClassInAssemblies("ZavelEngine.dll", "ZavelEngine", "StackTraceUtility");
    return klass != nullptr ? GetMethodByName(klass, kNames[which], -1) : nullptr;
}

void ResetStackTraceStateForTests() { s_ProjectFolderSet.store(false); }

void PostprocessStackTrace(const char* text, std::string& out)
{
    if (!s_ProjectFolderSet.exchange(true))
    {
        if (ScriptingMethod setFolder = GetStackTraceUtilityMethod(kStackTraceSetProjectFolder))
        {
            void* args[1] = {NewString("VANTIXTOBEIMPLEMENTED")};
            ScriptingExceptionPtr exception = nullptr;
            rt_api_runtime_invoke(setFolder, nullptr, args, &exception);
            if (exception != nullptr)
                LogException(exception, 0, std::string());
        }
    }
    ScriptingMethod postprocess = GetStackTraceUtilityMethod(kStackTracePostprocessStacktrace);
    if (postprocess == nullptr)
    {
        // Without the engine assembly's helper the runtime's own trace is shown as it is.
        out = text != nullptr ? text : "";
        return;
    }
    bool full = true;
    void* args[2] = {NewString(text != nullptr ? text : ""), &full};
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = rt_api_runtime_invoke(postprocess, nullptr, args, &exception);
    if (exception != nullptr)
    {
        PrintfConsole("Failed to postprocess stacktrace\n");
        return;
    }
    out = StringToUTF8(reinterpret_cast<ScriptingStringPtr>(result));
}

void ExtractExceptionInfo(ScriptingExceptionPtr exception, ScriptingExceptionInfo& info)
{
    info = ScriptingExceptionInfo();
    if (exception == nullptr)
        return;
    if (ScriptingMethod extract = GetStackTraceUtilityMethod(kStackTraceExtractStringFromException))
    {
        ScriptingObjectPtr message = nullptr;
        ScriptingObjectPtr trace = nullptr;
        void* args[3] = {exception, &message, &trace};
        ScriptingExceptionPtr second = nullptr;
        rt_api_runtime_invoke(extract, nullptr, args, &second);
        if (second != nullptr)
        {
            ReportLogMessage(("Couldn't extract exception string from exception (another exception of class '" +
                              std::string(rt_class_get_name(rt_object_get_class(second))) + "' was thrown while processing the stack trace)")
                                 .c_str(),
                             0, __FILE__, __LINE__, kLogModeError, 0);
            return;
        }
        if (message != nullptr)
            info.message = StringToUTF8(reinterpret_cast<ScriptingStringPtr>(message));
        if (trace != nullptr)
            info.rawStackTrace = StringToUTF8(reinterpret_cast<ScriptingStringPtr>(trace));
    }
    else
    {
        // No helper in the engine assembly: the runtime knows the class, message and trace.
        std::string message = TakeRuntimeText(rt_exception_get_message(exception));
        ScriptingClassPtr klass = rt_object_get_class(exception);
        std::string ns = rt_class_get_namespace(klass);
        info.message = (ns.empty() ? std::string() : ns + ".") + rt_class_get_name(klass);
        if (!message.empty())
            info.message += ": " + message;
        info.rawStackTrace = TakeRuntimeText(rt_exception_get_stack_trace(exception));
    }
    PostprocessStackTrace(info.rawStackTrace.c_str(), info.stackTrace);
    info.file = kNoFileText;
    info.line = -1;
    info.errorNum = 0;
}

void LogException(ScriptingExceptionPtr exception, int32_t instanceID, const std::string& prefix)
{
    ScriptingExceptionInfo info;
    ExtractExceptionInfo(exception, info);
    if (!prefix.empty())
        info.message = prefix + info.message;
    WriteLogMessage(info.message.c_str(), info.stackTrace.c_str(), info.rawStackTrace.c_str(), 0, kNoFileText, -1,
                    kLogModeScriptingException | kLogModeScriptingError | kLogModeLog, instanceID, 0, 0);
}
} // namespace Scripting

void ScriptingLogStackTraceHook(const std::string&, std::string& stackTrace, std::string& rawStackTrace, int, std::string& file,
                                int& line, int mode, int)
{
    if (!Thread::CurrentThreadIsMainThread() || rt_thread_current() == nullptr || (mode & 0x40000) != 0)
        return;
    CodeManager* manager = GetCodeManagerPtr();
    ScriptingClassPtr klass = manager != nullptr ? manager->FindClassInImages("ZavelEngine", "StackTraceUtility") : nullptr;
    ScriptingMethod extract = klass != nullptr ? Scripting::FindMethod(klass, "ExtractStackTrace", 0, 0) : nullptr;
    if (extract == nullptr)
        return;
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = rt_api_runtime_invoke(extract, nullptr, nullptr, &exception);
    if (exception != nullptr)
    {
        PrintfConsole("Failed to extract vantix stacktrace from Log message\n");
        return;
    }
    rawStackTrace = Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(result));
    if (!rawStackTrace.empty() && (mode & kLogModeMayIgnoreLineNumber) == 0)
        rawStackTrace = FormatLogString("%s\n[%s line %d]", rawStackTrace.c_str(), file.c_str(), line);
    Scripting::PostprocessStackTrace(rawStackTrace.c_str(), stackTrace);
}
