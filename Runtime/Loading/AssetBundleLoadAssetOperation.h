// Asynchronous loading of assets out of a loaded bundle: the asset's preload slice (expanded
// through the dependency bundles on the loading thread) is read by the preload manager, and the
// loaded assets that match the requested class are the result.
//
// The scripting bridge is not here yet: the requested type is an engine class id (0 = any
// object); the bridge maps managed types onto that when it arrives.
#pragma once

#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Objects/SharedConstString.h"

class AssetBundle;

class AssetBundleLoadAssetOperation : public PreloadManagerOperation
{
public:
    AssetBundleLoadAssetOperation(AssetBundle& bundle, const std::string& assetName, int requestedClassID, bool all);

    void Perform() override;

    Object* GetLoadedAsset();
    void GetAllLoadedAssets(dynamic_array<Object*>& out) { GetLoadedAssets(out, false); }
    void GetLoadedAssets(dynamic_array<Object*>& out, bool firstOnly);

    const dynamic_array<InstanceID>& GetPreloadList() const { return m_PreloadList; }
    void MarkFinished();

protected:
    ~AssetBundleLoadAssetOperation() override = default;

private:
    void CollectPreloadList(AssetBundle& bundle, bool all);

    // Copied at construction so the loading thread never reads the bundle object.
    std::vector<SharedConstString> m_Dependencies;
    std::string m_AssetName;
    int m_RequestedClassID;
    bool m_MainAsset;
    InstanceID m_MainAssetID = 0;
    // The assets of the matching container entries, in key order.
    dynamic_array<InstanceID> m_MatchingAssets{kMemDynamicArray};
    dynamic_array<InstanceID> m_PreloadList{kMemDynamicArray};
};

// The new operation, queued or already finished; the caller holds one reference.
AssetBundleLoadAssetOperation* AssetBundleLoadAssetAsync(AssetBundle& bundle, const std::string& assetName, int requestedClassID, bool all);
