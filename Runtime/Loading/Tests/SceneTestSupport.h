// Scene-loading test world: an in-memory object store standing in for the persistent manager
// (files of game objects with transforms, and asset files), the immediate destroy, a console
// capture and a fixture that resets the preload manager, the scene manager and the hooks.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Loading/ObjectLoadBackend.h"
#include "Runtime/Loading/SceneLoadOperation.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Loading/Tests/LoadingObjectTestSupport.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"

struct TestFileObject
{
    int64_t pathID;
    int classID;
    int64_t parentPathID; // transforms: the parent transform's path id, 0 for a root
};

class SceneTestBackend : public ObjectLoadBackend
{
public:
    // roots game objects, each with `children` child game objects; game object k has path id
    // 2k+1 and its transform 2k+2.
    void AddSceneFile(const std::string& path, int roots, int children = 0);
    // count assets (class 150) at path ids 2..count+1.
    void AddAssetsFile(const std::string& path, int count);
    void SetReadDelayObjects(int everyN) { m_YieldEvery = everyN; }

    void ReadObjectsInBackground(const InstanceID* ids, size_t count, ObjectReadProgress& progress) override;
    void QueueAwaitingIntegration(IntegrationQueue& queue) override;
    InstanceID GetObjectInstanceID(const std::string& path, int64_t pathID) override;
    Object* ReadObject(InstanceID id) override;
    std::string GetLoadError(const std::string&) override { return std::string(); }
    void Lock() override { m_FileLock.lock(); }
    void Unlock() override { m_FileLock.unlock(); }
    void ListObjectsInFile(const std::string& path, dynamic_array<int64_t>& pathIDs, dynamic_array<int32_t>& classIDs) override;
    void ReadFileInBackground(const std::string& path, const int64_t* pathIDs, size_t count, bool sceneMode,
                              dynamic_array<InstanceID>& idsOut, ObjectReadProgress& progress) override;
    void MoveToAwakeQueue(const InstanceID* ids, size_t count, PostLoadQueue& queue) override;
    bool IsStreamLoaded(const std::string&) override { return false; }
    void CloseSerializedFile(const std::string& path) override;
    void UnloadUnusedSerializedFiles(int& closed, int& stillOpen) override;
    bool TryLockIntegration() override { return m_IntegrationLock.try_lock(); }
    void TakeObjectAwaitingIntegration(InstanceID id) override;

    std::mutex& IntegrationLock() { return m_IntegrationLock; }
    size_t PendingCount();
    // Every object this store created that is still live is destroyed.
    void DestroyAll();
    std::vector<std::string> OpenFiles();

private:
    Object* Produce(const std::string& path, const TestFileObject& desc, InstanceID id);
    void Wire(const std::string& path, const std::map<int64_t, Object*>& made);

    std::recursive_mutex m_FileLock;
    std::mutex m_IntegrationLock;
    std::mutex m_State;
    std::map<std::string, std::vector<TestFileObject>> m_Files;
    TestInstanceIDTable m_IDs;
    std::map<InstanceID, Object*> m_Pending;
    std::vector<InstanceID> m_Created;
    std::map<std::string, int> m_Open;
    InstanceID m_NextSceneID = 1000000;
    int m_YieldEvery = 0;
};

// The engine's immediate destroy, for tests: a game object takes its hierarchy along.
void DestroyObjectImmediateForTests(Object* object);

// What the installed activation hooks saw.
struct SceneHookCounts
{
    int levelWasLoaded = 0;
    int lastLevelIndex = -100;
    int physicsPostLoad = 0;
    int collectUnused = 0;
    int postCleanup = 0;
    RuntimeScene* activeAtCollect = nullptr;
};
extern SceneHookCounts g_SceneHooks;

// Console lines printed while alive (any thread).
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    int CountContaining(const std::string& text) const;
};

class SceneLoadTest : public LoadingObjectTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs frames until the operation is done; false when it did not finish in `frames`.
    bool RunFrames(PreloadManagerOperation* op, int frames = 2000);
    RuntimeScene* MakeLoadedScene(const std::string& path, int roots);
    static int LiveGameObjectCount();

    SceneTestBackend m_Backend;
    ConsoleCapture m_Console;
    LogCapture m_Log;
};
