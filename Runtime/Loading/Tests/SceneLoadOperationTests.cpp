/*
 * Tests scene loading from the request to the activated scene, and the operations that share the
 * loading queue with it. Most tests register fake scene and asset files with a backend, ask the
 * scene manager for a load and then step the preload manager frame by frame, while a loading
 * thread does the background part. Results are read from the scene list, the count of live game
 * objects, hook counters and captured console text. A few tests build an operation themselves and
 * call its steps directly, to pin down one step without the queue. Operations a test holds are
 * released at its end.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SceneLoadOperation.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Loading/Tests/SceneTestSupport.h"
#include "Runtime/Loading/UnloadUnusedAssetsOperation.h"
#include "Runtime/Objects/GameObject.h"

namespace
{
// Both texts are matched as parts of a console line, so the numbers printed around them do not
// matter.
const char* kUnusedFilesLine = "Unused Serialized files";
const char* kUnusedAssetsLine = "unused Assets to reduce memory usage";
}

TEST_F(SceneLoadTest, EveryLoadModeActivatesAsItsModeSays)
{
    struct Case
    {
        int mode;
        bool replacesWorld;
        int levelWasLoaded;
        int unloadUnused;
        int physics;
    } cases[] = {
        {kSceneLoadSingle, true, 1, 1, 0},
        {kSceneLoadAdditive, false, 0, 0, 0},
        {kSceneLoadFirstScene, true, 0, 0, 1},
        {kSceneLoadSinglePassThrough, true, 1, 1, 0},
        {kSceneLoadAdditivePassThrough, false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // Googletest calls these once around the whole test, so they are repeated by hand to give
        // each mode a fresh backend and scene list.
        TearDown();
        SetUp();
        RuntimeScene* old = MakeLoadedScene("old", 3);
        ASSERT_NE(old, nullptr);
        ASSERT_EQ(LiveGameObjectCount(), 3);
        // The counters are cleared, and the console capture begins, after the old scene has been
        // loaded, so that its own load is not counted.
        g_SceneHooks = SceneHookCounts();
        ConsoleCapture console;

        // Two roots with one child each, which gives the four new game objects expected below.
        // With the three old ones an additive load ends at 7 and a replacing load at 4.
        m_Backend.AddSceneFile("level1", 2, 1);
        m_Backend.AddAssetsFile("sharedassets1.assets", 5);
        RuntimeScene* scene = GetSceneManager().LoadScene("Assets/Next.scene", "level1", "sharedassets1.assets", nullptr, 1, c.mode);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->loadingState, kSceneLoaded);
        EXPECT_EQ(scene->name, "Next");
        EXPECT_EQ(GetSceneManager().GetRootCount(scene), 2);
        EXPECT_EQ(LiveGameObjectCount(), (c.replacesWorld ? 0 : 3) + 4);
        // After a replacing load the old record may be gone, so the pointer is just looked up and
        // never followed.
        EXPECT_EQ(GetSceneManager().Contains(old), !c.replacesWorld);
        EXPECT_EQ(GetSceneManager().GetActiveScene(), c.replacesWorld ? scene : old);
        EXPECT_EQ(console.CountContaining("UnloadTime:"), c.replacesWorld ? 1 : 0);
        EXPECT_EQ(g_SceneHooks.levelWasLoaded, c.levelWasLoaded);
        // The level index is recorded by the hook itself, so it means nothing for the modes that
        // do not call it.
        if (c.levelWasLoaded)
        {
            EXPECT_EQ(g_SceneHooks.lastLevelIndex, 1);
        }
        EXPECT_EQ(g_SceneHooks.physicsPostLoad, c.physics);
        // The unused-asset unload runs exactly once per single-mode load, after activation.
        EXPECT_EQ(g_SceneHooks.collectUnused, c.unloadUnused);
        EXPECT_EQ(console.CountContaining(kUnusedFilesLine), c.unloadUnused);
        EXPECT_EQ(console.CountContaining(kUnusedAssetsLine), c.unloadUnused);
        if (c.unloadUnused)
        {
            // The collection must already see the new scene as the active one. If it ran before
            // activation, this would still be the old scene or none.
            EXPECT_EQ(g_SceneHooks.activeAtCollect, scene);
        }
        EXPECT_EQ(m_Backend.PendingCount(), 0u);
        EXPECT_TRUE(m_Backend.OpenFiles().empty()) << "scene and shared-assets files are closed after the read";
        EXPECT_FALSE(GetPreloadManager()->HasPendingOperations());
    }
}

TEST_F(SceneLoadTest, UnknownLoadModeIsRefused)
{
    m_Backend.AddSceneFile("level1", 1);
    // Starts as a junk non-null pointer, so the null check below proves that a refused load writes
    // the output itself.
    RuntimeScene* scene = reinterpret_cast<RuntimeScene*>(1);
    EXPECT_EQ(GetSceneManager().LoadSceneAsync("a", "level1", "", nullptr, 1, 4, false, &scene), nullptr);
    EXPECT_EQ(scene, nullptr);
    EXPECT_EQ(GetSceneManager().GetSceneCount(), 0);
    EXPECT_FALSE(GetPreloadManager()->HasPendingOperations());
}

TEST_F(SceneLoadTest, FirstSceneLoadsLevelZeroAsynchronously)
{
    // Gives the first load a scene to replace. The final scene count of 1 would be 2 if the empty
    // one stayed.
    GetSceneManager().CreateEmptyActiveScene();
    m_Backend.AddSceneFile("level0", 2);
    m_Backend.AddAssetsFile("sharedassets0.assets", 3);
    RuntimeScene* scene = nullptr;
    LoadSceneOperation* op = GetSceneManager().LoadFirstScene(false, &scene);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->GetLoadMode(), kSceneLoadFirstScene);
    // The caller passes no paths, so level0, its shared assets file, the scene path and build
    // index 0 are all chosen by LoadFirstScene.
    EXPECT_EQ(op->GetScenePath(), "level0");
    EXPECT_EQ(scene->sharedAssetsPath, "sharedassets0.assets");
    EXPECT_EQ(scene->path, "Assets/Scene0.scene");
    EXPECT_EQ(scene->buildIndex, 0);
    EXPECT_EQ(scene->loadingState, kSceneLoading);
    EXPECT_FALSE(GetPreloadManager()->IsThreadRunning()) << "queuing does not start the loading thread";
    ASSERT_TRUE(RunFrames(op));
    EXPECT_EQ(op->GetProgress(), 1.0f);
    EXPECT_EQ(GetSceneManager().GetSceneCount(), 1) << "the empty start scene is replaced";
    EXPECT_EQ(GetSceneManager().GetActiveScene(), scene);
    // The first scene skips the level-loaded message but does get the physics step, the reverse of
    // an ordinary single load.
    EXPECT_EQ(g_SceneHooks.levelWasLoaded, 0);
    EXPECT_EQ(g_SceneHooks.physicsPostLoad, 1);
    EXPECT_EQ(LiveGameObjectCount(), 2);
    op->Release();
}

TEST_F(SceneLoadTest, AsyncLoadIntegratesAssetsInSlicesAndActivatesAFrameLater)
{
    MakeLoadedScene("old", 1);
    m_Backend.AddSceneFile("level2", 20);
    m_Backend.AddAssetsFile("sharedassets2.assets", 3000);
    RuntimeScene* scene = nullptr;
    LoadSceneOperation* op = GetSceneManager().LoadSceneAsync("Assets/Two.scene", "level2", "sharedassets2.assets", nullptr, 2,
                                                              kSceneLoadAdditive, false, &scene);
    ASSERT_NE(op, nullptr);
    // Must come before any frame is run, or the loop below could activate the scene while it is
    // draining the assets.
    op->SetAllowSceneActivation(false);

    // Wait for the background part, then let the frame steps drain the assets.
    for (int i = 0; i < 5000 && (op->GetState() != kOperationPerformed || !op->GetQueues().IsEmpty()); ++i)
    {
        GetPreloadManager()->UpdateFrame();
        Thread::Sleep(0.001);
    }
    ASSERT_EQ(op->GetState(), kOperationPerformed);
    // Progress stops at 0.9 while activation is held back, so a caller waiting for 1.0 before
    // allowing activation would wait forever.
    EXPECT_FLOAT_EQ(op->GetProgress(), 0.9f);
    for (int i = 0; i < 5; ++i)
        GetPreloadManager()->UpdateFrame();
    EXPECT_FALSE(op->IsDone()) << "activation waits while it is not allowed";
    EXPECT_EQ(scene->loadingState, kSceneLoading);
    EXPECT_EQ(LiveGameObjectCount(), 1) << "the scene's own objects wait for activation";
    EXPECT_EQ(m_Backend.PendingCount(), 0u) << "assets were integrated before activation";

    op->SetAllowSceneActivation(true);
    // A single frame is enough now, since only activation is left. The count becomes the one old
    // object plus the 20 of the scene.
    GetPreloadManager()->UpdateFrame();
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(scene->loadingState, kSceneLoaded);
    EXPECT_EQ(LiveGameObjectCount(), 21);
    op->Release();
}

TEST_F(SceneLoadTest, ActivationNeverInTheFrameIntegrationFirstFinished)
{
    m_Backend.AddSceneFile("level1", 0);
    // Built directly, with no scene and without the queue, so the test decides when each step
    // happens.
    LoadSceneOperation* op = new LoadSceneOperation(nullptr, "level1", kSceneLoadAdditive, false);
    EXPECT_TRUE(op->IntegrateTimeSliced(10)) << "before Perform nothing holds the operation";
    op->Perform();
    // The state is set by hand because Perform is called directly here and the integration below
    // has to see a performed operation.
    op->SetState(kOperationPerformed);
    EXPECT_FALSE(op->IntegrateTimeSliced(10)) << "the first finished integration answers not finished once more";
    EXPECT_TRUE(op->IntegrateTimeSliced(10));
    op->IntegrateMainThread();
    op->Release();
}

namespace
{
// Has static storage because the hook is a lambda without captures and could not reach a local
// counter.
int s_ProceduralLoadsStarted = 0;
}

// Both kinds of load tell procedural generation that a load started, so it can wait for them.
TEST_F(SceneLoadTest, SceneAndObjectLoadsTellProceduralGenerationTheyStarted)
{
    // The hooks are shared by the whole process, so the old set is kept and put back. Up to that
    // point the test uses only EXPECT checks, which do not return early and so cannot skip the
    // restore.
    const PreloadManagerHooks saved = GetPreloadManagerHooks();
    PreloadManagerHooks hooks = saved;
    hooks.proceduralLoadStarted = [] { ++s_ProceduralLoadsStarted; };
    SetPreloadManagerHooks(hooks);
    s_ProceduralLoadsStarted = 0;

    m_Backend.AddSceneFile("level1", 0);
    LoadSceneOperation* scene = new LoadSceneOperation(nullptr, "level1", kSceneLoadAdditive, false);
    scene->Perform();
    EXPECT_EQ(s_ProceduralLoadsStarted, 1);
    struct EmptyLoad : LoadOperation
    {
    };
    LoadOperation* objects = new EmptyLoad;
    objects->Perform();
    EXPECT_EQ(s_ProceduralLoadsStarted, 2);

    SetPreloadManagerHooks(saved);
    // Takes the scene load through its main-thread step before it is released, so it is not
    // dropped halfway.
    scene->SetState(kOperationPerformed);
    scene->IntegrateMainThread();
    scene->Release();
    objects->Release();
}

TEST_F(SceneLoadTest, MustCompleteImmediatelyFinishesInOneFrame)
{
    m_Backend.AddSceneFile("level1", 2);
    LoadSceneOperation* op = GetSceneManager().LoadSceneAsync("s", "level1", "", nullptr, 1, kSceneLoadAdditive, true, nullptr);
    // One frame has to cover reading, integration and activation, because the load was requested
    // with the immediate flag. The null output pointer shows that a caller may leave out the
    // scene.
    GetPreloadManager()->UpdateFrame();
    EXPECT_TRUE(op->IsDone());
    op->Release();
}

TEST_F(SceneLoadTest, DontDestroyOnLoadHierarchiesSurviveASingleLoad)
{
    RuntimeScene* old = MakeLoadedScene("old", 3);
    dynamic_array<GameObject*> roots(kMemTempAlloc);
    GetSceneManager().GetRootGameObjects(old, roots);
    ASSERT_EQ(roots.size(), 3u);
    GameObject* kept = roots[0];
    // The IDs are kept because they can be looked up after the load whether or not the objects
    // survived it.
    const InstanceID keptID = kept->GetInstanceID();
    const InstanceID keptTransformID = kept->GetTransformPtr()->GetInstanceID();
    // A component stands for its game object; the destroyed one leaves the list at the next load.
    ASSERT_TRUE(GetSceneManager().DontDestroyOnLoad(kept->GetTransformPtr()));
    ASSERT_TRUE(GetSceneManager().DontDestroyOnLoad(roots[1]));
    const InstanceID goneID = roots[1]->GetInstanceID();
    // Destroyed after it was registered, so its ID is still in the persistent list when the load
    // starts. The load has to drop it without tripping over the dead object.
    DestroyObjectImmediateForTests(roots[1]);
    EXPECT_EQ(GetSceneManager().GetRootCount(old), 1) << "persistent objects leave their scene's root list";

    m_Backend.AddSceneFile("level1", 2);
    RuntimeScene* scene = GetSceneManager().LoadScene("New", "level1", "", nullptr, 1, kSceneLoadSingle);
    ASSERT_NE(scene, nullptr);
    EXPECT_NE(Object::FindLiveObjectLocked(keptID), nullptr);
    EXPECT_NE(Object::FindLiveObjectLocked(keptTransformID), nullptr);
    EXPECT_EQ(kept->GetHideFlags() & 4, 0) << "the keep mark is cleared again";
    // The kept root plus two new ones. The third old root was neither marked nor destroyed by
    // hand, so the single load removed it.
    EXPECT_EQ(LiveGameObjectCount(), 1 + 2);
    const dynamic_array<InstanceID>& persistent = GetSceneManager().GetPersistentObjects();
    EXPECT_EQ(persistent.size(), 1u);
    EXPECT_EQ(persistent[0], keptID);
    EXPECT_NE(persistent[0], goneID);
}

TEST_F(SceneLoadTest, AdditiveLoadThenUnload)
{
    RuntimeScene* first = MakeLoadedScene("first", 2);
    RuntimeScene* second = MakeLoadedScene("second", 4);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetSceneManager().GetActiveScene(), first) << "an additive load keeps the active scene";
    EXPECT_EQ(LiveGameObjectCount(), 6);

    static int unloadedHandle;
    unloadedHandle = 0;
    // The unary plus turns the lambda into a plain function pointer, from which RegisterTyped can
    // take the argument type. Such a lambda cannot capture, which is why unloadedHandle is static.
    GetEngineCallbacks()[kCallbackSceneUnloaded].RegisterTyped(+[](int32_t h) { unloadedHandle = h; });
    // Copied first, since the scene record must not be read once the scene has been unloaded.
    const int32_t handle = second->handle;
    EXPECT_TRUE(GetSceneManager().UnloadScene(second));
    EXPECT_EQ(unloadedHandle, handle);
    GetEngineCallbacks()[kCallbackSceneUnloaded].Clear();
    EXPECT_EQ(LiveGameObjectCount(), 2);
    EXPECT_EQ(GetSceneManager().GetSceneCount(), 1);
    EXPECT_EQ(GetSceneManager().GetSceneByHandle(handle), nullptr);

    EXPECT_FALSE(GetSceneManager().UnloadScene(first)) << "the last scene cannot be unloaded";
    EXPECT_TRUE(m_Log.Contains("Unloading the last scene first(build index: 7)"));
    EXPECT_EQ(GetSceneManager().GetActiveScene(), first);
}

TEST_F(SceneLoadTest, QueuedLoadCancelledAtStopRemovesItsScene)
{
    m_Backend.AddSceneFile("level1", 1);
    RuntimeScene* scene = nullptr;
    // No frame is run after this, so the load stays queued and its scene stays in the loading
    // state for the checks that follow.
    LoadSceneOperation* op = GetSceneManager().LoadSceneAsync("s", "level1", "", nullptr, 1, kSceneLoadAdditive, false, &scene);
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(GetSceneManager().UnloadSceneInternal(scene)) << "a loading scene cannot be unloaded";
    GetSceneManager().UnloadAllScenes();
    EXPECT_TRUE(GetSceneManager().Contains(scene)) << "a loading scene survives UnloadAllScenes";
    StopPreloadManager(); // never started: the load is cancelled
    // Cancelling is not completing: the operation never reports done, yet its scene must be gone
    // from the list afterwards.
    EXPECT_FALSE(op->IsDone());
    op->Release();
    EXPECT_EQ(GetSceneManager().GetSceneCount(), 0);
}

TEST_F(SceneLoadTest, UnloadOperationHoldsTheLoadingThreadUntilCollected)
{
    // Queued ahead of the scene load, so the loading thread reaches it first and has to stop
    // there.
    UnloadUnusedAssetsOperation* unload = QueueUnloadUnusedAssets(true);
    EXPECT_FALSE(unload->ContinuesBeforeIntegration());
    m_Backend.AddSceneFile("level1", 1);
    RuntimeScene* scene = nullptr;
    LoadSceneOperation* load = GetSceneManager().LoadSceneAsync("s", "level1", "", nullptr, 1, kSceneLoadAdditive, false, &scene);
    GetPreloadManager()->UpdateFrame();
    // The loop sleeps without running frames, because another frame could complete the unload on
    // the main thread and end the waiting state under test.
    for (int i = 0; i < 5000 && unload->GetState() != kOperationPerformed; ++i)
        Thread::Sleep(0.001);
    ASSERT_EQ(unload->GetState(), kOperationPerformed);
    // Leaves the loading thread time to pick up the scene load, so a thread that failed to wait
    // would be noticed.
    Thread::Sleep(0.005);
    if (!unload->IsDone()) // the first frame may already have completed it
    {
        EXPECT_EQ(load->GetState(), kOperationQueued) << "no load is performed while the unload waits for the main thread";
        EXPECT_EQ(unload->GetProgress(), 0.0f);
    }
    ASSERT_TRUE(RunFrames(load));
    EXPECT_TRUE(unload->IsDone());
    EXPECT_EQ(unload->GetProgress(), 1.0f);
    EXPECT_EQ(g_SceneHooks.collectUnused, 1);
    EXPECT_EQ(m_Console.CountContaining("Unloading 0 unused Assets"), 1);
    unload->Release();
    load->Release();
}

TEST_F(SceneLoadTest, EmptyObjectLoadAndCompleteWithoutLoading)
{
    struct EmptyLoad : LoadOperation
    {
    };
    LoadOperation* op = new EmptyLoad;
    // With nothing to load, Perform alone brings progress to 1, and integration reports finished
    // even with a time budget of zero.
    op->Perform();
    EXPECT_EQ(op->GetProgress(), 1.0f);
    EXPECT_TRUE(op->IntegrateTimeSliced(0));
    op->Release();

    LoadOperation* never = new EmptyLoad;
    // Perform is not called on this one, yet it must still end up done and at full progress.
    never->CompleteWithoutLoading();
    EXPECT_TRUE(never->IsDone());
    EXPECT_EQ(never->GetProgress(), 1.0f);
    never->Release();
}

TEST_F(SceneLoadTest, ScenesRemovedBeforeTheirLoadEndsAreNotTouchedAgain)
{
    m_Backend.AddSceneFile("level1", 1);
    RuntimeScene* queued = nullptr;
    LoadSceneOperation* cancelled = GetSceneManager().LoadSceneAsync("a", "level1", "", nullptr, 1, kSceneLoadAdditive, false, &queued);
    // The scene is removed while its operation is still queued, so the operation outlives the
    // scene it was created for.
    EXPECT_TRUE(GetSceneManager().RemoveScene(queued));
    RuntimeScene* loading = nullptr;
    // The immediate flag makes the next frame finish this load and with it the one queued before,
    // so both meet their removed scenes in a single step.
    LoadSceneOperation* completed = GetSceneManager().LoadSceneAsync("b", "level1", "", nullptr, 1, kSceneLoadAdditive, true, &loading);
    EXPECT_TRUE(GetSceneManager().RemoveScene(loading));
    GetPreloadManager()->UpdateFrame(); // completes both: nothing is activated into a freed record
    EXPECT_TRUE(completed->IsDone());
    EXPECT_EQ(GetSceneManager().GetSceneCount(), 0);
    EXPECT_EQ(GetSceneManager().GetActiveScene(), nullptr);
    cancelled->Release();
    completed->Release();
}
