// AssetBundle (142): one loaded asset bundle: the assets it offers by path, the objects to read
// before each (the preload table), its main asset, its name and the bundles it depends on.
// Main thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Objects/NamedObject.h"

class ArchiveStorageReader;

struct AssetInfo
{
    int32_t preloadIndex = 0;
    int32_t preloadSize = 0;
    PPtr<Object> asset;

    static const char* GetTypeString() { return "AssetInfo"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(preloadIndex, "preloadIndex");
        transfer.Transfer(preloadSize, "preloadSize");
        transfer.Transfer(asset, "asset");
    }
};

class AssetBundle : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(AssetBundle, NamedObject, 142)
public:
    typedef std::multimap<std::string, AssetInfo> AssetMap;
    typedef std::pair<AssetMap::const_iterator, AssetMap::const_iterator> Range;

    explicit AssetBundle(MemLabelId label);

    bool IsMarkedClass() const override { return true; }

    Range GetPathRange(const std::string& name) const;
    Range GetAllAssetsRange() const { return Range(m_Container.begin(), m_Container.end()); }
    bool CollectPreloadForAsset(InstanceID id, dynamic_array<InstanceID>& out) const;
    // Appends the main asset's preload slice unless the asset is already live; a bundle with no
    // main asset at all is reported.
    void CollectMainAssetPreload(dynamic_array<InstanceID>& out) const;
    // Only the part of the range inside the preload table is appended.
    void AppendPreloadRange(int32_t index, int32_t count, dynamic_array<InstanceID>& out) const;
    void GetSceneNames(dynamic_array<std::string>& out) const;
    void RebuildFileNameIndex();

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    uint32_t m_RuntimeCompatibility = 1;
    AssetInfo m_MainAsset;
    dynamic_array<PPtr<Object>> m_PreloadTable{kMemDynamicArray};
    AssetMap m_Container;
    AssetMap m_FileNameIndex;
    ArchiveStorageReader* m_ArchiveReader = nullptr; // owned; freed by unloading
    std::string m_DataFolder;
    bool m_DataFolderIsCached = false;
    SharedConstString m_AssetBundleName;
    std::vector<SharedConstString> m_Dependencies;
    bool m_IsStreamedSceneAssetBundle = false;
};

template<class TransferFunction> void AssetBundle::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    if (transfer.IsReading())
        m_RuntimeCompatibility = 0;

    bool version1 = false, version2 = false;
    if constexpr (requires { transfer.StoredVersionIs(1); })
    {
        version1 = transfer.StoredVersionIs(1);
        version2 = transfer.StoredVersionIs(2);
    }
    if (version1)
    {
        // The first layout held bare references: no preload ranges.
        std::multimap<std::string, PPtr<Object>> container;
        transfer.Transfer(container, "m_Container");
        PPtr<Object> mainAsset;
        transfer.Transfer(mainAsset, "m_MainAsset");
        m_Container.clear();
        for (const auto& e : container)
        {
            AssetInfo info;
            info.asset = e.second;
            m_Container.emplace(e.first, info);
        }
        m_MainAsset = AssetInfo();
        m_MainAsset.asset = mainAsset;
        RebuildFileNameIndex();
        return;
    }

    transfer.Transfer(m_PreloadTable, "m_PreloadTable");
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_MainAsset, "m_MainAsset");
    if (!version2)
        transfer.Transfer(m_RuntimeCompatibility, "m_RuntimeCompatibility");
    TransferSharedString(transfer, m_AssetBundleName, "m_AssetBundleName", 0);
    std::vector<std::string> dependencies;
    if (!transfer.IsReading())
        for (const SharedConstString& d : m_Dependencies)
            dependencies.emplace_back(d.c_str(), d.length());
    transfer.Transfer(dependencies, "m_Dependencies");
    if (transfer.IsReading())
    {
        m_Dependencies.clear();
        for (const std::string& d : dependencies)
            m_Dependencies.emplace_back(d.data(), d.size(), kMemString);
    }
    transfer.Transfer(m_IsStreamedSceneAssetBundle, "m_IsStreamedSceneAssetBundle");
    transfer.Align();
    RebuildFileNameIndex();
}
