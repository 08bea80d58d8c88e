// Helpers of the bundle and resource tests: bundle archives written with the archive writer, and
// a small object store standing in for the persistent manager behind the two narrow interfaces
// the engine code uses (the object model's provider and the bundle persistence). A serialized
// file is represented by a key text stored as the node's bytes; the store reads those bytes
// through the engine's file system (so "archive:/" mounts are exercised) and creates the objects
// the test declared for that key.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Loading/AssetBundlePersistence.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/Tests/LoadingObjectTestSupport.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"
#include "Runtime/Objects/PersistentObjectProvider.h"

struct TestObjectSpec
{
    int64_t pathID;
    int classID;
    std::function<void(Object&)> init;
};

struct TestFileSpec
{
    std::vector<TestObjectSpec> objects;
    bool typeTrees = true;
    std::vector<AssetBundleFileType> types;
};

struct TestNode
{
    std::string path;
    std::string data;
    uint32_t flags = 4;
};

// Writes an archive (compression 0 stored, 2 LZ4); false on failure.
bool WriteBundleArchive(const std::string& path, const std::vector<TestNode>& nodes, int compression = 0);
std::vector<uint8_t> ReadBytes(const std::string& path);

class TestObjectStore : public PersistentObjectProvider, public AssetBundlePersistence
{
public:
    // Content key -> objects. A file whose bytes are not a defined key cannot be opened.
    void Define(const std::string& key, const TestFileSpec& spec);
    // A file that is open from the start (resource files).
    void OpenStaticFile(const std::string& path, const std::string& key);

    InstanceID IDFor(const std::string& path, int64_t pathID);
    int ReadCount() const { return m_Reads; }
    // Files opened through LoadExternalStream and still open.
    std::vector<std::string> OpenFiles();

    // PersistentObjectProvider
    Object* LoadObject(InstanceID id) override;
    Object* GetOrCreateObject(InstanceID id) override;
    Object* FindReadPendingObject(InstanceID) override { return nullptr; }
    bool IsObjectLoadable(InstanceID id) override;
    void MakeObjectUnpersistent(InstanceID id, int mode) override;
    InstanceID GetInstanceIDForPath(const char* path, int64_t pathID) override { return IDFor(path, pathID); }

    // AssetBundlePersistence
    void Lock() override { m_Mutex.lock(); }
    void Unlock() override { m_Mutex.unlock(); }
    bool IsStreamLoaded(const std::string& path) override;
    bool LoadExternalStream(const std::string& path) override;
    void UnloadStream(const std::string& path) override;
    int GetClassIDForPath(const std::string& path, int64_t pathID) override;
    InstanceID GetInstanceIDForPath(const std::string& path, int64_t pathID) override { return IDFor(path, pathID); }
    int GetSerializedClassID(InstanceID id) override;
    bool FindFileAndPathID(InstanceID id, int32_t& fileIndex, int64_t& pathID) override;
    void CollectLiveInstanceIDsOfFile(const std::string& path, std::set<int32_t>& out) override;
    void ForgetFileInstanceIDs(const std::string& path) override;
    bool GetFileTypes(const std::string& path, bool& hasTypeTrees, std::vector<AssetBundleFileType>& types) override;
    void LoadObjects(const InstanceID* ids, size_t count) override;

private:
    const TestObjectSpec* FindSpecLocked(const std::string& path, int64_t pathID);
    const TestObjectSpec* SpecOfLocked(InstanceID id);

    std::recursive_mutex m_Mutex;
    std::map<std::string, TestFileSpec> m_Specs;
    std::map<std::string, std::string> m_OpenFiles; // path -> key
    TestInstanceIDTable m_IDs;
    std::map<std::string, int32_t> m_FileIndex;
    int m_Reads = 0;
};

// Class registry, a fresh store installed as provider and persistence, a scratch folder with the
// download cache below it; everything is reset at the end.
class BundleTest : public LoadingObjectTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::string PathOf(const std::string& name) const;
    // Runs the preload manager's frames until the operation is done (bounded).
    bool WaitUntilDone(PreloadManagerOperation* op);

    ScratchFolder m_Scratch;
    TestObjectStore m_Store;
};
