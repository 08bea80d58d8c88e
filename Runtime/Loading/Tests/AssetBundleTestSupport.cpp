#include "Runtime/Loading/Tests/AssetBundleTestSupport.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Files/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/Archive/ArchiveStorageWriter.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleLoading.h"
#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/BackgroundWorkers.h"
#include "Runtime/Loading/CacheFiles.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Loading/PreloadManager.h"

bool WriteBundleArchive(const std::string& path, const std::vector<TestNode>& nodes, int compression)
{
    ArchiveStorageWriter w;
    if (!w.Open(path.c_str(), true, false) || !w.BeginBlock(compression, 1, 0x20000))
        return false;
    uint64_t offset = 0;
    for (const TestNode& n : nodes)
    {
        if (!w.AddData(n.data.data(), n.data.size()) || !w.AddNode(n.path.c_str(), n.flags, offset, n.data.size()))
            return false;
        offset += n.data.size();
    }
    uint32_t crc = 0;
    return w.Finish(&crc);
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

void TestObjectStore::Define(const std::string& key, const TestFileSpec& spec)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Specs[key] = spec;
}

void TestObjectStore::OpenStaticFile(const std::string& path, const std::string& key)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_OpenFiles[path] = key;
}

InstanceID TestObjectStore::IDFor(const std::string& path, int64_t pathID)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_FileIndex.emplace(path, (int32_t)m_FileIndex.size() + 1);
    return m_IDs.IDFor(path, pathID);
}

const TestObjectSpec* TestObjectStore::SpecOfLocked(InstanceID id)
{
    const TestInstanceIDTable::Key* key = m_IDs.Find(id);
    return key != nullptr ? FindSpecLocked(key->first, key->second) : nullptr;
}

std::vector<std::string> TestObjectStore::OpenFiles()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    std::vector<std::string> out;
    for (const auto& f : m_OpenFiles)
        out.push_back(f.first);
    return out;
}

const TestObjectSpec* TestObjectStore::FindSpecLocked(const std::string& path, int64_t pathID)
{
    auto file = m_OpenFiles.find(path);
    if (file == m_OpenFiles.end())
        return nullptr;
    auto spec = m_Specs.find(file->second);
    if (spec == m_Specs.end())
        return nullptr;
    for (const TestObjectSpec& o : spec->second.objects)
        if (o.pathID == pathID)
            return &o;
    return nullptr;
}

Object* TestObjectStore::LoadObject(InstanceID id)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (Object* live = Object::FindLiveObjectLocked(id))
        return live;
    const TestObjectSpec* spec = SpecOfLocked(id);
    if (spec == nullptr)
        return nullptr;
    Object* o = ClassRegistry::CreateObject(spec->classID, id, kMemBaseObject, kCreateObjectDefault);
    if (o == nullptr)
        return nullptr;
    o->SetDefaultValues();
    if (spec->init)
        spec->init(*o);
    o->SetIsPersistent(true);
    ++m_Reads;
    return o;
}

Object* TestObjectStore::GetOrCreateObject(InstanceID id) { return LoadObject(id); }

bool TestObjectStore::IsObjectLoadable(InstanceID id)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return SpecOfLocked(id) != nullptr;
}

void TestObjectStore::MakeObjectUnpersistent(InstanceID id, int)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_IDs.Forget(id);
}

bool TestObjectStore::IsStreamLoaded(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_OpenFiles.count(path) != 0;
}

bool TestObjectStore::LoadExternalStream(const std::string& path)
{
    File file;
    if (!file.Open(path.c_str(), kFileModeRead, 0))
        return false;
    std::string bytes(file.GetFileLength(), '\0');
    const uint64_t got = bytes.empty() ? 0 : file.Read(&bytes[0], bytes.size());
    file.Close();
    if (got != bytes.size())
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Specs.count(bytes) == 0 || m_OpenFiles.count(path) != 0)
        return false;
    m_OpenFiles[path] = bytes;
    return true;
}

void TestObjectStore::UnloadStream(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_OpenFiles.erase(path);
}

int TestObjectStore::GetClassIDForPath(const std::string& path, int64_t pathID)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const TestObjectSpec* spec = FindSpecLocked(path, pathID);
    return spec != nullptr ? spec->classID : 0;
}

int TestObjectStore::GetSerializedClassID(InstanceID id)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const TestObjectSpec* spec = SpecOfLocked(id);
    return spec != nullptr ? spec->classID : 0;
}

bool TestObjectStore::FindFileAndPathID(InstanceID id, int32_t& fileIndex, int64_t& pathID)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const TestInstanceIDTable::Key* key = m_IDs.Find(id);
    if (key == nullptr)
        return false;
    fileIndex = m_FileIndex[key->first];
    pathID = key->second;
    return true;
}

void TestObjectStore::CollectLiveInstanceIDsOfFile(const std::string& path, std::set<int32_t>& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    for (const auto& w : m_IDs.where)
        if (w.second.first == path && Object::FindLiveObjectLocked(w.first) != nullptr)
            out.insert(w.first);
}

void TestObjectStore::ForgetFileInstanceIDs(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_IDs.ForgetFile(path);
}

bool TestObjectStore::GetFileTypes(const std::string& path, bool& hasTypeTrees, std::vector<AssetBundleFileType>& types)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto file = m_OpenFiles.find(path);
    if (file == m_OpenFiles.end())
        return false;
    const TestFileSpec& spec = m_Specs[file->second];
    hasTypeTrees = spec.typeTrees;
    types = spec.types;
    return true;
}

void TestObjectStore::LoadObjects(const InstanceID* ids, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        LoadObject(ids[i]);
}

void BundleTest::SetUp()
{
    LoadingObjectTest::SetUp();
    CreateFileSystem();
    SetLibraryFolderForTests(m_Scratch.Path());
    SetPersistentObjectProvider(&m_Store);
    SetAssetBundlePersistence(&m_Store);
}

void BundleTest::TearDown()
{
    if (PreloadManager* pm = GetPreloadManagerIfExists())
        pm->WaitForAll();
    DestroyBackgroundWorkers();
    if (PreloadManager* pm = GetPreloadManagerIfExists())
        pm->WaitForAll();
    // The loading thread must not outlive the test's file systems and objects.
    StopPreloadManager();
    ReleasePreloadManager();
    // Bundles still loaded are unloaded with their objects.
    dynamic_array<Object*> bundles(kMemTempAlloc);
    Object::FindAllObjectsOfClass(142, bundles, false);
    for (Object* b : bundles)
        UnloadAssetBundleStorage(static_cast<AssetBundle*>(b), true);
    LoadingObjectTest::TearDown();
    dynamic_array<Object*> left(kMemTempAlloc);
    Object::FindAllObjectsOfClass(0, left, false);
    for (Object* o : left)
        if (o->IsPersistent())
            Object::DestroyAndFree(o);
    SetAssetBundlePersistence(nullptr);
    SetPersistentObjectProvider(nullptr);
    DestroyAssetBundleManager();
    DestroyCachingManager();
    SetLibraryFolderForTests("");
    SetAssetBundleLoadingHooks(AssetBundleLoadingHooks());
    DestroyAssetBundleFileSystem();
    DestroyFileSystem();
}

std::string BundleTest::PathOf(const std::string& name) const { return JoinPath(m_Scratch.Path(), name); }

bool BundleTest::WaitUntilDone(PreloadManagerOperation* op)
{
    for (int i = 0; i < 20000 && !op->IsDone(); ++i)
    {
        GetPreloadManager()->UpdateFrame();
        GetBackgroundWorkers().RunMainThreadCallbacks();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return op->IsDone();
}
