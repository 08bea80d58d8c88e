/*
 * Exercises the scene manager on scenes built in memory: lookup by name, changes of the active
 * scene, merging, objects kept across loads, build-index resolution and registration of level
 * managers. The fixture subscribes to engine callbacks that write what they were told into
 * file-level variables, which the tests read after each call. Scenes come from the manager
 * directly when only their name or handle matters, and through a load from the fixture's backend
 * when real game objects are needed. The two component and manager classes declared here are
 * registered by the tests that use them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Loading/Tests/SceneTestSupport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PostLoadQueue.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/TransferOptions.h"

// A component holding a strong reference to another game object.
class StrongReferrer : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(StrongReferrer, Component, 253)
public:
    explicit StrongReferrer(MemLabelId label) : Component(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        // The mask marks the reference as strong. PersistentObjectsKeepWhatTheyReference depends
        // on m_Target being reached from this component.
        transfer.Transfer(m_Target, "m_Target", kStrongPPtrMask);
    }
    PPtr<GameObject> m_Target;
};
ZAVEL_IMPLEMENT_CLASS(StrongReferrer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(StrongReferrer)

// A level manager kind a scene file may bring; a test puts it in a level-manager slot.
class LevelSettingsStandIn : public LevelGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(LevelSettingsStandIn, LevelGameManager, 252)
public:
    explicit LevelSettingsStandIn(MemLabelId label) : LevelGameManager(label) {}
};
ZAVEL_IMPLEMENT_CLASS(LevelSettingsStandIn)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(LevelSettingsStandIn)

namespace
{
int s_ActiveChanges;
// SetUp resets the count but not these two pointers, so they mean something only once a change has
// been counted. They may name a scene that has since been unloaded and are only compared, never
// followed.
RuntimeScene* s_Previous;
RuntimeScene* s_Current;
void OnActiveChanged(RuntimeScene* previous, RuntimeScene* current)
{
    ++s_ActiveChanges;
    s_Previous = previous;
    s_Current = current;
}

// What a merge tells the modules, in order: "merged source>destination", "unloaded handle".
std::vector<std::string> s_SceneEvents;
// Handles are recorded as text instead of scene pointers, so the events can still be compared once
// the source scene is gone.
void OnMerged(int32_t source, int32_t destination) { s_SceneEvents.push_back("merged " + std::to_string(source) + ">" + std::to_string(destination)); }
void OnUnloaded(int32_t handle) { s_SceneEvents.push_back("unloaded " + std::to_string(handle)); }

class SceneManagerTest : public SceneLoadTest
{
protected:
    void SetUp() override
    {
        SceneLoadTest::SetUp();
        s_ActiveChanges = 0;
        GetEngineCallbacks()[kCallbackActiveSceneChanged].RegisterTyped(&OnActiveChanged);
        s_SceneEvents.clear();
        GetEngineCallbacks()[kCallbackScenesMerged].RegisterTyped(&OnMerged);
        GetEngineCallbacks()[kCallbackSceneUnloaded].RegisterTyped(&OnUnloaded);
    }
    void TearDown() override
    {
        // Clear empties the whole callback list, while the other two remove only this fixture's
        // function. All of them come off before the base class releases the scene manager, so
        // nothing that happens during the release is recorded.
        GetEngineCallbacks()[kCallbackActiveSceneChanged].Clear();
        GetEngineCallbacks()[kCallbackScenesMerged].UnregisterTyped(&OnMerged);
        GetEngineCallbacks()[kCallbackSceneUnloaded].UnregisterTyped(&OnUnloaded);
        SceneLoadTest::TearDown();
    }
};
}

TEST_F(SceneManagerTest, FindsScenesByNameIgnoringCase)
{
    RuntimeScene* a = GetSceneManager().CreateScene();
    a->name = "Levels/Forest";
    RuntimeScene* b = GetSceneManager().CreateScene();
    b->name = "forest";
    // "FOREST" matches the last part of a's name as well as the whole of b's, and a wins as the
    // scene created first. "levels/forest" matches a in full. "Other/forest" finds nothing,
    // because a query with a directory is not shortened to its last part.
    struct Case
    {
        const char* query;
        RuntimeScene* expected;
    } cases[] = {{"FOREST", a}, {"levels/forest", a}, {"Other/forest", nullptr}, {"Desert", nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(GetSceneManager().GetSceneByName(c.query), c.expected) << c.query;
}

TEST_F(SceneManagerTest, ActiveSceneChangesOnlyToAnotherLoadedScene)
{
    RuntimeScene* a = GetSceneManager().CreateEmptyActiveScene();
    EXPECT_EQ(s_ActiveChanges, 1);
    // False means that nothing changed, not that the scene is unusable.
    EXPECT_FALSE(GetSceneManager().SetActiveScene(a));
    EXPECT_EQ(s_ActiveChanges, 1) << "the active scene again: no callback";

    // The scene is loaded additively, so a stays active until SetActiveScene is called.
    RuntimeScene* b = MakeLoadedScene("b", 1);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(GetSceneManager().SetActiveScene(b));
    // Making b active was itself a change, so the count starts again to isolate what unloading
    // does.
    s_ActiveChanges = 0;
    // Unloading the active scene must hand the role to the remaining one and report it once, with
    // b as the previous scene.
    EXPECT_TRUE(GetSceneManager().UnloadScene(b));
    EXPECT_EQ(s_ActiveChanges, 1);
    EXPECT_EQ(s_Previous, b);
    EXPECT_EQ(s_Current, a);
}

TEST_F(SceneManagerTest, MergeKeepsDestinationRootsFirstAndRemovesSource)
{
    RuntimeScene* dst = MakeLoadedScene("dst", 2);
    RuntimeScene* src = MakeLoadedScene("src", 3);
    dynamic_array<GameObject*> before(kMemTempAlloc), moved(kMemTempAlloc), after(kMemTempAlloc);
    GetSceneManager().GetRootGameObjects(dst, before);
    GetSceneManager().GetRootGameObjects(src, moved);
    // Copied now because the merge removes src, and its handle is needed for the expected events.
    const int32_t srcHandle = src->handle;
    GetSceneManager().MergeScenes(src, dst);
    EXPECT_FALSE(GetSceneManager().Contains(src));
    // The modules hear of the merge before the emptied source unloads.
    const std::vector<std::string> events{"merged " + std::to_string(srcHandle) + ">" + std::to_string(dst->handle),
                                          "unloaded " + std::to_string(srcHandle)};
    EXPECT_EQ(s_SceneEvents, events);
    GetSceneManager().GetRootGameObjects(dst, after);
    ASSERT_EQ(after.size(), 5u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(after[i], before[i]);
    // The moved roots follow in their old order: source root 0 lands at index 2, root 1 at 3 and
    // root 2 at 4. Their transforms must also name the destination as their scene.
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(after[2 + i], moved[i]);
        EXPECT_EQ(moved[i]->GetTransformPtr()->GetScene(), dst);
    }
    // The five objects are the original ones; the merge neither copied nor destroyed any.
    EXPECT_EQ(LiveGameObjectCount(), 5);
}

TEST_F(SceneManagerTest, DontDestroyOnLoadRefusesChildrenAndNonGameObjects)
{
    // One root with one child, so there is an object that belongs to the scene without being a
    // root.
    m_Backend.AddSceneFile("h", 1, 1);
    RuntimeScene* scene = GetSceneManager().LoadScene("h", "h", "", nullptr, 0, kSceneLoadAdditive);
    ASSERT_NE(scene, nullptr);
    dynamic_array<GameObject*> roots(kMemTempAlloc);
    GetSceneManager().GetRootGameObjects(scene, roots);
    ASSERT_EQ(roots.size(), 1u);
    Transform& child = roots[0]->GetTransformPtr()->GetChild(0);
    EXPECT_FALSE(GetSceneManager().DontDestroyOnLoad(child.GetGameObjectPtr()));
    EXPECT_FALSE(GetSceneManager().DontDestroyOnLoad(nullptr));
    EXPECT_TRUE(m_Log.Contains("DontDestroyOnLoad only work for root GameObjects or components on root GameObjects."));
    // A refused call must leave no trace in the persistent set.
    EXPECT_TRUE(GetSceneManager().GetPersistentObjects().empty());
}

// A persistent object keeps its hierarchy and the objects its components reference; objects it
// does not reach are not kept.
TEST_F(SceneManagerTest, PersistentObjectsKeepWhatTheyReference)
{
    // The class stays registered for the rest of the process, so a second run must not register it
    // again.
    if (ClassRegistry::FindClass(StrongReferrer::kClassID) == nullptr)
    {
        StrongReferrer::RegisterClass();
        ClassRegistry::RegisterAllQueued();
    }
    m_Backend.AddSceneFile("h", 3, 1);
    RuntimeScene* scene = GetSceneManager().LoadScene("h", "h", "", nullptr, 0, kSceneLoadAdditive);
    ASSERT_NE(scene, nullptr);
    dynamic_array<GameObject*> roots(kMemTempAlloc);
    GetSceneManager().GetRootGameObjects(scene, roots);
    ASSERT_EQ(roots.size(), 3u);
    // Three roots with one child each: the first is made persistent, the second is reached only
    // through the component added below, and the third is reached by nothing.
    GameObject* kept = roots[0];
    GameObject* referenced = roots[1];
    GameObject* unrelated = roots[2];
    StrongReferrer* referrer =
        static_cast<StrongReferrer*>(ClassRegistry::CreateObject(StrongReferrer::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    referrer->m_Target = referenced;
    kept->AddComponentInternal(*referrer);
    ASSERT_TRUE(GetSceneManager().DontDestroyOnLoad(kept));

    std::set<InstanceID> keep;
    GetSceneManager().CollectDontDestroyOnLoadObjects(keep);
    Transform& child = kept->GetTransformPtr()->GetChild(0);
    // The referenced object brings its transform along. Whether its child is kept is not checked
    // here.
    for (Object* o : std::vector<Object*>{kept, kept->GetTransformPtr(), &child, child.GetGameObjectPtr(), referrer, referenced,
                                          referenced->GetTransformPtr()})
        EXPECT_EQ(keep.count(o->GetInstanceID()), 1u) << o->GetName();
    EXPECT_EQ(keep.count(unrelated->GetInstanceID()), 0u);
    EXPECT_EQ(keep.count(unrelated->GetTransformPtr()->GetInstanceID()), 0u);
}

TEST_F(SceneManagerTest, ResolveSceneToLoad)
{
    SceneLoadInfo info;
    // The fixture reports three build scenes, so index 2 is the last valid one. The file names are
    // formed from the index, giving level2 and sharedassets2.assets.
    EXPECT_TRUE(GetSceneManager().ResolveSceneToLoad("", 2, info));
    EXPECT_EQ(info.scenePath, "Assets/Scene2.scene");
    EXPECT_EQ(info.sceneFile, "level2");
    EXPECT_EQ(info.sharedAssetsFile, "sharedassets2.assets");
    EXPECT_EQ(info.buildIndex, 2);

    const size_t messages = m_Log.Count();
    EXPECT_FALSE(GetSceneManager().ResolveSceneToLoad("", 3, info)) << "index equal to the build-scene count";
    EXPECT_FALSE(GetSceneManager().ResolveSceneToLoad("", -5, info));
    EXPECT_EQ(m_Log.Count(), messages) << "out-of-range indices are refused silently";

    // A request by name that finds nothing is logged, unlike a bad index without a name. The
    // message carries both the name and the index passed in.
    EXPECT_FALSE(GetSceneManager().ResolveSceneToLoad("Missing", -1, info));
    EXPECT_TRUE(m_Log.Contains("Scene 'Missing' (-1) couldn't be loaded"));
}

TEST_F(SceneManagerTest, ASecondLoadedManagerOfOneKindIsReportedAndTheFirstServesTheScene)
{
    if (ClassRegistry::FindClass(LevelSettingsStandIn::kClassID) == nullptr)
    {
        LevelSettingsStandIn::RegisterClass();
        ClassRegistry::RegisterAllQueued();
    }
    RuntimeScene* scene = GetSceneManager().CreateScene();
    LevelSettingsStandIn* first = Make<LevelSettingsStandIn>();
    LevelSettingsStandIn* second = Make<LevelSettingsStandIn>();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    ManagerRegistry& registry = GetManagerRegistry();
    // The registry is shared by the whole process, so the slot is borrowed only for the one call
    // and put back before the results are checked. No fatal assertion belongs in between, as
    // leaving early would skip the restore.
    const int saved = registry.classIDs[kFirstLevelManagerSlot];
    registry.classIDs[kFirstLevelManagerSlot] = LevelSettingsStandIn::kClassID;
    PostLoadQueue queue(kMemTempAlloc);
    // The order in the queue decides which manager serves the scene.
    queue.Add(first);
    queue.Add(second);
    const size_t before = m_Log.Count();
    GetSceneManager().RegisterLevelManagers(scene, &queue);
    registry.classIDs[kFirstLevelManagerSlot] = saved;
    // Two managers of one kind give one message, for the second alone.
    EXPECT_EQ(m_Log.Count(), before + 1);
    EXPECT_TRUE(m_Log.Contains("Multiple managers are loaded of type: LevelSettingsStandIn"));
    // levelManagers counts from the first level-manager slot, so the borrowed slot is entry 0. The
    // scene stores the manager's instance ID and not a pointer.
    EXPECT_EQ(scene->levelManagers[0], first->GetInstanceID());
}
