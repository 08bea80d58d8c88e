// Blend-tree weights by node type and the tree walk.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/ValueArray.h"

using namespace korvath;

TEST(BlendTree, OneDimensionalWeights)
{
    memory::ChainedAllocator a(1024);
    Blend1dDataConstant d;
    build::Array(a, d.m_ChildCount, d.m_ChildThresholdArray, {0.0f, 1.0f, 2.0f});
    struct Case
    {
        // At 1.5 the input lies half-way between thresholds 1 and 2, so those children get 0.5
        // each. Inputs of -3 and 5 lie outside the range and give the end child the full weight,
        // and an input right on a threshold gives that child everything.
        float x, w0, w1, w2;
    } cases[] = {{1.5f, 0, 0.5f, 0.5f}, {-3, 1, 0, 0}, {5, 0, 0, 1}, {1, 0, 1, 0}};
    for (const Case& c : cases)
    {
        float w[3] = {};
        GetWeights1d(d, w, c.x);
        EXPECT_NEAR(w[0], c.w0, 1e-6f) << c.x;
        EXPECT_NEAR(w[1], c.w1, 1e-6f) << c.x;
        EXPECT_NEAR(w[2], c.w2, 1e-6f) << c.x;
    }
    // Equal thresholds leave an interval of length 0. Both children then get weight 1, so the sum
    // is 2 and callers cannot count on a sum of 1 here.
    Blend1dDataConstant same;
    build::Array(a, same.m_ChildCount, same.m_ChildThresholdArray, {1.0f, 1.0f});
    float w[2] = {};
    GetWeights1d(same, w, 1.0f);
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[1], 1.0f);
}

TEST(BlendTree, DirectionalWeights)
{
    memory::ChainedAllocator a(1024);
    Blend2dDataConstant d;
    build::Array(a, d.m_ChildCount, d.m_ChildPositionArray, {Vector2f{0, 0}, Vector2f{1, 0}, Vector2f{0, 1}, Vector2f{-1, 0}, Vector2f{0, -1}});
    struct Case
    {
        float x, y;
        // (0.5, 0.5) lies mid-way between the children at (1, 0) and (0, 1), so the centre gets
        // nothing. (0.25, 0) is a quarter of the way out, which leaves 0.75 for the centre.
        float w[5];
    } cases[] = {{0.5f, 0.5f, {0, 0.5f, 0.5f, 0, 0}}, {0.25f, 0, {0.75f, 0.25f, 0, 0, 0}}, {0, 0, {1, 0, 0, 0, 0}}};
    for (const Case& c : cases)
    {
        float w[5] = {};
        GetWeightsDirectional2d(d, w, c.x, c.y);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(w[i], c.w[i], 1e-5f) << c.x << "," << c.y << " child " << i;
    }
    // With both children at the origin there is no direction to blend by. The weights are preset
    // to 9 to show that the function itself writes the zeros.
    Blend2dDataConstant two;
    build::Array(a, two.m_ChildCount, two.m_ChildPositionArray, {Vector2f{0, 0}, Vector2f{0, 0}});
    float w[2] = {9, 9};
    GetWeightsDirectional2d(two, w, 1, 0);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[1], 0.0f);
}

TEST(BlendTree, CartesianWeightsNeverDivideByZero)
{
    memory::ChainedAllocator a(1024);
    Blend2dDataConstant d;
    build::Array(a, d.m_ChildCount, d.m_ChildPositionArray, {Vector2f{0, 0}, Vector2f{1, 0}});
    build::Array(a, d.m_ChildMagnitudeCount, d.m_ChildMagnitudeArray, {0.0f, 1.0f});
    // pair (j, i) at j * 2 + i: vector from i to j and the inverse of its squared length.
    build::Array(a, d.m_ChildPairVectorCount, d.m_ChildPairVectorArray, {Vector2f{0, 0}, Vector2f{-1, 0}, Vector2f{1, 0}, Vector2f{0, 0}});
    // The two children are 1 apart, so both cross pairs hold 1. The entries that pair a child with
    // itself hold 0.
    build::Array(a, d.m_ChildPairAvgMagInvCount, d.m_ChildPairAvgMagInvArray, {0.0f, 1.0f, 1.0f, 0.0f});
    // Each child is weighed only against the children in its own list, so both need the other one
    // listed.
    MotionNeighborList* n = build::Array(a, d.m_ChildNeighborListCount, d.m_ChildNeighborListArray, 2);
    build::Array(a, n[0].m_Count, n[0].m_NeighborArray, {1u});
    build::Array(a, n[1].m_Count, n[1].m_NeighborArray, {0u});
    math::float2 ws[2];
    float w[2];
    // From child 0 the input is 0.25 along the pair vector, giving 1 - 0.25 = 0.75. From child 1
    // it is 0.75 along the opposite vector, giving 0.25.
    GetWeightsCartesian2d(d, w, ws, 0.25f, 0);
    EXPECT_NEAR(w[0], 0.75f, 1e-5f);
    EXPECT_NEAR(w[1], 0.25f, 1e-5f);
    // Degenerate data that puts the input outside every band: all raw weights 0.
    d.m_ChildPairVectorArray[1] = Vector2f{1, 0};
    // Child 0 comes to 1 - 5 = -4 and child 1, with its vector now turned round, to 1 - 4 = -3.
    // Both are cut to 0, and a sum of 0 is answered with an even split instead of a division.
    GetWeightsCartesian2d(d, w, ws, 5.0f, 0);
    EXPECT_EQ(w[0], 0.5f);
    EXPECT_TRUE(std::isfinite(w[0]) && std::isfinite(w[1]));
    EXPECT_NEAR(w[0] + w[1], 1.0f, 1e-5f);
}

// Two children at (1, 0) and (0, 1) whose bands meet half-way in angle. The pair at j * 2 + i
// holds the angle from i to j and, for the wider case, a magnitude term.
TEST(BlendTree, PolarWeightsFollowAngleAndMagnitudeBands)
{
    const float pi = 3.14159274f;
    memory::ChainedAllocator a(1024);
    Blend2dDataConstant d;
    build::Array(a, d.m_ChildCount, d.m_ChildPositionArray, {Vector2f{1, 0}, Vector2f{0, 1}});
    build::Array(a, d.m_ChildMagnitudeCount, d.m_ChildMagnitudeArray, {1.0f, 1.0f});
    // The first component is the signed angle: -pi/2 from child 1 back to child 0 at index 1, and
    // pi/2 the other way at index 2. The second component is the magnitude term, 0 until a case
    // sets it.
    build::Array(a, d.m_ChildPairVectorCount, d.m_ChildPairVectorArray, {Vector2f{0, 0}, Vector2f{-pi / 2, 0}, Vector2f{pi / 2, 0}, Vector2f{0, 0}});
    build::Array(a, d.m_ChildPairAvgMagInvCount, d.m_ChildPairAvgMagInvArray, {0.0f, 0.5f, 0.5f, 0.0f});
    MotionNeighborList* n = build::Array(a, d.m_ChildNeighborListCount, d.m_ChildNeighborListArray, 2);
    build::Array(a, n[0].m_Count, n[0].m_NeighborArray, {1u});
    build::Array(a, n[1].m_Count, n[1].m_NeighborArray, {0u});
    // Input 30 degrees off child 0 (angles pi/6 and -pi/3): child 0's band 2/3, child 1's 1/3.
    // With a magnitude term on child 0's band and the input at radius 2 its band is
    // 1 - (1 * (2 - 1) * 0.5 + pi^2 / 12) / (pi^2 / 4 + 1).
    const float wide = 1 - (0.5f + pi * pi / 12) / (pi * pi / 4 + 1);
    // The value of wide is about 0.619, so after dividing by the sum with 1/3 the expected weights
    // are about 0.65 and 0.35.
    struct Case
    {
        const char* what;
        float x, y, ay;
        float w0, w1;
    } cases[] = {
        {"angle bands", 0.8660254f, 0.5f, 0, 2.0f / 3, 1.0f / 3},
        {"magnitude term", 2 * 0.8660254f, 1.0f, 1, wide / (wide + 1.0f / 3), (1.0f / 3) / (wide + 1.0f / 3)},
        {"zero input: every band closed, even split", 0, 0, 0, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        // Index 2 is the pair used for child 0. Every case rewrites its magnitude term, so no case
        // depends on the one before.
        d.m_ChildPairVectorArray[2].y = c.ay;
        math::float2 h[2];
        float w[2] = {9, 9};
        GetWeightsPolar2d(d, w, h, c.x, c.y);
        EXPECT_NEAR(w[0], c.w0, 1e-5f) << c.what;
        EXPECT_NEAR(w[1], c.w1, 1e-5f) << c.what;
        // The scratch array is checked too: child 1 sits at 90 degrees and the input at 30, which
        // gives -pi/3. A zero input has no direction, so its angle is 0.
        EXPECT_NEAR(h[1].x, c.x == 0 ? 0.0f : -pi / 3, 1e-5f) << c.what << ": the angle is signed by side";
    }
}

namespace
{
// The tree, its parameters, the output and the workspace all come from one allocator, so they live
// exactly as long as the fixture. The input points at the layout and the values separately, which
// lets a test take the layout away and keep the values.
struct TreeFixture : ::testing::Test
{
    memory::ChainedAllocator a{4096};
    ValueArrayConstant* vc = nullptr;
    ValueArray* values = nullptr;
    BlendTreeInput in;
    BlendTreeOutput* out = nullptr;
    BlendTreeWorkspace* ws = nullptr;
    void SetUp() override
    {
        // The tests set parameter 10 through float slot 0 and parameter 11 through slot 1.
        vc = build::ParameterLayout(a, {{10, 0, kFloatType, 0}, {11, 0, kFloatType, 0}});
        values = CreateValueArray(vc, a);
        in.m_ValuesConstant = vc;
        in.m_Values = values;
        out = CreateBlendTreeOutput(8, a);
        ws = CreateBlendTreeWorkspace(8, a);
    }
};
}

TEST_F(TreeFixture, DirectNodeCases)
{
    // The one-dimensional builder supplies the two leaves; the root is then switched to direct
    // blending, where each child reads its own parameter.
    BlendTreeConstant* t = build::Blend1dTree(a, 10, {0.0f, 1.0f}, 0);
    BlendTreeNodeConstant& root = *t->m_NodeArray[0];
    root.m_BlendType = kBlendTypeDirect;
    BlendDirectDataConstant* d = a.Construct<BlendDirectDataConstant>();
    build::Array(a, d->m_ChildCount, d->m_ChildBlendEventIDArray, {10u, 11u});
    root.m_BlendDirectData.Set(d);
    struct Case
    {
        float v0, v1;
        bool normalized;
        // Normalizing divides by the sum of the raw values, but only when it is above 1. For -0.5
        // and 1.0 the sum is 0.5, so the 1.0 stays. For -0.5 and 2.0 the sum is 1.5, giving 2 /
        // 1.5. The negative value counts in the sum although its own weight is cut to 0.
        float w0, w1;
    } cases[] = {{0.6f, 0.8f, false, 0.6f, 0.8f},     {0.6f, 0.8f, true, 0.6f / 1.4f, 0.8f / 1.4f},
                 {-0.5f, 1.0f, true, 0.0f, 1.0f},     {-0.5f, 2.0f, true, 0.0f, 2.0f / 1.5f}};
    for (const Case& c : cases)
    {
        values->m_FloatValues[0] = c.v0;
        values->m_FloatValues[1] = c.v1;
        d->m_NormalizedBlendValues = c.normalized;
        EvaluateBlendTree(*t, in, *out, *ws, nullptr);
        // Leaves without weight are missing from the output, so their entries must start at 0.
        float w[2] = {0, 0};
        // The list ends at the first entry without a clip, or at the capacity when it is full. The
        // leaf index, not the position in the list, says which child an entry belongs to.
        for (uint32_t e = 0; e < out->m_Capacity && out->m_LeafInfoArray[e].m_ClipID != kNoClip; ++e)
            w[out->m_LeafInfoArray[e].m_LeafIndex] = out->m_LeafInfoArray[e].m_Weight;
        EXPECT_NEAR(w[0], c.w0, 1e-5f) << c.v0 << " " << c.v1;
        EXPECT_NEAR(w[1], c.w1, 1e-5f);
    }
    // The only weighted leaf at 0.25, its clip 2 s long: the duration is scaled up by the sum.
    const float lengths[2] = {2.0f, 5.0f};
    ClipLengthTable clips{lengths, 2};
    // Normalizing is still on from the last case, yet 0.25 stays 0.25 because the sum is below 1.
    values->m_FloatValues[0] = 0.25f;
    values->m_FloatValues[1] = 0.0f;
    EvaluateBlendTree(*t, in, *out, *ws, &clips);
    EXPECT_NEAR(out->m_LeafInfoArray[0].m_Weight, 0.25f, 1e-6f);
    EXPECT_EQ(out->m_LeafInfoArray[1].m_ClipID, kNoClip);
    EXPECT_NEAR(out->m_Duration, 0.5f / 0.25f, 1e-6f);
}

TEST_F(TreeFixture, WalkFillsLeavesAndDuration)
{
    // A tree without nodes gives no leaves and a duration of 1, not 0.
    EvaluateBlendTree(BlendTreeConstant(), in, *out, *ws, nullptr);
    EXPECT_EQ(out->m_Duration, 1.0f);
    EXPECT_EQ(out->m_LeafInfoArray[0].m_ClipID, kNoClip);

    BlendTreeConstant* t = build::Blend1dTree(a, 10, {0.0f, 1.0f, 2.0f}, 0);
    // Indexed by clip ID; the builder numbers the clips from 0 in child order.
    const float lengths[3] = {1.0f, 2.0f, 4.0f};
    ClipLengthTable clips{lengths, 3};
    values->m_FloatValues[0] = 1.75f; // weights 0, 0.25, 0.75
    EvaluateBlendTree(*t, in, *out, *ws, &clips);
    EXPECT_EQ(out->m_LeafInfoArray[0].m_LeafIndex, 1u) << "leaf index counts the unweighted leaf before it";
    EXPECT_NEAR(out->m_LeafInfoArray[0].m_Weight, 0.25f, 1e-6f);
    EXPECT_EQ(out->m_LeafInfoArray[1].m_ClipID, 2u);
    EXPECT_EQ(out->m_LeafInfoArray[2].m_ClipID, kNoClip);
    // The duration is the weighted sum of the clip lengths: 0.5 + 3 = 3.5 seconds.
    EXPECT_NEAR(out->m_Duration, 0.25f * 2 + 0.75f * 4, 1e-5f);

    // A missing parameter keeps the previous child weights.
    in.m_ValuesConstant = nullptr;
    // The earlier weights are kept in the workspace, so this check needs the call above to have
    // run with the same tree and workspace.
    EvaluateBlendTree(*t, in, *out, *ws, &clips);
    EXPECT_NEAR(out->m_LeafInfoArray[0].m_Weight, 0.25f, 1e-6f);

    // The only weighted leaf at weight 0.25 of a 2 s clip: duration 0.5 / 0.25.
    BlendTreeConstant* single = build::SingleClipTree(a, 1);
    // The layout has to be back in place before the next evaluation.
    in.m_ValuesConstant = vc;
    EvaluateBlendTree(*single, in, *out, *ws, &clips);
    // Clip 1 is the only leaf and takes the full weight, so the duration is its own length of 2
    // seconds.
    EXPECT_EQ(out->m_LeafInfoArray[0].m_Weight, 1.0f);
    EXPECT_EQ(out->m_Duration, 2.0f);
}
