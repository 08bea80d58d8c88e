// Root-motion result of one clip evaluation and of every mixing step above it.
#pragma once

#include "Runtime/Animation/Korvath/Human.h"
#include "Runtime/Animation/Korvath/KorvathMath.h"

namespace korvath
{
// The mixing functions touch only the fields their flags and mask select; the others keep what the
// destination held before.
struct alignas(16) MotionOutput
{
    // Divides a delta into velocities and multiplies it back; at zero the velocity setters store
    // zero.
    float m_DeltaTime = 0.0f;
    float4 m_Velocity;
    // Axis times angle in radians, per unit of m_DeltaTime, with w at zero.
    float4 m_AngularVelocity;
    xform m_PreviousMotionX;
    xform m_MotionX;
    xform m_MotionStartX;
    xform m_MotionStopX;
    xform m_PreviousRootX;
    xform m_PreviousLeftFootX;
    xform m_PreviousRightFootX;
    xform m_TargetX;
    // Brought back to an average by division through the weight sum, unlike the velocities.
    float m_GravityWeight = 0.0f;
    float m_PositionXZWeight = 0.0f;
    // Mixed by maximum per component, not by weight.
    float4 m_FootSpeed;
};

void ResetMotionOutput(MotionOutput& out);
void ClearMotionOutput(MotionOutput& out);
void CopyMotionOutput(MotionOutput& dst, const MotionOutput& src, bool hasRootMotion, bool isHuman, const HumanPoseMask& mask);
void AddWeightedMotionOutput(MotionOutput& acc, const MotionOutput& src, bool hasRootMotion, bool isHuman,
                             const HumanPoseMask& mask, float weight);
// Call once, after the last AddWeightedMotionOutput; a second call would divide the scalar weights
// again.
void NormalizeMotionOutput(MotionOutput& acc, bool hasRootMotion, bool isHuman, const HumanPoseMask& mask, float weightSum);
void LerpMotionOutput(MotionOutput& a, const MotionOutput& b, bool hasRootMotion, bool isHuman, const HumanPoseMask& mask,
                      float weight);
float4 GetMotionDeltaTranslation(const MotionOutput& out);
float4 GetMotionDeltaRotation(const MotionOutput& out);
xform GetMotionDeltaX(const MotionOutput& out);
void SetMotionVelocity(MotionOutput& out, const xform& delta);
void SetMotionAngularVelocity(MotionOutput& out, const float4& deltaQ);
void SetMotionVelocities(MotionOutput& out, const xform& delta);
}
