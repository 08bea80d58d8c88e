/*
 * Delivers one animation event by passing the receiver's script behaviours, one after another, to
 * an installed callback. FireAnimationEvent walks the components of the game object in index order
 * and lends the event the state and clip records for the length of each call. The callback has to
 * be stored with SetAnimationEventCallFunction first; until then a behaviour gets an error report
 * in place of the call.
 */
#include "Runtime/Animation/AnimationEvent.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"

namespace
{
constexpr int kCodeBehaviourClassID = 114;
// Main thread only, like all event dispatch.
AnimationEventCallFunction s_CallFunction = nullptr;
}

void SetAnimationEventCallFunction(AnimationEventCallFunction function) { s_CallFunction = function; }
AnimationEventCallFunction GetAnimationEventCallFunction() { return s_CallFunction; }

std::string FormatAnimationEventParameterError(const char* method, const char* scriptClass)
{
    return FormatLogString("Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 parameters "
                           "and the parameter can only be: string, float, int, enum, Object and AnimationEvent.",
                           method, scriptClass);
}

bool FireAnimationEvent(AnimationEvent& event, Component& receiver, const AnimatorStateInfo* stateInfo,
                        const AnimatorClipInfo* clipInfo)
{
    GameObject* go = receiver.GetGameObjectPtr();
    if (go == nullptr || !go->IsActiveInHierarchy())
        return false;
    // A handler may add or remove components: the count is read again after each one.
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Component& component = go->GetComponentAtIndex(i);
        if (!ClassRegistry::IsDerivedFrom(component.GetDynamicClassID(), kCodeBehaviourClassID))
            continue;
        if (s_CallFunction == nullptr)
        {
            ReportLogMessageOnce(FormatLogString("AnimationEvent %s was not sent: no scripting bridge is installed to call "
                                                 "script methods",
                                                 event.functionName.c_str())
                                     .c_str(),
                                 kLogModeError, component.GetInstanceID());
            continue;
        }
        event.stateSender = stateInfo;
        event.clipSender = clipInfo;
        s_CallFunction(component, event);
        // The event outlives this call but the two records are borrowed from the caller, so both
        // pointers are dropped before the next component is looked at.
        event.stateSender = nullptr;
        event.clipSender = nullptr;
    }
    // True means that the game object was active, not that a handler ran: it is also the result
    // when no component is a behaviour or no callback is installed.
    return true;
}
