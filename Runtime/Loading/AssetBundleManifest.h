// AssetBundleManifest (290): what a bundle build writes next to its bundles: every bundle name,
// the bundles with variants, and per bundle its content hash and dependencies. Main thread.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Serialization/SerializeTraits.h"

struct AssetBundleHash128
{
    Hash128 hash;
    static const char* GetTypeString() { return "Hash128"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]", "bytes[5]",
                                               "bytes[6]", "bytes[7]", "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]",
                                               "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(hash.u.bytes[i], kNames[i]);
    }
};

struct AssetBundleInfo
{
    AssetBundleHash128 AssetBundleHash;
    dynamic_array<int32_t> AssetBundleDependencies{kMemDynamicArray}; // sorted

    static const char* GetTypeString() { return "AssetBundleInfo"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(AssetBundleHash, "AssetBundleHash");
        transfer.Transfer(AssetBundleDependencies, "AssetBundleDependencies");
    }
};

// The names as the stream carries them: a "map" of index to string whose entries keep the
// order they were stored in (duplicates included), since look-ups by name take the first match
// in that order.
struct AssetBundleNameList
{
    typedef int32_t key_type;
    typedef std::string mapped_type;
    typedef std::pair<int32_t, std::string> value_type;
    dynamic_array<value_type> entries{kMemTempAlloc};

    void clear() { entries.clear(); }
    void insert(const value_type& entry) { entries.push_back(entry); }
    void insert(value_type&& entry) { entries.push_back(std::move(entry)); }
    void swap(AssetBundleNameList& other) { std::swap(entries, other.entries); }
    size_t size() const { return entries.size(); }
    value_type* begin() { return entries.begin(); }
    value_type* end() { return entries.end(); }
    const value_type* begin() const { return entries.begin(); }
    const value_type* end() const { return entries.end(); }
};
namespace SerializeTraitsDetail
{
template<> struct IsMap<AssetBundleNameList> : std::true_type
{
    typedef AssetBundleNameList::value_type Element;
};
}

class AssetBundleManifest : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(AssetBundleManifest, NamedObject, 290)
public:
    explicit AssetBundleManifest(MemLabelId label);

    // Every name, sorted byte-wise ascending.
    void GetAllAssetBundles(dynamic_array<std::string>& out) const;
    // Lower-cased, '\' as '/', exact match; -1 when there is none.
    int32_t GetAssetBundleIndex(const char* name) const;
    // Warns for an unknown name; a known index without info gets an empty one.
    Hash128 GetAssetBundleHash(const char* name);

    std::map<int32_t, AssetBundleInfo>& GetInfos() { return m_AssetBundleInfos; }
    dynamic_array<std::pair<int32_t, SharedConstString>>& GetNames() { return m_AssetBundleNames; }
    dynamic_array<int32_t>& GetBundlesWithVariant() { return m_AssetBundlesWithVariant; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

private:
    std::map<int32_t, AssetBundleInfo> m_AssetBundleInfos;
    dynamic_array<std::pair<int32_t, SharedConstString>> m_AssetBundleNames{kMemDynamicArray};
    dynamic_array<int32_t> m_AssetBundlesWithVariant{kMemDynamicArray};
};

template<class TransferFunction> void AssetBundleManifest::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    // Names travel as a map of index to string, in the order they are kept in.
    AssetBundleNameList names;
    if (!transfer.IsReading())
        for (const auto& n : m_AssetBundleNames)
            names.insert(std::make_pair(n.first, std::string(n.second.c_str(), n.second.length())));
    transfer.Transfer(names, "AssetBundleNames");
    if (transfer.IsReading())
    {
        m_AssetBundleNames.clear();
        for (const auto& n : names)
            m_AssetBundleNames.push_back(std::make_pair(n.first, SharedConstString(n.second.data(), n.second.size(), kMemString)));
    }
    transfer.Transfer(m_AssetBundlesWithVariant, "AssetBundlesWithVariant");
    transfer.Transfer(m_AssetBundleInfos, "AssetBundleInfos");
}
