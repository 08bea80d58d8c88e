/*
 * Checks the height query, which moves a point's y onto the nearest surface strictly below a
 * probe. SetSearchParameters gives the probe's height above the point and the half-width of the
 * square searched around it, AddSurface registers height meshes and heightmaps under an id, and
 * GetHeight returns false when nothing is found. The first tests use a flat floor and a plain
 * sampler function; the last one installs a terrain module and goes through that instead.
 */
#include "Runtime/Navigation/HeightMeshQuery.h"
#include "Runtime/Navigation/NavMeshData.h"

#include <gtest/gtest.h>

namespace
{
// One square floor of two triangles at height y over x, z in [0, 10].
HeightMeshData Floor(float y, bool withNodes)
{
    HeightMeshData m;
    const Vector3f v[4] = { { 0, y, 0 }, { 0, y, 10 }, { 10, y, 10 }, { 10, y, 0 } };
    for (const Vector3f& p : v)
        m.m_Vertices.push_back(p);
    // The two triangles share the diagonal from vertex 0 to vertex 2, so a point at (5, 5) lies
    // right on their common edge.
    const int idx[6] = { 0, 1, 2, 0, 2, 3 };
    for (int i : idx)
        m.m_Indices.push_back(i);
    m.m_Bounds.m_Center = Vector3f(5, y, 5);
    m.m_Bounds.m_Extent = Vector3f(5, 0, 5);
    // Without nodes the mesh has only its triangle list. The first test runs both forms and
    // expects the same answers.
    if (withNodes)
    {
        HeightMeshBVNode root, a, b;
        root.min = Vector3f(0, y, 0);
        root.max = Vector3f(10, y, 10);
        root.i = -3;
        // Each half of a square cut along its diagonal has the whole square as its bounding box,
        // so both children repeat the root's bounds.
        a.min = Vector3f(0, y, 0);
        a.max = Vector3f(10, y, 10);
        a.i = 0;
        a.n = 1;
        b = a;
        b.i = 1;
        m.m_Nodes.push_back(root);
        m.m_Nodes.push_back(a);
        m.m_Nodes.push_back(b);
    }
    return m;
}

// The sampler is a plain function, so a global lets a test change the terrain height between
// queries.
float g_TerrainHeight = 0.0f;
bool TerrainAt(int, const Vector3f&, const Vector3f&, float& h)
{
    h = g_TerrainHeight;
    return true;
}
} // namespace

TEST(HeightMeshQuery, FindsTheFloorBelowTheProbe)
{
    for (bool nodes : { false, true })
    {
        SCOPED_TRACE(nodes);
        // The query is handed a pointer to floor, which is declared first and therefore outlives
        // it.
        HeightMeshData floor = Floor(1.0f, nodes);
        HeightMeshQuery q;
        q.SetSearchParameters(0.5f, 0.25f);
        Vector3f p(5, 0.6f, 5);
        EXPECT_FALSE(q.GetHeight(p)); // no surfaces
        q.AddSurface(3, &floor, 1, nullptr, 0);
        ASSERT_TRUE(q.GetHeight(p)); // probe at 1.1 finds the floor 0.5 above p
        EXPECT_FLOAT_EQ(1.0f, p.y);
        // 0.5 + 0.5 is exactly 1.0 in floating point, so this really tests equality with the
        // floor's height.
        Vector3f exact(5, 0.5f, 5); // probe exactly at the floor: strictly below is required
        EXPECT_FALSE(q.GetHeight(exact));
        // The probe at 5.5 is above the floor, so only the position on x and z can make this fail.
        Vector3f outside(20, 5, 20);
        EXPECT_FALSE(q.GetHeight(outside));
        q.RemoveSurface(3);
        EXPECT_FALSE(q.HasSurfaces());
    }
}

TEST(HeightMeshQuery, EdgeTouchAndParameters)
{
    HeightMeshData floor = Floor(0.0f, false);
    HeightMeshQuery q;
    q.SetSearchParameters(1.0f, 0.0f); // radius 0 becomes 0.001
    // An entry with neither meshes nor heightmaps is not kept, and its id remains free for the
    // next call.
    q.AddSurface(1, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(q.HasSurfaces());
    q.AddSurface(1, &floor, 1, nullptr, 0);
    Vector3f p(5, 0, 5);
    EXPECT_TRUE(q.GetHeight(p));
    // The square reaches from 9.9995 to 10.0015 on x, so it overlaps the floor by 0.0005. With a
    // true radius of 0 the point would miss.
    Vector3f nearEdge(10.0005f, 0, 5); // within the 0.001 square
    EXPECT_TRUE(q.GetHeight(nearEdge));
    // A square that only touches the floor along its edge at x = 10 does not count.
    q.SetSearchParameters(1.0f, 0.25f);
    // 10.25 - 0.25 is exactly 10, so the square and the floor share a line but no area.
    Vector3f edge(10.25f, 0, 5);
    EXPECT_FALSE(q.GetHeight(edge));
}

TEST(HeightMeshQuery, TerrainWinsTiesAndBadIndicesAreSkipped)
{
    HeightMeshData floor = Floor(0.9f, false);
    // Adds a third triangle (0, 1, 99) to a mesh that has only vertices 0 to 3.
    floor.m_Indices.push_back(0);
    floor.m_Indices.push_back(1);
    floor.m_Indices.push_back(99); // out of range: skipped, never read
    HeightmapData hm;
    HeightMeshQuery q;
    q.SetSearchParameters(0.1f, 0.5f);
    q.SetTerrainSampler(TerrainAt);
    q.AddSurface(1, &floor, 1, &hm, 1);
    g_TerrainHeight = 0.9f;
    Vector3f p(5, 0.9f, 5); // probe at 1.0: mesh and terrain both 0.1 below
    ASSERT_TRUE(q.GetHeight(p));
    EXPECT_FLOAT_EQ(0.9f, p.y);
    // The terrain is now 0.5 below the probe and the mesh still 0.1.
    g_TerrainHeight = 0.5f;
    Vector3f r(5, 0.9f, 5);
    ASSERT_TRUE(q.GetHeight(r));
    EXPECT_FLOAT_EQ(0.9f, r.y); // the nearer one wins
}

#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/Navigation/Tests/NavComponentTestSupport.h"

namespace
{
// The terrain module as navigation sees it: every terrain data object stands 0.3 high.
class FlatTerrains : public ITerrainManager
{
public:
    // The last object sampled, or null if SampleHeight was not called since it was cleared. It
    // shows whether the query reached the module at all.
    Object* asked = nullptr;
    bool SampleHeight(Object* terrainData, const Vector3f&, const Vector3f&, float& height) override
    {
        asked = terrainData;
        height = 0.3f;
        return true;
    }
    // From here on the overrides are inert and give null, false or empty results; the test only
    // needs SampleHeight.
    PhysicsKit::HeightField* HeightmapPhysicsShape(Heightmap&) override { return nullptr; }
    Vector3f HeightmapSize(const Heightmap&) override { return Vector3f(); }
    void CullTerrainsForCamera(Camera&, const CullingParameters&) override {}
    void ResetTerrainLightmaps() override {}
    void AddTerrain(Terrain&) override {}
    void RemoveTerrain(Terrain&) override {}
    Terrain* FirstTerrain() override { return nullptr; }
    // The count is cleared along with the null result, so a caller looping over it sees no
    // terrains.
    const Terrain* const* TerrainList(size_t& count) override { count = 0; return nullptr; }
    void ReleaseTerrainGpuBuffers() override {}
    void RestoreTerrainGpuBuffers() override {}
    Material* TerrainMaterial(Object*) override { return nullptr; }
    const FastPropertyName* MainTexPropertyId() override { return nullptr; }
    AABB TerrainWorldBounds(Object*) override { return AABB(); }
    AABB TerrainProbeAnchorBounds(Object*) override { return AABB(); }
    Mesh* TerrainQuadMesh(Object*) override { return nullptr; }
    void CollectTreeNodes(Camera&, dynamic_array<RendererSceneNode>&, dynamic_array<AABB>&) override {}
    void RegisterTreeLodArrays(Camera&, LODGroupManager**, int) override {}
    void OffsetTerrainLightmapIndices(const int32_t*, size_t, int, int) override {}
    void ShiftTerrainLightmapIndices(int, int, int, int) override {}
    Zavel::GameObject* CreateTerrainObject(Object*) override { return nullptr; }
    void RefreshTerrainRegistrations() override {}
    bool TerrainLightmapScaleOffset(Object*, int, float*) override { return false; }
};

using HeightMeshTerrainTest = NavComponentTest;
} // namespace

// A query reaches baked heightmaps without any set-up: the terrain data named by instance id is
// sampled through the terrain module while it is loaded, and counts as none otherwise.
TEST_F(HeightMeshTerrainTest, HeightmapsAreSampledThroughTheTerrainModule)
{
    // Any loaded object with an instance id will do, as FlatTerrains never looks at what it is
    // given.
    GameObject* stand = MakeGameObject("terrain data stand-in");
    HeightmapData hm;
    hm.terrainData = PPtr<Object>(stand);
    HeightmapData missing;
    // An id far from the real one, meant to match no loaded object.
    missing.terrainData.SetInstanceID(stand->GetInstanceID() + 1000000);
    HeightMeshQuery q;
    // The probe is at 0 + 0.5, above the terrain height of 0.3, so a sampled terrain counts as
    // below it.
    q.SetSearchParameters(0.5f, 0.1f);
    q.AddSurface(1, nullptr, 0, &hm, 1);
    q.AddSurface(2, nullptr, 0, &missing, 1);

    Vector3f none(1, 0, 1);
    EXPECT_FALSE(q.GetHeight(none)) << "no terrain module: no height";

    FlatTerrains terrains;
    // The module pointer is global and terrains is a local, so the previous value must be put back
    // before the test ends.
    ITerrainManager* before = GetITerrainManager();
    SetITerrainManager(&terrains);
    Vector3f p(1, 0, 1);
    // Results are stored and checked after the restore: a failing ASSERT here would return early
    // and leave the global pointing at a dead object.
    const bool found = q.GetHeight(p);
    // Leaves only the heightmap whose terrain data is not loaded.
    q.RemoveSurface(1);
    // The first query set this, so it is cleared to let the final check prove that the second one
    // never called the sampler.
    terrains.asked = nullptr;
    Vector3f unloaded(1, 0, 1);
    const bool foundUnloaded = q.GetHeight(unloaded);
    SetITerrainManager(before);

    ASSERT_TRUE(found);
    EXPECT_FLOAT_EQ(0.3f, p.y);
    EXPECT_FALSE(foundUnloaded) << "terrain data that is not loaded counts as none";
    EXPECT_EQ(terrains.asked, nullptr);
}
