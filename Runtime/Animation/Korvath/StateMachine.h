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

class AnimationClip;
class AnimationMixerPlayable;

namespace korvath
{
// The state machine's part of the animation graph: per motion set a cross-fade mixer (owned by
// the controller playable) with two inputs, input 0 the current state and input 1 the next state
// of a running transition. A state is a state mixer (AnimationMixerPlayable) over one clip
// playable per clip leaf of its blend tree, or a pose playable that holds a frozen pose.
struct MotionSetMixers
{
    AnimationMixerPlayable** m_Mixers = nullptr;
    uint32_t m_MotionSetCount = 0;
};

// A cross-fade mixer with its two empty inputs (weight 1 each).
AnimationMixerPlayable* CreateCrossFadeMixer(memory::Allocator& alloc);
// Standalone motion-set mixers (a state machine evaluated without a controller playable); destroy
// releases and destroys every node below them.
MotionSetMixers* CreateMotionSetMixers(uint32_t motionSetCount, memory::Allocator& alloc);
void DestroyMotionSetMixers(MotionSetMixers* mixers, memory::Allocator& alloc);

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
    AnimationClip* m_ReplacementClip = nullptr;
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
