/*
 * Creates and destroys the per-animator data that goes with a controller constant: lasting memory,
 * input, and the workspaces and outputs used during evaluation. Sizes come from the constant,
 * which is only read and must already be valid, because its layer, machine and state entries are
 * dereferenced directly. Where a count is kept, it is set only for arrays that were really
 * obtained, so a partly built object can still be passed to its destroy function. Destruction
 * frees children before their owner and needs the allocator used for creation.
 */
#include "Runtime/Animation/Korvath/ControllerMemory.h"

#include <algorithm>
#include <cstring>

namespace korvath
{
// Null covers a set out of range, a set marked -1 and an index past the trees, so callers need a
// single null test.
const BlendTreeConstant* GetStateBlendTree(const StateConstant& state, uint32_t k)
{
    if (k >= state.m_MotionSetCount)
        return nullptr;
    const int32_t i = state.m_BlendTreeConstantIndexArray[k];
    if (i < 0 || uint32_t(i) >= state.m_BlendTreeCount)
        return nullptr;
    return state.m_BlendTreeConstantArray[i].Get();
}

// Workspaces are sized per machine, not per state, so the result must suit the largest tree that
// some motion set uses. Both node count and child count are considered: trees of 4 nodes with 3
// children and 7 nodes with 6 children give 7. Trees that no set refers to are ignored, and a null
// machine gives 0.
uint32_t GetStateMachineMaxNodeCount(const StateMachineConstant* sm)
{
    uint32_t n = 0;
    for (uint32_t s = 0; sm && s < sm->m_StateCount; ++s)
    {
        const StateConstant& st = *sm->m_StateConstantArray[s];
        for (uint32_t k = 0; k < st.m_MotionSetCount; ++k)
            if (const BlendTreeConstant* t = GetStateBlendTree(st, k))
                n = std::max({n, t->m_NodeCount, GetBlendTreeMaxChildCount(t)});
    }
    return n;
}

StateMachineMemory* CreateStateMachineMemory(const StateMachineConstant* c, memory::Allocator& alloc)
{
    StateMachineMemory* m = alloc.Construct<StateMachineMemory>();
    if (!m)
        return nullptr;
    const uint32_t n = c ? c->m_MotionSetCount : 0u;
    float* w = alloc.ConstructArray<float>(n);
    // A failed weight allocation is recorded as 0 sets, so count and array still agree.
    m->m_MotionSetCount = w ? n : 0u;
    m->m_MotionSetAutoWeightArray.Set(w);
    m->m_CurrentStateIndex = c ? c->m_DefaultState : 0u;
    return m;
}

void DestroyStateMachineMemory(StateMachineMemory* m, memory::Allocator& alloc)
{
    if (!m)
        return;
    alloc.Destroy(m->m_MotionSetAutoWeightArray.Get());
    alloc.Destroy(m);
}

ControllerMemory* CreateControllerMemory(const ControllerConstant* c, memory::Allocator& alloc)
{
    ControllerMemory* m = alloc.Construct<ControllerMemory>();
    // A null constant yields a bare record; null comes back only when the record itself could not
    // be allocated.
    if (!m || !c)
        return m;
    OffsetPtr<StateMachineMemory>* sms = alloc.ConstructArray<OffsetPtr<StateMachineMemory>>(c->m_StateMachineCount);
    float* weights = alloc.ConstructArray<float>(c->m_LayerCount);
    // The loops below and DestroyControllerMemory run on these counts, so a count of 0 keeps them
    // off an array that was not obtained.
    m->m_StateMachineCount = sms ? c->m_StateMachineCount : 0u;
    m->m_StateMachineMemory.Set(sms);
    m->m_LayerCount = weights ? c->m_LayerCount : 0u;
    m->m_LayerWeights.Set(weights);
    ValueArray* values = CreateValueArray(c->m_Values.Get(), alloc);
    // The working values start from the constant's defaults. Without defaults they stay as
    // CreateValueArray left them.
    if (values && c->m_DefaultValues.Get())
        ValueArrayCopy(c->m_DefaultValues.Get(), values);
    m->m_Values.Set(values);
    for (uint32_t i = 0; i < m->m_LayerCount; ++i)
        weights[i] = c->m_LayerArray[i]->m_DefaultWeight;
    for (uint32_t i = 0; i < m->m_StateMachineCount; ++i)
        sms[i].Set(CreateStateMachineMemory(c->m_StateMachineArray[i].Get(), alloc));
    return m;
}

void DestroyControllerMemory(ControllerMemory* m, memory::Allocator& alloc)
{
    if (!m)
        return;
    // Each machine's memory owns a weight array, so it goes through its own destroy function
    // before the array of pointers is freed.
    for (uint32_t i = 0; i < m->m_StateMachineCount; ++i)
        DestroyStateMachineMemory(m->m_StateMachineMemory[i].Get(), alloc);
    DestroyValueArray(m->m_Values.Get(), alloc);
    alloc.Destroy(m->m_LayerWeights.Get());
    alloc.Destroy(m->m_StateMachineMemory.Get());
    alloc.Destroy(m);
}

ControllerInput* CreateControllerInput(const ControllerConstant* c, memory::Allocator& alloc)
{
    ControllerInput* in = alloc.Construct<ControllerInput>();
    // One request slot per layer. No count is recorded here, so the layer count has to come from
    // the same constant.
    if (in && c)
        in->m_JumpRequests = alloc.ConstructArray<StateJumpRequest>(c->m_LayerCount);
    return in;
}

void DestroyControllerInput(ControllerInput* in, memory::Allocator& alloc)
{
    if (!in)
        return;
    alloc.Destroy(in->m_JumpRequests);
    alloc.Destroy(in);
}

// Entry k of the three arrays belongs to motion set k. outNodes sizes the outputs and wsNodes the
// workspaces.
BlendTreeWorkspaceSet* CreateBlendTreeWorkspaceSet(uint32_t m, uint32_t wsNodes, uint32_t outNodes, memory::Allocator& alloc)
{
    BlendTreeWorkspaceSet* s = alloc.Construct<BlendTreeWorkspaceSet>();
    if (!s)
        return nullptr;
    s->m_Inputs = alloc.ConstructArray<BlendTreeInput*>(m);
    s->m_Outputs = alloc.ConstructArray<BlendTreeOutput*>(m);
    s->m_Workspaces = alloc.ConstructArray<BlendTreeWorkspace*>(m);
    // Returning before m_Count is assigned matters, because destruction loops up to m_Count and
    // indexes all three arrays.
    if (m && (!s->m_Inputs || !s->m_Outputs || !s->m_Workspaces))
        return s;
    s->m_Count = m;
    for (uint32_t k = 0; k < m; ++k)
    {
        s->m_Inputs[k] = CreateBlendTreeInput(alloc);
        s->m_Outputs[k] = CreateBlendTreeOutput(outNodes, alloc);
        s->m_Workspaces[k] = CreateBlendTreeWorkspace(wsNodes, alloc);
    }
    return s;
}

void DestroyBlendTreeWorkspaceSet(BlendTreeWorkspaceSet* s, memory::Allocator& alloc)
{
    if (!s)
        return;
    for (uint32_t k = 0; k < s->m_Count; ++k)
    {
        DestroyBlendTreeInput(s->m_Inputs[k], alloc);
        DestroyBlendTreeOutput(s->m_Outputs[k], alloc);
        DestroyBlendTreeWorkspace(s->m_Workspaces[k], alloc);
    }
    alloc.Destroy(s->m_Inputs);
    alloc.Destroy(s->m_Outputs);
    alloc.Destroy(s->m_Workspaces);
    alloc.Destroy(s);
}

StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant* c, uint32_t maxNodeCount, memory::Allocator& alloc)
{
    StateMachineWorkspace* w = alloc.Construct<StateMachineWorkspace>();
    // The machine's largest node count is used for workspaces and outputs alike, so one set serves
    // whichever of its states is evaluated.
    if (w)
        w->m_BlendTrees = CreateBlendTreeWorkspaceSet(c ? c->m_MotionSetCount : 0u, maxNodeCount, maxNodeCount, alloc);
    return w;
}

void DestroyStateMachineWorkspace(StateMachineWorkspace* w, memory::Allocator& alloc)
{
    if (!w)
        return;
    DestroyBlendTreeWorkspaceSet(w->m_BlendTrees, alloc);
    alloc.Destroy(w);
}

StateMachineOutput* CreateStateMachineOutput(memory::Allocator& alloc)
{
    return alloc.Construct<StateMachineOutput>();
}

void DestroyStateMachineOutput(StateMachineOutput* o, memory::Allocator& alloc)
{
    alloc.Destroy(o);
}

ControllerWorkspace* CreateControllerWorkspace(const ControllerConstant* c, memory::Allocator& alloc)
{
    ControllerWorkspace* w = alloc.Construct<ControllerWorkspace>();
    if (!w || !c)
        return w;
    const uint32_t n = c->m_StateMachineCount;
    w->m_StateMachineWorkspaces = alloc.ConstructArray<StateMachineWorkspace*>(n);
    w->m_StateMachineOutputs = alloc.ConstructArray<StateMachineOutput*>(n);
    // As with the blend tree set, the machine count is assigned only once both pointer arrays
    // exist.
    if (n && (!w->m_StateMachineWorkspaces || !w->m_StateMachineOutputs))
        return w;
    w->m_StateMachineCount = n;
    uint32_t maxSets = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const StateMachineConstant* sm = c->m_StateMachineArray[i].Get();
        w->m_StateMachineOutputs[i] = CreateStateMachineOutput(alloc);
        // Node counts are taken machine by machine, so one large tree does not enlarge the
        // workspaces of the other machines.
        w->m_StateMachineWorkspaces[i] = CreateStateMachineWorkspace(sm, GetStateMachineMaxNodeCount(sm), alloc);
        // A single weight array serves the whole controller, so it takes the largest set count:
        // machines with 1, 3 and 2 sets need 3 floats.
        maxSets = std::max(maxSets, sm->m_MotionSetCount);
    }
    // Bools are counted with the triggers because both draw on one index range, so a trigger's
    // index may lie beyond the number of triggers. Bool, Trigger, Float, Trigger gives 3 flags,
    // and the last trigger has index 2.
    uint32_t triggers = 0;
    if (const ValueArrayConstant* vc = c->m_Values.Get())
        for (uint32_t k = 0; k < vc->m_Count; ++k)
            if (vc->m_ValueArray[k].m_Type == kBoolType || vc->m_ValueArray[k].m_Type == kTriggerType)
                ++triggers;
    w->m_TriggerConsumed = alloc.ConstructArray<uint8_t>(triggers);
    w->m_TriggerCount = w->m_TriggerConsumed ? triggers : 0u;
    w->m_MotionSetWeights = alloc.ConstructArray<float>(maxSets);
    w->m_MotionSetWeightCount = w->m_MotionSetWeights ? maxSets : 0u;
    return w;
}

void DestroyControllerWorkspace(ControllerWorkspace* w, memory::Allocator& alloc)
{
    if (!w)
        return;
    // Outputs and workspaces are reached through the two pointer arrays, so they are freed before
    // those arrays.
    for (uint32_t i = 0; i < w->m_StateMachineCount; ++i)
    {
        DestroyStateMachineOutput(w->m_StateMachineOutputs[i], alloc);
        DestroyStateMachineWorkspace(w->m_StateMachineWorkspaces[i], alloc);
    }
    alloc.Destroy(w->m_MotionSetWeights);
    alloc.Destroy(w->m_TriggerConsumed);
    alloc.Destroy(w->m_StateMachineOutputs);
    alloc.Destroy(w->m_StateMachineWorkspaces);
    alloc.Destroy(w);
}
}
