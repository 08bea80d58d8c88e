/*
 * Answers lookups in two tables: a multimap from lower-case path to asset, and dependency records
 * sorted by instance id. The sort has to follow each replacement of the records, because
 * FindDependencyRecord searches them by bisection and both dependency walks rely on it. One walk
 * only lists ids for a later load, the other loads the objects as it goes.
 */
#include "Runtime/Loading/ResourceManager.h"

#include <algorithm>
#include <set>

#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Loading/AssetBundlePersistence.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(ResourceManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ResourceManager)

namespace
{
const int kCodeScriptClassID = 115;

// Tells the class without loading the object: a live object answers itself, otherwise the
// serialized data is asked, and 0 means unknown.
int ClassOfUnloaded(InstanceID id)
{
    if (Object* o = Object::FindLiveObjectLocked(id))
        return o->GetDynamicClassID();
    AssetBundlePersistence* p = GetAssetBundlePersistence();
    return p != nullptr ? p->GetSerializedClassID(id) : 0;
}
}

ResourceManager* GetResourceManager()
{
    Object* o = GetManagerRegistry().Get(kResourceManagerSlot);
    return o != nullptr && o->IsDerivedFrom(ResourceManager::kClassID) ? static_cast<ResourceManager*>(o) : nullptr;
}

ResourceManager::Range ResourceManager::FindAll(const std::string& path) const { return m_Container.equal_range(ToLowerAscii(path)); }

void ResourceManager::SortDependentAssets()
{
    // Stable, so of several records with the same id the first one stored stays in front, and that
    // is the one the lower-bound search returns.
    std::stable_sort(m_DependentAssets.begin(), m_DependentAssets.end(),
                     [](const ResourceManager_Dependency& a, const ResourceManager_Dependency& b) {
                         return a.m_Object.GetInstanceID() < b.m_Object.GetInstanceID();
                     });
}

void ResourceManager::SetDependentAssets(const std::vector<ResourceManager_Dependency>& records)
{
    m_DependentAssets = records;
    SortDependentAssets();
}

const ResourceManager_Dependency* ResourceManager::FindDependencyRecord(InstanceID id) const
{
    auto it = std::lower_bound(m_DependentAssets.begin(), m_DependentAssets.end(), id,
                               [](const ResourceManager_Dependency& r, InstanceID v) { return r.m_Object.GetInstanceID() < v; });
    return it != m_DependentAssets.end() && it->m_Object.GetInstanceID() == id ? &*it : nullptr;
}

void ResourceManager::CollectDependencies(InstanceID id, dynamic_array<InstanceID>& out) const
{
    // Depth-first pre-order without recursion: a long chain in the data cannot exhaust the stack.
    std::set<InstanceID> listed(out.begin(), out.end());
    std::vector<InstanceID> pending(1, id);
    while (!pending.empty())
    {
        InstanceID current = pending.back();
        pending.pop_back();
        // An id the caller's list already held is skipped together with its dependencies, which
        // are not walked again.
        if (!listed.insert(current).second)
            continue;
        out.push_back(current);
        // Pushed in reverse because the stack pops the last one first: if A needs B and C, C is
        // pushed before B, and the output reads A, B, C.
        if (const ResourceManager_Dependency* record = FindDependencyRecord(current))
            for (auto it = record->m_Dependencies.rbegin(); it != record->m_Dependencies.rend(); ++it)
                pending.push_back(it->GetInstanceID());
    }
}

void ResourceManager::PreloadDependencies(InstanceID id) const
{
    // The script pass still walks through records of other classes, so a script reached only
    // through a material, say, is loaded before the second pass loads that material.
    PreloadDependencyClosure(id, true);
    PreloadDependencyClosure(id, false);
}

void ResourceManager::PreloadDependencyClosure(InstanceID id, bool scriptsOnly) const
{
    struct Frame
    {
        const ResourceManager_Dependency* record;
        size_t next;
    };
    // Holds only ids that have a record and were entered; this is what ends the walk on a cyclic
    // dependency.
    std::set<InstanceID> visited;
    const ResourceManager_Dependency* root = FindDependencyRecord(id);
    if (root == nullptr)
        return;
    visited.insert(id);
    std::vector<Frame> stack(1, Frame{root, 0});
    while (!stack.empty())
    {
        // This reference dies when push_back reallocates the stack, so it must not be used after
        // the push at the end of the loop.
        Frame& top = stack.back();
        if (top.next == top.record->m_Dependencies.size())
        {
            stack.pop_back();
            continue;
        }
        const InstanceID dependency = top.record->m_Dependencies[top.next++].GetInstanceID();
        // The request comes before the visited test, so an asset that refers back to the root gets
        // the root requested too; the root is not requested otherwise.
        if (dependency != 0 && (!scriptsOnly || ClassOfUnloaded(dependency) == kCodeScriptClassID))
            Object::FindOrLoadByInstanceID(dependency);
        if (visited.count(dependency) != 0)
            continue;
        const ResourceManager_Dependency* record = FindDependencyRecord(dependency);
        if (record == nullptr)
            continue;
        visited.insert(dependency);
        stack.push_back(Frame{record, 0});
    }
}
