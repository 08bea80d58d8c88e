// The clip node's re-basing of a generic avatar's root-motion chain: the root motion is taken out of
// the bone chain, so that moving the object by it leaves the bone where the clip placed it.
//
// Avatar: root, "Other", "A" (under the root), "A/B" (under A, the root-motion bone, two levels
// deep). A is turned 90 degrees about +y; B's local position (0, 0, z) is animated, and the clip's
// motion curves move the root to (0, 0, m). With R the turn, R^-1 (x, y, z) = (-z, y, x):
//   B's global under the unmoved root: (0, 1, 0) + R (0, 0, z) = (z, 1, 0)
//   A's global under the moved root:  (0, 1, m), turned by R
//   B's re-based local:               R^-1 ((z, 1, 0) - (0, 1, m)) = (m, 0, z)
// The clip has three frames at 0, 0.5 and 1 s: z = 0, 2, 3 and m = 0.5, 1, 2.5, so at 0.25 s
// z = 1 and m = 0.75.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Animation/AnimationPlayable.h"
#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"

using namespace korvath;
using math::float4;
using math::xform;

namespace
{
constexpr uint32_t kCurves = 17; // A position 0..2, A rotation 3..6, B position 7..9, motion 10..16
const float kHalf = std::sqrt(0.5f);

class RootMotionRebaseTest : public AnimationClipTest
{
protected:
    memory::ChainedAllocator constants{1 << 14};
    memory::KorvathAllocator alloc{kMemAnimation};
    AnimationClip* clip = nullptr;
    ClipMuscleConstant* muscle = nullptr;
    AvatarConstant* avatar = nullptr;
    SkeletonBinding nodeValues[4] = {{-1, -1, -1}, {-1, -1, -1}, {0, 0, -1}, {1, -1, -1}};
    int16_t positionCurves[2] = {0, 7};
    int16_t rotationCurves[1] = {3};
    ClipSetEntry entry;
    AnimationGraphContext context;
    AvatarInput avatarInput;
    AnimationGraphOutput* output = nullptr;
    AnimationClipPlayable* node = nullptr;
    AnimationGraphScratch* scratch = nullptr; // as a controller node hands it down

    void SetUp() override
    {
        AnimationClipTest::SetUp();
        Skeleton* skeleton = CreateSkeleton(4, 0, constants);
        const int32_t parents[4] = {-1, 0, 0, 2};
        const char* paths[4] = {"", "Other", "A", "A/B"};
        for (uint32_t i = 0; i < 4; ++i)
        {
            skeleton->m_Node[i].m_ParentId = parents[i];
            skeleton->m_ID[i] = ComputeNameId(paths[i]);
        }
        SkeletonPose* pose = CreateSkeletonPose(skeleton, constants);
        pose->m_X[2].t = float4(0, 1, 0, 0);
        pose->m_X[3].t = float4(0, 0, 9, 0);
        pose->m_X[3].s = float4(2, 2, 2, 1); // B's scale is not animated: the default pose gives it
        Skeleton* chain = CreateSkeleton(3, 0, constants);
        for (uint32_t i = 0; i < 3; ++i)
        {
            chain->m_Node[i].m_ParentId = int32_t(i) - 1;
            chain->m_ID[i] = skeleton->m_ID[i == 0 ? 0 : i + 1];
        }
        avatar = CreateAvatarConstant(skeleton, pose, pose, nullptr, chain, 3, xform(), constants);

        clip = MakeClip("Walk");
        muscle = &clip->EnsureMuscleClip(0);
        clip->SetMuscleClipSize(1);
        memory::ChainedAllocator& a = clip->GetClipAllocator();
        for (int32_t& i : muscle->m_IndexArray)
            i = -1;
        for (int32_t s = 0; s < 7; ++s)
            muscle->m_IndexArray[kMotionSlot + s] = 10 + s;
        muscle->m_StopTime = 1.0f;
        Clip* data = a.Construct<Clip>();
        DenseClip& d = data->m_DenseClip;
        d.m_FrameCount = 3;
        d.m_CurveCount = kCurves;
        d.m_SampleRate = 2.0f;
        float* samples = build::Array(a, d.m_SampleCount, d.m_SampleArray, 3 * kCurves);
        const float z[3] = {0, 2, 3}, m[3] = {0.5f, 1, 2.5f};
        for (int f = 0; f < 3; ++f)
        {
            const float frame[kCurves] = {0, 1, 0, 0, kHalf, 0, kHalf, 0, 0, z[f], 0, 0, m[f], 0, 0, 0, 1};
            std::copy(frame, frame + kCurves, samples + f * kCurves);
        }
        ValueDelta* deltas = build::Array(a, muscle->m_ValueArrayDeltaCount, muscle->m_ValueArrayDelta, kCurves);
        for (uint32_t c = 0; c < kCurves; ++c)
            deltas[c] = ValueDelta{samples[c], samples[2 * kCurves + c]};
        muscle->m_Clip.Set(data);

        ValueArrayConstant* layout = build::ParameterLayout(
            constants, {{1, 0, kPositionType, 0}, {2, 0, kPositionType, 1}, {3, 0, kQuaternionType, 0}});
        entry.clip = clip;
        entry.positions = positionCurves;
        entry.rotations = rotationCurves;
        context.valueLayout = layout;
        context.defaultValues = CreateValueArray(layout, constants);
        context.avatar = avatar;
        context.nodeValueIndices = nodeValues;
        context.clipEntries = &entry;
        context.clipEntryCount = 1;
        context.motionOutputWanted = true;
        avatarInput.deltaTime = 1.0f / 60.0f;
        avatarInput.linearVelocityBlending = true;
        output = CreateAnimationGraphOutput(layout, true, false, true, alloc);
        node = CreatePlayable<AnimationClipPlayable>(alloc);
        node->m_Clip = clip;
        scratch = CreateAnimationGraphScratch(context, alloc);
    }

    void TearDown() override
    {
        ReleaseGraph(node);
        node->DestroyGraph(alloc);
        DestroyAnimationGraphScratch(scratch, alloc);
        DestroyAnimationGraphOutput(output, alloc);
        AnimationClipTest::TearDown();
    }

    void Evaluate(float time, bool additive = false)
    {
        node->m_Time = node->m_PreviousTime = time;
        AllocateGraphMemory(node, context);
        GrowAnimationGraphScratch(*scratch, alloc);
        AnimationGraphInput in;
        in.avatarInput = &avatarInput;
        in.additive = additive;
        in.scratch = scratch;
        EvaluateAnimationGraph(*node, context, in, *output, nullptr);
    }

    float4 Position(uint32_t i) const { return output->values->m_PositionValues[i]; }
};

void ExpectNear(const float4& actual, const float4& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}
}

TEST_F(RootMotionRebaseTest, TheBoneIsExpressedUnderTheMovedRoot)
{
    Evaluate(0.25f);
    ExpectNear(output->motionOutput->m_MotionX.t, float4(0, 0, 0.75f, 0), "motion");
    ExpectNear(Position(1), float4(0.75f, 0, 1, 0), "B: (m, 0, z)");
    ExpectNear(Position(0), float4(0, 1, 0, 0), "A keeps its local position");
    const float4 q = output->values->m_QuaternionValues[0];
    EXPECT_NEAR(q.y, kHalf, 1e-6f);
    EXPECT_NEAR(q.w, kHalf, 1e-6f);
    EXPECT_EQ(output->motionOutput->m_GravityWeight, 0.0f) << "a root-motion bone without loop-blended height";

    // The scratch poses start again from an identity root on every evaluation.
    Evaluate(0.75f); // z = 2.5, m = 1.75
    ExpectNear(Position(1), float4(1.75f, 0, 2.5f, 0), "B at 0.75 s");
    Evaluate(0.25f);
    ExpectNear(Position(1), float4(0.75f, 0, 1, 0), "B at 0.25 s again");
}

TEST_F(RootMotionRebaseTest, LoopBlendRebasesStartAndStopWithTheirOwnMotion)
{
    muscle->m_LoopTime = muscle->m_LoopBlend = true;
    muscle->m_LoopBlendPositionY = true;
    Evaluate(0.25f);
    // Start (z 0, m 0.5) re-bases to (0.5, 0, 0) and stop (z 3, m 2.5) to (2.5, 0, 3); the loop
    // blend adds 0.25 * (start - stop) to the current (0.75, 0, 1).
    ExpectNear(Position(1), float4(0.25f, 0, 0.25f, 0), "B");
    ExpectNear(Position(0), float4(0, 1, 0, 0), "A: its start and stop agree");
    EXPECT_EQ(output->motionOutput->m_GravityWeight, 1.0f);
}

TEST_F(RootMotionRebaseTest, AdditiveOnlyResetsTheMotion)
{
    // Twice: the first additive evaluation uses temporaries, the next the scratch's arrays.
    for (int pass = 0; pass < 2; ++pass)
    {
        Evaluate(0.25f, true);
        const MotionOutput& mo = *output->motionOutput;
        ExpectNear(mo.m_MotionX.t, float4(0, 0, 0, 0), "motion reset");
        EXPECT_EQ(mo.m_MotionX.q, float4(0, 0, 0, 1));
        ExpectNear(mo.m_Velocity, float4(0, 0, 0, 0), "velocity reset");
        ExpectNear(Position(1), float4(0, 0, 1, 0), "B minus its start, not re-based");
    }
}
