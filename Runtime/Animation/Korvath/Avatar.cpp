/*
 * Builds, checks and upgrades avatar constants, allocates the records an evaluation works on, and
 * runs the humanoid steps that turn a human pose into an avatar skeleton pose. The steps share
 * AvatarMemory, which carries the avatar transform, pivot and feet between evaluations, and
 * AvatarWorkspace, which holds scratch poses. EvaluateFeetPivot predicts the moved avatar from
 * m_AvatarX, so it must run before ApplyAvatarRootMotion advances it. PrepareHumanGoals then
 * prepares the local pose and steadies the feet, SolveHumanIK adjusts that pose, and
 * BuildOutputSkeletonPose maps it onto the avatar. A step whose records are absent returns early.
 */
#include "Runtime/Animation/Korvath/Avatar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Animation/Korvath/HumanRetarget.h"
#include "Runtime/Core/Log/LogReport.h"

namespace korvath
{
using namespace math;

// [SECTION] Constant
AvatarConstant* CreateAvatarConstant(Skeleton* avatarSkeleton, SkeletonPose* avatarPose, SkeletonPose* defaultPose, Human* human,
                                     Skeleton* rootMotionSkeleton, int32_t rootMotionBoneIndex, const xform& rootMotionBoneX,
                                     memory::Allocator& alloc)
{
    AvatarConstant* c = alloc.Construct<AvatarConstant>();
    if (!c)
        return nullptr;
    // These records stay the caller's: DestroyAvatarConstant frees the constant and the three
    // index arrays built below, not the skeletons, poses or human.
    c->m_AvatarSkeleton.Set(avatarSkeleton);
    c->m_AvatarSkeletonPose.Set(avatarPose);
    c->m_DefaultPose.Set(defaultPose);
    c->m_Human.Set(human);
    c->m_RootMotionSkeleton.Set(rootMotionSkeleton);
    c->m_RootMotionBoneIndex = rootMotionBoneIndex;
    c->m_RootMotionBoneX = rootMotionBoneX;
    if (human)
    {
        const Skeleton* hs = human->m_Skeleton.Get();
        const uint32_t hn = hs ? hs->m_Count : 0u;
        const uint32_t an = avatarSkeleton ? avatarSkeleton->m_Count : 0u;
        int32_t* index = alloc.ConstructArray<int32_t>(hn);
        int32_t* reverse = alloc.ConstructArray<int32_t>(an);
        // Array and count are set together, because FindAvatarConstantFault refuses one without
        // the other.
        if (index)
        {
            for (uint32_t i = 0; i < hn; ++i)
                index[i] = SkeletonFindNode(avatarSkeleton, hs->m_ID[i]);
            c->m_HumanSkeletonIndexArray.Set(index);
            c->m_HumanSkeletonIndexCount = hn;
        }
        if (reverse)
        {
            for (uint32_t i = 0; i < an; ++i)
                reverse[i] = -1;
            // Inverts the map: human nodes at avatar nodes 1, 3 and 4 of 5 give -1, 0, -1, 1, 2.
            // If two human nodes share an avatar node, the later one wins. Without a forward array
            // the entries all stay -1.
            for (uint32_t i = 0; index && i < hn; ++i)
                if (index[i] >= 0)
                    reverse[index[i]] = int32_t(i);
            c->m_HumanSkeletonReverseIndexArray.Set(reverse);
            c->m_HumanSkeletonReverseIndexCount = an;
        }
    }
    else if (rootMotionBoneIndex != -1 && rootMotionSkeleton)
    {
        int32_t* index = alloc.ConstructArray<int32_t>(rootMotionSkeleton->m_Count);
        if (index)
        {
            for (uint32_t i = 0; i < rootMotionSkeleton->m_Count; ++i)
                index[i] = SkeletonFindNode(avatarSkeleton, rootMotionSkeleton->m_ID[i]);
            c->m_RootMotionSkeletonIndexArray.Set(index);
            c->m_RootMotionSkeletonIndexCount = rootMotionSkeleton->m_Count;
        }
    }
    return c;
}

void DestroyAvatarConstant(AvatarConstant* c, memory::Allocator& alloc)
{
    if (!c)
        return;
    alloc.Destroy(c->m_HumanSkeletonIndexArray.Get());
    alloc.Destroy(c->m_HumanSkeletonReverseIndexArray.Get());
    alloc.Destroy(c->m_RootMotionSkeletonIndexArray.Get());
    alloc.Destroy(c);
}

bool IsHumanoid(const AvatarConstant* c)
{
    // Stricter than a non-null m_Human: the human must also have a skeleton, which the evaluation
    // steps below rely on.
    return c && HumanHasSkeleton(c->m_Human.Get());
}

bool ValidateAvatarConstant(const AvatarConstant* c)
{
    return FindAvatarConstantFault(c).empty();
}

// Returns the first fault found, or an empty string. The skeletons and the human come first
// because their node counts are the limits for the later index checks.
std::string FindAvatarConstantFault(const AvatarConstant* c)
{
    if (!c)
        return "there is no constant";
    const Skeleton* avatar = c->m_AvatarSkeleton.Get();
    const uint32_t an = avatar ? avatar->m_Count : 0u;
    std::string fault = FindSkeletonFault(avatar);
    if (!fault.empty())
        return "the avatar skeleton: " + fault;
    fault = FindSkeletonFault(c->m_RootMotionSkeleton.Get());
    if (!fault.empty())
        return "the root-motion skeleton: " + fault;
    fault = FindHumanFault(c->m_Human.Get());
    if (!fault.empty())
        return "the human: " + fault;
    for (const SkeletonPose* p : {c->m_AvatarSkeletonPose.Get(), c->m_DefaultPose.Get()})
        if (p && (!ValidateSkeletonPose(p) || p->m_Count != an))
            return FormatLogString("%s has %u transforms for %u nodes", p == c->m_DefaultPose.Get() ? "the default pose" : "the avatar pose",
                                   p->m_Count, an);
    // Refuses a count without an array and an array without a count, so the loop never reads
    // through a null pointer. Entries run from -1, for no counterpart, to limit - 1: with 5 nodes,
    // -1 and 4 pass while -2 and 5 fail.
    auto indexFault = [](const char* name, uint32_t count, const OffsetPtr<int32_t>& arr, uint32_t limit) -> std::string {
        if ((count != 0) == arr.IsNull())
            return FormatLogString("%s does not match its count of %u", name, count);
        for (uint32_t i = 0; i < count; ++i)
            if (arr[i] < -1 || (arr[i] >= 0 && uint32_t(arr[i]) >= limit))
                return FormatLogString("%s entry %u names node %d of %u", name, i, arr[i], limit);
        return std::string();
    };
    const Human* h = c->m_Human.Get();
    const uint32_t hn = (h && h->m_Skeleton.Get()) ? h->m_Skeleton->m_Count : 0u;
    fault = indexFault("m_HumanSkeletonIndexArray", c->m_HumanSkeletonIndexCount, c->m_HumanSkeletonIndexArray, an);
    if (fault.empty())
        fault = indexFault("m_HumanSkeletonReverseIndexArray", c->m_HumanSkeletonReverseIndexCount, c->m_HumanSkeletonReverseIndexArray, hn);
    if (!fault.empty())
        return fault;
    if (IsHumanoid(c))
    {
        for (int32_t b = 0; b < kHumanBoneCount; ++b)
            if (IsRequiredHumanBone(b) && h->m_HumanBoneIndex[b] < 0)
                return FormatLogString("the human has no %s, which every humanoid needs", GetHumanBoneName(uint32_t(b)));
        // The output pose writes every human node into the avatar skeleton.
        if (c->m_HumanSkeletonIndexCount != hn)
            return FormatLogString("m_HumanSkeletonIndexArray has %u entries for %u human nodes", c->m_HumanSkeletonIndexCount, hn);
        if (an && c->m_HumanSkeletonReverseIndexCount != an)
            return FormatLogString("m_HumanSkeletonReverseIndexArray has %u entries for %u avatar nodes",
                                   c->m_HumanSkeletonReverseIndexCount, an);
        // The range check lets -1 through, but a humanoid cannot have it: BuildOutputSkeletonPose
        // takes entry 0 as the end of its chain and hands the map to the mapped copy.
        for (uint32_t i = 0; i < hn; ++i)
            if (c->m_HumanSkeletonIndexArray[i] < 0)
                return FormatLogString("human node %u has no avatar node", i);
    }
    const Skeleton* rm = c->m_RootMotionSkeleton.Get();
    const uint32_t rn = rm ? rm->m_Count : 0u;
    fault = indexFault("m_RootMotionSkeletonIndexArray", c->m_RootMotionSkeletonIndexCount, c->m_RootMotionSkeletonIndexArray, an);
    if (!fault.empty())
        return fault;
    if (c->m_RootMotionSkeletonIndexCount && c->m_RootMotionSkeletonIndexCount != rn)
        return FormatLogString("m_RootMotionSkeletonIndexArray has %u entries for %u root-motion nodes", c->m_RootMotionSkeletonIndexCount, rn);
    if (const SkeletonPose* rp = c->m_RootMotionSkeletonPose.Get())
        if (!ValidateSkeletonPose(rp) || rp->m_Count != rn)
            return FormatLogString("the root-motion pose has %u transforms for %u nodes", rp->m_Count, rn);
    if (c->m_RootMotionBoneIndex < -1 || (c->m_RootMotionBoneIndex >= 0 && uint32_t(c->m_RootMotionBoneIndex) >= an))
        return FormatLogString("m_RootMotionBoneIndex names node %d of %u", c->m_RootMotionBoneIndex, an);
    if (c->m_SkeletonNameIDCount && c->m_SkeletonNameIDCount != an)
        return FormatLogString("m_SkeletonNameIDArray has %u entries for %u nodes", c->m_SkeletonNameIDCount, an);
    return std::string();
}

// Upgrades by stored version: 1 or lower goes through both steps, 2 just through the reverse map,
// and 3 or higher changes nothing.
void ConvertAvatarConstant(AvatarConstant& c, int32_t version, memory::Allocator& alloc)
{
    const Skeleton* avatar = c.m_AvatarSkeleton.Get();
    if (version <= 1 && c.m_RootMotionBoneIndex != -1 && avatar)
    {
        // The root-motion skeleton becomes a node-for-node copy of the avatar skeleton, which is
        // why the index array below is the identity.
        Skeleton* rm = CreateSkeleton(avatar->m_Count, avatar->m_AxesCount, alloc);
        if (rm)
        {
            // The rebuilt records replace any stored ones, which go back to the block allocator.
            CopySkeleton(avatar, rm);
            // The stored record may be the avatar skeleton itself; destroying it then would free
            // what the constant still uses. The pose below is guarded in the same way.
            if (c.m_RootMotionSkeleton.Get() != avatar)
                DestroySkeleton(c.m_RootMotionSkeleton.Get(), alloc);
            c.m_RootMotionSkeleton.Set(rm);
            SkeletonPose* pose = CreateSkeletonPose(rm, alloc);
            if (pose && c.m_AvatarSkeletonPose.Get())
                SkeletonPoseCopy(c.m_AvatarSkeletonPose.Get(), pose);
            SkeletonPose* stored = c.m_RootMotionSkeletonPose.Get();
            if (stored != c.m_AvatarSkeletonPose.Get() && stored != c.m_DefaultPose.Get())
                DestroySkeletonPose(stored, alloc);
            c.m_RootMotionSkeletonPose.Set(pose);
            int32_t* index = alloc.ConstructArray<int32_t>(avatar->m_Count);
            for (uint32_t i = 0; index && i < avatar->m_Count; ++i)
                index[i] = int32_t(i);
            alloc.Destroy(c.m_RootMotionSkeletonIndexArray.Get());
            c.m_RootMotionSkeletonIndexArray.Set(index);
            // Falls to 0 when the allocation failed, so that the count still agrees with the null
            // array.
            c.m_RootMotionSkeletonIndexCount = index ? avatar->m_Count : 0u;
        }
    }
    if (version <= 2 && IsHumanoid(&c) && avatar)
    {
        int32_t* reverse = alloc.ConstructArray<int32_t>(avatar->m_Count);
        if (reverse)
        {
            for (uint32_t i = 0; i < avatar->m_Count; ++i)
                reverse[i] = -1;
            for (uint32_t i = 0; i < c.m_HumanSkeletonIndexCount; ++i)
            {
                const int32_t a = c.m_HumanSkeletonIndexArray[i];
                // Entries come from stored data, so the upper bound is tested as well before they
                // index reverse.
                if (a >= 0 && uint32_t(a) < avatar->m_Count)
                    reverse[a] = int32_t(i);
            }
            alloc.Destroy(c.m_HumanSkeletonReverseIndexArray.Get());
            c.m_HumanSkeletonReverseIndexArray.Set(reverse);
            c.m_HumanSkeletonReverseIndexCount = avatar->m_Count;
        }
    }
}

// [SECTION] Runtime records
AvatarInput* CreateAvatarInput(const AvatarConstant*, memory::Allocator& alloc) { return alloc.Construct<AvatarInput>(); }
void DestroyAvatarInput(AvatarInput* in, memory::Allocator& alloc) { alloc.Destroy(in); }
AvatarMemory* CreateAvatarMemory(const AvatarConstant*, memory::Allocator& alloc) { return alloc.Construct<AvatarMemory>(); }
void DestroyAvatarMemory(AvatarMemory* m, memory::Allocator& alloc) { alloc.Destroy(m); }

AvatarWorkspace* CreateAvatarWorkspace(const AvatarConstant* c, memory::Allocator& alloc)
{
    AvatarWorkspace* w = alloc.Construct<AvatarWorkspace>();
    // The three poses are sized for the human skeleton, not the avatar's. Other avatars get none,
    // which is why the steps test the pointers before use.
    if (w && IsHumanoid(c) && !c->m_AvatarSkeleton.IsNull())
    {
        const Skeleton* hs = c->m_Human->m_Skeleton.Get();
        w->localPose = CreateSkeletonPose(hs, alloc);
        w->globalPose = CreateSkeletonPose(hs, alloc);
        w->workPose = CreateSkeletonPose(hs, alloc);
    }
    return w;
}

void DestroyAvatarWorkspace(AvatarWorkspace* w, memory::Allocator& alloc)
{
    if (!w)
        return;
    DestroySkeletonPose(w->workPose, alloc);
    DestroySkeletonPose(w->globalPose, alloc);
    DestroySkeletonPose(w->localPose, alloc);
    alloc.Destroy(w);
}

namespace
{
MotionOutput* NewMotionOutput(memory::Allocator& alloc)
{
    MotionOutput* m = alloc.Construct<MotionOutput>();
    if (m)
        ResetMotionOutput(*m);
    return m;
}
HumanPose* NewHumanPose(memory::Allocator& alloc)
{
    HumanPose* p = static_cast<HumanPose*>(alloc.Allocate(sizeof(HumanPose), alignof(HumanPose)));
    if (p)
        ConstructHumanPose(p);
    return p;
}
}

AvatarOutput* CreateAvatarOutput(const AvatarConstant* c, bool writesTransforms, bool wantsRootMotion, memory::Allocator& alloc)
{
    AvatarOutput* o = alloc.Construct<AvatarOutput>();
    if (!o || !c)
        return o;
    const Skeleton* avatar = c->m_AvatarSkeleton.Get();
    const bool humanoid = !c->m_Human.IsNull();
    // At most one kind of pose is created: matrices when transforms are not written, otherwise a
    // transform pose, and that for humanoids alone. BuildOutputSkeletonPose picks its branch by
    // which one exists.
    if (!writesTransforms)
    {
        if (avatar && avatar->m_Count)
            o->skeletonMatrixPose = CreateSkeletonMatrixPose(avatar, alloc);
    }
    else if (humanoid && avatar && avatar->m_Count)
        o->skeletonPose = CreateSkeletonPose(avatar, alloc);
    // A non-human avatar with no root-motion bone gets no motion record unless the caller asks for
    // it. A human gets one regardless, since StepsApply requires it.
    if (!humanoid && c->m_RootMotionBoneIndex == -1 && !wantsRootMotion)
        return o;
    o->motionOutput = NewMotionOutput(alloc);
    if (humanoid)
    {
        o->secondHumanPose = NewHumanPose(alloc);
        o->humanPose = NewHumanPose(alloc);
    }
    return o;
}

void DestroyAvatarOutput(AvatarOutput* o, memory::Allocator& alloc)
{
    if (!o)
        return;
    // CreateAvatarOutput sets no values or mask, yet both are freed here: whoever stores them in
    // the output hands over ownership.
    DestroyValueArray(o->values, alloc);
    DestroyValueArrayMask(o->valueMask, alloc);
    DestroySkeletonPose(o->skeletonPose, alloc);
    DestroySkeletonMatrixPose(o->skeletonMatrixPose, alloc);
    alloc.Destroy(o->motionOutput);
    alloc.Destroy(o->humanPose);
    alloc.Destroy(o->secondHumanPose);
    alloc.Destroy(o);
}

AnimationGraphOutput* CreateAnimationGraphOutput(const ValueArrayConstant* constant, bool wantsRootMotion, bool isHuman,
                                                 bool withoutSecondPose, memory::Allocator& alloc)
{
    AnimationGraphOutput* o = alloc.Construct<AnimationGraphOutput>();
    if (!o)
        return nullptr;
    o->values = CreateValueArray(constant, alloc);
    o->valueMask = CreateValueArrayMask(constant, alloc);
    if (wantsRootMotion || isHuman)
        o->motionOutput = NewMotionOutput(alloc);
    if (isHuman)
    {
        o->humanPose = NewHumanPose(alloc);
        if (!withoutSecondPose)
            o->secondHumanPose = NewHumanPose(alloc);
    }
    return o;
}

void DestroyAnimationGraphOutput(AnimationGraphOutput* o, memory::Allocator& alloc)
{
    if (!o)
        return;
    DestroyValueArray(o->values, alloc);
    DestroyValueArrayMask(o->valueMask, alloc);
    alloc.Destroy(o->motionOutput);
    alloc.Destroy(o->humanPose);
    alloc.Destroy(o->secondHumanPose);
    alloc.Destroy(o);
}

void CopyAnimationGraphOutput(const AnimationGraphOutput& s, AnimationGraphOutput& d, bool wantsRootMotion, bool isHuman,
                              const HumanPoseMask& mask)
{
    // A part is copied only when both sides have it, so outputs created with different options can
    // be combined.
    if (s.values && d.values)
        ValueArrayCopy(s.values, d.values);
    if (s.valueMask && d.valueMask)
        CopyValueArrayMask(d.valueMask, s.valueMask);
    if (s.motionOutput && d.motionOutput)
        CopyMotionOutput(*d.motionOutput, *s.motionOutput, wantsRootMotion, isHuman, mask);
    if (!isHuman)
        return;
    if (s.humanPose && d.humanPose)
        CopyHumanPoseMasked(d.humanPose, s.humanPose, mask);
    if (d.secondHumanPose && s.secondHumanPose)
        CopyHumanPoseMasked(d.secondHumanPose, s.secondHumanPose, mask);
}

// [SECTION] Evaluation steps
namespace
{
bool StepsApply(const AvatarConstant& c, const AvatarOutput& o)
{
    return IsHumanoid(&c) && o.humanPose && o.motionOutput;
}

float4 AngleVector(const float4& r)
{
    // For a rotation about one axis, x / w is the tangent of half the angle, so twice the
    // arctangent gives the angle: 90 degrees about x has x = w, and atan(1) * 2 = 1.5708.
    // Replacing w = 0 avoids a division by zero.
    const float w = r.w == 0.0f ? 1e-6f : r.w;
    return float4(std::atan(r.x / w), std::atan(r.y / w), std::atan(r.z / w), 0) * 2.0f;
}

float WrapHalf(float a)
{
    const float pi = 3.14159274f, twoPi = 6.28318548f;
    // Wraps the angle to within pi of zero, then halves it. For a = 4, m is 7.1416; one turn comes
    // off, leaving 0.8584 - 3.1416 = -2.2832, and the result is -1.1416. Working on the magnitude
    // treats both signs alike.
    const float m = std::fabs(a) + pi;
    float w = (m - std::trunc(m / twoPi) * twoPi) - pi;
    if (a < 0.0f)
        w = -w;
    return std::clamp(w * 0.5f, -1.57079632f, 1.57079632f);
}

float FootSpeed(const xform& dX, const xform& goal, const xform& previous)
{
    // Moves the goal by the delta and measures how far it lies from the previous foot, in that
    // foot's own frame and scale. The result is a distance; EvaluateFeetPivot divides it by the
    // time step.
    const float4 p = dX.t + rotate(dX.q, dX.s * goal.t) - previous.t;
    const float4 d = safediv(rotate(qconj(previous.q), p), previous.s);
    return length3(d);
}
}

void EvaluateFeetPivot(const AvatarConstant& c, const AvatarInput& in, AvatarMemory& mem, AvatarWorkspace& ws, AvatarOutput& out)
{
    if (!StepsApply(c, out))
        return;
    MotionOutput& M = *out.motionOutput;
    const HumanPose& pose = *out.humanPose;
    const float dt = M.m_DeltaTime;
    xform dX = GetMotionDeltaX(M);
    float left = 0.0f, right = 0.0f;
    if (dt != 0.0f)
    {
        left = FootSpeed(dX, pose.m_GoalArray[0].m_X, M.m_PreviousLeftFootX) / dt;
        right = FootSpeed(dX, pose.m_GoalArray[1].m_X, M.m_PreviousRightFootX) / dt;
    }
    if (!mem.m_FirstEval)
    {
        // e is the old pivot as the motion's previous feet place it, and corr is how far that is
        // from the remembered one. Adding corr to the delta cancels the slide, in x and z only, so
        // height is untouched. The first evaluation has no remembered pivot and skips this.
        const float4 e = lerp(M.m_PreviousLeftFootX.t, M.m_PreviousRightFootX.t, mem.m_PivotWeight);
        const float4 corr = mem.m_Pivot - e;
        const float k = in.feetPivotActive * M.m_PositionXZWeight;
        dX.t = dX.t + rotate(dX.q, dX.s * float4(k * corr.x, 0, k * corr.z, 0));
        // Hands the corrected delta back, because ApplyAvatarRootMotion reads its delta from the
        // motion output again.
        SetMotionVelocity(M, dX);
    }
    const float s = left + right;
    // Leans toward the slower foot: speeds of 3 left and 1 right give 0.75 - 0.5 = 0.25, so at
    // full weight m_PivotWeight is 0.75 and the pivot sits three quarters of the way to the right
    // foot. Two resting feet give 0.5.
    const float r = s > 0.0f ? std::clamp(left / s, 0.0f, 1.0f) - 0.5f : 0.0f;
    mem.m_PivotWeight = 0.5f + r * M.m_PositionXZWeight;
    mem.m_Pivot = lerp(pose.m_GoalArray[0].m_X.t, pose.m_GoalArray[1].m_X.t, mem.m_PivotWeight);
    // Scaled after SetMotionVelocity, since ApplyAvatarRootMotion applies m_Scale itself; doing it
    // earlier would scale twice.
    dX.t = dX.t * c.m_Human->m_Scale;
    ws.motionX = mul(mem.m_AvatarX, dX);
}

void ApplyAvatarRootMotion(const AvatarConstant& c, const AvatarInput&, AvatarOutput& out, AvatarMemory& mem, AvatarWorkspace&)
{
    if (!out.motionOutput)
        return;
    xform dX = GetMotionDeltaX(*out.motionOutput);
    if (IsHumanoid(&c))
        dX.t = dX.t * c.m_Human->m_Scale;
    mem.m_AvatarX = mul(mem.m_AvatarX, dX);
}

void StabilizeFoot(int32_t side, const AvatarConstant& c, const AvatarInput& in, AvatarMemory& mem, AvatarWorkspace& ws,
                   AvatarOutput& out)
{
    if (!StepsApply(c, out))
        return;
    HumanGoal& G = out.humanPose->m_GoalArray[side == 0 ? 0 : 1];
    xform& F = side == 0 ? mem.m_LeftFootX : mem.m_RightFootX;
    const MotionOutput& M = *out.motionOutput;
    const float linear = side == 0 ? M.m_FootSpeed.x : M.m_FootSpeed.z;
    const float angular = side == 0 ? M.m_FootSpeed.y : M.m_FootSpeed.w;
    const float dt = in.deltaTime;
    // Set even when nothing is held, so that the foot goals take part in the solve.
    // PrepareHumanGoals clears the weights before calling here.
    G.m_WeightT = G.m_WeightR = 1.0f;
    // Holding the feet divides by the time step: a zero (or negative, or NaN) step holds nothing.
    if (in.stabilizeFeet && !mem.m_FirstEval && dt > 0.0f)
    {
        // ws.motionX is where the animation's motion would put the avatar. Its difference from the
        // actual m_AvatarX is movement the animation does not account for, and the feet may move
        // that much faster.
        const float4 R = qmul(qconj(mem.m_AvatarX.q), ws.motionX.q);
        const float4 a = AngleVector(R);
        float4 D = rotate(qconj(F.q), G.m_X.t - F.t);
        const float g = length3(D);
        float4 J = qmul(qconj(F.q), G.m_X.q);
        float4 L = AngleVector(J);
        const float l = length3(L);
        if (g > 0.0f)
        {
            // Speeds up to 0.1, and NaN, hold the foot still; above 1 the allowance doubles to let
            // the foot catch up.
            float v = length3(rotate(qconj(mem.m_AvatarX.q), ws.motionX.t - mem.m_AvatarX.t)) / dt + linear;
            if (!(v > 0.1f))
                v = 0.0f;
            if (v > 1.0f)
                v *= 2.0f;
            // The speed that would close the whole gap in this step. A gap of 0.1 in 0.02 s needs
            // 5; with v = 0.5 the foot covers a tenth of it, 0.01, which is v * dt.
            const float limit = g / dt;
            D = D * (std::min(v, limit) / limit);
        }
        if (l > 0.0f)
        {
            float u = length3(a) / dt + angular;
            if (!(u > 0.17453292f))
                u = 0.0f;
            if (u > 1.7453292f)
                u *= 2.0f;
            const float limit = l / dt;
            L = L * (std::min(u, limit) / limit);
            const float hx = WrapHalf(L.x), hy = WrapHalf(L.y), hz = WrapHalf(L.z);
            // Inverse of AngleVector: the tangents of the half angles with w = 1, then normalised.
            J = qnormalize(float4(fast_sin(hx) / fast_cos(hx), fast_sin(hy) / fast_cos(hy), fast_sin(hz) / fast_cos(hz), 1));
        }
        // The translation must come first, since the step is expressed in the foot's old rotation.
        F.t = F.t + rotate(F.q, F.s * D);
        F.q = qmul(F.q, J);
        G.m_X = xform(F.t, F.q, F.s);
    }
    // Shifts the goal along the foot's z axis, with opposite signs for left and right; clearing y
    // below keeps this from tilting the foot's offset up or down.
    const float k = (side == 0 ? -1.0f : 1.0f) * c.m_Human->m_Scale * c.m_Human->m_FeetSpacing;
    float4 r = rotate(G.m_X.q, float4(0, 0, k, 0));
    r.y = 0.0f;
    G.m_X.t = G.m_X.t + mem.m_AvatarX.s * r;
}

void PrepareHumanGoals(const AvatarConstant& c, const AvatarInput& in, AvatarOutput& out, AvatarMemory& mem,
                       AvatarWorkspace& ws, bool useMainPose)
{
    if (!StepsApply(c, out) || !out.secondHumanPose || !ws.localPose || !ws.globalPose)
        return;
    const xform A = mem.m_AvatarX;
    HumanPose temp;
    const HumanPose* goalSource = nullptr;
    if (useMainPose)
        CopyHumanPose(out.secondHumanPose, out.humanPose, false);
    else
    {
        // The goals come from a copy of the main pose, because out.humanPose is itself an argument
        // of the conversion call. With useMainPose the second pose is overwritten by the main one
        // instead.
        ConstructHumanPose(&temp);
        CopyHumanPose(&temp, out.humanPose, false);
        goalSource = &temp;
    }
    HumanPoseToSkeletonPose(*c.m_Human, *out.secondHumanPose, goalSource, A, *out.humanPose, *ws.localPose, *ws.globalPose);
    HumanPose& P = *out.humanPose;
    // Clearing has to precede StabilizeFoot, which sets the foot weights to 1. Without ikOnFeet no
    // goal has weight at this point.
    for (HumanGoal& g : P.m_GoalArray)
        g.m_WeightT = g.m_WeightR = g.m_HintWeightT = 0.0f;
    P.m_LookAtWeight = float4(0, 0, 0, 0);
    if (in.ikOnFeet)
    {
        StabilizeFoot(0, c, in, mem, ws, out);
        StabilizeFoot(1, c, in, mem, ws, out);
    }
}

void SolveHumanIK(const AvatarConstant& c, const AvatarInput&, AvatarOutput& out, AvatarMemory& mem, AvatarWorkspace& ws,
                  bool hintsWanted)
{
    if (!StepsApply(c, out) || !ws.localPose || !ws.globalPose || !ws.workPose)
        return;
    HumanPose& P = *out.humanPose;
    const Human& h = *c.m_Human;
    const bool ik = HumanPoseNeedsIK(P);
    ws.localPose->m_X[0] = P.m_RootX;
    if (ik || hintsWanted)
    {
        SkeletonPoseComputeGlobal(h.m_Skeleton.Get(), ws.localPose, ws.globalPose);
        // Hints are read before the solve, so they describe the pose as it was animated.
        if (hintsWanted)
            for (int g = 0; g < kGoalCount; ++g)
                P.m_GoalArray[g].m_HintT = GetHintPosition(h, *ws.globalPose, g);
        if (ik)
            SolveHumanIK(h, P, *ws.localPose, *ws.globalPose, *ws.workPose);
    }
    // The final goals become the held feet that StabilizeFoot starts from next time.
    mem.m_LeftFootX = P.m_GoalArray[0].m_X;
    mem.m_RightFootX = P.m_GoalArray[1].m_X;
    for (HumanGoal& g : P.m_GoalArray)
        g.m_WeightT = g.m_WeightR = g.m_HintWeightT = 0.0f;
    P.m_LookAtWeight = float4(0, 0, 0, 0);
}

void BuildOutputSkeletonPose(const AvatarConstant& c, const AvatarInput&, AvatarOutput& out, AvatarMemory& mem,
                             AvatarWorkspace& ws)
{
    if (!IsHumanoid(&c) || !ws.localPose || !ws.globalPose || !ws.workPose || c.m_HumanSkeletonIndexCount == 0)
        return;
    const Human& h = *c.m_Human;
    const Skeleton* hs = h.m_Skeleton.Get();
    const Skeleton* as = c.m_AvatarSkeleton.Get();
    const int32_t* map = c.m_HumanSkeletonIndexArray.Get();
    const int32_t e = map[0];
    if (!as || e < 0 || uint32_t(e) >= as->m_Count)
        return;
    SkeletonPose& P = *ws.globalPose;
    // P uses the global pose's buffer but starts out with local transforms; working on a copy
    // keeps the twist changes out of ws.localPose.
    SkeletonPoseCopy(ws.localPose, &P);
    DistributeTwists(h, P, *ws.workPose);
    const int32_t p1 = hs->m_Count > 1 ? hs->m_Node[1].m_ParentId : -1;
    if (SkeletonPose* X = out.skeletonPose)
    {
        // Avatar nodes without a human counterpart keep this stored pose.
        if (c.m_AvatarSkeletonPose.Get())
            SkeletonPoseCopy(c.m_AvatarSkeletonPose.Get(), X);
        X->m_X[0] = mem.m_AvatarX;
        // Entry 0 is about to be replaced by the avatar's node e, so node 1 first leaves its
        // parent's space and is later expressed against the new parent, which keeps it in place.
        // By translation alone, with node 0 as parent: 1 and 2 make 3, and a new parent at 0.5
        // gives 2.5.
        if (hs->m_Count > 1 && p1 >= 0)
            P.m_X[1] = mul(P.m_X[p1], P.m_X[1]);
        SkeletonPoseComputeGlobalChain(as, X, X, e, -1);
        P.m_X[0] = X->m_X[e];
        SkeletonPoseComputeLocalChain(as, X, X, e, -1);
        if (hs->m_Count > 1 && p1 >= 0)
            P.m_X[1] = invmul(P.m_X[p1], P.m_X[1]);
        // The local value of e goes into entry 0, so that the mapped copy writes it back
        // unchanged.
        P.m_X[0] = X->m_X[e];
        SkeletonPoseCopyMapped(&P, X, std::min(hs->m_Count, c.m_HumanSkeletonIndexCount), map);
    }
    else if (SkeletonMatrixPose* M = out.skeletonMatrixPose)
    {
        // Same sequence as above in matrices; just node e is converted back, because P stays in
        // transforms.
        if (c.m_AvatarSkeletonPose.Get())
            SkeletonPoseToMatrixPose(c.m_AvatarSkeletonPose.Get(), M);
        M->m_X[0] = XFormToMatrix(mem.m_AvatarX);
        if (hs->m_Count > 1 && p1 >= 0)
            P.m_X[1] = mul(P.m_X[p1], P.m_X[1]);
        SkeletonMatrixPoseComputeGlobalChain(as, M, M, e, -1);
        P.m_X[0] = MatrixToXForm(M->m_X[e]);
        SkeletonMatrixPoseComputeLocalChain(as, M, M, e, -1);
        if (hs->m_Count > 1 && p1 >= 0)
            P.m_X[1] = invmul(P.m_X[p1], P.m_X[1]);
        P.m_X[0] = MatrixToXForm(M->m_X[e]);
        SkeletonPoseToMatrixPoseMapped(&P, M, std::min(hs->m_Count, c.m_HumanSkeletonIndexCount), map);
    }
}
}
