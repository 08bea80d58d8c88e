/*
 * Checks the counts, pointers and indices of a controller constant, and upgrades states read from
 * older layouts. ValidateControllerConstant drives the checks: state machines first, then the
 * layers that index into them, then the parameter layout against the default values. The first
 * failed check ends validation with false, and validation changes nothing. The conversion
 * functions, by contrast, edit a state in place; StateConstant::Transfer applies them once the
 * state's fields have been transferred.
 */
#include "Runtime/Animation/Korvath/Controller.h"

#include "Runtime/Core/Log/LogReport.h"

namespace korvath
{
namespace
{
// With 5 states and 2 selector states, 4 and 30001 pass while 5 and 30002 fail. The kNoDestination
// test has to come first, since that value would otherwise be judged as a huge selector index and
// refused.
bool DestinationOk(uint32_t d, const StateMachineConstant& sm)
{
    if (d == kNoDestination)
        return true;
    if (d < kSelectorStateEncoding)
        return d < sm.m_StateCount;
    return d - kSelectorStateEncoding < sm.m_SelectorStateCount;
}

// After this returns true, callers dereference the entries without a null check of their own.
template<class T> bool PointersPresent(uint32_t count, const OffsetPtr<OffsetPtr<T>>& arr)
{
    // Count and pointer must agree both ways: a nonzero count needs an array, and a zero count
    // needs a null pointer.
    if ((count != 0) == arr.IsNull())
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (arr[i].IsNull())
            return false;
    return true;
}
}

bool ValidateValueArrayConstant(const ValueArrayConstant* c, const ValueArray* values)
{
    if (!c)
        return true;
    if ((c->m_Count != 0) == c->m_ValueArray.IsNull())
        return false;
    if (!values)
        return true;
    for (uint32_t k = 0; k < c->m_Count; ++k)
    {
        const ValueConstant& v = c->m_ValueArray[k];
        uint32_t limit;
        // Each index is bounded by the array of its own kind. Triggers have no array of their own
        // and are bounded by the bools.
        switch (v.m_Type)
        {
            case kBoolType:
            case kTriggerType: limit = values->m_BoolCount; break;
            case kInt32Type: limit = values->m_IntCount; break;
            case kFloatType: limit = values->m_FloatCount; break;
            case kPositionType: limit = values->m_PositionCount; break;
            case kQuaternionType: limit = values->m_QuaternionCount; break;
            case kScaleType: limit = values->m_ScaleCount; break;
            // Other types have no limit to compare with; continuing also keeps limit from being
            // read while unset.
            default: continue;
        }
        if (v.m_Index >= limit)
            return false;
    }
    return true;
}

bool ValidateStateMachineConstant(const StateMachineConstant* sm)
{
    if (!sm)
        return false;
    // These checks must precede the loops below, which dereference the array entries directly.
    if (!PointersPresent(sm->m_StateCount, sm->m_StateConstantArray) ||
        !PointersPresent(sm->m_AnyStateTransitionCount, sm->m_AnyStateTransitionConstantArray) ||
        !PointersPresent(sm->m_SelectorStateCount, sm->m_SelectorStateConstantArray))
        return false;
    // The default state is bounded only when states exist; a machine without states passes with
    // whatever value is stored.
    if (sm->m_StateCount && sm->m_DefaultState >= sm->m_StateCount)
        return false;
    auto transitionOk = [sm](const TransitionConstant& t) {
        return DestinationOk(t.m_DestinationState, *sm) && PointersPresent(t.m_ConditionCount, t.m_ConditionConstantArray);
    };
    for (uint32_t i = 0; i < sm->m_AnyStateTransitionCount; ++i)
        if (!transitionOk(*sm->m_AnyStateTransitionConstantArray[i]))
            return false;
    for (uint32_t i = 0; i < sm->m_StateCount; ++i)
    {
        const StateConstant& st = *sm->m_StateConstantArray[i];
        if (!PointersPresent(st.m_TransitionCount, st.m_TransitionConstantArray) ||
            !PointersPresent(st.m_BlendTreeCount, st.m_BlendTreeConstantArray))
            return false;
        // Each state repeats the machine's motion-set count, so a set index valid for the machine
        // is also valid for the index array of each of its states.
        if (st.m_MotionSetCount != sm->m_MotionSetCount || (st.m_MotionSetCount != 0) == st.m_BlendTreeConstantIndexArray.IsNull())
            return false;
        for (uint32_t t = 0; t < st.m_TransitionCount; ++t)
            if (!transitionOk(*st.m_TransitionConstantArray[t]))
                return false;
        for (uint32_t k = 0; k < st.m_MotionSetCount; ++k)
        {
            const int32_t tree = st.m_BlendTreeConstantIndexArray[k];
            // -1 marks a motion set without a tree. With 2 trees, -1, 0 and 1 pass while -2 and 2
            // fail. The sign is tested before the cast to unsigned.
            if (tree < -1 || (tree >= 0 && uint32_t(tree) >= st.m_BlendTreeCount))
                return false;
        }
        for (uint32_t k = 0; k < st.m_BlendTreeCount; ++k)
            if (!ValidateBlendTree(st.m_BlendTreeConstantArray[k].Get()))
                return false;
    }
    for (uint32_t i = 0; i < sm->m_SelectorStateCount; ++i)
    {
        const SelectorStateConstant& sel = *sm->m_SelectorStateConstantArray[i];
        if (!PointersPresent(sel.m_TransitionCount, sel.m_TransitionConstantArray))
            return false;
        for (uint32_t t = 0; t < sel.m_TransitionCount; ++t)
        {
            const SelectorTransitionConstant& st = *sel.m_TransitionConstantArray[t];
            if (!DestinationOk(st.m_Destination, *sm) || !PointersPresent(st.m_ConditionCount, st.m_ConditionConstantArray))
                return false;
        }
    }
    return true;
}

bool ValidateControllerConstant(const ControllerConstant* c)
{
    if (!c)
        return false;
    if (!PointersPresent(c->m_LayerCount, c->m_LayerArray) || !PointersPresent(c->m_StateMachineCount, c->m_StateMachineArray))
        return false;
    for (uint32_t i = 0; i < c->m_StateMachineCount; ++i)
    {
        const StateMachineConstant* sm = c->m_StateMachineArray[i].Get();
        if (!ValidateStateMachineConstant(sm))
            return false;
        // Every motion set belongs to a layer; the count sizes per-animator arrays, and a state
        // machine without states does not bound it otherwise.
        if (sm->m_MotionSetCount > c->m_LayerCount)
            return false;
    }
    // Layers are checked after the state machines because the lookup below relies on machine
    // pointers already found to be non-null.
    for (uint32_t i = 0; i < c->m_LayerCount; ++i)
    {
        const LayerConstant& l = *c->m_LayerArray[i];
        if (l.m_StateMachineIndex >= c->m_StateMachineCount)
            return false;
        const StateMachineConstant& sm = *c->m_StateMachineArray[l.m_StateMachineIndex];
        // A machine with no motion sets cannot serve a layer, since no index is below a count of
        // 0.
        if (l.m_StateMachineMotionSetIndex >= sm.m_MotionSetCount)
            return false;
        // The skeleton mask is optional; only a mask that is present has its count compared with
        // its data pointer.
        if (const SkeletonMask* mask = l.m_SkeletonMask.Get())
            if ((mask->m_Count != 0) == mask->m_Data.IsNull())
                return false;
    }
    return ValidateValueArrayConstant(c->m_Values.Get(), c->m_DefaultValues.Get());
}

void ConvertStateConstantV1(StateConstant& state)
{
    state.m_CycleOffset = 0.0f;
}

bool ConvertStateConstantV2(StateConstant& state, const LeafInfoConstant* infos, uint32_t count, memory::Allocator& alloc)
{
    // Clip ids of the nodes become clip indices.
    for (uint32_t b = 0; b < state.m_BlendTreeCount; ++b)
    {
        const BlendTreeConstant* tree = state.m_BlendTreeConstantArray[b].Get();
        if (!tree || tree->m_NodeCount == 0)
            continue;
        for (uint32_t n = 0; n < tree->m_NodeCount; ++n)
        {
            BlendTreeNodeConstant* node = tree->m_NodeArray[n].Get();
            if (!node)
                continue;
            // The id is kept from before the search, so an index written by one match is not
            // looked up again. With offset 5 and ids 70, 80, id 80 becomes index 6. An id found
            // nowhere stays as it is, and if several entries match, the last one stands.
            const uint32_t id = node->m_ClipID;
            for (uint32_t k = 0; k < count; ++k)
                for (uint32_t l = 0; l < infos[k].m_Count; ++l)
                    if (infos[k].m_IDArray[l] == id)
                        node->m_ClipID = infos[k].m_IndexOffset + l;
        }
    }
    // The motion-set count and its index array must agree: build a fresh array for the count.
    int32_t* indices = alloc.ConstructArray<int32_t>(count);
    // From here the state's pointer refers to a destroyed array, so both paths below must replace
    // it.
    alloc.Destroy(state.m_BlendTreeConstantIndexArray.Get());
    // A null result is a failure only if entries were requested. The failure path leaves count 0
    // with a null pointer, a pair that still agrees.
    if (count && !indices)
    {
        state.m_MotionSetCount = 0;
        state.m_BlendTreeConstantIndexArray.Reset();
        ErrorString("Animation data: converting an old state failed to allocate its motion sets");
        return false;
    }
    // With 2 trees and 3 leaf infos the array becomes 0, 1, -1.
    for (uint32_t k = 0; k < count; ++k)
        indices[k] = k < state.m_BlendTreeCount ? int32_t(k) : -1;
    state.m_MotionSetCount = count;
    state.m_BlendTreeConstantIndexArray.Set(indices);
    return true;
}
}
