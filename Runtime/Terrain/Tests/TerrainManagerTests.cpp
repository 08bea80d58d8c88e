// The terrain manager: installed by the module's start-up entry, its terrain list, height
// sampling, lightmap index arithmetic and the GI services.
#include "Runtime/Terrain/TerrainManager.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Terrain/TerrainPatchRenderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Terrain/Terrain.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"

// Drives the manager through its interface, and through the concrete class where culling is
// tested, against real terrains built by the shared fixture. Making a terrain also registers it,
// so the tests start from a filled list and check what later calls do to it. Terrain heights come
// from one sloping function, which lets expected values be worked out by hand. The manager is
// global state that the tests use without creating it, so a test that destroys it has to put one
// back.
void RegisterTerrainModule();

namespace
{
// Height depends on x alone, 100 per sample, so a sampled height tells where it was read: sample
// 16 gives 1600, half a sample gives 50.
int Slope(int x, int) { return 100 * x; }
}

class TerrainManagerTest : public TerrainTest
{
};

TEST_F(TerrainManagerTest, TheModuleInstallsTheManagerAtInitialisation)
{
    // The start-up callback can only be seen to install a manager if none is there beforehand.
    DestroyTerrainManager();
    EXPECT_EQ(GetITerrainManager(), nullptr);
    // Callbacks are cleared before registering and again at the end, so the module's entries
    // neither mix with earlier ones nor stay behind for later tests.
    GlobalCallbacks::ResetForTests();
    RegisterTerrainModule();
    GlobalCallbacks::Get().initialize.Invoke();
    ASSERT_NE(GetITerrainManager(), nullptr);
    EXPECT_EQ(GetITerrainManager(), static_cast<ITerrainManager*>(GetTerrainManager()));
    GlobalCallbacks::Get().cleanup.Invoke();
    EXPECT_EQ(GetITerrainManager(), nullptr);
    GlobalCallbacks::ResetForTests();
    // The cleanup callback has removed the manager, and the other tests expect to find one.
    CreateTerrainManager();
}

TEST_F(TerrainManagerTest, ListKeepsOrderAndOneEntryPerTerrain)
{
    ITerrainManager& m = *GetITerrainManager();
    EXPECT_EQ(m.FirstTerrain(), nullptr);
    Terrain* a = MakeTerrain(nullptr);
    Terrain* b = MakeTerrain(nullptr);
    // A second add of a listed terrain neither duplicates it nor moves it: the order stays a, b.
    m.AddTerrain(*a);
    size_t count = 0;
    const Terrain* const* list = m.TerrainList(count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b);
    m.RemoveTerrain(*a);
    // Removing a terrain that is no longer listed has no effect; b stays.
    m.RemoveTerrain(*a);
    EXPECT_EQ(m.FirstTerrain(), b);
    // A terrain whose data lost it as a user is registered again, at the end.
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 1, 1), Slope);
    Terrain* c = MakeTerrain(data);
    // The list is now b, c, a. Adding a after c matters: c must move to reach the end, so the
    // refresh below is seen to give b, a, c.
    m.AddTerrain(*a);
    data->RemoveUser(c->GetGameObjectPtr());
    m.RefreshTerrainRegistrations();
    EXPECT_TRUE(data->HasUser(c->GetGameObjectPtr()));
    // The earlier pointer and count predate these changes, so both are fetched again.
    list = m.TerrainList(count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(list[2], c);
}

// A camera gets renderers only from terrains on layers it sees; the heightmap alone culls with an
// unbounded base-map distance; a terrain that moved starts over with new renderers.
TEST_F(TerrainManagerTest, CullGivesTerrainsOfSeenLayersTheirRenderersForTheCamera)
{
    TerrainData* data = MakeTerrainData(1, Vector3f(1, 10, 1), Slope);
    Terrain* t = MakeTerrain(data);
    GameObject* eye = MakeGameObject("Eye", Camera::kClassID);
    auto* camera = static_cast<Camera*>(eye->GetComponentDerivedFrom(Camera::kClassID));
    ASSERT_NE(camera, nullptr);
    eye->GetTransformPtr()->SetPosition(Vector3f(5000, 0, 0)); // past the base-map distance 1000
    TerrainManager& m = *GetTerrainManager();
    IntermediateRendererList list;
    // The mask holds all layers but the terrain's own, so the cull must not even create a renderer
    // set.
    m.CullTerrains(*camera, ~(1u << t->GetGameObject().GetLayer()), list);
    EXPECT_EQ(t->GetRendererSetCount(), 0u);
    EXPECT_EQ(list.Count(), 0u);

    // At 5000 units the camera is past the base-map distance of 1000, so the root patch can be
    // near only when that distance is unbounded, as with the heightmap flag alone. Adding trees
    // and details brings the limit back.
    const struct
    {
        uint32_t flags;
        bool near;
    } cases[] = {{Terrain::kRenderHeightmap, true}, {Terrain::kRenderHeightmap | Terrain::kRenderTrees | Terrain::kRenderDetails, false}};
    for (const auto& c : cases)
    {
        t->m_RenderFlags = c.flags;
        m.CullTerrains(*camera, ~0u, list);
        TerrainCameraRenderers* set = t->FindRenderers(*camera);
        ASSERT_NE(set, nullptr) << c.flags;
        TerrainPatchRenderer& patches = *set->patchRenderer;
        // The root is the last patch in the array; from this far away it is drawn whole.
        const TerrainPatch& root = patches.GetPatch(patches.GetPatchCount() - 1);
        EXPECT_EQ(root.state, kPatchDrawn) << c.flags;
        EXPECT_EQ((root.flags & kPatchNear) != 0, c.near) << c.flags;
        list.ReleaseFrom(0);
    }

    // The serial tells a reused patch renderer from a rebuilt one: a second cull with nothing
    // changed must keep it.
    const uint64_t serial = t->FindRenderers(*camera)->patchRenderer->GetSerial();
    m.CullTerrains(*camera, ~0u, list);
    list.ReleaseFrom(0);
    EXPECT_EQ(t->FindRenderers(*camera)->patchRenderer->GetSerial(), serial);
    t->GetGameObject().GetTransformPtr()->SetPosition(Vector3f(0, 0, 1));
    m.CullTerrains(*camera, ~0u, list);
    list.ReleaseFrom(0);
    // The set built for the old position is replaced, not kept beside the new one.
    EXPECT_EQ(t->GetRendererSetCount(), 1u);
    EXPECT_NE(t->FindRenderers(*camera)->patchRenderer->GetSerial(), serial);
}

TEST_F(TerrainManagerTest, SampleHeightCoversTheTerrainIncludingItsFarEdges)
{
    // 17 x 17 samples, spacing 2: 32 units square; height 100 x samples of 32766 = scale.y.
    TerrainData* data = MakeTerrainData(0, Vector3f(2, 32766, 2), Slope);
    ITerrainManager& m = *GetITerrainManager();
    const Vector3f at(10, 5, 20);
    const struct
    {
        Vector3f world;
        bool found;
        float height;
    } cases[] = {
        {Vector3f(10, 0, 20), true, 5},
        {Vector3f(42, 0, 52), true, 5 + 1600},     // far corner: u = v = 1
        {Vector3f(11, 0, 30), true, 5 + 50},       // half a sample in
        {Vector3f(9.99f, 0, 30), false, -1},
        {Vector3f(20, 0, 52.01f), false, -1},
    };
    for (const auto& c : cases)
    {
        // A failed lookup must leave the output untouched, so it starts at -1, a height that no
        // successful case returns.
        float h = -1;
        EXPECT_EQ(m.SampleHeight(data, at, c.world, h), c.found) << c.world.x << ", " << c.world.z;
        EXPECT_NEAR(h, c.height, 1e-3f);
    }
    float h = -1;
    // An object of another class and a null are both refused.
    EXPECT_FALSE(m.SampleHeight(MakeGameObject("NotData"), at, at, h));
    EXPECT_FALSE(m.SampleHeight(nullptr, at, at, h));
    // 17 samples have 16 gaps between them, and 16 x 2 = 32.
    EXPECT_EQ(m.HeightmapSize(data->GetHeightmap()), Vector3f(32, 32766, 32));
}

TEST_F(TerrainManagerTest, LightmapIndicesShiftAroundTheSpecialValues)
{
    ITerrainManager& m = *GetITerrainManager();
    struct Case
    {
        int s, d;          // before
        int os, od;        // after Offset(+3, +2)
        int ss, sd;        // after Shift(threshold 5: -3, threshold 4: -2) of those
    };
    // In the second row 4 and 7 become 7 and 9, both above their thresholds, and return to 4 and
    // 7. In the first, 3 and 2 lie below 5 and 4 and stay.
    const Case cases[] = {
        {0, 0, 3, 2, 3, 2},
        {4, 7, 7, 9, 4, 7},
        {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFA, 0xFFFB}, // stops at the last real index
        {0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE},
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    };
    std::vector<Terrain*> terrains;
    std::vector<int32_t> ids;
    for (const Case& c : cases)
    {
        Terrain* t = MakeTerrain(nullptr);
        // Index 0 sits in the low 16 bits and index 1 in the high 16, so 4 and 7 pack to
        // 0x00070004.
        t->SetLightmapIndices(uint32_t(c.s) | uint32_t(c.d) << 16);
        terrains.push_back(t);
        ids.push_back(t->GetInstanceID());
    }
    ids.push_back(123456789); // not loaded: skipped
    m.OffsetTerrainLightmapIndices(ids.data(), ids.size(), 3, 2);
    for (size_t i = 0; i < terrains.size(); ++i)
    {
        EXPECT_EQ(terrains[i]->GetLightmapIndex(0), cases[i].os) << i;
        EXPECT_EQ(terrains[i]->GetLightmapIndex(1), cases[i].od) << i;
    }
    // Unlike the offset, this takes no ids and reaches the terrains through the manager.
    m.ShiftTerrainLightmapIndices(5, -3, 4, -2);
    for (size_t i = 0; i < terrains.size(); ++i)
    {
        EXPECT_EQ(terrains[i]->GetLightmapIndex(0), cases[i].ss) << i;
        EXPECT_EQ(terrains[i]->GetLightmapIndex(1), cases[i].sd) << i;
    }
    m.ResetTerrainLightmaps();
    EXPECT_EQ(terrains[0]->GetLightmapIndex(0), 0xFFFF);
    EXPECT_EQ(terrains[1]->GetLightmapIndex(1), 0xFFFF);
}

TEST_F(TerrainManagerTest, GIServicesAnswerForTerrainsOnly)
{
    ITerrainManager& m = *GetITerrainManager();
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 10, 1), Slope);
    Terrain* t = MakeTerrain(data, Vector3f(5, 0, 0));
    const AABB b = m.TerrainWorldBounds(t);
    // 16 gaps of 1 unit starting at x = 5 put the centre at 5 + 8 = 13.
    EXPECT_EQ(b.m_Center.x, 13);
    EXPECT_EQ(m.TerrainProbeAnchorBounds(t).m_Center.x, 13);
    Mesh* quad = m.TerrainQuadMesh(t);
    ASSERT_NE(quad, nullptr);
    // Asking again returns the same mesh, not a new one.
    EXPECT_EQ(m.TerrainQuadMesh(t), quad);
    GameObject* plain = MakeGameObject("Plain");
    // Objects that are not terrains get null or an empty box, so callers can pass them without
    // checking the class first.
    EXPECT_EQ(m.TerrainQuadMesh(plain), nullptr);
    EXPECT_EQ(m.TerrainMaterial(plain), nullptr);
    EXPECT_EQ(m.TerrainWorldBounds(plain).m_Extent, Vector3f(0, 0, 0));
    EXPECT_TRUE(m.MainTexPropertyId()->IsValid());
}
