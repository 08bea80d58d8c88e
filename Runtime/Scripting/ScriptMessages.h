// Messages by method name (SendMessage, SendMessageUpwards, BroadcastMessage) and the delayed and
// repeating invokes of a behaviour's own parameterless methods (Invoke, InvokeRepeating,
// CancelInvoke, IsInvoking). Calling a found method with the value belongs to ScriptMethodCalls.
// Main thread only.
#pragma once

#include <string>

#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class CodeBehaviour;
class Object;
namespace Zavel { class GameObject; }

// True when at least one method was called.
bool SendMessageToGameObject(Zavel::GameObject& gameObject, const char* name, ScriptingObjectPtr value);
bool SendMessageUpwardsFromGameObject(Zavel::GameObject& gameObject, const char* name, ScriptingObjectPtr value);
bool BroadcastMessageFromGameObject(Zavel::GameObject& gameObject, const char* name, ScriptingObjectPtr value);
bool SendMessageStd(Zavel::GameObject& gameObject, const std::string& name, ScriptingObjectPtr value);
bool SendMessageUpwardsStd(Zavel::GameObject& gameObject, const std::string& name, ScriptingObjectPtr value);
bool BroadcastMessageStd(Zavel::GameObject& gameObject, const std::string& name, ScriptingObjectPtr value);

// A repeat rate other than 0 must exceed 0.00001: a bad one raises the engine's managed exception.
void ScheduleInvoke(CodeBehaviour& behaviour, ScriptingStringArg name, float delay, float repeatRate);
void CancelInvokeByName(CodeBehaviour& behaviour, ScriptingStringArg name);
void CancelAllInvokes(CodeBehaviour& behaviour);
bool IsInvokingByName(CodeBehaviour& behaviour, ScriptingStringArg name);
bool IsInvokingAny(CodeBehaviour& behaviour);
// The delayed call of an invoke: calls the parameterless method named by the user data.
void InvokeCallback(Object* behaviour, void* name);
