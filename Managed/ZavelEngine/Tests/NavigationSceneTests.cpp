// Navigation as a game meets it: a scene file written with the test writer, holding the navigation
// settings, a baked tile asset, a cab with an agent and a managed driver, and a carving crate, is
// loaded by the scene manager and run by the player loop. The driver's Start sends the cab
// across the mesh; the crate cuts its tile while it moves and gives the baked tile back when it
// is disabled or destroyed; unloading the scene takes the surface away.
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <vector>

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SceneLoadingBridge.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Navigation/NavMesh.h"
#include "Runtime/Navigation/NavMeshAgent.h"
#include "Runtime/Navigation/NavMeshData.h"
#include "Runtime/Navigation/NavMeshObstacle.h"
#include "Runtime/Navigation/NavMeshSettings.h"
#include "Runtime/Navigation/NavigationManager.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Objects/GarbageCollector.h"
#include "Runtime/EngineServices/PlayerClock.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerModule.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "tools/ContentBuilder/Writer/ObjectFileSet.h"

using Vantix::Ref;
using ZavelEngine::Vector3;
namespace ZE = ZavelEngine;

namespace NavScene
{
// Sends the agent on its own game object to the stored target when it starts.
struct Driver : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Driver);
    VANTIX_FIELD(float, targetX) = 0;
    VANTIX_FIELD(float, targetZ) = 0;
    VANTIX_FIELD(int32_t, sent) = 0;
    void Start()
    {
        Ref<ZE::NavMeshAgent> agent = GetComponent<ZE::NavMeshAgent>();
        sent = agent->SetDestination(Vector3(targetX, 0, targetZ)) ? 1 : -1;
    }
};
} // namespace NavScene

VANTIX_DEFINE(NavScene::Driver, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "NavScene", "Driver", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
}

namespace
{
const float kFrame = 1.0f / 30.0f;
double ReadManualClock() { return ManualTimeSinceStartup(); }
void DestroyNow(Object* o) { DestroyObjectImmediate(o); }

// Two 16-unit tiles side by side (x from 0 to 32, z from 0 to 16), 16 quads a side.
std::vector<unsigned char> BakedTile(int tileX)
{
    QuadGridDesc d;
    d.tileX = tileX;
    d.cells = 16;
    return BuildQuadGridTile(d);
}
} // namespace

class NavigationScene : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        Vantix::RegisterManagedClass<NavScene::Driver>();
        if (ClassRegistry::FindClass(TimeManager::kClassID) == nullptr)
        {
            QueuePlayerClassRegistrations();
            ClassRegistry::RegisterAllQueued();
            GetManagerRegistry().InitializeClassIDs();
        }
        // The navigation class's own start-up: a fresh manager and its scene hooks.
        NavMeshSettings::CleanupClass();
        NavMeshSettings::InitializeClass();

        char pattern[] = "/tmp/zavel-nav-scene-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        CreatePersistentManager();
        InstallSceneLoadingBridge(GetPersistentManager());
        m_SavedHooks = GetSceneManagerHooks();
        SceneManagerHooks hooks = m_SavedHooks;
        hooks.destroyObjectImmediate = &DestroyNow;
        SetSceneManagerHooks(hooks);

        // The player's frame: its module slots, a time manager on a manual clock.
        ClearPlayerLoopCallbacks();
        FillPlayerLoopCallbacksFromModules();
        SetManualTimeSinceStartup(0.0);
        SetTimeSinceStartupSource(&ReadManualClock);
        auto* time = static_cast<TimeManager*>(ClassRegistry::CreateObject(TimeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        time->SetDefaultValues();
        time->PostLoadActivate(0);
        GetManagerRegistry().Set(kTimeManagerSlot, time);
        InstallTimeManagerClocks();
        time->ResetTime(true);
        m_Time = time;
        m_Before = LiveObjects();

        WriteScene();
    }
    void TearDown() override
    {
        ReleasePreloadManager();
        // What the scene brought besides game objects and components (those go with the base
        // fixture): its assets, its level managers, the empty scene's managers.
        for (InstanceID id : LiveObjects())
            if (Object* o = Object::FindLiveObjectLocked(id))
                if (m_Before.count(id) == 0 && !o->IsDerivedFrom(Component::kClassID) && !o->IsDerivedFrom(GameObject::kClassID))
                {
                    o->CleanupBeforeDelete();
                    Object::DestroyAndFree(o);
                }
        if (m_Time != nullptr)
        {
            GetManagerRegistry().Set(kTimeManagerSlot, nullptr);
            Object::DestroyAndFree(m_Time);
            m_Time = nullptr;
        }
        CoreApiFixture::TearDown();
        RemoveTimeManagerClocks();
        SetTimeSinceStartupSource(nullptr);
        ClearPlayerLoopCallbacks();
        SetSceneManagerHooks(m_SavedHooks);
        UninstallSceneLoadingBridge();
        CleanupPersistentManager();
        // Back to the start-up state: a manager with nothing in it.
        NavMeshSettings::CleanupClass();
        NavMeshSettings::InitializeClass();
        std::filesystem::remove_all(m_Dir);
    }

    template<class T> T* Source(ObjectFileSet& set, const char* file, int64_t pathID, Object* script = nullptr)
    {
        T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        o->SetDefaultValues();
        set.Place(*o, file, pathID, script);
        m_Sources.push_back(o);
        return o;
    }
    Zavel::GameObject* SourceGameObject(ObjectFileSet& set, const char* name, int64_t pathID, const Vector3f& position)
    {
        auto* go = Source<Zavel::GameObject>(set, "level0", pathID);
        go->SetName(name);
        auto* t = Source<Transform>(set, "level0", pathID + 1);
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        t->SetLocalPosition(position);
        return go;
    }

    // "level0": the settings (1), the cab (10: transform, agent, driver bound for (30, 2)) at
    // (2, 0, 2), the crate (20: transform, box obstacle carving wherever it is) at (24, 0, 12)
    // and the barrier (30: one carving only at rest) at (8, 0, 12).
    // "sharedassets0.assets": the driver's script (1) and the baked asset (2).
    void WriteScene()
    {
        ObjectFileSet set;
        auto* script = Source<CodeScript>(set, "sharedassets0.assets", 1);
        script->Init("", "Driver", "NavScene", "Assembly-CSharp.dll", false);
        script->PostLoadActivate(4);
        auto* data = Source<NavMeshData>(set, "sharedassets0.assets", 2);
        data->m_NavMeshParams = TestNavParams(16.0f);
        for (int tx = 0; tx < 2; ++tx)
        {
            const std::vector<unsigned char> blob = BakedTile(tx);
            m_BakedHash[tx] = HashBytes(blob.data(), blob.size());
            NavMeshTileData tile;
            for (unsigned char c : blob)
                tile.m_MeshData.push_back(c);
            data->m_NavMeshTiles.push_back(tile);
        }
        Source<NavMeshSettings>(set, "level0", 1)->SetNavMeshData(data);

        Zavel::GameObject* cab = SourceGameObject(set, "Cab", 10, Vector3f(2, 0, 2));
        cab->AddComponentInternal(*Source<::NavMeshAgent>(set, "level0", 12));
        auto* driver = Source<CodeBehaviour>(set, "level0", 13, script);
        cab->AddComponentInternal(*driver);
        driver->SetScript(PPtr<CodeScript>(script));
        ASSERT_NE(driver->GetInstance(), nullptr);
        auto* d = reinterpret_cast<NavScene::Driver*>(driver->GetInstance());
        d->targetX = 30;
        d->targetZ = 2;

        std::vector<Zavel::GameObject*> owners = {cab};
        for (const bool crate : {true, false})
        {
            Zavel::GameObject* go = SourceGameObject(set, crate ? "Crate" : "Barrier", crate ? 20 : 30,
                                                     crate ? Vector3f(24, 0, 12) : Vector3f(8, 0, 12));
            auto* obstacle = Source<::NavMeshObstacle>(set, "level0", crate ? 22 : 32);
            obstacle->SetCarving(true);
            obstacle->SetCarveOnlyStationary(!crate);
            obstacle->SetExtents(Vector3f(1, 1, 1));
            go->AddComponentInternal(*obstacle);
            owners.push_back(go);
        }

        std::string error;
        for (const char* file : {"level0", "sharedassets0.assets"})
        {
            ASSERT_TRUE(set.Write(file, m_Dir + "/" + file, &error)) << error;
            GetPersistentManager().SetPathRemap(file, m_Dir + "/" + file);
        }
        // What runs comes from the files alone.
        for (Zavel::GameObject* go : owners)
            go->GetComponentContainerInternal().clear();
        for (size_t i = m_Sources.size(); i-- > 0;)
            Object::DestroyAndFree(m_Sources[i]);
        m_Sources.clear();
    }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            SetManualTimeSinceStartup(ManualTimeSinceStartup() + kFrame);
            PlayerLoop();
        }
    }
    // The written scene, then an empty one that stays when it unloads.
    RuntimeScene* LoadYard(int mode = kSceneLoadAdditive)
    {
        RuntimeScene* scene = GetSceneManager().LoadScene("Assets/Yard.scene", "level0", "sharedassets0.assets", nullptr, -1, mode);
        if (scene == nullptr || scene->loadingState != kSceneLoaded)
            return nullptr;
        ZE::SceneManagement::Scene street = ZE::SceneManagement::SceneManager::CreateScene(Vantix::Str("Street"));
        GetSceneManager().GetSceneByHandle(street.get_handle())->loadingState = kSceneLoaded;
        return scene;
    }

    template<class T> T* FindLoaded()
    {
        dynamic_array<Object*> found(kMemTempAlloc);
        Object::FindAllObjectsOfClass(T::kClassID, found, false);
        return found.size() == 1 ? static_cast<T*>(found[0]) : nullptr;
    }
    static ::NavMeshObstacle* ObstacleOf(const char* name)
    {
        Ref<ZE::GameObject> go = ZE::GameObject::Find(Vantix::Str(name));
        Object* native = go != nullptr ? Object::FindLiveObjectLocked(go->GetInstanceID()) : nullptr;
        return native ? static_cast<::NavMeshObstacle*>(static_cast<Zavel::GameObject*>(native)->GetComponentDerivedFrom(
                            ::NavMeshObstacle::kClassID))
                      : nullptr;
    }
    // Hash of the tile the live mesh holds at (x, 0); 0 without one.
    uint64_t LiveTileHash(int x) const
    {
        const dtNavMesh* mesh = GetNavigationManager().GetMesh();
        const dtMeshTile* tiles[4] = {};
        if (mesh == nullptr || mesh->TilesAt(x, 0, tiles, 4) != 1)
            return 0;
        return HashBytes(tiles[0]->data, size_t(tiles[0]->dataSize));
    }
    static bool Sample(const Vector3& p)
    {
        ZE::NavMeshHit hit;
        return ZE::NavMesh::SamplePosition(p, hit, 1.0f, -1);
    }

    static std::set<InstanceID> LiveObjects()
    {
        dynamic_array<Object*> all(kMemTempAlloc);
        Object::FindAllObjectsOfClass(0, all, false);
        std::set<InstanceID> ids;
        for (Object* o : all)
            ids.insert(o->GetInstanceID());
        return ids;
    }

    std::string m_Dir;
    SceneManagerHooks m_SavedHooks;
    Object* m_Time = nullptr;
    std::set<InstanceID> m_Before;
    std::vector<Object*> m_Sources;
    uint64_t m_BakedHash[2] = {};
};

// Loaded alone, the scene's settings are found in the manager table; added to others, among the
// scene's own objects.
class NavigationSceneLoad : public NavigationScene, public ::testing::WithParamInterface<int>
{
};
INSTANTIATE_TEST_SUITE_P(Modes, NavigationSceneLoad, ::testing::Values(int(kSceneLoadSingle), int(kSceneLoadAdditive)));

TEST_P(NavigationSceneLoad, ADriverInTheLoadedSceneSendsItsCabAcrossTheSurfaceUntilTheSceneUnloads)
{
    EXPECT_FALSE(Sample(Vector3(2, 0, 2)));
    RuntimeScene* yard = LoadYard(GetParam());
    ASSERT_NE(yard, nullptr);
    NavigationManager& manager = GetNavigationManager();
    EXPECT_EQ(1, manager.GetSurfaceCount());
    EXPECT_EQ(1, manager.GetSceneEntryCount());
    EXPECT_TRUE(Sample(Vector3(2, 0, 2)));

    // The cab was activated before its scene's data came, and was placed when it did.
    auto* agent = FindLoaded<::NavMeshAgent>();
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->IsPlaced());
    EXPECT_EQ(0, m_Log.Count("Failed to create agent"));
    auto* driver = FindLoaded<CodeBehaviour>();
    ASSERT_NE(driver, nullptr);
    auto* d = reinterpret_cast<NavScene::Driver*>(driver->GetInstance());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(30.0f, d->targetX);

    Transform& cab = *agent->GetGameObject().GetTransformPtr();
    Frames(400);
    EXPECT_EQ(1, d->sent);
    EXPECT_NEAR(30.0f, cab.GetPosition().x, 0.3f);
    EXPECT_NEAR(2.0f, cab.GetPosition().z, 0.3f);
    EXPECT_LT(agent->GetRemainingDistance(), 0.3f);
    EXPECT_EQ(0, agent->GetPathStatus());

    ASSERT_TRUE(GetSceneManager().UnloadScene(yard));
    EXPECT_EQ(0, manager.GetSurfaceCount());
    EXPECT_EQ(0, manager.GetSceneEntryCount());
    EXPECT_EQ(nullptr, manager.GetMesh());
    EXPECT_EQ(0, manager.GetAgentCount());
    EXPECT_EQ(0, manager.GetObstacleCount());
    EXPECT_FALSE(Sample(Vector3(2, 0, 2)));
    Frames(2); // the loop runs on without a mesh
}

TEST_F(NavigationScene, ACarvingCrateCutsItsTileWhileItMovesAndGivesTheBakedTileBack)
{
    RuntimeScene* yard = LoadYard();
    ASSERT_NE(yard, nullptr);
    auto* obstacle = ObstacleOf("Crate");
    ASSERT_NE(obstacle, nullptr);
    Transform& crate = *obstacle->GetGameObject().GetTransformPtr();
    Frames(3);
    const uint64_t first = LiveTileHash(1);
    EXPECT_NE(0u, first);
    EXPECT_NE(m_BakedHash[1], first);
    EXPECT_FALSE(Sample(Vector3(24, 0, 12)));

    // Each move re-cuts the tile where the crate now is.
    uint64_t previous = first;
    for (int step = 1; step <= 4; ++step)
    {
        crate.SetPosition(Vector3f(24.0f + float(step), 0, 12));
        Frames(2);
        const uint64_t now = LiveTileHash(1);
        EXPECT_NE(m_BakedHash[1], now) << step;
        EXPECT_NE(previous, now) << step;
        previous = now;
    }
    EXPECT_FALSE(Sample(Vector3(28, 0, 12)));
    EXPECT_TRUE(Sample(Vector3(24, 0, 12)));

    // Disabled, the crate stops cutting; enabled again, it cuts where it stands.
    obstacle->SetEnabled(false);
    Frames(2);
    EXPECT_EQ(m_BakedHash[1], LiveTileHash(1));
    EXPECT_TRUE(Sample(Vector3(28, 0, 12)));
    obstacle->SetEnabled(true);
    Frames(2);
    EXPECT_NE(m_BakedHash[1], LiveTileHash(1));
    EXPECT_FALSE(Sample(Vector3(28, 0, 12)));

    // Destroyed from a script, it goes away with its cut.
    ZE::Object::Destroy(Wrapper<ZE::GameObject>(&obstacle->GetGameObject()));
    Frames(2);
    EXPECT_EQ(nullptr, ObstacleOf("Crate"));
    EXPECT_EQ(1, GetNavigationManager().GetObstacleCount()); // the barrier
    EXPECT_EQ(m_BakedHash[1], LiveTileHash(1));
    EXPECT_TRUE(Sample(Vector3(28, 0, 12)));
    EXPECT_TRUE(GetSceneManager().UnloadScene(yard));
}

TEST_F(NavigationScene, ABarrierCarvingAtRestGivesItsTileBackWhileItMovesAndCutsItWhereItStops)
{
    RuntimeScene* yard = LoadYard();
    ASSERT_NE(yard, nullptr);
    ::NavMeshObstacle* obstacle = ObstacleOf("Barrier");
    ASSERT_NE(obstacle, nullptr);
    Transform& barrier = *obstacle->GetGameObject().GetTransformPtr();
    Frames(3);
    EXPECT_NE(m_BakedHash[0], LiveTileHash(0));
    EXPECT_FALSE(Sample(Vector3(8, 0, 12)));

    // Pushed along, it is avoided instead of cut: the baked tile is back while it moves (from
    // the frame after the first push, carving work being applied a frame after it is scheduled).
    for (int step = 1; step <= 5; ++step)
    {
        barrier.SetPosition(Vector3f(8.0f + float(step), 0, 12));
        Frames(step == 1 ? 2 : 1);
        EXPECT_EQ(m_BakedHash[0], LiveTileHash(0)) << step;
    }
    EXPECT_TRUE(Sample(Vector3(8, 0, 12)));
    EXPECT_EQ(-1, GetNavigationManager().GetObstacleCarvingSlot(*obstacle));
    EXPECT_NE(-1, GetNavigationManager().GetObstacleCrowdSlot(*obstacle));

    // At rest for its time to become stationary, it cuts its tile where it stopped.
    Frames(20);
    EXPECT_NE(m_BakedHash[0], LiveTileHash(0));
    EXPECT_FALSE(Sample(Vector3(13, 0, 12)));
    EXPECT_TRUE(Sample(Vector3(8, 0, 12)));
    EXPECT_EQ(-1, GetNavigationManager().GetObstacleCrowdSlot(*obstacle));
    EXPECT_TRUE(GetSceneManager().UnloadScene(yard));
}

// Unused-asset collection leaves the data of the live mesh loaded even when no object refers to it.
TEST_F(NavigationScene, TheCollectorKeepsTheDataOfTheLiveMesh)
{
    RuntimeScene* yard = LoadYard();
    ASSERT_NE(yard, nullptr);
    auto* settings = static_cast<NavMeshSettings*>(
        Object::FindLiveObjectLocked(yard->levelManagers[int(kNavMeshSettingsSlot) - int(kFirstLevelManagerSlot)]));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->GetNavMeshData(), nullptr);
    const InstanceID data = settings->GetNavMeshData()->GetInstanceID();
    settings->SetNavMeshData(nullptr);
    GenericSlowGarbageCollector::Collect(false);
    EXPECT_NE(nullptr, Object::FindLiveObjectLocked(data));
    EXPECT_EQ(1, GetNavigationManager().GetSurfaceCount());
    EXPECT_TRUE(Sample(Vector3(2, 0, 2)));
    EXPECT_TRUE(GetSceneManager().UnloadScene(yard));
    EXPECT_EQ(0, GetNavigationManager().GetSurfaceCount());
}
