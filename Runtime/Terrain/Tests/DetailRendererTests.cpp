// The detail renderer: which patches near the camera get meshes and are drawn, which are dropped,
// and the waving-grass values it gives the detail shaders.
#include <utility>

#include "Runtime/Core/Allocator/PoolAllocator.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
int Flat(int, int) { return 0; }

Shaders::Vector4f VectorOf(const Shaders::ShaderPropertySheet& sheet, const char* name)
{
    const int pos = sheet.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID(name));
    return pos >= 0 ? sheet.GetVectorAt(pos) : Shaders::Vector4f{-99, -99, -99, -99};
}

constexpr int kGrassMesh = 2;
} // namespace

class DetailRendererTest : public TerrainTest
{
protected:
    // A 64 x 64 terrain with 4 x 4 patches of grass meshes (a textured quad per cell); patch (3, 3)
    // is empty.
    TerrainData* Meadow()
    {
        TerrainData* data = MakeTerrainData(2, Vector3f(1, 1, 1), Flat);
        DetailDatabase& d = data->GetDetailDatabase();
        EXPECT_TRUE(d.SetPatchGrid(4, 8));
        d.GetDetailPrototypes().resize(1);
        DetailPrototype& p = d.GetDetailPrototypes()[0];
        p.renderMode = kGrassMesh;
        auto* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(16, 16, kTexFormatRGBA32, 0));
        p.prototypeTexture = PPtr<Texture2D>(texture);
        auto& patches = d.GetPatches();
        for (size_t i = 0; i + 1 < patches.size(); ++i)
        {
            patches[i].layerIndices.push_back(0);
            patches[i].numberOfObjects.resize_initialized(64, 1);
        }
        return data;
    }
    void TearDown() override
    {
        for (TerrainData* d : m_Meadows)
            if (Texture2D* atlas = d->GetDetailDatabase().GetAtlasTexture())
                m_Created.push_back(atlas->GetInstanceID());
        TerrainTest::TearDown();
    }
    std::vector<TerrainData*> m_Meadows;
};

TEST_F(DetailRendererTest, NearPatchesAreDrawnAndFarOnesDropped)
{
    TerrainData* data = Meadow();
    m_Meadows.push_back(data);
    DetailRenderer renderer(data->GetInstanceID(), Vector3f(0, 0, 0));
    IntermediateRendererList list;
    // Camera over the corner patch (0, 0), distance 10: only patches whose mesh box lies within 10.
    renderer.RenderFromView(Vector3f(2, 1, 2), Vector3f(1, 0, 0), Vector3f(0, 1, 0), nullptr, 0, 0, true, 10, 1, &list);
    const auto& patches = renderer.GetPatches(kGrassMesh);
    ASSERT_FALSE(patches.empty());
    int visible = 0;
    for (const auto& [key, patch] : patches)
        visible += patch.visible ? 1 : 0;
    EXPECT_TRUE(patches.at(0).visible);
    EXPECT_FALSE(patches.count(3 + 3 * 4)); // the empty patch is never asked for
    EXPECT_EQ(int(list.Count()), visible);
    // The window reaches ceil(4 * 10 / 64) + 1 = 2 patches either side, clamped to the terrain:
    // (2, 0) is fetched but its grass lies past 10, (3, 0) is outside the window.
    ASSERT_TRUE(patches.count(2));
    EXPECT_FALSE(patches.at(2).visible);
    EXPECT_EQ(patches.count(3), 0u);

    // Far away with collection: the window is clamped to the edge and every patch there fails the
    // distance test; patches not visited this render are dropped with their meshes.
    const InstanceID first = patches.at(0).mesh;
    renderer.RenderFromView(Vector3f(1064, 1, 1064), Vector3f(1, 0, 0), Vector3f(0, 1, 0), nullptr, 0, 0, true, 80, 1, nullptr);
    EXPECT_EQ(renderer.GetPatches(kGrassMesh).count(0), 0u);
    EXPECT_EQ(FindObjectOfType<Mesh>(first), nullptr);
    for (const auto& [key, patch] : renderer.GetPatches(kGrassMesh))
        EXPECT_FALSE(patch.visible) << key;
}

TEST_F(DetailRendererTest, WithoutCollectionEveryPatchIsBuiltOnce)
{
    TerrainData* data = Meadow();
    m_Meadows.push_back(data);
    DetailRenderer renderer(data->GetInstanceID(), Vector3f(0, 0, 0));
    renderer.RenderFromView(Vector3f(2, 1, 2), Vector3f(1, 0, 0), Vector3f(0, 1, 0), nullptr, 0, 0, false, 10, 1, nullptr);
    EXPECT_EQ(renderer.GetPatches(kGrassMesh).size(), 15u);
    for (const auto& [key, patch] : renderer.GetPatches(kGrassMesh))
        EXPECT_NE(FindObjectOfType<Mesh>(patch.mesh), nullptr) << key;
    // A change of some patches drops only theirs, with their meshes.
    const InstanceID dirtyMesh = renderer.GetPatches(kGrassMesh).at(1 + 2 * 4).mesh;
    data->GetDetailDatabase().GetPatches()[1 + 2 * 4].dirty = true;
    renderer.DropDirtyPatches();
    EXPECT_EQ(renderer.GetPatches(kGrassMesh).size(), 14u);
    EXPECT_EQ(renderer.GetPatches(kGrassMesh).count(1 + 2 * 4), 0u);
    EXPECT_EQ(FindObjectOfType<Mesh>(dirtyMesh), nullptr);
    for (const auto& [key, patch] : renderer.GetPatches(kGrassMesh))
        EXPECT_NE(FindObjectOfType<Mesh>(patch.mesh), nullptr) << key;
    // The records live in the engine's node pool; dropped ones give their blocks back for reuse.
    const PoolAllocator* pool = DetailPatchNodes::GetPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_GE(pool->GetBlockSize(), sizeof(std::pair<const int, DetailRenderer::Patch>));
    EXPECT_GE(PoolAllocator::GetRegisteredPoolCount(), 1u);
    const size_t bubbles = pool->GetBubbleCount();
    renderer.DropAllPatches();
    EXPECT_TRUE(renderer.GetPatches(kGrassMesh).empty());
    renderer.RenderFromView(Vector3f(2, 1, 2), Vector3f(1, 0, 0), Vector3f(0, 1, 0), nullptr, 0, 0, false, 10, 1, nullptr);
    EXPECT_EQ(renderer.GetPatches(kGrassMesh).size(), 15u);
    EXPECT_EQ(pool->GetBubbleCount(), bubbles) << "the dropped records' blocks are used again";
}

TEST_F(DetailRendererTest, ShaderValuesFollowDistanceAndMode)
{
    TerrainData* data = Meadow();
    m_Meadows.push_back(data);
    DetailRenderer renderer(data->GetInstanceID(), Vector3f(0, 0, 0));
    renderer.RenderFromView(Vector3f(2, 1, 2), Vector3f(1, 0, 0), Vector3f(0, 1, 0), nullptr, 0, 0, true, 80, 1, nullptr);
    const Shaders::ShaderPropertySheet* grass = renderer.GetProperties(kGrassMesh);
    const Shaders::ShaderPropertySheet* lit = renderer.GetProperties(1);
    ASSERT_NE(grass, nullptr);
    ASSERT_NE(lit, nullptr);
    EXPECT_FLOAT_EQ(VectorOf(*grass, "_maxDistanceSqr").x, 6400);
    EXPECT_FLOAT_EQ(VectorOf(*grass, "_CameraPosition").w, 1.0f / 6400);
    EXPECT_FLOAT_EQ(VectorOf(*grass, "_WaveAndDistance").z, data->GetDetailDatabase().GetWavingGrassAmount() * 6);
    EXPECT_EQ(VectorOf(*lit, "_WaveAndDistance").z, 0);

    // No patches: nothing is drawn, the caches stay.
    TerrainData* bare = MakeTerrainData(0, Vector3f(1, 1, 1), Flat);
    DetailRenderer none(bare->GetInstanceID(), Vector3f(0, 0, 0));
    IntermediateRendererList list;
    none.RenderFromView(Vector3f(2, 1, 2), Vector3f(1, 0, 0), Vector3f(0, 1, 0), nullptr, 0, 0, true, 80, 1, &list);
    EXPECT_EQ(list.Count(), 0u);
}
