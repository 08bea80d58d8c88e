// Asynchronous loading of assets out of a loaded bundle: the asset's preload slice (expanded
// through the dependency bundles on the loading thread) is read by the preload manager, and the
// loaded assets that match the requested type are the result.
//
// The requested type is a test of each loaded asset, made by the caller: the scripting bridge
// compares the asset's managed class with the script's type (two script types share one engine
// class); engine code may ask by engine class id.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Objects/SharedConstString.h"

class AssetBundle;

// True for a loaded asset of the requested type; run on the main thread when the results are
// asked for. An empty test takes every asset.
using AssetTypeTest = std::function<bool(Object&)>;

class AssetBundleLoadAssetOperation : public PreloadManagerOperation
{
public:
    AssetBundleLoadAssetOperation(AssetBundle& bundle, const std::string& assetName, AssetTypeTest requestedType, bool all);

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
    AssetTypeTest m_RequestedType;
    bool m_MainAsset;
    InstanceID m_MainAssetID = 0;
    // The assets of the matching container entries, in key order.
    dynamic_array<InstanceID> m_MatchingAssets{kMemDynamicArray};
    dynamic_array<InstanceID> m_PreloadList{kMemDynamicArray};
};

// The new operation, queued or already finished; the caller holds one reference.
AssetBundleLoadAssetOperation* AssetBundleLoadAssetAsync(AssetBundle& bundle, const std::string& assetName, AssetTypeTest requestedType,
                                                         bool all);
// The same for assets derived from an engine class (0: any object).
AssetBundleLoadAssetOperation* AssetBundleLoadAssetAsync(AssetBundle& bundle, const std::string& assetName, int requestedClassID, bool all);
