// Humanoid description (bone slots mapped onto a skeleton) and the human pose in muscle space
// with its mask and blend operations. Numbering: 24 bones, 52 muscles, 4 goals, 7 translation
// slots, 15 bones and 20 finger muscles per hand.
#pragma once

#include <cstdint>

#include "Runtime/Animation/Korvath/KorvathMath.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Animation/Korvath/KorvathTransfer.h"
#include "Runtime/Animation/Korvath/Skeleton.h"

namespace korvath
{
// These counts size the fixed arrays that are transferred, so changing one changes the stored
// layout. 15 hand bones are 5 fingers times 3 phalanges, and 20 finger muscles are 5 fingers times
// 4 kinds.
enum
{
    kHumanBoneCount = 24,
    kMuscleCount = 52,
    kGoalCount = 4,
    kTDoFCount = 7,
    kHandBoneCount = 15,
    kFingerMuscleCount = 20,
    kFingerCount = 5,
    kPhalangeCount = 3,
    kFingerMuscleKinds = 4
};

// The values, 0 for hips to 23 for jaw, index the per-bone arrays of Human and the tables in
// Human.cpp. Inserting or moving an entry shifts all of them.
enum HumanBone
{
    kHips = 0, kLeftUpperLeg, kRightUpperLeg, kLeftLowerLeg, kRightLowerLeg, kLeftFoot, kRightFoot, kSpine, kChest,
    kNeck, kHead, kLeftShoulder, kRightShoulder, kLeftUpperArm, kRightUpperArm, kLeftLowerArm, kRightLowerArm,
    kLeftHand, kRightHand, kLeftToes, kRightToes, kLeftEye, kRightEye, kJaw
};

struct Hand
{
    static const char* GetTypeString() { return "Hand"; }
    // Skeleton node per joint, at 3 * finger + phalanx, or -1 when unmapped. The distal joint of
    // the ring finger (finger 3) is at 3 * 3 + 2 = 11.
    int32_t m_HandBoneIndex[kHandBoneCount];
    Hand();

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_STATIC_ARRAY(transfer, m_HandBoneIndex, "m_HandBoneIndex");
    }
};

struct Handle
{
    static const char* GetTypeString() { return "Handle"; }
    xform m_X;
    // Starts at the largest unsigned value, which lies outside the bone slots 0-23.
    uint32_t m_ParentHumanIndex = 0xFFFFFFFFu;
    uint32_t m_ID = 0xFFFFFFFFu;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_X, "m_X");
        transfer.Transfer(m_ParentHumanIndex, "m_ParentHumanIndex");
        transfer.Transfer(m_ID, "m_ID");
    }
};

struct Collider
{
    static const char* GetTypeString() { return "Collider"; }
    xform m_X;
    uint32_t m_Type = 1;
    uint32_t m_XMotionType = 0, m_YMotionType = 0, m_ZMotionType = 0;
    // Only x has a lower limit of its own; y and z store just a maximum.
    float m_MinLimitX = 0, m_MaxLimitX = 0, m_MaxLimitY = 0, m_MaxLimitZ = 0;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_X, "m_X");
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_XMotionType, "m_XMotionType");
        transfer.Transfer(m_YMotionType, "m_YMotionType");
        transfer.Transfer(m_ZMotionType, "m_ZMotionType");
        transfer.Transfer(m_MinLimitX, "m_MinLimitX");
        transfer.Transfer(m_MaxLimitX, "m_MaxLimitX");
        transfer.Transfer(m_MaxLimitY, "m_MaxLimitY");
        transfer.Transfer(m_MaxLimitZ, "m_MaxLimitZ");
    }
};

// One block described through relative pointers to the skeleton, its pose, hands, handles and
// colliders. Run FindHumanFault on loaded data before using the index arrays, because they are
// plain numbers that could point outside their targets.
struct alignas(16) Human
{
    static const char* GetTypeString() { return "Human"; }
    xform m_RootX;
    OffsetPtr<Skeleton> m_Skeleton;
    OffsetPtr<SkeletonPose> m_SkeletonPose;
    OffsetPtr<Hand> m_LeftHand;
    OffsetPtr<Hand> m_RightHand;
    uint32_t m_HandlesCount = 0;
    OffsetPtr<Handle> m_Handles;
    uint32_t m_ColliderCount = 0;
    OffsetPtr<Collider> m_ColliderArray;
    // Skeleton node for each HumanBone slot, -1 when the bone is absent. Only some slots may be
    // absent in a usable humanoid; IsRequiredHumanBone tells which must be filled.
    int32_t m_HumanBoneIndex[kHumanBoneCount];
    // Shares of the body mass. The constructor makes them add up to 1; transferred data replaces
    // them as stored.
    float m_HumanBoneMass[kHumanBoneCount];
    // For each bone slot, an index into m_ColliderArray below m_ColliderCount, or -1 for none.
    int32_t m_ColliderIndex[kHumanBoneCount];
    float m_Scale = 1.0f;
    float m_ArmTwist = 0.5f;
    float m_ForeArmTwist = 0.5f;
    float m_UpperLegTwist = 0.5f;
    float m_LegTwist = 0.5f;
    float m_ArmStretch = 0.05f;
    float m_LegStretch = 0.05f;
    float m_FeetSpacing = 0.0f;
    // Separate from the m_LeftHand and m_RightHand pointers. FindHumanFault goes by the pointers,
    // so these flags do not affect which hands are checked.
    bool m_HasLeftHand = false;
    bool m_HasRightHand = false;
    bool m_HasTDoF = false;

    Human();

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_RootX, "m_RootX");
        transfer.Transfer(m_Skeleton, "m_Skeleton");
        transfer.Transfer(m_SkeletonPose, "m_SkeletonPose");
        transfer.Transfer(m_LeftHand, "m_LeftHand");
        transfer.Transfer(m_RightHand, "m_RightHand");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_HandlesCount, m_Handles, "m_Handles");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ColliderCount, m_ColliderArray, "m_ColliderArray");
        KORVATH_TRANSFER_STATIC_ARRAY(transfer, m_HumanBoneIndex, "m_HumanBoneIndex");
        KORVATH_TRANSFER_STATIC_ARRAY(transfer, m_HumanBoneMass, "m_HumanBoneMass");
        KORVATH_TRANSFER_STATIC_ARRAY(transfer, m_ColliderIndex, "m_ColliderIndex");
        transfer.Transfer(m_Scale, "m_Scale");
        transfer.Transfer(m_ArmTwist, "m_ArmTwist");
        transfer.Transfer(m_ForeArmTwist, "m_ForeArmTwist");
        transfer.Transfer(m_UpperLegTwist, "m_UpperLegTwist");
        transfer.Transfer(m_LegTwist, "m_LegTwist");
        transfer.Transfer(m_ArmStretch, "m_ArmStretch");
        transfer.Transfer(m_LegStretch, "m_LegStretch");
        transfer.Transfer(m_FeetSpacing, "m_FeetSpacing");
        transfer.Transfer(m_HasLeftHand, "m_HasLeftHand");
        transfer.Transfer(m_HasRightHand, "m_HasRightHand");
        transfer.Transfer(m_HasTDoF, "m_HasTDoF");
        // Closes the run of three bools, so data that follows starts on an aligned position.
        transfer.Align();
    }
};

// Every bone and hand index names a node of the human skeleton, colliders are in range and the
// pose matches the skeleton.
bool ValidateHuman(const Human* human);
// What breaks those rules, in words, or empty when nothing does.
std::string FindHumanFault(const Human* human);
// The bones a humanoid cannot do without: the retargeting reads their nodes unconditionally
// (hips, spine, head, both legs to the feet and both arms to the hands).
bool IsRequiredHumanBone(int32_t bone);
// False for a null human, a missing skeleton and a skeleton without nodes. ValidateHuman accepts a
// null human, so code that needs nodes has to ask this as well.
bool HumanHasSkeleton(const Human* human);

// [SECTION] Human pose
struct HumanPoseMask
{
    static const char* GetTypeString() { return "HumanPoseMask"; }
    // All bits start clear, so a default mask selects nothing. Use FullHumanPoseMask to begin with
    // everything selected.
    uint32_t word0 = 0, word1 = 0, word2 = 0;

    // Splits a bit number into word and position: 53, the first goal, is word 1, position 21. The
    // number must stay below 96, since anything from 64 up is looked for in word2 and 96 would
    // read the same bit as 64.
    bool Test(uint32_t bit) const
    {
        const uint32_t w = bit / 32;
        const uint32_t m = 1u << (bit % 32);
        return (w == 0 ? word0 : w == 1 ? word1 : word2) & m;
    }
    void Set(uint32_t bit, bool on)
    {
        // Picks the word by reference, so that the change below lands in the mask itself. The
        // limit on bit numbers is the same as in Test.
        uint32_t& w = bit / 32 == 0 ? word0 : bit / 32 == 1 ? word1 : word2;
        if (on)
            w |= 1u << (bit % 32);
        else
            w &= ~(1u << (bit % 32));
    }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(word0, "word0");
        transfer.Transfer(word1, "word1");
        transfer.Transfer(word2, "word2");
    }
};

// First bit of each group: root 0, muscles 1-52, goals 53-56, one bit per hand at 57 and 58,
// translation slots 59-65. The ranges join without gaps, so a larger group moves all later ones
// and also changes the last word of FullHumanPoseMask.
enum
{
    kMaskRootBit = 0,
    kMaskMuscleBit = 1,
    kMaskGoalBit = 53,
    kMaskLeftHandBit = 57,
    kMaskRightHandBit = 58,
    kMaskTDoFBit = 59
};

// The pose records are stored inside clip muscle constants; their fixed arrays keep at most their
// capacity of whatever count the data claims.
struct alignas(16) HumanGoal
{
    static const char* GetTypeString() { return "HumanGoal"; }
    xform m_X;
    // The copy, blend and mirror functions work on m_X alone. These weights and the hint stay with
    // the pose they were set in.
    float m_WeightT = 0.0f;
    float m_WeightR = 0.0f;
    float4 m_HintT;
    float m_HintWeightT = 0.0f;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_X, "m_X");
        transfer.Transfer(m_WeightT, "m_WeightT");
        transfer.Transfer(m_WeightR, "m_WeightR");
        transfer.Transfer(m_HintT, "m_HintT");
        transfer.Transfer(m_HintWeightT, "m_HintWeightT");
    }
};

struct alignas(16) HandPose
{
    static const char* GetTypeString() { return "HandPose"; }
    xform m_GrabX;
    // Indexed by 4 * finger + kind, in the order of GetFingerMuscleName. Spread of the little
    // finger is 4 * 4 + 1 = 17.
    float m_DoFArray[kFingerMuscleCount];
    // Without initializers, like the muscles above, so a new HandPose needs ResetHandPose before
    // it is read.
    float m_Override, m_CloseOpen, m_InOut, m_Grab;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_GrabX, "m_GrabX");
        KORVATH_TRANSFER_STATIC_ARRAY(transfer, m_DoFArray, "m_DoFArray");
        transfer.Transfer(m_Override, "m_Override");
        transfer.Transfer(m_CloseOpen, "m_CloseOpen");
        transfer.Transfer(m_InOut, "m_InOut");
        transfer.Transfer(m_Grab, "m_Grab");
    }
};

// A pose independent of any one skeleton's proportions: muscles instead of joint rotations, plus
// transforms for root and goals. A new one holds undefined muscle values until ConstructHumanPose
// has run.
struct alignas(16) HumanPose
{
    static const char* GetTypeString() { return "HumanPose"; }
    xform m_RootX;
    float4 m_LookAtPosition;
    float4 m_LookAtWeight;
    HumanGoal m_GoalArray[kGoalCount];
    HandPose m_LeftHandPose;
    HandPose m_RightHandPose;
    // Body muscles only, in the order of GetMuscleName; finger muscles live in the two hand poses.
    float m_DoFArray[kMuscleCount];
    // One translation per slot; GetTDoFHumanBone gives the bone a slot belongs to.
    float4 m_TDoFArray[kTDoFCount];

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_RootX, "m_RootX");
        transfer.Transfer(m_LookAtPosition, "m_LookAtPosition");
        transfer.Transfer(m_LookAtWeight, "m_LookAtWeight");
        KORVATH_TRANSFER_STATIC_ARRAY(transfer, m_GoalArray, "m_GoalArray");
        transfer.Transfer(m_LeftHandPose, "m_LeftHandPose");
        transfer.Transfer(m_RightHandPose, "m_RightHandPose");
        KORVATH_TRANSFER_STATIC_ARRAY(transfer, m_DoFArray, "m_DoFArray");
        KORVATH_TRANSFER_STATIC_ARRAY(transfer, m_TDoFArray, "m_TDoFArray");
    }
};

HumanPoseMask FullHumanPoseMask();
// Fixes the meaning of the first two goals: 0 is the left foot and 1 the right.
inline bool HumanPoseMaskHasLeftFootGoal(const HumanPoseMask& m) { return m.Test(kMaskGoalBit + 0); }
inline bool HumanPoseMaskHasRightFootGoal(const HumanPoseMask& m) { return m.Test(kMaskGoalBit + 1); }

const char* GetHumanBoneName(uint32_t slot);
const char* GetMuscleName(uint32_t muscle);
// Maps a translation slot to its HumanBone value, for example slot 3 to kLeftUpperLeg, and returns
// -1 outside 0-6.
int32_t GetTDoFHumanBone(int32_t slot);
float4 GetGoalAxisRotation(uint32_t goal);
const char* GetFingerName(uint32_t finger);
const char* GetPhalanxName(uint32_t phalanx);
const char* GetFingerMuscleName(uint32_t fingerMuscle);

void ResetHand(Hand* hand);
void ResetHandPose(HandPose* pose);
void CopyHandPoseMuscles(const HandPose* source, HandPose* destination);
void HandPoseToSkeletonPose(const Hand* hand, const Skeleton* skeleton, const HandPose* pose, SkeletonPose* skeletonPose);

// Three ways to start a pose: Construct fills every field, Reset gives identity transforms and
// zero muscles, and Clear gives zero quaternions meant only for accumulation.
void ConstructHumanPose(HumanPose* pose);
void ResetHumanPose(HumanPose* pose);
void ClearHumanPose(HumanPose* pose);
void CopyHumanPose(HumanPose* destination, const HumanPose* source, bool musclesOnly);
void CopyHumanPoseMasked(HumanPose* destination, const HumanPose* source, const HumanPoseMask& mask);
// Works in place, setting whatever the mask leaves out to zero or identity.
void ApplyHumanPoseMask(HumanPose* pose, const HumanPoseMask& mask);
void AddHumanPose(HumanPose* result, const HumanPose* a, const HumanPose* b);
void SubtractHumanPose(HumanPose* result, const HumanPose* a, const HumanPose* b);
void WeightHumanPose(HumanPose* result, const HumanPose* pose, float weight);
void MirrorHumanPose(HumanPose* pose);
void AccumulateHumanPose(HumanPose* accumulator, const HumanPose* pose, float weight);
// Call once after the last AccumulateHumanPose, with the sum of the weights passed to it. Until
// then the rotations in the accumulator must not be used.
void NormalizeHumanPose(HumanPose* accumulator, const float* totalWeight);
// Override moves the destination towards the source, and additive puts the source on top of it.
// Both do nothing for weights that are not above 0.
void BlendHumanPoseOverride(HumanPose* destination, const HumanPose* source, const HumanPoseMask& mask, float weight);
void BlendHumanPoseAdditive(HumanPose* destination, const HumanPose* source, const HumanPoseMask& mask, float weight);
}
