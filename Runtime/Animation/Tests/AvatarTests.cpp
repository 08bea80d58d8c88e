// Avatar constant, avatar records, retargeting, goals and the evaluation steps.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/HumanRetarget.h"
#include "Runtime/Animation/Tests/StreamTransfers.h"
#include "Runtime/Animation/Tests/TestHumanoid.h"

using namespace korvath;
using namespace korvath::math;
using namespace animtest;

namespace
{
bool Finite(const xform& x)
{
    for (float v : {x.t.x, x.t.y, x.t.z, x.q.x, x.q.y, x.q.z, x.q.w, x.s.x})
        if (!std::isfinite(v))
            return false;
    return true;
}

struct AvatarFixture : ::testing::Test
{
    memory::ChainedAllocator constants{16384};
    memory::KorvathAllocator alloc{kMemAnimation};
    Human* human = nullptr;
    AvatarConstant* avatar = nullptr;
    void SetUp() override
    {
        human = BuildTestHuman(constants);
        avatar = BuildTestAvatar(constants, human);
        ASSERT_TRUE(ValidateAvatarConstant(avatar));
    }
};
}

TEST_F(AvatarFixture, ConstantIndexArrays)
{
    EXPECT_TRUE(IsHumanoid(avatar));
    EXPECT_EQ(avatar->m_HumanSkeletonIndexCount, 16u);
    EXPECT_EQ(avatar->m_HumanSkeletonIndexArray[5], 5);
    EXPECT_EQ(avatar->m_HumanSkeletonReverseIndexCount, 17u);
    EXPECT_EQ(avatar->m_HumanSkeletonReverseIndexArray[16], -1);
    avatar->m_HumanSkeletonIndexArray[3] = 40; // outside the avatar skeleton
    EXPECT_FALSE(ValidateAvatarConstant(avatar));
    avatar->m_HumanSkeletonIndexArray[3] = 3;
    human->m_HumanBoneIndex[kHead] = 99;
    EXPECT_FALSE(ValidateAvatarConstant(avatar));

    AvatarConstant* empty = CreateAvatarConstant(nullptr, nullptr, nullptr, nullptr, nullptr, -1, xform(), alloc);
    EXPECT_TRUE(ValidateAvatarConstant(empty));
    EXPECT_FALSE(IsHumanoid(empty));
    EXPECT_EQ(empty->m_RootMotionBoneIndex, -1);
    AvatarWorkspace* w = CreateAvatarWorkspace(empty, alloc);
    EXPECT_EQ(w->localPose, nullptr);
    AvatarOutput* o = CreateAvatarOutput(empty, true, false, alloc);
    EXPECT_EQ(o->motionOutput, nullptr);
    EXPECT_EQ(o->skeletonPose, nullptr);
    AvatarOutput* withMotion = CreateAvatarOutput(empty, true, true, alloc);
    EXPECT_NE(withMotion->motionOutput, nullptr);
    EXPECT_EQ(withMotion->humanPose, nullptr);
    DestroyAvatarOutput(withMotion, alloc);
    DestroyAvatarOutput(o, alloc);
    DestroyAvatarWorkspace(w, alloc);
    DestroyAvatarConstant(empty, alloc);
}

TEST_F(AvatarFixture, OutputsByKind)
{
    AvatarOutput* toTransforms = CreateAvatarOutput(avatar, true, false, alloc);
    EXPECT_NE(toTransforms->skeletonPose, nullptr);
    EXPECT_EQ(toTransforms->skeletonMatrixPose, nullptr);
    EXPECT_NE(toTransforms->humanPose, nullptr);
    AvatarOutput* toMatrices = CreateAvatarOutput(avatar, false, false, alloc);
    EXPECT_EQ(toMatrices->skeletonPose, nullptr);
    EXPECT_NE(toMatrices->skeletonMatrixPose, nullptr);
    DestroyAvatarOutput(toTransforms, alloc);
    DestroyAvatarOutput(toMatrices, alloc);
}

TEST_F(AvatarFixture, VersionOneBuildsRootMotionData)
{
    avatar->m_RootMotionBoneIndex = 5;
    ConvertAvatarConstant(*avatar, 1, constants);
    ASSERT_FALSE(avatar->m_RootMotionSkeleton.IsNull());
    EXPECT_EQ(avatar->m_RootMotionSkeleton->m_Count, 17u);
    EXPECT_EQ(avatar->m_RootMotionSkeletonIndexArray[16], 16);
    EXPECT_TRUE(ValidateAvatarConstant(avatar));
}

TEST_F(AvatarFixture, AvatarConstantRoundTrip)
{
    const std::vector<uint8_t> bytes = WriteRecord(*avatar, &constants);
    memory::ChainedAllocator target(16384);
    StreamReader r(bytes, &target);
    AvatarConstant* read = target.Construct<AvatarConstant>();
    r.Transfer(*read, "m_Avatar");
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(ValidateAvatarConstant(read));
    EXPECT_EQ(WriteRecord(*read, &target), bytes);
}

TEST_F(AvatarFixture, FoldingMissingBones)
{
    HumanPose p;
    ConstructHumanPose(&p);
    p.m_DoFArray[3] = 0.5f; // chest front-back
    p.m_DoFArray[0] = 0.25f;
    p.m_DoFArray[34] = 1.0f;
    p.m_DoFArray[35] = 1.0f;
    FoldMissingBoneMuscles(*human, p);
    EXPECT_FLOAT_EQ(p.m_DoFArray[0], 0.75f);
    EXPECT_EQ(p.m_DoFArray[3], 0.0f);
    EXPECT_FLOAT_EQ(p.m_DoFArray[36], 0.15f);
    EXPECT_FLOAT_EQ(p.m_DoFArray[37], 0.28125f);
    EXPECT_EQ(p.m_DoFArray[34], 0.0f);
}

TEST_F(AvatarFixture, RetargetPlacesRootAndGoals)
{
    const Skeleton* hs = human->m_Skeleton.Get();
    SkeletonPose* local = CreateSkeletonPose(hs, alloc);
    SkeletonPose* global = CreateSkeletonPose(hs, alloc);
    HumanPose pose, work;
    ConstructHumanPose(&pose);
    ConstructHumanPose(&work);
    pose.m_RootX.t = float4(0, 1, 0, 0);
    pose.m_GoalArray[2].m_X.t = float4(1, 2, 3, 0);
    human->m_Scale = 2.0f;
    HumanPoseToSkeletonPose(*human, pose, nullptr, xform(), work, *local, *global);
    EXPECT_FLOAT_EQ(work.m_RootX.t.y, 2.0f);
    EXPECT_FLOAT_EQ(work.m_GoalArray[2].m_X.t.z, 6.0f);
    EXPECT_EQ(local->m_X[0].t, work.m_RootX.t);
    for (uint32_t i = 0; i < local->m_Count; ++i)
        EXPECT_TRUE(Finite(local->m_X[i])) << i;
    // A muscle of the left lower leg bends only that bone.
    pose.m_DoFArray[21] = 0.5f;
    HumanPoseToSkeletonPose(*human, pose, nullptr, xform(), work, *local, *global);
    EXPECT_GT(std::fabs(local->m_X[3].q.z) + std::fabs(local->m_X[3].q.y) + std::fabs(local->m_X[3].q.x), 0.1f);
    EXPECT_NEAR(local->m_X[6].q.w, 1.0f, 1e-6f);
    DestroySkeletonPose(local, alloc);
    DestroySkeletonPose(global, alloc);
}

TEST_F(AvatarFixture, GoalSolveReachesTheTarget)
{
    const Skeleton* hs = human->m_Skeleton.Get();
    SkeletonPose* local = CreateSkeletonPose(hs, alloc);
    SkeletonPose* global = CreateSkeletonPose(hs, alloc);
    SkeletonPose* scratch = CreateSkeletonPose(hs, alloc);
    SkeletonPoseCopy(human->m_SkeletonPose.Get(), local);
    // Bend the knee a little so the chain has a plane to bend in.
    local->m_X[3].q = qaxisangle(float4(1, 0, 0, 0), 0.2f);
    SkeletonPoseComputeGlobal(hs, local, global);
    HumanPose p;
    ConstructHumanPose(&p);
    const float4 foot = global->m_X[4].t;
    p.m_GoalArray[0].m_X.t = foot + float4(0, 0.2f, 0.1f, 0);
    p.m_GoalArray[0].m_WeightT = 1.0f;
    SolveHumanIK(*human, p, *local, *global, *scratch);
    SkeletonPoseComputeGlobal(hs, local, global);
    EXPECT_LT(length3(global->m_X[4].t - p.m_GoalArray[0].m_X.t), 0.02f);
    DestroySkeletonPose(scratch, alloc);
    DestroySkeletonPose(local, alloc);
    DestroySkeletonPose(global, alloc);
}

TEST_F(AvatarFixture, GoalRotationAndLookAt)
{
    const Skeleton* hs = human->m_Skeleton.Get();
    SkeletonPose* local = CreateSkeletonPose(hs, alloc);
    SkeletonPose* global = CreateSkeletonPose(hs, alloc);
    SkeletonPose* scratch = CreateSkeletonPose(hs, alloc);
    SkeletonPoseCopy(human->m_SkeletonPose.Get(), local);
    SkeletonPoseComputeGlobal(hs, local, global);
    HumanPose p;
    ConstructHumanPose(&p);

    // Nothing weighted: the poses stay as they are.
    SkeletonPose* before = CreateSkeletonPose(hs, alloc);
    SkeletonPoseCopy(local, before);
    SolveHumanIK(*human, p, *local, *global, *scratch);
    for (uint32_t i = 0; i < hs->m_Count; ++i)
        EXPECT_EQ(local->m_X[i].q, before->m_X[i].q) << i;

    // A full rotation weight gives the hand the goal's orientation, which the twist transfer keeps.
    const float4 want = qaxisangle(float4(0, 0, 1, 0), 0.6f);
    p.m_GoalArray[2].m_X.q = want;
    p.m_GoalArray[2].m_WeightR = 1.0f;
    SolveHumanIK(*human, p, *local, *global, *scratch);
    SkeletonPoseComputeGlobal(hs, local, global);
    EXPECT_NEAR(std::fabs(dot4(global->m_X[11].q, want)), 1.0f, 1e-3f);

    // Head look-at: the head's -y gaze turns toward a target to the side.
    ConstructHumanPose(&p);
    SkeletonPoseCopy(human->m_SkeletonPose.Get(), local);
    SkeletonPoseComputeGlobal(hs, local, global);
    const float4 head = global->m_X[15].t;
    p.m_LookAtPosition = head + float4(1, 0, 0, 0);
    p.m_LookAtWeight = float4(0, 0, 1, 0);
    const float4 gazeBefore = rotate(global->m_X[15].q, float4(0, -1, 0, 0));
    SolveHumanIK(*human, p, *local, *global, *scratch);
    SkeletonPoseComputeGlobal(hs, local, global);
    const float4 gazeAfter = rotate(global->m_X[15].q, float4(0, -1, 0, 0));
    EXPECT_GT(gazeAfter.x, gazeBefore.x + 0.5f);
    for (uint32_t i = 0; i < hs->m_Count; ++i)
        EXPECT_TRUE(Finite(local->m_X[i])) << i;
    DestroySkeletonPose(before, alloc);
    DestroySkeletonPose(scratch, alloc);
    DestroySkeletonPose(local, alloc);
    DestroySkeletonPose(global, alloc);
}

TEST_F(AvatarFixture, EvaluationStepsWithZeroTimeStep)
{
    AvatarInput* in = CreateAvatarInput(avatar, alloc);
    AvatarMemory* mem = CreateAvatarMemory(avatar, alloc);
    AvatarWorkspace* ws = CreateAvatarWorkspace(avatar, alloc);
    AvatarOutput* out = CreateAvatarOutput(avatar, true, true, alloc);
    ASSERT_NE(ws->localPose, nullptr);
    out->humanPose->m_GoalArray[0].m_X.t = float4(-0.1f, 0, 0, 0);
    out->humanPose->m_GoalArray[1].m_X.t = float4(0.1f, 0, 0.2f, 0);
    EvaluateFeetPivot(*avatar, *in, *mem, *ws, *out);
    EXPECT_FLOAT_EQ(mem->m_PivotWeight, 0.5f);
    EXPECT_NEAR(mem->m_Pivot.z, 0.1f, 1e-6f);

    // Second evaluation: stabilizing feet with a zero time step must not produce NaN.
    mem->m_FirstEval = false;
    in->stabilizeFeet = true;
    in->ikOnFeet = true;
    in->deltaTime = 0.0f;
    mem->m_LeftFootX.t = float4(-0.1f, 0, 0.05f, 0);
    const xform before = mem->m_LeftFootX;
    PrepareHumanGoals(*avatar, *in, *out, *mem, *ws, true);
    EXPECT_TRUE(Finite(out->humanPose->m_GoalArray[0].m_X));
    EXPECT_EQ(mem->m_LeftFootX.t, before.t);
    EXPECT_EQ(out->humanPose->m_GoalArray[0].m_WeightT, 1.0f);

    SolveHumanIK(*avatar, *in, *out, *mem, *ws, true);
    EXPECT_TRUE(Finite(mem->m_LeftFootX));
    EXPECT_EQ(out->humanPose->m_GoalArray[0].m_WeightT, 0.0f);
    mem->m_AvatarX.t = float4(5, 0, 0, 0);
    BuildOutputSkeletonPose(*avatar, *in, *out, *mem, *ws);
    EXPECT_EQ(out->skeletonPose->m_X[0].t.x, 5.0f);
    for (uint32_t i = 0; i < out->skeletonPose->m_Count; ++i)
        EXPECT_TRUE(Finite(out->skeletonPose->m_X[i])) << i;
    EXPECT_EQ(out->skeletonPose->m_X[16].t, avatar->m_AvatarSkeletonPose->m_X[16].t) << "the prop keeps its rest pose";

    ApplyAvatarRootMotion(*avatar, *in, *out, *mem, *ws);
    EXPECT_TRUE(Finite(mem->m_AvatarX));
    DestroyAvatarOutput(out, alloc);
    DestroyAvatarWorkspace(ws, alloc);
    DestroyAvatarMemory(mem, alloc);
    DestroyAvatarInput(in, alloc);
}

TEST_F(AvatarFixture, GenericConstantSkipsHumanSteps)
{
    AvatarConstant* generic = CreateAvatarConstant(avatar->m_AvatarSkeleton.Get(), avatar->m_AvatarSkeletonPose.Get(), nullptr,
                                                   nullptr, nullptr, -1, xform(), alloc);
    AvatarInput in;
    AvatarMemory mem;
    AvatarWorkspace ws;
    AvatarOutput* out = CreateAvatarOutput(generic, false, true, alloc);
    out->motionOutput->m_DeltaTime = 1.0f;
    out->motionOutput->m_Velocity = float4(1, 0, 0, 0);
    EvaluateFeetPivot(*generic, in, mem, ws, *out);
    EXPECT_EQ(mem.m_PivotWeight, 0.5f);
    ApplyAvatarRootMotion(*generic, in, *out, mem, ws);
    EXPECT_FLOAT_EQ(mem.m_AvatarX.t.x, 1.0f);
    DestroyAvatarOutput(out, alloc);
    DestroyAvatarConstant(generic, alloc);
}

TEST_F(AvatarFixture, OutputPoseAsMatricesMatchesTransforms)
{
    AvatarOutput* outputs[2] = {CreateAvatarOutput(avatar, true, false, alloc), CreateAvatarOutput(avatar, false, false, alloc)};
    for (AvatarOutput* out : outputs)
    {
        AvatarInput* in = CreateAvatarInput(avatar, alloc);
        AvatarMemory* mem = CreateAvatarMemory(avatar, alloc);
        AvatarWorkspace* ws = CreateAvatarWorkspace(avatar, alloc);
        for (int m = 0; m < kMuscleCount; ++m)
            out->humanPose->m_DoFArray[m] = 0.3f * std::sin(float(m));
        out->humanPose->m_RootX.t = float4(0, 1, 0, 0);
        mem->m_AvatarX = xform(float4(2, 0, 1, 0), qaxisangle(float4(0, 1, 0, 0), 0.7f), float4(1, 1, 1, 1));
        PrepareHumanGoals(*avatar, *in, *out, *mem, *ws, true);
        SolveHumanIK(*avatar, *in, *out, *mem, *ws, false);
        BuildOutputSkeletonPose(*avatar, *in, *out, *mem, *ws);
        DestroyAvatarWorkspace(ws, alloc);
        DestroyAvatarMemory(mem, alloc);
        DestroyAvatarInput(in, alloc);
    }
    const SkeletonPose& x = *outputs[0]->skeletonPose;
    const SkeletonMatrixPose& m = *outputs[1]->skeletonMatrixPose;
    ASSERT_EQ(x.m_Count, m.m_Count);
    for (uint32_t i = 0; i < x.m_Count; ++i)
    {
        const float4x4 expected = XFormToMatrix(x.m_X[i]);
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(m.m_X[i].c[c].x, expected.c[c].x, 1e-4f) << "node " << i << " column " << c;
            EXPECT_NEAR(m.m_X[i].c[c].y, expected.c[c].y, 1e-4f) << "node " << i << " column " << c;
            EXPECT_NEAR(m.m_X[i].c[c].z, expected.c[c].z, 1e-4f) << "node " << i << " column " << c;
        }
    }
    for (AvatarOutput* out : outputs)
        DestroyAvatarOutput(out, alloc);
}
