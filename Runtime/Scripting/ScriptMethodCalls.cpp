/*
 * Finds and calls methods of script behaviours, and turns native engine messages into managed
 * calls. A send by name goes through FindMethod, which remembers results per script class, then
 * InvokeMethodOrCoroutineChecked, which has the value converted, logs an exception and passes a
 * result on to start a coroutine. Native messages skip the name search: ForwardNativeMessage reads
 * the method from the behaviour's slot for that message id. WillHandleNativeMessage and
 * GetSupportedMessages look at the same slots without calling anything.
 */
#include "Runtime/Scripting/ScriptMethodCalls.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingRuntimeCalls.h"

// Remembers the outcome of name searches for one script class, hanging off its CodeScriptCache. A
// null method is a valid entry and means the class has no such method.
struct ScriptMethodsByName
{
    // Names can come from managed strings: past this many, further names are searched each time.
    static constexpr size_t kMaxNames = 1024;
    // The is_transparent mark, together with std::equal_to<>, lets the map be searched with a
    // string_view, so a lookup that hits builds no std::string.
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, ScriptingMethod, Hash, std::equal_to<>> methods;
    // The last name asked for: the same message again needs no hashing.
    std::string lastName;
    // Belongs to lastName and has meaning only while that is not empty; the two must be changed
    // together.
    ScriptingMethod lastMethod = nullptr;
};

// The struct is defined in this source file, so deletion has to happen here, where its destructor
// is known.
void DestroyScriptMethodsByName(ScriptMethodsByName* methods) { delete methods; }

namespace
{
// ECMA-335 element type codes the value conversion distinguishes.
enum
{
    kTypeBoolean = 2,
    kTypeInt32 = 8,
    kTypeSingle = 12,
    kTypeDouble = 13,
    kTypeString = 14,
    kTypeValueType = 17,
    kTypeClass = 18,
    kTypeObject = 28,
};

// Truncation toward zero that never overflows: out-of-range values saturate, NaN gives 0.
int32_t TruncateToInt32(double v)
{
    // NaN must be caught first: it fails both range tests below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v))
        return 0;
    // Both limits are exact as doubles, so what gets past them fits the cast. For example 3e9
    // gives 2147483647, while -3.7 goes through and becomes -3.
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return (int32_t)v;
}

int TypeKindOfClass(ScriptingClassPtr klass) { return Scripting::GetTypeKind(Scripting::GetClassType(klass)); }

// Fallback for a value that no direct conversion fits: a managed helper receives the instance, the
// method's name and the value, and does the call. Without that helper the result and the exception
// are both null, and nothing is called.
ScriptingObjectPtr InvokeMember(CodeBehaviour& behaviour, ScriptingMethod method, ScriptingObjectPtr value,
                                ScriptingExceptionPtr* exceptionOut)
{
    ScriptingMethod invokeMember = GetCommonScriptingClasses().setupCoroutineInvokeMember;
    if (invokeMember == nullptr)
    {
        *exceptionOut = nullptr;
        return nullptr;
    }
    ScriptingInvocation invocation(invokeMember);
    // The exception goes back through exceptionOut and InvokeMethodOrCoroutineChecked logs it;
    // logging here as well would report it twice.
    invocation.logException = false;
    invocation.arguments.AddObject(behaviour.GetInstance());
    invocation.arguments.AddString(Scripting::GetMethodName(method));
    invocation.arguments.AddObject(value);
    return invocation.Invoke(exceptionOut);
}

// The detail text is a printf format that must take a string and then an int, in that order.
void ReportCallError(CodeBehaviour& behaviour, ScriptingMethod method, const char* detail, int required)
{
    const char* name = Scripting::GetMethodName(method);
    char line[512];
    // A long method name is cut to fit the buffer here, but the first line of the message below
    // still carries it in full.
    std::snprintf(line, sizeof(line), detail, name, required);
    std::string text = std::string("Failed to call function ") + name + " of class " + behaviour.GetScriptClassName() + "\n" + line;
    ReportLogMessage(text.c_str(), 0, __FILE__, __LINE__, kLogModeError, behaviour.GetInstanceID());
}
}

namespace ScriptCalls
{
bool CallMethod(CodeBehaviour& behaviour, ScriptingMethod method)
{
    ScriptingObjectPtr instance = behaviour.GetInstance();
    ScriptingInvocation invocation(method);
    invocation.object = instance;
    invocation.objectInstanceIDContextForException = Scripting::GetInstanceIDFromWrapper(instance);
    invocation.AdjustArgs();
    invocation.InvokeChecked();
    return invocation.exception == nullptr;
}

bool CallMethodByName(CodeBehaviour& behaviour, const char* name)
{
    ScriptingClassPtr klass = behaviour.GetClass();
    if (klass == nullptr)
        return false;
    // Only a method without parameters is accepted, so CallMethod has no arguments to supply. This
    // search is not cached, unlike the one in FindMethod.
    ScriptingMethod method = Scripting::FindMethodInHierarchy(klass, name, kMethodSearchNoParameters);
    if (method == nullptr)
        return false;
    // The outcome of the call is ignored on purpose of the return value: true means found, even if
    // the method raised an exception.
    CallMethod(behaviour, method);
    return true;
}

ScriptingMethod FindMethod(CodeBehaviour& behaviour, const char* name)
{
    CodeScriptCache* cache = behaviour.GetScriptCache();
    if (name == nullptr || behaviour.GetInstance() == nullptr || cache == nullptr || cache->klass == nullptr)
        return nullptr;
    // A search compares the name with every method of the class and its bases: each name is
    // searched once per class, misses included (most receivers of a message lack the method).
    if (cache->methodsByName == nullptr)
        cache->methodsByName = new ScriptMethodsByName();
    // The table belongs to the class's cache, so behaviours that share the cache share its
    // results.
    ScriptMethodsByName& byName = *cache->methodsByName;
    const std::string_view key(name);
    // An empty lastName means that nothing is remembered yet, so an empty key must not match it.
    if (!byName.lastName.empty() && key == byName.lastName)
        return byName.lastMethod;
    ScriptingMethod method;
    if (auto found = byName.methods.find(key); found != byName.methods.end())
        method = found->second;
    else
    {
        method = Scripting::FindMethodInHierarchy(cache->klass, name, kMethodSearchInstanceOnly);
        // At 1024 stored names a new one is answered but neither stored nor made the last name,
        // which bounds the memory used. Names already stored are still found.
        if (byName.methods.size() >= ScriptMethodsByName::kMaxNames)
            return method;
        byName.methods.emplace(std::string(key), method);
    }
    byName.lastName.assign(key);
    byName.lastMethod = method;
    return method;
}

// Passes at most one value. A refused call returns null with a null exception, just as a void
// method does, so the caller cannot tell them apart; the reason is in the log.
ScriptingObjectPtr InvokeMethodWithValue(CodeBehaviour& behaviour, ScriptingMethod method, ScriptingObjectPtr value,
                                         ScriptingExceptionPtr* exceptionOut)
{
    *exceptionOut = nullptr;
    int n = Scripting::GetMethodParameterCount(method);
    if (n == 0)
    {
        // Nothing to pass (a value is dropped): straight to the runtime, as the per-frame calls go.
        void* none[1] = {nullptr};
        return Scripting::InvokeMethod(method, behaviour.GetInstance(), none, exceptionOut);
    }
    ScriptingInvocation invocation(method);
    invocation.object = behaviour.GetInstance();
    invocation.objectInstanceIDContextForException = behaviour.GetInstanceID();
    invocation.logException = false;

    // A null value counts as no argument, so a method with one parameter is refused as well, even
    // if its type could hold null.
    if (n > 0 && value == nullptr)
    {
        ReportCallError(behaviour, method, "Calling function %s with no parameters but the function requires %d.", n);
        return nullptr;
    }
    if (n > 1)
    {
        ReportCallError(behaviour, method, "Calling function %s with 1 parameter but the function requires %d.", n);
        return nullptr;
    }
    // Converted values live here until the call returns.
    double asDouble = 0;
    float asFloat = 0;
    int32_t asInt = 0;
    if (n == 1)
    {
        ScriptingTypePtr parameterType = Scripting::GetMethodParameterType(method, 0);
        ScriptingClassPtr parameterClass = Scripting::ClassFromType(parameterType);
        ScriptingClassPtr valueClass = Scripting::GetObjectClass(value);
        // p is the kind the parameter wants and v the kind the value has; the branches below are
        // chosen from this pair.
        int p = Scripting::GetTypeKind(parameterType);
        int v = TypeKindOfClass(valueClass);
        // The pointer is read only in branches where the value is a primitive or a value type.
        void* data = Scripting::Unbox(value);
        bool passed = true;
        // Equal primitive kinds need no conversion, so the boxed data is passed as it is. An int
        // for an int parameter has p and v both 8. An int 3 for a float parameter has p 12 and v 8
        // and goes on to become 3.0f, and a double 2.9 for an int parameter becomes 2.
        if (p >= kTypeBoolean && p <= kTypeDouble && v == p)
            invocation.arguments.AddStruct(data);
        else if (p == kTypeDouble && v == kTypeSingle)
            asDouble = *static_cast<float*>(data), invocation.arguments.AddStruct(&asDouble);
        else if (p == kTypeDouble && v == kTypeInt32)
            asDouble = *static_cast<int32_t*>(data), invocation.arguments.AddStruct(&asDouble);
        else if (p == kTypeSingle && v == kTypeDouble)
            asFloat = (float)*static_cast<double*>(data), invocation.arguments.AddStruct(&asFloat);
        else if (p == kTypeSingle && v == kTypeInt32)
            asFloat = (float)*static_cast<int32_t*>(data), invocation.arguments.AddStruct(&asFloat);
        else if (p == kTypeInt32 && v == kTypeDouble)
            asInt = TruncateToInt32(*static_cast<double*>(data)), invocation.arguments.AddStruct(&asInt);
        else if (p == kTypeInt32 && v == kTypeSingle)
            asInt = TruncateToInt32(*static_cast<float*>(data)), invocation.arguments.AddStruct(&asInt);
        else if (p == kTypeString && v == kTypeString)
            invocation.arguments.AddObject(value);
        else if (p == kTypeValueType && valueClass == parameterClass)
            invocation.arguments.AddStruct(data);
        else if (p == kTypeClass && Scripting::HasParentClass(valueClass, parameterClass))
            invocation.arguments.AddObject(value);
        else if (p == kTypeObject)
            invocation.arguments.AddObject(value);
        else
            passed = false;
        // Reached for example by a bool sent to an int parameter (v 2, p 8): nothing above
        // matches, so the managed helper decides.
        if (!passed)
            return InvokeMember(behaviour, method, value, exceptionOut);
    }
    return invocation.Invoke(exceptionOut);
}

Coroutine* InvokeMethodOrCoroutineChecked(CodeBehaviour& behaviour, ScriptingMethod method, ScriptingObjectPtr value)
{
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = InvokeMethodWithValue(behaviour, method, value, &exception);
    if (exception != nullptr)
    {
        Scripting::LogException(exception, Scripting::GetInstanceIDFromWrapper(behaviour.GetInstance()), std::string());
        return nullptr;
    }
    // Covers void methods, methods that returned null and refused calls; there is nothing to run
    // as a coroutine.
    if (result == nullptr)
        return nullptr;
    return StartCoroutineFromResult(behaviour, method, result);
}

void ForwardNativeMessage(void* receiver, int messageID, MessageData& data)
{
    CodeBehaviour& behaviour = *static_cast<CodeBehaviour*>(receiver);
    ScriptingObjectPtr instance = behaviour.GetInstance();
    if (behaviour.IsExcludedInstance() || instance == nullptr)
        return;
    // Message methods follow the common slots in the table, so message 3 is found at
    // kScriptCommonSlotCount + 3.
    ScriptingMethod method = behaviour.GetMethod(kScriptCommonSlotCount + messageID);
    if (method == nullptr)
        return;
    NativeMessage message = GetMessageHandler().MessageAt(messageID);
    // Bit 4 of the options marks messages withheld from a disabled behaviour. Messages without it
    // arrive whether the behaviour is enabled or not.
    if (!behaviour.GetEnabled() && (message.options & 4) != 0)
        return;

    ScriptingInvocation invocation(method);
    invocation.object = instance;
    invocation.objectInstanceIDContextForException = behaviour.GetInstanceID();
    switch (data.kind)
    {
        case kMessageNoParameter:
            break;
        case kMessageInt:
            invocation.arguments.AddInt(data.intValue);
            break;
        case kMessageBool:
            // The bool travels in the int field, and a nonzero value counts as true.
            invocation.arguments.AddBoolean(data.intValue != 0);
            break;
        case kMessageFloat:
            invocation.arguments.AddFloat(data.floatValue);
            break;
        case kMessageManagedObject:
        {
            ScriptingObjectPtr object = static_cast<ScriptingObjectPtr>(data.managedObject);
            ScriptingTypePtr parameterType = Scripting::GetMethodParameterType(method, 0);
            ScriptingClassPtr parameterClass = parameterType ? Scripting::ClassFromType(parameterType) : nullptr;
            // A managed object of the wrong class is reported and not passed, since the method
            // would treat it as its own parameter type. A null object skips the test and is passed
            // as null.
            if (object != nullptr && parameterClass != nullptr &&
                !Scripting::HasParentClass(Scripting::GetObjectClass(object), parameterClass))
            {
                std::string text = std::string(Scripting::GetMethodName(method)) + " couldn't be called because the expected parameter " +
                                   Scripting::GetClassName(parameterClass) + " doesn't match " +
                                   Scripting::GetClassName(Scripting::GetObjectClass(object)) + ".";
                ReportLogMessage(text.c_str(), 0, __FILE__, __LINE__, kLogModeError, behaviour.GetInstanceID());
                return;
            }
            invocation.arguments.AddObject(object);
            break;
        }
        case kMessageCollision:
        case kMessageCollision2D:
            // The physics modules hand over the managed collision they made from their contact.
            invocation.arguments.AddObject(static_cast<ScriptingObjectPtr>(data.managedObject));
            break;
        default:
            // Remaining kinds are taken to carry an engine object, which is passed as its managed
            // wrapper.
            invocation.arguments.AddObject(Scripting::GetOrCreateScriptingObject(data.objectValue));
            break;
    }
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = invocation.Invoke(&exception);
    // A message method may return an enumerator too, so its result takes the same route to a
    // coroutine as that of a sent message.
    if (result != nullptr && exception == nullptr)
        StartCoroutineFromResult(behaviour, method, result);
}

// Tells only that a method is present. ForwardNativeMessage can still drop the message, for
// instance when the behaviour is disabled.
bool WillHandleNativeMessage(void* receiver, int messageID, MessageData&)
{
    CodeBehaviour& behaviour = *static_cast<CodeBehaviour*>(receiver);
    return behaviour.GetInstance() != nullptr && behaviour.GetMethod(kScriptCommonSlotCount + messageID) != nullptr;
}

// Builds a bit mask from the filled message slots. Some messages share a bit: collision enter or
// exit alone sets the same one, and so does any of the three 2D collision messages.
uint32_t GetSupportedMessages(CodeBehaviour& behaviour)
{
    if (behaviour.GetInstance() == nullptr || behaviour.GetMethods() == nullptr)
        return 0;
    auto has = [&](const NativeMessage& m) {
        // A negative id would index below the message slots into the common ones, so it counts as
        // not handled.
        return m.id >= 0 && behaviour.GetMethod(kScriptCommonSlotCount + m.id) != nullptr;
    };
    uint32_t mask = 0;
    if (has(kOnCollisionEnter) || has(kOnCollisionExit))
        mask |= kSupportsCollisionEnterExit;
    if (has(kOnCollisionStay))
        mask |= kSupportsCollisionStay;
    if (has(kOnTriggerStay))
        mask |= kSupportsTriggerStay;
    if (has(kOnWillRenderObject))
        mask |= kSupportsWillRenderObject;
    if (has(kOnAnimatorMove))
        mask |= kSupportsAnimatorMove;
    if (has(kOnAnimatorIK))
        mask |= kSupportsAnimatorIK;
    if (has(kOnCollisionEnter2D) || has(kOnCollisionExit2D) || has(kOnCollisionStay2D))
        mask |= kSupportsCollision2D;
    return mask;
}
}
