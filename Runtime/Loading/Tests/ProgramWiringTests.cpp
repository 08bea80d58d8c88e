// Connections the program makes itself, without a test installing anything: an asynchronous
// operation reaches the object model for its waiting coroutine, and a scene load reads its
// preload list in the asset-bundle manager's order.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/AssetBundlePersistence.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/SceneLoadOperation.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Loading/Tests/SceneTestSupport.h"

namespace
{
struct ResumeRecord
{
    Object* resumedWith = nullptr;
    int resumes = 0, cleanups = 0;
};

class PlainOperation : public AsyncOperation
{
public:
    bool IsDone() override { return true; }
    float GetProgress() override { return 1.0f; }
};

void Resume(Object* behaviour, void* data)
{
    ResumeRecord* r = static_cast<ResumeRecord*>(data);
    r->resumedWith = behaviour;
    ++r->resumes;
}
void Cleanup(void* data) { ++static_cast<ResumeRecord*>(data)->cleanups; }
}

class ProgramWiringTest : public LoadingObjectTest
{
};

// No hooks installed: the waiting behaviour is known by its own instance id and found again
// through the object model, so the coroutine resumes; once the behaviour is gone it is only
// cleaned up.
TEST_F(ProgramWiringTest, AsyncOperationResumesTheWaitingBehaviourThroughTheObjectModel)
{
    SetAsyncOperationObjectHooks(AsyncOperationObjectHooks());
    PreloadData* behaviour = Make<PreloadData>();
    ASSERT_NE(behaviour, nullptr);

    PlainOperation* op = new PlainOperation();
    ResumeRecord record;
    op->SetCoroutineCallback(&Resume, behaviour, &record, &Cleanup);
    EXPECT_EQ(op->GetCoroutineBehaviourID(), behaviour->GetInstanceID());
    op->InvokeCoroutine();
    EXPECT_EQ(record.resumes, 1);
    EXPECT_EQ(record.resumedWith, behaviour);
    EXPECT_EQ(record.cleanups, 1);

    ResumeRecord gone;
    op->SetCoroutineCallback(&Resume, behaviour, &gone, &Cleanup);
    Object::DestroyAndFree(behaviour);
    op->InvokeCoroutine();
    EXPECT_EQ(gone.resumes, 0);
    EXPECT_EQ(gone.cleanups, 1);
    EXPECT_FALSE(op->HasCoroutineCallback());
    op->Release();
}

namespace
{
// Records the order in which the first batch of objects (the scene's preload list) is read.
class RecordingSceneBackend : public SceneTestBackend
{
public:
    void ReadObjectsInBackground(const InstanceID* ids, size_t count, ObjectReadProgress& progress) override
    {
        {
            std::lock_guard<std::mutex> lock(m_OrderMutex);
            if (!m_Recorded)
                m_Order.assign(ids, ids + count);
            m_Recorded = true;
        }
        SceneTestBackend::ReadObjectsInBackground(ids, count, progress);
    }
    std::vector<InstanceID> Order()
    {
        std::lock_guard<std::mutex> lock(m_OrderMutex);
        return m_Order;
    }

private:
    std::mutex m_OrderMutex;
    std::vector<InstanceID> m_Order;
    bool m_Recorded = false;
};

// Where each asset of the shared file lies, and which one is a script, as the persistent
// manager would answer; everything else is unused by the ordering.
class OrderingPersistence : public AssetBundlePersistence
{
public:
    std::map<InstanceID, int64_t> pathIDs;
    InstanceID script = 0;

    void Lock() override {}
    void Unlock() override {}
    bool IsStreamLoaded(const std::string&) override { return false; }
    bool LoadExternalStream(const std::string&) override { return false; }
    void UnloadStream(const std::string&) override {}
    int GetClassIDForPath(const std::string&, int64_t) override { return 0; }
    InstanceID GetInstanceIDForPath(const std::string&, int64_t) override { return 0; }
    int GetSerializedClassID(InstanceID id) override { return id == script ? 115 : 150; }
    bool FindFileAndPathID(InstanceID id, int32_t& fileIndex, int64_t& pathID) override
    {
        auto it = pathIDs.find(id);
        if (it == pathIDs.end())
            return false;
        fileIndex = 1;
        pathID = it->second;
        return true;
    }
    void CollectLiveInstanceIDsOfFile(const std::string&, std::set<int32_t>&) override {}
    void ForgetFileInstanceIDs(const std::string&) override {}
    bool GetFileTypes(const std::string&, bool&, std::vector<AssetBundleFileType>&) override { return false; }
    void LoadObjects(const InstanceID*, size_t) override {}
};
}

// The scene's preload data lists its assets out of order; the load reads scripts first, then by
// file and path id, as the asset-bundle manager orders it.
TEST_F(SceneLoadTest, ScenePreloadListIsReadInTheBundleManagersOrder)
{
    RecordingSceneBackend backend;
    SetObjectLoadBackend(&backend);
    OrderingPersistence persistence;
    SetAssetBundlePersistence(&persistence);
    const std::string shared = "sharedassets1.assets";
    backend.AddSceneFile("level1", 1);
    backend.AddAssetsFile(shared, 6); // path ids 2 to 7

    PreloadData* preload = static_cast<PreloadData*>(
        ClassRegistry::CreateObject(PreloadData::kClassID, backend.GetObjectInstanceID(shared, 1), kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(preload, nullptr);
    m_Created.push_back(preload->GetInstanceID());
    for (int64_t pathID : {5, 3, 7, 2})
    {
        const InstanceID id = backend.GetObjectInstanceID(shared, pathID);
        persistence.pathIDs[id] = pathID;
        preload->m_Assets.push_back(PPtr<Object>(id));
    }
    persistence.script = backend.GetObjectInstanceID(shared, 7);

    RuntimeScene* scene = nullptr;
    LoadSceneOperation* op =
        GetSceneManager().LoadSceneAsync("Assets/One.scene", "level1", shared, nullptr, 1, kSceneLoadAdditive, false, &scene);
    ASSERT_NE(op, nullptr);
    EXPECT_TRUE(RunFrames(op));
    op->Release();

    std::vector<InstanceID> expected;
    for (int64_t pathID : {7, 2, 3, 5})
        expected.push_back(backend.GetObjectInstanceID(shared, pathID));
    EXPECT_EQ(backend.Order(), expected);

    ReleasePreloadManager();
    backend.DestroyAll();
    SetAssetBundlePersistence(nullptr);
    DestroyAssetBundleManager();
}
