// Animation events: a script method called by name on the animated game object's behaviours at a
// clip time, with at most one argument taken from the event.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Animation/AnimationCurves.h"

namespace Zavel { class Component; }
using Zavel::Component;

// The animator's record of the playing state handed to event handlers and state machine
// behaviours: nine 4-byte words, copied as they are into the managed AnimatorStateInfo, so the
// order is the managed one.
struct AnimatorStateInfo
{
    int32_t shortNameHash = 0;
    int32_t pathHash = 0;
    int32_t fullPathHash = 0;
    float normalizedTime = 0.0f;
    float length = 0.0f;
    float speed = 0.0f;
    float speedMultiplier = 0.0f;
    int32_t tagHash = 0;
    int32_t loop = 0;
};
static_assert(sizeof(AnimatorStateInfo) == 36, "nine 4-byte fields");

struct AnimatorClipInfo
{
    int32_t clipInstanceID = 0;
    float weight = 0.0f;
};

struct AnimationEvent
{
    float time = 0.0f;
    std::string functionName;
    std::string data;
    ObjectReference objectReferenceParameter;
    float floatParameter = 0.0f;
    int32_t intParameter = 0;
    int32_t messageOptions = 0;
    // Set only while a handler is being called for this event.
    const AnimatorStateInfo* stateSender = nullptr;
    const AnimatorClipInfo* clipSender = nullptr;

    static const char* GetTypeString() { return "AnimationEvent"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "time");
        transfer.Transfer(functionName, "functionName");
        transfer.Transfer(data, "data");
        transfer.Transfer(objectReferenceParameter, "objectReferenceParameter");
        transfer.Transfer(floatParameter, "floatParameter");
        transfer.Transfer(intParameter, "intParameter");
        transfer.Transfer(messageOptions, "messageOptions");
    }
};

// The scripting bridge's call of one event on one behaviour (class 114 or derived): it looks the
// method up by name on the script class and its bases, picks the argument by the parameter's
// class, calls it and reports the parameter error itself. Installed by the bridge when it starts.
typedef void (*AnimationEventCallFunction)(Component& behaviour, AnimationEvent& event);
void SetAnimationEventCallFunction(AnimationEventCallFunction function);
AnimationEventCallFunction GetAnimationEventCallFunction();

// False when the receiver's game object is not active in the hierarchy. Every behaviour of that
// game object, enabled or not, gets the call, in component order.
bool FireAnimationEvent(AnimationEvent& event, Component& receiver, const AnimatorStateInfo* stateInfo,
                        const AnimatorClipInfo* clipInfo);

// The text the bridge reports for a handler it cannot call.
std::string FormatAnimationEventParameterError(const char* method, const char* scriptClass);
