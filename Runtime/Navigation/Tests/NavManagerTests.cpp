// The navigation manager: surfaces from scene data, their counted scene entries, the queries the
// script interface forwards, and the settings' scene hooks.
#include "Runtime/Navigation/Tests/NavComponentTestSupport.h"

#include <cmath>

#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshQuery.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PostLoadQueue.h"

namespace
{
int LiveTiles(const dtNavMesh& mesh)
{
    int n = 0;
    for (int i = 0; i < mesh.GetTileCapacity(); ++i)
        n += mesh.GetTileSlot(i)->header != nullptr ? 1 : 0;
    return n;
}
} // namespace

TEST_F(NavComponentTest, ScenesShareDataUntilTheLastOneUnloads)
{
    NavMeshData* data = MakeData();
    NavMeshAgent* agent = MakeAgent(Vector3f(4, 0, 4));
    EXPECT_FALSE(agent->IsPlaced());
    EXPECT_TRUE(Logged("Failed to create agent because there is no valid NavMesh"));

    Manager().LoadSceneData(1, data);
    Manager().LoadSceneData(2, data);
    EXPECT_EQ(1, Manager().GetSurfaceCount());
    EXPECT_EQ(2, Manager().GetSceneEntryCount());
    EXPECT_EQ(data, Manager().GetSurfaceData(0));
    ASSERT_NE(nullptr, Manager().GetMesh());
    EXPECT_EQ(4, LiveTiles(*Manager().GetMesh()));
    EXPECT_TRUE(agent->IsPlaced()) << "adding data places the waiting agents";

    Manager().UnloadSceneData(1);
    EXPECT_EQ(1, Manager().GetSurfaceCount());
    EXPECT_TRUE(agent->IsPlaced());

    Manager().UnloadSceneData(2);
    EXPECT_EQ(0, Manager().GetSurfaceCount());
    EXPECT_EQ(nullptr, Manager().GetMesh());
    EXPECT_FALSE(agent->IsPlaced());
    EXPECT_EQ(1, Manager().GetAgentCount()) << "unplaced agents stay registered";

    // Ids start again at 1 after the cleanup.
    EXPECT_EQ(1, Manager().AddData(data));
    EXPECT_EQ(2, Manager().GetNextSurfaceId());
}

TEST_F(NavComponentTest, EmptyDataCreatesNoMeshAndSaysNothing)
{
    auto* empty = static_cast<NavMeshData*>(MakeObject(NavMeshData::kClassID));
    empty->m_NavMeshParams = MakeData()->m_NavMeshParams;
    ClearLog();
    EXPECT_EQ(0, Manager().AddData(empty));
    EXPECT_EQ(nullptr, Manager().GetMesh());
    EXPECT_EQ(0, CountLogged(""));
}

TEST_F(NavComponentTest, AdditionalDataMustShareTheBakeSettings)
{
    NavMeshData* first = MakeData(1, 1);
    ASSERT_EQ(1, Manager().AddData(first));

    struct Case
    {
        const char* what;
        float NavMeshParams::*field;
        float delta;
        bool accepted;
    } cases[] = {
        { "radius 2e-5 off", &NavMeshParams::walkableRadius, 2e-5f, false },
        { "climb 2e-5 off", &NavMeshParams::walkableClimb, 2e-5f, false },
        { "only the cell size differs", &NavMeshParams::cellSize, 0.5f, true },
    };
    for (const Case& c : cases)
    {
        NavMeshData* other = MakeData(1, 1);
        // Same tile coordinates in another surface would overlap; move it beside the first.
        auto* h = reinterpret_cast<NavTileHeader*>(other->m_NavMeshTiles[0].m_MeshData.data());
        h->x = 5;
        other->m_NavMeshParams.*c.field += c.delta;
        ClearLog();
        const int id = Manager().AddData(other);
        EXPECT_EQ(c.accepted, id != 0) << c.what;
        EXPECT_EQ(!c.accepted, Logged("Loading additional NavMesh failed. NavMeshes must be baked using identical bake settings."))
            << c.what;
        if (id)
            Manager().RemoveLoadedSurface(id);
    }
    EXPECT_EQ(1, Manager().GetSurfaceCount());
}

// A failing tile in the middle of an asset: the tiles attached before it point into the asset's
// bytes, so they must leave the mesh with it rather than dangle once the asset is freed.
TEST_F(NavComponentTest, FailingTileDetachesTheTilesAttachedBeforeIt)
{
    NavMeshData* base = MakeData(1, 1);
    ASSERT_EQ(1, Manager().AddData(base));
    const dtNavMesh* mesh = Manager().GetMesh();

    struct Case
    {
        const char* what;
        void (*spoil)(NavTileHeader&);
        const char* message; // the error exactly
        const char* detail;  // what the checks found, on a line of its own
    } cases[] = {
        { "wrong magic", [](NavTileHeader& h) { h.magic = 0x12345678; }, "Loading NavMesh failed - wrong format. Please rebake the NavMesh.", nullptr },
        { "wrong version", [](NavTileHeader& h) { h.version = 3; }, "Loading NavMesh failed - wrong format. Please rebake the NavMesh.", nullptr },
        { "same place as tile #1", [](NavTileHeader& h) { h.x = 1; },
          "Loading NavMesh tile #2 failed. Error code: 80000000", "NavMesh tile #2: a tile of the surface is already at (1, 4)" },
        // The report says what the checks found, not only the status bits.
        { "counts beyond the bytes", [](NavTileHeader& h) { h.vertCount += 1; }, "Loading NavMesh tile #2 failed. Error code: 80000000",
          "where the header's counts call for" },
        { "bounds inside out", [](NavTileHeader& h) { h.bmin[1] = h.bmax[1] + 1.0f; },
          "Loading NavMesh tile #2 failed. Error code: 80000008", "NavMesh tile #2: bad tile bounds" },
    };
    for (const Case& c : cases)
    {
        NavMeshData* more = MakeData(3, 1);
        for (size_t i = 0; i < 3; ++i)
            reinterpret_cast<NavTileHeader*>(more->m_NavMeshTiles[i].m_MeshData.data())->y = 4;
        c.spoil(*reinterpret_cast<NavTileHeader*>(more->m_NavMeshTiles[2].m_MeshData.data()));
        ClearLog();
        EXPECT_EQ(0, Manager().AddData(more)) << c.what;
        EXPECT_TRUE(LoggedExactly(c.message)) << c.what;
        if (c.detail)
        {
            EXPECT_TRUE(Logged(c.detail)) << c.what;
        }
        EXPECT_EQ(1, LiveTiles(*mesh)) << c.what;
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(0u, mesh->TileRefAt(x, 4, 2)) << c.what;
        EXPECT_EQ(1, Manager().GetSurfaceCount());
    }
}

TEST_F(NavComponentTest, SamplePositionReachesExactlyTheMaximumDistance)
{
    Manager().AddData(MakeData(1, 1));
    dtQueryFilter filter;
    NavMeshHit hit;
    EXPECT_TRUE(Manager().SamplePosition(Vector3f(4, 2, 4), hit, filter, 2.0f));
    EXPECT_EQ(1, hit.hit);
    EXPECT_FLOAT_EQ(2.0f, hit.distance);
    EXPECT_NEAR(0.0f, hit.position.y, 1e-4f);
    EXPECT_EQ(1, hit.mask);

    EXPECT_FALSE(Manager().SamplePosition(Vector3f(4, 2.5f, 4), hit, filter, 2.0f));
    EXPECT_EQ(0, hit.hit);
    EXPECT_TRUE(std::isinf(hit.position.x) && std::isinf(hit.distance));
    EXPECT_EQ(0, hit.mask);
}

TEST_F(NavComponentTest, PathStatusCompletePartialAndUntouched)
{
    // A wall at x in [8, 9] splits the tile except for nothing: the right side is unreachable.
    Manager().AddData(MakeData(1, 1, 16, [](float x, float) { return x > 8 && x < 9; }));
    dtQueryFilter filter;
    NavMeshPath path;
    const int n = Manager().CalculatePath(path, Vector3f(1, 0, 1), Vector3f(6, 0, 14), filter);
    EXPECT_GT(n, 0);
    EXPECT_EQ(0, path.status);
    Vector3f corners[64];
    const int k = Manager().CalculateCorners(corners, n + 2, path);
    ASSERT_GE(k, 2);
    EXPECT_LE(k, n + 2);
    EXPECT_NEAR(1.0f, corners[0].x, 1e-4f);
    EXPECT_NEAR(14.0f, corners[k - 1].z, 1e-4f);

    // Unreachable: the search ends beside the wall, on the polygon nearest the target.
    EXPECT_GT(Manager().CalculatePath(path, Vector3f(1, 0, 1), Vector3f(12, 0, 8), filter), 0);
    EXPECT_EQ(1, path.status);
    EXPECT_LE(path.targetPosition.x, 8.0f + 1e-4f);

    // A NaN end leaves the path as it was.
    const size_t before = path.polygons.size();
    EXPECT_EQ(0, Manager().CalculatePath(path, Vector3f(NAN, 0, 1), Vector3f(6, 0, 14), filter));
    EXPECT_EQ(1, path.status);
    EXPECT_EQ(before, path.polygons.size());
}

TEST_F(NavComponentTest, SettingsHooksAddAndRemoveTheScenesData)
{
    NavMeshData* data = MakeData(1, 1);
    auto* settings = static_cast<NavMeshSettings*>(MakeObject(NavMeshSettings::kClassID));
    settings->SetNavMeshData(data);
    auto* empty = static_cast<NavMeshSettings*>(MakeObject(NavMeshSettings::kClassID));

    NavMeshSettings::OnSceneIntegrated(7, empty); // a scene without data: nothing, no message
    NavMeshSettings::OnSceneIntegrated(8, nullptr);
    EXPECT_EQ(0, Manager().GetSurfaceCount());
    NavMeshSettings::OnSceneIntegrated(9, settings);
    EXPECT_EQ(1, Manager().GetSurfaceCount());
    NavMeshSettings::OnSceneUnloaded(9);
    EXPECT_EQ(0, Manager().GetSurfaceCount());

    // Destroying the asset while it is loaded takes its surface and scene entries with it.
    NavMeshSettings::OnSceneIntegrated(10, settings);
    data->CleanupBeforeDelete();
    EXPECT_EQ(0, Manager().GetSurfaceCount());
    EXPECT_EQ(0, Manager().GetSceneEntryCount());
}

// The settings class hooks the scene events at start-up: a scene's data comes with its load and
// goes with its unload, for a single load (settings from the manager table) and an additive one
// (settings from the scene's own loaded objects).
TEST_F(NavComponentTest, SceneEventsAddAndRemoveTheScenesData)
{
    NavMeshData* first = MakeData(1, 1);
    NavMeshData* second = MakeData(1, 1);
    reinterpret_cast<NavTileHeader*>(second->m_NavMeshTiles[0].m_MeshData.data())->x = 3;
    auto* firstSettings = static_cast<NavMeshSettings*>(MakeObject(NavMeshSettings::kClassID));
    firstSettings->SetNavMeshData(first);
    auto* secondSettings = static_cast<NavMeshSettings*>(MakeObject(NavMeshSettings::kClassID));
    secondSettings->SetNavMeshData(second);
    CallbackArray& loaded = GetEngineCallbacks()[kCallbackSceneLoadedAfterActivation];
    CallbackArray& unloaded = GetEngineCallbacks()[kCallbackSceneUnloaded];

    PostLoadQueue nothing(kMemTempAlloc);
    GetManagerRegistry().Set(kNavMeshSettingsSlot, firstSettings);
    loaded.Invoke(int32_t(11), (void*)&nothing, 0);
    EXPECT_EQ(1, Manager().GetSurfaceCount());

    // Additive: the table keeps the first scene's settings; the new scene's come with it.
    PostLoadQueue additive(kMemTempAlloc);
    additive.Add(secondSettings);
    loaded.Invoke(int32_t(12), (void*)&additive, 1);
    EXPECT_EQ(2, Manager().GetSurfaceCount());
    loaded.Invoke(int32_t(13), (void*)&nothing, 1); // an additive scene without settings: nothing
    EXPECT_EQ(2, Manager().GetSceneEntryCount());

    unloaded.Invoke(int32_t(11));
    EXPECT_EQ(1, Manager().GetSurfaceCount());
    EXPECT_EQ(second, Manager().GetSurfaceData(0));
    unloaded.Invoke(int32_t(12));
    EXPECT_EQ(nullptr, Manager().GetMesh());
    GetManagerRegistry().Set(kNavMeshSettingsSlot, nullptr);
}

TEST_F(NavComponentTest, OffMeshLinkAreasStayWithinTheAreaTable)
{
    NavMeshData* data = MakeData(2, 1);
    AutoOffMeshLinkData link;
    link.m_Start = Vector3f(4, 0, 4);
    link.m_End = Vector3f(20, 0, 4);
    link.m_Radius = 0.5f;
    link.m_Area = 33;
    link.m_LinkDirection = 1;
    data->m_OffMeshLinks.push_back(link);
    ASSERT_EQ(1, Manager().AddData(data));
    const NavPolyRef ref = Manager().GetSurfaceOffMeshConnection(1, 0);
    ASSERT_NE(0u, ref);
    const NavOffMeshConnection* c = Manager().GetMesh()->GetOffMeshConnection(ref);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(1, c->area);
    EXPECT_EQ(1u << 1, c->flags);
}
