// A managed behaviour in a scene uses the API end to end: it finds objects, gets components,
// starts a coroutine that waits, loads a scene additively from a serialized file through the
// preload manager and the persistent manager, looks at what the scene brought and logs.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Tests/CoreTestScripts.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Loading/SceneLoadingBridge.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "Runtime/Serialization/PersistentReferenceMapper.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{
struct PathMapper : PersistentReferenceMapper
{
    std::map<InstanceID, int64_t> pathOf;
    int32_t FileAndPathIDToInstanceID(int32_t, int64_t) override { return 0; }
    PPtrIDs InstanceIDToFileAndPathID(int32_t id) override
    {
        PPtrIDs ids;
        auto it = pathOf.find(id);
        if (it != pathOf.end())
            ids.pathID = it->second;
        return ids;
    }
};

int BuildSceneCount() { return 2; }
std::string BuildScenePath(int index) { return "Assets/Level" + std::to_string(index) + ".scene"; }
int BuildSceneIndexByName(const std::string& name) { return name == "Level0" ? 0 : name == "Level1" ? 1 : -1; }
} // namespace

class CoreEndToEndTests : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        Depot::RegisterClasses();
        Depot::Journal().clear();
        char pattern[] = "/tmp/zavel-api-scene-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        CreatePersistentManager();
        InstallSceneLoadingBridge(GetPersistentManager());
        SceneManagerHooks hooks = GetSceneManagerHooks();
        m_SavedHooks = hooks;
        hooks.getBuildSceneCount = &BuildSceneCount;
        hooks.getBuildScenePath = &BuildScenePath;
        hooks.getBuildSceneIndexByName = &BuildSceneIndexByName;
        SetSceneManagerHooks(hooks);
        WriteLevel1();
    }
    void TearDown() override
    {
        ReleasePreloadManager();
        CoreApiFixture::TearDown();
        SetSceneManagerHooks(m_SavedHooks);
        UninstallSceneLoadingBridge();
        CleanupPersistentManager();
        std::filesystem::remove_all(m_Dir);
    }

    // "level1": one root game object "Garage" with its transform; its shared assets are empty.
    void WriteLevel1()
    {
        PathMapper mapper;
        GameObject* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        go->SetDefaultValues();
        go->SetName("Garage");
        Transform* t = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        t->SetDefaultValues();
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        mapper.pathOf[go->GetInstanceID()] = 1;
        mapper.pathOf[t->GetInstanceID()] = 2;
        PersistentReferenceMapper* previous = GetPersistentReferenceMapper();
        SetPersistentReferenceMapper(&mapper);
        SerializedFileWriter writer;
        writer.AddObject(1, GameObject::kClassID, *go);
        writer.AddObject(2, Transform::kClassID, *t);
        SetPersistentReferenceMapper(previous);
        ASSERT_TRUE(writer.WriteFile(m_Dir + "/level1"));
        SerializedFileWriter empty;
        ASSERT_TRUE(empty.WriteFile(m_Dir + "/sharedassets1.assets"));
        go->GetComponentContainerInternal().clear();
        Object::DestroyAndFree(t);
        Object::DestroyAndFree(go);
        for (const char* name : {"level1", "sharedassets1.assets"})
            GetPersistentManager().SetPathRemap(name, m_Dir + "/" + name);
    }

    // One frame of the loop with the preload manager's step in it.
    void LoopFrame()
    {
        GetPreloadManager()->UpdateFrame();
        Frame();
    }

    std::string m_Dir;
    SceneManagerHooks m_SavedHooks;
};

TEST_F(CoreEndToEndTests, BehaviourFindsObjectsRunsACoroutineAndLoadsASceneAdditively)
{
    // The first scene, with the dispatcher, a cab and a meter in it.
    ZE::SceneManagement::Scene level0 = ZE::SceneManagement::SceneManager::CreateScene(Str("Level0"));
    GetSceneManager().GetSceneByHandle(level0.get_handle())->loadingState = kSceneLoaded;
    ZE::SceneManagement::SceneManager::SetActiveScene(level0);
    GameObject* depot = MakeGameObject("Depot");
    GameObject* cab = MakeGameObject("Cab");
    Add<Depot::Meter>(cab);
    Ref<Depot::Cab> cabScript = Add<Depot::Cab>(cab);
    Ref<Depot::Dispatcher> dispatcher = Add<Depot::Dispatcher>(depot);
    for (GameObject* go : {depot, cab})
        ZE::SceneManagement::SceneManager::MoveGameObjectToScene(Wrapper<ZE::GameObject>(go), level0);

    dispatcher->StartCoroutine(Str("Run"));
    EXPECT_EQ(Depot::Journal(), (std::vector<std::string>{"Honk", "meters 1"}));
    EXPECT_EQ(cabScript->honks, 1);
    // The file is read on the loading thread: frames go on until the coroutine is through.
    for (int i = 0; i < 5000 && Depot::Journal().size() < 5; ++i)
    {
        LoopFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Depot::Journal(), (std::vector<std::string>{"Honk", "meters 1", "loading", "loaded done", "scenes 2, roots 1, garage in Level1"}));
    EXPECT_EQ(m_Log.Count("dispatched"), 1);
    // The first scene is still there and still active.
    EXPECT_TRUE(ZE::GameObject::Find(Str("Depot")) != nullptr);
    EXPECT_EQ(ZE::SceneManagement::SceneManager::get_sceneCount(), 2);
    EXPECT_TRUE(level0.get_isLoaded());
}
