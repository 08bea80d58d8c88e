// ZavelEngine.AnimationCurve (a handle to a native float curve: every key read and evaluation is
// an internal call), the 16-byte Keyframe that crosses the boundary, and AnimationEvent, the
// record the animation system fills when a clip event fires.
#pragma once

#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixArray.h"

namespace ZavelEngine
{
struct Keyframe
{
    VANTIX_STRUCT(Keyframe);
    VANTIX_FIELD(float, m_Time) = 0;
    VANTIX_FIELD(float, m_Value) = 0;
    VANTIX_FIELD(float, m_InTangent) = 0;
    VANTIX_FIELD(float, m_OutTangent) = 0;

    constexpr Keyframe() = default;
    constexpr Keyframe(float time, float value, float inTangent, float outTangent)
        : m_Time(time), m_Value(value), m_InTangent(inTangent), m_OutTangent(outTangent)
    {
    }
    // (..ctorTimeValue): both tangents 0.
    constexpr Keyframe(float time, float value) : m_Time(time), m_Value(value) {}

    float GetTime() const { return m_Time; }
    void SetTime(float v) { m_Time = v; }
    float GetValue() const { return m_Value; }
    void SetValue(float v) { m_Value = v; }
    float GetInTangent() const { return m_InTangent; }
    void SetInTangent(float v) { m_InTangent = v; }
    float GetOutTangent() const { return m_OutTangent; }
    void SetOutTangent(float v) { m_OutTangent = v; }
    // Kept for scripts; not stored.
    int32_t GetTangentMode() const { return 0; }
    void SetTangentMode(int32_t) {}
};
static_assert(sizeof(Keyframe) == 16, "shared with the engine's keyframe");

// The only owner of its native curve: created by the constructor, freed once by the finalizer
// (which the runtime runs on the main thread). The default constructor is also what the
// serializer runs before it copies a stored curve in, so it must create the native curve.
struct AnimationCurve : System::Object
{
    VANTIX_OBJECT(AnimationCurve);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;

    AnimationCurve();
    explicit AnimationCurve(Vantix::Ref<System::Array<Keyframe>> keys);

    // From keys (any order; keys with an infinite or NaN time or value are dropped).
    static Vantix::Ref<AnimationCurve> New(Vantix::Ref<System::Array<Keyframe>> keys);
    static Vantix::Ref<AnimationCurve> NewEmpty();
    // A straight line from (timeStart, valueStart) to (timeEnd, valueEnd).
    static Vantix::Ref<AnimationCurve> Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);

    float Evaluate(float time);
    Vantix::Ref<System::Array<Keyframe>> GetKeysProperty();
    Keyframe GetItem(int32_t index);
    int32_t get_length();
    void Finalize();
};

struct AnimatorStateInfo
{
    VANTIX_STRUCT(AnimatorStateInfo);
    VANTIX_FIELD(int32_t, m_Name) = 0;
    VANTIX_FIELD(int32_t, m_Path) = 0;
    VANTIX_FIELD(int32_t, m_FullPath) = 0;
    VANTIX_FIELD(float, m_NormalizedTime) = 0;
    VANTIX_FIELD(float, m_Length) = 0;
    VANTIX_FIELD(float, m_Speed) = 0;
    VANTIX_FIELD(float, m_SpeedMultiplier) = 0;
    VANTIX_FIELD(int32_t, m_Tag) = 0;
    VANTIX_FIELD(int32_t, m_Loop) = 0;

    // Name tests and accessors (Managed/ZavelEngine/Animation/Animator.cpp): names are hashed
    // by the animator's StringToHash.
    bool IsName(Vantix::Ref<System::String> name) const;
    bool IsTag(Vantix::Ref<System::String> tag) const;
    int32_t get_fullPathHash() const { return m_FullPath; }
    [[deprecated("Use AnimatorStateInfo.fullPathHash instead.")]] int32_t get_nameHash() const { return m_Path; }
    int32_t get_shortNameHash() const { return m_Name; }
    float get_normalizedTime() const { return m_NormalizedTime; }
    float get_length() const { return m_Length; }
    float get_speed() const { return m_Speed; }
    float get_speedMultiplier() const { return m_SpeedMultiplier; }
    int32_t get_tagHash() const { return m_Tag; }
    bool get_loop() const { return m_Loop != 0; }
};
static_assert(sizeof(AnimatorStateInfo) == 36, "filled by the engine");

struct AnimatorClipInfo
{
    VANTIX_STRUCT(AnimatorClipInfo);
    VANTIX_FIELD(int32_t, m_ClipInstanceID) = 0;
    VANTIX_FIELD(float, m_Weight) = 0;
};
static_assert(sizeof(AnimatorClipInfo) == 8, "filled by the engine");

// Who fired an event (AnimationEvent::m_Source).
constexpr int32_t kAnimationEventSourceNone = 0;
constexpr int32_t kAnimationEventSourceLegacy = 1;
constexpr int32_t kAnimationEventSourceAnimator = 2;

// The native animation system creates this class by name ("ZavelEngine.dll", "ZavelEngine",
// "AnimationEvent") and writes its fields; keep the name and the field order.
struct AnimationEvent : System::Object
{
    VANTIX_OBJECT(AnimationEvent);
    VANTIX_FIELD(float, m_Time) = 0;
    VANTIX_FIELD(Vantix::Ref<System::String>, m_FunctionName);
    VANTIX_FIELD(Vantix::Ref<System::String>, m_StringParameter);
    VANTIX_FIELD(Vantix::Ref<System::Object>, m_ObjectReferenceParameter);
    VANTIX_FIELD(float, m_FloatParameter) = 0;
    VANTIX_FIELD(int32_t, m_IntParameter) = 0;
    VANTIX_FIELD(int32_t, m_MessageOptions) = 0;
    VANTIX_FIELD(int32_t, m_Source) = kAnimationEventSourceNone;
    VANTIX_FIELD(Vantix::Ref<System::Object>, m_StateSender);
    VANTIX_FIELD(AnimatorStateInfo, m_AnimatorStateInfo);
    VANTIX_FIELD(AnimatorClipInfo, m_AnimatorClipInfo);

    AnimationEvent();

    Vantix::Ref<System::String> GetData() const { return m_StringParameter; }
    void SetData(Vantix::Ref<System::String> v) { m_StringParameter = v; }
    Vantix::Ref<System::String> GetStringParameter() const { return m_StringParameter; }
    void SetStringParameter(Vantix::Ref<System::String> v) { m_StringParameter = v; }
    float GetFloatParameter() const { return m_FloatParameter; }
    void SetFloatParameter(float v) { m_FloatParameter = v; }
    int32_t GetIntParameter() const { return m_IntParameter; }
    void SetIntParameter(int32_t v) { m_IntParameter = v; }
    Vantix::Ref<System::Object> GetObjectReferenceParameter() const { return m_ObjectReferenceParameter; }
    void SetObjectReferenceParameter(Vantix::Ref<System::Object> v) { m_ObjectReferenceParameter = v; }
    Vantix::Ref<System::String> GetFunctionName() const { return m_FunctionName; }
    void SetFunctionName(Vantix::Ref<System::String> v) { m_FunctionName = v; }
    float GetTime() const { return m_Time; }
    void SetTime(float v) { m_Time = v; }
    int32_t GetMessageOptions() const { return m_MessageOptions; }
    void SetMessageOptions(int32_t v) { m_MessageOptions = v; }
    bool IsFiredByLegacy() const { return m_Source == kAnimationEventSourceLegacy; }
    bool IsFiredByAnimator() const { return m_Source == kAnimationEventSourceAnimator; }
    // Each logs an error when the event came from the other source, and returns the field anyway.
    Vantix::Ref<System::Object> GetAnimationState() const;
    AnimatorStateInfo GetAnimatorStateInfo() const;
    AnimatorClipInfo GetAnimatorClipInfo() const;
    // hash(function name) * 33 + float hash(time), wrapping; a null name raises.
    int32_t GetHashCode() const;
};
} // namespace ZavelEngine

