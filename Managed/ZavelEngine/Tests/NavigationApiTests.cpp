// The managed navigation classes against the engine's navigation: the internal-call names, paths
// and their corner cache, position samples, an agent driven by a script, and the release of
// native paths by the finalizer on the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Navigation/NavMeshAgent.h"
#include "Runtime/Navigation/NavMeshAreas.h"
#include "Runtime/Navigation/NavMeshData.h"
#include "Runtime/Navigation/NavMeshObstacle.h"
#include "Runtime/Navigation/NavMeshSettings.h"
#include "Runtime/Navigation/NavigationInternalCalls.h"
#include "Runtime/Navigation/NavigationManager.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"

using Vantix::Ref;
using ZavelEngine::NavMesh;
using ZavelEngine::Vector3;
using ManagedPath = ZavelEngine::NavMeshPath;
using ManagedHit = ZavelEngine::NavMeshHit;

namespace NavDepot
{
// Sends its agent to `target` on its first Update.
struct Driver : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Driver);
    VANTIX_FIELD(Ref<ZavelEngine::NavMeshAgent>, agent);
    VANTIX_FIELD(float, targetX) = 0;
    VANTIX_FIELD(float, targetZ) = 0;
    // 0 means not tried yet, 1 that the agent accepted the destination, -1 that it refused.
    VANTIX_FIELD(int32_t, sent) = 0;
    // Any non-zero result ends the attempts, so a refused destination is not retried and stays
    // visible to the test as -1.
    void Update()
    {
        if (sent == 0)
            sent = agent->SetDestination(Vector3(targetX, 0, targetZ)) ? 1 : -1;
    }
};
} // namespace NavDepot

VANTIX_DEFINE(NavDepot::Driver, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "NavDepot", "Driver", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
}

namespace
{
// Has to list exactly the names tied to the navigation registrar, so a call added or removed there
// needs the same change here. The order is free, as the test sorts both lists.
const char* const kNavigationCalls[] = {
    "ZavelEngine.NavMeshAgent::INTERNAL_CALL_SetDestination", "ZavelEngine.NavMeshAgent::get_stoppingDistance",
    "ZavelEngine.NavMeshAgent::INTERNAL_get_velocity",        "ZavelEngine.NavMeshAgent::INTERNAL_get_desiredVelocity",
    "ZavelEngine.NavMeshAgent::get_remainingDistance",        "ZavelEngine.NavMeshAgent::get_pathPending",
    "ZavelEngine.NavMeshAgent::get_pathStatus",               "ZavelEngine.NavMeshAgent::INTERNAL_CALL_Warp",
    "ZavelEngine.NavMeshAgent::StopInternal",                 "ZavelEngine.NavMesh::INTERNAL_CALL_CalculatePathInternal",
    "ZavelEngine.NavMesh::INTERNAL_CALL_SamplePosition",      "ZavelEngine.NavMesh::GetAreaFromName",
    "ZavelEngine.NavMeshPath::.ctor",                         "ZavelEngine.NavMeshPath::DestroyNavMeshPath",
    "ZavelEngine.NavMeshPath::CalculateCornersInternal",      "ZavelEngine.NavMeshPath::ClearCornersInternal",
    "ZavelEngine.NavMeshPath::get_status",                    "ZavelEngine.NavMeshAgent::get_speed",
    "ZavelEngine.NavMeshAgent::set_speed",
};

// Kept out of line so that the references live in a stack frame that has ended before the test
// collects. Inlined, leftovers could remain in the test's own frame.
__attribute__((noinline)) void MakeGarbagePaths(int n)
{
    for (int i = 0; i < n; ++i)
        Vantix::New<ManagedPath>();
}
} // namespace

class NavigationApi : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        // The fixture's process registers the core classes only; navigation joins once.
        if (ClassRegistry::FindClass(::NavMeshAgent::kClassID) == nullptr)
        {
            ::NavMeshAgent::RegisterClass();
            ::NavMeshObstacle::RegisterClass();
            ::NavMeshData::RegisterClass();
            ::NavMeshSettings::RegisterClass();
            ::NavMeshAreas::RegisterClass();
        }
        // The test that adds a Driver to a game object relies on this registration.
        Vantix::RegisterManagedClass<NavDepot::Driver>();
        // Replaces whatever manager is there, so each test starts with one that holds no surfaces
        // or agents from an earlier test.
        NavigationManager::Destroy();
        NavigationManager::Create();
    }
    void TearDown() override
    {
        // The manager lets go of its agents and surfaces before they are freed.
        NavigationManager::Destroy();
        // Stays null in tests that load no mesh. Otherwise the fixture owns the data and frees it
        // here.
        if (m_Data)
            Object::DestroyAndFree(m_Data);
        m_Data = nullptr;
        CoreApiFixture::TearDown();
    }

    // Two 16-unit tiles side by side, a wall across the second at x in [20, 21] leaving a gap
    // at the far edge.
    void LoadMesh()
    {
        // The data belongs to the fixture, not to the manager it is added to; TearDown frees it.
        m_Data = static_cast<::NavMeshData*>(ClassRegistry::CreateObject(::NavMeshData::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Data->m_NavMeshParams = TestNavParams(16.0f);
        for (int tx = 0; tx < 2; ++tx)
        {
            QuadGridDesc d;
            d.tileX = tx;
            d.cells = 16;
            // Cells are one unit wide and the second tile starts at x = 16, so column 4 covers x
            // from 20 to 21. Rows 0 to 13 are blocked, which leaves z from 14 to 16 open. A route
            // along z = 2 therefore has to climb to about 14 and come back.
            d.blocked = [tx](int i, int j) { return tx == 1 && i >= 4 && i < 5 && j < 14; };
            const std::vector<unsigned char> blob = BuildQuadGridTile(d);
            NavMeshTileData tile;
            // The blob ends with this pass, so its bytes are copied into the tile that the mesh
            // data keeps.
            for (unsigned char c : blob)
                tile.m_MeshData.push_back(c);
            m_Data->m_NavMeshTiles.push_back(tile);
        }
        // The expected 1 relies on SetUp having made a new manager, for which this is the first
        // surface.
        ASSERT_EQ(1, GetNavigationManager().AddData(m_Data));
    }

    ::NavMeshData* m_Data = nullptr;
};

TEST_F(NavigationApi, CallsAreRegisteredUnderTheirManagedNames)
{
    std::vector<std::string> listed;
    for (size_t i = 0; i < kBuiltinInternalCallCount; ++i)
        if (kBuiltinInternalCalls[i].registrar == &RegisterNavigationInternalCalls)
            listed.push_back(kBuiltinInternalCalls[i].name);
    std::vector<std::string> expected(std::begin(kNavigationCalls), std::end(kNavigationCalls));
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    // Comparing the whole sorted lists catches a missing, an extra and a doubled name alike.
    EXPECT_EQ(expected, listed);
    // Being listed is not enough; the runtime must also resolve each name to a function.
    for (const char* name : kNavigationCalls)
        EXPECT_NE(nullptr, rt_lookup_internal_call(name)) << name;
}

TEST_F(NavigationApi, CornersAreCachedUntilThePathChanges)
{
    LoadMesh();
    Ref<ManagedPath> path = Vantix::New<ManagedPath>();
    // A path that was never calculated reports 2 and gives an empty array, not null; 0 is the
    // status after a successful calculation.
    EXPECT_EQ(2, path->get_status());
    EXPECT_EQ(0, path->get_corners()->Length());

    // The area mask -1 has all bits set, so no area is excluded.
    ASSERT_TRUE(NavMesh::CalculatePath(Vector3(2, 0, 2), Vector3(30, 0, 2), -1, path));
    EXPECT_EQ(0, path->get_status());
    auto corners = path->get_corners();
    // A straight line would have just its two ends, so a third corner proves the detour. The
    // assertion also guards the element accesses below.
    ASSERT_GE(corners->Length(), 3) << "round the wall";
    EXPECT_NEAR(2.0f, (*corners)[0].x, 1e-4f);
    EXPECT_NEAR(30.0f, (*corners)[corners->Length() - 1].x, 1e-4f);
    EXPECT_EQ(corners.Get(), path->get_corners().Get()) << "the same array until the path changes";

    // A failing calculation still drops the old corners.
    EXPECT_FALSE(NavMesh::CalculatePath(Vector3(2, 0, 2), Vector3(500, 0, 2), -1, path));
    auto after = path->get_corners();
    // The old array is still held by corners, so its address cannot have been reused and different
    // pointers really mean different arrays.
    EXPECT_NE(corners.Get(), after.Get());
    EXPECT_EQ(0, after->Length());
    EXPECT_EQ(0, path->get_status()) << "the failed call leaves the last status";

    ASSERT_TRUE(NavMesh::CalculatePath(Vector3(2, 0, 2), Vector3(30, 0, 2), -1, path));
    // Clearing drops the corners but keeps the status, so 0 does not imply that corners are
    // present.
    path->ClearCorners();
    EXPECT_EQ(0, path->get_corners()->Length());
    EXPECT_EQ(0, path->get_status());

    EXPECT_THROW(NavMesh::CalculatePath(Vector3(2, 0, 2), Vector3(30, 0, 2), -1, Ref<ManagedPath>()), Vantix::ManagedException);
}

TEST_F(NavigationApi, SamplesAndAreaNames)
{
    LoadMesh();
    ManagedHit hit;
    // The point floats one unit above the mesh at height 0, so the nearest position is at distance
    // 1, inside the search radius of 2.
    EXPECT_TRUE(NavMesh::SamplePosition(Vector3(3, 1, 3), hit, 2.0f, -1));
    EXPECT_TRUE(hit.get_hit());
    EXPECT_NEAR(1.0f, hit.get_distance(), 1e-4f);
    // The mesh ends at x = 32, far outside the radius. The same hit is passed again, so the checks
    // below also show that the earlier result was overwritten, with an infinite position marking
    // the miss.
    EXPECT_FALSE(NavMesh::SamplePosition(Vector3(300, 0, 3), hit, 2.0f, -1));
    EXPECT_FALSE(hit.get_hit());
    EXPECT_TRUE(std::isinf(hit.get_position().x));
    EXPECT_EQ(2, NavMesh::GetAreaFromName(Vantix::Str("Jump")));
    // An unknown name gives -1, not an area that could be mistaken for a real one.
    EXPECT_EQ(-1, NavMesh::GetAreaFromName(Vantix::Str("Lava")));
}

TEST_F(NavigationApi, ScriptSendsItsAgentAcrossTheMesh)
{
    LoadMesh();
    Zavel::GameObject* go = MakeGameObject("Cab");
    // The position is set before the agent is attached, because the assertion below expects it to
    // be on the mesh right after attaching.
    go->GetTransformPtr()->SetPosition(Vector3f(2, 0, 2));
    auto* agent = static_cast<::NavMeshAgent*>(MakeObject(::NavMeshAgent::kClassID));
    go->AttachComponent(*agent);
    ASSERT_TRUE(agent->IsPlaced());
    Ref<ZavelEngine::NavMeshAgent> wrapper = Wrapper<ZavelEngine::NavMeshAgent>(agent);
    Ref<NavDepot::Driver> driver = Add<NavDepot::Driver>(go);
    driver->agent = wrapper;
    driver->targetX = 30;
    driver->targetZ = 2;

    EXPECT_FALSE(wrapper->get_pathPending());
    // 300 passes of 0.05 make 15 simulated seconds. The way round the wall is roughly 22 + 1 + 15
    // = 38 units, so a much slower agent would not arrive in time.
    for (int i = 0; i < 300; ++i)
    {
        // Agents move before scripts run, so a destination set by the driver in one pass reaches
        // this step in the next.
        GetNavigationManager().UpdateWithDeltaTime(0.05f);
        Frame(0.05f);
        GetNavigationManager().UpdateObstacles(0.05f);
        GetNavigationManager().UpdateCarving();
    }
    // Exactly 1 shows both that Update ran and that the agent accepted the target.
    EXPECT_EQ(1, driver->sent);
    const Vector3f p = go->GetTransformPtr()->GetPosition();
    // The tolerance allows the agent to stop slightly short of the target.
    EXPECT_NEAR(30.0f, p.x, 0.3f);
    EXPECT_NEAR(2.0f, p.z, 0.3f);
    EXPECT_EQ(0, wrapper->get_pathStatus());
    EXPECT_LT(wrapper->get_remainingDistance(), 0.3f);

    // A destroyed agent's wrapper raises instead of reaching freed memory.
    InstanceID id = agent->GetInstanceID();
    // The id was read beforehand because the agent cannot be asked once it is freed. The managed
    // wrapper outlives the native object, which is the situation tested below.
    agent->CleanupBeforeDelete();
    Object::DestroyAndFree(agent);
    EXPECT_EQ(nullptr, Object::FindLiveObjectLocked(id));
    EXPECT_THROW(wrapper->get_stoppingDistance(), Vantix::ManagedException);
}

TEST_F(NavigationApi, CollectedPathsReleaseTheirNativePathOnceOnTheMainThread)
{
    // Both counters cover more than this test, so the checks use differences from these starting
    // values.
    const int before = GetLiveNavMeshPathCount();
    const int released = GetNavMeshPathReleaseCount();
    MakeGarbagePaths(64);
    // Constructing a managed path creates its native one at once, before any calculation.
    EXPECT_EQ(before + 64, GetLiveNavMeshPathCount());
    Vantix::CollectGarbage();
    // Nothing is released until the main thread runs the frame's finalizers.
    EXPECT_EQ(released, GetNavMeshPathReleaseCount());
    EXPECT_GT(Vantix::RunFrameFinalizers(), 0);
    // A second collection and a full run of pending finalizers pick up paths that the frame's run
    // left over.
    Vantix::CollectGarbage();
    Vantix::RunPendingFinalizers();
    const int freed = GetNavMeshPathReleaseCount() - released;
    // The number is left open because the collector need not find all 64. What must hold is the
    // balance: if 60 were released, the live count is 4 above the start.
    EXPECT_GT(freed, 0);
    EXPECT_EQ(before + 64 - freed, GetLiveNavMeshPathCount());
    EXPECT_FALSE(WasNavMeshPathReleasedOffMainThread());

    // An explicit finalize and the collector's later one release once between them.
    Ref<ManagedPath> path = Vantix::New<ManagedPath>();
    const int mid = GetNavMeshPathReleaseCount();
    // The first call releases the native path and clears the pointer; the second finds null and
    // releases nothing, so the count rises by one only.
    path->Finalize();
    EXPECT_EQ(nullptr, path->nativePath);
    path->Finalize();
    EXPECT_EQ(mid + 1, GetNavMeshPathReleaseCount());
}
