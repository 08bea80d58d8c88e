// Per-frame state machine evaluation: advances states, finds and takes transitions (any-state,
// current, and the lists that may interrupt a running one), follows selectors, consumes triggers,
// runs cross-fades, and writes weights and times into the state's playable records.
//
// Call flow of one frame:  EvaluateStateMachine
//   -> swap finished transition playables -> UpdateStateTime(current) -> jump request
//   -> TryTransitions per pass (ResolveDestination through selectors) -> interruption pose
//   -> transition progress -> UpdateStateTime(next) -> cross-fade weights -> transition end
#pragma once

#include <cstdint>

#include "Runtime/Animation/Korvath/ControllerMemory.h"

namespace korvath
{
// The state machine's view of its part of the animation graph: per motion set a cross-fade mixer
// with two inputs (current state, next state); a state is a mixer of clip slots, one per leaf of
// its blend tree, or a frozen pose.
struct ClipPlayableState
{
    uint32_t m_ClipIndex = kNoClip; // index into the clip table, kNoClip when bound to no clip
    int32_t m_ClipInstanceID = 0;   // the clip played: the table's, or its replacement
    float m_ClipLength = -1.0f;     // length of the clip played; negative without one
    float m_Weight = 0.0f;
    float m_Time = 0.0f;
    float m_PreviousTime = 0.0f;
    float m_TimeScale = 1.0f;
    bool m_Mirror = false;
    float m_CycleOffset = 0.0f;
    uint32_t m_MessageFlags = kMessageNone;
    bool m_WriteDefaultValues = true;
    const StateMachineMemory* m_StateMemory = nullptr;
    // State information words.
    uint32_t m_NameID = 0, m_PathID = 0, m_FullPathID = 0;
    float m_NormalizedTime = 0.0f, m_Duration = 0.0f, m_Speed = 0.0f, m_SpeedParameter = 1.0f;
    uint32_t m_TagID = 0;
    uint32_t m_Loop = 0;
};

struct StateMixer
{
    uint32_t m_InputCount = 0;
    ClipPlayableState* m_Inputs = nullptr;
    bool m_IsFrozenPose = false; // stands in for the layer's pose captured at an interruption
    bool m_HoldsPose = false;    // a state without motions holding the pose it was entered with
};

struct MotionSetMixer
{
    StateMixer* m_Inputs[2] = {nullptr, nullptr};
    float m_Weights[2] = {0.0f, 0.0f};
};

struct StateMachinePlayables
{
    uint32_t m_MotionSetCount = 0;
    MotionSetMixer* m_Mixers = nullptr;
};

StateMachinePlayables* CreateStateMachinePlayables(uint32_t motionSetCount, memory::Allocator& alloc);
void DestroyStateMachinePlayables(StateMachinePlayables* playables, memory::Allocator& alloc);

// Behaviour messages; every member may be null (no behaviours, always valid).
struct StateMachineMessageContext
{
    void* m_UserData = nullptr;
    bool (*m_IsValid)(void* userData) = nullptr;
    bool (*m_HasBehaviours)(void* userData) = nullptr;
    void (*m_SendStateMachineMessage)(void* userData, uint32_t fullPathID, int32_t layerIndex, uint32_t messageId) = nullptr;
};

// One pair of the controller's clip replacements (an override controller): a clip bound to
// m_OriginalInstanceID plays m_ReplacementInstanceID instead. The caller resolves the replacement
// reference; m_ReplacementInstanceID is 0 when it does not resolve to a clip, and the original
// then stays.
struct ClipReplacement
{
    int32_t m_OriginalInstanceID = 0;
    int32_t m_ReplacementInstanceID = 0;
    float m_ReplacementLength = 0.0f; // stop minus start time of the replacement
};

struct StateMachineInput
{
    float m_DeltaTime = 0.0f;
    // Applied when state mixers are built; null when the controller replaces nothing.
    const ClipReplacement* m_ClipReplacements = nullptr;
    uint32_t m_ClipReplacementCount = 0;
    const ClipLengthTable* m_Clips = nullptr;
    float m_Speed = 1.0f;
    ValueArray* m_Values = nullptr;
    const float* m_MotionSetWeights = nullptr;
    StateJumpRequest* m_JumpRequest = nullptr;
    uint32_t m_FirstEval = 0;
    const StateMachineMessageContext* m_MessageContext = nullptr;
    int32_t m_LayerIndex = 0;
    memory::Allocator* m_Allocator = nullptr;
};

bool TestCondition(const ConditionConstant& condition, const ValueArrayConstant* constant, const ValueArray* values);
// Whether a transition fires for the source's normalized times (exit time, then every condition);
// overshoot is 0 unless the exit time was passed, and is kept then even when a condition fails.
bool EvaluateTransition(const TransitionConstant& transition, const ValueArrayConstant* constant, const ValueArray* values,
                        float previousTime, float currentTime, float& overshoot);
int32_t FindStateIndex(const StateMachineConstant& constant, uint32_t id);

void EvaluateStateMachine(const StateMachineConstant& constant, const StateMachineInput& input, StateMachineOutput& output,
                          StateMachineMemory& memory, StateMachineWorkspace& workspace);

// Controller-level helpers used after every state machine ran: triggers flagged as consumed are
// reset; the flags are cleared for the next frame.
void ClearConsumedTriggers(ControllerWorkspace& workspace);
void ResetConsumedTriggers(const ControllerWorkspace& workspace, ValueArray& values);
}
