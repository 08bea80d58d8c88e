/*
 * Creates, checks, copies and frees skeletons and poses, converts poses between parent-relative
 * (local) and accumulated (global) transforms, and maps joint rotations to and from muscle values.
 * The pose passes rest on one rule, checked by FindSkeletonFault: a parent has a smaller index
 * than its children. Global passes therefore run forward and local passes backward. The chain
 * variants follow parent links between node a and an ancestor b instead of covering the whole
 * skeleton. Memory comes from the caller's allocator, and the Destroy functions must get the same
 * one.
 */
#include "Runtime/Animation/Korvath/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"

namespace korvath
{
using namespace math;

void Skeleton::ReportMismatchedIdCount(uint32_t nodes, uint32_t ids)
{
    ErrorStringMsg("Skeleton data: %u nodes but %u ids; the skeleton is refused", nodes, ids);
}

bool ValidateSkeleton(const Skeleton* s)
{
    return FindSkeletonFault(s).empty();
}

// Returns the first problem as text, or an empty string when there is none. A null skeleton counts
// as valid, so ValidateSkeleton(nullptr) is true.
std::string FindSkeletonFault(const Skeleton* s)
{
    if (!s)
        return std::string();
    // Count and pointer must agree both ways: nodes without an array fail, and so does an array
    // with a count of zero. The loop below relies on this when it reads m_Node.
    if ((s->m_Count != 0) != !s->m_Node.IsNull() || (s->m_Count != 0) != !s->m_ID.IsNull())
        return FormatLogString("its node or id array does not match its %u nodes", s->m_Count);
    if ((s->m_AxesCount != 0) != !s->m_AxesArray.IsNull())
        return FormatLogString("its axes array does not match its %u axes", s->m_AxesCount);
    for (uint32_t i = 0; i < s->m_Count; ++i)
    {
        const Node& n = s->m_Node[i];
        // Parents come before their children: a parent at or after its node is out of range or
        // closes a cycle.
        if (i == 0 && n.m_ParentId != -1)
            return FormatLogString("its root node has parent %d instead of none", n.m_ParentId);
        if (i != 0 && (n.m_ParentId < 0 || uint32_t(n.m_ParentId) >= i))
            return FormatLogString("node %u of %u has parent %d, which is not an earlier node", i, s->m_Count, n.m_ParentId);
        // -1 means the node has no axes. With two axes, -1, 0 and 1 pass; -2 and 2 fail.
        if (n.m_AxesId < -1 || (n.m_AxesId >= 0 && uint32_t(n.m_AxesId) >= s->m_AxesCount))
            return FormatLogString("node %u has axes %d of %u", i, n.m_AxesId, s->m_AxesCount);
    }
    return std::string();
}

// A null pose passes; otherwise the array must exist exactly when the count is not zero.
bool ValidateSkeletonPose(const SkeletonPose* p)
{
    return !p || (p->m_Count != 0) == !p->m_X.IsNull();
}

// All or nothing: if one allocation fails, the others are released and null is returned. The
// caller still has to fill in nodes, ids and axes.
Skeleton* CreateSkeleton(uint32_t nodeCount, uint32_t axesCount, memory::Allocator& alloc)
{
    Skeleton* s = alloc.Construct<Skeleton>();
    if (!s)
        return nullptr;
    Node* nodes = alloc.ConstructArray<Node>(nodeCount);
    uint32_t* ids = alloc.ConstructArray<uint32_t>(nodeCount);
    Axes* axes = alloc.ConstructArray<Axes>(axesCount);
    // An array pointer is checked only when its count is not zero, so a skeleton without nodes or
    // axes is no failure.
    if ((nodeCount && (!nodes || !ids)) || (axesCount && !axes))
    {
        alloc.Destroy(nodes);
        alloc.Destroy(ids);
        alloc.Destroy(axes);
        alloc.Destroy(s);
        return nullptr;
    }
    s->m_Count = nodeCount;
    s->m_Node.Set(nodes);
    s->m_ID.Set(ids);
    s->m_AxesCount = axesCount;
    s->m_AxesArray.Set(axes);
    return s;
}

void DestroySkeleton(Skeleton* s, memory::Allocator& alloc)
{
    if (!s)
        return;
    // The arrays go first, because their pointers are stored in the skeleton itself.
    alloc.Destroy(s->m_AxesArray.Get());
    alloc.Destroy(s->m_ID.Get());
    alloc.Destroy(s->m_Node.Get());
    alloc.Destroy(s);
}

// dst must already own its arrays; its counts serve as capacity and can only shrink. Copying 50
// nodes into 40 keeps the first 40, whose parent links still hold because parents come first.
// Neither pointer may be null.
void CopySkeleton(const Skeleton* src, Skeleton* dst)
{
    const uint32_t n = std::min(src->m_Count, dst->m_Count);
    const uint32_t a = std::min(src->m_AxesCount, dst->m_AxesCount);
    if (n)
    {
        std::memcpy(dst->m_Node.Get(), src->m_Node.Get(), n * sizeof(Node));
        std::memcpy(dst->m_ID.Get(), src->m_ID.Get(), n * sizeof(uint32_t));
    }
    if (a)
        std::memcpy(static_cast<void*>(dst->m_AxesArray.Get()), src->m_AxesArray.Get(), a * sizeof(Axes));
    dst->m_Count = n;
    dst->m_AxesCount = a;
}

SkeletonPose* CreateSkeletonPose(uint32_t count, memory::Allocator& alloc)
{
    SkeletonPose* p = alloc.Construct<SkeletonPose>();
    if (!p)
        return nullptr;
    xform* x = alloc.ConstructArray<xform>(count);
    if (count && !x)
    {
        alloc.Destroy(p);
        return nullptr;
    }
    p->m_Count = count;
    p->m_X.Set(x);
    return p;
}

// A null skeleton gives an empty pose, not a null one.
SkeletonPose* CreateSkeletonPose(const Skeleton* skeleton, memory::Allocator& alloc)
{
    return CreateSkeletonPose(skeleton ? skeleton->m_Count : 0u, alloc);
}

void DestroySkeletonPose(SkeletonPose* pose, memory::Allocator& alloc)
{
    if (!pose)
        return;
    alloc.Destroy(pose->m_X.Get());
    alloc.Destroy(pose);
}

SkeletonMatrixPose* CreateSkeletonMatrixPose(const Skeleton* skeleton, memory::Allocator& alloc)
{
    SkeletonMatrixPose* p = alloc.Construct<SkeletonMatrixPose>();
    if (!p)
        return nullptr;
    const uint32_t count = skeleton ? skeleton->m_Count : 0u;
    float4x4* m = alloc.ConstructArray<float4x4>(count);
    if (count && !m)
    {
        alloc.Destroy(p);
        return nullptr;
    }
    p->m_Count = count;
    p->m_X.Set(m);
    return p;
}

void DestroySkeletonMatrixPose(SkeletonMatrixPose* pose, memory::Allocator& alloc)
{
    if (!pose)
        return;
    alloc.Destroy(pose->m_X.Get());
    alloc.Destroy(pose);
}

// With duplicate ids the lowest index wins.
int32_t SkeletonFindNode(const Skeleton* s, uint32_t id)
{
    if (!s)
        return -1;
    for (uint32_t i = 0; i < s->m_Count; ++i)
        if (s->m_ID[i] == id)
            return int32_t(i);
    return -1;
}

// out needs room for src's node count. Nodes whose id dst lacks get -1, which the mapped copy
// functions skip. Each node costs a linear search, so this is better done once than per frame.
void SkeletonBuildIndexArray(int32_t* out, const Skeleton* src, const Skeleton* dst)
{
    for (uint32_t i = 0; i < src->m_Count; ++i)
        out[i] = SkeletonFindNode(dst, src->m_ID[i]);
}

void SkeletonBuildReverseIndexArray(int32_t* out, const int32_t* index, const Skeleton* src, const Skeleton* dst)
{
    // Filled with -1 first, as some dst nodes may have no source. For three nodes on both sides,
    // index {1, -1, 0} gives out {2, 0, -1}. If two sources share a target, the later one wins.
    for (uint32_t i = 0; i < dst->m_Count; ++i)
        out[i] = -1;
    for (uint32_t i = 0; i < src->m_Count; ++i)
        if (index[i] >= 0 && uint32_t(index[i]) < dst->m_Count)
            out[index[i]] = int32_t(i);
}

// Copies the common front part; further nodes in dst keep their values.
void SkeletonPoseCopy(const SkeletonPose* src, SkeletonPose* dst)
{
    const uint32_t n = std::min(src->m_Count, dst->m_Count);
    if (n)
        std::memcpy(static_cast<void*>(dst->m_X.Get()), src->m_X.Get(), n * sizeof(xform));
}

// index[i] is the target of source node i. Targets that are negative or out of range are skipped,
// and unmapped dst nodes stay as they were.
void SkeletonPoseCopyMapped(const SkeletonPose* src, SkeletonPose* dst, uint32_t count, const int32_t* index)
{
    for (uint32_t i = 0; i < count && i < src->m_Count; ++i)
        if (index[i] >= 0 && uint32_t(index[i]) < dst->m_Count)
            dst->m_X[index[i]] = src->m_X[i];
}

// Expects a unit quaternion. Columns 0 to 2 are the rotated axes times their scale, column 3 the
// translation. A quarter turn about z, (0, 0, 0.7071, 0.7071), puts (0, 1, 0) into column 0.
float4x4 XFormToMatrix(const xform& x)
{
    const float4& q = x.q;
    float4x4 m;
    m.c[0] = float4(1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.w * q.z), 2 * (q.x * q.z - q.w * q.y), 0) * x.s.x;
    m.c[1] = float4(2 * (q.x * q.y - q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z + q.w * q.x), 0) * x.s.y;
    m.c[2] = float4(2 * (q.x * q.z + q.w * q.y), 2 * (q.y * q.z - q.w * q.x), 1 - 2 * (q.x * q.x + q.y * q.y), 0) * x.s.z;
    m.c[3] = x.t;
    return m;
}

xform MatrixToXForm(const float4x4& m)
{
    xform r;
    r.t = m.c[3];
    r.t.w = 0.0f;
    const float a = length3(m.c[0]);
    float4 x = a > 1e-6f ? m.c[0] * (1.0f / a) : float4(1, 0, 0, 0);
    // Removes from y its part along x, so the axes become perpendicular. Shear is lost here, since
    // an xform cannot hold it.
    float4 y = m.c[1] - x * dot3(m.c[1], x);
    const float b = length3(y);
    if (a > 1e-6f && b > 1e-6f)
        y = y * (1.0f / b);
    else
    {
        // With a vanishing x column, or a y column parallel to it, no frame can be built, so both
        // axes fall back together to keep them perpendicular.
        x = float4(1, 0, 0, 0);
        y = float4(0, 1, 0, 0);
    }
    x.w = y.w = 0.0f;
    const float4 z = cross3(x, y);
    r.q = QuatFromAxes(x, y, z);
    // Scale is measured along the final axes, so a mirrored matrix keeps its sign: columns
    // (1,0,0), (0,1,0), (0,0,-2) give z = (0,0,1) and a scale of (1, 1, -2).
    r.s = float4(dot3(x, m.c[0]), dot3(y, m.c[1]), dot3(z, m.c[2]), 1.0f);
    return r;
}

// Applies b first, then a. The bottom row is taken as 0, 0, 0, 1 and not stored, which is why a's
// translation is added only to column 3 and each w is cleared.
float4x4 MatrixMul(const float4x4& a, const float4x4& b)
{
    float4x4 r;
    for (int i = 0; i < 3; ++i)
        r.c[i] = a.c[0] * b.c[i].x + a.c[1] * b.c[i].y + a.c[2] * b.c[i].z;
    r.c[3] = a.c[0] * b.c[3].x + a.c[1] * b.c[3].y + a.c[2] * b.c[3].z + a.c[3];
    for (int i = 0; i < 4; ++i)
        r.c[i].w = 0.0f;
    return r;
}

namespace
{
// Calls fn(node, parent) for the chain from the stop node b (or the root) down to a, parents
// first. Walks up again for every step instead of keeping a buffer, so any depth is handled;
// chains are short.
template<class Fn> void ForChainTopDown(const Skeleton* s, int32_t a, int32_t b, Fn fn)
{
    // Counts the nodes from a up to b. If b is not on the way, the walk ends at the root; a
    // negative a gives no calls.
    uint32_t depth = 0;
    for (int32_t i = a; i >= 0; i = s->m_Node[i].m_ParentId)
    {
        ++depth;
        if (i == b)
            break;
    }
    // Each round climbs one step less. For the chain 5, 2, 0 the depth is 3, and the calls come
    // for 0, then 2, then 5.
    while (depth-- > 0)
    {
        int32_t node = a;
        for (uint32_t k = 0; k < depth; ++k)
            node = s->m_Node[node].m_ParentId;
        fn(node, s->m_Node[node].m_ParentId);
    }
}

// Rows of the inverse of m's upper 3x3 (cofactors over the determinant); identity when the
// determinant is too small to divide by.
void InverseRows3(const float4x4& m, float4 rows[3])
{
    const float4 r0 = cross3(m.c[1], m.c[2]), r1 = cross3(m.c[2], m.c[0]), r2 = cross3(m.c[0], m.c[1]);
    const float det = dot3(m.c[0], r0);
    // Written as a negation so that NaN takes the fallback too. A uniform scale of 0.005 has
    // determinant 0.000000125 and already counts as too small.
    if (!(std::fabs(det) >= 1e-6f))
    {
        rows[0] = float4(1, 0, 0, 0), rows[1] = float4(0, 1, 0, 0), rows[2] = float4(0, 0, 1, 0);
        return;
    }
    const float inv = 1.0f / det;
    rows[0] = r0 * inv, rows[1] = r1 * inv, rows[2] = r2 * inv;
}

float4 ApplyRows3(const float4 rows[3], const float4& v)
{
    return float4(dot3(rows[0], v), dot3(rows[1], v), dot3(rows[2], v), 0.0f);
}
}

float4x4 MatrixInverse(const float4x4& m)
{
    float4 rows[3];
    InverseRows3(m, rows);
    float4x4 r;
    // The helper returns rows while the matrix stores columns, hence the transposition.
    r.c[0] = float4(rows[0].x, rows[1].x, rows[2].x, 0.0f);
    r.c[1] = float4(rows[0].y, rows[1].y, rows[2].y, 0.0f);
    r.c[2] = float4(rows[0].z, rows[1].z, rows[2].z, 0.0f);
    // The inverse must undo the translation after the linear part: scale 2 with translation (4, 0,
    // 0) inverts to scale 0.5 with translation (-2, 0, 0).
    r.c[3] = -ApplyRows3(rows, m.c[3]);
    return r;
}

void SkeletonPoseToMatrixPoseMapped(const SkeletonPose* pose, SkeletonMatrixPose* matrices, uint32_t count, const int32_t* index)
{
    const uint32_t n = std::min(count, pose->m_Count);
    for (uint32_t i = 0; i < n; ++i)
        if (index[i] >= 0 && uint32_t(index[i]) < matrices->m_Count)
            matrices->m_X[index[i]] = XFormToMatrix(pose->m_X[i]);
}

// Both a and b are recomputed. Unless b is the root, the global matrix of b's parent must already
// be current, because b is built on it.
void SkeletonMatrixPoseComputeGlobalChain(const Skeleton* s, const SkeletonMatrixPose* local, SkeletonMatrixPose* global,
                                          int32_t a, int32_t b)
{
    ForChainTopDown(s, a, b, [&](int32_t node, int32_t p) {
        global->m_X[node] = p < 0 ? local->m_X[node] : MatrixMul(global->m_X[p], local->m_X[node]);
    });
}

void SkeletonMatrixPoseComputeLocalChain(const Skeleton* s, const SkeletonMatrixPose* global, SkeletonMatrixPose* local,
                                         int32_t a, int32_t b)
{
    for (int32_t i = a; i >= 0;)
    {
        const int32_t p = s->m_Node[i].m_ParentId;
        if (p < 0)
        {
            local->m_X[i] = global->m_X[i];
            break;
        }
        // Copies, so that writing l cannot disturb its own inputs when global and local are the
        // same pose. Walking child first also leaves the parent's global matrix intact until it
        // has been used.
        const float4x4 g = global->m_X[i], parent = global->m_X[p];
        float4 rows[3];
        InverseRows3(parent, rows);
        float4x4& l = local->m_X[i];
        for (int c = 0; c < 3; ++c)
            l.c[c] = ApplyRows3(rows, g.c[c]);
        // Subtract the parent's position first, then undo its rotation and scale; the inverse rows
        // hold no translation.
        l.c[3] = ApplyRows3(rows, g.c[3] - parent.c[3]);
        if (i == b)
            break;
        i = p;
    }
}

void SkeletonPoseToMatrixPose(const SkeletonPose* pose, SkeletonMatrixPose* matrices)
{
    const uint32_t n = std::min(pose->m_Count, matrices->m_Count);
    for (uint32_t i = 0; i < n; ++i)
        matrices->m_X[i] = XFormToMatrix(pose->m_X[i]);
}

void SkeletonPoseComputeGlobal(const Skeleton* s, const SkeletonPose* local, SkeletonPose* global)
{
    const uint32_t n = std::min({s->m_Count, local->m_Count, global->m_Count});
    if (n == 0)
        return;
    const Node* nodes = s->m_Node.Get();
    const xform* l = local->m_X.Get();
    xform* g = global->m_X.Get();
    g[0] = l[0];
    for (uint32_t i = 1; i < n; ++i)
    {
        const int32_t p = nodes[i].m_ParentId;
        // The parent's global transform is finished by now because its index is smaller. A node
        // without an earlier parent is treated as a root.
        g[i] = (p >= 0 && uint32_t(p) < i) ? mul(g[p], l[i]) : l[i];
    }
}

void SkeletonPoseComputeLocal(const Skeleton* s, const SkeletonPose* global, SkeletonPose* local)
{
    const uint32_t n = std::min({s->m_Count, local->m_Count, global->m_Count});
    const Node* nodes = s->m_Node.Get();
    // Running from last to first lets global and local be the same pose: a parent is overwritten
    // only after its children have read it.
    for (uint32_t i = n; i-- > 0;)
    {
        const int32_t p = nodes[i].m_ParentId;
        local->m_X[i] = (p >= 0 && uint32_t(p) < i) ? invmul(global->m_X[p], global->m_X[i]) : global->m_X[i];
    }
}

void SkeletonMatrixPoseComputeGlobal(const Skeleton* s, const SkeletonMatrixPose* local, SkeletonMatrixPose* global)
{
    const uint32_t n = std::min({s->m_Count, local->m_Count, global->m_Count});
    if (n == 0)
        return;
    global->m_X[0] = local->m_X[0];
    for (uint32_t i = 1; i < n; ++i)
    {
        const int32_t p = s->m_Node[i].m_ParentId;
        global->m_X[i] = (p >= 0 && uint32_t(p) < i) ? MatrixMul(global->m_X[p], local->m_X[i]) : local->m_X[i];
    }
}

void SkeletonPoseComputeGlobalChain(const Skeleton* s, const SkeletonPose* local, SkeletonPose* global, int32_t a, int32_t b)
{
    ForChainTopDown(s, a, b, [&](int32_t node, int32_t p) {
        global->m_X[node] = p < 0 ? local->m_X[node] : mul(global->m_X[p], local->m_X[node]);
    });
}

// Writes local transforms from a up to and including b, reading but not changing global. The
// global transform of b's parent is read as well, so it must be valid.
void SkeletonPoseComputeLocalChain(const Skeleton* s, const SkeletonPose* global, SkeletonPose* local, int32_t a, int32_t b)
{
    for (int32_t i = a; i >= 0;)
    {
        const int32_t p = s->m_Node[i].m_ParentId;
        local->m_X[i] = p < 0 ? global->m_X[i] : invmul(global->m_X[p], global->m_X[i]);
        if (i == b || p < 0)
            break;
        i = p;
    }
}

// Updates rotations only; the translations and scales in global stay as they were and may no
// longer match.
void SkeletonPoseComputeGlobalQ(const Skeleton* s, const SkeletonPose* local, SkeletonPose* global, int32_t a, int32_t b)
{
    ForChainTopDown(s, a, b, [&](int32_t node, int32_t p) {
        global->m_X[node].q = p < 0 ? local->m_X[node].q : qmul(global->m_X[p].q, local->m_X[node].q);
    });
}

void SkeletonPoseComputeLocalQ(const Skeleton* s, const SkeletonPose* global, SkeletonPose* local, int32_t a, int32_t b)
{
    for (int32_t i = a; i >= 0;)
    {
        const int32_t p = s->m_Node[i].m_ParentId;
        // The conjugate stands in for the inverse, which holds only for unit quaternions.
        local->m_X[i].q = p < 0 ? global->m_X[i].q : qmul(qconj(global->m_X[p].q), global->m_X[i].q);
        if (i == b || p < 0)
            break;
        i = p;
    }
}

// [SECTION] Muscle conversion
namespace
{
float ProjectOne(float mn, float mx, float a)
{
    if (a < 0.0f)
        return mn < 0.0f ? -a / mn : (mn > 0.0f ? a : 0.0f);
    return mx > 0.0f ? a / mx : (mx < 0.0f ? a : 0.0f);
}
// Reverses ProjectOne: with a lower limit of -0.5, a muscle of -0.5 returns to -0.25. A side
// locked by a zero limit stays 0.
float UnprojectOne(float mn, float mx, float m)
{
    if (m < 0.0f)
        return mn < 0.0f ? -m * mn : (mn > 0.0f ? m : 0.0f);
    return mx > 0.0f ? m * mx : (mx < 0.0f ? m : 0.0f);
}
// Negates v when s has its sign bit set, so -0 counts as negative. It multiplies the signs and
// does not simply copy one.
inline float SignOf(float s, float v) { return std::signbit(s) ? -v : v; }

// Tangent of half the angle, wrapped into [-pi, pi] and clamped so the tangent stays finite.
float HalfTan(float a)
{
    const float pi = 3.14159274f, twoPi = 6.28318548f;
    // Wraps the magnitude and puts the sign back afterwards, as trunc rounds toward zero. An angle
    // of 4.712 becomes 7.854, loses one full turn to give 1.571, and ends as -1.571.
    const float m = std::fabs(a) + pi;
    float w = (m - std::trunc(m / twoPi) * twoPi) - pi;
    w = SignOf(a, w);
    const float h = std::clamp(w * 0.5f, -1.57079542f, 1.57079542f);
    return fast_sin(h) / fast_cos(h);
}
}

float4 LimitProject(const float4& mn, const float4& mx, const float4& a)
{
    return float4(ProjectOne(mn.x, mx.x, a.x), ProjectOne(mn.y, mx.y, a.y), ProjectOne(mn.z, mx.z, a.z), ProjectOne(mn.w, mx.w, a.w));
}

float4 LimitUnproject(const float4& mn, const float4& mx, const float4& v)
{
    return float4(UnprojectOne(mn.x, mx.x, v.x), UnprojectOne(mn.y, mx.y, v.y), UnprojectOne(mn.z, mx.z, v.z),
                  UnprojectOne(mn.w, mx.w, v.w));
}

float4 RotationToMuscles(const Axes& axes, const float4& q)
{
    // Moves the rotation into the joint's own frame; MusclesToRotation ends with the reverse step.
    const float4 a = qmul(qmul_raw(qconj(axes.m_PreQ), q), axes.m_PostQ);
    float4 angle;
    if (axes.m_Type != 3)
    {
        // Dividing by w gives tangents of half angles, the same for q and -q. At a half turn w is
        // zero, and the tiny substitute gives a huge tangent instead of a division by zero.
        const float w = a.w == 0.0f ? 1e-6f : a.w;
        const float4 t(a.x / w, a.y / w, a.z / w, 0.0f);
        // Types 1 and 2 undo the coupling that MusclesToRotation builds in. Half tangents x = 1, y
        // = 0.5, z = 0 of type 1 are stored there as (1, 0.5, -0.5); here d = 2, so y = (0.5 +
        // 0.5) / 2 = 0.5 and z = (-0.5 + 0.5) / 2 = 0.
        const float d = 1.0f + t.x * t.x;
        float4 v = t;
        if (axes.m_Type == 1)
            v = float4(t.x, (t.y - t.x * t.z) / d, (t.z + t.x * t.y) / d, 0);
        else if (axes.m_Type == 2)
            v = float4(t.x, (t.y + t.x * t.z) / d, (t.z - t.x * t.y) / d, 0);
        v = float4(SignOf(axes.m_Sgn.x, v.x), SignOf(axes.m_Sgn.y, v.y), SignOf(axes.m_Sgn.z, v.z), 0);
        angle = float4(2 * std::atan(v.x), 2 * std::atan(v.y), 2 * std::atan(v.z), 0);
    }
    else
    {
        // Minus the sine of the y angle. Near plus or minus one, the x and z turns share an axis
        // and cannot be told apart, so the other branch sets z to zero and gives the whole turn to
        // x.
        const float s = 2 * (a.x * a.z - a.w * a.y);
        if (s * s < 0.999995947f)
        {
            angle.x = fast_atan2(2 * (a.y * a.z + a.w * a.x), a.w * a.w - a.x * a.x - a.y * a.y + a.z * a.z);
            angle.y = -fast_asin(s);
            angle.z = fast_atan2(2 * (a.x * a.y + a.w * a.z), a.w * a.w + a.x * a.x - a.y * a.y - a.z * a.z);
        }
        else
        {
            const float xz = 2 * a.x * a.z, wz = 2 * a.w * a.z, wy = 2 * a.w * a.y, xy = 2 * a.x * a.y;
            angle.z = 0.0f;
            // Rounding can push s slightly past one, outside the domain of arcsine.
            angle.y = -fast_asin(std::clamp(s, -1.0f, 1.0f));
            angle.x = fast_atan2(2 * (xz * wz + wy * xy), wy * wy + wz * wz - xz * xz - xy * xy);
        }
        angle.w = 0.0f;
    }
    float4 m = LimitProject(axes.m_Limit.m_Min, axes.m_Limit.m_Max, angle);
    m.w = 0.0f;
    return m;
}

float4 MusclesToRotation(const Axes& axes, const float4& m)
{
    float4 a;
    if (axes.m_Type != 3)
    {
        const float4 angle = LimitUnproject(axes.m_Limit.m_Min, axes.m_Limit.m_Max, m);
        // The signs are applied to the tangents, as in RotationToMuscles; applying the same sign
        // twice cancels out.
        float4 u(HalfTan(angle.x), HalfTan(angle.y), HalfTan(angle.z), 0);
        u = float4(SignOf(axes.m_Sgn.x, u.x), SignOf(axes.m_Sgn.y, u.y), SignOf(axes.m_Sgn.z, u.z), 0);
        if (axes.m_Type == 1)
            a = float4(u.x, u.y + u.x * u.z, u.z - u.x * u.y, 1);
        else if (axes.m_Type == 2)
            a = float4(u.x, u.y - u.x * u.z, u.z + u.x * u.y, 1);
        else
            a = float4(u.x, u.y, u.z, 1);
        // Half tangents with w = 1 form a quaternion of the right direction but not of unit
        // length.
        a = qnormalize(a);
    }
    else
    {
        // Quaternions hold sines and cosines of half angles. The product turns about x, then y,
        // then z, the order that the type 3 branch of RotationToMuscles takes apart.
        const float hx = m.x * 0.5f, hy = m.y * 0.5f, hz = m.z * 0.5f;
        const float cx = fast_cos(hx), sx = fast_sin(hx), cy = fast_cos(hy), sy = fast_sin(hy), cz = fast_cos(hz), sz = fast_sin(hz);
        a = float4(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz, cx * cy * cz + sx * sy * sz);
    }
    return qmul(qmul_raw(axes.m_PreQ, a), qconj(axes.m_PostQ));
}

void SkeletonMusclesToRotation(const Skeleton* s, SkeletonPose* pose, const float4& m, int32_t node)
{
    const int32_t ax = s->m_Node[node].m_AxesId;
    // Without usable axes, m is read directly as half-angle tangents, with no limits: (1, 0, 0) is
    // a quarter turn about x.
    if (ax >= 0 && uint32_t(ax) < s->m_AxesCount)
        pose->m_X[node].q = MusclesToRotation(s->m_AxesArray[ax], m);
    else
        pose->m_X[node].q = qnormalize(float4(m.x, m.y, m.z, 1));
}

float4 SkeletonRotationToMuscles(const Skeleton* s, const SkeletonPose* pose, int32_t node)
{
    const int32_t ax = s->m_Node[node].m_AxesId;
    const float4 q = pose->m_X[node].q;
    if (ax >= 0 && uint32_t(ax) < s->m_AxesCount)
        return RotationToMuscles(s->m_AxesArray[ax], q);
    // Mirrors the fallback in SkeletonMusclesToRotation, with the same guard against a zero w as
    // in RotationToMuscles.
    const float w = q.w == 0.0f ? 1e-6f : q.w;
    return float4(q.x / w, q.y / w, q.z / w, 0);
}
}
