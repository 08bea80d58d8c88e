// Skeleton pose operations, muscle conversion, human pose operations and motion output.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Animation/Korvath/Human.h"
#include "Runtime/Animation/Korvath/HumanRetarget.h"
#include "Runtime/Animation/Korvath/MotionOutput.h"
#include "Runtime/Animation/Korvath/Skeleton.h"

using namespace korvath;
using namespace korvath::math;

namespace
{
// Builds a straight chain of n nodes: node i hangs under node i - 1, so node 0 gets parent -1 and
// is the root. Ids run from 100, so node 3 carries id 103. The skeleton has no axes, which the
// hand tests rely on, and the index array test relies on the ids being distinct until it changes
// them.
Skeleton* Chain(memory::Allocator& a, uint32_t n)
{
    Skeleton* s = CreateSkeleton(n, 0, a);
    for (uint32_t i = 0; i < n; ++i)
    {
        s->m_Node[i].m_ParentId = int32_t(i) - 1;
        s->m_ID[i] = 100 + i;
    }
    return s;
}
}

// Takes a pose from local to global and back. Each node has the same scale on all three axes, so
// the way back loses nothing and the local values can be compared directly.
TEST(SkeletonPose, GlobalAndLocalRoundTrip)
{
    memory::ChainedAllocator a(8192);
    Skeleton* s = Chain(a, 4);
    SkeletonPose* local = CreateSkeletonPose(s, a);
    SkeletonPose* global = CreateSkeletonPose(s, a);
    SkeletonPose* back = CreateSkeletonPose(s, a);
    for (uint32_t i = 0; i < 4; ++i)
        local->m_X[i] = xform(float4(0, 1, 0.5f * i, 0), qaxisangle(float4(0, 0, 1, 0), 0.3f * i), float4(1.5f, 1.5f, 1.5f, 1));
    SkeletonPoseComputeGlobal(s, local, global);
    SkeletonPoseComputeLocal(s, global, back);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(back->m_X[i].t.z, local->m_X[i].t.z, 1e-4f);
        // q and -q are the same rotation, so the quaternions are compared by the absolute value of
        // their dot product, which is 1 when they agree up to sign.
        EXPECT_NEAR(std::fabs(dot4(back->m_X[i].q, local->m_X[i].q)), 1.0f, 1e-5f);
    }
    // A chain update from node 3 to stop node 3 recomputes only node 3 from its parent.
    SkeletonPose* g2 = CreateSkeletonPose(s, a);
    SkeletonPoseCopy(global, g2);
    // Node 3 is cleared first, so the check below cannot pass on the value that the copy brought
    // over; it has to come from node 2's global and node 3's local.
    g2->m_X[3] = xform();
    SkeletonPoseComputeGlobalChain(s, local, g2, 3, 3);
    EXPECT_NEAR(g2->m_X[3].t.y, global->m_X[3].t.y, 1e-5f);
    // Matrix form agrees with the xform form.
    SkeletonMatrixPose* ml = CreateSkeletonMatrixPose(s, a);
    SkeletonMatrixPose* mg = CreateSkeletonMatrixPose(s, a);
    SkeletonPoseToMatrixPose(local, ml);
    SkeletonMatrixPoseComputeGlobal(s, ml, mg);
    // Splitting the matrix back into translation, rotation and scale is meaningful here because
    // uniform scales cannot build up shear along the chain.
    const xform d = MatrixToXForm(mg->m_X[3]);
    EXPECT_NEAR(d.t.x, global->m_X[3].t.x, 1e-4f);
    EXPECT_NEAR(d.t.y, global->m_X[3].t.y, 1e-4f);
    EXPECT_NEAR(std::fabs(dot4(d.q, global->m_X[3].q)), 1.0f, 1e-4f);
}

TEST(SkeletonPose, CopiesAndIndexArrays)
{
    memory::ChainedAllocator a(8192);
    Skeleton* big = Chain(a, 10);
    Skeleton* small = Chain(a, 6);
    SkeletonPose* p10 = CreateSkeletonPose(big, a);
    SkeletonPose* p6 = CreateSkeletonPose(small, a);
    for (uint32_t i = 0; i < 10; ++i)
        p10->m_X[i].t.x = float(i);
    // The source has 10 nodes and the destination 6, so the copy has to stop at the shorter pose.
    // Node 5 is the last one that fits.
    SkeletonPoseCopy(p10, p6);
    EXPECT_EQ(p6->m_X[5].t.x, 5.0f);
    // The larger skeleton has ids 100 to 109, so 999 matches nothing there and node 2 ends up with
    // index -1.
    small->m_ID[2] = 999;
    small->m_ID[3] = 104; // shared with node 4 below
    small->m_ID[4] = 104;
    // Each array is sized by the skeleton it is indexed with: index takes a node of the small
    // skeleton, reverse a node of the big one.
    int32_t index[6], reverse[10];
    SkeletonBuildIndexArray(index, small, big);
    EXPECT_EQ(index[2], -1);
    EXPECT_EQ(index[3], 4);
    EXPECT_EQ(SkeletonFindNode(small, 104), 3) << "the lower index wins";
    // Nodes 3 and 4 of the small skeleton both map to node 4 of the big one, and the reverse array
    // can hold just one of them. Entry 2 stays -1 because id 102 was overwritten, entry 9 because
    // the small skeleton has no id 109.
    SkeletonBuildReverseIndexArray(reverse, index, small, big);
    EXPECT_EQ(reverse[4], 4) << "a later source node wins";
    EXPECT_EQ(reverse[2], -1);
    EXPECT_EQ(reverse[9], -1);
    EXPECT_FALSE(ValidateSkeleton(CreateSkeleton(2, 0, a))) << "node 1 without a parent";
    EXPECT_TRUE(ValidateSkeleton(big));
}

// Checks the conversion between a joint rotation and its muscle values for several axes types, in
// both directions, with and without limits, and at inputs where a division or a square root could
// go wrong.
TEST(Muscles, ConversionCases)
{
    Axes def; // identity frames, signs +1, min 1 > max -1: values are radians
    def.m_Type = 0;
    const float4 m = RotationToMuscles(def, qaxisangle(float4(1, 0, 0, 0), 0.5f));
    EXPECT_NEAR(m.x, 0.5f, 1e-4f);
    EXPECT_EQ(m.w, 0.0f);
    // A quaternion stores the sine of half the angle, so 0.5 rad about x must give x = sin(0.25),
    // about 0.247.
    const float4 q = MusclesToRotation(def, float4(0.5f, 0, 0, 0));
    EXPECT_NEAR(q.x, std::sin(0.25f), 2e-3f);

    Axes t1;
    t1.m_Type = 1;
    t1.m_Limit.m_Min = float4(-1, -1, -1, 0);
    t1.m_Limit.m_Max = float4(2, 2, 2, 0);
    // With limits a muscle value is the angle divided by the limit on its own side: -0.5 rad
    // against a minimum of -1 gives -0.5, while 1 rad against a maximum of 2 gives 0.5.
    EXPECT_NEAR(RotationToMuscles(t1, qaxisangle(float4(1, 0, 0, 0), -0.5f)).x, -0.5f, 1e-4f);
    EXPECT_NEAR(RotationToMuscles(t1, qaxisangle(float4(1, 0, 0, 0), 1.0f)).x, 0.5f, 1e-4f);
    // The three inputs mix signs, so the round trip passes through both the minimum and the
    // maximum scaling.
    const float4 back = RotationToMuscles(t1, MusclesToRotation(t1, float4(0.3f, -0.2f, 0.4f, 0)));
    EXPECT_NEAR(back.x, 0.3f, 3e-3f);
    EXPECT_NEAR(back.y, -0.2f, 3e-3f);
    EXPECT_NEAR(back.z, 0.4f, 3e-3f);

    Axes t3;
    t3.m_Type = 3;
    t3.m_Limit.m_Min = float4(-1, -1, -1, 0);
    t3.m_Limit.m_Max = float4(1, 1, 1, 0);
    const float4 r3 = MusclesToRotation(t3, float4(0.5f, 0, 0, 0));
    EXPECT_NEAR(r3.x, std::sin(0.25f), 2e-3f);
    EXPECT_NEAR(RotationToMuscles(t3, r3).x, 0.5f, 1e-2f);
    // The rotation r3 is still 0.5 rad about x. Doubling the maximum halves the muscle that
    // describes it, 0.5 / 2 = 0.25.
    t3.m_Limit.m_Max = float4(2, 2, 2, 0);
    EXPECT_NEAR(RotationToMuscles(t3, r3).x, 0.25f, 1e-2f);

    // Type 3 at a pitch of 90 degrees: roll is folded into x and z is exactly 0.
    Axes e3;
    // The limits keep their defaults, so the results read as radians. At this pitch a turn about z
    // and a turn about x have the same effect, which is why 0.3 about z comes back as -0.3 in x.
    e3.m_Type = 3;
    const float4 pitched = qmul(qaxisangle(float4(0, 0, 1, 0), 0.3f), qaxisangle(float4(0, 1, 0, 0), 1.57079637f));
    const float4 g = RotationToMuscles(e3, pitched);
    EXPECT_EQ(g.z, 0.0f);
    EXPECT_NEAR(g.x, -0.3f, 1e-2f);
    EXPECT_NEAR(g.y, 1.5707964f, 2e-2f);

    // A negative sign flips its component both ways.
    Axes flipped = def;
    flipped.m_Sgn = float4(-1, 1, 1, 1);
    EXPECT_NEAR(RotationToMuscles(flipped, qaxisangle(float4(1, 0, 0, 0), 0.5f)).x, -0.5f, 1e-4f);
    EXPECT_NEAR(MusclesToRotation(flipped, float4(-0.5f, 0, 0, 0)).x, std::sin(0.25f), 2e-3f);

    // A half turn (real part exactly 0) and a clamped half angle stay finite.
    const float4 half = RotationToMuscles(def, float4(1, 0, 0, 0));
    EXPECT_TRUE(std::isfinite(half.x));
    // The 7 rad on y make a half angle of 3.5, more than pi, so this input goes past the range
    // that a half angle can usefully have.
    const float4 wrapped = MusclesToRotation(def, float4(3.14159265f, 7.0f, 0, 0));
    EXPECT_TRUE(std::isfinite(wrapped.x) && std::isfinite(wrapped.w));
    // A maximum of 0 scales a positive muscle to an angle of 0, so the result is the identity with
    // w = cos(0) = 1. The minimum of -1 plays no part for a positive value.
    Axes zero = t1;
    zero.m_Limit.m_Max = float4(0, 0, 0, 0);
    EXPECT_NEAR(MusclesToRotation(zero, float4(1, 0, 0, 0)).w, 1.0f, 1e-6f);
}

namespace
{
// Fills a pose with values derived from the seed, so that copies, masks and blends leave a visible
// trace. Muscle m holds seed * (m + 1) * 0.01, for example 0.024 for muscle 5 at seed 0.4. Seed 0
// gives zero muscles but still leaves the goals at x = g and the root at (0, 1, 2).
HumanPose MakePose(float seed)
{
    HumanPose p;
    ConstructHumanPose(&p);
    p.m_RootX = xform(float4(seed, 1, 2, 0), qaxisangle(float4(0, 1, 0, 0), seed), float4(1, 1, 1, 1));
    for (int g = 0; g < kGoalCount; ++g)
        p.m_GoalArray[g].m_X.t = float4(float(g) + seed, 0, 0, 0);
    for (int m = 0; m < kMuscleCount; ++m)
        p.m_DoFArray[m] = seed * float(m + 1) * 0.01f;
    p.m_LeftHandPose.m_DoFArray[3] = seed;
    p.m_TDoFArray[3] = float4(seed, 0, 0, 0);
    return p;
}
}

TEST(HumanPose, MasksAndCopies)
{
    const HumanPoseMask full = FullHumanPoseMask();
    EXPECT_EQ(full.word0, 0xFFFFFFFFu);
    // The mask has 66 bits in use: two full 32-bit words and the two lowest bits of word2, which
    // make 3.
    EXPECT_EQ(full.word2, 3u);
    const HumanPose src = MakePose(0.5f);
    HumanPose a, b;
    ConstructHumanPose(&a);
    ConstructHumanPose(&b);
    HumanPoseMask wide = full;
    wide.word2 = 7; // not the full mask: bit by bit, same result for bits 0 to 65
    // The destination comes first here, unlike in SkeletonPoseCopy and CopyHandPoseMuscles, where
    // the source does.
    CopyHumanPoseMasked(&a, &src, full);
    CopyHumanPoseMasked(&b, &src, wide);
    EXPECT_EQ(0, std::memcmp(a.m_DoFArray, b.m_DoFArray, sizeof(a.m_DoFArray)));
    HumanPoseMask noMuscle0 = full;
    noMuscle0.Set(kMaskMuscleBit, false);
    // b already holds muscle 0 = 0.005 from the copy before. Expecting 0 afterwards means that a
    // cleared bit resets the muscle in the destination instead of keeping its old value.
    CopyHumanPoseMasked(&b, &src, noMuscle0);
    EXPECT_EQ(b.m_DoFArray[0], 0.0f);
    EXPECT_EQ(b.m_DoFArray[1], src.m_DoFArray[1]);
    HumanPose masked = src;
    HumanPoseMask onlyRoot;
    onlyRoot.Set(kMaskRootBit, true);
    // Applying a mask works in place and zeroes what is not selected: goal 2 had x = 2.5 and the
    // finger muscle 0.5, and both must be gone while the root stays.
    ApplyHumanPoseMask(&masked, onlyRoot);
    EXPECT_EQ(masked.m_RootX.t.x, 0.5f);
    EXPECT_EQ(masked.m_GoalArray[2].m_X.t.x, 0.0f);
    EXPECT_EQ(masked.m_LeftHandPose.m_DoFArray[3], 0.0f);
}

// Checks which phalanx each finger muscle drives. Bones are numbered finger * 3 + phalanx and
// muscles finger * 4 + slot, with the spread in slot 1. The second phalanx of the index finger is
// therefore bone 4 and its stretch muscle 6; the last one of the little finger is bone 14 with
// muscle 19.
TEST(HandPose, FingerMusclesReachTheirPhalanges)
{
    memory::ChainedAllocator a(8192);
    Skeleton* s = Chain(a, 5); // no axes: a node's rotation is normalize(x, y, z, 1) of its muscles
    SkeletonPose* pose = CreateSkeletonPose(s, a);
    // A unit quaternion that is not the identity, so a node that is written with zero muscles by
    // mistake still shows up as changed.
    const float4 untouched(0, 0, 0.6f, 0.8f);
    for (uint32_t i = 0; i < pose->m_Count; ++i)
        pose->m_X[i].q = untouched;
    Hand hand;
    // After the reset just the three bones assigned below lead to a node. Nodes 0 and 4 belong to
    // no bone and must keep their rotation.
    ResetHand(&hand);
    hand.m_HandBoneIndex[0] = 1;  // thumb proximal
    hand.m_HandBoneIndex[4] = 2;  // index intermediate
    hand.m_HandBoneIndex[14] = 3; // little distal
    HandPose hp;
    ResetHandPose(&hp);
    hp.m_DoFArray[1] = 0.5f;   // thumb spread
    // The index finger has no proximal bone here, so this value must go nowhere. If it leaked into
    // the intermediate phalanx, node 2 would get a y component.
    hp.m_DoFArray[5] = 0.75f;  // index spread: proximal only
    hp.m_DoFArray[6] = 0.25f;  // index 2 stretched
    hp.m_DoFArray[19] = 0.125f; // little 3 stretched
    HandPoseToSkeletonPose(&hand, s, &hp, pose);
    // The expected rotations put spread in y and stretch in z, then normalize. Node 2 gets (0, 0,
    // 0.25, 1) divided by its length 1.031, so z is about 0.243 and w about 0.970.
    const struct
    {
        uint32_t node;
        float4 q;
    } cases[] = {{0, untouched},
                 {1, qnormalize(float4(0, 0.5f, 0, 1))},
                 {2, qnormalize(float4(0, 0, 0.25f, 1))},
                 {3, qnormalize(float4(0, 0, 0.125f, 1))},
                 {4, untouched}};
    for (const auto& c : cases)
    {
        const float4 q = pose->m_X[c.node].q;
        EXPECT_NEAR(q.x, c.q.x, 1e-5f) << c.node;
        EXPECT_NEAR(q.y, c.q.y, 1e-5f) << c.node;
        EXPECT_NEAR(q.z, c.q.z, 1e-5f) << c.node;
        EXPECT_NEAR(q.w, c.q.w, 1e-5f) << c.node;
    }

    HandPose other;
    ResetHandPose(&other);
    // The grab transform and grab value are set before the copy, so that overwriting them would be
    // noticed.
    other.m_GrabX.t = float4(3, 0, 0, 0);
    other.m_Grab = 0.5f;
    CopyHandPoseMuscles(&hp, &other);
    EXPECT_EQ(0, std::memcmp(other.m_DoFArray, hp.m_DoFArray, sizeof(hp.m_DoFArray)));
    EXPECT_EQ(other.m_GrabX.t.x, 3.0f) << "only the muscles are copied";
    EXPECT_EQ(other.m_Grab, 0.5f);
    // The reset clears muscles, grab and translation to 0, but the scale to 1, since a scale of 0
    // would collapse whatever it is applied to.
    ResetHandPose(&other);
    EXPECT_EQ(other.m_GrabX.t.x, 0.0f);
    EXPECT_EQ(other.m_GrabX.s.x, 1.0f);
    EXPECT_EQ(other.m_DoFArray[19], 0.0f);
    EXPECT_EQ(other.m_Grab, 0.0f);
}

// Both hands are attached to the human and both have a muscle set in every case. The two flags
// alone decide whether a hand is written, so the pointer being present is not enough.
TEST(HandPose, OnlyHandsTheHumanDeclaresAreRetargeted)
{
    memory::ChainedAllocator a(8192);
    Skeleton* s = Chain(a, 3);
    SkeletonPose* local = CreateSkeletonPose(s, a);
    const float4 untouched(0, 0, 0.6f, 0.8f);
    Human* h = a.Construct<Human>();
    h->m_Skeleton.Set(s);
    Hand* left = a.Construct<Hand>();
    Hand* right = a.Construct<Hand>();
    // Left and right thumb use different nodes, 1 and 2, so each flag can be checked on its own
    // node.
    left->m_HandBoneIndex[0] = 1;
    right->m_HandBoneIndex[0] = 2;
    h->m_LeftHand.Set(left);
    h->m_RightHand.Set(right);
    HumanPose pose;
    ResetHumanPose(&pose);
    pose.m_LeftHandPose.m_DoFArray[1] = 0.5f;
    pose.m_RightHandPose.m_DoFArray[1] = 0.5f;
    const struct
    {
        bool hasLeft, hasRight;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases)
    {
        h->m_HasLeftHand = c.hasLeft;
        h->m_HasRightHand = c.hasRight;
        // The pose is shared by all cases and the call writes to it, so the rotations are put back
        // before each one.
        for (uint32_t i = 0; i < local->m_Count; ++i)
            local->m_X[i].q = untouched;
        MusclesToSkeletonPose(*h, pose, *local);
        // Compares two booleans: the node has to be unchanged exactly when its flag is false,
        // which covers both a missing and an unwanted write.
        EXPECT_EQ(local->m_X[1].q == untouched, !c.hasLeft) << c.hasLeft << c.hasRight;
        EXPECT_EQ(local->m_X[2].q == untouched, !c.hasRight) << c.hasLeft << c.hasRight;
    }
}

TEST(HumanPose, ArithmeticAndBlends)
{
    const HumanPose p = MakePose(0.4f);
    HumanPose d;
    // A pose minus itself leaves the identity rotation at the root and zero muscles.
    SubtractHumanPose(&d, &p, &p);
    EXPECT_NEAR(d.m_RootX.q.w, 1.0f, 1e-5f);
    EXPECT_NEAR(d.m_DoFArray[10], 0.0f, 1e-7f);
    HumanPose w;
    WeightHumanPose(&w, &p, 0.0f);
    EXPECT_NEAR(w.m_RootX.q.w, 1.0f, 1e-6f) << "weight 0 gives the identity rotation";
    EXPECT_EQ(w.m_RootX.q.y, 0.0f);
    HumanPose acc;
    ConstructHumanPose(&acc);
    // Accumulation adds onto what the pose already holds, so the sum has to be cleared before the
    // first call.
    ClearHumanPose(&acc);
    AccumulateHumanPose(&acc, &p, 0.25f);
    const float total = 0.25f;
    // Normalizing brings the rotation to unit length but does not divide the translation by the
    // total: x stays 0.4 * 0.25 = 0.1 and does not return to 0.4.
    NormalizeHumanPose(&acc, &total);
    EXPECT_NEAR(acc.m_RootX.t.x, 0.1f, 1e-6f);
    EXPECT_NEAR(std::sqrt(dot4(acc.m_RootX.q, acc.m_RootX.q)), 1.0f, 1e-5f);
    HumanPose base = MakePose(0.0f);
    // The base has zero muscles and p has 0.024 in muscle 5, so even a partial blend would be
    // seen. A NaN weight has to leave the base as it was, as it would otherwise spread into every
    // blended value.
    BlendHumanPoseOverride(&base, &p, FullHumanPoseMask(), std::nanf(""));
    EXPECT_EQ(base.m_DoFArray[5], 0.0f) << "NaN weight changes nothing";
    BlendHumanPoseOverride(&base, &p, FullHumanPoseMask(), 1.0f);
    EXPECT_EQ(base.m_DoFArray[5], p.m_DoFArray[5]);
    HumanPose mirrored = p;
    MirrorHumanPose(&mirrored);
    MirrorHumanPose(&mirrored);
    EXPECT_NEAR(mirrored.m_DoFArray[40], p.m_DoFArray[40], 1e-6f);
    EXPECT_NEAR(mirrored.m_RootX.t.x, p.m_RootX.t.x, 1e-6f);
}

// Mirroring twice restores any sign table, so one mirror is checked against where each part lands.
TEST(HumanPose, MirrorMovesEachPartToTheOtherSide)
{
    HumanPose p;
    ConstructHumanPose(&p);
    // Muscle m holds m + 1, so after the mirror the size of a value names the muscle it came from
    // and its sign tells whether it was negated. Starting at 1 keeps muscle 0 distinguishable from
    // a cleared one.
    for (int m = 0; m < kMuscleCount; ++m)
        p.m_DoFArray[m] = float(m + 1);
    // The axis is tilted against all three coordinate axes, so no quaternion component is 0 and
    // each sign change has a visible effect.
    const float4 q = qaxisangle(vnormalize(float4(1, 2, 3, 0)), 0.7f);
    for (int g = 0; g < kGoalCount; ++g)
    {
        p.m_GoalArray[g].m_X = xform(float4(float(g + 1), 5, 6, 0), q, float4(1, 1, 1, 1));
        // Just goal 0 has weight 1. If weights moved along with the transforms, the 1 would turn
        // up at goal 1.
        p.m_GoalArray[g].m_WeightT = g == 0 ? 1.0f : 0.0f;
    }
    p.m_RootX = xform(float4(3, 4, 5, 0), q, float4(1, 1, 1, 1));
    p.m_LeftHandPose.m_DoFArray[7] = 0.25f;
    p.m_LeftHandPose.m_GrabX.t = float4(9, 0, 0, 0);
    for (int k = 0; k < kTDoFCount; ++k)
        p.m_TDoFArray[k] = float4(float(k + 1), 1, 2, 0);
    p.m_LookAtPosition = float4(7, 0, 0, 0);

    HumanPose r = p;
    MirrorHumanPose(&r);

    // Pairs a muscle with the value it must hold after one mirror. {1, -2} stays in place and is
    // negated. {18, 27} takes the value of muscle 26, and {26, 19} takes that of 18, so these two
    // sides lie 8 apart. From 34 on the partners lie 9 apart: {34, 44} comes from 43 and {43, 35}
    // from 34.
    struct Case
    {
        int muscle;
        float expect;
    } muscles[] = {
        {0, 1},    {1, -2},   {5, -6},   {6, 7},    {8, -9},   {12, 13},  {13, -14}, {15, -16}, {16, 17}, {17, -18},
        {18, 27},  {25, 34},  {26, 19},  {33, 26},  {34, 44},  {42, 52},  {43, 35},  {51, 43},
    };
    for (const Case& c : muscles)
        EXPECT_EQ(r.m_DoFArray[c.muscle], c.expect) << "muscle " << c.muscle;

    // Goal transforms change places with their partner; weights stay with the index.
    EXPECT_EQ(r.m_GoalArray[0].m_X.t, float4(-2, 5, 6, 0));
    // Goals pair up as 0 with 1 and 2 with 3, and x is negated on the way: goal 2 held x = 3, so
    // goal 3 now holds -3.
    EXPECT_EQ(r.m_GoalArray[3].m_X.t, float4(-3, 5, 6, 0));
    EXPECT_EQ(r.m_GoalArray[0].m_WeightT, 1.0f);
    EXPECT_EQ(r.m_GoalArray[1].m_WeightT, 0.0f);
    // Reflecting a rotation in the plane x = 0 keeps the x and w components and negates y and z.
    const float4 reflected(q.x, -q.y, -q.z, q.w);
    // Multiplying by (0, 1, 0, 0) from the right adds a half turn about the goal's own y axis; the
    // line for the hands does the same about z.
    const float4 foot = qnormalize(qmul_raw(reflected, float4(0, 1, 0, 0)));
    const float4 hand = qnormalize(qmul_raw(reflected, float4(0, 0, 1, 0)));
    // Compares component by component, so unlike the dot product checks elsewhere it does not
    // accept -q in place of q.
    auto near = [](const float4& a, const float4& b) {
        return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f &&
               std::fabs(a.w - b.w) < 1e-5f;
    };
    EXPECT_TRUE(near(r.m_GoalArray[1].m_X.q, foot)) << "feet turn half about their own y";
    EXPECT_TRUE(near(r.m_GoalArray[2].m_X.q, hand)) << "hands turn half about their own z";
    EXPECT_TRUE(near(r.m_RootX.q, reflected));
    EXPECT_EQ(r.m_RootX.t, float4(-3, 4, 5, 0));

    EXPECT_EQ(r.m_RightHandPose.m_DoFArray[7], 0.25f);
    EXPECT_EQ(r.m_LeftHandPose.m_DoFArray[7], 0.0f);
    EXPECT_EQ(r.m_LeftHandPose.m_GrabX.t.x, 9.0f) << "only finger muscles change hands";

    // Slots 0 to 2 stay in place with x negated, while 3 and 4, and 5 and 6, also trade places.
    // Slot 3 held x = 4 and now has -5 from slot 4.
    const float expectX[kTDoFCount] = {-1, -2, -3, -5, -4, -7, -6};
    for (int k = 0; k < kTDoFCount; ++k)
        EXPECT_EQ(r.m_TDoFArray[k], float4(expectX[k], 1, 2, 0)) << "translation slot " << k;
    // The look-at position is not mirrored; its x keeps its sign.
    EXPECT_EQ(r.m_LookAtPosition.x, 7.0f);
}

// Covers blending, weighted accumulation and the conversion between a motion step and velocities,
// including the cases where a division by the delta time or by a length of 0 has to be skipped.
TEST(MotionOutput, BlendsAndVelocities)
{
    MotionOutput a, b;
    ResetMotionOutput(a);
    ResetMotionOutput(b);
    b.m_FootSpeed = float4(1, 2, 3, 4);
    b.m_Velocity = float4(1, 0, 0, 0);
    const HumanPoseMask full = FullHumanPoseMask();
    LerpMotionOutput(a, b, true, true, full, 1.0f);
    EXPECT_EQ(a.m_FootSpeed, b.m_FootSpeed);
    MotionOutput acc;
    ClearMotionOutput(acc);
    MotionOutput q1, q2;
    ResetMotionOutput(q1);
    ResetMotionOutput(q2);
    q1.m_MotionX.q = qaxisangle(float4(0, 1, 0, 0), 0.5f);
    // The same rotation with the opposite sign. A plain weighted sum would give 0.125 q - 0.125 q
    // = 0, so the accumulation has to bring both to the same sign first.
    q2.m_MotionX.q = -q1.m_MotionX.q;
    q1.m_MotionX.t = q2.m_MotionX.t = float4(4, 0, 0, 0);
    AddWeightedMotionOutput(acc, q1, true, false, full, 0.125f);
    AddWeightedMotionOutput(acc, q2, true, false, full, 0.125f);
    NormalizeMotionOutput(acc, true, false, full, 0.25f);
    // Two contributions of 4 * 0.125 add up to 1. Dividing by the weight sum 0.25 would give 4, so
    // this shows that the translation is not divided.
    EXPECT_NEAR(acc.m_MotionX.t.x, 1.0f, 1e-6f) << "translations stay weighted";
    EXPECT_GT(acc.m_MotionX.q.y, 0.0f) << "q and -q accumulate, not cancel";
    MotionOutput v;
    ResetMotionOutput(v);
    // The delta time is still 0 after the reset, so no speed can be derived and the velocity has
    // to stay 0.
    SetMotionVelocities(v, xform(float4(1, 0, 0, 0), qaxisangle(float4(0, 1, 0, 0), 0.2f), float4(1, 1, 1, 1)));
    EXPECT_EQ(v.m_Velocity, float4(0, 0, 0, 0)) << "delta time 0";
    v.m_DeltaTime = 0.5f;
    // A turn of 0.2 rad in 0.5 s is an angular velocity of 0.4 rad/s.
    SetMotionVelocities(v, xform(float4(1, 0, 0, 0), qaxisangle(float4(0, 1, 0, 0), 0.2f), float4(1, 1, 1, 1)));
    EXPECT_NEAR(v.m_AngularVelocity.y, 0.4f, 5e-3f); // fast arcsine
    // The way back multiplies by the delta time: 0.4 * 0.5 = 0.2 rad, whose quaternion has y =
    // sin(0.1), about 0.0998.
    const float4 dq = GetMotionDeltaRotation(v);
    EXPECT_NEAR(dq.y, std::sin(0.1f), 2e-3f);
    MotionOutput none;
    ResetMotionOutput(none);
    none.m_DeltaTime = 1.0f;
    SetMotionAngularVelocity(none, float4(0, 0, 0, 0)); // zero-length rotation: no NaN
    EXPECT_EQ(none.m_AngularVelocity, float4(0, 0, 0, 0));
}

// The flags decide what a copy carries: without a human pose nothing of the previous frame, the
// target, the XZ weight or the foot speeds; a weight sum of 0 divides nothing and leaves the
// rotations at the identity.
TEST(MotionOutput, MaskedCopyAndEmptyNormalisation)
{
    MotionOutput src, dst;
    ResetMotionOutput(src);
    ResetMotionOutput(dst);
    // Every field checked below gets a non-zero value in the source, so a field that is left out
    // can be told from one that is copied.
    src.m_Velocity = float4(1, 2, 3, 0);
    src.m_MotionX.t = float4(5, 0, 0, 0);
    src.m_PreviousRootX.t = src.m_TargetX.t = src.m_PreviousLeftFootX.t = float4(7, 0, 0, 0);
    src.m_PositionXZWeight = 1.0f;
    src.m_FootSpeed = float4(1, 1, 1, 1);
    src.m_DeltaTime = 0.5f;
    CopyMotionOutput(dst, src, true, false, FullHumanPoseMask());
    EXPECT_EQ(dst.m_Velocity, src.m_Velocity);
    EXPECT_EQ(dst.m_MotionX.t, src.m_MotionX.t);
    EXPECT_EQ(dst.m_PreviousRootX.t, float4(0, 0, 0, 0));
    EXPECT_EQ(dst.m_TargetX.t, float4(0, 0, 0, 0));
    EXPECT_EQ(dst.m_PreviousLeftFootX.t, float4(0, 0, 0, 0));
    EXPECT_EQ(dst.m_PositionXZWeight, 0.0f);
    EXPECT_EQ(dst.m_FootSpeed, float4(0, 0, 0, 0));
    EXPECT_EQ(dst.m_DeltaTime, 0.0f) << "the delta time is never copied";

    MotionOutput acc;
    ClearMotionOutput(acc);
    // These weights are set by hand so that a division by the weight sum of 0 would turn them into
    // infinities.
    acc.m_GravityWeight = 0.3f;
    acc.m_PositionXZWeight = 0.6f;
    NormalizeMotionOutput(acc, true, true, FullHumanPoseMask(), 0.0f);
    EXPECT_EQ(acc.m_GravityWeight, 0.3f);
    EXPECT_EQ(acc.m_PositionXZWeight, 0.6f);
    EXPECT_NEAR(acc.m_MotionX.q.w, 1.0f, 1e-6f);
    EXPECT_NEAR(acc.m_TargetX.q.w, 1.0f, 1e-6f);

    // A quarter of the weight pulls a half-turn three quarters of the way back to the identity.
    MotionOutput turn;
    ResetMotionOutput(turn);
    turn.m_MotionX.q = float4(0, 1, 0, 0);
    ClearMotionOutput(acc);
    AddWeightedMotionOutput(acc, turn, true, false, FullHumanPoseMask(), 0.25f);
    NormalizeMotionOutput(acc, true, false, FullHumanPoseMask(), 0.25f);
    // The sum is 0.25 * (0, 1, 0, 0) + 0.75 * (0, 0, 0, 1), which has length 0.79. After
    // normalizing, y is about 0.316 and w about 0.949.
    const float len = std::sqrt(0.25f * 0.25f + 0.75f * 0.75f);
    EXPECT_NEAR(acc.m_MotionX.q.y, 0.25f / len, 1e-5f);
    EXPECT_NEAR(acc.m_MotionX.q.w, 0.75f / len, 1e-5f);
}

namespace
{
// A four-node chain with rotations, non-uniform scales and offsets, as locals and matrices.
struct MatrixChain : ::testing::Test
{
    // Members are initialized in the order of declaration, so the allocator has to come before the
    // skeleton and the skeleton before the poses made from it.
    memory::ChainedAllocator a{16384};
    Skeleton* s = Chain(a, 4);
    SkeletonPose* local = CreateSkeletonPose(s, a);
    SkeletonMatrixPose* ml = CreateSkeletonMatrixPose(s, a);
    SkeletonMatrixPose* mg = CreateSkeletonMatrixPose(s, a);

    void SetUp() override
    {
        // The axis (1, 2, 0.5 i) is divided by its length, since an axis-angle rotation needs a
        // unit axis. The x scale grows from 1 to 1.3 along the chain, while y and z stay at 0.8
        // and 1.3.
        for (uint32_t i = 0; i < 4; ++i)
            local->m_X[i] = xform(float4(0.2f * i, 1, -0.5f, 0), qaxisangle(float4(1, 2, 0.5f * i, 0) * (1.0f / length3(float4(1, 2, 0.5f * i, 0))), 0.4f + 0.3f * i),
                                  float4(1 + 0.1f * i, 0.8f, 1.3f, 1));
        SkeletonPoseToMatrixPose(local, ml);
    }
};

// Compares x, y and z of all four columns, the last being the translation; w is not compared. A
// tolerance of 0 asks for equal values.
void ExpectMatrixNear(const float4x4& x, const float4x4& y, float tolerance)
{
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_NEAR(x.c[c].x, y.c[c].x, tolerance) << "column " << c;
        EXPECT_NEAR(x.c[c].y, y.c[c].y, tolerance) << "column " << c;
        EXPECT_NEAR(x.c[c].z, y.c[c].z, tolerance) << "column " << c;
    }
}
}

TEST_F(MatrixChain, GlobalChainMatchesTheWholePoseAndStopsAtTheStopNode)
{
    SkeletonMatrixPose* whole = CreateSkeletonMatrixPose(s, a);
    SkeletonMatrixPoseComputeGlobal(s, ml, whole);
    // In place from node 2 up to the root; node 3 below the chain stays local.
    SkeletonMatrixPose* inPlace = CreateSkeletonMatrixPose(s, a);
    SkeletonPoseToMatrixPose(local, inPlace);
    // With the same pose as input and output, parents have to be done before their children: node
    // 2 needs the finished global of node 1, which in turn needs that of node 0. The stop value -1
    // means up to and including the root.
    SkeletonMatrixPoseComputeGlobalChain(s, inPlace, inPlace, 2, -1);
    for (uint32_t i = 0; i < 3; ++i)
        ExpectMatrixNear(inPlace->m_X[i], whole->m_X[i], 1e-5f);
    ExpectMatrixNear(inPlace->m_X[3], ml->m_X[3], 0.0f);
    // a equal to b recomputes b alone from its parent's current global.
    SkeletonMatrixPoseComputeGlobal(s, ml, mg);
    mg->m_X[3] = float4x4();
    // Node 1 is an ancestor but not the direct parent of node 3. It must stay cleared, which shows
    // that the call neither rebuilds nor writes anything above the stop node.
    mg->m_X[1] = float4x4();
    SkeletonMatrixPoseComputeGlobalChain(s, ml, mg, 3, 3);
    ExpectMatrixNear(mg->m_X[3], whole->m_X[3], 1e-5f);
    ExpectMatrixNear(mg->m_X[1], float4x4(), 0.0f);
}

TEST_F(MatrixChain, LocalChainUndoesTheGlobalChain)
{
    SkeletonMatrixPoseComputeGlobal(s, ml, mg);
    SkeletonMatrixPose* back = CreateSkeletonMatrixPose(s, a);
    // The stop node itself is converted too, so node 1 needs the global of node 0, although node 0
    // gets no output.
    SkeletonMatrixPoseComputeLocalChain(s, mg, back, 3, 1);
    for (uint32_t i = 1; i < 4; ++i)
        ExpectMatrixNear(back->m_X[i], ml->m_X[i], 1e-4f);
    ExpectMatrixNear(back->m_X[0], float4x4(), 0.0f); // the chain stops after node 1
    // In place, all the way to the root, as the output pose does it.
    SkeletonMatrixPoseComputeLocalChain(s, mg, mg, 3, -1);
    // Working in place needs the opposite order to the global chain: each node must be converted
    // while its parent still holds a global matrix, so node 3 goes first and the root last.
    for (uint32_t i = 0; i < 4; ++i)
        ExpectMatrixNear(mg->m_X[i], ml->m_X[i], 1e-4f);
}

TEST_F(MatrixChain, LocalChainUnderAZeroScaleParentUsesTheIdentity)
{
    SkeletonMatrixPoseComputeGlobal(s, ml, mg);
    // Zeroing the three axis columns leaves the parent without an inverse, while its translation
    // in column 3 stays valid.
    mg->m_X[1].c[0] = mg->m_X[1].c[1] = mg->m_X[1].c[2] = float4(0, 0, 0, 0);
    SkeletonMatrixPose* back = CreateSkeletonMatrixPose(s, a);
    SkeletonMatrixPoseComputeLocalChain(s, mg, back, 2, 2);
    const float4x4& g = mg->m_X[2];
    // With the identity in place of the inverse, node 2 keeps its axis columns and just its
    // translation becomes relative to the parent.
    float4x4 expected = g;
    expected.c[3] = g.c[3] - mg->m_X[1].c[3];
    ExpectMatrixNear(back->m_X[2], expected, 1e-6f);
}

TEST_F(MatrixChain, MatrixAndTransformChainsAgree)
{
    SkeletonPose* global = CreateSkeletonPose(s, a);
    for (uint32_t i = 0; i < 4; ++i)
        local->m_X[i].s = float4(1.2f, 1.2f, 1.2f, 1); // the two forms differ only under non-uniform scale
    // SetUp filled the matrices from the non-uniform scales, so they have to be rebuilt after the
    // scales change.
    SkeletonPoseToMatrixPose(local, ml);
    SkeletonPoseComputeGlobalChain(s, local, global, 3, -1);
    SkeletonMatrixPoseComputeGlobalChain(s, ml, mg, 3, -1);
    for (uint32_t i = 0; i < 4; ++i)
        ExpectMatrixNear(mg->m_X[i], XFormToMatrix(global->m_X[i]), 1e-4f);
}

TEST(SkeletonPose, MappedMatrixPose)
{
    memory::ChainedAllocator a(8192);
    Skeleton* src = Chain(a, 3);
    Skeleton* dst = Chain(a, 4);
    SkeletonPose* pose = CreateSkeletonPose(src, a);
    for (uint32_t i = 0; i < 3; ++i)
        pose->m_X[i].t = float4(float(i + 1), 0, 0, 0);
    SkeletonMatrixPose* m = CreateSkeletonMatrixPose(dst, a);
    // Indexed by source node and holding the destination: source 0 with x = 1 goes to node 3,
    // source 2 with x = 3 to node 0, and source 1 is dropped.
    const int32_t index[3] = {3, -1, 0};
    SkeletonPoseToMatrixPoseMapped(pose, m, 3, index);
    EXPECT_EQ(m->m_X[3].c[3].x, 1.0f);
    EXPECT_EQ(m->m_X[0].c[3].x, 3.0f);
    EXPECT_EQ(m->m_X[1].c[3].x, 0.0f) << "no source maps to node 1";
    EXPECT_EQ(m->m_X[2].c[3].x, 0.0f) << "source 1 has no destination";
}

TEST(SkeletonPose, ChainsDeeperThanAFixedBuffer)
{
    // Unlike the tests on a ChainedAllocator, this one gives each object back through the
    // allocator that made it.
    memory::KorvathAllocator a(kMemTempAlloc);
    constexpr uint32_t kDepth = 600;
    Skeleton* s = Chain(a, kDepth);
    SkeletonPose* local = CreateSkeletonPose(s, a);
    SkeletonPose* global = CreateSkeletonPose(s, a);
    SkeletonMatrixPose* ml = CreateSkeletonMatrixPose(s, a);
    SkeletonMatrixPose* mg = CreateSkeletonMatrixPose(s, a);
    for (uint32_t i = 1; i < kDepth; ++i)
        local->m_X[i].t = float4(0, 1, 0, 0);
    SkeletonPoseToMatrixPose(local, ml);
    SkeletonPoseComputeGlobalChain(s, local, global, kDepth - 1, -1);
    SkeletonMatrixPoseComputeGlobalChain(s, ml, mg, kDepth - 1, -1);
    // Each of the 599 steps adds exactly 1, and a float holds whole numbers of this size exactly,
    // so no tolerance is needed.
    EXPECT_EQ(global->m_X[kDepth - 1].t.y, float(kDepth - 1));
    EXPECT_EQ(mg->m_X[kDepth - 1].c[3].y, float(kDepth - 1));
    DestroySkeletonMatrixPose(mg, a);
    DestroySkeletonMatrixPose(ml, a);
    DestroySkeletonPose(global, a);
    DestroySkeletonPose(local, a);
    DestroySkeleton(s, a);
}

TEST(Muscles, ZeroMusclesGiveTheJointFrame)
{
    memory::ChainedAllocator a(8192);
    Skeleton* s = CreateSkeleton(3, 3, a);
    SkeletonPose* pose = CreateSkeletonPose(s, a);
    const float4 pre = qaxisangle(float4(1, 0, 0, 0), 0.3f), post = qaxisangle(float4(0, 1, 0, 0), 0.5f);
    // The rotation a joint has with all muscles at 0: the first frame times the inverse of the
    // second. For unit quaternions the conjugate is the inverse.
    const float4 frame = qnormalize(qmul_raw(pre, qconj(post)));
    for (uint32_t type : {0u, 1u, 2u})
    {
        s->m_AxesArray[type].m_PreQ = pre;
        s->m_AxesArray[type].m_PostQ = post;
        s->m_AxesArray[type].m_Type = type;
        // Each node uses the axes with its own number, so one skeleton serves all three types.
        s->m_Node[type].m_AxesId = int32_t(type);
        SkeletonMusclesToRotation(s, pose, float4(0, 0, 0, 0), int32_t(type));
        EXPECT_NEAR(std::fabs(dot4(pose->m_X[type].q, frame)), 1.0f, 1e-5f) << "type " << type;
    }
    s->m_Node[1].m_AxesId = -1; // without axes the zero muscles are the identity
    // Starts from a rotation that is not the identity, so the check shows that the call writes the
    // node and does not merely leave it alone.
    pose->m_X[1].q = frame;
    SkeletonMusclesToRotation(s, pose, float4(0, 0, 0, 0), 1);
    EXPECT_EQ(pose->m_X[1].q, float4(0, 0, 0, 1));
}

namespace
{
// Root, then top a, middle b and end c along x with unit bones, bent 0.4 rad about z at b.
struct TwoBoneChain : ::testing::Test
{
    memory::ChainedAllocator a{16384};
    Skeleton* s = Chain(a, 4);
    SkeletonPose* local = CreateSkeletonPose(s, a);
    SkeletonPose* global = CreateSkeletonPose(s, a);

    void SetUp() override
    {
        // The small turn about y takes the chain out of the xy plane, so the solvers are not
        // tested on a flat special case.
        local->m_X[1].q = qaxisangle(float4(0, 1, 0, 0), 0.1f);
        local->m_X[2].t = float4(1, 0, 0, 0);
        local->m_X[2].q = qaxisangle(float4(0, 0, 1, 0), 0.4f);
        local->m_X[3].t = float4(1, 0, 0, 0);
        SkeletonPoseComputeGlobal(s, local, global);
    }
    // Rebuilds the whole global pose from the current locals before reading, so the result
    // includes what a solver has just written to the locals. It overwrites the shared global pose
    // as a side effect.
    float4 Position(uint32_t node)
    {
        SkeletonPoseComputeGlobal(s, local, global);
        return global->m_X[node].t;
    }
};
}

TEST_F(TwoBoneChain, SolveWeightSetsHowFarTheEndMovesToTheGoal)
{
    // The goal lies 1.47 from the top joint at the origin, and the two unit bones reach 2, so the
    // end can get there by bending.
    const float4 goal(1.2f, 0.8f, 0.3f, 0);
    const float4 qa = local->m_X[1].q, qb = local->m_X[2].q;
    TwoBoneSolve(s, 1, 2, 3, goal, *local, *global, 0.0f);
    EXPECT_NEAR(std::fabs(dot4(local->m_X[1].q, qa)), 1.0f, 1e-5f) << "weight 0 keeps the top joint";
    EXPECT_NEAR(std::fabs(dot4(local->m_X[2].q, qb)), 1.0f, 1e-5f) << "weight 0 keeps the middle joint";

    // The call with weight 0 left the joints where they were, so the full solve starts from the
    // pose of SetUp.
    TwoBoneSolve(s, 1, 2, 3, goal, *local, *global, 1.0f);
    const float4 end = Position(3);
    EXPECT_NEAR(end.x, goal.x, 2e-2f);
    EXPECT_NEAR(end.y, goal.y, 2e-2f);
    EXPECT_NEAR(end.z, goal.z, 2e-2f);
    EXPECT_NEAR(length3(Position(2) - Position(1)), 1.0f, 1e-4f) << "the bones keep their lengths";
}

TEST_F(TwoBoneChain, HintTurnsTheMiddleJointAboutTheChainAxis)
{
    // Taken before the hint is applied, since the chain axis and the end position serve as
    // reference for the result.
    const float4 A = Position(1), C = Position(3);
    const float4 hint(1, 0, 1, 0);
    TwoBoneHint(s, 1, 2, 3, hint, *local, *global, 1.0f, 0.02f);
    const float4 u = vnormalize(C - A);
    // E and F are the parts of the middle joint and of the hint that are perpendicular to the axis
    // from A to C. When they point the same way, the joint has turned all the way to the hint.
    const float4 E = (Position(2) - A) - u * dot3(Position(2) - A, u);
    const float4 F = (hint - A) - u * dot3(hint - A, u);
    EXPECT_NEAR(dot3(vnormalize(E), vnormalize(F)), 1.0f, 1e-4f) << "the middle joint points at the hint";
    // Turning about the line from A to C cannot move C, which lies on it.
    EXPECT_NEAR(length3(Position(3) - C), 0.0f, 1e-4f) << "the end stays where it was";

    // A middle joint within the threshold of the chain axis is left alone.
    const float4 before = Position(2);
    // The bend of 0.4 rad puts the middle joint sin(0.2), about 0.2, away from the axis. That is
    // above the threshold of 0.02 in the first call and below the 0.5 used here, so the direction
    // of this hint has no effect.
    TwoBoneHint(s, 1, 2, 3, float4(1, -1, 0, 0), *local, *global, 1.0f, 0.5f);
    EXPECT_NEAR(length3(Position(2) - before), 0.0f, 1e-6f);
}
