/*
 * Builds small controller constants in code, taking each record from the caller's allocator. The
 * functions construct a record and let Array or PointerArray set its count and pointer together,
 * which keeps the pair in the agreement that validation demands. Tree children, clips and
 * destinations are linked by index, so the order of the created nodes matters.
 */
#include "Runtime/Animation/Korvath/ConstantBuilder.h"

namespace korvath
{
namespace build
{
ValueArrayConstant* ParameterLayout(memory::Allocator& alloc, std::initializer_list<ValueConstant> entries)
{
    ValueArrayConstant* c = alloc.Construct<ValueArrayConstant>();
    if (!c)
        return nullptr;
    ValueConstant* e = Array(alloc, c->m_Count, c->m_ValueArray, entries);
    // Bool and trigger entries share one counter, because validation bounds both by the bool
    // count. Bool, Trigger, Float, Bool get indices 0, 1, 0, 2. A type of 16 or above keeps the
    // index it came with.
    uint32_t next[16] = {};
    for (uint32_t i = 0; e && i < c->m_Count; ++i)
    {
        uint32_t kind = e[i].m_Type == kTriggerType ? uint32_t(kBoolType) : e[i].m_Type;
        if (kind < 16)
            e[i].m_Index = next[kind]++;
    }
    return c;
}

BlendTreeConstant* SingleClipTree(memory::Allocator& alloc, uint32_t clip, float duration)
{
    BlendTreeConstant* t = alloc.Construct<BlendTreeConstant>();
    OffsetPtr<BlendTreeNodeConstant>* nodes = PointerArray(alloc, t->m_NodeCount, t->m_NodeArray, 1);
    nodes[0]->m_ClipID = clip;
    nodes[0]->m_Duration = duration;
    return t;
}

BlendTreeConstant* Blend1dTree(memory::Allocator& alloc, uint32_t parameterId, std::initializer_list<float> thresholds,
                               uint32_t firstClip)
{
    const uint32_t n = uint32_t(thresholds.size());
    BlendTreeConstant* t = alloc.Construct<BlendTreeConstant>();
    // Node 0 is the root and leaf i sits at node i + 1. Thresholds 0, 0.5, 1 with firstClip 4 give
    // children 1, 2, 3 playing clips 4, 5, 6.
    OffsetPtr<BlendTreeNodeConstant>* nodes = PointerArray(alloc, t->m_NodeCount, t->m_NodeArray, n + 1);
    BlendTreeNodeConstant& root = *nodes[0];
    root.m_BlendType = kBlendType1d;
    root.m_BlendEventID = parameterId;
    uint32_t* children = Array(alloc, root.m_ChildCount, root.m_ChildIndices, n);
    Blend1dDataConstant* data = alloc.Construct<Blend1dDataConstant>();
    Array(alloc, data->m_ChildCount, data->m_ChildThresholdArray, thresholds);
    root.m_Blend1dData.Set(data);
    for (uint32_t i = 0; i < n; ++i)
    {
        children[i] = i + 1;
        nodes[i + 1]->m_ClipID = firstClip + i;
        nodes[i + 1]->m_Duration = 1.0f;
    }
    return t;
}

TransitionConstant* Transition(memory::Allocator& alloc, uint32_t destination, std::initializer_list<ConditionConstant> conditions)
{
    TransitionConstant* t = alloc.Construct<TransitionConstant>();
    t->m_DestinationState = destination;
    // Each condition is copied into its own new record, so the initializer list need not outlive
    // the call.
    OffsetPtr<ConditionConstant>* c = PointerArray(alloc, t->m_ConditionCount, t->m_ConditionConstantArray, uint32_t(conditions.size()));
    uint32_t i = 0;
    for (const ConditionConstant& cond : conditions)
        *c[i++] = cond;
    return t;
}
}
}
