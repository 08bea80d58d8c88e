// Controllers built in code for the tests.
#pragma once

#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"

namespace animtest
{
using namespace korvath;

// Parameters: "Jump" (trigger), "Speed" (float), "Grounded" (bool), "Count" (int).
// State 0 "Idle" plays clip 0; state 1 "Run" plays a 1D tree over "Speed" (clips 1, 2 at 0 and 1).
// Idle -> Run when Jump is set (0.25 s fixed cross-fade); Run -> Idle at exit time 0.75 when not
// Grounded (normalized duration 0.5).
inline ControllerConstant* BuildTwoStateController(memory::Allocator& a)
{
    // Every piece below is also built with this allocator, so it has to stay alive as long as the
    // returned controller is used.
    ControllerConstant* c = a.Construct<ControllerConstant>();
    const uint32_t jump = ComputeNameId("Jump"), speed = ComputeNameId("Speed"), grounded = ComputeNameId("Grounded"),
                   count = ComputeNameId("Count");
    // Slots are counted per value kind, in the order listed. The trigger shares the bool array, so
    // Jump is bool 0 and Grounded is bool 1; Speed is float 0. Reordering this list would break
    // the literal indices used for the defaults.
    ValueArrayConstant* values = build::ParameterLayout(
        a, {{jump, 0, kTriggerType, 0}, {speed, 0, kFloatType, 0}, {grounded, 0, kBoolType, 0}, {count, 0, kInt32Type, 0}});
    c->m_Values.Set(values);
    ValueArray* defaults = CreateValueArray(values, a);
    defaults->m_BoolValues[1] = true; // Grounded
    // Speed starts halfway between the Run tree's thresholds 0 and 1.
    defaults->m_FloatValues[0] = 0.5f;
    c->m_DefaultValues.Set(defaults);

    // Entries from build::PointerArray already point at records and can be dereferenced at once.
    // Entries of pointer arrays made with build::Array, as for trees and transitions below, get
    // their target through Set.
    OffsetPtr<LayerConstant>* layers = build::PointerArray(a, c->m_LayerCount, c->m_LayerArray, 1);
    layers[0]->m_DefaultWeight = 1.0f;
    layers[0]->m_BodyMask = FullHumanPoseMask();
    OffsetPtr<StateMachineConstant>* sms = build::PointerArray(a, c->m_StateMachineCount, c->m_StateMachineArray, 1);
    StateMachineConstant& sm = *sms[0];
    sm.m_MotionSetCount = 1;
    OffsetPtr<StateConstant>* states = build::PointerArray(a, sm.m_StateCount, sm.m_StateConstantArray, 2);
    const char* names[2] = {"Idle", "Run"};
    for (uint32_t s = 0; s < 2; ++s)
    {
        StateConstant& st = *states[s];
        st.m_NameID = ComputeNameId(names[s]);
        // The path id hashes the layer name, a dot and the state name, such as "Base Layer.Run",
        // so it differs from the hash of the bare name in m_NameID.
        st.m_PathID = ComputeNameId((std::string("Base Layer.") + names[s]).c_str());
        st.m_FullPathID = st.m_PathID;
        st.m_Loop = true;
        // One entry for the single motion set declared on the state machine; it selects tree 0,
        // the only tree of the state.
        build::Array(a, st.m_MotionSetCount, st.m_BlendTreeConstantIndexArray, {int32_t(0)});
        OffsetPtr<BlendTreeConstant>* trees = build::Array(a, st.m_BlendTreeCount, st.m_BlendTreeConstantArray, 1);
        trees[0].Set(s == 0 ? build::SingleClipTree(a, 0) : build::Blend1dTree(a, speed, {0.0f, 1.0f}, 1));
    }
    // The first number is the index of the destination state in the states array: 1 is Run here, 0
    // is Idle for the way back.
    TransitionConstant* toRun = build::Transition(a, 1, {ConditionConstant{kConditionModeIf, jump, 0, 0}});
    toRun->m_TransitionDuration = 0.25f;
    toRun->m_HasFixedDuration = true;
    build::Array(a, states[0]->m_TransitionCount, states[0]->m_TransitionConstantArray, 1)[0].Set(toRun);
    // Grounded defaults to true, so this condition does not hold until the parameter is cleared.
    TransitionConstant* toIdle = build::Transition(a, 0, {ConditionConstant{kConditionModeIfNot, grounded, 0, 0}});
    toIdle->m_HasExitTime = true;
    toIdle->m_ExitTime = 0.75f;
    toIdle->m_TransitionDuration = 0.5f;
    build::Array(a, states[1]->m_TransitionCount, states[1]->m_TransitionConstantArray, 1)[0].Set(toIdle);
    return c;
}
}
