// Clip sampling, clip time mapping, muscle names, clip values and generic root motion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"

using namespace korvath;
using math::float4;
using math::xform;

namespace
{
// Copies the bit pattern instead of converting the value, because a key stream keeps times and
// coefficients as raw float bits among plain integer words. A cast to uint32_t would turn 0.5 into
// 0.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Builds the word layout of a streamed clip by hand, so a test can also append raw words and
// produce a damaged stream.
struct KeyStream
{
    std::vector<uint32_t> words;
    // Appends the frame time, the key count, then five words per key: the curve index and the
    // coefficients a to d. A frame with one key therefore adds 7 words and an empty frame adds 2.
    // In these tests c acts as the slope per second and d as the value at the frame's own time.
    void Frame(float time, std::initializer_list<StreamedKey> keys)
    {
        words.push_back(Bits(time));
        words.push_back(uint32_t(keys.size()));
        for (const StreamedKey& k : keys)
            for (uint32_t w : {k.curve, Bits(k.a), Bits(k.b), Bits(k.c), Bits(k.d)})
                words.push_back(w);
    }
};

// Streamed curve 0 (linear in time from each frame's value), dense curve 1 (0, 3, 6 at 30 fps),
// constant curves 2 and 3.
struct ClipFixture : ::testing::Test
{
    memory::ChainedAllocator alloc{4096};
    Clip* clip = nullptr;
    KeyStream stream;
    // The test framework builds a new fixture for each test, so a test may change the clip freely.
    // Everything made here comes from alloc, which has to outlive the clip, its memory and its
    // output.
    void SetUp() override
    {
        clip = alloc.Construct<Clip>();
        stream.Frame(0.0f, {{0, 0, 0, 1, 0}});   // value = t
        stream.Frame(1.0f, {{0, 0, 0, 0, 10}});  // value = 10 from 1 s on
        // The end frame carries no keys. Its time lies beyond the sample times used here, so a
        // forward read stops in front of it and keeps the last key.
        stream.Frame(std::numeric_limits<float>::max(), {});
        clip->m_StreamedClip.curveCount = 1;
        // The array lives in the allocator and the call sets both the count and the pointer of the
        // clip. The words are copied in afterwards, so the clip does not depend on the vector.
        uint32_t* w = build::Array(alloc, clip->m_StreamedClip.dataCount, clip->m_StreamedClip.data, uint32_t(stream.words.size()));
        std::memcpy(w, stream.words.data(), stream.words.size() * 4);
        DenseClip& d = clip->m_DenseClip;
        d.m_FrameCount = 3;
        d.m_CurveCount = 1;
        d.m_SampleRate = 30.0f;
        // The sample array has to hold m_FrameCount * m_CurveCount values, here 3 * 1.
        // ValidateClip refuses a clip where it holds fewer.
        build::Array(alloc, d.m_SampleCount, d.m_SampleArray, {0.0f, 3.0f, 6.0f});
        // Curve indices run through the streamed, then the dense, then the constant group. With
        // one streamed and one dense curve, 7 is curve 2 and 8 is curve 3.
        build::Array(alloc, clip->m_ConstantClip.dataCount, clip->m_ConstantClip.data, {7.0f, 8.0f});
    }
};
}

TEST(ClipTime, CasesOfTheMapping)
{
    struct Case
    {
        // In the looping cases the negative flag adds 1 to the remainder: -0.25 becomes 0.75, and
        // 0.9 becomes 1.9 rather than wrapping. Without looping the time is clamped to 0..1, while
        // the cycle count still comes from the raw time, so 1.7 gives 1.0 and 1 cycle. A speed
        // with its sign bit set mirrors the time, 0.2 to 0.8, and that includes negative zero.
        bool loop, negative;
        float time, speed, expectNormalized, expectCycles;
    } cases[] = {
        {true, false, 2.3f, 1, 0.3f, 2},  {true, true, -0.25f, 1, 0.75f, -0}, {true, true, 0.9f, 1, 1.9f, 0},
        {false, false, 1.7f, 1, 1.0f, 1}, {false, false, -0.5f, 1, 0.0f, -0}, {false, false, 0.2f, -1, 0.8f, 0},
        {false, false, 0.2f, -0.0f, 0.8f, 0},
    };
    for (const Case& c : cases)
    {
        float x, n;
        // The clip runs from 1 to 3 s, so the returned time is 1 + 2 * normalized. For the input
        // 2.3 that is 1 + 2 * 0.3 = 1.6 s.
        const float t = ComputeClipTime(c.loop, x, n, c.negative, c.time, 1.0f, 3.0f, 0.0f, c.speed);
        EXPECT_NEAR(x, c.expectNormalized, 1e-5f) << c.time;
        // Floating-point equality treats 0 and -0 as the same, so the sign of a zero cycle count
        // is not checked.
        EXPECT_EQ(n, c.expectCycles) << c.time;
        EXPECT_NEAR(t, 1.0f + 2.0f * c.expectNormalized, 1e-5f);
    }
}

// Slot offsets are easy to shift by one group; each group gets one bound slot at its far end.
TEST(ClipPose, SlotsLandInTheirPoseFieldsAndUnboundOnesKeepDefaults)
{
    memory::ChainedAllocator a(8192);
    ClipMuscleConstant* c = a.Construct<ClipMuscleConstant>();
    // A goal takes seven slots, three for translation and four for rotation, so 7 * 3 + 1 is the y
    // translation of goal 3. A translation DoF takes three, so 3 * 6 + 2 is the z of entry 6. An
    // offset wrong by one group would put the value in a neighbouring field, which the checks for
    // zero below would catch.
    const int slots[] = {kRootSlot, kGoalSlot + 7 * 3 + 1, kMuscleSlot + 51, kLeftFingerSlot + 19, kRightFingerSlot + 19,
                         kTDoFSlot + 3 * 6 + 2};
    const float values[] = {2, 3, 0.5f, 0.25f, 0.75f, 4};
    for (int i = 0; i < 6; ++i)
        c->m_IndexArray[slots[i]] = i;
    ValueDelta* d = build::Array(a, c->m_ValueArrayDeltaCount, c->m_ValueArrayDelta, 6);
    // The start values are the negated curve values and the stop is 100 for each, so a read from
    // the wrong source shows up in the sign or the size of the result.
    for (int i = 0; i < 6; ++i)
        d[i] = ValueDelta{-values[i], 100.0f};

    // Both readers must use the same slot layout, so they face the same expectations and differ
    // only in sign.
    for (bool fromDeltas : {false, true})
    {
        const float sign = fromDeltas ? -1.0f : 1.0f;
        HumanPose pose;
        ConstructHumanPose(&pose);
        // Scale and weight get values other than their defaults before the read, so that an
        // unwanted write to them is visible.
        pose.m_GoalArray[3].m_X.s = float4(2, 2, 2, 1);
        pose.m_GoalArray[3].m_WeightT = 0.5f;
        if (fromDeltas)
            GetHumanPoseFromDeltaStart(*c, d, 6, pose);
        else
            GetHumanPoseFromValues(*c, values, 6, pose);
        EXPECT_EQ(pose.m_RootX.t, float4(2 * sign, 0, 0, 0));
        EXPECT_EQ(pose.m_RootX.q, float4(0, 0, 0, 1)) << "an unbound rotation is the identity";
        EXPECT_EQ(pose.m_GoalArray[3].m_X.t, float4(0, 3 * sign, 0, 0));
        EXPECT_EQ(pose.m_GoalArray[3].m_X.s, float4(2, 2, 2, 1)) << "goal scale is not written";
        EXPECT_EQ(pose.m_GoalArray[3].m_WeightT, 0.5f);
        EXPECT_EQ(pose.m_GoalArray[2].m_X.t, float4(0, 0, 0, 0));
        EXPECT_EQ(pose.m_DoFArray[51], 0.5f * sign);
        EXPECT_EQ(pose.m_DoFArray[50], 0.0f);
        EXPECT_EQ(pose.m_LeftHandPose.m_DoFArray[19], 0.25f * sign);
        EXPECT_EQ(pose.m_RightHandPose.m_DoFArray[19], 0.75f * sign);
        EXPECT_EQ(pose.m_RightHandPose.m_DoFArray[0], 0.0f);
        EXPECT_EQ(pose.m_TDoFArray[6], float4(0, 0, 4 * sign, 0));
        EXPECT_EQ(pose.m_TDoFArray[5], float4(0, 0, 0, 0));
    }

    // No motion slot is bound, so there are no motion curves, while the single bound root slot is
    // enough to count as root curves.
    EXPECT_FALSE(HasMotionCurves(*c));
    EXPECT_TRUE(HasRootCurves(*c));
    // Without motion curves the start transform is the identity rather than something taken from
    // the root deltas, which would give x = -2.
    const xform start = GetMotionStartX(*c);
    EXPECT_EQ(start.t, float4(0, 0, 0, 0));
    EXPECT_EQ(start.q, float4(0, 0, 0, 1));
    // Root x is bound to curve 0, whose delta has the stop value 100. The unbound components stay
    // at 0.
    EXPECT_EQ(GetRootStopX(*c).t, float4(100, 0, 0, 0));
}

TEST_F(ClipFixture, StreamSeekReadsForwardAndRescansBackward)
{
    ClipMemory* m = CreateClipMemory(clip, GetClipCurveCount(clip), alloc);
    // The order of these samples matters, because the memory keeps the read position and the
    // current key between calls. 0.5 s reads the first frame, and 1.5 s moves on to the second,
    // whose key holds 10.
    EXPECT_NEAR(SampleClipCurve(clip, 0.5f, m, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(SampleClipCurve(clip, 1.5f, m, 0), 10.0f, 1e-6f);
    const int32_t pos = m->m_ReadPosition;
    EXPECT_NEAR(SampleClipCurve(clip, 1.5f, m, 0), 10.0f, 1e-6f);
    EXPECT_EQ(m->m_ReadPosition, pos) << "same time reads nothing";
    EXPECT_NEAR(SampleClipCurve(clip, 0.25f, m, 0), 0.25f, 1e-6f); // backward: rescan
    EXPECT_LT(m->m_ReadPosition, pos);
    SampleClipCurve(clip, std::nanf(""), m, 0); // an unordered time restarts and reads nothing
    EXPECT_EQ(m->m_ReadPosition, 0);
}

TEST_F(ClipFixture, DenseCases)
{
    ClipMemory* m = CreateClipMemory(clip, GetClipCurveCount(clip), alloc);
    struct Case
    {
        // At 30 fps, 1/60 s is frame 0.5, halfway between 0 and 3. Half a frame before the start
        // continues the first segment, 0 - 0.5 * 3 = -1.5, while a full second before it gives the
        // first sample. The 1e30 cases give a frame number far outside the integer range, which
        // still has to end at the last or first sample.
        float time, value;
    } cases[] = {{1.0f / 60, 1.5f}, {1.0f, 6.0f}, {-1.0f / 60, -1.5f}, {-1.0f, 0.0f}, {1e30f, 6.0f}, {-1e30f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(SampleClipCurve(clip, c.time, m, 1), c.value, 1e-4f) << c.time;
    clip->m_DenseClip.m_FrameCount = 0; // a dense group with no frames samples 0, never frame -1
    EXPECT_EQ(SampleClipCurve(clip, 0.5f, m, 1), 0.0f);
    // Five frames of one curve need 5 samples and the array holds 3. At 0.1 s the lookup would be
    // around frame 3, just past the last index 2.
    clip->m_DenseClip.m_FrameCount = 5; // more frames than samples: refused, not read past the end
    EXPECT_FALSE(ValidateClip(clip));
    EXPECT_EQ(SampleClipCurve(clip, 0.1f, m, 1), 0.0f);
}

TEST_F(ClipFixture, SampleClipCopiesOnlyTheConstantCount)
{
    // The memory is made for 3 curves although the clip has 4. One streamed and one dense curve
    // leave room for 3 - 1 - 1 = 1 constant, so SampleClip fills value 2 and leaves value 3 at 0.
    ClipMemory* m = CreateClipMemory(clip, 3, alloc); // s + d + 1
    ClipOutput* o = CreateClipOutput(clip, alloc);
    ASSERT_EQ(o->m_Count, 4u);
    SampleClip(clip, 0.5f, m, o);
    EXPECT_NEAR(o->m_Values[0], 0.5f, 1e-6f);
    EXPECT_EQ(o->m_Values[2], 7.0f);
    EXPECT_EQ(o->m_Values[3], 0.0f);
    // Sampling a single curve reads the constant group directly, so curve 3 gives 8 even though
    // SampleClip did not copy it. An index beyond the last curve gives 0.
    EXPECT_EQ(SampleClipCurve(clip, 0.5f, m, 3), 8.0f);
    EXPECT_EQ(SampleClipCurve(clip, 0.5f, m, 99), 0.0f);
}

TEST_F(ClipFixture, MalformedKeyStreamsAreBounded)
{
    // A key naming curve 5 of a one-curve stream is skipped; a truncated last frame and a stream
    // without the end frame stop at the end of the words.
    KeyStream bad;
    // This frame is 2 + 2 * 5 = 12 words long, and the two words added next make 14. The 1000 keys
    // claimed there would need 5000 more.
    bad.Frame(0.0f, {{5, 0, 0, 0, 99}, {0, 0, 0, 0, 4}});
    bad.words.push_back(Bits(0.5f));
    bad.words.push_back(1000); // claims 1000 keys
    uint32_t* w = build::Array(alloc, clip->m_StreamedClip.dataCount, clip->m_StreamedClip.data, uint32_t(bad.words.size()));
    std::memcpy(w, bad.words.data(), bad.words.size() * 4);
    ClipMemory* m = CreateClipMemory(clip, 4, alloc);
    // The key for curve 5 is passed over, the next key sets curve 0 to 4, and the truncated frame
    // at 0.5 s changes nothing, so 4 still holds at 2 s.
    EXPECT_EQ(SampleClipCurve(clip, 2.0f, m, 0), 4.0f);
    // The read position is compared in bytes, so its limit is 14 * 4 = 56.
    EXPECT_LE(uint64_t(m->m_ReadPosition), uint64_t(bad.words.size()) * 4);
}

TEST(ClipMuscleNames, SlotsAndLookup)
{
    // The lookup searches a table that this call fills, so it has to run before the first
    // FindClipMuscleIndex.
    InitializeClipMuscleNames();
    struct Case
    {
        const char* name;
        // The slot numbers show the group layout: root from 7, goals from 14, muscles from 42,
        // left fingers up to 113, right fingers from 114, translation DoFs up to 154. A name that
        // belongs to no slot gives -1.
        int32_t slot;
    } cases[] = {{"MotionT.x", 0},    {"RootQ.w", 13},   {"LeftHand.Thumb.Spread", 95}, {"RightShoulderTDOF.z", 154},
                 {"LeftFootT.x", 14}, {"RightHandQ.w", 41}, {"Spine Front-Back", 42},    {"Speed", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(FindClipMuscleIndex(ComputeNameId(c.name)), c.slot) << c.name;
    EXPECT_STREQ(GetClipMuscleName(114), "RightHand.Thumb.1 Stretched");
    // Every slot finds itself: the search needs the table sorted by unsigned id, and about half
    // the names have an id with the top bit set.
    for (uint32_t slot = 0; slot < 155; ++slot)
        EXPECT_EQ(FindClipMuscleIndex(ComputeNameId(GetClipMuscleName(slot))), int32_t(slot)) << GetClipMuscleName(slot);
    InitializeClipMuscleNames(); // rebuilding gives the same content
    EXPECT_EQ(FindClipMuscleIndex(ComputeNameId("RootQ.w")), 13);
}

TEST(ClipValues, EulerOrders)
{
    for (int order = 0; order < 6; ++order)
    {
        // The angles are in degrees. A turn about x alone is the same in each order, with x = w =
        // sin(45 degrees) = 0.7071.
        const float4 q = EulerToQuaternion(float4(90, 0, 0, 0), order);
        EXPECT_NEAR(q.x, 0.7071f, 2e-3f);
        EXPECT_NEAR(q.w, 0.7071f, 2e-3f);
    }
    // Two quarter turns show the order. The quaternion product z * y has x = -0.5 and y * z has x
    // = +0.5, so order 0 and order 5 combine these two axes in opposite order.
    const float4 q0 = EulerToQuaternion(float4(0, 90, 90, 0), 0);
    EXPECT_NEAR(q0.x, -0.5f, 2e-3f);
    EXPECT_NEAR(q0.y, 0.5f, 2e-3f);
    const float4 q5 = EulerToQuaternion(float4(0, 90, 90, 0), 5);
    EXPECT_NEAR(q5.x, 0.5f, 2e-3f);
}

TEST(ClipValues, WriteClipValuesChecksCurvesAndIntegerOffsets)
{
    memory::ChainedAllocator a(4096);
    ValueArrayConstant* vc = build::ParameterLayout(a, {{1, 0, kFloatType, 0}, {2, 0, kInt32Type, 0}, {3, 0, kInt32Type, 0},
                                                        {4, 0, kPositionType, 0}, {5, 0, kInt32Type, 0}});
    ValueArray* def = CreateValueArray(vc, a);
    // A default other than 0 shows that a refused selector falls back to the default array and is
    // not just cleared.
    def->m_IntValues[1] = -9;
    ValueArray* dst = CreateValueArray(vc, a);
    ValueArrayMask* mask = CreateValueArrayMask(vc, a);
    const float curves[5] = {0.25f, 2.7f, 40.0f, -1.0f, 1.0f};
    const int32_t table[4] = {10, 11, 12, 13};
    // Each entry is the first curve of one value, counted separately per type: the integers read
    // curves 1, 2 and 3. The position starts at curve 4 and would need curves 4 to 6, while only 5
    // curves are passed.
    const int16_t floats[1] = {0}, ints[3] = {1, 2, 3}, positions[1] = {4}; // position needs 3 curves from 4
    ClipValueBinding b;
    b.m_Floats = floats;
    b.m_Integers = ints;
    b.m_Positions = positions;
    b.m_IntegerTable = reinterpret_cast<const uint8_t*>(table);
    // The size is in bytes, 16 for four entries, so the selector 40 has to be checked against 4
    // entries and not against 16.
    b.m_IntegerTableSize = sizeof(table);
    WriteClipValues(*def, curves, 5, b, 4, *dst, *mask, false);
    EXPECT_EQ(dst->m_FloatValues[0], 0.25f);
    EXPECT_EQ(dst->m_IntValues[0], 12); // 2.7 truncates to entry 2
    EXPECT_TRUE(mask->m_IntValues[0]);
    EXPECT_EQ(dst->m_IntValues[1], -9); // entry 40 lies outside the table: default, unbound
    EXPECT_FALSE(mask->m_IntValues[1]);
    EXPECT_EQ(dst->m_IntValues[2], 0); // negative selector
    EXPECT_FALSE(mask->m_PositionValues[0]) << "curves 4..6 do not all exist";
}

namespace
{
// A generic clip from 0 to 2 s whose root moves 1 unit along z per second.
struct RootMotionFixture : ::testing::Test
{
    memory::ChainedAllocator alloc{8192};
    ClipMuscleConstant* c = nullptr;
    ClipMemory* mem = nullptr;
    void SetUp() override
    {
        c = alloc.Construct<ClipMuscleConstant>();
        Clip* clip = alloc.Construct<Clip>();
        KeyStream s;
        // Curves 0 and 1 stay at 0 and curve 2 has slope 1, so z equals the time in seconds. One
        // frame covers the whole clip.
        s.Frame(0.0f, {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 0, 1, 0}});
        s.Frame(std::numeric_limits<float>::max(), {});
        clip->m_StreamedClip.curveCount = 3;
        uint32_t* w = build::Array(alloc, clip->m_StreamedClip.dataCount, clip->m_StreamedClip.data, uint32_t(s.words.size()));
        std::memcpy(w, s.words.data(), s.words.size() * 4);
        c->m_Clip.Set(clip);
        c->m_StartTime = 0;
        c->m_StopTime = 2;
        // Just the three translation slots are bound. The root rotation is unbound and therefore
        // the identity, which keeps the expected velocities along z.
        c->m_IndexArray[kRootSlot + 0] = 0;
        c->m_IndexArray[kRootSlot + 1] = 1;
        c->m_IndexArray[kRootSlot + 2] = 2;
        ValueDelta* d = build::Array(alloc, c->m_ValueArrayDeltaCount, c->m_ValueArrayDelta, 3);
        // The stored start and stop have to agree with the curve, which is at 0 at 0 s and at 2 at
        // 2 s. The looping tests add this difference for each full cycle.
        d[2] = ValueDelta{0.0f, 2.0f};
        mem = CreateClipMemory(clip, 3, alloc);
        // A fatal failure in SetUp keeps the test body from running, so no test works on an
        // invalid constant.
        ASSERT_TRUE(ValidateClipMuscleConstant(c));
    }
};
}

TEST_F(RootMotionFixture, NotLoopingForwardAndBackward)
{
    for (float speed : {1.0f, -1.0f})
    {
        ClipMuscleInput in;
        // Input times are normalized: 0.5 to 0.6 of a 2 s clip is a step of 0.2 s. With speed -1
        // the same step is read from 1.0 s back to 0.8 s, so z changes by -0.2.
        in.m_PreviousTime = 0.5f;
        in.m_Time = 0.6f;
        in.m_Speed = speed;
        MotionOutput out;
        ComputeGenericRootMotion(*c, in, out, *mem);
        EXPECT_NEAR(out.m_DeltaTime, 0.2f, 1e-6f);
        EXPECT_NEAR(out.m_Velocity.z, speed, 1e-4f) << speed; // 0.2 units in 0.2 s, mirrored in time
        EXPECT_NEAR(out.m_AngularVelocity.y, 0.0f, 1e-6f);
    }
}

TEST_F(RootMotionFixture, LoopingAcrossBoundaries)
{
    c->m_LoopTime = true;
    struct Case
    {
        // From 0.9 to 1.1 the root covers 1.8 to 2.0 and then 0 to 0.2, together 0.4. From 0.9 to
        // 2.1 a whole cycle of 2 comes on top, giving 2.4. Without wrapping, the first case would
        // come out as a jump backward.
        float prev, cur, expectZ;
    } cases[] = {{0.9f, 1.1f, 0.4f}, {0.9f, 2.1f, 2.4f}, {0.5f, 0.5f, 0.0f}};
    for (const Case& k : cases)
    {
        ClipMuscleInput in;
        in.m_PreviousTime = k.prev;
        in.m_Time = k.cur;
        MotionOutput out;
        ComputeGenericRootMotion(*c, in, out, *mem);
        // Velocity times the time step gives back the distance. For equal times the step is 0, and
        // the velocity still has to be finite, since a NaN would fail the comparison.
        EXPECT_NEAR(out.m_Velocity.z * out.m_DeltaTime, k.expectZ, 1e-3f) << k.prev << " " << k.cur;
    }
}

// Start and stop swap only when the cycle count runs against the sign of the speed; a speed of
// negative zero is not below zero.
TEST_F(RootMotionFixture, LoopStartAndStopSwapOnlyAgainstTheSpeed)
{
    c->m_LoopTime = true;
    struct Case
    {
        // In the last case the time moves back from cycle 1 to cycle 0 at positive speed, so the
        // cycle count runs against the speed and start and stop swap.
        float prev, cur, speed, startZ;
    } cases[] = {{0.5f, 0.6f, 1.0f, 0.0f}, {0.5f, 0.6f, -0.0f, 0.0f}, {0.5f, 0.6f, -1.0f, 2.0f}, {1.1f, 0.9f, 1.0f, 2.0f}};
    for (const Case& k : cases)
    {
        ClipMuscleInput in;
        in.m_PreviousTime = k.prev;
        in.m_Time = k.cur;
        in.m_Speed = k.speed;
        MotionOutput out;
        ComputeGenericRootMotion(*c, in, out, *mem);
        EXPECT_NEAR(out.m_MotionStartX.t.z, k.startZ, 1e-4f) << k.prev << " " << k.cur << " " << k.speed;
        EXPECT_NEAR(out.m_MotionStopX.t.z, 2.0f - k.startZ, 1e-4f) << k.prev << " " << k.cur << " " << k.speed;
    }
}

TEST(RootMotion, CycleTransformsAndYaw)
{
    // One cycle moves 1 along x and turns 0.1 rad about y. Three cycles turn 0.3 rad, and the
    // quaternion holds the sine of half of that, sin(0.15).
    const xform d(float4(1, 0, 0, 0), math::qaxisangle(float4(0, 1, 0, 0), 0.1f), float4(1, 1, 1, 1));
    const xform three = ComputeCycleX(d, 3);
    EXPECT_NEAR(three.q.y, std::sin(0.15f), 1e-5f);
    EXPECT_EQ(ComputeCycleX(d, 0).t, float4(0, 0, 0, 0));
    // Repeated squaring also doubles any error in the quaternion's length at each step, so the
    // result is checked for staying finite and not for an exact angle.
    const xform many = ComputeCycleX(d, 2000000000); // logarithmic, finishes at once
    EXPECT_TRUE(std::isfinite(many.q.w));
    // A pitch of 0.3 rad followed by a yaw of 0.7 rad. The yaw part has to drop the pitch and keep
    // sin(0.35). The absolute value is compared because q and -q are the same rotation.
    const float4 tilt = math::qmul(math::qaxisangle(float4(0, 1, 0, 0), 0.7f), math::qaxisangle(float4(1, 0, 0, 0), 0.3f));
    const float4 yaw = YawRotation(tilt);
    EXPECT_NEAR(yaw.x, 0.0f, 1e-4f);
    EXPECT_NEAR(yaw.z, 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(yaw.y), std::sin(0.35f), 1e-3f);
}

TEST(ClipValues, RootMotionChainAndPoseValues)
{
    memory::ChainedAllocator a(8192);
    Skeleton* s = CreateSkeleton(3, 0, a);
    s->m_Node[1].m_ParentId = 0;
    s->m_Node[2].m_ParentId = 1;
    SkeletonPose* def = CreateSkeletonPose(s, a);
    // Each node gets its own index as x, so a value read for the wrong node can be recognised.
    for (uint32_t i = 0; i < 3; ++i)
        def->m_X[i].t = float4(float(i), 0, 0, 0);
    ValueArrayConstant* vc = a.Construct<ValueArrayConstant>();
    ValueConstant* e = build::Array(a, vc->m_Count, vc->m_ValueArray, 3);
    for (uint32_t i = 0; i < 3; ++i)
        e[i] = ValueConstant{i, 0, kPositionType, i};
    ValueArray* v = CreateValueArray(vc, a);
    const SkeletonBinding bind[3] = {{0, -1, -1}, {-1, -1, -1}, {2, -1, -1}}; // node 1 unbound
    // Writes the default pose into the bound values. Node 2 gets 2, while position 1 stays at 0
    // and not 1, because node 1 has no binding.
    WriteSkeletonPoseValues(*s, *def, bind, *v);
    EXPECT_EQ(v->m_PositionValues[2].x, 2.0f);
    EXPECT_EQ(v->m_PositionValues[1].x, 0.0f);
    // 9 differs from the default 2, so the read below shows whether node 2 came from the values or
    // from the default pose.
    v->m_PositionValues[2].x = 9.0f;
    const int32_t identity[3] = {0, 1, 2};
    SkeletonPose* out = CreateSkeletonPose(s, a);
    ReadRootMotionChain(*s, *def, *v, bind, identity, *out, 2, 2);
    EXPECT_EQ(out->m_X[2].t.x, 0.0f) << "stop equal to the node does nothing";
    // The walk goes from node 2 up through the parents and ends before node 0, so it covers nodes
    // 2 and 1.
    ReadRootMotionChain(*s, *def, *v, bind, identity, *out, 2, 0);
    EXPECT_EQ(out->m_X[0].t.x, 0.0f) << "the stop node is excluded";
    EXPECT_EQ(out->m_X[1].t.x, 1.0f) << "unbound: default pose";
    EXPECT_EQ(out->m_X[2].t.x, 9.0f);
    out->m_X[2].t.x = 4.0f;
    // The reverse direction over the same chain: the pose value 4 replaces the 9 in the position
    // bound to node 2.
    WriteRootMotionChain(*s, *out, bind, identity, *v, 2, 0);
    EXPECT_EQ(v->m_PositionValues[2].x, 4.0f);
}

namespace
{
// A humanoid clip from 0 to 1 s: the root moves from (0, 1, 0) to (1, 1, 0), tilted 0.2 rad about x
// and turning 0.5 rad about y; no motion curves.
struct HumanClipFixture : ::testing::Test
{
    memory::ChainedAllocator alloc{1 << 16};
    ClipMuscleConstant* c = nullptr;
    Clip* clip = nullptr;
    ClipMemory* mem = nullptr;
    ClipOutput* values = nullptr;
    void SetUp() override
    {
        c = alloc.Construct<ClipMuscleConstant>();
        c->m_KeepOriginalPositionY = false; // the body height follows the motion transform
        clip = alloc.Construct<Clip>();
        DenseClip& d = clip->m_DenseClip;
        // 31 frames at 30 fps make 30 intervals, so the last sample lies exactly at 1 s.
        d.m_FrameCount = 31;
        d.m_CurveCount = 7;
        d.m_SampleRate = 30.0f;
        float* s = build::Array(alloc, d.m_SampleCount, d.m_SampleArray, 31 * 7);
        for (int f = 0; f < 31; ++f)
        {
            const float x = float(f) / 30.0f;
            // The turn stands on the left, so the tilt applies first and the tilted body then
            // turns about the world's y axis. This keeps the tilt at 0.2 rad for the whole clip.
            const float4 q = math::qmul(math::qaxisangle(float4(0, 1, 0, 0), 0.5f * x), math::qaxisangle(float4(1, 0, 0, 0), 0.2f));
            const float v[7] = {x, 1.0f, 0.0f, q.x, q.y, q.z, q.w};
            // Samples are stored frame by frame, with all seven curves of a frame side by side and
            // in the order of the root slots: translation, then rotation x, y, z, w.
            for (int k = 0; k < 7; ++k)
                s[f * 7 + k] = v[k];
        }
        c->m_Clip.Set(clip);
        c->m_StartTime = 0;
        c->m_StopTime = 1;
        for (int k = 0; k < 7; ++k)
            c->m_IndexArray[kRootSlot + k] = k;
        c->m_StartX.t = float4(0, 1, 0, 0);
        mem = CreateClipMemory(clip, 7, alloc);
        values = CreateClipOutput(clip, alloc);
        ASSERT_TRUE(ValidateClipMuscleConstant(c));
    }
    int32_t targetIndex = 0;
    float targetTime = 0.0f;
    // Runs one update in the order the functions need. The output is reset first because
    // SamplePreviousFrame and ComputeHumanRootMotion both work on it, and a later reset would lose
    // what the first one left there. The current frame is sampled next, since its values feed the
    // root motion, and the pose starts from its defaults.
    MotionOutput Evaluate(float prev, float cur, bool mirror, HumanPose& pose)
    {
        ClipMuscleInput in;
        in.m_PreviousTime = prev;
        in.m_Time = cur;
        in.m_InputMirror = mirror;
        in.m_TargetIndex = targetIndex;
        in.m_TargetTime = targetTime;
        MotionOutput out;
        ResetMotionOutput(out);
        SamplePreviousFrame(*c, in, out, *mem);
        float x, n;
        // With a clip from 0 to 1 s the normalized time equals the seconds. This call does not
        // loop, so a time of 1.1 samples the clip at 1 s.
        SampleClip(clip, ComputeClipTime(false, x, n, false, cur, 0, 1, 0, 1), mem, values);
        ConstructHumanPose(&pose);
        ComputeHumanRootMotion(*c, in, values->m_Values, values->m_Count, out, pose, *mem);
        return out;
    }
};
}

namespace
{
// Height is left out, so this measures travel over the ground whatever the heading.
float LengthXZ(const float4& v) { return std::sqrt(v.x * v.x + v.z * v.z); }
// Compares translation and rotation component by component and ignores scale. The rotations q and
// -q count as different here, so a caller has to bring them to the same sign first.
bool Near(const xform& a, const xform& b, float eps)
{
    for (float d : {a.t.x - b.t.x, a.t.y - b.t.y, a.t.z - b.t.z, a.q.x - b.q.x, a.q.y - b.q.y, a.q.z - b.q.z, a.q.w - b.q.w})
        if (std::fabs(d) > eps)
            return false;
    return true;
}
}

TEST_F(HumanClipFixture, TargetsLieAheadByTheirCyclesAndTheStopIsTheStopTransform)
{
    // The stored start and stop agree with the curves, so a cycle moves 1 along x and turns 0.5.
    const float4 tilt = math::qaxisangle(float4(1, 0, 0, 0), 0.2f);
    c->m_StartX = xform(float4(0, 1, 0, 0), tilt, float4(1, 1, 1, 1));
    const xform stop(float4(1, 1, 0, 0), math::qmul(math::qaxisangle(float4(0, 1, 0, 0), 0.5f), tilt), float4(1, 1, 1, 1));
    // The delta is the start seen from the stop, so stop * delta gives the start again.
    c->m_DeltaPose.m_RootX = math::mul(math::inverse(stop), c->m_StartX);
    HumanPose pose;
    // The step from 0.55 to 0.6 stays fixed, so differences between the results come from the
    // target time alone.
    auto target = [&](float u) {
        targetTime = u;
        return Evaluate(0.55f, 0.6f, false, pose).m_TargetX;
    };
    EXPECT_TRUE(Near(target(1.0f), target(0.9999f), 1e-3f)) << "the stop transform at exactly 1";

    c->m_LoopTime = c->m_LoopBlend = true;
    const xform same = target(0.3f), next = target(1.3f), later = target(2.3f);
    // The step ends at 0.6 and the target is at 0.3, so it lies 0.3 behind. Going on to 0.3 of the
    // next cycle would give about 0.7.
    EXPECT_NEAR(LengthXZ(same.t), 0.3f, 0.02f) << "an earlier point of the same cycle adds no cycle";
    // Expresses b in the frame of a. The conjugate serves as the inverse because the rotations
    // have unit length.
    auto rel = [](const xform& a, const xform& b) {
        const float4 cq = math::qconj(a.q);
        return xform(math::rotate(cq, b.t - a.t), math::qmul(cq, b.q), float4(1, 1, 1, 1));
    };
    const xform one = rel(same, next), two = rel(next, later);
    EXPECT_NEAR(LengthXZ(one.t), 1.0f, 0.02f);
    // One cycle turns 0.5 rad, so the y component is the sine of half of that.
    EXPECT_NEAR(std::fabs(one.q.y), std::sin(0.25f), 1e-3f);
    EXPECT_TRUE(Near(one, two, 1e-3f)) << "each further cycle adds the same per-cycle transform";
}

TEST_F(HumanClipFixture, HandTargetsAndTheirMirror)
{
    // Constant hand goals: the left hand at (3, 0, 0), the right hand at (0.5, 0, 2).
    const float hands[14] = {3, 0, 0, 0, 0, 0, 1, 0.5f, 0, 2, 0, 0, 0, 1};
    float* data = build::Array(alloc, clip->m_ConstantClip.dataCount, clip->m_ConstantClip.data, 14);
    std::memcpy(data, hands, sizeof(hands));
    // The offset of 14 skips two goals of seven slots each. The constant curves follow the 7 dense
    // root curves, so the hands use curves 7 to 20.
    for (int k = 0; k < 14; ++k)
        c->m_IndexArray[kGoalSlot + 14 + k] = 7 + k;
    // The clip now has 21 curves and the memory and output made in SetUp fit only 7, so both have
    // to be made again before sampling.
    mem = CreateClipMemory(clip, GetClipCurveCount(clip), alloc);
    values = CreateClipOutput(clip, alloc);
    ASSERT_TRUE(ValidateClipMuscleConstant(c));
    targetTime = 0.7f;
    struct Case
    {
        bool mirror;
        xform expect;
    } cases[] = {
        {false, xform(float4(3, 0, 0, 0), float4(0, 0, 0, 1), float4(1, 1, 1, 1))},
        {true, xform(float4(-0.5f, 0, 2, 0), float4(0, 0, 1, 0), float4(1, 1, 1, 1))},
    };
    for (const Case& k : cases)
    {
        HumanPose pose;
        targetIndex = 1;
        const xform body = Evaluate(0.4f, 0.5f, k.mirror, pose).m_TargetX;
        targetIndex = 4;
        const xform hand = Evaluate(0.4f, 0.5f, k.mirror, pose).m_TargetX;
        // The hand target is the body target composed with the goal: what lies between is the goal.
        const float4 cq = math::qconj(body.q);
        xform goal(math::rotate(cq, hand.t - body.t), math::qmul(cq, hand.q), float4(1, 1, 1, 1));
        // Both signs describe the same rotation, and Near compares components, so the sign is
        // matched to the expectation first.
        if (math::dot4(goal.q, k.expect.q) < 0)
            goal.q = -goal.q;
        EXPECT_TRUE(Near(goal, k.expect, 1e-4f)) << "mirror " << k.mirror << ": " << goal.t.x << " " << goal.t.z << " " << goal.q.z;
    }
}

TEST_F(HumanClipFixture, BodyBecomesRelativeToTheMotionTransform)
{
    HumanPose pose;
    const MotionOutput out = Evaluate(0.4f, 0.5f, false, pose);
    // The motion transform takes over the whole body position, including the height of 1, because
    // the fixture turns off m_KeepOriginalPositionY.
    EXPECT_NEAR(length3(pose.m_RootX.t), 0.0f, 1e-5f);
    // Only the tilt about x is left in the body rotation.
    EXPECT_NEAR(std::fabs(pose.m_RootX.q.x), std::sin(0.1f), 2e-3f);
    EXPECT_NEAR(pose.m_RootX.q.y, 0.0f, 2e-3f);
    EXPECT_NEAR(out.m_DeltaTime, 0.1f, 1e-6f);
    EXPECT_GT(out.m_Velocity.x, 0.5f);
    // The clip turns 0.5 rad in 1 s, so the turn of 0.05 rad in this 0.1 s step gives 0.5 rad per
    // second.
    EXPECT_NEAR(out.m_AngularVelocity.y, 0.5f, 2e-2f);
    EXPECT_EQ(out.m_PositionXZWeight, 1.0f);
}

TEST_F(HumanClipFixture, MirroringAndZeroTimeStep)
{
    HumanPose pose, mirrored;
    const MotionOutput a = Evaluate(0.4f, 0.5f, false, pose);
    const MotionOutput b = Evaluate(0.4f, 0.5f, true, mirrored);
    // A reflection in x reverses sideways travel and also the sense of a turn about y, so both
    // change sign and keep their size.
    EXPECT_NEAR(b.m_Velocity.x, -a.m_Velocity.x, 1e-4f);
    EXPECT_NEAR(b.m_AngularVelocity.y, -a.m_AngularVelocity.y, 1e-4f);
    // Equal times give a step of 0, where a plain division for the velocity would give NaN. The
    // results have to be exactly 0.
    const MotionOutput still = Evaluate(0.5f, 0.5f, false, pose);
    EXPECT_EQ(still.m_DeltaTime, 0.0f);
    EXPECT_EQ(still.m_FootSpeed, float4(0, 0, 0, 0));
    EXPECT_EQ(still.m_Velocity, float4(0, 0, 0, 0));
    // A zero-scale delta pose root does not poison the result.
    c->m_DeltaPose.m_RootX.s = float4(0, 0, 0, 1);
    c->m_LoopTime = c->m_LoopBlend = true;
    const MotionOutput looped = Evaluate(0.9f, 1.1f, false, pose);
    for (float v : {looped.m_Velocity.x, looped.m_Velocity.z, looped.m_AngularVelocity.y, looped.m_TargetX.q.w, pose.m_RootX.q.w})
        EXPECT_TRUE(std::isfinite(v));
}

TEST(ClipValues, DeltasFillStartStopAndReference)
{
    memory::ChainedAllocator a(8192);
    ClipMuscleConstant* c = a.Construct<ClipMuscleConstant>();
    ValueDelta* d = build::Array(a, c->m_ValueArrayDeltaCount, c->m_ValueArrayDelta, 4);
    for (int i = 0; i < 4; ++i)
        d[i] = ValueDelta{float(i), float(10 + i)};
    ValueArrayConstant* vc = build::ParameterLayout(a, {{1, 0, kFloatType, 0}, {2, 0, kPositionType, 0}, {3, 0, kFloatType, 0}});
    ValueArray* start = CreateValueArray(vc, a);
    ValueArray* stop = CreateValueArray(vc, a);
    ValueArray* ref = CreateValueArray(vc, a);
    ValueArrayMask* mask = CreateValueArrayMask(vc, a);
    SetValueArrayMask(mask, true);
    // Curve 0 has a start of 0 and a stop of 10. The masked float bound to it must not be written.
    mask->m_FloatValues[1] = false;
    const int16_t floats[2] = {3, 0}, positions[1] = {2}; // the position needs curves 2..4: refused
    ClipValueBinding b;
    b.m_Floats = floats;
    b.m_Positions = positions;
    // The start array is passed both as the first argument and as an output, so the call has to
    // cope with the two being the same object.
    ReadClipValueDeltas(*c, *start, b, *mask, *start, *stop, *ref);
    EXPECT_EQ(start->m_FloatValues[0], 3.0f);
    EXPECT_EQ(stop->m_FloatValues[0], 13.0f);
    EXPECT_EQ(ref->m_FloatValues[0], 3.0f) << "without a reference pose the start value";
    EXPECT_EQ(start->m_FloatValues[1], 0.0f) << "masked out";
    EXPECT_EQ(start->m_PositionValues[0], float4(0, 0, 0, 0));
    float* refPose = build::Array(a, c->m_ValueArrayReferencePoseCount, c->m_ValueArrayReferencePose, 4);
    // The reference pose holds one value per curve. Float 0 is bound to curve 3, so its reference
    // becomes 42 in place of the start value 3.
    refPose[3] = 42.0f;
    ReadClipValueDeltas(*c, *start, b, *mask, *start, *stop, *ref);
    EXPECT_EQ(ref->m_FloatValues[0], 42.0f);
}

TEST(ClipValues, EulerDrivenRotationDeltasAreQuaternions)
{
    memory::ChainedAllocator a(8192);
    ClipMuscleConstant* c = a.Construct<ClipMuscleConstant>();
    ValueDelta* d = build::Array(a, c->m_ValueArrayDeltaCount, c->m_ValueArrayDelta, 3); // three Euler curves, no fourth
    d[0] = ValueDelta{90.0f, 0.0f};
    d[1] = ValueDelta{0.0f, 90.0f};
    d[2] = ValueDelta{0.0f, 90.0f};
    ValueArrayConstant* vc = build::ParameterLayout(a, {{1, 0, kQuaternionType, 0}});
    ValueArray* start = CreateValueArray(vc, a);
    ValueArray* stop = CreateValueArray(vc, a);
    ValueArray* ref = CreateValueArray(vc, a);
    ValueArrayMask* mask = CreateValueArrayMask(vc, a);
    SetValueArrayMask(mask, true);
    // The quaternion binding is -1, so the rotation comes from the Euler binding: three curves
    // from curve 0, combined in order 5.
    const int16_t none[1] = {-1}, euler[1] = {0}, order[1] = {5};
    ClipValueBinding b;
    b.m_Rotations = none;
    b.m_EulerRotations = euler;
    b.m_RotationOrders = order;
    ReadClipValueDeltas(*c, *start, b, *mask, *start, *stop, *ref);
    // The start angles (90, 0, 0) give a quarter turn about x. The stop angles (0, 90, 90) give
    // the product y * z, with all four components 0.5. A plain copy of the curves would leave 90
    // in the quaternion.
    const float4 expected[3] = {float4(0.7071f, 0, 0, 0.7071f), float4(0.5f, 0.5f, 0.5f, 0.5f), float4(0.7071f, 0, 0, 0.7071f)};
    const ValueArray* arrays[3] = {start, stop, ref}; // the reference falls back to the start
    for (int n = 0; n < 3; ++n)
    {
        const float4 q = arrays[n]->m_QuaternionValues[0];
        EXPECT_NEAR(q.x, expected[n].x, 1e-3f) << n;
        EXPECT_NEAR(q.y, expected[n].y, 1e-3f) << n;
        EXPECT_NEAR(q.z, expected[n].z, 1e-3f) << n;
        EXPECT_NEAR(q.w, expected[n].w, 1e-3f) << n;
    }
}
