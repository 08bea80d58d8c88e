// How the engine calls a managed method: an invocation names the method, an optional target and
// the instance id that a logged exception names, plus a fixed block of up to 10 typed arguments.
// A managed exception never reaches engine code: the call catches it, keeps it, logs it with its
// managed stack trace (unless told not to) and returns null.
#pragma once

#include <string>
#include <vector>

#include "Runtime/Scripting/ScriptingTypes.h"

enum ScriptingArgumentKind
{
    kScriptingArgBoolean = 0,
    kScriptingArgInt = 1,
    kScriptingArgFloat = 2,
    kScriptingArgString = 3,
    kScriptingArgObject = 4,
    kScriptingArgStruct = 5,
    kScriptingArgArray = 6,
    kScriptingArgEnum = 7,
    kScriptingArgInt64 = 8,
    kScriptingArgIntPtr = 9,
};

// The argument block. By-value arguments live in `values`; `arguments` is what the runtime's invoke
// receives. Not copyable: the pointer array points into the block itself.
struct ScriptingArguments
{
    static constexpr int kMaxArguments = 10;

    uint64_t values[kMaxArguments];
    void* arguments[kMaxArguments];
    int32_t kinds[kMaxArguments];
    int32_t count;

    ScriptingArguments() { Clear(); }
    ScriptingArguments(const ScriptingArguments&) = delete;
    ScriptingArguments& operator=(const ScriptingArguments&) = delete;

    void Clear();
    void AddBoolean(bool value);
    void AddInt(int32_t value);
    void AddFloat(float value);
    void AddString(const char* utf8);
    void AddStringStd(const std::string& utf8);
    void AddObject(ScriptingObjectPtr object);
    void AddStruct(void* address);
    void AddArray(ScriptingArrayPtr array);
    void AddEnum(int32_t value);
    void AddInt64(int64_t value);
    void AddIntPtr(void* value);

    int32_t GetCount() const { return count; }
    void AdjustArgCount(ScriptingMethod method);
    bool ParameterCountMatches(ScriptingMethod method) const;

private:
    // Index of the next argument, or -1 (reported) when the block is full.
    int Next(int kind);
};

class ScriptingInvocationNoArgs
{
public:
    ScriptingInvocationNoArgs() {}
    explicit ScriptingInvocationNoArgs(ScriptingMethod m) : method(m) {}
    virtual ~ScriptingInvocationNoArgs() {}

    virtual ScriptingObjectPtr Invoke(ScriptingExceptionPtr* exceptionOut);
    virtual bool Check() { return true; }
    ScriptingObjectPtr InvokeIgnoringException();

    ScriptingMethod method = nullptr;
    ScriptingObjectPtr object = nullptr;
    int32_t objectInstanceIDContextForException = 0;
    bool logException = true;
    ScriptingExceptionPtr exception = nullptr;

protected:
    ScriptingObjectPtr InvokeWith(void** args, ScriptingExceptionPtr* exceptionOut);
};

class ScriptingInvocation : public ScriptingInvocationNoArgs
{
public:
    ScriptingInvocation() {}
    explicit ScriptingInvocation(ScriptingMethod m) : ScriptingInvocationNoArgs(m) {}
    ScriptingInvocation(ScriptingObjectPtr target, const char* methodName);
    ScriptingInvocation(ScriptingClassPtr klass, const char* methodName);
    ScriptingInvocation(const char* assemblyName, const char* nameSpace, const char* className, const char* methodName);

    ScriptingObjectPtr Invoke(ScriptingExceptionPtr* exceptionOut) override;
    ScriptingObjectPtr InvokeVirtual(ScriptingExceptionPtr* exceptionOut) { return Invoke(exceptionOut); }
    bool Check() override;
    void AdjustArgs() { arguments.AdjustArgCount(method); }
    ScriptingObjectPtr InvokeChecked();
    bool InvokeBool(ScriptingExceptionPtr* exceptionOut);
    int32_t InvokeInt(ScriptingExceptionPtr* exceptionOut);
    ScriptingObjectPtr InvokeObject(ScriptingExceptionPtr* exceptionOut) { return Invoke(exceptionOut); }

    ScriptingArguments arguments;
};

class Object;
// Calls a static method with the managed wrapper of a native engine object as its one argument.
ScriptingObjectPtr InvokeStaticMethodWithObject(ScriptingMethod method, Object* nativeObject);

// Filters of Scripting::FindMethod.
enum MethodSearchFlags
{
    kMethodSearchInstanceOnly = 1,
    kMethodSearchStaticOnly = 2,
    kMethodSearchNoParameters = 4,
    kMethodSearchThisClassOnly = 8,
};

struct ScriptingExceptionInfo
{
    std::string message;
    std::string stackTrace;
    std::string rawStackTrace;
    int32_t errorNum = 0;
    std::string file;
    int32_t line = 0;
};

// The stack-trace helpers the managed engine assembly offers (class StackTraceUtility).
enum StackTraceUtilityMethod
{
    kStackTraceExtractStackTrace = 0,
    kStackTracePostprocessStacktrace = 1,
    kStackTraceExtractStringFromException = 2,
    kStackTraceSetProjectFolder = 3,
};

namespace Scripting
{
// Parameter count -1 accepts any count.
ScriptingMethod FindMethod(ScriptingClassPtr klass, const char* name, int paramCount, int searchFlags);
ScriptingMethod GetMethodByName(ScriptingClassPtr klass, const char* name, int paramCount);
ScriptingMethod FindMethodInHierarchy(ScriptingClassPtr klass, const char* name, int searchFlags);
ScriptingMethod FindMethodUpTo(const char* name, ScriptingClassPtr klass, ScriptingClassPtr stopClass);
void GetAllMethods(ScriptingClassPtr klass, std::vector<ScriptingMethod>& out);
// The core library first, then the scripting manager's assemblies in order; the assembly name
// takes no part in the search.
ScriptingClassPtr FindClassInAssemblies(const char* assemblyName, const char* nameSpace, const char* className);
ScriptingClassPtr LookupClassByName(const char* assemblyName, const char* nameSpace, const char* className);
ScriptingMethod GetMethod(const char* assemblyName, const char* nameSpace, const char* className, const char* methodName);
ScriptingMethod GetOptionalMethod(const char* assemblyName, const char* nameSpace, const char* className, const char* methodName);
ScriptingMethod GetMethodOrLog(const char* assemblyName, const char* nameSpace, const char* className, const char* methodName);

void LogException(ScriptingExceptionPtr exception, int32_t instanceID, const std::string& prefix);
void ExtractExceptionInfo(ScriptingExceptionPtr exception, ScriptingExceptionInfo& info);
void PostprocessStackTrace(const char* text, std::string& out);
// The StackTraceUtility method the stack-trace code uses, or null.
ScriptingMethod GetStackTraceUtilityMethod(StackTraceUtilityMethod which);
// Test hook: the post-processing's once-per-process project-folder call runs again.
void ResetStackTraceStateForTests();
}

ScriptingClassPtr GetRequiredScriptingClass(const char* assemblyName, const char* nameSpace, const char* className);

// The log rewrite hook the scripting manager installs: managed stack traces for log messages
// reported on the main thread.
void ScriptingLogStackTraceHook(const std::string& message, std::string& stackTrace, std::string& rawStackTrace,
                                int errorNum, std::string& file, int& line, int mode, int instanceID);
