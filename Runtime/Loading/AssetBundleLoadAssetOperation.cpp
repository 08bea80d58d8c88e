/*
 * Resolves an asset request against a bundle's container, loads what the matches need and hands
 * back the assets that pass the type test. The constructor reads the bundle once and records the
 * matching ids and a first preload list. AssetBundleLoadAssetAsync then finishes the operation at
 * once when that list is empty, or queues it so that Perform expands the list through the
 * dependencies and loads it. Results are looked up by instance id when they are asked for, and
 * only once the operation is done.
 */
#include "Runtime/Loading/AssetBundleLoadAssetOperation.h"

#include <utility>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/AssetBundlePersistence.h"
#include "Runtime/Objects/BaseObject.h"

namespace
{
bool IsLive(InstanceID id) { return Object::FindLiveObjectLocked(id) != nullptr; }
}

AssetBundleLoadAssetOperation::AssetBundleLoadAssetOperation(AssetBundle& bundle, const std::string& assetName, AssetTypeTest requestedType,
                                                             bool all)
    : m_Dependencies(bundle.m_Dependencies), m_AssetName(assetName), m_RequestedType(std::move(requestedType)),
      m_MainAsset(assetName.empty() && !all)
{
    CollectPreloadList(bundle, all);
}

void AssetBundleLoadAssetOperation::CollectPreloadList(AssetBundle& bundle, bool all)
{
    if (m_MainAsset)
    {
        m_MainAssetID = bundle.m_MainAsset.asset.GetInstanceID();
        bundle.CollectMainAssetPreload(m_PreloadList);
        return;
    }
    AssetBundle::Range range = m_AssetName.empty() ? bundle.GetAllAssetsRange() : bundle.GetPathRange(m_AssetName);
    bool first = true;
    for (auto it = range.first; it != range.second; ++it)
    {
        const AssetInfo& info = it->second;
        m_MatchingAssets.push_back(info.asset.GetInstanceID());
        // Three matches with all false record three ids but add at most the first one's preload
        // slice. A match that is already live adds nothing.
        if ((first || all) && !IsLive(info.asset.GetInstanceID()))
            bundle.AppendPreloadRange(info.preloadIndex, info.preloadSize, m_PreloadList);
        first = false;
    }
}

void AssetBundleLoadAssetOperation::MarkFinished()
{
    SetProgress(1.0f);
    SetState(kOperationPerformed);
    SetState(kOperationDone);
}

void AssetBundleLoadAssetOperation::Perform()
{
    // This appends to the list from construction, so it has to run before LoadObjects reads that
    // list.
    GetAssetBundleManager().CollectPreloadData(m_Dependencies, false, m_PreloadList);
    if (AssetBundlePersistence* p = GetAssetBundlePersistence())
        p->LoadObjects(m_PreloadList.data(), m_PreloadList.size());
    m_PreloadList.clear();
    SetProgress(1.0f);
}

void AssetBundleLoadAssetOperation::GetLoadedAssets(dynamic_array<Object*>& out, bool firstOnly)
{
    out.clear();
    // Before the operation is done the caller gets an empty list, not a partial one.
    if (!IsDone())
        return;
    if (m_MainAsset)
    {
        out.push_back(Object::FindOrLoadByInstanceID(m_MainAssetID));
        return;
    }
    for (InstanceID id : m_MatchingAssets)
    {
        // Matches that were not preloaded are loaded here on demand, so a first match of the wrong
        // type still lets a later one answer.
        Object* o = Object::FindOrLoadByInstanceID(id);
        if (o == nullptr || (m_RequestedType && !m_RequestedType(*o)))
            continue;
        out.push_back(o);
        if (firstOnly)
            return;
    }
}

Object* AssetBundleLoadAssetOperation::GetLoadedAsset()
{
    dynamic_array<Object*> out(kMemTempAlloc);
    GetLoadedAssets(out, true);
    return out.empty() ? nullptr : out[0];
}

AssetBundleLoadAssetOperation* AssetBundleLoadAssetAsync(AssetBundle& bundle, const std::string& assetName, int requestedClassID, bool all)
{
    AssetTypeTest test;
    if (requestedClassID != 0)
        test = [requestedClassID](Object& o) { return o.IsDerivedFrom(requestedClassID); };
    return AssetBundleLoadAssetAsync(bundle, assetName, std::move(test), all);
}

AssetBundleLoadAssetOperation* AssetBundleLoadAssetAsync(AssetBundle& bundle, const std::string& assetName, AssetTypeTest requestedType,
                                                         bool all)
{
    AssetBundleLoadAssetOperation* op = new AssetBundleLoadAssetOperation(bundle, assetName, std::move(requestedType), all);
    // With nothing to preload the operation never enters the queue: Perform does not run and the
    // result can be asked for on return.
    if (op->GetPreloadList().empty())
        op->MarkFinished();
    else
        GetPreloadManager()->AddToQueue(op);
    return op;
}
