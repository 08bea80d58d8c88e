// The forward loop's pass orders: opaque front to back within layer and queue, transparent back
// to front, the pass choice by light mode, and the same order with any number of sort workers.
#include "Runtime/Camera/DrawCallBatcher.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Graphics/RendererRenderNode.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
DrawCandidate Candidate(int queue, float distance, uint32_t layering = 0x80008000u, uint32_t lightmaps = 0xFFFFFFFFu)
{
    DrawCandidate d;
    d.queue = (int16_t)queue;
    d.distance = distance;
    d.layeringValue = layering;
    d.lightmapIndices = lightmaps;
    return d;
}

std::vector<uint32_t> SortedObjects(const std::vector<DrawCandidate>& objects, bool opaque, bool distanceSort = true)
{
    dynamic_array<ForwardPassRecord> records(kMemTempAlloc);
    for (uint32_t i = 0; i < objects.size(); ++i)
        records.push_back(ForwardPassRecord{i, kPassKeyFirstPass});
    SortForwardPassRecords(records, objects.data(), opaque, distanceSort);
    std::vector<uint32_t> out;
    for (const ForwardPassRecord& r : records)
        out.push_back(r.objectIndex);
    return out;
}
} // namespace

TEST(ForwardPassOrder, OpaqueFrontToBackTransparentBackToFront)
{
    // Distances are negated squared distances: -1 is near, -400 far.
    const std::vector<DrawCandidate> objects = {
        Candidate(2000, -400.0f), Candidate(2000, -1.0f), Candidate(2000, -25.0f),
    };
    EXPECT_EQ(SortedObjects(objects, true), (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(SortedObjects(objects, false), (std::vector<uint32_t>{0, 2, 1}));

    // The queue outranks distance, the sorting layer outranks the queue.
    const std::vector<DrawCandidate> layered = {
        Candidate(3000, -1.0f), Candidate(2000, -400.0f), Candidate(1000, -1.0f, 0x80018000u),
    };
    EXPECT_EQ(SortedObjects(layered, true), (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(SortedObjects(layered, false), (std::vector<uint32_t>{1, 0, 2}));

    // Equal queue and distance bucket: the lower lightmap index first; without distance sorting
    // the bucket takes no part.
    const std::vector<DrawCandidate> lightmapped = {
        Candidate(2000, -2.0f, 0x80008000u, 7), Candidate(2000, -2.5f, 0x80008000u, 3), Candidate(2000, -1000.0f, 0x80008000u, 1),
    };
    EXPECT_EQ(SortedObjects(lightmapped, true), (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(SortedObjects(lightmapped, true, false), (std::vector<uint32_t>{2, 1, 0}));
}

TEST(ForwardPassOrder, PassesChosenByLightMode)
{
    struct Case
    {
        int mode;
        bool lightmapped, rgbm, vertexLit, additional, accepted;
        int required = 0, options = 0;
    };
    const Case cases[] = {
        {kPassForwardBase, false, false, false, false, true}, {kPassForwardAdd, false, false, false, false, false},
        {kPassForwardAdd, false, false, false, true, true},    {kPassAlways, false, false, false, false, true},
        {kPassVertex, false, false, false, false, false},      {kPassShadowCaster, false, false, false, false, false},
        {kPassVertex, false, false, true, false, true},        {kPassVertex, true, false, true, false, false},
        {kPassVertexLM, true, false, true, false, true},       {kPassVertexLM, true, true, true, false, false},
        {kPassVertexLMRGBM, true, true, true, false, true},    {kPassForwardBase, false, false, true, false, false},
        // A pass that requires soft vegetation draws only where the quality level has it.
        {kPassForwardBase, false, false, false, false, false, kQualityOptionSoftVegetation, 0},
        {kPassForwardBase, false, false, false, false, true, kQualityOptionSoftVegetation, kQualityOptionSoftVegetation},
        {kPassAlways, false, false, false, false, true, 0, kQualityOptionSoftVegetation},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassAcceptedForForward(c.options, c.required, c.mode, c.lightmapped, c.rgbm, c.vertexLit, c.additional), c.accepted)
            << "mode " << c.mode << " lightmapped " << c.lightmapped << " vertex-lit " << c.vertexLit;
}

TEST(ForwardPassOrder, SoftVegetationIsFoundAnywhereInTheRequiredOptions)
{
    const struct
    {
        const char* value;
        bool soft;
    } cases[] = {{"SoftVegetation", true}, {"softvegetation", true}, {"Fast SoftVegetation", true}, {"Vegetation", false}};
    for (const auto& c : cases)
    {
        Quarnelle::RuntimePass pass;
        pass.tags[8] = Quarnelle::TagRegistry::GetID(c.value); // REQUIREOPTIONS
        EXPECT_EQ(GetPassRequiredOptions(pass), c.soft ? kQualityOptionSoftVegetation : 0) << c.value;
    }
    EXPECT_EQ(GetPassRequiredOptions(Quarnelle::RuntimePass()), 0);
}

class ForwardSortWorkers : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if (GetParam() > 0)
            JobScheduler::Create(GetParam());
    }
    void TearDown() override
    {
        if (GetParam() > 0)
            JobScheduler::Destroy();
    }
};

// Many records with few distinct keys: only a total order gives one answer however the records
// were split among jobs, and it is the comparators' order (negative queues and batch indices,
// both zeros, layers, sorting values). Records that differ in distance alone (one material, one
// queue) sort on a shorter key, and must come out in the same order.
TEST_P(ForwardSortWorkers, SameOrderWithAnyWorkerCount)
{
    for (const bool oneMaterial : {false, true})
    {
        std::mt19937 random(77);
        std::vector<DrawCandidate> objects;
        const float offsets[] = {-0.0f, 0.0f, 0.25f, -0.25f, 300.0f, -1e-30f, 1e-30f};
        for (int i = 0; i < 20000; ++i)
        {
            const float distance = offsets[random() % 7] - (float)(random() % 50);
            if (oneMaterial)
            {
                objects.push_back(Candidate(2000, distance - (float)(random() % 3) * 1000.0f));
                continue;
            }
            const int queue = 2000 + (int)(random() % 3) * 500 - (random() % 8 == 0 ? 4000 : 0);
            DrawCandidate d = Candidate(queue, distance, ((uint32_t)(random() % 3) << 30) | 0x8000u, random() % 4);
            d.materialIndex = (uint16_t)(random() % 2);
            d.staticBatchIndex = (int32_t)(random() % 3) - 1;
            d.sortingFudge = (uint16_t)((random() % 2) * 7);
            objects.push_back(d);
        }
        dynamic_array<ForwardPassRecord> records(kMemTempAlloc);
        for (uint32_t i = 0; i < objects.size(); ++i)
            for (uint32_t pass = 0; pass < 2; ++pass)
                records.push_back(ForwardPassRecord{i, pass | (pass == 0 ? (uint32_t)kPassKeyFirstPass : 0u)});
        for (int mode = 0; mode < 3; ++mode)
        {
            const bool opaque = mode < 2, distanceSort = mode == 0;
            dynamic_array<ForwardPassRecord> sorted(kMemTempAlloc);
            sorted.assign(records.begin(), records.end());
            SortForwardPassRecords(sorted, objects.data(), opaque, distanceSort);
            std::vector<ForwardPassRecord> reference(records.begin(), records.end());
            std::sort(reference.begin(), reference.end(), [&](const ForwardPassRecord& a, const ForwardPassRecord& b) {
                return opaque ? ForwardOpaqueLess(a, b, objects.data(), distanceSort) : ForwardTransparentLess(a, b, objects.data());
            });
            ASSERT_EQ(sorted.size(), reference.size());
            for (size_t i = 0; i < reference.size(); ++i)
            {
                ASSERT_EQ(sorted[i].objectIndex, reference[i].objectIndex) << i << " one material " << oneMaterial << " mode " << mode;
                ASSERT_EQ(sorted[i].key, reference[i].key) << i << " one material " << oneMaterial << " mode " << mode;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, ForwardSortWorkers, ::testing::Values(0, 1, 4));

TEST(BatchStateKeys, FadesBreakBatchesByClassAndSixteenth)
{
    struct Case
    {
        float a, b;
        bool differs;
    };
    const Case cases[] = {
        {0.50f, 0.51f, false}, {0.50f, 0.57f, true}, {-0.5f, -0.5000005f, false}, {-0.5f, -0.51f, true},
        {0.0f, 0.2f, true},    {0.0f, -0.0f, false}, {-0.2f, 0.2f, true},
    };
    for (const Case& c : cases)
    {
        BatchStateKey x, y;
        x.lodFade = c.a;
        y.lodFade = c.b;
        x.material = y.material = &c;
        EXPECT_EQ(BatchStateKeyDiffers(x, y), c.differs) << c.a << " " << c.b;
    }
    // A fresh key never matches a real one; a different material always breaks.
    BatchStateKey fresh, real;
    real.material = &cases[0];
    real.lodFade = 0.0f;
    real.propertyHash = real.subShaderWord = real.lightmapIndices = 0;
    EXPECT_TRUE(BatchStateKeyDiffers(fresh, real));
    BatchStateKey other = real;
    other.material = &cases[1];
    EXPECT_TRUE(BatchStateKeyDiffers(real, other));
    EXPECT_FALSE(BatchStateKeyDiffers(real, BatchStateKey(real)));
}

namespace
{
// A renderer that merges draws and counts what it was asked to draw.
class CountingRenderer : public BaseRenderer
{
public:
    CountingRenderer(int lightmap, const Vector4f& scaleOffset, int staticBatch = 0) : BaseRenderer(kRendererMesh), m_StaticBatch(staticBatch)
    {
        SetLightmapIndex(lightmap, 0);
        SetLightmapScaleOffset(0, scaleOffset);
    }
    void DrawSubMesh(int, const RendererDrawContext&) override {}
    bool CanDrawMultiple() const override { return true; }
    void DrawMultiple(const RendererBatchInstance*, int, const RendererDrawContext&) override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterialID(int) const override { return 0; }
    int GetStaticBatchIndex() const override { return m_StaticBatch; }
    void UpdateTransformInfo() override {}

private:
    int m_StaticBatch;
};
} // namespace

// Lightmapped objects send their scale-offset, flushing the draws gathered under the old one;
// equal offsets keep the batch; unlit and statically batched objects go back to identity once.
TEST(LightmapScaleOffsets, ChangeOnlyWithTheObjectsOwn)
{
    StaticInitRegistry::ExecuteInitializations();
    FastPropertyName::InitRegistry();
    RecordingGfxDevice device;
    DrawCallBatcher batcher(device);
    LightmapSTTracker tracker(batcher);
    const float* st = device.GetBuiltinParamValues().vectors[uint32_t(ShaderPropertyID("zavel_LightmapST").index) & FastPropertyName::kIndexMask];
    const Vector4f half(0.5f, 0.5f, 0.25f, 0), quarter(0.25f, 0.25f, 0, 0.5f);
    CountingRenderer a(0, half), b(0, half), c(1, quarter), unlit(-1, quarter), batched(2, quarter, 3);
    struct Step
    {
        CountingRenderer* renderer;
        Vector4f expected;
        int submits; // renderer draw calls made so far, the pending one not counted
        bool identity;
    };
    const Step steps[] = {
        {&a, half, 0, false},         {&b, half, 0, false},         {&c, quarter, 1, false},
        {&unlit, {1, 1, 0, 0}, 2, true}, {&batched, {1, 1, 0, 0}, 2, true}, {&a, half, 3, false},
    };
    for (const Step& step : steps)
    {
        tracker.Update(*step.renderer, step.renderer->GetStaticBatchIndex());
        EXPECT_EQ(Vector4f(st[0], st[1], st[2], st[3]), step.expected);
        EXPECT_EQ(batcher.GetSubmitCount(), step.submits);
        EXPECT_EQ(tracker.IsIdentity(), step.identity);
        VisibleRenderer node;
        node.renderer = step.renderer;
        batcher.SetCurrentPass(&batcher, 0);
        batcher.Add(node, 0, 0);
    }
    tracker.Reset();
    EXPECT_EQ(st[0], 1.0f);
    EXPECT_EQ(batcher.GetSubmitCount(), 4);
}

namespace
{
// Logs each draw it is asked for: "s<sub-mesh>" for a single draw, "m<count>/<dynamic>" for a
// multi-draw, with the node indices of the instances.
class LoggingRenderer : public BaseRenderer
{
public:
    LoggingRenderer(RendererType type, std::vector<std::string>& log) : BaseRenderer(type), m_Log(log) {}
    void DrawSubMesh(int subMesh, const RendererDrawContext&) override { m_Log.push_back("s" + std::to_string(subMesh)); }
    bool CanDrawMultiple() const override { return true; }
    void DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context) override
    {
        std::string entry = "m" + std::to_string(count) + "/" + (context.dynamicBatching ? "d" : "-");
        for (int i = 0; i < count; ++i)
            entry += " " + std::to_string(instances[i].nodeIndex);
        m_Log.push_back(entry);
    }
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterialID(int) const override { return 0; }
    void UpdateTransformInfo() override {}

private:
    std::vector<std::string>& m_Log;
};
} // namespace

// Consecutive draws of one renderer type go out as one multi-draw; a change of type, a renderer
// that cannot merge or a pass that refuses batching breaks the run; a lone pending draw is a
// single draw.
TEST(DrawCallBatcher, RunsOfOneRendererTypeBecomeOneMultiDraw)
{
    RecordingGfxDevice device;
    std::vector<std::string> log;
    LoggingRenderer meshA(kRendererMesh, log), meshB(kRendererMesh, log), trail(kRendererTrail, log);
    VisibleRenderer a, b, t;
    a.renderer = &meshA;
    b.renderer = &meshB;
    t.renderer = &trail;
    {
        DrawCallBatcher batcher(device);
        batcher.Add(a, 0, 0);
        batcher.Add(b, 1, 0);
        batcher.Add(t, 2, 0);
        batcher.Add(a, 3, 0);
        batcher.DrawRendererNow(b, 4, 0); // leaves the pending draw alone
        batcher.Add(b, 5, 0);
        batcher.SetAllowDynamicBatching(false);
        batcher.Flush();
        batcher.Add(a, 6, 0);
        batcher.SetCurrentPass(&log, 1, 0); // a pass that refuses batching: one draw each
        batcher.Add(a, 7, 1);
        batcher.Add(b, 8, 1);
    } // destruction flushes
    const std::vector<std::string> expected = {"m2/d -1 -1", "s2", "s4", "m2/- -1 -1", "s6", "s7", "s8"};
    EXPECT_EQ(log, expected);
}

// The channels the applied pass answered reach its single draws and its multi-draws; a forgotten
// pass hands on none.
TEST(DrawCallBatcher, DrawsGetTheChannelsOfTheAppliedPass)
{
    struct ChannelRenderer : BaseRenderer
    {
        explicit ChannelRenderer(std::vector<const ChannelAssignment*>& seen) : BaseRenderer(kRendererMesh), m_Seen(seen) {}
        void DrawSubMesh(int, const RendererDrawContext& context) override { m_Seen.push_back(context.channels); }
        bool CanDrawMultiple() const override { return true; }
        void DrawMultiple(const RendererBatchInstance*, int, const RendererDrawContext& context) override { m_Seen.push_back(context.channels); }
        int GetLayer() const override { return 0; }
        int GetMaterialCount() const override { return 1; }
        int32_t GetMaterialID(int) const override { return 0; }
        void UpdateTransformInfo() override {}
        std::vector<const ChannelAssignment*>& m_Seen;
    };
    RecordingGfxDevice device;
    std::vector<const ChannelAssignment*> seen;
    ChannelRenderer renderer(seen);
    VisibleRenderer node;
    node.renderer = &renderer;
    ChannelAssignment lit, unlit;
    lit.Bind(2, kShaderChannelNormal);
    unlit.Bind(4, kShaderChannelTexCoord0);
    DrawCallBatcher batcher(device);
    batcher.SetCurrentPass(&seen, 0, DrawCallBatcher::kPassAllowsBatching, &lit);
    batcher.Add(node, 0, 0);
    batcher.Add(node, 0, 0);
    batcher.Flush();
    batcher.SetCurrentPass(&seen, 1, DrawCallBatcher::kPassAllowsBatching, &unlit);
    batcher.Add(node, 0, 1);
    batcher.Flush();
    batcher.DrawRendererNow(node, 0, 1);
    batcher.ForgetCurrentPass();
    batcher.DrawRendererNow(node, 0, 1);
    const std::vector<const ChannelAssignment*> expected = {&lit, &unlit, &unlit, nullptr};
    EXPECT_EQ(seen, expected);
}

// Render nodes batch by their own flags and type; a node that cannot merge is drawn at once,
// and the multi-draw gets the node indices.
TEST(DrawCallBatcher, RenderNodesBatchByTheirFlags)
{
    RecordingGfxDevice device;
    std::vector<std::string> log;
    LoggingRenderer mesh(kRendererMesh, log);
    RenderNodeQueue queue;
    for (int i = 0; i < 4; ++i)
    {
        RenderNode& node = queue.GetNode(queue.AddNode());
        node.renderer = &mesh;
        node.rendererType = kRendererMesh;
        node.flags = i == 2 ? 0 : kRenderNodeCanDrawMultiple;
    }
    DrawCallBatcher batcher(device, &queue);
    batcher.AddRenderNode(0, 0, 0);
    batcher.AddRenderNode(1, 1, 0);
    batcher.AddRenderNode(2, 2, 0);
    batcher.AddRenderNode(3, 3, 0);
    batcher.DrawRenderNodeNow(0, 7, 0);
    batcher.AddRenderNode(9, 0, 0); // no such node: nothing drawn
    batcher.Flush();
    const std::vector<std::string> expected = {"m2/d 0 1", "s2", "s7", "s3"};
    EXPECT_EQ(log, expected);
}

namespace
{
std::vector<std::string>* s_NodeLog = nullptr;
void LogNodeDraw(const RenderNodeQueue&, int nodeIndex, const RendererDrawContext& context, int subMesh)
{
    s_NodeLog->push_back("cs" + std::to_string(nodeIndex) + ":" + std::to_string(subMesh) + "/" + std::to_string(context.pass));
}
void LogNodeDrawMultiple(const RenderNodeQueue&, const RendererBatchInstance* instances, int count, const RendererDrawContext& context)
{
    std::string entry = "cm" + std::to_string(count) + "/" + std::to_string(context.pass);
    for (int i = 0; i < count; ++i)
        entry += " " + std::to_string(instances[i].nodeIndex);
    s_NodeLog->push_back(entry);
}
} // namespace

// Nodes with draw callbacks are drawn through them, alone or as a run, never through their
// renderer; nodes without fall back to the renderer; a pass refusing batching draws each alone.
TEST(DrawCallBatcher, RenderNodesDrawThroughTheirOwnCallbacks)
{
    RecordingGfxDevice device;
    std::vector<std::string> log;
    s_NodeLog = &log;
    LoggingRenderer mesh(kRendererMesh, log);
    RenderNodeQueue queue;
    for (int i = 0; i < 4; ++i)
    {
        RenderNode& node = queue.GetNode(queue.AddNode());
        node.renderer = &mesh;
        node.rendererType = kRendererMesh;
        node.flags = i == 2 ? 0 : kRenderNodeCanDrawMultiple;
        if (i != 3)
        {
            node.drawCallback = &LogNodeDraw;
            node.drawMultipleCallback = &LogNodeDrawMultiple;
        }
    }
    {
        DrawCallBatcher batcher(device, &queue);
        batcher.SetCurrentPass(&queue, 5);
        batcher.AddRenderNode(0, 0, 5);
        batcher.AddRenderNode(1, 1, 5);
        batcher.AddRenderNode(2, 2, 5); // cannot merge: its own single draw
        batcher.AddRenderNode(0, 3, 5);
        batcher.Flush();                // one pending: a single draw
        batcher.DrawRenderNodeNow(3, 4, 5);
        batcher.SetCurrentPass(&queue, 6, 0);
        batcher.AddRenderNode(0, 5, 6);
        batcher.AddRenderNode(1, 6, 6);
    }
    s_NodeLog = nullptr;
    const std::vector<std::string> expected = {"cm2/5 0 1", "cs2:2/5", "cs0:3/5", "s4", "cs0:5/6", "cs1:6/6"};
    EXPECT_EQ(log, expected);
}
