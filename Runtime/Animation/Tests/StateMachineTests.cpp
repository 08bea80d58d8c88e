// State machine evaluation: exit times, conditions, selectors and a trigger-driven cross-fade.
#include <gtest/gtest.h>

#include "Runtime/Animation/AnimationPlayable.h"
#include "Runtime/Animation/Korvath/StateMachine.h"
#include "Runtime/Animation/Tests/TestControllers.h"

using namespace korvath;
using namespace animtest;

TEST(StateMachine, ExitTimes)
{
    struct Case
    {
        float exit, prev, cur;
        bool fires;
        float overshoot;
    } cases[] = {
        {0.75f, 1.70f, 1.80f, true, 0.05f}, {0.75f, 0.70f, 0.74f, false, 0},  {2.5f, 2.4f, 2.6f, true, 0.1f},
        {2.5f, 3.4f, 3.6f, false, 0},       {1.0f, 0.9f, 1.1f, true, 0.1f},   {0.0f, 0.9f, 1.05f, true, 0.05f},
        {0.5f, 0.2f, 0.5f, true, 0.0f},
    };
    memory::ChainedAllocator a(1024);
    for (const Case& c : cases)
    {
        TransitionConstant t;
        t.m_HasExitTime = true;
        t.m_ExitTime = c.exit;
        float overshoot = -1;
        EXPECT_EQ(EvaluateTransition(t, nullptr, nullptr, c.prev, c.cur, overshoot), c.fires) << c.exit << " " << c.prev;
        if (c.fires)
        {
            EXPECT_NEAR(overshoot, c.overshoot, 1e-5f);
        }
    }
    TransitionConstant never; // neither exit time nor conditions
    float o = 0;
    EXPECT_FALSE(EvaluateTransition(never, nullptr, nullptr, 0, 10, o));
}

TEST(StateMachine, ConditionModes)
{
    memory::ChainedAllocator a(4096);
    const uint32_t b = 1, i = 2, f = 3, trig = 4;
    ValueArrayConstant* vc = build::ParameterLayout(a, {{b, 0, kBoolType, 0}, {i, 0, kInt32Type, 0}, {f, 0, kFloatType, 0}, {trig, 0, kTriggerType, 0}});
    ValueArray* v = CreateValueArray(vc, a);
    v->m_BoolValues[0] = true;
    v->m_IntValues[0] = 3;
    v->m_FloatValues[0] = 2.5f;
    struct Case
    {
        uint32_t mode, id;
        float threshold;
        bool expect;
    } cases[] = {
        {1, b, 0, true},     {2, b, 0, false},   {1, trig, 0, false}, {2, trig, 0, true}, {3, i, 2, true},
        {4, i, 2, false},    {6, i, 3, true},    {7, i, 3, false},    {3, f, 2, true},    {4, f, 3, true},
        {6, f, 2.5f, false}, {3, b, 0, false},   {1, i, 0, false},    {5, i, 0, false},   {0, b, 0, false},
        {8, b, 0, false},    {1, 99, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TestCondition(ConditionConstant{c.mode, c.id, c.threshold, 0}, vc, v), c.expect) << c.mode << " " << c.id;
}

namespace
{
// One controller, one layer, driven frame by frame like the controller playable does it.
struct Harness
{
    memory::ChainedAllocator constants{4096};
    memory::KorvathAllocator alloc{kMemAnimation};
    ControllerConstant* c = nullptr;
    ControllerMemory* mem = nullptr;
    ControllerWorkspace* ws = nullptr;
    ControllerInput* input = nullptr;
    MotionSetMixers* playables = nullptr;
    float lengths[3] = {1.0f, 1.0f, 2.0f};
    int32_t instanceIDs[3] = {101, 102, 103};
    ClipLengthTable clips{lengths, 3, instanceIDs};
    const ClipReplacement* replacements = nullptr;
    uint32_t replacementCount = 0;

    explicit Harness(ControllerConstant* constant = nullptr)
    {
        c = constant ? constant : BuildTwoStateController(constants);
        mem = CreateControllerMemory(c, alloc);
        ws = CreateControllerWorkspace(c, alloc);
        input = CreateControllerInput(c, alloc);
        playables = CreateMotionSetMixers(c->m_StateMachineArray[0]->m_MotionSetCount, alloc);
    }
    ~Harness()
    {
        DestroyMotionSetMixers(playables, alloc);
        DestroyControllerInput(input, alloc);
        DestroyControllerWorkspace(ws, alloc);
        DestroyControllerMemory(mem, alloc);
    }
    StateMachineMemory& sm() { return *mem->m_StateMachineMemory[0]; }
    ValueArray& values() { return *mem->m_Values; }
    void Frame(float dt)
    {
        ClearConsumedTriggers(*ws);
        ws->m_MotionSetWeights[0] = 1.0f;
        StateMachineWorkspace& smw = *ws->m_StateMachineWorkspaces[0];
        smw.m_ValuesConstant = c->m_Values.Get();
        smw.m_TriggerConsumed = &ws->m_TriggerConsumed;
        StateMachineOutput& out = *ws->m_StateMachineOutputs[0];
        out.m_Playables = playables;
        StateMachineInput in;
        in.m_DeltaTime = dt;
        in.m_Clips = &clips;
        in.m_ClipReplacements = replacements;
        in.m_ClipReplacementCount = replacementCount;
        in.m_Speed = input->m_Speed;
        in.m_Values = mem->m_Values.Get();
        in.m_MotionSetWeights = ws->m_MotionSetWeights;
        in.m_JumpRequest = &input->m_JumpRequests[0];
        in.m_FirstEval = mem->m_FirstEval;
        in.m_Allocator = &alloc;
        EvaluateStateMachine(*c->m_StateMachineArray[0], in, out, sm(), smw);
        ResetConsumedTriggers(*ws, values());
        mem->m_FirstEval = 2;
    }
    float Weight(int input) const { return playables->m_Mixers[0]->GetInputWeight(input); }
    AnimationMixerPlayable* Mixer(int input) const
    {
        return dynamic_cast<AnimationMixerPlayable*>(playables->m_Mixers[0]->GetInput(input));
    }
    AnimationClipPlayable* Clip(int input, int leaf) const
    {
        AnimationMixerPlayable* m = Mixer(input);
        return m ? dynamic_cast<AnimationClipPlayable*>(m->GetInput(leaf)) : nullptr;
    }
};
}

TEST(StateMachine, TriggerDrivesCrossFade)
{
    Harness h;
    h.Frame(0.1f);
    EXPECT_EQ(h.sm().m_CurrentStateIndex, 0u);
    EXPECT_FALSE(h.sm().m_InTransition);
    EXPECT_NEAR(h.sm().m_CurrentStatePreviousTime, 0.1f, 1e-6f);
    ASSERT_NE(h.Mixer(0), nullptr);
    EXPECT_EQ(h.Mixer(0)->GetInputWeight(0), 1.0f);
    EXPECT_NEAR(h.Clip(0, 0)->m_Time, 0.1f, 1e-6f);

    h.values().m_BoolValues[0] = true; // SetTrigger("Jump")
    h.Frame(0.1f);
    EXPECT_TRUE(h.sm().m_InTransition);
    EXPECT_EQ(h.sm().m_NextStateIndex, 1u);
    EXPECT_FALSE(h.values().m_BoolValues[0]) << "the taken transition consumed its trigger";
    EXPECT_NEAR(h.Weight(0), 1.0f, 1e-6f);
    EXPECT_NEAR(h.Weight(1), 0.0f, 1e-6f);
    ASSERT_NE(h.Mixer(1), nullptr);
    ASSERT_EQ(h.Mixer(1)->GetInputCount(), 2u);
    EXPECT_NEAR(h.Mixer(1)->GetInputWeight(0), 0.5f, 1e-6f); // Speed 0.5 between thresholds 0 and 1
    EXPECT_NEAR(h.Mixer(1)->GetInputWeight(1), 0.5f, 1e-6f);
    EXPECT_NEAR(h.sm().m_NextStateDuration, 1.5f, 1e-5f); // 0.5 * 1 s + 0.5 * 2 s

    const float expected[][2] = {{0.6f, 0.4f}, {0.2f, 0.8f}, {0.0f, 1.0f}};
    for (const auto& e : expected)
    {
        h.Frame(0.1f); // fixed 0.25 s: 0.4 of the fade per frame
        EXPECT_NEAR(h.Weight(0), e[0], 1e-5f);
        EXPECT_NEAR(h.Weight(1), e[1], 1e-5f);
    }
    EXPECT_FALSE(h.sm().m_InTransition);
    EXPECT_EQ(h.sm().m_CurrentStateIndex, 1u);
    EXPECT_EQ(h.ws->m_StateMachineOutputs[0]->m_CurrentMessageFlags, uint32_t(kMessageFlagsExit));
    h.Frame(0.1f);
    EXPECT_EQ(h.playables->m_Mixers[0]->GetInput(1), nullptr) << "the finished fade's playables moved to input 0";
    EXPECT_EQ(h.Mixer(0)->GetInputCount(), 2u);
    EXPECT_EQ(h.Weight(0), 1.0f);
}

TEST(StateMachine, ExitTimeTransitionWaitsForItsCondition)
{
    Harness h;
    h.values().m_BoolValues[0] = true;
    for (int i = 0; i < 6; ++i)
        h.Frame(0.1f);
    ASSERT_EQ(h.sm().m_CurrentStateIndex, 1u);
    // Grounded is true: exit time 0.75 passes without firing.
    for (int i = 0; i < 20; ++i)
        h.Frame(0.1f);
    EXPECT_EQ(h.sm().m_CurrentStateIndex, 1u);
    EXPECT_FALSE(h.sm().m_InTransition);
    h.values().m_BoolValues[1] = false;
    bool started = false;
    for (int i = 0; i < 20 && !started; ++i)
    {
        h.Frame(0.1f);
        started = h.sm().m_InTransition;
    }
    ASSERT_TRUE(started);
    EXPECT_EQ(h.sm().m_NextStateIndex, 0u);
    EXPECT_FLOAT_EQ(h.sm().m_TransitionStartTime, 0.75f);
}

// Idle holds two transitions to Run: the first passes its exit time but fails its condition, the
// second has no exit time and fires. The second starts without any overshoot.
TEST(StateMachine, OvershootOfAFailedExitTimeDoesNotReachTheNextTransition)
{
    memory::ChainedAllocator a(4096);
    ControllerConstant* c = BuildTwoStateController(a);
    StateConstant& idle = *c->m_StateMachineArray[0]->m_StateConstantArray[0];
    const uint32_t jump = ComputeNameId("Jump"), grounded = ComputeNameId("Grounded");
    TransitionConstant* exitFirst = build::Transition(a, 1, {ConditionConstant{kConditionModeIfNot, grounded, 0, 0}});
    exitFirst->m_HasExitTime = true;
    exitFirst->m_ExitTime = 0.15f;
    TransitionConstant* onJump = build::Transition(a, 1, {ConditionConstant{kConditionModeIf, jump, 0, 0}});
    onJump->m_TransitionDuration = 0.25f;
    onJump->m_HasFixedDuration = true;
    OffsetPtr<TransitionConstant>* list = build::Array(a, idle.m_TransitionCount, idle.m_TransitionConstantArray, 2);
    list[0].Set(exitFirst);
    list[1].Set(onJump);
    ASSERT_TRUE(ValidateControllerConstant(c));

    Harness h(c);
    h.Frame(0.1f);
    h.values().m_BoolValues[0] = true; // Jump; Grounded stays true
    h.Frame(0.1f);                     // 0.1 -> 0.2 passes the exit time 0.15
    ASSERT_TRUE(h.sm().m_InTransition);
    EXPECT_EQ(h.sm().m_TransitionIndex, 1);
    EXPECT_EQ(h.sm().m_TransitionTime, 0.0f);
    EXPECT_EQ(h.sm().m_NextStatePreviousTime, 0.0f); // Run starts at its offset, not past it
    EXPECT_EQ(h.Clip(1, 0)->m_StateInfo.normalizedTime, 0.0f);
}

// The override list applies when a state's mixer is built: the first pair naming a clip decides,
// and a pair whose replacement did not resolve leaves the clip in place.
TEST(StateMachine, ClipReplacementsBindTheStateMixer)
{
    Harness h;
    const ClipReplacement pairs[] = {{103, 203, 4.0f}, {102, 0, 0.0f}, {102, 202, 3.0f}, {101, 201, 5.0f}};
    h.replacements = pairs;
    h.replacementCount = 3; // 101 is not replaced
    h.Frame(0.1f);
    ASSERT_EQ(h.Mixer(0)->GetInputCount(), 1u);
    EXPECT_EQ(h.Clip(0, 0)->m_ClipInstanceID, 101);
    EXPECT_NEAR(h.Clip(0, 0)->m_Time, 0.1f, 1e-6f);

    h.values().m_BoolValues[0] = true; // Jump: Run's mixer is built now
    h.Frame(0.1f);
    h.Frame(0.1f);
    AnimationMixerPlayable* run = h.Mixer(1);
    auto leaf = [&](int i) { return dynamic_cast<AnimationClipPlayable*>(run->GetInput(i)); };
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->GetInputCount(), 2u);
    EXPECT_EQ(leaf(0)->m_ClipInstanceID, 102);
    EXPECT_EQ(leaf(1)->m_ClipInstanceID, 203);
    EXPECT_EQ(leaf(1)->m_ClipLength, 4.0f) << "the replacement's length";
    // Times follow the clip that plays: the replacement is 4 s long, the original 2 s.
    ASSERT_GT(leaf(0)->m_StateInfo.normalizedTime, 0.0f);
    EXPECT_NEAR(leaf(0)->m_Time, leaf(0)->m_StateInfo.normalizedTime * 1.0f, 1e-5f);
    EXPECT_NEAR(leaf(1)->m_Time, leaf(1)->m_StateInfo.normalizedTime * 4.0f, 1e-5f);
}

TEST(StateMachine, JumpRequestCrossFadesToNamedState)
{
    Harness h;
    h.Frame(0.1f);
    StateJumpRequest& r = h.input->m_JumpRequests[0];
    r.m_StateID = ComputeNameId("Nowhere");
    h.sm().m_ActiveGotoState = true;
    h.Frame(0.1f);
    EXPECT_FALSE(h.sm().m_InTransition);
    EXPECT_TRUE(h.sm().m_ActiveGotoState) << "an unknown state id stays pending";
    r.m_StateID = ComputeNameId("Run");
    r.m_TransitionDuration = 0.5f;
    r.m_FixedDuration = true;
    h.Frame(0.1f);
    EXPECT_TRUE(h.sm().m_InTransition);
    EXPECT_TRUE(h.sm().m_InDynamicTransition);
    EXPECT_EQ(h.sm().m_NextStateIndex, 1u);
    EXPECT_NEAR(h.sm().m_TransitionTime, 0.2f, 1e-5f);
}

TEST(StateMachine, SelectorCycleEndsOnStateZero)
{
    memory::ChainedAllocator a(4096);
    ControllerConstant* c = BuildTwoStateController(a);
    StateMachineConstant& sm = *c->m_StateMachineArray[0];
    OffsetPtr<SelectorStateConstant>* sel = build::PointerArray(a, sm.m_SelectorStateCount, sm.m_SelectorStateConstantArray, 2);
    for (uint32_t s = 0; s < 2; ++s)
    {
        OffsetPtr<SelectorTransitionConstant>* t =
            build::PointerArray(a, sel[s]->m_TransitionCount, sel[s]->m_TransitionConstantArray, 1);
        t[0]->m_Destination = 30000 + (1 - s); // 0 -> 1 -> 0 -> ...
    }
    sm.m_StateConstantArray[0]->m_TransitionConstantArray[0]->m_DestinationState = 30000;
    ASSERT_TRUE(ValidateControllerConstant(c));
    Harness h(c);
    h.values().m_BoolValues[0] = true;
    h.Frame(0.1f);
    EXPECT_TRUE(h.sm().m_InTransition);
    EXPECT_EQ(h.sm().m_NextStateIndex, 0u);
    EXPECT_EQ(h.sm().m_TransitionType & 2u, 0u); // exit selectors
    EXPECT_NE(h.sm().m_TransitionType & 4u, 0u);
}

TEST(StateMachine, ZeroSpeedStateDoesNotAdvance)
{
    Harness h;
    h.input->m_Speed = 0.0f;
    h.Frame(0.1f);
    EXPECT_EQ(h.sm().m_CurrentStatePreviousTime, 0.0f);
    EXPECT_TRUE(std::isinf(h.sm().m_CurrentStateDuration));
}

namespace
{
// A controller of one layer and three looping single-clip states A, B and C over the given
// parameters, for the interruption tests to add their transitions to.
struct ThreeStates
{
    ControllerConstant* controller;
    OffsetPtr<StateConstant>* states;
};

ThreeStates BuildThreeStates(memory::ChainedAllocator& a, std::initializer_list<ValueConstant> parameters)
{
    ControllerConstant* c = a.Construct<ControllerConstant>();
    ValueArrayConstant* values = build::ParameterLayout(a, parameters);
    c->m_Values.Set(values);
    c->m_DefaultValues.Set(CreateValueArray(values, a));
    OffsetPtr<LayerConstant>* layers = build::PointerArray(a, c->m_LayerCount, c->m_LayerArray, 1);
    layers[0]->m_DefaultWeight = 1.0f;
    layers[0]->m_BodyMask = FullHumanPoseMask();
    StateMachineConstant& sm = *build::PointerArray(a, c->m_StateMachineCount, c->m_StateMachineArray, 1)[0];
    sm.m_MotionSetCount = 1;
    OffsetPtr<StateConstant>* states = build::PointerArray(a, sm.m_StateCount, sm.m_StateConstantArray, 3);
    const char* names[3] = {"A", "B", "C"};
    for (uint32_t s = 0; s < 3; ++s)
    {
        StateConstant& st = *states[s];
        st.m_NameID = st.m_PathID = st.m_FullPathID = ComputeNameId(names[s]);
        st.m_Loop = true;
        build::Array(a, st.m_MotionSetCount, st.m_BlendTreeConstantIndexArray, {int32_t(0)});
        build::Array(a, st.m_BlendTreeCount, st.m_BlendTreeConstantArray, 1)[0].Set(build::SingleClipTree(a, s));
    }
    return {c, states};
}
} // namespace

// A -> B (interruptible from B's list), then B -> C interrupts it: the running transition now
// comes from B, which is neither the current state (A, frozen) nor the next (C). Its list is not
// searched, so ordered interruption sets no limit and A's own transitions may interrupt again.
TEST(StateMachine, OrderedInterruptionFromAStateNoLongerPlayingSetsNoLimit)
{
    memory::ChainedAllocator a(4096);
    const uint32_t t1 = ComputeNameId("T1"), t2 = ComputeNameId("T2"), go = ComputeNameId("Go");
    const auto [c, states] = BuildThreeStates(a, {{t1, 0, kTriggerType, 0}, {t2, 0, kTriggerType, 1}, {go, 0, kBoolType, 2}});
    auto slow = [&](uint32_t destination, uint32_t parameter, int32_t source) {
        TransitionConstant* t = build::Transition(a, destination, {ConditionConstant{kConditionModeIf, parameter, 0, 0}});
        t->m_TransitionDuration = 10.0f;
        t->m_HasFixedDuration = true;
        t->m_InterruptionSource = source;
        return t;
    };
    OffsetPtr<TransitionConstant>* fromA = build::Array(a, states[0]->m_TransitionCount, states[0]->m_TransitionConstantArray, 2);
    fromA[0].Set(slow(1, t1, 2)); // interruptible from the destination's list
    fromA[1].Set(slow(1, go, 0));
    TransitionConstant* bToC = slow(2, t2, 4); // destination, then source; ordered
    bToC->m_OrderedInterruption = true;
    build::Array(a, states[1]->m_TransitionCount, states[1]->m_TransitionConstantArray, 1)[0].Set(bToC);
    ASSERT_TRUE(ValidateControllerConstant(c));

    Harness h(c);
    h.Frame(0.1f);
    h.values().m_BoolValues[0] = true;
    h.Frame(0.1f);
    ASSERT_EQ(h.sm().m_NextStateIndex, 1u);
    h.values().m_BoolValues[1] = true;
    h.Frame(0.1f);
    ASSERT_TRUE(h.sm().m_InInterruptedTransition);
    ASSERT_EQ(h.sm().m_NextStateIndex, 2u);
    ASSERT_EQ(h.sm().m_TransitionSourceStateIndex, 1);
    h.values().m_BoolValues[2] = true;
    h.Frame(0.1f);
    EXPECT_EQ(h.sm().m_NextStateIndex, 1u);
    EXPECT_EQ(h.sm().m_TransitionSourceStateIndex, 0);
    EXPECT_EQ(h.sm().m_TransitionIndex, 1);
}

// A runs a slow transition to B; then a bool opens both A's second transition (to C) and B's own
// (to C). Which of them may interrupt depends on the running transition's source and ordering.
TEST(StateMachine, InterruptionSourcesChooseWhichListsMayInterrupt)
{
    struct Case
    {
        int32_t source;
        bool ordered;
        bool interrupted;
        int32_t newSource; // state whose list the interrupting transition came from
    } cases[] = {
        {0, false, false, 0}, // nothing interrupts
        {1, false, true, 0},  // the current state's list
        {1, true, false, 0},  // ordered: only transitions listed before the running one
        {2, false, true, 1},  // the destination's list
        {3, false, true, 0},  // source first, then destination
        {4, false, true, 1},  // destination first, then source
        {5, false, false, 0}, // unknown codes interrupt nothing
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "source " << k.source << (k.ordered ? " ordered" : ""));
        memory::ChainedAllocator a(4096);
        const uint32_t go = ComputeNameId("Go"), open = ComputeNameId("Open");
        const auto [c, states] = BuildThreeStates(a, {{go, 0, kBoolType, 0}, {open, 0, kBoolType, 1}});
        auto slow = [&](uint32_t destination, uint32_t parameter) {
            TransitionConstant* t = build::Transition(a, destination, {ConditionConstant{kConditionModeIf, parameter, 0, 0}});
            t->m_TransitionDuration = 10.0f;
            t->m_HasFixedDuration = true;
            return t;
        };
        OffsetPtr<TransitionConstant>* fromA = build::Array(a, states[0]->m_TransitionCount, states[0]->m_TransitionConstantArray, 2);
        TransitionConstant* running = slow(1, go);
        running->m_InterruptionSource = k.source;
        running->m_OrderedInterruption = k.ordered;
        fromA[0].Set(running);
        fromA[1].Set(slow(2, open));
        build::Array(a, states[1]->m_TransitionCount, states[1]->m_TransitionConstantArray, 1)[0].Set(slow(2, open));
        ASSERT_TRUE(ValidateControllerConstant(c));

        Harness h(c);
        h.Frame(0.1f);
        h.values().m_BoolValues[0] = true;
        h.Frame(0.1f);
        ASSERT_EQ(h.sm().m_NextStateIndex, 1u);
        h.values().m_BoolValues[0] = false;
        h.values().m_BoolValues[1] = true;
        h.Frame(0.1f);
        EXPECT_EQ(h.sm().m_InInterruptedTransition, k.interrupted);
        EXPECT_EQ(h.sm().m_NextStateIndex, k.interrupted ? 2u : 1u);
        if (k.interrupted)
        {
            EXPECT_EQ(h.sm().m_TransitionSourceStateIndex, k.newSource);
        }
    }
}

// The swap after a finished cross-fade gives up the state that was left even when the next
// state's playables are gone: the new current state is built in its place.
TEST(StateMachine, SwapWithoutNextPlayablesBuildsTheNewCurrentState)
{
    Harness h;
    h.Frame(0.1f);
    h.values().m_BoolValues[0] = true; // Jump: Idle -> Run, 0.25 s fixed
    for (int i = 0; i < 4 && (i == 0 || h.sm().m_InTransition); ++i)
        h.Frame(0.1f);
    ASSERT_FALSE(h.sm().m_InTransition);
    ASSERT_EQ(h.sm().m_CurrentStateIndex, 1u);
    AnimationMixerPlayable* crossFade = h.playables->m_Mixers[0];
    AnimationPlayable* next = crossFade->GetInput(1);
    ASSERT_NE(next, nullptr);
    DisconnectPlayable(crossFade, 1);
    ReleaseGraph(next);
    next->DestroyGraph(h.alloc);
    h.Frame(0.1f);
    ASSERT_NE(h.Clip(0, 0), nullptr);
    EXPECT_EQ(h.Mixer(0)->GetInputCount(), 2u); // Run's two clips, not Idle's one
    EXPECT_EQ(h.Clip(0, 0)->m_ClipInstanceID, 102);
}
