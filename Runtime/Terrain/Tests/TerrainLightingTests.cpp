// What lighting and GI do with terrains through the terrain manager: probe anchors take a
// terrain's bounds, an additive scene's terrains move behind the present lightmaps and back
// when a scene leaves, and a terrain chunk's meta object carries its rectangles.
#include "Runtime/GfxDevice/EnlightenSceneMapping.h"
#include "Runtime/GI/Realtime/GIMetaPass.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Terrain/Terrain.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"

namespace
{
int Flat(int, int) { return 1000; }
}

class TerrainLightingTest : public TerrainTest
{
protected:
    void TearDown() override
    {
        GetManagerRegistry().Set(kLightmapSettingsSlot, nullptr);
        TerrainTest::TearDown();
    }
    LightmapSettings* InstallSettings()
    {
        auto* settings = Make<LightmapSettings>();
        GetManagerRegistry().Set(kLightmapSettingsSlot, settings);
        return settings;
    }
};

TEST_F(TerrainLightingTest, ProbeAnchorOnATerrainTakesItsWorldBounds)
{
    TerrainData* data = MakeTerrainData(0, Vector3f(2, 100, 2), Flat);
    Terrain* terrain = MakeTerrain(data, Vector3f(10, 0, 20));
    AABB bounds(Vector3f(-1, -1, -1), Vector3f(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(GetReflectionProbes().ResolveAnchor(terrain->GetGameObject().GetTransformPtr()->GetInstanceID(), bounds), nullptr);
    EXPECT_EQ(bounds.m_Center, terrain->GetBounds().m_Center);
    EXPECT_EQ(bounds.m_Extent, terrain->GetBounds().m_Extent);
    EXPECT_EQ(bounds.m_Center, Vector3f(26, 100 * 1000 / 32766.0f, 36));

    // Anything else keeps its extent and moves to the anchor.
    GameObject* plain = MakeGameObject("Anchor");
    plain->GetTransformPtr()->SetPosition(Vector3f(3, 4, 5));
    AABB other(Vector3f(0, 0, 0), Vector3f(1, 2, 3));
    GetReflectionProbes().ResolveAnchor(plain->GetTransformPtr()->GetInstanceID(), other);
    EXPECT_EQ(other.m_Center, Vector3f(3, 4, 5));
    EXPECT_EQ(other.m_Extent, Vector3f(1, 2, 3));
}

TEST_F(TerrainLightingTest, AdditiveScenesMoveTheirTerrainsBehindThePresentLightmaps)
{
    LightmapSettings* current = InstallSettings();
    dynamic_array<LightmapData> two;
    two.resize_initialized(2);
    ASSERT_TRUE(current->AppendLightmaps(1, two));

    auto* loaded = Make<LightmapSettings>();
    dynamic_array<LightmapData> one;
    one.resize_initialized(1);
    loaded->SetLightmaps(one);
    Terrain* terrain = MakeTerrain(nullptr);
    terrain->SetLightmapIndices(0u | 0xFFFFu << 16);
    const std::vector<Object*> objects = {loaded, terrain->GetGameObjectPtr(), terrain};
    current->MergeAdditiveScene(7, loaded, objects);
    EXPECT_EQ(terrain->GetLightmapIndex(0), 2);
    EXPECT_EQ(terrain->GetLightmapIndex(1), 0xFFFF);

    // Scene 1 leaves with its two lightmaps: the later terrain's index follows them down.
    LightmapSettings::OnSceneUnloading(1);
    EXPECT_EQ(terrain->GetLightmapIndex(0), 0);
}

TEST_F(TerrainLightingTest, TerrainChunkMetaObjectsCarryTheirRectangles)
{
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 1, 1), Flat);
    Terrain* terrain = MakeTerrain(data);
    terrain->SetLightmapScaleOffset(Vector4f(0.5f, 0.5f, 0.25f, 0), 1);
    terrain->SetDynamicUVST(Vector4f(2, 2, 0.5f, 0.5f)); // composed: (1, 1, 0.5, 0.25)
    GameObject* plain = MakeGameObject("Mesh");

    // A 2 x 2 grid of chunk systems 10..13 for the terrain, then system 14 with a plain object.
    EnlightenSceneMapping mapping;
    for (int i = 0; i < 5; ++i)
    {
        EnlightenSystemInformation s;
        s.inputSystemHash = Hash128(10 + i, 0, 0, 0);
        s.rendererIndex = uint32_t(i);
        s.rendererSize = 1;
        mapping.m_Systems.push_back(s);
        EnlightenRendererInformation r;
        r.renderer = PPtr<Object>(i < 4 ? static_cast<Object*>(terrain) : plain);
        r.systemId = i;
        r.dynamicLightmapSTInSystem = Vector4f(0.5f, 0.5f, 0.1f, 0.2f);
        mapping.m_Renderers.push_back(r);
    }
    EnlightenTerrainChunksInformation grid;
    grid.firstSystemId = 0;
    grid.numChunksInX = 2;
    grid.numChunksInY = 2;
    mapping.m_TerrainChunks.push_back(grid);
    mapping.BuildRendererIndexMap();

    const std::vector<GIMetaObject> chunk3 = CollectSystemMetaObjects(mapping, Hash128(13, 0, 0, 0));
    ASSERT_EQ(chunk3.size(), 1u);
    EXPECT_EQ(chunk3[0].instanceID, terrain->GetInstanceID());
    EXPECT_EQ(chunk3[0].mainTextureScale[0], 0.5f);
    EXPECT_EQ(chunk3[0].mainTextureOffset[0], 0.5f); // column 1
    EXPECT_EQ(chunk3[0].mainTextureOffset[1], 0.5f); // row 1
    // (sx a, sy b, ox + sx c, oy + sy d) with the terrain's (1, 1, 0.5, 0.25).
    EXPECT_EQ(chunk3[0].lightmapST.x, 0.5f);
    EXPECT_EQ(chunk3[0].lightmapST.z, 0.1f + 0.5f * 0.5f);
    EXPECT_EQ(chunk3[0].lightmapST.w, 0.2f + 0.5f * 0.25f);

    const std::vector<GIMetaObject> mesh = CollectSystemMetaObjects(mapping, Hash128(14, 0, 0, 0));
    ASSERT_EQ(mesh.size(), 1u);
    EXPECT_EQ(mesh[0].mainTextureScale[0], 1.0f);
    EXPECT_EQ(mesh[0].mainTextureOffset[0], 0.0f);
    EXPECT_EQ(mesh[0].lightmapST.z, 0.1f);
}
