/*
 * Advances one state machine by one time step per EvaluateStateMachine call and keeps its playable
 * graph in line with it. Per motion set there is a cross-fade mixer whose input 0 carries the
 * current state and input 1 the next one; beneath each sits a state mixer of clips, or a captured
 * pose. StateMachineMemory carries indexes, times and transition progress from call to call, while
 * Context lives for a single call. The current state moves first, then jumps and transitions are
 * looked for, then the next state moves and the weights are set. When a transition ends, the
 * memory switches at once but the playables switch at the start of the next call.
 */
#include "Runtime/Animation/Korvath/StateMachine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Animation/AnimationPlayable.h"
#include "Runtime/Animation/Korvath/NameHash.h"

namespace korvath
{
namespace
{
// Duration of a state that stands still; code that divides or multiplies by a duration has to test
// for it, since zero times infinity is not a number.
const float kInfinity = std::numeric_limits<float>::infinity();

// The values double as input ports of the cross-fade mixer, and the weight code of step 13 writes
// ports 0 and 1 as plain numbers, so they cannot be renumbered alone.
enum Side
{
    kCurrent = 0,
    kNext = 1
};

// Bundles references to the caller's objects, so a write through mem, out or ws is seen by the
// caller at once. It must not outlive the evaluation that builds it.
struct Context
{
    const StateMachineConstant& c;
    const StateMachineInput& in;
    StateMachineOutput& out;
    StateMachineMemory& mem;
    StateMachineWorkspace& ws;
    MotionSetMixers& pl;
    memory::Allocator& alloc;
    // How far the last tested transition's exit time was passed, in normalized state time; zero
    // for a transition without exit time.
    float lastOvershoot = 0.0f;
    // Set in step 7 once a jump request has found its state; it turns the transition search off
    // and gives the next state its start time from the request.
    bool jumpStarted = false;

    // Without a message context or validity callback nothing counts as aborted. After a message
    // has been sent this must be asked before going on, and on true the callers return at once.
    bool Aborted() const
    {
        const StateMachineMessageContext* m = in.m_MessageContext;
        return m && m->m_IsValid && !m->m_IsValid(m->m_UserData);
    }
    // There is no range check here: callers pass indexes already checked against m_StateCount or
    // returned by ResolveDestination or FindStateIndex.
    const StateConstant& State(uint32_t i) const { return *c.m_StateConstantArray[i]; }
    // A negative result means there is no such clip, whether the table is absent, the index is out
    // of range or the entry itself is negative. Zero is a valid length.
    float ClipLength(uint32_t clipIndex) const
    {
        const ClipLengthTable* t = in.m_Clips;
        if (!t || clipIndex >= t->m_Count || t->m_Lengths[clipIndex] < 0.0f)
            return -1.0f;
        return t->m_Lengths[clipIndex];
    }
    // Zero stands for an unknown clip, and FindClipReplacement then looks for no replacement.
    int32_t ClipInstanceID(uint32_t clipIndex) const
    {
        const ClipLengthTable* t = in.m_Clips;
        return t && t->m_InstanceIDs && clipIndex < t->m_Count ? t->m_InstanceIDs[clipIndex] : 0;
    }
    AnimationClip* ClipObject(uint32_t clipIndex) const
    {
        const ClipLengthTable* t = in.m_Clips;
        return t && t->m_ClipObjects && clipIndex < t->m_Count ? t->m_ClipObjects[clipIndex] : nullptr;
    }
    // May be null for a valid index too, because a mixer that could not be created leaves its slot
    // empty.
    AnimationMixerPlayable* Mixer(uint32_t k) const { return k < pl.m_MotionSetCount ? pl.m_Mixers[k] : nullptr; }
    // The first pair naming the clip decides; a pair whose replacement did not resolve keeps the clip.
    const ClipReplacement* FindClipReplacement(int32_t instanceID) const
    {
        if (instanceID == 0 || !in.m_ClipReplacements)
            return nullptr;
        for (uint32_t i = 0; i < in.m_ClipReplacementCount; ++i)
        {
            const ClipReplacement& r = in.m_ClipReplacements[i];
            if (r.m_OriginalInstanceID == instanceID)
                return r.m_ReplacementInstanceID != 0 ? &r : nullptr;
        }
        return nullptr;
    }
};

// On failure out is left untouched, so a caller can preset a default and ignore the result, as
// UpdateStateTime does with the speed multiplier. Integer parameters are not read here.
bool ReadParameter(const ValueArrayConstant* vc, const ValueArray* values, uint32_t id, uint32_t kind, float& out)
{
    const int32_t i = FindValueIndex(vc, id);
    if (i < 0 || !values)
        return false;
    const ValueConstant& v = vc->m_ValueArray[i];
    if (kind == kFloatType && v.m_Type == kFloatType && v.m_Index < values->m_FloatCount)
    {
        out = values->m_FloatValues[v.m_Index];
        return true;
    }
    // Triggers are stored among the bools, so both types are checked against the bool count.
    if (kind == kBoolType && (v.m_Type == kBoolType || v.m_Type == kTriggerType) && v.m_Index < values->m_BoolCount)
    {
        out = values->m_BoolValues[v.m_Index] ? 1.0f : 0.0f;
        return true;
    }
    return false;
}

// The state node (a state mixer, or a pose playable) on one side of a motion-set mixer.
AnimationPlayable* StateNode(const Context& x, uint32_t k, Side side)
{
    AnimationMixerPlayable* mix = x.Mixer(k);
    return mix ? mix->GetInput(side) : nullptr;
}

// Gives null when that side holds a captured pose instead of a state mixer, so code that works on
// clips passes over it.
AnimationMixerPlayable* StateMixer(const Context& x, uint32_t k, Side side)
{
    return dynamic_cast<AnimationMixerPlayable*>(StateNode(x, k, side));
}

// Disconnects the input, releases its subtree and gives its nodes back to the allocator.
void DestroyInput(AnimationPlayable& parent, uint32_t port, memory::Allocator& alloc)
{
    // The child is detached before it is destroyed, so that the parent keeps no pointer to a freed
    // node.
    AnimationPlayable* child = parent.GetInput(port);
    if (!child)
        return;
    DisconnectPlayable(&parent, port);
    ReleaseGraph(child);
    child->DestroyGraph(alloc);
}

// Only raises the capture request; no pose is taken here. Returns null when the playable cannot be
// created.
AnimationPosePlayable* CreateFrozenPose(memory::Allocator& alloc)
{
    AnimationPosePlayable* pose = CreatePlayable<AnimationPosePlayable>(alloc);
    if (pose)
        pose->m_CaptureRequested = true;
    return pose;
}

// Clip nodes become inputs in node order and nodes without a clip take no input: nodes none, A, B
// give A input 0 and B input 1. EvaluateStateMotions uses leaf indexes as input ports, so this
// order has to match theirs.
AnimationMixerPlayable* BuildStateMixer(Context& x, uint32_t stateIndex, uint32_t k)
{
    AnimationMixerPlayable* m = CreatePlayable<AnimationMixerPlayable>(x.alloc);
    const BlendTreeConstant* tree = GetStateBlendTree(x.State(stateIndex), k);
    // A state without a blend tree for this motion set still gets an empty mixer, which
    // UpdateStateTime may fill with a captured pose.
    if (!m || !tree)
        return m;
    for (uint32_t n = 0; n < tree->m_NodeCount; ++n)
    {
        const uint32_t clip = tree->m_NodeArray[n]->m_ClipID;
        if (clip == kNoClip)
            continue;
        AnimationClipPlayable* node = CreatePlayable<AnimationClipPlayable>(x.alloc);
        if (!node)
            continue;
        // A clip that is not found leaves a negative length here. Its node is connected all the
        // same, so that the inputs after it keep their numbers.
        node->m_ClipLength = x.ClipLength(clip);
        if (node->m_ClipLength >= 0.0f)
        {
            node->m_ClipInstanceID = x.ClipInstanceID(clip);
            node->m_Clip = x.ClipObject(clip);
            if (const ClipReplacement* r = x.FindClipReplacement(node->m_ClipInstanceID))
            {
                node->m_ClipInstanceID = r->m_ReplacementInstanceID;
                node->m_Clip = r->m_ReplacementClip;
                // A negative replacement length becomes zero, because UpdateStateTime takes a
                // negative length for a missing clip and would skip it.
                node->m_ClipLength = r->m_ReplacementLength < 0.0f ? 0.0f : r->m_ReplacementLength;
            }
        }
        // The state machine writes the times; the prepare pass must not advance them.
        node->SetPlayState(0);
        ConnectPlayables(node, m, -1, -1);
    }
    return m;
}

// Replaces whatever that side held in each motion set. The new input starts at weight zero and
// stays silent until step 4 or step 13 sets its weight.
void BuildStatePlayables(Context& x, Side side, uint32_t stateIndex)
{
    for (uint32_t k = 0; k < x.pl.m_MotionSetCount; ++k)
    {
        AnimationMixerPlayable* mix = x.Mixer(k);
        if (!mix)
            continue;
        DestroyInput(*mix, side, x.alloc);
        ConnectPlayables(BuildStateMixer(x, stateIndex, k), mix, -1, side);
        mix->SetInputWeight(side, 0.0f);
    }
}

// Clips without weight are set to no message, whatever flags are passed. The clip weights must
// therefore be up to date when real flags are handed out, which is why step 12 calls this after
// UpdateStateTime.
void SetStateMessageFlags(Context& x, Side side, uint32_t flags)
{
    for (uint32_t k = 0; k < x.pl.m_MotionSetCount; ++k)
    {
        AnimationPlayable* m = StateNode(x, k, side);
        if (!m)
            return;
        for (uint32_t i = 0; i < m->GetInputCount(); ++i)
            if (AnimationPlayable* in = m->GetInput(i))
                in->SetMessageFlags(m->GetInputWeight(i) > 0.0f ? flags : kMessageNone);
    }
}

// Yields zero for a side holding a captured pose, so callers that want such a pose to count as
// active also test m_InInterruptedTransition.
uint32_t CountActiveInputs(const Context& x, uint32_t k, Side side)
{
    const AnimationMixerPlayable* m = StateMixer(x, k, side);
    uint32_t n = 0;
    if (m)
        for (uint32_t i = 0; i < m->GetInputCount(); ++i)
            if (m->GetInputWeight(i) != 0.0f)
                ++n;
    return n;
}

// Only notes which triggers were used; the values stay set until ResetConsumedTriggers runs, so
// later tests in the same evaluation still see them as on. A trigger tested in any mode but "if"
// is not used up.
void MarkConsumedTriggers(Context& x, uint32_t count, const OffsetPtr<OffsetPtr<ConditionConstant>>& conditions)
{
    uint8_t* flags = x.ws.m_TriggerConsumed ? *x.ws.m_TriggerConsumed : nullptr;
    const ValueArrayConstant* vc = x.ws.m_ValuesConstant;
    if (!flags || !vc)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const ConditionConstant& cond = *conditions[i];
        if (cond.m_ConditionMode != kConditionModeIf)
            continue;
        const int32_t v = FindValueIndex(vc, cond.m_EventID);
        if (v < 0 || vc->m_ValueArray[v].m_Type != kTriggerType)
            continue;
        const uint32_t index = vc->m_ValueArray[v].m_Index;
        if (x.in.m_Values && index < x.in.m_Values->m_BoolCount)
            flags[index] = 1;
    }
}

// With no conditions the result is true, so an unconditional entry serves as the fallback of its
// selector. EvaluateTransition differs: there, neither exit time nor conditions means not taken.
bool TestSelectorTransition(const Context& x, const SelectorTransitionConstant& t)
{
    for (uint32_t i = 0; i < t.m_ConditionCount; ++i)
        if (!TestCondition(*t.m_ConditionConstantArray[i], x.ws.m_ValuesConstant, x.in.m_Values))
            return false;
    return true;
}

// Follows selectors to a state. Each selector can be passed at most once per resolution, so a
// cycle of selector transitions in the data ends on state 0 instead of looping forever.
uint32_t ResolveDestination(Context& x, uint32_t d)
{
    // One round more than there are selectors, since the last round has to turn the final
    // destination into a state. With two selectors, rounds 0 and 1 pass them and round 2 returns
    // the state.
    for (uint32_t hops = 0; hops <= x.c.m_SelectorStateCount; ++hops)
    {
        if (x.Aborted() || d == kNoDestination)
            return 0;
        // Numbers below kSelectorStateEncoding are state indexes; from there on they are selector
        // indexes shifted by it. An index out of range falls back to state 0.
        if (d < kSelectorStateEncoding)
            return d < x.c.m_StateCount ? d : 0u;
        const uint32_t s = d - kSelectorStateEncoding;
        if (s >= x.c.m_SelectorStateCount)
            return 0;
        const SelectorStateConstant& sel = *x.c.m_SelectorStateConstantArray[s];
        // Adds to the 1 that TryList stored just before the call: passing an exit selector and
        // then an entry selector gives 1 | 4 | 2 = 7.
        x.mem.m_TransitionType |= sel.m_IsEntry ? 2u : 4u;
        const StateMachineMessageContext* mc = x.in.m_MessageContext;
        if (mc && mc->m_HasBehaviours && mc->m_HasBehaviours(mc->m_UserData) && mc->m_SendStateMachineMessage)
        {
            mc->m_SendStateMachineMessage(mc->m_UserData, sel.m_FullPathID, x.in.m_LayerIndex,
                                          sel.m_IsEntry ? kMessageStateMachineEnter : kMessageStateMachineExit);
            // The message just sent can end the validity of the context, so this is asked again
            // before more data is used.
            if (x.Aborted())
                return 0;
        }
        const SelectorTransitionConstant* taken = nullptr;
        for (uint32_t i = 0; i < sel.m_TransitionCount && !taken; ++i)
            if (TestSelectorTransition(x, *sel.m_TransitionConstantArray[i]))
                taken = sel.m_TransitionConstantArray[i].Get();
        if (!taken)
            return 0;
        // Triggers are used up at each selector passed, in addition to those of the transition
        // that led here.
        MarkConsumedTriggers(x, taken->m_ConditionCount, taken->m_ConditionConstantArray);
        d = taken->m_Destination;
    }
    return 0;
}

// Writes the state's blend tree results into its clip slots; returns the state's weighted length.
float EvaluateStateMotions(Context& x, uint32_t stateIndex, Side side)
{
    const StateConstant& st = x.State(stateIndex);
    float v;
    bool mirror = st.m_Mirror;
    // A parameter id of zero means the state uses its constant; the constant also stays when the
    // parameter cannot be read.
    if (st.m_MirrorParamID != 0 && ReadParameter(x.ws.m_ValuesConstant, x.in.m_Values, st.m_MirrorParamID, kBoolType, v))
        mirror = v != 0.0f;
    float cycle = st.m_CycleOffset;
    if (st.m_CycleOffsetParamID != 0 && ReadParameter(x.ws.m_ValuesConstant, x.in.m_Values, st.m_CycleOffsetParamID, kFloatType, v))
        cycle = v;
    cycle = std::clamp(cycle, 0.0f, 1.0f);

    const BlendTreeWorkspaceSet* set = x.ws.m_BlendTrees;
    float length = 0.0f;
    // The smallest count bounds the loop, so k is a valid index for the state, the mixers and the
    // workspaces alike.
    const uint32_t sets = std::min({st.m_MotionSetCount, x.pl.m_MotionSetCount, set ? set->m_Count : 0u});
    for (uint32_t k = 0; k < sets; ++k)
    {
        const BlendTreeConstant* tree = GetStateBlendTree(st, k);
        AnimationMixerPlayable* mixer = StateMixer(x, k, side);
        if (!tree || !mixer)
            continue;
        // The loop below writes weights just for the leaves reported this time, so leaves that
        // have dropped out of the blend must be cleared first.
        for (uint32_t i = 0; i < mixer->GetInputCount(); ++i)
            mixer->SetInputWeight(i, 0.0f);
        BlendTreeInput& bin = *set->m_Inputs[k];
        BlendTreeOutput& bout = *set->m_Outputs[k];
        bin.m_ValuesConstant = x.ws.m_ValuesConstant;
        bin.m_Values = x.in.m_Values;
        EvaluateBlendTree(*tree, bin, bout, *set->m_Workspaces[k], x.in.m_Clips);
        for (uint32_t e = 0; e < bout.m_Capacity; ++e)
        {
            const BlendLeafInfo& leaf = bout.m_LeafInfoArray[e];
            // The leaf list ends at the first entry without a clip, or at capacity when it is
            // full.
            if (leaf.m_ClipID == kNoClip)
                break;
            auto* clip = dynamic_cast<AnimationClipPlayable*>(mixer->GetInput(leaf.m_LeafIndex));
            if (!clip)
                continue;
            mixer->SetInputWeight(leaf.m_LeafIndex, leaf.m_Weight);
            clip->m_TimeScale = st.m_Speed * leaf.m_TimeScale;
            // Mirroring on both the state and the leaf cancels out.
            clip->m_Mirror = mirror != leaf.m_Mirror;
            // A mirrored clip is shifted by half a cycle: cycle 0.2 and leaf offset 0.1 give 0.8.
            // The sum is not wrapped here and can pass 1.
            clip->m_CycleOffset = (clip->m_Mirror ? 0.5f : 0.0f) + cycle + leaf.m_CycleOffset;
            clip->m_StateInfo.nameID = st.m_NameID;
            clip->m_StateInfo.pathID = st.m_PathID;
            clip->m_StateInfo.fullPathID = st.m_FullPathID;
            clip->m_StateInfo.tagID = st.m_TagID;
            clip->m_StateInfo.loop = st.m_Loop ? 1u : 0u;
        }
        // A later motion set covers the earlier ones by its weight.
        float cover = 1.0f;
        // With durations 2 and 4 and weights 1 and 0.25, the first set counts 1 * 0.75 * 2 = 1.5
        // and the second 0.25 * 4 = 1, so the length is 2.5. Without a weight array each weight is
        // 1, and a later set with a tree hides the earlier ones.
        for (uint32_t j = k + 1; j < sets; ++j)
            if (GetStateBlendTree(st, j))
                cover *= 1.0f - (x.in.m_MotionSetWeights ? x.in.m_MotionSetWeights[j] : 1.0f);
        const float wk = x.in.m_MotionSetWeights ? x.in.m_MotionSetWeights[k] : 1.0f;
        length += wk * cover * bout.m_Duration;
    }
    return length;
}

// Turns the time step into normalized time for one side and writes it to the state's clips and to
// the memory. The motions are evaluated first because the blended length decides how far the step
// reaches.
void UpdateStateTime(Context& x, Side side)
{
    StateMachineMemory& m = x.mem;
    const uint32_t stateIndex = side == kCurrent ? m.m_CurrentStateIndex : m.m_NextStateIndex;
    const StateConstant& st = x.State(stateIndex);
    float L = EvaluateStateMotions(x, stateIndex, side);
    // A zero length, as from a state without motions, counts as one second, so its time still runs
    // and the divisions below hold.
    if (L == 0.0f)
        L = 1.0f;
    float s = 1.0f;
    if (st.m_SpeedParamID != 0)
        ReadParameter(x.ws.m_ValuesConstant, x.in.m_Values, st.m_SpeedParamID, kFloatType, s);
    // The sign of the state's own speed is dropped here and reaches the clips through m_TimeScale
    // instead. A negative parameter or input speed does run the normalized time backwards.
    const float v = s * std::fabs(st.m_Speed) * x.in.m_Speed;
    const float duration = v == 0.0f ? kInfinity : L / std::fabs(v);
    // With length 2, state speed 2 and both other factors 1, the duration is 1 second and a step
    // of 0.1 advances 2 * 0.1 / 2 = 0.1.
    const float advance = v * x.in.m_DeltaTime / L;

    float& timeField = side == kCurrent ? m.m_CurrentStatePreviousTime : m.m_NextStatePreviousTime;
    StateJumpRequest* req = x.in.m_JumpRequest;
    // The request holds its offset in seconds, so it is divided by the duration; a state that
    // stands still has no such measure and takes zero.
    const float offsetTime = (req && !std::isinf(duration)) ? req->m_TimeOffset / duration : 0.0f;
    float now, before;
    if (m.m_ActiveGotoState && req && req->m_StateID == 0)
    {
        // State id 0 marks a request that TryList filled for a transition it took. Offset 0.25,
        // overshoot 0.1 seconds and duration 2 start the state at 0.3. Clearing the flag keeps
        // later steps from restarting it.
        now = req->m_NormalizedTime + offsetTime;
        before = now - advance;
        m.m_ActiveGotoState = false;
        req->m_TimeOffset = 0.0f;
    }
    else if (side == kNext && x.jumpStarted && m.m_InDynamicTransition)
    {
        // Step 7 has already stored the jump's start time in this field, so just the time offset
        // is added. The earlier time is set one step back, so the first interval looks like an
        // ordinary one.
        now = m.m_NextStatePreviousTime + offsetTime;
        before = now - advance;
        if (req)
            req->m_TimeOffset = 0.0f;
    }
    else
    {
        before = timeField;
        now = before + advance;
    }

    for (uint32_t k = 0; k < x.pl.m_MotionSetCount; ++k)
    {
        AnimationMixerPlayable* mixer = StateMixer(x, k, side);
        if (!mixer)
            continue;
        if (GetStateBlendTree(st, k))
            for (uint32_t i = 0; i < mixer->GetInputCount(); ++i)
            {
                auto* clip = dynamic_cast<AnimationClipPlayable*>(mixer->GetInput(i));
                const float len = clip ? clip->m_ClipLength : -1.0f;
                if (len < 0.0f)
                    continue;
                // Flags were cleared in step 2, so a clip that has weight now gets the enter
                // message on the first evaluation and the update message later.
                if (clip->m_MessageFlags == kMessageNone && mixer->GetInputWeight(i) > 0.0f)
                    clip->m_MessageFlags = x.in.m_FirstEval == 1 ? kMessageFlagsEnter : kMessageFlagsUpdate;
                // Scaling by each clip's own length keeps clips of different length in phase: at
                // normalized time 0.5, clips of 1 and 2 seconds stand at 0.5 and 1.0.
                clip->m_Time = now * len;
                clip->m_PreviousTime = before * len;
                // The clip keeps the address of the state memory, so that memory has to stay in
                // place while the clip uses it.
                clip->m_StateMemory = &m;
                clip->m_WriteDefaultValues = st.m_WriteDefaultValues;
                clip->m_StateInfo.normalizedTime = now;
                clip->m_StateInfo.length = duration;
                clip->m_StateInfo.speed = st.m_Speed;
                clip->m_StateInfo.speedMultiplier = s;
            }
        // A state without motions holds the pose it was entered with.
        if (mixer->GetInputCount() == 0 && !st.m_WriteDefaultValues)
            ConnectPlayables(CreateFrozenPose(x.alloc), mixer, -1, -1);
    }
    uint32_t& flags = side == kCurrent ? x.out.m_CurrentMessageFlags : x.out.m_NextMessageFlags;
    // An enter flag set by TryList or by a jump must survive, so the flag is filled in just when
    // none is set.
    if (st.m_MotionSetCount > 0 && flags == kMessageNone)
        flags = x.in.m_FirstEval == 1 ? kMessageFlagsEnter : kMessageFlagsUpdate;

    // Despite its name the field holds the time just reached from here on. The transition search
    // reads it as the end of the interval, with the value saved before step 5 as the start.
    timeField = now;
    if (side == kCurrent)
    {
        m.m_CurrentStateDuration = duration;
        m.m_CurrentStateSpeedModifier = s;
    }
    else
    {
        m.m_NextStateDuration = duration;
        m.m_NextStateSpeedModifier = s;
    }
}

// Null means that no listed transition is running: the index is -1 when idle and during a jump. A
// source of -1 refers to the any-state list, otherwise to the list of that state.
const TransitionConstant* GetCurrentTransition(const Context& x)
{
    const StateMachineMemory& m = x.mem;
    if (m.m_TransitionIndex < 0)
        return nullptr;
    const uint32_t i = uint32_t(m.m_TransitionIndex);
    if (m.m_TransitionSourceStateIndex < 0)
        return i < x.c.m_AnyStateTransitionCount ? x.c.m_AnyStateTransitionConstantArray[i].Get() : nullptr;
    const uint32_t s = uint32_t(m.m_TransitionSourceStateIndex);
    if (s >= x.c.m_StateCount)
        return nullptr;
    const StateConstant& st = x.State(s);
    return i < st.m_TransitionCount ? st.m_TransitionConstantArray[i].Get() : nullptr;
}

enum PassList
{
    kAnyList,
    kSourceList,
    kDestinationList
};
}

// An unknown mode, a missing parameter or a type that does not fit gives false, for the negated
// modes 2 and 7 as well. Modes 1 and 2 test bools and triggers, 3 and 4 are greater and less, 6
// and 7 equal and not equal.
bool TestCondition(const ConditionConstant& cond, const ValueArrayConstant* vc, const ValueArray* values)
{
    const uint32_t mode = cond.m_ConditionMode;
    if (mode != 1 && mode != 2 && mode != 3 && mode != 4 && mode != 6 && mode != 7)
        return false;
    const int32_t i = FindValueIndex(vc, cond.m_EventID);
    if (i < 0 || !values)
        return false;
    const ValueConstant& v = vc->m_ValueArray[i];
    const bool isBool = v.m_Type == kBoolType || v.m_Type == kTriggerType;
    if (mode == 1 || mode == 2)
    {
        if (!isBool || v.m_Index >= values->m_BoolCount)
            return false;
        const bool b = values->m_BoolValues[v.m_Index];
        return mode == 1 ? b : !b;
    }
    // Integers are compared as floats in modes 3, 4, 6 and 7; float parameters take part just in 3
    // and 4, so an equality test on a float fails.
    float value;
    if (v.m_Type == kInt32Type && v.m_Index < values->m_IntCount)
        value = float(values->m_IntValues[v.m_Index]);
    else if (v.m_Type == kFloatType && v.m_Index < values->m_FloatCount && (mode == 3 || mode == 4))
        value = values->m_FloatValues[v.m_Index];
    else
        return false;
    switch (mode)
    {
        case 3: return value > cond.m_EventThreshold;
        case 4: return value < cond.m_EventThreshold;
        case 6: return value == cond.m_EventThreshold;
        default: return value != cond.m_EventThreshold;
    }
}

// The exit time has to fall within the step from prev to cur, and the conditions must hold in that
// same step. A condition that becomes true later has to wait for the next time the exit time is
// passed.
bool EvaluateTransition(const TransitionConstant& t, const ValueArrayConstant* vc, const ValueArray* values, float prev,
                        float cur, float& overshoot)
{
    // Each evaluation reports its own overshoot: one left by an earlier transition of the search
    // must not reach a transition without exit time.
    overshoot = 0.0f;
    if (t.m_HasExitTime)
    {
        const float e = t.m_ExitTime;
        bool passed = false;
        if (e > 1.0f)
        {
            // Above 1 the unwrapped time is compared, so an exit time of 2.5 is passed once, in
            // the middle of the third loop.
            if (prev < e && e <= cur)
                passed = true, overshoot = cur - e;
        }
        else
        {
            // Up to 1 the exit time is tested in each loop, on fractions. From 0.9 to 1.2 the
            // fractions 0.9 and 0.2 show a wrap, so the step is tried as -0.1 to 0.2 and as 0.9 to
            // 1.2. Exit time 0.1 matches the first with overshoot 0.1, and 0.95 the second with
            // overshoot 0.25.
            const float fp = prev - std::trunc(prev), fc = cur - std::trunc(cur);
            const float p2 = fp > fc ? fp - 1.0f : fp;
            const float c2 = fp > fc ? fc + 1.0f : fc;
            if (p2 < e && e <= fc)
                passed = true, overshoot = fc - e;
            else if (fp < e && e <= c2)
                passed = true, overshoot = c2 - e;
        }
        if (!passed)
            return false;
    }
    else if (t.m_ConditionCount == 0)
        return false;
    for (uint32_t i = 0; i < t.m_ConditionCount; ++i)
        if (!TestCondition(*t.m_ConditionConstantArray[i], vc, values))
            return false;
    return true;
}

// The first state in index order that matches by full path, path or name wins, so a name match
// early in the list comes before a full path match further down. Returns -1 when nothing matches.
int32_t FindStateIndex(const StateMachineConstant& c, uint32_t id)
{
    for (uint32_t i = 0; i < c.m_StateCount; ++i)
    {
        const StateConstant& s = *c.m_StateConstantArray[i];
        if (s.m_FullPathID == id || s.m_PathID == id || s.m_NameID == id)
            return int32_t(i);
    }
    return -1;
}

AnimationMixerPlayable* CreateCrossFadeMixer(memory::Allocator& alloc)
{
    AnimationMixerPlayable* mix = CreatePlayable<AnimationMixerPlayable>(alloc);
    if (!mix)
        return nullptr;
    // Two empty inputs are made up front so that ports 0 and 1 exist before any state is
    // connected; the change mark is then cleared, as nothing real has been connected yet.
    mix->SetInputConnection(nullptr, -1);
    mix->SetInputConnection(nullptr, -1);
    mix->ClearConnectionsChanged();
    return mix;
}

MotionSetMixers* CreateMotionSetMixers(uint32_t motionSetCount, memory::Allocator& alloc)
{
    MotionSetMixers* m = alloc.Construct<MotionSetMixers>();
    if (!m)
        return nullptr;
    m->m_Mixers = alloc.ConstructArray<AnimationMixerPlayable*>(motionSetCount);
    // If the array cannot be allocated the count becomes zero, so loops over the mixers do
    // nothing. The result is then an object without mixers, not null.
    m->m_MotionSetCount = m->m_Mixers ? motionSetCount : 0u;
    for (uint32_t k = 0; k < m->m_MotionSetCount; ++k)
        m->m_Mixers[k] = CreateCrossFadeMixer(alloc);
    return m;
}

// Takes the allocator the mixers were created with. Each mixer goes with the graph beneath it,
// before the array that points to it is freed.
void DestroyMotionSetMixers(MotionSetMixers* m, memory::Allocator& alloc)
{
    if (!m)
        return;
    for (uint32_t k = 0; k < m->m_MotionSetCount; ++k)
        if (AnimationMixerPlayable* mix = m->m_Mixers[k])
        {
            ReleaseGraph(mix);
            mix->DestroyGraph(alloc);
        }
    alloc.Destroy(m->m_Mixers);
    alloc.Destroy(m);
}

void ClearConsumedTriggers(ControllerWorkspace& w)
{
    for (uint32_t i = 0; i < w.m_TriggerCount; ++i)
        w.m_TriggerConsumed[i] = 0;
}

// Switches off the bools whose flags MarkConsumedTriggers set. The flags themselves remain, so
// ClearConsumedTriggers has to come after this, or there would be nothing left to reset.
void ResetConsumedTriggers(const ControllerWorkspace& w, ValueArray& values)
{
    for (uint32_t i = 0; i < w.m_TriggerCount && i < values.m_BoolCount; ++i)
        if (w.m_TriggerConsumed[i])
            values.m_BoolValues[i] = false;
}


// One transition list in order: the first transition whose exit time and conditions hold is taken.
static bool TryList(Context& x, const OffsetPtr<OffsetPtr<TransitionConstant>>& list, uint32_t count, float prev, float cur,
                    int32_t sourceIndex)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const TransitionConstant& t = *list[i];
        if (!EvaluateTransition(t, x.ws.m_ValuesConstant, x.in.m_Values, prev, cur, x.lastOvershoot))
            continue;
        // Stands before the triggers are marked, so a skipped self transition uses none up. The
        // destination is compared as stored, before selectors are followed, and the test applies
        // only while no transition is running.
        if (!t.m_CanTransitionToSelf && !x.mem.m_InTransition && t.m_DestinationState == x.mem.m_CurrentStateIndex)
            continue;
        MarkConsumedTriggers(x, t.m_ConditionCount, t.m_ConditionConstantArray);
        // Must read m_InTransition before the next line sets it, as this is how a transition taken
        // during another one is recognised.
        x.mem.m_InInterruptedTransition = x.mem.m_InTransition;
        x.mem.m_InTransition = true;
        x.mem.m_TransitionType = 1;
        x.mem.m_NextStateIndex = ResolveDestination(x, t.m_DestinationState);
        // The memory is already partly changed at this point; EvaluateStateMachine asks Aborted
        // right after this call and returns.
        if (x.Aborted())
            return false;
        x.mem.m_TransitionIndex = int32_t(i);
        x.mem.m_TransitionSourceStateIndex = sourceIndex;
        x.mem.m_TransitionDuration = t.m_TransitionDuration;
        x.mem.m_TransitionOffset = t.m_TransitionOffset;
        x.mem.m_TransitionTime = 0.0f;
        x.mem.m_TransitionStartTime = t.m_HasExitTime ? t.m_ExitTime : cur;
        x.mem.m_FixedTransition = t.m_HasFixedDuration;
        x.mem.m_ActiveGotoState = true;
        if (StateJumpRequest* r = x.in.m_JumpRequest)
        {
            // Reuses the jump request to pass the start time to UpdateStateTime. The overshoot is
            // turned into seconds of the state being left: 0.1 of a 2 second state gives 0.2.
            r->m_StateID = 0;
            r->m_NormalizedTime = x.mem.m_TransitionOffset;
            r->m_TimeOffset = std::isinf(x.mem.m_CurrentStateDuration) ? 0.0f : x.lastOvershoot * x.mem.m_CurrentStateDuration;
        }
        x.out.m_NextMessageFlags = kMessageFlagsEnter;
        return true;
    }
    return false;
}

// The current state has to move before the search, because exit times are tested against the
// interval it has just covered. The next state moves after the search, so a transition taken now
// already shows in this step.
void EvaluateStateMachine(const StateMachineConstant& c, const StateMachineInput& in, StateMachineOutput& out,
                          StateMachineMemory& mem, StateMachineWorkspace& ws)
{
    out.m_InterruptedNow = false;
    // Both state indexes must be in range even when no transition is running. Otherwise the motion
    // set weights are zeroed and the rest of the memory is left as it was.
    if (c.m_StateCount == 0 || !out.m_Playables || !in.m_Allocator || mem.m_CurrentStateIndex >= c.m_StateCount ||
        mem.m_NextStateIndex >= c.m_StateCount)
    {
        for (uint32_t k = 0; k < mem.m_MotionSetCount; ++k)
            mem.m_MotionSetAutoWeightArray[k] = 0.0f;
        return;
    }
    Context x{c, in, out, mem, ws, *out.m_Playables, *in.m_Allocator};
    MotionSetMixers& pl = x.pl;
    const float step = in.m_DeltaTime * in.m_Speed;

    // 2. Message flags reset.
    out.m_CurrentMessageFlags = out.m_NextMessageFlags = kMessageNone;
    // UpdateStateTime fills in flags just where none are set, so those of the last step have to go
    // first.
    SetStateMessageFlags(x, kCurrent, kMessageNone);
    SetStateMessageFlags(x, kNext, kMessageNone);

    // 3. A transition finished last frame: the next state's playables become the current ones.
    if (mem.m_SwapPending)
    {
        // The memory moved on at the end of the last step, while the graph kept both states so
        // that the final blend and the exit messages could still be played.
        for (uint32_t k = 0; k < pl.m_MotionSetCount; ++k)
        {
            AnimationMixerPlayable* mix = x.Mixer(k);
            if (!mix || mix->GetInputCount() < 2)
                continue;
            // Input 0 holds the state that was left: it goes even when input 1 is empty, and the
            // new current state is then built below.
            AnimationPlayable* next = mix->GetInput(kNext);
            DestroyInput(*mix, kCurrent, x.alloc);
            if (next)
            {
                // The node is detached on both ends before it is connected to port 0, so that it
                // never hangs on two ports.
                DisconnectPlayable(mix, kNext);
                next->SetOutputConnection(nullptr);
                ConnectPlayables(next, mix, -1, kCurrent);
            }
            mix->SetInputWeight(kNext, 0.0f);
        }
        mem.m_SwapPending = false;
    }

    // 4. Current state playables.
    if (pl.m_MotionSetCount > 0 && !StateNode(x, 0, kCurrent))
        BuildStatePlayables(x, kCurrent, mem.m_CurrentStateIndex);
    // Full weight is the value for a step without transition; step 13 overwrites it while one is
    // running.
    for (uint32_t k = 0; k < pl.m_MotionSetCount; ++k)
        if (AnimationMixerPlayable* mix = x.Mixer(k))
            mix->SetInputWeight(kCurrent, 1.0f);

    // 5. Advance the current state.
    const float prev = mem.m_CurrentStatePreviousTime;
    // Kept from before the search, which changes the memory; later steps use it to tell an
    // interruption from a first start. The pointer t below likewise stays on the transition that
    // was running at the start.
    const bool runningAtStart = mem.m_InTransition;
    const TransitionConstant* t = GetCurrentTransition(x);
    // After an interruption input 0 is a captured pose, so the time of the state being left stands
    // still.
    if (!mem.m_InInterruptedTransition)
        UpdateStateTime(x, kCurrent);
    out.m_IKOnFeet = x.State(mem.m_CurrentStateIndex).m_IKOnFeet;

    // 6. Motion-set coverage.
    for (uint32_t k = 0; k < mem.m_MotionSetCount; ++k)
        mem.m_MotionSetAutoWeightArray[k] =
            (mem.m_InInterruptedTransition || (k < pl.m_MotionSetCount && CountActiveInputs(x, k, kCurrent) > 0)) ? 1.0f : 0.0f;

    // 7. Jump request.
    StateJumpRequest* req = in.m_JumpRequest;
    // A state id of zero is the mark left by TryList, not a jump. When the requested state is not
    // found the flag stays set and the request is tried again in the next evaluation.
    if (mem.m_ActiveGotoState && req && req->m_StateID != 0)
    {
        const int32_t n = FindStateIndex(c, req->m_StateID);
        if (n >= 0)
        {
            mem.m_ActiveGotoState = false;
            mem.m_NextStateIndex = uint32_t(n);
            // With both indexes at -1 GetCurrentTransition returns null for as long as the jump
            // runs, so duration and offset come from the memory alone.
            mem.m_TransitionSourceStateIndex = mem.m_TransitionIndex = -1;
            mem.m_InTransition = mem.m_InDynamicTransition = true;
            mem.m_TransitionDuration = req->m_TransitionDuration;
            mem.m_TransitionOffset = req->m_NormalizedTime;
            mem.m_TransitionStartTime = mem.m_CurrentStatePreviousTime;
            mem.m_TransitionTime = req->m_TransitionTime;
            mem.m_FixedTransition = req->m_FixedDuration;
            // A jump may start partway through its blend, and the target state starts as much
            // later: time 0.2 and transition time 0.1 give 0.3.
            mem.m_NextStatePreviousTime = req->m_NormalizedTime + req->m_TransitionTime;
            out.m_InterruptedNow = runningAtStart;
            out.m_NextMessageFlags = kMessageFlagsEnter;
            x.jumpStarted = true;
        }
    }

    // 8. Transition search.
    bool takenBySearch = false;
    PassList passes[3] = {kAnyList, kSourceList, kDestinationList};
    uint32_t passCount = 2;
    if (t)
    {
        // The any-state list stays the first pass in cases 1 to 4; the case decides whether the
        // current state's list, the next state's or both follow, and in which order. Other values
        // mean the running transition cannot be interrupted by the search.
        switch (t->m_InterruptionSource)
        {
            case 1: passCount = 2; passes[1] = kSourceList; break;
            case 2: passCount = 2; passes[1] = kDestinationList; break;
            case 3: passCount = 3; passes[1] = kSourceList; passes[2] = kDestinationList; break;
            case 4: passCount = 3; passes[1] = kDestinationList; passes[2] = kSourceList; break;
            default: passCount = 0; break;
        }
    }
    else if (mem.m_InTransition)
        passCount = mem.m_InDynamicTransition ? 0u : 2u;
    // A running jump is not interrupted by the search; another jump request can still replace it.
    if (x.jumpStarted || mem.m_InDynamicTransition)
        passCount = 0;

    // Ordered interruption: only transitions searched before the running one may interrupt it.
    // The running one's list is the any-state list, the current state's or the next state's; a
    // list of some other state (left by an earlier interruption) is not searched, and then no
    // limit applies.
    int32_t limitPass = -1;
    bool limitWhole = false;
    if (runningAtStart && t && t->m_OrderedInterruption)
    {
        const int32_t src = mem.m_TransitionSourceStateIndex;
        int32_t own = -1;
        if (src < 0)
            own = kAnyList;
        else if (uint32_t(src) == mem.m_CurrentStateIndex)
            own = kSourceList;
        else if (uint32_t(src) == mem.m_NextStateIndex)
            own = kDestinationList;
        for (uint32_t p = 0; p < passCount && own >= 0; ++p)
            if (int32_t(passes[p]) == own)
            {
                limitPass = int32_t(p);
                break;
            }
        // When the running transition does not come from the current state, its own list is
        // searched to the end, but the passes after it are still left out.
        limitWhole = src >= 0 && uint32_t(src) != mem.m_CurrentStateIndex;
    }
    const int32_t runningIndex = mem.m_TransitionIndex;
    for (uint32_t p = 0; p < passCount && !takenBySearch; ++p)
    {
        if (limitPass >= 0 && int32_t(p) > limitPass)
            break;
        const OffsetPtr<OffsetPtr<TransitionConstant>>* list;
        uint32_t count;
        float cur, before;
        int32_t source;
        if (passes[p] == kAnyList)
        {
            list = &c.m_AnyStateTransitionConstantArray;
            count = c.m_AnyStateTransitionCount;
            // While the current state is frozen both times are equal, so no exit time can be
            // passed from its lists.
            cur = mem.m_CurrentStatePreviousTime;
            before = prev;
            source = -1;
        }
        else if (passes[p] == kSourceList || !t)
        {
            const StateConstant& st = x.State(mem.m_CurrentStateIndex);
            list = &st.m_TransitionConstantArray;
            count = st.m_TransitionCount;
            cur = mem.m_CurrentStatePreviousTime;
            before = prev;
            source = int32_t(mem.m_CurrentStateIndex);
        }
        else
        {
            const StateConstant& st = x.State(mem.m_NextStateIndex);
            list = &st.m_TransitionConstantArray;
            count = st.m_TransitionCount;
            cur = mem.m_NextStatePreviousTime;
            const float d = mem.m_NextStateDuration;
            // The next state has not moved yet in this evaluation, so its last interval is rebuilt
            // by going back one step: with step 0.1 and duration 2, that is 0.05 before its
            // present time.
            before = (d != 0.0f && !std::isinf(d)) ? cur - step / d : cur;
            source = int32_t(mem.m_NextStateIndex);
        }
        // With the running transition at index 3, entries 0 to 2 are tested, so it can neither
        // interrupt itself nor be interrupted by a later one.
        if (limitPass == int32_t(p) && !limitWhole && runningIndex >= 0)
            count = std::min(count, uint32_t(runningIndex));
        takenBySearch = TryList(x, *list, count, before, cur, source);
        if (x.Aborted())
            return;
        out.m_InterruptedNow = runningAtStart && (takenBySearch || x.jumpStarted);
    }
    if (x.jumpStarted)
        out.m_InterruptedNow = runningAtStart;

    // 9. An interrupted transition restarts from the pose captured now.
    if (out.m_InterruptedNow)
    {
        // The old input is destroyed first, then a pose that asks for capture takes its place, so
        // the new fade starts from what was showing and not from either state.
        for (uint32_t k = 0; k < pl.m_MotionSetCount; ++k)
            if (AnimationMixerPlayable* mix = x.Mixer(k))
            {
                DestroyInput(*mix, kCurrent, x.alloc);
                ConnectPlayables(CreateFrozenPose(x.alloc), mix, -1, kCurrent);
            }
        mem.m_InInterruptedTransition = true;
    }

    // 10. Next state playables.
    if (!mem.m_InTransition)
        return;
    // A fresh start rebuilds input 1 even if it is occupied, because that node belongs to the
    // previous target.
    const bool started = takenBySearch || x.jumpStarted;
    if (started || (pl.m_MotionSetCount > 0 && !StateNode(x, 0, kNext)))
        BuildStatePlayables(x, kNext, mem.m_NextStateIndex);

    // 11. Transition progress.
    const bool fixed = mem.m_FixedTransition || (t && t->m_HasFixedDuration);
    const float curDuration = mem.m_CurrentStateDuration;
    // A fixed transition is measured in seconds, any other in fractions of the current state's
    // duration. With step 0.1, duration 2 and transition duration 0.25, the progress is 0.4 when
    // fixed and 0.05 / 0.25 = 0.2 otherwise.
    const float scale = fixed ? 1.0f : (curDuration == 0.0f ? 1.0f : curDuration);
    // In the step where the search takes a transition, just the time past the exit time counts
    // towards its progress.
    const float advance = takenBySearch ? 0.0f : step / scale;
    // The overshoot is normalized, so a fixed transition needs it in seconds. For an infinite
    // duration the factor is 1, as zero overshoot times infinity would spoil the progress.
    const float overshootScale = fixed ? (std::isinf(curDuration) ? 1.0f : curDuration) : 1.0f;
    // A transition of zero length gains full progress at once and ends within this same
    // evaluation.
    const float increment =
        mem.m_TransitionDuration == 0.0f ? 1.0f : (advance + x.lastOvershoot * overshootScale) / mem.m_TransitionDuration;
    mem.m_TransitionTime += increment;
    const float w = std::clamp(mem.m_TransitionTime, 0.0f, 1.0f);

    // 12. Advance the next state.
    UpdateStateTime(x, kNext);
    out.m_IKOnFeet = out.m_IKOnFeet || x.State(mem.m_NextStateIndex).m_IKOnFeet;
    if (started)
        SetStateMessageFlags(x, kNext, kMessageFlagsEnter);

    // 13. Cross-fade weights.
    for (uint32_t k = 0; k < pl.m_MotionSetCount; ++k)
    {
        AnimationMixerPlayable* mix = x.Mixer(k);
        if (!mix)
            continue;
        const bool cA = mem.m_InInterruptedTransition || CountActiveInputs(x, k, kCurrent) > 0;
        const bool nA = CountActiveInputs(x, k, kNext) > 0;
        float* autoWeight = k < mem.m_MotionSetCount ? &mem.m_MotionSetAutoWeightArray[k] : nullptr;
        // If one side has no motion in this set, the other keeps full input weight and the fade
        // moves to the weight of the whole set. At w = 0.3 the set gets 0.3 when the next state is
        // the active one and 0.7 when the current one is.
        if (!cA && nA)
        {
            mix->SetInputWeight(0, 0.0f), mix->SetInputWeight(1, 1.0f);
            if (autoWeight)
                *autoWeight = w;
        }
        else if (cA && !nA)
        {
            mix->SetInputWeight(0, 1.0f), mix->SetInputWeight(1, 0.0f);
            if (autoWeight)
                *autoWeight = 1.0f - w;
        }
        else
            mix->SetInputWeight(0, 1.0f - w), mix->SetInputWeight(1, w);
    }

    // 14. Transition end.
    if (mem.m_TransitionTime >= 1.0f)
    {
        // The exit fields must be copied before the current ones are overwritten below, since they
        // describe the state being left.
        mem.m_ExitStateIndex = mem.m_CurrentStateIndex;
        mem.m_ExitStateDuration = mem.m_CurrentStateDuration;
        mem.m_ExitStateSpeedModifier = mem.m_CurrentStateSpeedModifier;
        out.m_CurrentMessageFlags = kMessageFlagsExit;
        SetStateMessageFlags(x, kCurrent, kMessageFlagsExit);
        mem.m_InTransition = mem.m_InInterruptedTransition = mem.m_InDynamicTransition = false;
        mem.m_TransitionTime = mem.m_TransitionOffset = 0.0f;
        mem.m_TransitionIndex = mem.m_TransitionSourceStateIndex = -1;
        mem.m_CurrentStateIndex = mem.m_NextStateIndex;
        mem.m_CurrentStatePreviousTime = mem.m_NextStatePreviousTime;
        mem.m_CurrentStateDuration = mem.m_NextStateDuration;
        mem.m_CurrentStateSpeedModifier = mem.m_NextStateSpeedModifier;
        // The current index already names the new state while input 0 still holds the old one;
        // this flag makes the next evaluation move the playables over before it uses them.
        mem.m_SwapPending = true;
    }
}
}
