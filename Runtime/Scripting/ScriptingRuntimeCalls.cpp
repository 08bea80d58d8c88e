/*
 * Keeps the runtime's own header out of `ScriptingRuntimeCalls.h`, so code that uses these two
 * forwards needs only the light handle types.
 */
#include "Runtime/Scripting/ScriptingRuntimeCalls.h"

#include "Platform/Vantix/VantixApi.h"

namespace Scripting
{
int32_t GetArrayLength(ScriptingArrayPtr array) { return array != nullptr ? int32_t(rt_array_length(array)) : 0; }

ScriptingObjectPtr InvokeMethod(ScriptingMethod method, ScriptingObjectPtr target, void** argumentPointers, ScriptingExceptionPtr* exception)
{
    return rt_api_runtime_invoke(method, target, argumentPointers, exception);
}
} // namespace Scripting
