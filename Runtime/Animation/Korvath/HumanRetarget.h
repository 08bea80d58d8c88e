// Retargeting of a muscle-space human pose onto one avatar's human skeleton, the twist
// distribution, the limb goal solver and the two-bone chain steps it uses.
#pragma once

#include "Runtime/Animation/Korvath/Human.h"
#include "Runtime/Animation/Korvath/Skeleton.h"

namespace korvath
{
// Callers pass a human that passed ValidateHuman, and poses with one element per human skeleton node.
void HumanPoseToSkeletonPose(const Human& human, const HumanPose& pose, const HumanPose* secondPose, const xform& avatarX,
                             HumanPose& workPose, SkeletonPose& localPose, SkeletonPose& globalPose);
xform ComputeBodyX(const Human& human, const SkeletonPose& globalPose);
float4 GetBodyPartCenter(const Human& human, const SkeletonPose& globalPose, int32_t bone);
float4 ComputeBodyRotation(const Human& human, const SkeletonPose& globalPose);
void FoldMissingBoneMuscles(const Human& human, HumanPose& pose);
void MusclesToSkeletonPose(const Human& human, const HumanPose& pose, SkeletonPose& localPose);
void BoneMusclesToSkeletonPose(const Human& human, const HumanPose& pose, SkeletonPose& localPose, int32_t bone);
void ApplyTranslationDoF(const Human& human, const HumanPose& pose, SkeletonPose& localPose, SkeletonPose& globalPose);
void DistributeTwists(const Human& human, SkeletonPose& localPose, SkeletonPose& globalPose);
void TwistSolve(const Human& human, SkeletonPose& localPose, SkeletonPose& globalPose, int32_t boneA, int32_t boneB, float weight);

// Skeleton chain operations used by retargeting and inverse kinematics.
float4 SkeletonAlignBoneAxis(const Skeleton* skeleton, const float4& reference, float4& q, int32_t node, const float4& fallback);
void TwoBoneStretch(const Skeleton* skeleton, int32_t a, int32_t b, int32_t c, const float4& goal, float stretch,
                    SkeletonPose& localPose, SkeletonPose& globalPose);
void TwoBoneSolve(const Skeleton* skeleton, int32_t a, int32_t b, int32_t c, const float4& goal, SkeletonPose& localPose,
                  SkeletonPose& globalPose, float weight);
void TwoBoneHint(const Skeleton* skeleton, int32_t a, int32_t b, int32_t c, const float4& hint, SkeletonPose& localPose,
                 SkeletonPose& globalPose, float weight, float thresholdFactor);

// The goal solver: look-at over spine, chest, neck, head and eyes, then the limb goal positions,
// hints and rotations of the avatar-space pose. globalPose must hold the globals of localPose;
// scratchPose is working space of the same skeleton.
void SolveHumanIK(const Human& human, HumanPose& pose, SkeletonPose& localPose, SkeletonPose& globalPose,
                  SkeletonPose& scratchPose);
float4 LookAtRotation(const float4& pivot, const float4& gazeOrigin, const float4& gazeRotation, const float4& direction,
                      const float4& target, float weight);
void SetGoalRotation(const Human& human, const float4& rotation, int32_t goal, SkeletonPose& localPose,
                     SkeletonPose& globalPose, SkeletonPose& scratchPose);
void TransferTwist(const Human& human, SkeletonPose& localPose, SkeletonPose& scratchPose, int32_t middleBone, int32_t endBone,
                   int32_t passes, float thresholdDegrees);
float4 GetHintPosition(const Human& human, const SkeletonPose& globalPose, int32_t goal);
bool HumanPoseNeedsIK(const HumanPose& pose);
}
