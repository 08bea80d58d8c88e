// Avatar constant, avatar records, retargeting, goals and the evaluation steps.
#include <gtest/gtest.h>

#include <algorithm>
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
// NaN and infinity both fail. The translation's x, y and z, the whole quaternion and the x scale
// are looked at; the remaining scale components are not.
bool Finite(const xform& x)
{
    for (float v : {x.t.x, x.t.y, x.t.z, x.q.x, x.q.y, x.q.z, x.q.w, x.s.x})
        if (!std::isfinite(v))
            return false;
    return true;
}

// gtest builds a new fixture for each test, so a test may change `human` and `avatar` freely.
// Whatever a test creates from `alloc` it destroys itself, while the data built from `constants`
// is left to that allocator.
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
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an invalid
        // constant.
        ASSERT_TRUE(ValidateAvatarConstant(avatar));
    }

    // The local, global and scratch poses a goal solve works on, the local one at the rest pose.
    struct SolvePoses
    {
        // The allocator is held by reference for the destructor and must outlive the poses. The
        // struct owns all three poses, so use it in place and do not copy it.
        memory::KorvathAllocator& alloc;
        SkeletonPose* local;
        SkeletonPose* global;
        SkeletonPose* scratch;
        SolvePoses(const Human& h, memory::KorvathAllocator& a)
            : alloc(a), local(CreateSkeletonPose(h.m_Skeleton.Get(), a)), global(CreateSkeletonPose(h.m_Skeleton.Get(), a)),
              scratch(CreateSkeletonPose(h.m_Skeleton.Get(), a))
        {
            // Only the local pose is filled here. The caller runs SkeletonPoseComputeGlobal once
            // it has adjusted the local pose, because a solve also takes the global one.
            SkeletonPoseCopy(h.m_SkeletonPose.Get(), local);
        }
        ~SolvePoses()
        {
            DestroySkeletonPose(scratch, alloc);
            DestroySkeletonPose(local, alloc);
            DestroySkeletonPose(global, alloc);
        }
    };
};
}

TEST_F(AvatarFixture, ConstantIndexArrays)
{
    EXPECT_TRUE(IsHumanoid(avatar));
    EXPECT_EQ(avatar->m_HumanSkeletonIndexCount, 16u);
    EXPECT_EQ(avatar->m_HumanSkeletonIndexArray[5], 5);
    // The forward array maps the 16 human nodes to avatar nodes and the reverse array maps the 17
    // avatar nodes back. Avatar node 16 has no human counterpart and holds -1.
    EXPECT_EQ(avatar->m_HumanSkeletonReverseIndexCount, 17u);
    EXPECT_EQ(avatar->m_HumanSkeletonReverseIndexArray[16], -1);
    avatar->m_HumanSkeletonIndexArray[3] = 40; // outside the avatar skeleton
    EXPECT_FALSE(ValidateAvatarConstant(avatar));
    // The first damage is undone before the next, so the second refusal can only come from the
    // head bone index.
    avatar->m_HumanSkeletonIndexArray[3] = 3;
    human->m_HumanBoneIndex[kHead] = 99;
    EXPECT_FALSE(ValidateAvatarConstant(avatar));

    // An avatar without skeleton or human is valid. The workspace and outputs made from it leave
    // their pose pointers null, while motionOutput depends only on the last flag passed to
    // CreateAvatarOutput.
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
    // The first flag chooses the form of the skeleton pose: true gives transforms, false gives
    // matrices, and the other pointer stays null.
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

TEST_F(AvatarFixture, GraphOutputCopyTouchesHumanPosesOnlyForHumans)
{
    ValueArrayConstant* constant = CreateValueArrayConstant(kFloatType, 2, alloc);
    AnimationGraphOutput* from = CreateAnimationGraphOutput(constant, true, true, false, alloc);
    AnimationGraphOutput* to = CreateAnimationGraphOutput(constant, true, true, false, alloc);
    ASSERT_NE(to->secondHumanPose, nullptr);
    from->values->m_FloatValues[1] = 3.0f;
    from->valueMask->m_FloatValues[1] = true;
    from->motionOutput->m_GravityWeight = 0.75f;
    from->humanPose->m_DoFArray[4] = 0.5f;
    from->secondHumanPose->m_DoFArray[4] = 0.25f;
    // The value -1 differs from both source values, so an untouched target can be told from a
    // copied one.
    to->humanPose->m_DoFArray[4] = -1.0f;
    to->secondHumanPose->m_DoFArray[4] = -1.0f;

    // Both outputs own human poses, so it is the fourth argument, false here and true in the
    // second call, that keeps them from being copied.
    CopyAnimationGraphOutput(*from, *to, true, false, FullHumanPoseMask());
    EXPECT_EQ(to->values->m_FloatValues[1], 3.0f);
    EXPECT_TRUE(to->valueMask->m_FloatValues[1]);
    EXPECT_EQ(to->motionOutput->m_GravityWeight, 0.75f) << "the root part travels without a human";
    EXPECT_EQ(to->humanPose->m_DoFArray[4], -1.0f);
    EXPECT_EQ(to->secondHumanPose->m_DoFArray[4], -1.0f);

    CopyAnimationGraphOutput(*from, *to, true, true, FullHumanPoseMask());
    EXPECT_EQ(to->humanPose->m_DoFArray[4], 0.5f);
    EXPECT_EQ(to->secondHumanPose->m_DoFArray[4], 0.25f);

    // Both outputs were created from `constant`, so they are destroyed before it.
    DestroyAnimationGraphOutput(to, alloc);
    DestroyAnimationGraphOutput(from, alloc);
    DestroyValueArrayConstant(constant, alloc);
}

TEST_F(AvatarFixture, VersionOneBuildsRootMotionData)
{
    // The bone index has to be set before the conversion, which builds the root motion data for
    // it. The result covers all 17 avatar nodes, with node 16 mapped to itself, and not just the
    // nodes leading to bone 5.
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
    // The copy gets its own allocator, apart from the one that holds the source constant.
    memory::ChainedAllocator target(16384);
    StreamReader r(bytes, &target);
    AvatarConstant* read = target.Construct<AvatarConstant>();
    r.Transfer(*read, "m_Avatar");
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(ValidateAvatarConstant(read));
    // Writing the copy again and comparing the bytes covers each transferred field at once,
    // without listing them here.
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
    // The chest value moves down in full: 0.25 + 0.5 gives 0.75 in muscle 0, and muscle 3 is
    // cleared so that it does not count twice. Muscles 34 and 35 pass on only a part: two values
    // of 1.0 leave 0.15 in muscle 36 and 0.28125 in muscle 37.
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
    // The input pose is independent of the body's size, and the scale is applied on the way into
    // `work`. A scale of 2 turns root height 1 into 2 and goal z 3 into 6.
    human->m_Scale = 2.0f;
    HumanPoseToSkeletonPose(*human, pose, nullptr, xform(), work, *local, *global);
    EXPECT_FLOAT_EQ(work.m_RootX.t.y, 2.0f);
    EXPECT_FLOAT_EQ(work.m_GoalArray[2].m_X.t.z, 6.0f);
    // Node 0 takes its translation straight from the scaled root of the work pose.
    EXPECT_EQ(local->m_X[0].t, work.m_RootX.t);
    for (uint32_t i = 0; i < local->m_Count; ++i)
        EXPECT_TRUE(Finite(local->m_X[i])) << i;
    // Root and goal rotations that blending left unnormalised reach the work pose as unit ones.
    auto norm2 = [](const float4& q) { return q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w; };
    // The squared length is 0.25 + 2.25 = 2.5 for the root and 0.25 for the goal below, so one
    // rotation is too long and the other too short.
    pose.m_RootX.q = float4(0, 0.5f, 0, 1.5f);
    pose.m_GoalArray[1].m_X.q = float4(0, 0, 0, 0.5f);
    HumanPoseToSkeletonPose(*human, pose, nullptr, xform(), work, *local, *global);
    EXPECT_NEAR(norm2(work.m_RootX.q), 1.0f, 1e-5f);
    EXPECT_NEAR(norm2(work.m_GoalArray[1].m_X.q), 1.0f, 1e-5f);
    EXPECT_NEAR(norm2(local->m_X[0].q), 1.0f, 1e-5f);
    // Both rotations go back to identity so that the muscle check below starts from a plain pose.
    pose.m_RootX.q = float4(0, 0, 0, 1);
    pose.m_GoalArray[1].m_X.q = float4(0, 0, 0, 1);
    // A muscle of the left lower leg bends only that bone.
    pose.m_DoFArray[21] = 0.5f;
    HumanPoseToSkeletonPose(*human, pose, nullptr, xform(), work, *local, *global);
    // Summing the absolute x, y and z parts detects a bend about whichever axis the bone uses, in
    // either direction. Node 6 must stay at identity, where w is 1.
    EXPECT_GT(std::fabs(local->m_X[3].q.z) + std::fabs(local->m_X[3].q.y) + std::fabs(local->m_X[3].q.x), 0.1f);
    EXPECT_NEAR(local->m_X[6].q.w, 1.0f, 1e-6f);
    DestroySkeletonPose(local, alloc);
    DestroySkeletonPose(global, alloc);
}

// Weight 1 keeps all of the lower arm's twist; weight 0 hands it to the hand, whose own
// orientation is kept either way.
TEST_F(AvatarFixture, TwistWeightSharesTwistBetweenBoneAndChild)
{
    const Skeleton* hs = human->m_Skeleton.Get();
    const int32_t na = human->m_HumanBoneIndex[kLeftLowerArm], nb = human->m_HumanBoneIndex[kLeftHand];
    // The bone and axes indices are asserted because they are used as array subscripts right
    // after; -1 would mean that the bone or its axes are absent.
    ASSERT_GE(na, 0);
    ASSERT_GE(nb, 0);
    ASSERT_GE(hs->m_Node[na].m_AxesId, 0);
    const Axes& axes = hs->m_AxesArray[hs->m_Node[na].m_AxesId];
    SkeletonPose* local = CreateSkeletonPose(hs, alloc);
    SkeletonPose* global = CreateSkeletonPose(hs, alloc);
    // Measurements go into a pose of their own, so taking them does not alter the global pose
    // handed to the solve.
    SkeletonPose* check = CreateSkeletonPose(hs, alloc);
    HumanPose pose, work;
    ConstructHumanPose(&pose);
    ConstructHumanPose(&work);
    pose.m_DoFArray[40] = 0.8f; // left forearm twist
    pose.m_DoFArray[39] = 0.3f; // and some bend
    // A quaternion and its negative describe the same rotation, so the absolute dot product is
    // compared with 1.
    auto sameRotation = [](const float4& a, const float4& b) {
        return std::fabs(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) - 1.0f) < 1e-4f;
    };
    for (float w : {1.0f, 0.0f})
    {
        // TwistSolve changes the local pose, so each weight starts again from the same muscles.
        HumanPoseToSkeletonPose(*human, pose, nullptr, xform(), work, *local, *global);
        SkeletonPoseComputeGlobal(hs, local, check);
        // The hand is compared in global space. Its local rotation has to change when it takes
        // over twist from the forearm.
        const float4 handBefore = check->m_X[nb].q;
        const float4 armBefore = local->m_X[na].q;
        const float twistBefore = RotationToMuscles(axes, armBefore).x;
        // Without a clear twist to begin with, the scaled comparison below would hold even if
        // nothing had been solved.
        ASSERT_GT(std::fabs(twistBefore), 0.1f);
        TwistSolve(*human, *local, *global, kLeftLowerArm, kLeftHand, w);
        SkeletonPoseComputeGlobal(hs, local, check);
        EXPECT_TRUE(sameRotation(check->m_X[nb].q, handBefore)) << "weight " << w << ": the hand keeps its orientation";
        // The twist that remains in the forearm is the weight times the old twist: all of it at
        // weight 1, none at weight 0.
        EXPECT_NEAR(RotationToMuscles(axes, local->m_X[na].q).x, w * twistBefore, 1e-3f) << "weight " << w;
        if (w == 1.0f)
        {
            // At full weight the entire forearm rotation must be unchanged, its bend included, and
            // not just the twist.
            EXPECT_TRUE(sameRotation(local->m_X[na].q, armBefore));
        }
    }
    DestroySkeletonPose(check, alloc);
    DestroySkeletonPose(local, alloc);
    DestroySkeletonPose(global, alloc);
}

TEST_F(AvatarFixture, GoalSolveReachesTheTarget)
{
    const Skeleton* hs = human->m_Skeleton.Get();
    SolvePoses poses(*human, alloc);
    SkeletonPose *local = poses.local, *global = poses.global, *scratch = poses.scratch;
    // Bend the knee a little so the chain has a plane to bend in.
    local->m_X[3].q = qaxisangle(float4(1, 0, 0, 0), 0.2f);
    // The global pose is computed after the knee is bent, since the goal is placed relative to the
    // foot's position in it.
    SkeletonPoseComputeGlobal(hs, local, global);
    HumanPose p;
    ConstructHumanPose(&p);
    const float4 foot = global->m_X[4].t;
    // The goal lies about 0.22 from the foot, the root of 0.2² + 0.1², so the tolerance of 0.02
    // can only be met if the leg really moves.
    p.m_GoalArray[0].m_X.t = foot + float4(0, 0.2f, 0.1f, 0);
    p.m_GoalArray[0].m_WeightT = 1.0f;
    SolveHumanIK(*human, p, *local, *global, *scratch);
    // Recomputing from the local pose checks that the solution is stored in the local transforms
    // and not just in the solver's own global pose.
    SkeletonPoseComputeGlobal(hs, local, global);
    EXPECT_LT(length3(global->m_X[4].t - p.m_GoalArray[0].m_X.t), 0.02f);
}

// An unreachable goal stretches the leg by at most its stretch setting; a hand goal that asks for
// the rotation the hand already has moves no twist into the forearm.
TEST_F(AvatarFixture, GoalStretchIsBoundedAndATwistBelowTheThresholdStays)
{
    const Skeleton* hs = human->m_Skeleton.Get();
    SolvePoses poses(*human, alloc);
    SkeletonPose *local = poses.local, *global = poses.global, *scratch = poses.scratch;
    local->m_X[3].q = qaxisangle(float4(1, 0, 0, 0), 0.2f);
    local->m_X[10].q = qaxisangle(float4(0, 1, 0, 0), 0.3f);
    SkeletonPoseComputeGlobal(hs, local, global);
    // A bone's length is the length of its child's local translation, so node 3 gives the upper
    // leg and node 4 the lower leg. Stretching shows up as a growth of these.
    const float knee = length3(local->m_X[3].t), ankle = length3(local->m_X[4].t);
    HumanPose p;
    ConstructHumanPose(&p);
    p.m_GoalArray[0].m_X.t = global->m_X[4].t + float4(0, -3, 0, 0); // far beyond the leg's reach
    p.m_GoalArray[0].m_WeightT = 1.0f;
    p.m_GoalArray[2].m_X.q = global->m_X[11].q; // the hand's own gaze frame (its post rotation is identity)
    p.m_GoalArray[2].m_WeightR = 1.0f;
    const float4 forearm = local->m_X[10].q;
    SolveHumanIK(*human, p, *local, *global, *scratch);
    // The goal is out of reach, so some stretch must occur. The limits below allow a factor of 1 +
    // m_LegStretch for each segment, plus a little for rounding.
    EXPECT_GT(length3(local->m_X[3].t), knee);
    EXPECT_LE(length3(local->m_X[3].t), knee * (1.0f + human->m_LegStretch) + 1e-5f);
    EXPECT_LE(length3(local->m_X[4].t), ankle * (1.0f + human->m_LegStretch) + 1e-5f);
    // Exact equality is intended: applying even a tiny twist could change the last bits of the
    // rotation.
    EXPECT_EQ(local->m_X[10].q, forearm);
}

TEST_F(AvatarFixture, GoalRotationAndLookAt)
{
    const Skeleton* hs = human->m_Skeleton.Get();
    SolvePoses poses(*human, alloc);
    SkeletonPose *local = poses.local, *global = poses.global, *scratch = poses.scratch;
    SkeletonPoseComputeGlobal(hs, local, global);
    HumanPose p;
    ConstructHumanPose(&p);

    // Nothing weighted: the poses stay as they are.
    SkeletonPose* before = CreateSkeletonPose(hs, alloc);
    SkeletonPoseCopy(local, before);
    // A newly constructed pose has no weighted goal, so the solve must leave the rotations exactly
    // as they were, without even rounding differences.
    SolveHumanIK(*human, p, *local, *global, *scratch);
    for (uint32_t i = 0; i < hs->m_Count; ++i)
        EXPECT_EQ(local->m_X[i].q, before->m_X[i].q) << i;

    // A full rotation weight gives the hand the goal's orientation, which the twist transfer keeps.
    const float4 want = qaxisangle(float4(0, 0, 1, 0), 0.6f);
    p.m_GoalArray[2].m_X.q = want;
    p.m_GoalArray[2].m_WeightR = 1.0f;
    SolveHumanIK(*human, p, *local, *global, *scratch);
    SkeletonPoseComputeGlobal(hs, local, global);
    // The absolute dot product accepts either sign of the quaternion.
    EXPECT_NEAR(std::fabs(dot4(global->m_X[11].q, want)), 1.0f, 1e-3f);

    // Head look-at: the head's -y gaze turns toward a target to the side.
    ConstructHumanPose(&p);
    SkeletonPoseCopy(human->m_SkeletonPose.Get(), local);
    SkeletonPoseComputeGlobal(hs, local, global);
    const float4 head = global->m_X[15].t;
    // The target is one unit along +x from the head, so a successful look-at shows as a larger x
    // in the gaze direction.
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
}

TEST_F(AvatarFixture, EvaluationStepsWithZeroTimeStep)
{
    AvatarInput* in = CreateAvatarInput(avatar, alloc);
    AvatarMemory* mem = CreateAvatarMemory(avatar, alloc);
    AvatarWorkspace* ws = CreateAvatarWorkspace(avatar, alloc);
    AvatarOutput* out = CreateAvatarOutput(avatar, true, true, alloc);
    ASSERT_NE(ws->localPose, nullptr);
    // The feet differ in z, 0 and 0.2. Equal weighting gives a pivot weight of 0.5 and a pivot z
    // halfway between them, at 0.1.
    out->humanPose->m_GoalArray[0].m_X.t = float4(-0.1f, 0, 0, 0);
    out->humanPose->m_GoalArray[1].m_X.t = float4(0.1f, 0, 0.2f, 0);
    EvaluateFeetPivot(*avatar, *in, *mem, *ws, *out);
    EXPECT_FLOAT_EQ(mem->m_PivotWeight, 0.5f);
    EXPECT_NEAR(mem->m_Pivot.z, 0.1f, 1e-6f);

    // Second evaluation: stabilizing feet with a zero time step must not produce NaN.
    mem->m_FirstEval = false;
    in->stabilizeFeet = true;
    in->ikOnFeet = true;
    // A speed obtained by dividing a distance by this step would be infinite or NaN. The held foot
    // must stay finite and, as no time has passed, must not move.
    in->deltaTime = 0.0f;
    mem->m_LeftFootX.t = float4(-0.1f, 0, 0.05f, 0);
    const xform before = mem->m_LeftFootX;
    // The steps build on one another: preparing sets the goals and their weights, solving uses
    // them, and the output pose is built afterwards. The foot's weight is 1 after the first step
    // and back at 0 after the solve.
    PrepareHumanGoals(*avatar, *in, *out, *mem, *ws, true);
    EXPECT_TRUE(Finite(out->humanPose->m_GoalArray[0].m_X));
    EXPECT_EQ(mem->m_LeftFootX.t, before.t);
    EXPECT_EQ(out->humanPose->m_GoalArray[0].m_WeightT, 1.0f);

    SolveHumanIK(*avatar, *in, *out, *mem, *ws, true);
    EXPECT_TRUE(Finite(mem->m_LeftFootX));
    EXPECT_EQ(out->humanPose->m_GoalArray[0].m_WeightT, 0.0f);
    // The avatar is moved after the solve, so the root's x of exactly 5 must come from the avatar
    // transform applied while building the output.
    mem->m_AvatarX.t = float4(5, 0, 0, 0);
    BuildOutputSkeletonPose(*avatar, *in, *out, *mem, *ws);
    EXPECT_EQ(out->skeletonPose->m_X[0].t.x, 5.0f);
    for (uint32_t i = 0; i < out->skeletonPose->m_Count; ++i)
        EXPECT_TRUE(Finite(out->skeletonPose->m_X[i])) << i;
    // Node 16 belongs to the avatar skeleton but has no human node, so no muscle or goal drives
    // it.
    EXPECT_EQ(out->skeletonPose->m_X[16].t, avatar->m_AvatarSkeletonPose->m_X[16].t) << "the prop keeps its rest pose";

    ApplyAvatarRootMotion(*avatar, *in, *out, *mem, *ws);
    EXPECT_TRUE(Finite(mem->m_AvatarX));
    DestroyAvatarOutput(out, alloc);
    DestroyAvatarWorkspace(ws, alloc);
    DestroyAvatarMemory(mem, alloc);
    DestroyAvatarInput(in, alloc);
}

// A held foot moves toward its goal only as fast as the avatar moves, and not at all while the
// avatar stands still; a goal rotation that blending left unnormalised still gives a unit foot.
TEST_F(AvatarFixture, StabilizedFootFollowsItsGoalAtTheAvatarsPace)
{
    // With a step of 0.1 s, a gap of 0.5 m asks for 5 m/s, while an avatar that moved 0.02 m
    // travels at 0.2 m/s. The foot is held to the slower speed and covers 0.2 × 0.1 = 0.02 m.
    struct Case
    {
        const char* what;
        float avatarStep;  // avatar x movement this frame
        float4 goalQ;
        float footX;       // expected foot x afterwards
    } cases[] = {
        {"moving avatar: 0.2 m/s of a 5 m/s gap", 0.02f, float4(0, 0, 0, 1), 0.02f},
        {"still avatar: the foot stays", 0.0f, float4(0, 0, 0, 1), 0.0f},
        {"unnormalised goal rotation", 0.0f, float4(0, 0, 0, 2), 0.0f},
    };
    for (const Case& c : cases)
    {
        // StabilizeFoot writes to the memory and to the goal, so the cases use new objects and do
        // not inherit a moved foot.
        AvatarInput* in = CreateAvatarInput(avatar, alloc);
        AvatarMemory* mem = CreateAvatarMemory(avatar, alloc);
        AvatarWorkspace* ws = CreateAvatarWorkspace(avatar, alloc);
        AvatarOutput* out = CreateAvatarOutput(avatar, true, true, alloc);
        in->stabilizeFeet = true;
        in->deltaTime = 0.1f;
        mem->m_FirstEval = false;
        mem->m_AvatarX = xform();
        mem->m_LeftFootX = xform();
        // The avatar's movement for this frame is set by hand, so the step can be tested without
        // running the others first.
        ws->motionX = xform(float4(c.avatarStep, 0, 0, 0), float4(0, 0, 0, 1), float4(1, 1, 1, 1));
        HumanGoal& G = out->humanPose->m_GoalArray[0];
        G.m_X = xform(float4(0.5f, 0, 0, 0), c.goalQ, float4(1, 1, 1, 1));
        StabilizeFoot(0, *avatar, *in, *mem, *ws, *out);
        EXPECT_NEAR(mem->m_LeftFootX.t.x, c.footX, 1e-6f) << c.what;
        // The goal is rewritten to the held position with full weight, so a solve that follows
        // would aim at the held foot and not at the animated one.
        EXPECT_EQ(G.m_X.t.x, mem->m_LeftFootX.t.x) << c.what;
        EXPECT_EQ(G.m_WeightT, 1.0f);
        const float4 q = mem->m_LeftFootX.q;
        // In the last case the goal rotation has a squared length of 4, yet the stored foot
        // rotation must come out with length 1.
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f) << c.what;
        DestroyAvatarOutput(out, alloc);
        DestroyAvatarWorkspace(ws, alloc);
        DestroyAvatarMemory(mem, alloc);
        DestroyAvatarInput(in, alloc);
    }
}

TEST_F(AvatarFixture, GenericConstantSkipsHumanSteps)
{
    // The skeleton and rest pose are those of the test avatar, but no human is passed. This makes
    // the constant generic while it still has nodes.
    AvatarConstant* generic = CreateAvatarConstant(avatar->m_AvatarSkeleton.Get(), avatar->m_AvatarSkeletonPose.Get(), nullptr,
                                                   nullptr, nullptr, -1, xform(), alloc);
    AvatarInput in;
    AvatarMemory mem;
    AvatarWorkspace ws;
    AvatarOutput* out = CreateAvatarOutput(generic, false, true, alloc);
    // Velocity 1 over a step of 1 moves the avatar by 1 along x, which shows that root motion
    // works without a human.
    out->motionOutput->m_DeltaTime = 1.0f;
    out->motionOutput->m_Velocity = float4(1, 0, 0, 0);
    EvaluateFeetPivot(*generic, in, mem, ws, *out);
    // With no feet to weigh against each other, the pivot weight is an even 0.5.
    EXPECT_EQ(mem.m_PivotWeight, 0.5f);
    ApplyAvatarRootMotion(*generic, in, *out, mem, ws);
    EXPECT_FLOAT_EQ(mem.m_AvatarX.t.x, 1.0f);
    DestroyAvatarOutput(out, alloc);
    DestroyAvatarConstant(generic, alloc);
}

TEST_F(AvatarFixture, OutputPoseAsMatricesMatchesTransforms)
{
    // Entry 0 holds transforms and entry 1 matrices. Both go through identical steps below, so a
    // difference can only come from the form of the output.
    AvatarOutput* outputs[2] = {CreateAvatarOutput(avatar, true, false, alloc), CreateAvatarOutput(avatar, false, false, alloc)};
    for (AvatarOutput* out : outputs)
    {
        AvatarInput* in = CreateAvatarInput(avatar, alloc);
        AvatarMemory* mem = CreateAvatarMemory(avatar, alloc);
        AvatarWorkspace* ws = CreateAvatarWorkspace(avatar, alloc);
        // The sine gives nearly all muscles their own nonzero value, repeatable and no larger than
        // 0.3, so mixed-up nodes would show as differences.
        for (int m = 0; m < kMuscleCount; ++m)
            out->humanPose->m_DoFArray[m] = 0.3f * std::sin(float(m));
        out->humanPose->m_RootX.t = float4(0, 1, 0, 0);
        // The avatar is both moved and turned, so the comparison covers the placement of the root
        // as well as the pose.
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
        // The transform result is converted to a matrix and used as the reference. The x, y and z
        // of the four columns are compared; the w parts are not.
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

// A clamp weight pulls a target behind the head into a cone around its current look direction, so
// the head turns far less than toward the unclamped target.
TEST_F(AvatarFixture, LookAtClampWeightLimitsHowFarTheHeadTurns)
{
    const Skeleton* hs = human->m_Skeleton.Get();
    // Each call builds its own poses at rest, so the two clamp weights are measured from the same
    // start and do not affect each other.
    auto turnedDegrees = [&](float clamp) {
        SolvePoses poses(*human, alloc);
        SkeletonPoseComputeGlobal(hs, poses.local, poses.global);
        const float4 head = poses.global->m_X[15].t;
        const float4 gaze = rotate(poses.global->m_X[15].q, float4(0, -1, 0, 0));
        // The cross product gives an axis at right angles to the gaze. If the gaze runs almost
        // along x, that product would be close to zero and could not be normalised, so z is used
        // instead.
        float4 side = cross3(gaze, std::fabs(gaze.x) < 0.9f ? float4(1, 0, 0, 0) : float4(0, 0, 1, 0));
        side = side * (1.0f / length3(side));
        HumanPose p;
        ConstructHumanPose(&p);
        // The target sits 135 degrees from the gaze, two units away. 57.29578 is the number of
        // degrees in a radian, so the angle passed is about 2.356.
        p.m_LookAtPosition = head + rotate(qaxisangle(side, 135.0f / 57.29578f), gaze) * 2.0f;
        p.m_LookAtWeight = float4(clamp, 0, 1, 0);
        SolveHumanIK(*human, p, *poses.local, *poses.global, *poses.scratch);
        SkeletonPoseComputeGlobal(hs, poses.local, poses.global);
        const float4 after = rotate(poses.global->m_X[15].q, float4(0, -1, 0, 0));
        // Rounding can push the dot product of two unit vectors slightly past 1, where acos
        // returns NaN, so it is limited first.
        return std::acos(std::clamp(dot3(gaze, after), -1.0f, 1.0f)) * 57.29578f;
    };
    // Without a clamp the head covers nearly the whole 135 degrees. At 0.5 it must still turn
    // clearly, by more than 30, yet stay under 90.
    EXPECT_GT(turnedDegrees(0.0f), 120.0f);
    const float clamped = turnedDegrees(0.5f);
    EXPECT_GT(clamped, 30.0f);
    EXPECT_LT(clamped, 90.0f);
}
