/*
 * Connects a curve handle and an event record to the engine. The curve keeps no keys on the
 * managed side: construction passes an optional key array to an internal call, and evaluation, key
 * reads and the length go back through calls that take the object itself, until the finalizer
 * hands it to Cleanup. The event is plain data, and its source field tells which of the
 * sender-specific fields carry meaning. The macros at the end describe these types to the runtime.
 */
#include "Managed/ZavelEngine/Math/AnimationCurve.h"

#include "Managed/ZavelEngine/Math/MathLog.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixString.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// Both constructors come through here; a null array is how the parameterless one asks for a curve
// without keys. The function pointer type has to agree with the signature in the string, since the
// cast hides any mismatch from the compiler.
void InitCurve(AnimationCurve* curve, System::Array<Keyframe>* keys)
{
    VANTIX_ICALL(void (*)(AnimationCurve*, System::Array<Keyframe>*), "ZavelEngine.AnimationCurve::Init(ZavelEngine.Keyframe[])")(curve, keys);
}
} // namespace

AnimationCurve::AnimationCurve() { InitCurve(this, nullptr); }
AnimationCurve::AnimationCurve(Ref<System::Array<Keyframe>> keys) { InitCurve(this, keys.Get()); }

Ref<AnimationCurve> AnimationCurve::New(Ref<System::Array<Keyframe>> keys) { return Vantix::New<AnimationCurve>(keys); }
Ref<AnimationCurve> AnimationCurve::NewEmpty() { return Vantix::New<AnimationCurve>(); }

Ref<AnimationCurve> AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd)
{
    // Equal times are not guarded: the tangent becomes infinite or NaN.
    const float tangent = (valueEnd - valueStart) / (timeEnd - timeStart);
    // From (0, 0) to (2, 4) the tangent is 4 / 2 = 2, set as the first key's out tangent and the
    // second key's in tangent. The two tangents facing away from the segment stay 0.
    auto keys = System::Array<Keyframe>::New(2);
    (*keys)[0] = Keyframe(timeStart, valueStart, 0.0f, tangent);
    (*keys)[1] = Keyframe(timeEnd, valueEnd, tangent, 0.0f);
    return New(keys);
}

float AnimationCurve::Evaluate(float time)
{
    return VANTIX_ICALL(float (*)(AnimationCurve*, float), "ZavelEngine.AnimationCurve::Evaluate(System.Single)")(this, time);
}

Ref<System::Array<Keyframe>> AnimationCurve::GetKeysProperty()
{
    return Ref<System::Array<Keyframe>>(
        VANTIX_ICALL(System::Array<Keyframe> * (*)(AnimationCurve*), "ZavelEngine.AnimationCurve::GetKeys()")(this));
}

Keyframe AnimationCurve::GetItem(int32_t index)
{
    // The engine writes the key through a pointer to this local, so the layout must stay the 16
    // bytes asserted in the header. The index goes through unchecked.
    Keyframe key;
    VANTIX_ICALL(void (*)(AnimationCurve*, int32_t, Keyframe*),
                 "ZavelEngine.AnimationCurve::INTERNAL_CALL_GetKey_Internal(ZavelEngine.AnimationCurve,System.Int32,ZavelEngine.Keyframe&)")(this, index,
                                                                                                                                      &key);
    return key;
}

int32_t AnimationCurve::get_length()
{
    return VANTIX_ICALL(int32_t (*)(AnimationCurve*), "ZavelEngine.AnimationCurve::get_length()")(this);
}

// Left to the runtime: nothing here records that Cleanup has run, so calling this by hand would
// add a second run.
void AnimationCurve::Finalize()
{
    // The base finalizer has nothing to run; an exception from Cleanup travels on after it.
    VANTIX_ICALL(void (*)(AnimationCurve*), "ZavelEngine.AnimationCurve::Cleanup()")(this);
}

AnimationEvent::AnimationEvent()
{
    // Set here so that a new event does not hold a null name, on which GetHashCode raises.
    m_FunctionName = String::Empty();
    m_StringParameter = String::Empty();
}

Ref<System::Object> AnimationEvent::GetAnimationState() const
{
    // An event built by script has source 0 and is logged here too, not just one fired by an
    // Animator.
    if (m_Source != kAnimationEventSourceLegacy)
        LogMathError("AnimationEvent was not fired by the legacy Animation component; its animationState is empty.");
    return m_StateSender;
}

AnimatorStateInfo AnimationEvent::GetAnimatorStateInfo() const
{
    if (m_Source != kAnimationEventSourceAnimator)
        LogMathError("AnimationEvent was not fired by an Animator; its animatorStateInfo is empty.");
    return m_AnimatorStateInfo;
}

AnimatorClipInfo AnimationEvent::GetAnimatorClipInfo() const
{
    if (m_Source != kAnimationEventSourceAnimator)
        LogMathError("AnimationEvent was not fired by an Animator; its animatorClipInfo is empty.");
    return m_AnimatorClipInfo;
}

int32_t AnimationEvent::GetHashCode() const
{
    const int32_t nameHash = CheckNotNull(m_FunctionName.Get())->GetHashCode();
    // Unsigned arithmetic makes the wrap well defined, where signed overflow would not be. A name
    // hash of 2147483647 times 33 wraps to 2147483615 before the time hash is added.
    return static_cast<int32_t>(static_cast<uint32_t>(nameHash) * 33u + static_cast<uint32_t>(FloatHash(m_Time)));
}
} // namespace ZavelEngine

VANTIX_DEFINE_STRUCT(ZavelEngine::Keyframe, "ZavelEngine.dll", "ZavelEngine", "Keyframe") {}
VANTIX_DEFINE(ZavelEngine::AnimationCurve, System::Object, "ZavelEngine.dll", "ZavelEngine", "AnimationCurve", kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(Evaluate);
}
VANTIX_DEFINE_STRUCT(ZavelEngine::AnimatorStateInfo, "ZavelEngine.dll", "ZavelEngine", "AnimatorStateInfo") {}
VANTIX_DEFINE_STRUCT(ZavelEngine::AnimatorClipInfo, "ZavelEngine.dll", "ZavelEngine", "AnimatorClipInfo") {}
VANTIX_DEFINE(ZavelEngine::AnimationEvent, System::Object, "ZavelEngine.dll", "ZavelEngine", "AnimationEvent", kTypePublic | kTypeSealed) {}
