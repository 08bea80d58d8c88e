// The avatar constant (skeletons, poses, human description, index arrays, root-motion data), the
// per-animator avatar records, and the evaluation steps that turn the graph's result into the
// avatar's root motion and output skeleton pose.
#pragma once

#include <cstdint>

#include "Runtime/Animation/Korvath/Human.h"
#include "Runtime/Animation/Korvath/MotionOutput.h"
#include "Runtime/Animation/Korvath/Skeleton.h"
#include "Runtime/Animation/Korvath/ValueArray.h"

namespace korvath
{
struct AvatarConstant;
// The call inside Transfer has no argument that depends on the template parameter, so its name is
// looked up where the template is written. Both declarations therefore have to come before the
// struct body, and a reference to the still incomplete type is enough for them.
void ConvertAvatarConstant(AvatarConstant& constant, int32_t storedVersion, memory::Allocator& alloc);

// Each array is held as a count and an OffsetPtr, and the two must change together because they
// are transferred as a pair. The evaluation steps take this struct by const reference, so anything
// that varies per animator belongs in AvatarMemory or AvatarWorkspace instead.
struct alignas(16) AvatarConstant
{
    static const char* GetTypeString() { return "AvatarConstant"; }
    OffsetPtr<Skeleton> m_AvatarSkeleton;
    OffsetPtr<SkeletonPose> m_AvatarSkeletonPose;
    OffsetPtr<SkeletonPose> m_DefaultPose;
    uint32_t m_SkeletonNameIDCount = 0;
    OffsetPtr<uint32_t> m_SkeletonNameIDArray;
    OffsetPtr<Human> m_Human;
    uint32_t m_HumanSkeletonIndexCount = 0;
    OffsetPtr<int32_t> m_HumanSkeletonIndexArray;
    uint32_t m_HumanSkeletonReverseIndexCount = 0;
    OffsetPtr<int32_t> m_HumanSkeletonReverseIndexArray;
    // Starts at -1, which is not a valid node index, so it has to be tested before it is used to
    // index a skeleton.
    int32_t m_RootMotionBoneIndex = -1;
    xform m_RootMotionBoneX;
    OffsetPtr<Skeleton> m_RootMotionSkeleton;
    OffsetPtr<SkeletonPose> m_RootMotionSkeletonPose;
    uint32_t m_RootMotionSkeletonIndexCount = 0;
    OffsetPtr<int32_t> m_RootMotionSkeletonIndexArray;

    // The same body serves every transfer type, so names, order and the closing Align apply alike
    // to all of them. A change of layout needs a higher number in SetVersion and a matching branch
    // in the conversion block, or older data could not be told apart from new data.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        transfer.Transfer(m_AvatarSkeleton, "m_AvatarSkeleton");
        transfer.Transfer(m_AvatarSkeletonPose, "m_AvatarSkeletonPose");
        transfer.Transfer(m_DefaultPose, "m_DefaultPose");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_SkeletonNameIDCount, m_SkeletonNameIDArray, "m_SkeletonNameIDArray");
        transfer.Transfer(m_Human, "m_Human");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_HumanSkeletonIndexCount, m_HumanSkeletonIndexArray, "m_HumanSkeletonIndexArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_HumanSkeletonReverseIndexCount, m_HumanSkeletonReverseIndexArray,
                                    "m_HumanSkeletonReverseIndexArray");
        transfer.Transfer(m_RootMotionBoneIndex, "m_RootMotionBoneIndex");
        transfer.Transfer(m_RootMotionBoneX, "m_RootMotionBoneX");
        transfer.Transfer(m_RootMotionSkeleton, "m_RootMotionSkeleton");
        transfer.Transfer(m_RootMotionSkeletonPose, "m_RootMotionSkeletonPose");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_RootMotionSkeletonIndexCount, m_RootMotionSkeletonIndexArray,
                                    "m_RootMotionSkeletonIndexArray");
        transfer.Align();
        // Transfer types without StoredVersionAtMost drop this block at compile time. For the
        // others it comes after the last field, because the conversion works on the filled
        // constant, and it is skipped when the transfer yields no allocator.
        if constexpr (requires { transfer.StoredVersionAtMost(2); })
            if (memory::Allocator* alloc = detail::TransferAllocator(transfer))
            {
                // Version 1 also satisfies StoredVersionAtMost(2), so the older test has to come
                // first. At most one call runs: data stored at version 1 passes 1, data stored at
                // version 2 passes 2, and version 3 matches neither branch.
                if (transfer.StoredVersionAtMost(1))
                    ConvertAvatarConstant(*this, 1, *alloc);
                else if (transfer.StoredVersionAtMost(2))
                    ConvertAvatarConstant(*this, 2, *alloc);
            }
    }
};

AvatarConstant* CreateAvatarConstant(Skeleton* avatarSkeleton, SkeletonPose* avatarSkeletonPose, SkeletonPose* defaultPose,
                                     Human* human, Skeleton* rootMotionSkeleton, int32_t rootMotionBoneIndex,
                                     const xform& rootMotionBoneX, memory::Allocator& alloc);
void DestroyAvatarConstant(AvatarConstant* constant, memory::Allocator& alloc);
// Checks every skeleton, pose and index array of a constant that was read: every index names a
// node of the skeleton it points into and the arrays have the sizes the evaluation indexes by.
bool ValidateAvatarConstant(const AvatarConstant* constant);
// What breaks those rules, in words, or empty when nothing does.
std::string FindAvatarConstantFault(const AvatarConstant* constant);
bool IsHumanoid(const AvatarConstant* constant);
// Conversions after reading older layouts (version 1 builds the root-motion data, version 2 the
// reverse index array).
void ConvertAvatarConstant(AvatarConstant& constant, int32_t storedVersion, memory::Allocator& alloc);

// [SECTION] Runtime records
struct AvatarInput
{
    float deltaTime = 0.0f;
    int32_t targetIndex = -1;
    float targetTime = 1.0f;
    float feetPivotActive = 1.0f;
    bool stabilizeFeet = false;
    bool withoutSecondPose = false;
    bool linearVelocityBlending = false;
    bool ikOnFeet = false;
};

// State that outlives a single evaluation, unlike the working data in AvatarWorkspace. The
// defaults describe a record that has not been evaluated yet, which is why m_FirstEval starts true
// and m_SkeletonPoseOutputReady starts false.
struct alignas(16) AvatarMemory
{
    xform m_AvatarX;
    xform m_LeftFootX;
    xform m_RightFootX;
    float4 m_Pivot;
    float m_PivotWeight = 0.5f;
    bool m_FirstEval = true;
    bool m_SkeletonPoseOutputReady = false;
};

// The steps receive the same workspace by reference, so poses and flags set by one are visible to
// the next. There is no destructor: releasing the struct alone would not release the poses it
// points to.
struct alignas(16) AvatarWorkspace
{
    SkeletonPose* localPose = nullptr;
    SkeletonPose* globalPose = nullptr;
    SkeletonPose* workPose = nullptr;
    xform motionX;
    bool hintsWanted = false;
    bool humanToSkeleton = false;
    bool outputPending = false;
};

// Pointers start null and stay so unless the creator fills them, so a step has to test a member
// before using it.
struct AvatarOutput
{
    ValueArray* values = nullptr;
    ValueArrayMask* valueMask = nullptr;
    SkeletonPose* skeletonPose = nullptr;
    SkeletonMatrixPose* skeletonMatrixPose = nullptr;
    MotionOutput* motionOutput = nullptr;
    HumanPose* secondHumanPose = nullptr;
    HumanPose* humanPose = nullptr;
};

// Shares five members with AvatarOutput, but here humanPose comes before secondHumanPose and there
// it comes after. Both have the same type, so copying or initializing by position would swap the
// two poses without a compile error; assign them by name.
struct AnimationGraphOutput
{
    ValueArray* values = nullptr;
    ValueArrayMask* valueMask = nullptr;
    MotionOutput* motionOutput = nullptr;
    HumanPose* humanPose = nullptr;
    HumanPose* secondHumanPose = nullptr;
};

// Each Create function below has a Destroy partner that takes an allocator as well; pass the one
// the record was created with.
AvatarInput* CreateAvatarInput(const AvatarConstant* constant, memory::Allocator& alloc);
void DestroyAvatarInput(AvatarInput* input, memory::Allocator& alloc);
AvatarMemory* CreateAvatarMemory(const AvatarConstant* constant, memory::Allocator& alloc);
void DestroyAvatarMemory(AvatarMemory* memory, memory::Allocator& alloc);
AvatarWorkspace* CreateAvatarWorkspace(const AvatarConstant* constant, memory::Allocator& alloc);
void DestroyAvatarWorkspace(AvatarWorkspace* workspace, memory::Allocator& alloc);
AvatarOutput* CreateAvatarOutput(const AvatarConstant* constant, bool writesTransforms, bool wantsRootMotion, memory::Allocator& alloc);
void DestroyAvatarOutput(AvatarOutput* output, memory::Allocator& alloc);
AnimationGraphOutput* CreateAnimationGraphOutput(const ValueArrayConstant* constant, bool wantsRootMotion, bool isHuman,
                                                 bool withoutSecondPose, memory::Allocator& alloc);
void DestroyAnimationGraphOutput(AnimationGraphOutput* output, memory::Allocator& alloc);
// Use flags that fit both records: a member that was not created on either side is still null.
void CopyAnimationGraphOutput(const AnimationGraphOutput& source, AnimationGraphOutput& destination, bool wantsRootMotion,
                              bool isHuman, const HumanPoseMask& mask);

// [SECTION] Evaluation steps
void EvaluateFeetPivot(const AvatarConstant& constant, const AvatarInput& input, AvatarMemory& memory,
                       AvatarWorkspace& workspace, AvatarOutput& output);
// The constant and the input are read-only for a step; results travel through output, memory and
// workspace. Steps for one animator therefore must not run at the same time on the same records.
void ApplyAvatarRootMotion(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output,
                           AvatarMemory& memory, AvatarWorkspace& workspace);
void PrepareHumanGoals(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, AvatarMemory& memory,
                       AvatarWorkspace& workspace, bool useMainPose);
void StabilizeFoot(int32_t side, const AvatarConstant& constant, const AvatarInput& input, AvatarMemory& memory,
                   AvatarWorkspace& workspace, AvatarOutput& output);
// The hintsWanted argument is separate from the workspace member of the same name, so a caller has
// to pass the value it means.
void SolveHumanIK(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, AvatarMemory& memory,
                  AvatarWorkspace& workspace, bool hintsWanted);
void BuildOutputSkeletonPose(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output,
                             AvatarMemory& memory, AvatarWorkspace& workspace);
}
