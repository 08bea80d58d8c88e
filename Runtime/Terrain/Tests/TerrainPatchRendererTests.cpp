// The patch quad tree: level choice against the screen error, neighbour limits across
// terrains with the stitched side masks they imply, and the pooled buffers of the node
// renderers on the recording device.
#include "Runtime/Terrain/TerrainPatchRenderer.h"

#include <algorithm>
#include <cstdint>

#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Meshes/VertexLayout.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Terrain/QuadTreeNodeRenderer.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"

namespace
{
int Bumpy(int x, int z)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(z) * 19349663u;
    h ^= h >> 13;
    return int(h % 4000);
}
int Flat(int, int) { return 0; }

size_t CountLog(const RecordingGfxDevice& device, const char* name)
{
    return size_t(std::count(device.log.begin(), device.log.end(), std::string(name)));
}

std::vector<QuadTreeNodeRenderer*> Nodes(IntermediateRendererList& list)
{
    std::vector<QuadTreeNodeRenderer*> out;
    for (size_t i = 0; i < list.Count(); ++i)
        out.push_back(static_cast<QuadTreeNodeRenderer*>(list.GetNodes()[i].renderer));
    return out;
}

// The drawn patch covering the same-level patch (x, z, level) of the renderer, searching up.
const TerrainPatch* DrawnAncestor(TerrainPatchRenderer& r, int x, int z, int level)
{
    for (int l = level; l <= r.GetLevels(); ++l, x >>= 1, z >>= 1)
        if (TerrainPatch* p = r.FindPatch(x, z, l))
            if (p->state == kPatchDrawn)
                return p;
    return nullptr;
}
} // namespace

class TerrainPatchRendererTest : public TerrainTest
{
protected:
    void Select(TerrainPatchRenderer& r, const Vector3f& camera, int maxLevel = 0, float pixelError = 5)
    {
        r.SelectLevels(camera, 0.3f, 60.0f, 600.0f, maxLevel, pixelError, 100.0f);
    }
    int DrawnCount(TerrainPatchRenderer& r)
    {
        int n = 0;
        for (size_t i = 0; i < r.GetPatchCount(); ++i)
            n += r.GetPatch(i).state == kPatchDrawn;
        return n;
    }
};

TEST_F(TerrainPatchRendererTest, LevelsFollowDistanceErrorAndLimits)
{
    TerrainData* single = MakeTerrainData(0, Vector3f(1, 600, 1), Bumpy);
    TerrainPatchRenderer one(single->GetInstanceID(), Vector3f(0, 0, 0));
    EXPECT_EQ(one.GetPatchCount(), 1u);
    Select(one, Vector3f(8, 1, 8));
    EXPECT_EQ(DrawnCount(one), 1);

    TerrainData* data = MakeTerrainData(2, Vector3f(1, 600, 1), Bumpy);
    TerrainPatchRenderer r(data->GetInstanceID(), Vector3f(0, 0, 0));
    EXPECT_EQ(r.GetPatchCount(), 21u);
    Select(r, Vector3f(0, 5, 0), 99); // above the levels: the root only
    EXPECT_EQ(DrawnCount(r), 1);
    EXPECT_EQ(r.GetPatch(20).state, kPatchDrawn);
    Select(r, Vector3f(0, 5, 0), -4); // below 0: as 0, the near corner at level 0
    EXPECT_EQ(r.FindPatch(0, 0, 0)->state, kPatchDrawn);
    Select(r, Vector3f(-1e6f, 5, -1e6f)); // far away: the root
    EXPECT_EQ(DrawnCount(r), 1);
    // Near patches use the splat materials; the splat distance is strict.
    Select(r, Vector3f(-100, 0, 8), 2);
    EXPECT_EQ(r.GetPatch(20).flags & kPatchNear, 0);
    Select(r, Vector3f(-99.5f, 0, 8), 2);
    EXPECT_NE(r.GetPatch(20).flags & kPatchNear, 0);
}

TEST_F(TerrainPatchRendererTest, NeighbourLimitsKeepOneLevelAcrossTerrainsAndStitchTheFinerSide)
{
    TerrainData* a = MakeTerrainData(3, Vector3f(1, 600, 1), Bumpy);
    TerrainData* b = MakeTerrainData(3, Vector3f(1, 600, 1), Flat);
    TerrainPatchRenderer left(a->GetInstanceID(), Vector3f(0, 0, 0));
    TerrainPatchRenderer right(b->GetInstanceID(), Vector3f(128, 0, 0));
    left.SetNeighbours(nullptr, nullptr, &right, nullptr);
    right.SetNeighbours(&left, nullptr, nullptr, nullptr);
    // The camera stands on the left terrain's right edge: fine there, the flat right one coarse.
    Select(left, Vector3f(127, 1, 64), 0, 1);
    Select(right, Vector3f(127, 1, 64), 0, 1);
    EXPECT_EQ(DrawnCount(right), 1);
    left.LimitNeighbourLevels();
    right.LimitNeighbourLevels();
    IntermediateRendererList list;
    for (TerrainPatchRenderer* r : {&left, &right})
        r->Submit(list, 0, true, 0, nullptr, nullptr, 0, nullptr);
    static const int kDX[4] = {-1, 1, 0, 0}, kDZ[4] = {0, 0, 1, -1};
    int stitchedSides = 0;
    for (TerrainPatchRenderer* r : {&left, &right})
        for (size_t i = 0; i < r->GetPatchCount(); ++i)
        {
            const TerrainPatch& p = r->GetPatch(i);
            if (p.state != kPatchDrawn)
                continue;
            for (int side = 0; side < 4; ++side)
            {
                const TerrainPatch* n = DrawnAncestor(*r, p.x + kDX[side], p.z + kDZ[side], p.level);
                if (n == nullptr)
                    continue; // finer patches there, or no terrain
                ASSERT_LE(n->level - p.level, 1) << "patch " << i << " side " << side;
                const bool coarser = n->level == p.level + 1;
                EXPECT_EQ((p.sideMask >> side) & 1, coarser ? 0 : 1) << "patch " << i << " side " << side;
                stitchedSides += coarser;
            }
        }
    EXPECT_GT(stitchedSides, 0);
    EXPECT_GT(DrawnCount(right), 1); // split to meet the left terrain's fine edge
    list.ReleaseFrom(0);
}

TEST_F(TerrainPatchRendererTest, NodeRenderersFillBuffersOnceAndPoolThem)
{
    TerrainData* data = MakeTerrainData(1, Vector3f(1, 600, 1), Bumpy);
    TerrainPatchRenderer r(data->GetInstanceID(), Vector3f(0, 0, 0));
    IntermediateRendererList list;
    // Two splat passes: two renderers for the near root; the first to draw fills its buffer.
    const Material* passes[2] = {nullptr, nullptr};
    Select(r, Vector3f(0, 0, 0), 1);
    r.Submit(list, 3, true, 0, nullptr, passes, 2, nullptr);
    ASSERT_EQ(list.Count(), 2u);
    QuadTreeNodeRenderer* root = Nodes(list)[0];
    EXPECT_EQ(root->GetLayer(), 3);
    EXPECT_EQ(root->GetCastShadows(), 2);
    EXPECT_TRUE(root->Render(m_Device));
    const size_t updates = CountLog(m_Device, "UpdateBuffer");
    EXPECT_TRUE(Nodes(list)[1]->Render(m_Device));
    EXPECT_EQ(CountLog(m_Device, "UpdateBuffer"), updates);
    EXPECT_EQ(CountLog(m_Device, "CreateVertexBuffer"), 1u);
    ASSERT_EQ(m_Device.draws.size(), 2u);
    EXPECT_EQ(m_Device.draws[0].indexCount, 512 * 3);
    list.ReleaseFrom(0);

    // The next frame draws the same patch: its buffer is kept, not refilled.
    r.Submit(list, 3, true, 0, nullptr, passes, 2, nullptr);
    EXPECT_TRUE(Nodes(list)[0]->Render(m_Device));
    EXPECT_EQ(CountLog(m_Device, "UpdateBuffer"), updates);
    list.ReleaseFrom(0);

    // Refining gives the root's buffer back; the first child takes it (oldest first).
    Select(r, Vector3f(0, 0, 0), 0, 0.001f);
    r.Submit(list, 3, true, 0, nullptr, passes, 1, nullptr);
    EXPECT_EQ(list.Count(), 4u);
    EXPECT_EQ(r.GetFreeVertexBufferCount(), 1u);
    for (QuadTreeNodeRenderer* n : Nodes(list))
        EXPECT_TRUE(n->Render(m_Device));
    EXPECT_EQ(r.GetFreeVertexBufferCount(), 0u);
    EXPECT_EQ(CountLog(m_Device, "CreateVertexBuffer"), 4u);
    list.ReleaseFrom(0);

    // A patch renderer gone before the frame's end leaves its node renderers drawing nothing.
    {
        auto* brief = new TerrainPatchRenderer(data->GetInstanceID(), Vector3f(0, 0, 0));
        Select(*brief, Vector3f(1e4f, 0, 1e4f));
        brief->Submit(list, 0, false, 0, nullptr, nullptr, 0, nullptr);
        delete brief;
        ASSERT_EQ(list.Count(), 1u);
        const size_t draws = m_Device.draws.size();
        EXPECT_FALSE(Nodes(list)[0]->Render(m_Device));
        EXPECT_EQ(m_Device.draws.size(), draws);
    }
    list.ReleaseFrom(0);
    r.ReleaseGpuResources();
    EXPECT_EQ(r.GetFreeVertexBufferCount(), 0u);
}

// A pass that reads channels the patch vertices lack (a colour) gets the device's default stream
// after the patch's own; the layout's channels alone draw from the one stream.
TEST_F(TerrainPatchRendererTest, NodeRendererFeedsMissingPassChannelsFromDefaultStreams)
{
    GetGraphicsCapabilities()->defaultableVertexChannels = 1u << kShaderChannelColor;
    TerrainData* data = MakeTerrainData(1, Vector3f(1, 600, 1), Bumpy);
    TerrainPatchRenderer r(data->GetInstanceID(), Vector3f(0, 0, 0));
    IntermediateRendererList list;
    Select(r, Vector3f(1e4f, 0, 1e4f));
    r.Submit(list, 0, false, 0, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(list.Count(), 1u);
    const uint32_t own = r.GetVertexLayout()->GetAvailableChannels();
    EXPECT_EQ(own & (1u << kShaderChannelColor), 0u);
    const struct
    {
        uint32_t channels;
        int streams;
    } cases[] = {{own, 1}, {own | (1u << kShaderChannelColor), 2}, {1u << kShaderChannelVertex, 1}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(Nodes(list)[0]->Render(m_Device, c.channels)) << c.channels;
        ASSERT_FALSE(m_Device.draws.empty());
        EXPECT_EQ(m_Device.draws.back().streamCount, c.streams) << c.channels;
        EXPECT_EQ(m_Device.draws.back().channelMask, c.channels) << c.channels;
    }
    // Drawn by a render loop, the pass's channels decide.
    ChannelAssignment pass;
    pass.Bind(0, kShaderChannelVertex);
    pass.Bind(1, kShaderChannelColor);
    RendererDrawContext context;
    context.device = &m_Device;
    context.channels = &pass;
    Nodes(list)[0]->DrawSubMesh(0, context);
    ASSERT_FALSE(m_Device.draws.empty());
    EXPECT_EQ(m_Device.draws.back().streamCount, 2);
    EXPECT_EQ(m_Device.draws.back().channelMask, pass.sourceMask);
    list.ReleaseFrom(0);
    r.ReleaseGpuResources();
}

// A node renderer given a property block hands the device a copy of it before its draw; one
// without a block hands none.
TEST_F(TerrainPatchRendererTest, NodeRendererHandsItsPropertyBlockToTheDeviceBeforeItsDraw)
{
    TerrainData* data = MakeTerrainData(1, Vector3f(1, 600, 1), Bumpy);
    TerrainPatchRenderer r(data->GetInstanceID(), Vector3f(0, 0, 0));
    IntermediateRendererList list;
    Select(r, Vector3f(1e4f, 0, 1e4f));
    r.Submit(list, 0, false, 0, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(list.Count(), 1u);
    QuadTreeNodeRenderer* node = Nodes(list)[0];
    ASSERT_TRUE(node->Render(m_Device));
    EXPECT_EQ(CountLog(m_Device, "SetShaderPropertiesCopied"), 0u);

    Shaders::ShaderPropertySheet sheet(kMemRenderer);
    sheet.SetVector(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 0, 0, 1}, false);
    sheet.ComputeHash();
    node->SetPropertyBlock(sheet);
    m_Device.log.clear();
    m_Device.details.clear();
    ASSERT_TRUE(node->Render(m_Device));
    const auto copied = std::find(m_Device.log.begin(), m_Device.log.end(), std::string("SetShaderPropertiesCopied"));
    const auto draw = std::find(m_Device.log.begin(), m_Device.log.end(), std::string("DrawBuffers"));
    ASSERT_NE(copied, m_Device.log.end());
    ASSERT_NE(draw, m_Device.log.end());
    EXPECT_LT(copied, draw);
    EXPECT_NE(std::find_if(m_Device.details.begin(), m_Device.details.end(),
                           [](const std::string& d) { return d.rfind("sheet 1 0 0 1", 0) == 0; }),
              m_Device.details.end());
    list.ReleaseFrom(0);
    r.ReleaseGpuResources();
}

// Node renderers live in the pool's blocks: a frame's renderers go back to it when the camera's
// list is released, and the next frame's reuse them without growing it.
TEST_F(TerrainPatchRendererTest, NodeRenderersComeFromThePoolAndGoBackToIt)
{
    TerrainData* data = MakeTerrainData(2, Vector3f(1, 600, 1), Bumpy);
    TerrainPatchRenderer r(data->GetInstanceID(), Vector3f(0, 0, 0));
    IntermediateRendererList list;
    const Material* passes[1] = {nullptr};
    const size_t before = QuadTreeNodeRenderer::GetLiveCount();
    Select(r, Vector3f(0, 0, 0), 0, 0.001f);
    r.Submit(list, 0, false, 0, nullptr, passes, 1, nullptr);
    const size_t made = list.Count();
    ASSERT_GT(made, 4u);
    EXPECT_EQ(QuadTreeNodeRenderer::GetLiveCount(), before + made);
    const size_t bubbles = QuadTreeNodeRenderer::GetPoolBubbleCount();
    EXPECT_GE(bubbles, 1u);
    std::vector<QuadTreeNodeRenderer*> first = Nodes(list);
    list.ReleaseFrom(0);
    EXPECT_EQ(QuadTreeNodeRenderer::GetLiveCount(), before);
    r.Submit(list, 0, false, 0, nullptr, passes, 1, nullptr);
    std::vector<QuadTreeNodeRenderer*> second = Nodes(list);
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, second) << "the same blocks again";
    EXPECT_EQ(QuadTreeNodeRenderer::GetPoolBubbleCount(), bubbles);
    list.ReleaseFrom(0);

    // Shutdown with renderers still out keeps the pool until the last one is back.
    r.Submit(list, 0, false, 0, nullptr, passes, 1, nullptr);
    QuadTreeNodeRenderer::DestroyPool();
    EXPECT_GT(QuadTreeNodeRenderer::GetPoolBubbleCount(), 0u);
    list.ReleaseFrom(0);
    EXPECT_EQ(QuadTreeNodeRenderer::GetPoolBubbleCount(), 0u);
    QuadTreeNodeRenderer::CreatePool();
    r.ReleaseGpuResources();
}
