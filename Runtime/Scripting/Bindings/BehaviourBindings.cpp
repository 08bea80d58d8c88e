#include "Runtime/Scripting/Bindings/BehaviourBindings.h"

#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptMessages.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
Behaviour& Self(RtObject* self) { return *Scripting::ScriptingObjectToNative<Behaviour>(self); }
CodeBehaviour& Script(RtObject* self) { return *Scripting::ScriptingObjectToNative<CodeBehaviour>(self); }
ScriptingStringArg Arg(RtObject* s) { return ScriptingStringArg{reinterpret_cast<ScriptingStringPtr>(s)}; }

int32_t Behaviour_get_enabled(RtObject* self) { return Scripting::BoolResult(Self(self).GetEnabled()); }
void Behaviour_set_enabled(RtObject* self, int32_t enabled) { Self(self).SetEnabled(Scripting::BoolArg(enabled)); }
int32_t Behaviour_get_isActiveAndEnabled(RtObject* self) { return Scripting::BoolResult(Self(self).IsAddedToManager()); }

void CodeBehaviour_Invoke(RtObject* self, RtObject* name, float delay) { ScheduleInvoke(Script(self), Arg(name), delay, 0.0f); }
void CodeBehaviour_InvokeRepeating(RtObject* self, RtObject* name, float delay, float rate)
{
    ScheduleInvoke(Script(self), Arg(name), delay, rate);
}
void CodeBehaviour_CancelInvoke(RtObject* self, RtObject* name) { CancelInvokeByName(Script(self), Arg(name)); }
void CodeBehaviour_Internal_CancelInvokeAll(RtObject* self) { CancelAllInvokes(Script(self)); }
int32_t CodeBehaviour_IsInvoking(RtObject* self, RtObject* name) { return Scripting::BoolResult(IsInvokingByName(Script(self), Arg(name))); }
int32_t CodeBehaviour_Internal_IsInvokingAll(RtObject* self) { return Scripting::BoolResult(IsInvokingAny(Script(self))); }
int32_t CodeBehaviour_get_useGUILayout(RtObject* self) { return Scripting::BoolResult(Script(self).GetUseGUILayout()); }
void CodeBehaviour_set_useGUILayout(RtObject* self, int32_t use) { Script(self).SetUseGUILayout(Scripting::BoolArg(use)); }
} // namespace

void RegisterBehaviourBindingsInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.Behaviour::get_enabled", reinterpret_cast<const void*>(&Behaviour_get_enabled)},
        {"ZavelEngine.Behaviour::set_enabled", reinterpret_cast<const void*>(&Behaviour_set_enabled)},
        {"ZavelEngine.Behaviour::get_isActiveAndEnabled", reinterpret_cast<const void*>(&Behaviour_get_isActiveAndEnabled)},
        {"ZavelEngine.CodeBehaviour::Invoke", reinterpret_cast<const void*>(&CodeBehaviour_Invoke)},
        {"ZavelEngine.CodeBehaviour::InvokeRepeating", reinterpret_cast<const void*>(&CodeBehaviour_InvokeRepeating)},
        {"ZavelEngine.CodeBehaviour::CancelInvoke", reinterpret_cast<const void*>(&CodeBehaviour_CancelInvoke)},
        {"ZavelEngine.CodeBehaviour::Internal_CancelInvokeAll", reinterpret_cast<const void*>(&CodeBehaviour_Internal_CancelInvokeAll)},
        {"ZavelEngine.CodeBehaviour::IsInvoking", reinterpret_cast<const void*>(&CodeBehaviour_IsInvoking)},
        {"ZavelEngine.CodeBehaviour::Internal_IsInvokingAll", reinterpret_cast<const void*>(&CodeBehaviour_Internal_IsInvokingAll)},
        {"ZavelEngine.CodeBehaviour::get_useGUILayout", reinterpret_cast<const void*>(&CodeBehaviour_get_useGUILayout)},
        {"ZavelEngine.CodeBehaviour::set_useGUILayout", reinterpret_cast<const void*>(&CodeBehaviour_set_useGUILayout)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
