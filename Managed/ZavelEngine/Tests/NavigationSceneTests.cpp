// Navigation as a game meets it: a scene file written with the test writer, holding the navigation
// settings, a baked tile asset, a cab with an agent and a managed driver, and a carving crate, is
// loaded by the scene manager and run by the player loop. The driver's Start sends the cab
// across the mesh; the crate cuts its tile while it moves and gives the baked tile back when it
// is disabled or destroyed; unloading the scene takes the surface away.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>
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
#include "Runtime/Player/PlayerClock.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerModule.h"
#include "Runtime/Player/TimeManager.h"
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

        WriteScene();
    }
    void TearDown() override
    {
        ReleasePreloadManager();
        CoreApiFixture::TearDown();
        if (Object* time = GetManagerRegistry().Get(kTimeManagerSlot))
            Object::DestroyAndFree(time);
        GetManagerRegistry().ClearAll();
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
    // (2, 0, 2) and the crate (20: transform, carving box obstacle) at (24, 0, 12).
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

        Zavel::GameObject* crate = SourceGameObject(set, "Crate", 20, Vector3f(24, 0, 12));
        auto* obstacle = Source<::NavMeshObstacle>(set, "level0", 22);
        obstacle->SetCarving(true);
        obstacle->SetCarveOnlyStationary(false);
        obstacle->SetExtents(Vector3f(1, 1, 1));
        crate->AddComponentInternal(*obstacle);

        std::string error;
        for (const char* file : {"level0", "sharedassets0.assets"})
        {
            ASSERT_TRUE(set.Write(file, m_Dir + "/" + file, &error)) << error;
            GetPersistentManager().SetPathRemap(file, m_Dir + "/" + file);
        }
        // What runs comes from the files alone.
        for (Object* o : {static_cast<Object*>(cab), static_cast<Object*>(crate)})
            static_cast<Zavel::GameObject*>(o)->GetComponentContainerInternal().clear();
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
    // An empty scene to stay behind, then the written one added to it; frames run until it is in.
    RuntimeScene* LoadYard()
    {
        ZE::SceneManagement::Scene street = ZE::SceneManagement::SceneManager::CreateScene(Vantix::Str("Street"));
        GetSceneManager().GetSceneByHandle(street.get_handle())->loadingState = kSceneLoaded;
        ZE::SceneManagement::SceneManager::SetActiveScene(street);
        RuntimeScene* scene = GetSceneManager().LoadScene("Assets/Yard.scene", "level0", "sharedassets0.assets", nullptr, -1,
                                                          kSceneLoadAdditive);
        if (scene == nullptr)
            return nullptr;
        for (int i = 0; i < 5000 && scene->loadingState != kSceneLoaded; ++i)
        {
            Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return scene->loadingState == kSceneLoaded ? scene : nullptr;
    }

    template<class T> T* FindLoaded()
    {
        dynamic_array<Object*> found(kMemTempAlloc);
        Object::FindAllObjectsOfClass(T::kClassID, found, false);
        return found.size() == 1 ? static_cast<T*>(found[0]) : nullptr;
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

    std::string m_Dir;
    SceneManagerHooks m_SavedHooks;
    std::vector<Object*> m_Sources;
    uint64_t m_BakedHash[2] = {};
};

TEST_F(NavigationScene, ADriverInTheLoadedSceneSendsItsCabAcrossTheSurfaceUntilTheSceneUnloads)
{
    EXPECT_FALSE(Sample(Vector3(2, 0, 2)));
    RuntimeScene* yard = LoadYard();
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
    auto* obstacle = FindLoaded<::NavMeshObstacle>();
    ASSERT_NE(obstacle, nullptr);
    Transform& crate = *obstacle->GetGameObject().GetTransformPtr();
    Frames(3);
    // Only the crate's tile is cut.
    EXPECT_EQ(m_BakedHash[0], LiveTileHash(0));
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
    EXPECT_EQ(0, GetNavigationManager().GetObstacleCount());
    EXPECT_EQ(m_BakedHash[1], LiveTileHash(1));
    EXPECT_TRUE(Sample(Vector3(28, 0, 12)));
    EXPECT_TRUE(GetSceneManager().UnloadScene(yard));
}
