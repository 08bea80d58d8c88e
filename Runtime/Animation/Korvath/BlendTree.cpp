/*
 * Turns parameter values into a weighted list of clips and a blended duration by walking a
 * flattened tree once from front to back. EvaluateBlendTree gives the root a weight of 1, computes
 * child weights for each inner node from its parameters, and multiplies them into the weights of
 * nodes further on; leaves with a positive weight are written to the output. The single pass works
 * only because children come after their parents, which ValidateBlendTree checks and which must
 * hold before evaluation. The workspace arrays are shared scratch space, so one workspace cannot
 * serve two evaluations at once.
 */
#include "Runtime/Animation/Korvath/BlendTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Korvath/ValueArray.h"

namespace korvath
{
using math::float2;

namespace
{
const float kPi = 3.14159274f;

// The lookup has two steps: the id finds an entry in the values constant, and that entry's m_Index
// selects the float. On failure out is left alone, so the caller's starting value stands.
bool ReadFloatParameter(const BlendTreeInput& in, uint32_t id, float& out)
{
    const int32_t i = FindValueIndex(in.m_ValuesConstant, id);
    if (i < 0 || !in.m_Values)
        return false;
    const uint32_t index = in.m_ValuesConstant->m_ValueArray[i].m_Index;
    if (index >= in.m_Values->m_FloatCount)
        return false;
    out = in.m_Values->m_FloatValues[index];
    return true;
}

// Checks that the blend data matches the node's child count, since the weight functions loop over
// the data's count while the caller's arrays follow the node's.
bool ChildArraysMatch(const BlendTreeNodeConstant& n)
{
    const uint32_t c = n.m_ChildCount;
    switch (n.m_BlendType)
    {
        case kBlendType1d:
            return n.m_Blend1dData.Get() && n.m_Blend1dData->m_ChildCount == c;
        case kBlendType2dDirectional:
        case kBlendType2dPolar:
        case kBlendType2dCartesian:
        {
            const Blend2dDataConstant* d = n.m_Blend2dData.Get();
            if (!d || d->m_ChildCount != c)
                return false;
            // Directional blending reads positions and nothing else, so the magnitude, pair and
            // neighbour arrays need not be filled.
            if (n.m_BlendType == kBlendType2dDirectional)
                return true;
            // Pair tables hold one entry per ordered pair of children. The product is taken in 64
            // bits because in 32 bits a count of 65536 would wrap to 0 and match an empty table.
            if (d->m_ChildMagnitudeCount != c || d->m_ChildNeighborListCount != c ||
                uint64_t(d->m_ChildPairVectorCount) != uint64_t(c) * c || uint64_t(d->m_ChildPairAvgMagInvCount) != uint64_t(c) * c)
                return false;
            for (uint32_t i = 0; i < c; ++i)
            {
                const MotionNeighborList& l = d->m_ChildNeighborListArray[i];
                for (uint32_t k = 0; k < l.m_Count; ++k)
                    if (l.m_NeighborArray[k] >= c)
                        return false;
            }
            return true;
        }
        case kBlendTypeDirect:
            return n.m_BlendDirectData.Get() && n.m_BlendDirectData->m_ChildCount == c;
        default:
            return c == 0;
    }
}
}

// A null tree passes, as the two counting functions below also accept null. A node count without
// an array, or an array without a count, is rejected.
bool ValidateBlendTree(const BlendTreeConstant* tree)
{
    if (!tree)
        return true;
    if ((tree->m_NodeCount != 0) == tree->m_NodeArray.IsNull())
        return false;
    for (uint32_t i = 0; i < tree->m_NodeCount; ++i)
    {
        const BlendTreeNodeConstant* n = tree->m_NodeArray[i].Get();
        if (!n)
            return false;
        if (n->m_ClipID != kNoClip)
            continue; // a leaf's children and data are not read
        for (uint32_t k = 0; k < n->m_ChildCount; ++k)
        {
            const uint32_t c = n->m_ChildIndices[k];
            // A child index must be greater than its parent's. That rules out cycles and ensures
            // that a node's weight is set before the evaluation loop reaches it.
            if (c <= i || c >= tree->m_NodeCount)
                return false;
        }
        if (n->m_ChildCount && !ChildArraysMatch(*n))
            return false;
    }
    return true;
}

// Applies the same leaf test as EvaluateBlendTree, so an output created with this capacity has
// room for all leaves. Node pointers are followed unchecked, so validate the tree first.
uint32_t GetBlendTreeLeafCount(const BlendTreeConstant* tree)
{
    uint32_t n = 0;
    for (uint32_t i = 0; tree && i < tree->m_NodeCount; ++i)
        if (tree->m_NodeArray[i]->m_ClipID != kNoClip)
            ++n;
    return n;
}

uint32_t GetBlendTreeMaxChildCount(const BlendTreeConstant* tree)
{
    uint32_t n = 0;
    for (uint32_t i = 0; tree && i < tree->m_NodeCount; ++i)
        n = std::max(n, tree->m_NodeArray[i]->m_ChildCount);
    return n;
}

BlendTreeInput* CreateBlendTreeInput(memory::Allocator& alloc)
{
    return alloc.Construct<BlendTreeInput>();
}

void DestroyBlendTreeInput(BlendTreeInput* input, memory::Allocator& alloc)
{
    alloc.Destroy(input);
}

BlendTreeOutput* CreateBlendTreeOutput(uint32_t leafCapacity, memory::Allocator& alloc)
{
    BlendTreeOutput* o = alloc.Construct<BlendTreeOutput>();
    if (!o)
        return nullptr;
    o->m_LeafInfoArray = alloc.ConstructArray<BlendLeafInfo>(leafCapacity);
    // If the array could not be allocated, the capacity becomes 0 and evaluation writes no leaves
    // instead of following a null pointer.
    o->m_Capacity = o->m_LeafInfoArray ? leafCapacity : 0u;
    return o;
}

void DestroyBlendTreeOutput(BlendTreeOutput* o, memory::Allocator& alloc)
{
    if (!o)
        return;
    alloc.Destroy(o->m_LeafInfoArray);
    alloc.Destroy(o);
}

// One length covers both uses of the arrays, by node and by child, so it has to be at least the
// node count and the largest child count of the trees served.
BlendTreeWorkspace* CreateBlendTreeWorkspace(uint32_t length, memory::Allocator& alloc)
{
    BlendTreeWorkspace* w = alloc.Construct<BlendTreeWorkspace>();
    if (!w)
        return nullptr;
    w->m_NodeWeights = alloc.ConstructArray<float>(length);
    w->m_ChildWeights = alloc.ConstructArray<float>(length);
    w->m_ChildMeasures = alloc.ConstructArray<float2>(length);
    // One failed allocation sets the length to 0, so EvaluateBlendTree returns early for a tree
    // with nodes before it touches the arrays.
    w->m_Length = (w->m_NodeWeights && w->m_ChildWeights && w->m_ChildMeasures) ? length : 0u;
    return w;
}

void DestroyBlendTreeWorkspace(BlendTreeWorkspace* w, memory::Allocator& alloc)
{
    if (!w)
        return;
    alloc.Destroy(w->m_NodeWeights);
    alloc.Destroy(w->m_ChildWeights);
    alloc.Destroy(w->m_ChildMeasures);
    alloc.Destroy(w);
}

void GetWeights1d(const Blend1dDataConstant& data, float* w, float x)
{
    const uint32_t n = data.m_ChildCount;
    if (n == 0)
        return;
    const float* t = data.m_ChildThresholdArray.Get();
    // Clamping gives an input beyond either end the full weight of the end child, instead of
    // extrapolating.
    x = std::min(std::max(x, t[0]), t[n - 1]);
    for (uint32_t i = 0; i < n; ++i)
    {
        if (x < t[i])
        {
            if (i == 0)
                w[i] = 1.0f;
            else
            {
                const float lo = t[i - 1];
                const float den = t[i] - lo;
                w[i] = x < lo ? 0.0f : (den == 0.0f ? 1.0f : (x - lo) / den);
            }
        }
        else
        {
            if (i == n - 1)
                w[i] = 1.0f;
            else
            {
                const float hi = t[i + 1];
                const float den = t[i] - hi;
                w[i] = x > hi ? 0.0f : (den == 0.0f ? 1.0f : (x - hi) / den);
            }
        }
    }
}

// Finds the nearest child direction on each side of the input and solves for the input as a mix of
// those two positions. What remains goes to the child at the origin, or is split evenly if there
// is none. With children (0,0), (1,0), (0,1) and input (0.25, 0.5), the weights are 0.25, 0.25 and
// 0.5.
void GetWeightsDirectional2d(const Blend2dDataConstant& data, float* w, float x, float y)
{
    const uint32_t n = data.m_ChildCount;
    if (n == 0)
        return;
    std::fill(w, w + n, 0.0f);
    if (n == 1)
    {
        w[0] = 1.0f;
        return;
    }
    const Vector2f* p = data.m_ChildPositionArray.Get();
    // A zero input has no direction to compare, so it is settled here: the first child at the
    // origin takes everything, otherwise all share equally.
    if (x == 0.0f && y == 0.0f)
    {
        for (uint32_t i = 0; i < n; ++i)
            if (p[i].x == 0.0f && p[i].y == 0.0f)
            {
                w[i] = 1.0f;
                return;
            }
        for (uint32_t i = 0; i < n; ++i)
            w[i] = 1.0f / float(n);
        return;
    }
    int32_t centre = -1, a = -1, b = -1;
    float bestA = -100000.0f, bestB = -100000.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (p[i].x == 0.0f && p[i].y == 0.0f)
        {
            if (centre >= 0)
            {
                std::fill(w, w + n, 0.0f);
                return;
            }
            centre = int32_t(i);
            continue;
        }
        const float len = std::sqrt(p[i].x * p[i].x + p[i].y * p[i].y);
        const float ux = p[i].x / len, uy = p[i].y / len;
        const float dot = ux * x + uy * y;
        const float side = ux * y - uy * x;
        // The sign of the cross product tells on which side of the child the input lies; an exact
        // match in direction counts as b. The input is the same for all children, so the largest
        // dot product means the smallest angle.
        if (side > 0.0f)
        {
            if (dot > bestA)
                bestA = dot, a = int32_t(i);
        }
        else if (dot > bestB)
            bestB = dot, b = int32_t(i);
    }
    // Stays 1 unless there is a neighbour on both sides, in which case the whole weight goes to
    // the centre or the even split.
    float c = 1.0f;
    if (a >= 0 && b >= 0)
    {
        const float det = p[a].x * p[b].y - p[a].y * p[b].x;
        float wa = 0.0f, wb = 0.0f;
        if (det != 0.0f)
        {
            wa = (p[b].y * x - p[b].x * y) / det;
            wb = (p[a].x * y - p[a].y * x) / det;
        }
        c = 1.0f - wa - wb;
        // The input lies beyond the line joining the two children, so the pair is scaled back to a
        // sum of 1. For children (1,0) and (0,1), input (1,1) gives 1 and 1, which become 0.5
        // each.
        if (c < 0.0f)
        {
            c = 0.0f;
            const float s = wa + wb;
            if (s != 0.0f)
                wa /= s, wb /= s;
        }
        else if (c > 1.0f)
        {
            c = 1.0f;
            wa = wb = 0.0f;
        }
        w[a] = wa;
        w[b] = wb;
    }
    if (centre >= 0)
        w[centre] = c;
    else
        for (uint32_t i = 0; i < n; ++i)
            w[i] += c / float(n);
}

// Gradient bands in angle and magnitude: a child's raw weight is the lowest value its neighbours
// allow, and the raw weights are then scaled to a sum of 1. The scratch array h needs one entry
// per child.
void GetWeightsPolar2d(const Blend2dDataConstant& data, float* w, float2* h, float x, float y)
{
    const uint32_t n = data.m_ChildCount;
    if (n == 0)
        return;
    const Vector2f* p = data.m_ChildPositionArray.Get();
    const float* m = data.m_ChildMagnitudeArray.Get();
    const Vector2f* pv = data.m_ChildPairVectorArray.Get();
    const float* pa = data.m_ChildPairAvgMagInvArray.Get();
    const MotionNeighborList* N = data.m_ChildNeighborListArray.Get();
    const float r = std::sqrt(x * x + y * y);
    const bool vZero = x == 0.0f && y == 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        float theta = 0.0f;
        const bool pZero = p[i].x == 0.0f && p[i].y == 0.0f;
        if (!vZero && !pZero)
        {
            const float pl = std::sqrt(p[i].x * p[i].x + p[i].y * p[i].y);
            // Rounding can push the ratio slightly past 1 or -1, where acos returns NaN; the clamp
            // prevents that. The cross product then supplies the sign that acos loses.
            theta = std::acos(std::clamp((p[i].x * x + p[i].y * y) / (r * pl), -1.0f, 1.0f));
            if (p[i].x * y - p[i].y * x < 0.0f)
                theta = -theta;
        }
        h[i].x = theta;
        h[i].y = r - m[i];
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        float wi = 1.0f - std::fabs(h[i].x) / kPi;
        const bool piZero = p[i].x == 0.0f && p[i].y == 0.0f;
        for (uint32_t k = 0; k < N[i].m_Count; ++k)
        {
            const uint32_t j = N[i].m_NeighborArray[k];
            // The neighbour selects the row and the weighted child the column. The pair tables
            // must be built in this order.
            const uint32_t idx = j * n + i;
            const float ax = pv[idx].x, ay = pv[idx].y;
            float axp, thp;
            // A child at the origin has no angle of its own, so the table's angle cannot be used
            // for pairs that include one. If child i is there, its angle is 0 and the magnitude
            // term alone lowers g; if neighbour j is there, child i's own angle to the input
            // stands in.
            if (piZero)
                axp = h[j].x, thp = h[i].x;
            else if (p[j].x == 0.0f && p[j].y == 0.0f)
                axp = h[i].x, thp = h[i].x;
            else if (ax == 0.0f || vZero)
                axp = ax, thp = ax;
            else
                axp = ax, thp = h[i].x;
            const float den = axp * axp + ay * ay;
            const float g = den != 0.0f ? 1.0f - (ay * (r - m[i]) * pa[idx] + axp * thp) / den : 0.0f;
            if (g <= 0.0f)
            {
                wi = 0.0f;
                break;
            }
            wi = std::min(wi, g);
        }
        w[i] = wi;
        sum += wi;
    }
    // Also covers a lone child opposite the input: its raw weight is 0, and the even split gives
    // it 1.
    if (sum > 0.0f)
        for (uint32_t i = 0; i < n; ++i)
            w[i] *= 1.0f / sum;
    else
        for (uint32_t i = 0; i < n; ++i)
            w[i] = 1.0f / float(n);
}

// Same scheme as the polar version, but with plain offsets from child to input. If a pair vector
// is (2,0) and its factor 0.25, an input 0.5 to the right of the child gives 1 - 0.5 * 2 * 0.25 =
// 0.75.
void GetWeightsCartesian2d(const Blend2dDataConstant& data, float* w, float2* h, float x, float y)
{
    const uint32_t n = data.m_ChildCount;
    if (n == 0)
        return;
    const Vector2f* p = data.m_ChildPositionArray.Get();
    const Vector2f* pv = data.m_ChildPairVectorArray.Get();
    const float* pa = data.m_ChildPairAvgMagInvArray.Get();
    const MotionNeighborList* N = data.m_ChildNeighborListArray.Get();
    for (uint32_t i = 0; i < n; ++i)
        h[i] = float2{x - p[i].x, y - p[i].y};
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        float wi = 1.0f;
        for (uint32_t k = 0; k < N[i].m_Count; ++k)
        {
            const uint32_t j = N[i].m_NeighborArray[k];
            if (j == i)
                continue;
            const uint32_t idx = j * n + i;
            const float u = 1.0f - (h[i].x * pv[idx].x + h[i].y * pv[idx].y) * pa[idx];
            if (u < 0.0f)
            {
                wi = 0.0f;
                break;
            }
            wi = std::min(wi, u);
        }
        w[i] = wi;
        sum += wi;
    }
    // All raw weights 0 (input outside every band): fall back to an even split, as the polar
    // variant does, instead of dividing by zero.
    if (sum > 0.0f)
        for (uint32_t i = 0; i < n; ++i)
            w[i] *= 1.0f / sum;
    else
        for (uint32_t i = 0; i < n; ++i)
            w[i] = 1.0f / float(n);
}

// Direct nodes are absent here because EvaluateBlendTree reads one parameter per child for them.
// Of the workspace, only m_ChildMeasures is used, so cw may be the workspace's own m_ChildWeights.
void ComputeNodeChildWeights(const BlendTreeNodeConstant& node, BlendTreeWorkspace& ws, float* cw, float x, float y)
{
    switch (node.m_BlendType)
    {
        case kBlendType1d:
            if (node.m_Blend1dData.Get())
                GetWeights1d(*node.m_Blend1dData, cw, x);
            break;
        case kBlendType2dDirectional:
            if (node.m_Blend2dData.Get())
                GetWeightsDirectional2d(*node.m_Blend2dData, cw, x, y);
            break;
        case kBlendType2dPolar:
            if (node.m_Blend2dData.Get())
                GetWeightsPolar2d(*node.m_Blend2dData, cw, ws.m_ChildMeasures, x, y);
            break;
        case kBlendType2dCartesian:
            if (node.m_Blend2dData.Get())
                GetWeightsCartesian2d(*node.m_Blend2dData, cw, ws.m_ChildMeasures, x, y);
            break;
        default: break;
    }
}

void EvaluateBlendTree(const BlendTreeConstant& tree, const BlendTreeInput& input, BlendTreeOutput& out,
                       BlendTreeWorkspace& ws, const ClipLengthTable* clips)
{
    // Clears all slots first, so entries left from an earlier evaluation are not taken for active
    // leaves.
    for (uint32_t i = 0; i < out.m_Capacity; ++i)
        out.m_LeafInfoArray[i].m_ClipID = kNoClip;
    out.m_Duration = 0.0f;
    if (tree.m_NodeCount == 0)
    {
        out.m_Duration = 1.0f;
        return;
    }
    // The workspace was sized for the trees it serves; a tree too large for it is not walked.
    if (tree.m_NodeCount > ws.m_Length)
    {
        out.m_Duration = 1.0f;
        return;
    }
    std::fill(ws.m_NodeWeights, ws.m_NodeWeights + tree.m_NodeCount, 0.0f);
    ws.m_NodeWeights[0] = 1.0f;
    uint32_t slot = 0, leaf = 0;
    float sum = 0.0f;
    for (uint32_t i = 0; i < tree.m_NodeCount; ++i)
    {
        const BlendTreeNodeConstant& node = *tree.m_NodeArray[i];
        const float w = ws.m_NodeWeights[i];
        if (node.m_ClipID != kNoClip)
        {
            if (w > 0.0f && slot < out.m_Capacity)
            {
                BlendLeafInfo& e = out.m_LeafInfoArray[slot++];
                e.m_Weight = w;
                e.m_ClipID = node.m_ClipID;
                e.m_TimeScale = node.m_Duration != 0.0f ? 1.0f / node.m_Duration : 1.0f;
                e.m_Mirror = node.m_Mirror;
                e.m_CycleOffset = node.m_CycleOffset;
                // Counts all leaves, including those with no weight, so a leaf keeps its index
                // while its slot changes. If the first of three leaves has weight 0, the second
                // goes into slot 0 with leaf index 1.
                e.m_LeafIndex = leaf;
                float length = 0.0f;
                if (clips && node.m_ClipID < clips->m_Count && clips->m_Lengths[node.m_ClipID] >= 0.0f)
                    length = clips->m_Lengths[node.m_ClipID];
                // The absolute value keeps a negative m_Duration from shortening the total. A clip
                // with no table entry or a negative length adds 0 to the duration, but its weight
                // still counts.
                out.m_Duration += std::fabs(length * node.m_Duration) * w;
                sum += w;
            }
            ++leaf;
            continue;
        }
        const uint32_t nc = node.m_ChildCount;
        if (nc == 0 || nc > ws.m_Length)
            continue;
        float* cw = ws.m_ChildWeights;
        if (node.m_BlendType == kBlendTypeDirect)
        {
            const BlendDirectDataConstant* d = node.m_BlendDirectData.Get();
            float total = 0.0f;
            for (uint32_t k = 0; k < nc; ++k)
            {
                float v = 0.0f;
                if (d && k < d->m_ChildCount && d->m_ChildBlendEventIDArray[k] != 0xFFFFFFFFu)
                    ReadFloatParameter(input, d->m_ChildBlendEventIDArray[k], v);
                cw[k] = v < 0.0f ? 0.0f : v;
                total += v;
            }
            // Scales down only: values 2 and 2 become 0.5 each, while 0.5 and 0.25 stay as they
            // are.
            if (d && total > 1.0f && d->m_NormalizedBlendValues)
                for (uint32_t k = 0; k < nc; ++k)
                    cw[k] /= total;
        }
        else
        {
            float x = 0.0f, y = 0.0f;
            const bool hasX = ReadFloatParameter(input, node.m_BlendEventID, x);
            // The range test relies on the three 2D blend types having consecutive enumerator
            // values.
            const bool twoD = node.m_BlendType >= kBlendType2dDirectional && node.m_BlendType <= kBlendType2dCartesian;
            const bool hasY = !twoD || ReadFloatParameter(input, node.m_BlendEventYID, y);
            if (hasX && hasY)
                ComputeNodeChildWeights(node, ws, cw, x, y);
        }
        for (uint32_t k = 0; k < nc; ++k)
        {
            const uint32_t c = node.m_ChildIndices[k];
            // A leaf's final weight is the product of the weights along its path: 0.5 under a node
            // of weight 0.5 gives 0.25.
            if (c < tree.m_NodeCount)
                ws.m_NodeWeights[c] = cw[k] * w;
        }
    }
    // With no active leaf the duration falls back to 1. A partial sum is divided out, so a single
    // 2 second clip at weight 0.5 contributes 1 and still yields 1 / 0.5 = 2 seconds.
    if (sum == 0.0f)
        out.m_Duration = 1.0f;
    else if (sum < 1.0f)
        out.m_Duration /= sum;
}
}
