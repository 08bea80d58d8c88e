// The two runtime entries every binding leans on: the length of a managed array and the hand-over
// of a prepared call to the runtime.
#pragma once

#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"

namespace Scripting
{
// The element count of a managed array as a 32-bit value; 0 for null (a null array is empty).
int32_t GetArrayLength(ScriptingArrayPtr array);

// Calls the method on the target (null for a static method) with the argument pointer array of a
// prepared call, unchanged. A managed exception does not propagate: it ends in the slot and the
// result is null; a call that returns normally leaves the slot null.
ScriptingObjectPtr InvokeMethod(ScriptingMethod method, ScriptingObjectPtr target, void** argumentPointers, ScriptingExceptionPtr* exception);
} // namespace Scripting
