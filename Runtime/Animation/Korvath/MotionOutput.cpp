/*
 * Blends root-motion results field by field. A weighted mix runs in a fixed order:
 * ClearMotionOutput on the accumulator, AddWeightedMotionOutput for each source, then
 * NormalizeMotionOutput with the sum of the weights; LerpMotionOutput mixes two results in place
 * without that sequence. Copying, adding, normalizing and lerping pick their fields by the
 * root-motion flag, the human flag and the pose mask, so a mix must pass the same three at each
 * step. The last functions turn a frame's delta into velocities and back through m_DeltaTime,
 * which must be set first.
 */
#include "Runtime/Animation/Korvath/MotionOutput.h"

#include <algorithm>
#include <cmath>

namespace korvath
{
using namespace math;

namespace
{
// Start value for sums: the quaternion is all zero, not identity, so it adds nothing to the
// result. It is no valid rotation until NormalizeMotionOutput has run. Scale is one because AddX
// never adds scale.
const xform kClearX(float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(1, 1, 1, 1));

// Velocities and gravity weight serve both generic root motion and the human root, so either one
// selects them. The mask counts only for humans.
bool RootGroup(bool hasRootMotion, bool isHuman, const HumanPoseMask& mask)
{
    return hasRootMotion || (isHuman && mask.Test(kMaskRootBit));
}

float4 Max4(const float4& a, const float4& b)
{
    return float4(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w));
}

void AddX(xform& a, const xform& s, float w)
{
    // q and -q are the same rotation, so the source goes through qalign against the running sum
    // before it is added; otherwise equal rotations of opposite sign could cancel out.
    a.t += s.t * w;
    a.q += qalign(a.q, s.q) * w;
}

void LerpX(xform& a, const xform& b, float w)
{
    a.t = lerp(a.t, b.t, w);
    a.q = qnlerp(a.q, b.q, w);
    a.s = lerp(a.s, b.s, w);
}
}

void ResetMotionOutput(MotionOutput& o)
{
    o.m_DeltaTime = 0.0f;
    o.m_Velocity = o.m_AngularVelocity = float4(0, 0, 0, 0);
    o.m_MotionX = o.m_MotionStartX = o.m_MotionStopX = xform();
    o.m_PreviousRootX = o.m_PreviousLeftFootX = o.m_PreviousRightFootX = o.m_TargetX = xform();
    o.m_GravityWeight = o.m_PositionXZWeight = 0.0f;
}

// Leaves m_DeltaTime alone, so a frame time set before the mix still serves the velocity functions
// afterwards.
void ClearMotionOutput(MotionOutput& o)
{
    o.m_Velocity = o.m_AngularVelocity = float4(0, 0, 0, 0);
    o.m_MotionX = o.m_MotionStartX = o.m_MotionStopX = kClearX;
    o.m_PreviousRootX = o.m_PreviousLeftFootX = o.m_PreviousRightFootX = o.m_TargetX = kClearX;
    o.m_GravityWeight = o.m_PositionXZWeight = 0.0f;
    o.m_FootSpeed = float4(0, 0, 0, 0);
}

void CopyMotionOutput(MotionOutput& d, const MotionOutput& s, bool hasRootMotion, bool isHuman, const HumanPoseMask& mask)
{
    if (RootGroup(hasRootMotion, isHuman, mask))
    {
        d.m_Velocity = s.m_Velocity;
        d.m_AngularVelocity = s.m_AngularVelocity;
        d.m_GravityWeight = s.m_GravityWeight;
        // The human root bit alone brings in the velocities but not the motion transforms, which
        // need real root motion.
        if (hasRootMotion)
        {
            d.m_MotionX = s.m_MotionX;
            d.m_MotionStartX = s.m_MotionStartX;
            d.m_MotionStopX = s.m_MotionStopX;
        }
    }
    if (!isHuman)
        return;
    if (mask.Test(kMaskRootBit))
    {
        d.m_PreviousRootX = s.m_PreviousRootX;
        d.m_TargetX = s.m_TargetX;
    }
    if (HumanPoseMaskHasLeftFootGoal(mask))
        d.m_PreviousLeftFootX = s.m_PreviousLeftFootX;
    if (HumanPoseMaskHasRightFootGoal(mask))
        d.m_PreviousRightFootX = s.m_PreviousRightFootX;
    // These two depend only on the human flag, not on any mask bit.
    d.m_PositionXZWeight = s.m_PositionXZWeight;
    d.m_FootSpeed = s.m_FootSpeed;
}

void AddWeightedMotionOutput(MotionOutput& a, const MotionOutput& s, bool hasRootMotion, bool isHuman,
                             const HumanPoseMask& mask, float w)
{
    if (RootGroup(hasRootMotion, isHuman, mask))
    {
        a.m_Velocity += s.m_Velocity * w;
        a.m_AngularVelocity += s.m_AngularVelocity * w;
        a.m_GravityWeight += s.m_GravityWeight * w;
        if (hasRootMotion)
        {
            AddX(a.m_MotionX, s.m_MotionX, w);
            AddX(a.m_MotionStartX, s.m_MotionStartX, w);
            AddX(a.m_MotionStopX, s.m_MotionStopX, w);
        }
    }
    if (!isHuman)
        return;
    if (mask.Test(kMaskRootBit))
    {
        AddX(a.m_PreviousRootX, s.m_PreviousRootX, w);
        AddX(a.m_TargetX, s.m_TargetX, w);
    }
    if (HumanPoseMaskHasLeftFootGoal(mask))
        AddX(a.m_PreviousLeftFootX, s.m_PreviousLeftFootX, w);
    if (HumanPoseMaskHasRightFootGoal(mask))
        AddX(a.m_PreviousRightFootX, s.m_PreviousRightFootX, w);
    a.m_PositionXZWeight += s.m_PositionXZWeight * w;
    // Foot speed ignores the weight and keeps the largest value per component: 0.2 and 0.8 give
    // 0.8 at any weights.
    a.m_FootSpeed = Max4(a.m_FootSpeed, s.m_FootSpeed);
}

// W is the sum of the weights added. Only the two scalar weights are divided by it; velocities and
// translations stay plain sums, so missing weight counts as no motion. With one source at weight
// 0.5, a gravity weight of 1 sums to 0.5 and returns to 1, while a velocity of 2 stays at 1.
void NormalizeMotionOutput(MotionOutput& a, bool hasRootMotion, bool isHuman, const HumanPoseMask& mask, float W)
{
    if (RootGroup(hasRootMotion, isHuman, mask) && W > 0.0f)
        a.m_GravityWeight /= W;
    // The missing weight is filled with identity rotation. W = 0.25 adds (0, 0, 0, 0.75) to each
    // quaternion; W = 0 turns a cleared one into exact identity instead of normalizing a zero
    // vector; W of 1 or more adds nothing.
    const float m = std::clamp(1.0f - W, 0.0f, 1.0f);
    const float4 c(0, 0, 0, m);
    if (hasRootMotion)
    {
        a.m_MotionX.q = qnormalize(a.m_MotionX.q + c);
        a.m_MotionStartX.q = qnormalize(a.m_MotionStartX.q + c);
        a.m_MotionStopX.q = qnormalize(a.m_MotionStopX.q + c);
    }
    if (isHuman)
    {
        if (mask.Test(kMaskRootBit))
        {
            a.m_PreviousRootX.q = qnormalize(a.m_PreviousRootX.q + c);
            a.m_TargetX.q = qnormalize(a.m_TargetX.q + c);
        }
        if (HumanPoseMaskHasLeftFootGoal(mask))
            a.m_PreviousLeftFootX.q = qnormalize(a.m_PreviousLeftFootX.q + c);
        if (HumanPoseMaskHasRightFootGoal(mask))
            a.m_PreviousRightFootX.q = qnormalize(a.m_PreviousRightFootX.q + c);
        if (W > 0.0f)
            a.m_PositionXZWeight /= W;
    }
}

void LerpMotionOutput(MotionOutput& a, const MotionOutput& b, bool hasRootMotion, bool isHuman, const HumanPoseMask& mask,
                      float w)
{
    // The negated test also sends a NaN weight to the copy. Weights below zero are not clamped.
    if (!(w < 1.0f))
    {
        CopyMotionOutput(a, b, hasRootMotion, isHuman, mask);
        return;
    }
    if (RootGroup(hasRootMotion, isHuman, mask))
    {
        a.m_Velocity = lerp(a.m_Velocity, b.m_Velocity, w);
        a.m_AngularVelocity = lerp(a.m_AngularVelocity, b.m_AngularVelocity, w);
        a.m_GravityWeight += w * (b.m_GravityWeight - a.m_GravityWeight);
        if (hasRootMotion)
        {
            LerpX(a.m_MotionX, b.m_MotionX, w);
            LerpX(a.m_MotionStartX, b.m_MotionStartX, w);
            LerpX(a.m_MotionStopX, b.m_MotionStopX, w);
        }
    }
    if (!isHuman)
        return;
    if (mask.Test(kMaskRootBit))
    {
        LerpX(a.m_PreviousRootX, b.m_PreviousRootX, w);
        LerpX(a.m_TargetX, b.m_TargetX, w);
    }
    if (HumanPoseMaskHasLeftFootGoal(mask))
        LerpX(a.m_PreviousLeftFootX, b.m_PreviousLeftFootX, w);
    if (HumanPoseMaskHasRightFootGoal(mask))
        LerpX(a.m_PreviousRightFootX, b.m_PreviousRightFootX, w);
    a.m_PositionXZWeight += w * (b.m_PositionXZWeight - a.m_PositionXZWeight);
    a.m_FootSpeed = Max4(a.m_FootSpeed, b.m_FootSpeed);
}

float4 GetMotionDeltaTranslation(const MotionOutput& o)
{
    return o.m_Velocity * o.m_DeltaTime;
}

float4 GetMotionDeltaRotation(const MotionOutput& o)
{
    float4 v = o.m_AngularVelocity * o.m_DeltaTime;
    v.w = 0.0f;
    // The angular velocity is a rotation vector, so its length over the frame is the angle and its
    // direction the axis.
    const float angle = length3(v);
    // Catches zero, NaN and infinite angles before the division below and returns identity.
    if (!(angle > 0.0f) || !std::isfinite(angle))
        return float4(0, 0, 0, 1);
    const float h = angle * 0.5f;
    // Dividing by the angle makes v a unit axis in the same step. For v = (0, 1.5708, 0), s is
    // 0.7071 / 1.5708 = 0.4502 and the result is (0, 0.7071, 0, 0.7071).
    const float s = fast_sin(h) / angle;
    return float4(v.x * s, v.y * s, v.z * s, fast_cos(h));
}

xform GetMotionDeltaX(const MotionOutput& o)
{
    return xform(GetMotionDeltaTranslation(o), GetMotionDeltaRotation(o), float4(1, 1, 1, 1));
}

void SetMotionVelocity(MotionOutput& o, const xform& delta)
{
    o.m_Velocity = o.m_DeltaTime != 0.0f ? delta.t * (1.0f / o.m_DeltaTime) : float4(0, 0, 0, 0);
}

void SetMotionAngularVelocity(MotionOutput& o, const float4& deltaQ)
{
    const float4 q = qnormalize(deltaQ);
    // The vector part of a unit quaternion has the length of the sine of half the angle. For (0,
    // 0.7071, 0, 0.7071) the angle is 1.5708, and a delta time of 0.5 gives 3.1416 about y.
    const float s = length3(q);
    float4 aa(0, 0, 0, 0);
    if (s > 0.0f)
    {
        const float angle = 2.0f * fast_asin(s);
        aa = float4(q.x * angle / s, q.y * angle / s, q.z * angle / s, 0);
    }
    o.m_AngularVelocity = o.m_DeltaTime != 0.0f ? aa * (1.0f / o.m_DeltaTime) : float4(0, 0, 0, 0);
}

void SetMotionVelocities(MotionOutput& o, const xform& delta)
{
    SetMotionVelocity(o, delta);
    SetMotionAngularVelocity(o, delta.q);
}
}
