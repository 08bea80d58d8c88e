// The deferred loops' CPU side: the layer stencil bits, stencil references, the shadow-distance
// test and the object order (the same with any number of sort workers).
#include "Runtime/Camera/DeferredShared.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Meshes/MeshTypes.h"

#include <gtest/gtest.h>

#include <random>

// Pins down the results of the deferred lighting helpers on plain values, with no rendering. The
// stencil, shadow-distance and light tests compare hand-computed bits, flags and matrix results.
// The fixed-order tests build lists through Candidate and read the result back as a sequence of
// visibleIndex values. The parameterised sort tests instead compare the sorters with std::sort on
// a copy of the same input, using the matching comparison function. Their fixture starts the job
// scheduler before a body runs and destroys it afterwards, so one expected order has to hold for
// each worker count.
TEST(DeferredStencil, FirstFourExcludedLayersGetBitsInLayerOrder)
{
    LayerStencilTable table;
    const uint32_t mask = (1u << 2) | (1u << 5) | (1u << 9) | (1u << 20) | (1u << 31);
    BuildLayerStencilTable(table, mask);
    EXPECT_EQ(table.Mask(), mask);
    // The count includes layer 31, which gets no bit, so it can exceed the number of bits handed
    // out.
    EXPECT_EQ(table.LayerCount(), 5);
    const struct
    {
        // Bits run downwards from 3 as the layer number rises. Layer 31 is the fifth in the mask
        // and finds none left; layer 0 is not in the mask. Both give -1, so -1 alone does not tell
        // the two apart.
        int layer, bit;
    } expected[] = {{2, 3}, {5, 2}, {9, 1}, {20, 0}, {31, -1}, {0, -1}};
    for (const auto& e : expected)
        EXPECT_EQ(table.BitOfLayer(e.layer), e.bit) << "layer " << e.layer;

    // A light lighting every layer excludes nothing; one skipping layers 5 and 31 excludes the
    // bit of 5 only (31 has none).
    EXPECT_EQ(LightExcludedStencilBits(0xFFFFFFFFu, table), 0u);
    EXPECT_EQ(LightExcludedStencilBits(~((1u << 5) | (1u << 31)), table), 1u << 2);

    // The reference starts at 0x80, the first flag adds 0x40 and the second 0x20. An excluded
    // layer adds its own bit: layer 9 has bit 1, hence 0x02 and 0xE2 in total. Layer 31 is
    // excluded but has no bit, so its reference stays at 0x80.
    EXPECT_EQ(DeferredStencilReference(false, false, 0, table), 0x80u);
    EXPECT_EQ(DeferredStencilReference(true, false, 0, table), 0xC0u);
    EXPECT_EQ(DeferredStencilReference(true, true, 9, table), 0xC0u | 0x20u | 0x02u);
    EXPECT_EQ(DeferredStencilReference(false, false, 31, table), 0x80u);
}

TEST(DeferredStencil, ShadowDistanceCountsTheBoxAlongTheViewAxis)
{
    const Vector3f axis(0, 0, 1);
    EXPECT_FALSE(BeyondShadowDistance(40.0f, Vector3f(1, 1, 1), axis, 50.0f));
    EXPECT_FALSE(BeyondShadowDistance(55.0f, Vector3f(1, 1, 10), axis, 50.0f)); // reaches back inside
    // Only the box's size along the axis counts. With the axis on z, the 10s in x and y are
    // ignored and the 1 in z is too little to reach back from 55 to 50.
    EXPECT_TRUE(BeyondShadowDistance(55.0f, Vector3f(10, 10, 1), axis, 50.0f));
}

namespace
{
// visibleIndex doubles as the object's identity in the expected orders, so callers give each
// object of a list its own. layeringValue is the same for every candidate and therefore never
// decides an order.
DrawCandidate Candidate(int queue, float distance, uint32_t lightmaps, int visibleIndex)
{
    DrawCandidate d;
    d.queue = (int16_t)queue;
    d.distance = distance;
    d.lightmapIndices = lightmaps;
    d.layeringValue = 0x80008000u;
    d.visibleIndex = visibleIndex;
    return d;
}

// The parameter is the worker count. Zero means that no scheduler is created at all, which makes
// the sorters run without one.
class DeferredSortWorkers : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if (GetParam() > 0)
            JobScheduler::Create(GetParam());
    }
    void TearDown() override
    {
        // Must mirror the condition in SetUp: with a parameter of 0 there is no scheduler to
        // destroy.
        if (GetParam() > 0)
            JobScheduler::Destroy();
    }
};
} // namespace

TEST(DeferredOrder, QueueThenBucketThenLightmaps)
{
    // Queue outranks distance; without the bucket, lightmaps decide before distance.
    dynamic_array<DrawCandidate> objects(kMemTempAlloc);
    objects.push_back(Candidate(2450, -1.0f, 0, 0));
    objects.push_back(Candidate(2000, -900.0f, 5, 1));
    objects.push_back(Candidate(2000, -2.0f, 9, 2));
    objects.push_back(Candidate(2000, -2.5f, 1, 3));
    SortDeferredRenderObjects(objects, true);
    std::vector<int> order;
    for (const DrawCandidate& d : objects)
        order.push_back(d.visibleIndex);
    // With the bucket, -2.0 and -2.5 count as equally far, so lightmaps 1 and 9 order objects 3
    // and 2. Object 1 at -900 falls into a later bucket despite its lightmap value of 5. Object 0
    // is last through its queue of 2450, although it is the nearest.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));
    SortDeferredRenderObjects(objects, false);
    order.clear();
    for (const DrawCandidate& d : objects)
        order.push_back(d.visibleIndex);
    // Without the bucket the lightmap values 1, 5 and 9 decide within queue 2000, so the far
    // object 1 now comes before object 2.
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 0}));
}

TEST(DeferredOrder, LegacyOrderPutsTheLargerSortingValueFirstAtEqualDistance)
{
    // Same material and distance: the shading order leaves it to the node, the legacy order to
    // the sorting value, larger first.
    dynamic_array<DrawCandidate> objects(kMemTempAlloc);
    for (int i = 0; i < 3; ++i)
    {
        objects.push_back(Candidate(2000, -4.0f, 0, i));
        objects.back().sortingFudge = uint16_t(100 * i);
    }
    // Captures by reference, so each call reads the list as the latest sort left it.
    auto order = [&] {
        std::vector<int> out;
        for (const DrawCandidate& d : objects)
            out.push_back(d.visibleIndex);
        return out;
    };
    SortLegacyRenderObjects(objects, true);
    EXPECT_EQ(order(), (std::vector<int>{2, 1, 0}));
    // Starts from the legacy result 2, 1, 0, so the expected 0, 1, 2 can't come from input that
    // was merely left in place.
    SortDeferredRenderObjects(objects, true);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
}

TEST_P(DeferredSortWorkers, SameOrderWithAnyWorkerCount)
{
    std::mt19937 random(3);
    dynamic_array<DrawCandidate> objects(kMemTempAlloc);
    // Two queues, eight distances and three lightmap values give only 48 combinations for 5000
    // objects, so ties are plentiful. std::sort is not stable; the two results can match index for
    // index only because the comparison settles such ties too. The order in which the arguments
    // call random() is up to the compiler, which does no harm because the reference is copied from
    // these same objects.
    for (int i = 0; i < 5000; ++i)
        objects.push_back(Candidate(2000 + (int)(random() % 2) * 450, -(float)(random() % 8), random() % 3, i));
    dynamic_array<DrawCandidate> reference(kMemTempAlloc);
    reference.assign(objects.begin(), objects.end());
    std::sort(reference.begin(), reference.end(),
              [](const DrawCandidate& a, const DrawCandidate& b) { return CompareDeferredRenderObjects(true, a, b); });
    SortDeferredRenderObjects(objects, true);
    for (size_t i = 0; i < objects.size(); ++i)
        ASSERT_EQ(objects[i].visibleIndex, reference[i].visibleIndex) << i;

    // The legacy order too, with sorting values that decide among equal distances.
    for (DrawCandidate& d : objects)
        d.sortingFudge = uint16_t(random() % 4);
    // Copied again only after the sorting values are set; the earlier reference lacks them and
    // would give a different legacy order.
    reference.assign(objects.begin(), objects.end());
    std::sort(reference.begin(), reference.end(),
              [](const DrawCandidate& a, const DrawCandidate& b) { return CompareLegacyRenderObjects(true, a, b); });
    SortLegacyRenderObjects(objects, true);
    for (size_t i = 0; i < objects.size(); ++i)
        ASSERT_EQ(objects[i].visibleIndex, reference[i].visibleIndex) << i;
}

TEST_P(DeferredSortWorkers, PresortedReversedAndShortInputsSortTheSame)
{
    // Already sorted and reversed runs exercise the pivot choice and the depth-budget fallback;
    // short inputs stay on the insertion sort.
    for (int count : {0, 1, 31, 33, 66, 4096})
        for (int shape = 0; shape < 2; ++shape)
        {
            SCOPED_TRACE(testing::Message() << count << " " << shape);
            dynamic_array<DrawCandidate> objects(kMemTempAlloc);
            // For a count of 4, shape 0 gives distances 0, -1, -2, -3 and shape 1 gives -4, -3,
            // -2, -1. The distances are distinct and everything else is equal, so distance alone
            // fixes the order.
            for (int i = 0; i < count; ++i)
                objects.push_back(Candidate(2000, -(float)(shape == 0 ? i : count - i), 0, i));
            dynamic_array<DrawCandidate> reference(kMemTempAlloc);
            reference.assign(objects.begin(), objects.end());
            std::sort(reference.begin(), reference.end(),
                      [](const DrawCandidate& a, const DrawCandidate& b) { return CompareDeferredRenderObjects(false, a, b); });
            SortDeferredRenderObjects(objects, false);
            // Checked before the loop, which indexes the reference by the size of objects. For a
            // count of 0 it is the only check that does anything.
            ASSERT_EQ(objects.size(), reference.size());
            for (size_t i = 0; i < objects.size(); ++i)
                ASSERT_EQ(objects[i].visibleIndex, reference[i].visibleIndex) << i;
        }
}

TEST(DeferredOrder, SortJobBudgetFollowsTheInputSize)
{
    // The cases fit one job per full 64 elements with a ceiling of 4: 127 gives 1, 128 gives 2,
    // and 1023 would give 15 but is held to 4. Below 64 the budget is 0.
    const std::pair<size_t, int> cases[] = {{0, 0}, {63, 0}, {64, 1}, {127, 1}, {128, 2}, {1023, 4}, {1u << 20, 4}};
    for (const auto& [count, budget] : cases)
        EXPECT_EQ(ParallelSortJobBudget(count), budget) << count;
}

// Runs both parameterised tests without a scheduler, with one worker and with four.
INSTANTIATE_TEST_SUITE_P(Workers, DeferredSortWorkers, ::testing::Values(0, 1, 4));

// The main light is kept apart (drawn last), lights without settings are dropped, and shadows
// stay only for shadowed lights with a receiver in view.
TEST(DeferredLightPass, ShadowInfosKeepTheMainLightApartAndNeedReceivers)
{
    SharedLightData* settings = SharedLightData::Create(kMemDefault);
    dynamic_array<DeferredLightSource> lights(kMemTempAlloc);
    for (int i = 0; i < 4; ++i)
    {
        DeferredLightSource d;
        // Light 2 has no settings and light 3 no shadows; lights 0 and 1 are complete. The three
        // lights with settings share one object.
        d.light = i == 2 ? nullptr : settings;
        d.lightIndex = i;
        d.hasShadows = i != 3;
        lights.push_back(d);
    }
    ShadowReceiverBounds receivers;
    EXPECT_TRUE(receivers.IsEmpty());
    receivers.Widen(0.01f);
    EXPECT_TRUE(receivers.IsEmpty()) << "widening leaves an empty box empty";

    LightShadowInfoList list;
    PrepareLightShadowInfos(list, lights, true, receivers, 2);
    // The infos point into the lights array itself, so that array must neither be resized nor
    // destroyed while the list is in use.
    ASSERT_EQ(list.mainLight.source, &lights[0]);
    EXPECT_FALSE(list.mainLight.shadowsPrepared);
    ASSERT_EQ(list.lights.size(), 2u);
    EXPECT_EQ(list.lights[0].source, &lights[1]);
    EXPECT_EQ(list.lights[1].source, &lights[3]);
    // This light does have shadows; they are left out because the receiver box is still empty.
    EXPECT_FALSE(list.lights[0].shadowsPrepared);

    receivers.Grow(AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1)));
    receivers.Grow(AABB(Vector3f(-1, 0, 0), Vector3f(0, 0, 0)));
    receivers.Widen(0.5f);
    EXPECT_FALSE(receivers.IsEmpty());
    // The first box spans (0, 1, 2) to (2, 3, 4) and the second is the single point (-1, 0, 0), so
    // the union starts at x = -1 and ends at z = 4. Widening by 0.5 gives -1.5 and 4.5. The
    // earlier widening of the empty box leaves no trace here.
    EXPECT_FLOAT_EQ(receivers.min.x, -1.5f);
    EXPECT_FLOAT_EQ(receivers.max.z, 4.5f);
    PrepareLightShadowInfos(list, lights, false, receivers, 2);
    // With the flag false no light is set apart, so light 0 joins 1 and 3 in the list. The size of
    // 3 also shows that preparing again replaces the two earlier entries instead of adding to
    // them.
    EXPECT_EQ(list.mainLight.source, nullptr);
    ASSERT_EQ(list.lights.size(), 3u);
    EXPECT_TRUE(list.lights[0].shadowsPrepared);
    EXPECT_TRUE(list.lights[1].shadowsPrepared);
    EXPECT_FALSE(list.lights[2].shadowsPrepared) << "a light without shadows";
    PrepareLightShadowInfos(list, lights, false, receivers, 0);
    for (const LightShadowInfo& info : list.lights)
        EXPECT_FALSE(info.shadowsPrepared) << "the quality level turns shadows off";
    ReleaseLightShadowInfos(list);
    EXPECT_TRUE(list.lights.empty());
    settings->Release();
}

// How each kind of light is drawn: quad or volume, marking, passes and their stencil references.
TEST(DeferredLightPass, PlansByTypeBakingAndPlaneCrossings)
{
    LayerStencilTable table;
    // Layer 4 is the only excluded layer and so gets bit 3, the 0x08 that turns the read mask 0x90
    // into 0x98 in the last case.
    BuildLayerStencilTable(table, 1u << 4);
    struct Case
    {
        const char* name;
        int type, baked;
        bool nearCut, farCut;
        uint32_t mask;
        bool quad, mark;
        int passes;
        uint32_t ref0, ref1, read, write;
        int cull, depth;
    };
    // Marking adds 0x10 to the reference and the read mask and narrows the write mask to 0x10;
    // unmarked plans write 0xFF. Among these cases only an unbaked point light clear of the near
    // plane is marked. Cutting the near plane switches the point volume to the other cull and
    // depth values, while the spot cut by both planes becomes a quad and keeps the usual ones.
    const Case cases[] = {
        {"point inside the view", kDeferredLightPoint, 0, false, false, ~0u, false, true, 1, 0x90, 0, 0x90, 0x10, 2, 4},
        {"point around the camera", kDeferredLightPoint, 0, true, false, ~0u, false, false, 1, 0x80, 0, 0x80, 0xFF, 1, 5},
        {"spot cut by both planes", kDeferredLightSpot, 0, true, true, ~0u, true, false, 1, 0x80, 0, 0x80, 0xFF, 2, 4},
        {"directional", kDeferredLightDirectional, 0, false, false, ~0u, true, false, 1, 0x80, 0, 0x80, 0xFF, 2, 4},
        {"mixed-baked point", kDeferredLightPoint, 1, false, false, ~0u, false, false, 1, 0xC0, 0, 0xC0, 0xFF, 2, 4},
        {"area light: two passes", kDeferredLightArea, 2, false, false, ~0u, false, false, 2, 0xC0, 0x80, 0x80, 0xFF, 2, 4},
        {"skips the excluded layer", kDeferredLightPoint, 0, false, false, ~(1u << 4), false, true, 1, 0x90, 0, 0x98, 0x10, 2, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DeferredLightPlan p = PlanDeferredLight(c.type, c.baked, c.nearCut, c.farCut, c.mask, table);
        EXPECT_EQ(p.asQuad, c.quad);
        EXPECT_EQ(p.markVolume, c.mark);
        EXPECT_EQ(p.passCount, c.passes);
        EXPECT_EQ(p.references[0], c.ref0);
        // The second reference has a meaning only for two-pass plans, so the 0 in the one-pass
        // rows is not compared.
        if (c.passes == 2)
        {
            EXPECT_EQ(p.references[1], c.ref1);
        }
        EXPECT_EQ(p.readMask, c.read);
        EXPECT_EQ(p.writeMask, c.write);
        EXPECT_EQ(p.cullMode, c.cull);
        EXPECT_EQ(p.depthCompare, c.depth);
    }
    // An area light gives 2 even with the flag false. For a point light the last argument passes
    // through when the flag is true and is ignored when it is false.
    EXPECT_EQ(DeferredLightBakedMode(kDeferredLightArea, false, 0), 2);
    EXPECT_EQ(DeferredLightBakedMode(kDeferredLightPoint, true, 1), 1);
    EXPECT_EQ(DeferredLightBakedMode(kDeferredLightPoint, true, 2), 2);
    EXPECT_EQ(DeferredLightBakedMode(kDeferredLightPoint, false, 1), 0);
}

TEST(DeferredLightPass, LightMatricesMapTheLightToTextureSpace)
{
    // A directional light at the origin with cookie size 4: local (2, -2) lands at (1, 0).
    const Matrix4x4f identity;
    const Vector3f cookie = DeferredLightMatrix(kDeferredLightDirectional, identity, 4.0f, 1.0f, 10.0f).MultiplyPoint3(Vector3f(2, -2, 7));
    // x is 2 / 4 + 0.5 = 1 and y is -2 / 4 + 0.5 = 0. The local z of 7 is flattened to 0.
    EXPECT_NEAR(cookie.x, 1.0f, 1e-6f);
    EXPECT_NEAR(cookie.y, 0.0f, 1e-6f);
    EXPECT_NEAR(cookie.z, 0.0f, 1e-6f);
    // A spot light with a 90 degree cone (cotangent 1): the axis maps to the texture centre.
    const Vector4f axis = DeferredLightMatrix(kDeferredLightSpot, identity, 1.0f, 1.0f, 10.0f).Multiply(Vector4f(0, 0, 5, 1));
    // The spot matrix is projective, so the result must be divided by w before it can be read as a
    // texture position.
    EXPECT_NEAR(axis.x / axis.w, 0.5f, 1e-6f);
    EXPECT_NEAR(axis.y / axis.w, 0.5f, 1e-6f);
    const Matrix4x4f point = DeferredLightMatrix(kDeferredLightPoint, Matrix4x4f().SetScale(Vector3f(2, 2, 2)), 1.0f, 1.0f, 10.0f);
    // The input matrix's scale of 2 comes through unchanged; the 10 passed as the last argument
    // does not shrink it.
    EXPECT_EQ(point.Get(0, 0), 2.0f);
}
