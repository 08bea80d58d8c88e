// The terrain component: its stored form, lightmap settings, per-camera renderer sets with their
// ageing and data-change flags, and registration with the manager and its data's users.
#include "Runtime/Terrain/Terrain.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainManager.h"
#include "Runtime/Terrain/TerrainPatchRenderer.h"
#include "Runtime/Terrain/TerrainTreeRenderer.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

namespace
{
int Flat(int, int) { return 100; }
} // namespace

class TerrainComponentTest : public TerrainTest
{
protected:
    // Sets are kept per camera object: two engine-made cameras.
    const Camera& CameraKey(int n)
    {
        while (m_Cameras.size() <= size_t(n))
            m_Cameras.push_back(Make<Camera>());
        return *m_Cameras[size_t(n)];
    }
    std::vector<Camera*> m_Cameras;
};

TEST_F(TerrainComponentTest, ResetValuesAndStoredForm)
{
    Terrain* t = Make<Terrain>();
    EXPECT_EQ(t->m_LegacySpecular, Color32(0x7F, 0x7F, 0x7F, 0xFF));
    EXPECT_EQ(t->m_TreeDistance, 5000);
    EXPECT_EQ(t->m_RenderFlags, 7);
    EXPECT_EQ(t->GetLightmapIndex(0), 0xFFFF);

    // The behaviour fields, then the table's fields in order, written by hand in either order.
    auto write = [](bool big) {
        ByteWriter w(big);
        w.I32(0).Put(int64_t(0)).U8(1).Align(); // m_GameObject, m_Enabled
        w.I32(0).Put(int64_t(0));                // m_TerrainData
        w.F32(300).F32(40).F32(4).I32(20).F32(60).F32(0.5f).F32(8).F32(500).I32(1);
        w.U8(0).U8(1).U8(0).Align();
        w.I32(0).I32(2).U8(1).U8(2).U8(3).U8(4).F32(0.5f); // specular bytes r, g, b, a
        w.I32(0).Put(int64_t(0));                        // m_MaterialTemplate
        w.U16(3).U16(7);
        w.F32(1).F32(1).F32(0).F32(0).F32(0.5f).F32(0.5f).F32(0.25f).F32(0); // static, dynamic
        w.U8(0).Align();
        w.F32(2).F32(2).F32(0.5f).F32(0.5f).F32(1).F32(1).F32(0).F32(0);
        return w.bytes;
    };
    for (bool big : {false, true})
    {
        const std::vector<uint8_t> bytes = write(big);
        Terrain* read = Make<Terrain>();
        ReadObjectBytes(*read, bytes, big);
        EXPECT_EQ(read->m_TreeDistance, 300);
        EXPECT_EQ(read->m_TreeMaximumFullLODCount, 20);
        EXPECT_EQ(read->m_HeightmapMaximumLOD, 1);
        EXPECT_FALSE(read->m_CastShadows);
        EXPECT_FALSE(read->m_DrawTreesAndFoliage);
        EXPECT_EQ(read->m_MaterialType, 2);
        EXPECT_EQ(read->m_LegacySpecular, Color32(1, 2, 3, 4)) << big; // byte order kept
        EXPECT_EQ(read->GetLightmapIndex(0), 3);
        EXPECT_EQ(read->GetLightmapIndex(1), 7);
        EXPECT_FALSE(read->m_BakeLightProbesForTrees);
        // Dynamic scale-offset (0.5, 0.5, 0.25, 0) composed with (2, 2, 0.5, 0.5).
        const Vector4f st = read->GetLightmapScaleOffset(1);
        EXPECT_EQ(st.x, 1);
        EXPECT_EQ(st.y, 1);
        EXPECT_EQ(st.z, 0.5f);
        EXPECT_EQ(st.w, 0.25f);
        if (!big)
        {
            EXPECT_EQ(WriteObjectBytes(*read), bytes);
        }
    }
}

// A reset clears the data reference too: the terrain leaves its data's users and drops its sets.
TEST_F(TerrainComponentTest, AResetLetsGoOfTheTerrainData)
{
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 100, 1), Flat);
    Terrain* t = MakeTerrain(data);
    t->m_TreeDistance = 10;
    ASSERT_NE(t->GetRenderersForCamera(CameraKey(0), ~0u, true), nullptr);
    t->ResetWithOwner();
    EXPECT_EQ(t->GetTerrainDataID(), 0);
    EXPECT_FALSE(data->HasUser(t->GetGameObjectPtr()));
    EXPECT_EQ(t->GetRendererSetCount(), 0u);
    EXPECT_EQ(t->m_TreeDistance, 5000);
}

TEST_F(TerrainComponentTest, LightmapIndicesAreCheckedAndReachEverySet)
{
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 100, 1), Flat);
    Terrain* t = MakeTerrain(data);
    TerrainCameraRenderers* set = t->GetRenderersForCamera(CameraKey(0), ~0u, true);
    ASSERT_NE(set, nullptr);
    t->SetLightmapIndex(-1, 1);
    EXPECT_EQ(t->GetLightmapIndex(1), 0xFFFF);
    t->SetLightmapIndex(12, 0);
    EXPECT_EQ(set->patchRenderer->GetLightmapIndex(0), 12);
    EXPECT_EQ(set->detailRenderer->GetLightmapIndices(), 0xFFFF000Cu);
    t->SetLightmapIndex(70000, 0);
    EXPECT_TRUE(LogContains("Lightmap index must be less than 65535"));
    EXPECT_EQ(t->GetLightmapIndex(0), 0xFFFF);
    t->SetLightmapScaleOffset(Vector4f(2, 2, 0, 0), 0);
    EXPECT_EQ(set->patchRenderer->GetLightmapScaleOffset(0).x, 2);
}

TEST_F(TerrainComponentTest, SetsAreKeptPerCameraAgedAndDropped)
{
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 100, 1), Flat);
    TerrainData* other = MakeTerrainData(0, Vector3f(1, 100, 1), Flat);
    Terrain* t = MakeTerrain(data);
    EXPECT_TRUE(t->IsRegistered());
    EXPECT_TRUE(data->HasUser(t->GetGameObjectPtr()));
    EXPECT_EQ(GetTerrainManager()->FirstTerrain(), t);

    // A camera that does not see the layer gets nothing.
    t->GetGameObjectPtr()->SetLayer(4);
    EXPECT_EQ(t->GetRenderersForCamera(CameraKey(0), ~(1u << 4), true), nullptr);
    TerrainCameraRenderers* a = t->GetRenderersForCamera(CameraKey(0), ~0u, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(t->GetRenderersForCamera(CameraKey(0), ~0u, true), a);
    EXPECT_EQ(t->GetRenderersForCamera(CameraKey(1), ~0u, false), nullptr);
    t->GetRenderersForCamera(CameraKey(1), ~0u, true);
    EXPECT_EQ(t->GetRendererSetCount(), 2u);

    // Camera 0 keeps asking; camera 1 was last seen at frame 0: kept at 100, freed at 101.
    s_Frame = 100;
    t->GetRenderersForCamera(CameraKey(0), ~0u, true);
    t->CollectUnusedRenderers();
    EXPECT_EQ(t->GetRendererSetCount(), 2u);
    s_Frame = 101;
    t->CollectUnusedRenderers();
    ASSERT_EQ(t->GetRendererSetCount(), 1u);
    EXPECT_NE(t->FindRenderers(CameraKey(0)), nullptr);

    // The same data keeps the sets; other data drops them and moves the user.
    t->SetTerrainData(data->GetInstanceID());
    EXPECT_EQ(t->GetRendererSetCount(), 1u);
    t->SetTerrainData(other->GetInstanceID());
    EXPECT_EQ(t->GetRendererSetCount(), 0u);
    EXPECT_FALSE(data->HasUser(t->GetGameObjectPtr()));
    EXPECT_TRUE(other->HasUser(t->GetGameObjectPtr()));

    // Moving drops the sets at the next position check; standing still keeps them.
    EXPECT_TRUE(t->UpdateCachedPosition());
    t->GetRenderersForCamera(CameraKey(0), ~0u, true);
    EXPECT_FALSE(t->UpdateCachedPosition());
    EXPECT_EQ(t->GetRendererSetCount(), 1u);
    t->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(5, 0, 0));
    EXPECT_TRUE(t->UpdateCachedPosition());
    EXPECT_EQ(t->GetRendererSetCount(), 0u);

    // Leaving the manager drops everything and the user entry.
    t->GetRenderersForCamera(CameraKey(0), ~0u, true);
    t->GetGameObjectPtr()->SetSelfActiveInternal(false);
    t->RemoveFromManager();
    EXPECT_FALSE(t->IsRegistered());
    EXPECT_EQ(t->GetRendererSetCount(), 0u);
    EXPECT_FALSE(other->HasUser(t->GetGameObjectPtr()));
    EXPECT_EQ(GetTerrainManager()->FirstTerrain(), nullptr);
}

TEST_F(TerrainComponentTest, ChangeFlagsApplyAtOnceOrAtTheNextCull)
{
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 100, 1), Flat);
    Terrain* t = MakeTerrain(data);
    TerrainCameraRenderers* set = t->GetRenderersForCamera(CameraKey(0), ~0u, true);
    // 16 removes dirty detail patches now and otherwise accumulates.
    t->OnTerrainChanged(kTerrainChangedRemoveDirtyDetailsImmediately);
    EXPECT_EQ(set->detailRenderer->GetDirtyRemovalCount(), 1);
    EXPECT_EQ(t->GetDirtyFlags(), 16u);
    // 2 alone only reloads the trees at the next cull.
    t->OnTerrainChanged(kTerrainChangedTreeInstances);
    EXPECT_EQ(set->treeRenderer->GetReloadCount(), 0);
    t->ApplyDirtyFlags();
    EXPECT_EQ(set->treeRenderer->GetReloadCount(), 1);
    EXPECT_EQ(set->detailRenderer->GetReloadCount(), 0);
    EXPECT_EQ(t->GetDirtyFlags(), 0u);
    // 1 reloads trees and details and rebuilds the patches.
    t->OnTerrainChanged(kTerrainChangedHeightmap);
    t->ApplyDirtyFlags();
    EXPECT_EQ(set->treeRenderer->GetReloadCount(), 2);
    EXPECT_EQ(set->detailRenderer->GetReloadCount(), 1);
    // 8 drops the sets at once.
    t->OnTerrainChanged(kTerrainChangedFlushEverythingImmediately);
    EXPECT_EQ(t->GetRendererSetCount(), 0u);
    EXPECT_EQ(t->GetDirtyFlags(), 0u);
}

TEST_F(TerrainComponentTest, BoundsAndTheGIQuad)
{
    TerrainData* data = MakeTerrainData(0, Vector3f(2, 32766, 3), Flat);
    Terrain* t = MakeTerrain(data, Vector3f(10, 1, 20));
    const AABB b = t->GetBounds();
    EXPECT_EQ(b.m_Center, Vector3f(10 + 16, 1 + 100, 20 + 24));
    EXPECT_EQ(b.m_Extent.x, 16);
    Terrain* empty = MakeTerrain(nullptr, Vector3f(1, 2, 3));
    EXPECT_EQ(empty->GetBounds().m_Center, Vector3f(1, 2, 3));
    EXPECT_EQ(empty->GetBounds().m_Extent, Vector3f(0, 0, 0));

    Mesh* quad = t->GetQuadMesh();
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(t->GetQuadMesh(), quad);
    EXPECT_EQ(quad->GetVertexCount(), 4u);
    dynamic_array<uint32_t> indices;
    quad->GetTriangles(indices);
    EXPECT_EQ(indices.size(), 6u);
    EXPECT_EQ(indices[5], 3u);
    const InstanceID id = quad->GetInstanceID();
    t->CleanupBeforeDelete();
    EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
}
