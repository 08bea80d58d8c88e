// A scene written with the test writer, holding game objects with managed behaviours, loads
// through the persistent manager: each behaviour is bound to an instance of its script's class
// before its data is read, and its script's fields are read into that instance.
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SceneLoadingBridge.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/Tests/EngineObjectTransfer.h"
#include "Runtime/Scripting/Tests/ScriptBindingTestClasses.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "Runtime/Serialization/PersistentReferenceMapper.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

using namespace Vantix;

namespace
{
// Maps the written objects' instance ids to their path ids in the one file.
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
}

class SceneWithBehavioursTests : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        ScriptingFixture::SetUp();
        Fleet::RegisterClasses();
        char pattern[] = "/tmp/zavel-scene-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        CreatePersistentManager();
    }
    void TearDown() override
    {
        ScriptingFixture::TearDown();
        CleanupPersistentManager();
        std::filesystem::remove_all(m_Dir);
    }

    // Script assets at path ids 1 (Cab) and 2 (BrokenCab); per taxi k a game object (10k), its
    // transform (10k+1) and a Cab behaviour (10k+2) with speed 40 + k and 100k updates; the last
    // taxi's behaviour runs BrokenCab with speed 5.
    std::string WriteScene(int taxis)
    {
        PathMapper mapper;
        CodeScript* cab = Make<CodeScript>("Cab");
        cab->Init("", "Cab", "Fleet", "Assembly-CSharp.dll", false);
        cab->PostLoadActivate(4);
        CodeScript* broken = Make<CodeScript>("BrokenCab");
        broken->Init("", "BrokenCab", "Fleet", "Assembly-CSharp.dll", false);
        broken->PostLoadActivate(4);
        mapper.pathOf[cab->GetInstanceID()] = 1;
        mapper.pathOf[broken->GetInstanceID()] = 2;
        SerializedFileWriter::Settings settings;
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        writer.AddScriptType(0, 1);
        writer.AddScriptType(0, 2);
        std::vector<Object*> objects;
        for (int k = 1; k <= taxis; ++k)
        {
            GameObject* go = Make<GameObject>(("Taxi" + std::to_string(k)).c_str());
            Transform* t = Make<Transform>();
            CodeBehaviour* b = Make<CodeBehaviour>();
            go->AddComponentInternal(*t);
            go->AddComponentInternal(*b);
            go->SetSelfActiveInternal(true);
            b->SetScript(PPtr<CodeScript>(k == taxis ? broken : cab));
            if (k == taxis)
                reinterpret_cast<Fleet::BrokenCab*>(b->GetInstance())->speed = 5;
            else
            {
                reinterpret_cast<Fleet::Cab*>(b->GetInstance())->speed = 40 + k;
                reinterpret_cast<Fleet::Cab*>(b->GetInstance())->updates = 100 * k;
            }
            mapper.pathOf[go->GetInstanceID()] = 10 * k;
            mapper.pathOf[t->GetInstanceID()] = 10 * k + 1;
            mapper.pathOf[b->GetInstanceID()] = 10 * k + 2;
            objects.insert(objects.end(), {go, t, b});
        }
        SetPersistentReferenceMapper(&mapper);
        ThroughEntryPoints cabWriter{*cab}, brokenWriter{*broken};
        writer.AddObject(1, CodeScript::kClassID, cabWriter);
        writer.AddObject(2, CodeScript::kClassID, brokenWriter);
        for (size_t i = 0; i < objects.size(); i += 3)
        {
            const int k = int(i / 3) + 1;
            ThroughEntryPoints go{*objects[i]}, t{*objects[i + 1]}, b{*objects[i + 2]};
            writer.AddObject(10 * k, GameObject::kClassID, go);
            writer.AddObject(10 * k + 1, Transform::kClassID, t);
            writer.AddObject(10 * k + 2, CodeBehaviour::kClassID, b, int16_t(k == taxis ? 1 : 0));
        }
        SetPersistentReferenceMapper(&GetPersistentManager());
        // The sources go away: what is loaded comes from the file alone.
        for (size_t i = 0; i < objects.size(); i += 3)
        {
            Object::DestroyAndFree(objects[i + 2]);
            Object::DestroyAndFree(objects[i + 1]);
            Object::DestroyAndFree(objects[i]);
        }
        Object::DestroyAndFree(cab);
        Object::DestroyAndFree(broken);
        m_Created.clear();
        std::string path = m_Dir + "/level0";
        EXPECT_TRUE(writer.WriteFile(path));
        return path;
    }
    Object* Load(const std::string& path, int64_t pathID)
    {
        Object* o = Object::FindOrLoadByInstanceID(GetPersistentManager().GetInstanceIDForPath(path.c_str(), pathID));
        return o;
    }
    void TrackLoaded()
    {
        dynamic_array<Object*> all(kMemTempAlloc);
        Object::FindAllObjectsOfClass(0, all, false);
        for (Object* o : all)
            if (o != static_cast<Object*>(m_Manager))
                Track(o->GetInstanceID());
    }

    std::string m_Dir;
};

TEST_F(SceneWithBehavioursTests, LoadedBehavioursAreBoundToInstancesOfTheirScriptAndRun)
{
    const std::string path = WriteScene(3);
    ASSERT_EQ(GetRegisteredScriptCacheCount(), 0u);
    LogRecorder log;
    // The player's scripts come with the global managers, before any scene.
    auto* cabScript = static_cast<CodeScript*>(Load(path, 1));
    auto* brokenScript = static_cast<CodeScript*>(Load(path, 2));
    ASSERT_NE(cabScript, nullptr);
    ASSERT_NE(brokenScript, nullptr);
    EXPECT_EQ(cabScript->GetClass(), ClassOf<Fleet::Cab>());

    std::vector<CodeBehaviour*> behaviours;
    for (int k = 1; k <= 3; ++k)
    {
        auto* go = static_cast<GameObject*>(Load(path, 10 * k));
        ASSERT_NE(go, nullptr);
        EXPECT_EQ(go->GetName(), "Taxi" + std::to_string(k));
        auto* b = static_cast<CodeBehaviour*>(go->GetComponentByExactClassID(CodeBehaviour::kClassID));
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->IsPersistent());
        EXPECT_EQ(&b->GetGameObject(), go);
        behaviours.push_back(b);
    }
    TrackLoaded();

    for (int k = 0; k < 2; ++k)
    {
        auto* cab = reinterpret_cast<Fleet::Cab*>(behaviours[(size_t)k]->GetInstance());
        ASSERT_NE(cab, nullptr);
        EXPECT_EQ(cab->klass, ClassOf<Fleet::Cab>());
        EXPECT_EQ(cab->m_CachedPtr, behaviours[(size_t)k]);
        // The script's fields were read into the instance the behaviour got before its data.
        EXPECT_EQ(cab->speed, 40 + k + 1);
        EXPECT_EQ(cab->updates, 100 * (k + 1));
        EXPECT_EQ(behaviours[(size_t)k]->GetScript(), cabScript);
    }
    // One cache per class, shared by the script and its behaviours.
    EXPECT_EQ(behaviours[0]->GetScriptCache(), cabScript->GetScriptCache());
    EXPECT_EQ(GetRegisteredScriptCacheCount(), 2u);
    // The broken constructor was reported once, and the behaviour stays bound.
    EXPECT_EQ(log.Count("no fuel"), 1);
    ASSERT_NE(behaviours[2]->GetInstance(), nullptr);
    EXPECT_EQ(reinterpret_cast<Fleet::BrokenCab*>(behaviours[2]->GetInstance())->speed, 5);
}

TEST_F(SceneWithBehavioursTests, ABehaviourWhoseScriptIsNotLoadedKeepsItsDataAndHasNoInstance)
{
    const std::string path = WriteScene(1);
    LogRecorder log;
    auto* go = static_cast<GameObject*>(Load(path, 10));
    ASSERT_NE(go, nullptr);
    TrackLoaded();
    auto* b = static_cast<CodeBehaviour*>(go->GetComponentByExactClassID(CodeBehaviour::kClassID));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetInstance(), nullptr);
    EXPECT_EQ(b->GetScriptReference().GetInstanceID(), GetPersistentManager().GetInstanceIDForPath(path.c_str(), 2));
    EXPECT_GE(log.Count("The referenced script on this Behaviour"), 1);
    GetBehaviourManager().Update(); // nothing to call, nothing to crash
}

// The player's way: the scene manager loads the file on the loading thread (which produces the
// behaviours and reads their fields there) and integrates it on the main thread, where the
// behaviours are awoken and join the update passes of their class's methods.
TEST_F(SceneWithBehavioursTests, ASceneLoadedByTheSceneManagerRunsItsBehaviours)
{
    const std::string path = WriteScene(3);
    InstallSceneLoadingBridge(GetPersistentManager());
    GetPersistentManager().SetPathRemap("level0", path);
    LogRecorder log;
    RuntimeScene* scene = GetSceneManager().LoadScene("Assets/Level0.scene", "level0", "", nullptr, 0, kSceneLoadAdditive);
    ASSERT_NE(scene, nullptr);
    for (int i = 0; i < 2000 && GetPreloadManager()->HasPendingOperations(); ++i)
        GetPreloadManager()->UpdateFrame();
    TrackLoaded();

    dynamic_array<Object*> found(kMemTempAlloc);
    Object::FindAllObjectsOfClass(CodeBehaviour::kClassID, found, true);
    ASSERT_EQ(found.size(), 3u);
    std::vector<Fleet::Cab*> cabs;
    for (Object* o : found)
    {
        auto* b = static_cast<CodeBehaviour*>(o);
        EXPECT_FALSE(b->IsPersistent());
        ASSERT_NE(b->GetInstance(), nullptr);
        if (Scripting::GetObjectClass(b->GetInstance()) == ClassOf<Fleet::Cab>())
            cabs.push_back(reinterpret_cast<Fleet::Cab*>(b->GetInstance()));
    }
    ASSERT_EQ(cabs.size(), 2u);
    EXPECT_EQ(log.Count("no fuel"), 1);
    const int before0 = cabs[0]->updates, before1 = cabs[1]->updates;
    EXPECT_EQ(before0 % 100, 0); // the stored values, read on the loading thread
    GetBehaviourManager().Update();
    GetBehaviourManager().Update();
    EXPECT_EQ(cabs[0]->updates, before0 + 2);
    EXPECT_EQ(cabs[1]->updates, before1 + 2);

    ReleasePreloadManager();
    UninstallSceneLoadingBridge();
}
