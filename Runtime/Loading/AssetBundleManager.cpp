#include "Runtime/Loading/AssetBundleManager.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Files/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Loading/AssetBundlePersistence.h"
#include "Runtime/Objects/BaseObject.h"

namespace
{
AssetBundleManager* s_Manager = nullptr;
Mutex s_CreateMutex;

const int kCodeScriptClassID = 115;
// Dependency chains deeper than this are data errors (each level is a distinct bundle).
const int kMaxDependencyDepth = 1024;

struct PreloadSortRecord
{
    InstanceID instanceID;
    int32_t fileIndex;
    int64_t pathID;
    int32_t order;
};

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }
}

namespace
{
AssetBundlePersistence* s_Persistence = nullptr;
}
void SetAssetBundlePersistence(AssetBundlePersistence* persistence) { s_Persistence = persistence; }
AssetBundlePersistence* GetAssetBundlePersistence() { return s_Persistence; }

AssetBundleManager& GetAssetBundleManager()
{
    Mutex::AutoLock lock(s_CreateMutex);
    if (s_Manager == nullptr)
        s_Manager = new AssetBundleManager();
    return *s_Manager;
}

void DestroyAssetBundleManager()
{
    Mutex::AutoLock lock(s_CreateMutex);
    delete s_Manager;
    s_Manager = nullptr;
}

namespace
{
// Made in the start-up pass and freed in the shutdown pass: the bundles it points to do not
// outlive the runtime, so a later start must not find them in the table.
void InitAssetBundleManager(void*) { GetAssetBundleManager(); }
void CleanupAssetBundleManager(void*) { DestroyAssetBundleManager(); }
StaticInitRegistrar s_AssetBundleManagerRegistrar(&InitAssetBundleManager, &CleanupAssetBundleManager, 1, nullptr);
}

AssetBundleManager::NameTable::iterator AssetBundleManager::LowerBoundLocked(const char* name, bool& found)
{
    auto it = std::lower_bound(m_BundlesByName.begin(), m_BundlesByName.end(), name,
                               [](const std::pair<SharedConstString, AssetBundle*>& e, const char* n) { return strcmp(e.first.c_str(), n) < 0; });
    found = it != m_BundlesByName.end() && strcmp(it->first.c_str(), name) == 0;
    return it;
}

void AssetBundleManager::RegisterAssetBundle(AssetBundle* bundle)
{
    if (bundle == nullptr)
        return;
    dynamic_array<std::string> scenes(kMemTempAlloc);
    bundle->GetSceneNames(scenes);
    Mutex::AutoLock lock(m_Mutex);
    if (!bundle->m_AssetBundleName.empty())
    {
        const char* name = bundle->m_AssetBundleName.c_str();
        bool found;
        auto it = LowerBoundLocked(name, found);
        if (found)
            it->second = bundle;
        else
            m_BundlesByName.insert(it, std::make_pair(bundle->m_AssetBundleName, bundle));
    }
    for (const std::string& scene : scenes)
    {
        if (!m_BundlesByScene.emplace(scene, bundle).second)
            ReportLogMessage(FormatLogString("Level '%s' is already registered with another AssetBundle", scene.c_str()).c_str(), 0,
                             __FILE__, __LINE__, kLogModeScriptingWarning, 0);
    }
}

void AssetBundleManager::UnregisterAssetBundle(AssetBundle* bundle)
{
    if (bundle == nullptr)
        return;
    dynamic_array<std::string> scenes(kMemTempAlloc);
    bundle->GetSceneNames(scenes);
    Mutex::AutoLock lock(m_Mutex);
    if (!bundle->m_AssetBundleName.empty())
    {
        const char* name = bundle->m_AssetBundleName.c_str();
        bool found;
        auto it = LowerBoundLocked(name, found);
        if (found)
            m_BundlesByName.erase(it);
    }
    for (const std::string& scene : scenes)
    {
        auto it = m_BundlesByScene.find(scene);
        if (it != m_BundlesByScene.end() && it->second == bundle)
            m_BundlesByScene.erase(it);
    }
    // A bundle registered for scenes whose names changed since must not stay behind either.
    for (auto it = m_BundlesByScene.begin(); it != m_BundlesByScene.end();)
        it = it->second == bundle ? m_BundlesByScene.erase(it) : std::next(it);
}

AssetBundle* AssetBundleManager::FindByNameLocked(const char* name)
{
    if (name == nullptr)
        return nullptr;
    bool found;
    auto it = LowerBoundLocked(name, found);
    return found ? it->second : nullptr;
}

AssetBundle* AssetBundleManager::FindByName(const char* name)
{
    Mutex::AutoLock lock(m_Mutex);
    return FindByNameLocked(name);
}

std::string AssetBundleManager::GetStreamedScenePath(const std::string& sceneName)
{
    Mutex::AutoLock lock(m_Mutex);
    auto it = m_BundlesByScene.find(sceneName);
    if (it == m_BundlesByScene.end())
        return std::string();
    ArchiveStorageReader* reader = it->second->m_ArchiveReader;
    if (reader == nullptr || !reader->IsDirectoryKnown() || reader->Nodes().empty())
        return std::string();
    return JoinPath(GetArchiveMountPath(reader->Nodes()[0].path), "BuildPlayer-" + sceneName);
}

size_t AssetBundleManager::GetNameCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_BundlesByName.size();
}

size_t AssetBundleManager::GetSceneCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_BundlesByScene.size();
}

void AssetBundleManager::Clear()
{
    Mutex::AutoLock lock(m_Mutex);
    m_BundlesByName.clear();
    m_BundlesByScene.clear();
}

AssetBundle* AssetBundleManager::FindDependencyBundleContainingLocked(const std::vector<SharedConstString>& dependencies, InstanceID id,
                                                                      dynamic_array<InstanceID>& preload)
{
    for (const SharedConstString& name : dependencies)
    {
        AssetBundle* bundle = FindByNameLocked(name.c_str());
        if (bundle != nullptr && bundle->CollectPreloadForAsset(id, preload))
            return bundle;
    }
    return nullptr;
}

void AssetBundleManager::CollectDependencyPreloadLocked(const std::vector<SharedConstString>& dependencies, const dynamic_array<InstanceID>& ids,
                                                        std::set<int32_t>& collected, int depth)
{
    dynamic_array<InstanceID> preload(kMemTempAlloc);
    for (InstanceID id : ids)
    {
        if (!collected.insert(id).second)
            continue;
        AssetBundle* bundle = FindDependencyBundleContainingLocked(dependencies, id, preload);
        if (bundle != nullptr && depth < kMaxDependencyDepth)
        {
            // The bundle's own list is copied: the walk may come back to this bundle.
            std::vector<SharedConstString> next = bundle->m_Dependencies;
            CollectDependencyPreloadLocked(next, preload, collected, depth + 1);
        }
        preload.clear();
    }
}

void AssetBundleManager::CollectPreloadData(const std::vector<SharedConstString>& dependencies, bool scriptsOnly, dynamic_array<InstanceID>& preload)
{
    if (preload.empty())
        return;
    dynamic_array<InstanceID> ids(kMemTempAlloc);
    if (dependencies.empty())
        ids = preload;
    else
    {
        std::set<int32_t> collected;
        {
            Mutex::AutoLock lock(m_Mutex);
            CollectDependencyPreloadLocked(dependencies, preload, collected, 0);
        }
        ids.reserve(collected.size());
        for (int32_t id : collected)
            ids.push_back(id);
    }

    AssetBundlePersistence* pm = GetAssetBundlePersistence();
    std::vector<PreloadSortRecord> records;
    records.reserve(ids.size());
    for (InstanceID id : ids)
    {
        PreloadSortRecord r = {id, 0, 0, 0};
        int classID = pm != nullptr ? pm->GetSerializedClassID(id) : 0;
        if (pm == nullptr || !pm->FindFileAndPathID(id, r.fileIndex, r.pathID))
        {
            r.fileIndex = 0;
            r.pathID = 0;
        }
        if (classID == kCodeScriptClassID)
            r.order = -1;
        else if (scriptsOnly)
            continue;
        records.push_back(r);
    }
    std::sort(records.begin(), records.end(), [](const PreloadSortRecord& a, const PreloadSortRecord& b) {
        if (a.order != b.order)
            return a.order < b.order;
        if (a.fileIndex != b.fileIndex)
            return a.fileIndex < b.fileIndex;
        return a.pathID < b.pathID;
    });
    preload.resize_uninitialized(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        preload[i] = records[i].instanceID;
}

// ---------------------------------------------------------------------------------------
// Mount helpers
// ---------------------------------------------------------------------------------------
std::string GetArchiveFolderPrefix(const std::string& nodePath)
{
    if (StartsWith(nodePath, "CustomAssetBundle") || StartsWith(nodePath, "CAB"))
        return nodePath + "/";
    if (StartsWith(nodePath, "BuildPlayer"))
        return RemoveFileExtension(ExtractFileName(nodePath)) + "/";
    return std::string();
}

std::string GetArchiveMountPath(const std::string& nodePath) { return "archive:/" + GetArchiveFolderPrefix(nodePath); }

bool IsSerializedFileExtension(const std::string& path)
{
    std::string extension = GetFileExtension(path);
    return extension.empty() || extension == "assets" || extension == "sharedAssets";
}

void UnloadSerializedFiles(const std::vector<std::string>& paths)
{
    AssetBundlePersistence* pm = GetAssetBundlePersistence();
    if (pm == nullptr)
        return;
    for (const std::string& path : paths)
        pm->UnloadStream(path);
}

// ---------------------------------------------------------------------------------------
// Unloading
// ---------------------------------------------------------------------------------------
void UnloadAssetBundleStorage(AssetBundle* bundle, bool unloadAllObjects)
{
    if (bundle == nullptr)
        return;
    const InstanceID bundleID = bundle->GetInstanceID();
    GetAssetBundleManager().UnregisterAssetBundle(bundle);
    ArchiveStorageReader* reader = bundle->m_ArchiveReader;
    if (reader == nullptr)
    {
        ErrorString("Resource file has already been unloaded.");
        return;
    }
    const std::string folder = bundle->m_DataFolder;
    const bool cached = bundle->m_DataFolderIsCached;

    std::vector<std::string> files;
    if (!reader->Nodes().empty())
    {
        const std::string mount = GetArchiveMountPath(reader->Nodes()[0].path);
        for (const ArchiveNode& node : reader->Nodes())
            if (node.flags & kArchiveNodeSerializedFile)
                files.push_back(JoinPath(mount, node.path));
    }

    AssetBundlePersistence* pm = GetAssetBundlePersistence();
    if (pm != nullptr)
    {
        for (const std::string& path : files)
        {
            if (unloadAllObjects)
            {
                std::set<int32_t> ids;
                pm->CollectLiveInstanceIDsOfFile(path, ids);
                ObjectRegistryAutoLock lock;
                for (int32_t id : ids)
                {
                    // The bundle object itself is destroyed below, once.
                    if (id == bundleID)
                        continue;
                    if (Object* o = Object::FindLiveObjectLocked(id))
                        Object::DestroyWithoutNotify(o);
                }
            }
            pm->ForgetFileInstanceIDs(path);
        }
    }

    bundle->m_ArchiveReader = nullptr;
    bundle->m_DataFolder.clear();
    Object::DestroyAndFree(bundle);

    UnloadSerializedFiles(files);
    GetAssetBundleFileSystem()->RemoveArchive(reader);
    reader->Release(kMemFile);

    if (!folder.empty())
    {
        if (cached)
        {
            if (Cache* cache = GetCachingManager().GetCurrentCache())
                cache->MarkNotInUse(folder);
        }
        else
            DeleteFileOrDirectory(folder.c_str());
    }
}
