// Calls of a script behaviour's methods outside the fixed lifecycle: by name (SendMessage, Invoke,
// animation events), with one loosely typed value converted to the parameter type, the automatic
// start of a coroutine when the method returns an enumerator, and the delivery of native engine
// messages to the methods cached for them. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"

class CodeBehaviour;
struct Coroutine;
struct MessageData;

namespace ScriptCalls
{
// True when the call raised no exception (a raised one is logged).
bool CallMethod(CodeBehaviour& behaviour, ScriptingMethod method);
// Calls a parameterless method of that name (static or instance, base classes searched); true
// when one was found.
bool CallMethodByName(CodeBehaviour& behaviour, const char* name);
// An instance method of that name in the script class or its bases; null without an instance.
ScriptingMethod FindMethod(CodeBehaviour& behaviour, const char* name);
ScriptingObjectPtr InvokeMethodWithValue(CodeBehaviour& behaviour, ScriptingMethod method, ScriptingObjectPtr value,
                                         ScriptingExceptionPtr* exceptionOut);
// Calls the method; a returned enumerator runs as a coroutine, which is returned. An exception is
// logged and gives null.
Coroutine* InvokeMethodOrCoroutineChecked(CodeBehaviour& behaviour, ScriptingMethod method, ScriptingObjectPtr value);

// The script forwarder of class 114 and its will-handle check.
void ForwardNativeMessage(void* behaviour, int messageID, MessageData& data);
bool WillHandleNativeMessage(void* behaviour, int messageID, MessageData& data);
uint32_t GetSupportedMessages(CodeBehaviour& behaviour);
}
