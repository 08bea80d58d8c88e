// The settings class's scene hooks around a scene's activation, fired as the scene loader fires
// them: agents activated before the scene's data is added wait for it, and a repeated class
// initialisation does not hook the events twice, and a merged scene's data stays with the scene it
// went into.
#include "Runtime/Navigation/Tests/NavComponentTestSupport.h"

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Navigation/NavMeshQuery.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PostLoadQueue.h"

namespace
{
const char* kNoMesh = "Failed to create agent because there is no valid NavMesh";

// What the scene loader does: the before-activation event, the scene's objects activated, the
// after-activation event (additive mode: the settings come from the scene's own objects).
void ActivateScene(int32_t handle, NavMeshSettings* settings, const std::function<void()>& activate)
{
    PostLoadQueue queue(kMemTempAlloc);
    if (settings)
        queue.Add(settings);
    GetEngineCallbacks()[kCallbackSceneLoadedBeforeActivation].Invoke(handle, (void*)&queue, 1);
    activate();
    GetEngineCallbacks()[kCallbackSceneLoadedAfterActivation].Invoke(handle, (void*)&queue, 1);
}
} // namespace

TEST_F(NavComponentTest, AgentsActivatedWithTheirScenesDataAreNotReportedMissingTheMesh)
{
    struct Case
    {
        bool withData;
        int warnings;
        bool placed;
    };
    for (const Case c : {Case{true, 0, true}, Case{false, 2, false}})
    {
        NavMeshSettings* settings = nullptr;
        if (c.withData)
        {
            settings = static_cast<NavMeshSettings*>(MakeObject(NavMeshSettings::kClassID));
            settings->SetNavMeshData(MakeData(1, 1));
        }
        ClearLog();
        NavMeshAgent* first = nullptr;
        NavMeshAgent* second = nullptr;
        ActivateScene(21, settings, [&] {
            first = MakeAgent(Vector3f(3, 0, 3));
            second = MakeAgent(Vector3f(5, 0, 5));
        });
        EXPECT_EQ(c.warnings, CountLogged(kNoMesh)) << c.withData;
        EXPECT_EQ(c.placed, first->IsPlaced());
        EXPECT_EQ(c.placed, second->IsPlaced());
        GetEngineCallbacks()[kCallbackSceneUnloaded].Invoke(int32_t(21));
    }
    // Outside a scene's activation the warning comes at once.
    ClearLog();
    MakeAgent(Vector3f(3, 0, 3));
    EXPECT_EQ(1, CountLogged(kNoMesh));
}

TEST_F(NavComponentTest, ARepeatedClassInitialisationHooksTheSceneEventsOnce)
{
    CallbackArray& loaded = GetEngineCallbacks()[kCallbackSceneLoadedAfterActivation];
    const uint32_t before = loaded.GetCount();
    NavMeshSettings::InitializeClass();
    NavMeshSettings::InitializeClass();
    EXPECT_EQ(before, loaded.GetCount());

    auto* settings = static_cast<NavMeshSettings*>(MakeObject(NavMeshSettings::kClassID));
    settings->SetNavMeshData(MakeData(1, 1));
    ActivateScene(31, settings, [] {});
    EXPECT_EQ(1, Manager().GetSceneEntryCount());
    GetEngineCallbacks()[kCallbackSceneUnloaded].Invoke(int32_t(31));
    EXPECT_EQ(0, Manager().GetSurfaceCount());
}

TEST_F(NavComponentTest, AMergedScenesDataStaysWithTheSceneItWasMergedInto)
{
    auto* settings = static_cast<NavMeshSettings*>(MakeObject(NavMeshSettings::kClassID));
    settings->SetNavMeshData(MakeData(1, 1));
    ActivateScene(41, settings, [] {});
    ASSERT_EQ(1, Manager().GetSurfaceCount());

    // The scene manager raises these two around a merge of scene 41 into scene 42.
    GetEngineCallbacks()[kCallbackScenesMerged].Invoke(int32_t(41), int32_t(42));
    GetEngineCallbacks()[kCallbackSceneUnloaded].Invoke(int32_t(41));
    EXPECT_EQ(1, Manager().GetSurfaceCount());
    dtQueryFilter filter;
    NavMeshHit hit{};
    EXPECT_TRUE(Manager().SamplePosition(Vector3f(3, 0, 3), hit, filter, 2.0f)) << "the mesh still answers";

    GetEngineCallbacks()[kCallbackSceneUnloaded].Invoke(int32_t(42));
    EXPECT_EQ(0, Manager().GetSurfaceCount());
    EXPECT_EQ(0, Manager().GetSceneEntryCount());
}
